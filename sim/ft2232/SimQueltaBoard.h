// The USB programmer board: an FT2232 whose channel A is wired to the ISP
// connector of a simulated AVR target.
//
// Low byte (ADBUS): 0 SCK, 1 MOSI, 2 MISO and supply sense (reads 1 when the
// target has no voltage), 4 RESET (low holds the target), 5 release line.
// High byte (ACBUS): 1 target power switch (high = the programmer powers the
// target), 2 busy line, 3 target line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/usb/FtdiLink.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/VirtualClock.h"
#include "sim/ft2232/SimFt2232.h"
#include "sim/ft2232/SimLibFtdi.h"

class SimQueltaBoard : public SimFt2232Wiring {
public:
    // The target runs on its own clock, which the board keeps at the time of
    // each pin change of the FT2232's engine.
    SimQueltaBoard(AvrSerialTarget& target, VirtualClock& targetClock);

    // The target board has a supply of its own.
    bool ExternalPower = true;
    // The programmer's power switch is fitted (its EEPROM user area says so).
    bool PowerSwitchFitted = true;

    // Levels as last driven (undriven lines read as their pull-ups/downs).
    bool PowerLine() const { return FHighDriven(1) && (FHigh & 0x02); }
    bool BusyLine() const { return !FHighDriven(2) || (FHigh & 0x04); }
    bool TargetLine() const { return !FHighDriven(3) || (FHigh & 0x08); }
    bool ReleaseLine() const { return FLowDriven(5) && (FLow & 0x20); }
    bool ResetLine() const { return !FLowDriven(4) || (FLow & 0x10); }
    bool TargetPowered() const { return FTarget.Powered(); }

    // Every value written to the high byte, in order (value, direction).
    std::vector<std::pair<uint8_t, uint8_t>> HighWrites;
    // Every low-byte write that changed RESET, the release line or direction.
    std::vector<std::pair<uint8_t, uint8_t>> LowControlWrites;
    // Clock of the last time the busy line went low, and how often.
    uint64_t BusyPulses = 0;

    // --- SimFt2232Wiring ---
    void LowPinsChanged(uint8_t value, uint8_t direction, uint64_t timeNs) override;
    void HighPinsChanged(uint8_t value, uint8_t direction, uint64_t timeNs) override;
    uint8_t LowPinLevels(uint64_t timeNs) override;
    uint8_t HighPinLevels(uint64_t timeNs) override;
    bool ClockByte(uint8_t out, uint64_t startNs, uint64_t bitNs, uint8_t& in) override;

private:
    bool FLowDriven(int bit) const { return (FLowDir >> bit) & 1; }
    bool FHighDriven(int bit) const { return (FHighDir >> bit) & 1; }
    void At(uint64_t timeNs);
    void UpdatePower();

    AvrSerialTarget& FTarget;
    VirtualClock& FTargetClock;
    uint8_t FLow = 0, FLowDir = 0, FHigh = 0, FHighDir = 0;
    bool FSckSinceReset = false;
};

// A complete simulated setup: the bus with one programmer (serial "QJX", an
// FT2232D unless the configuration says otherwise), its board and an AVR
// target of a named personality, on one virtual clock, and the simulated
// libftdi1 in front of the bus.
class SimUsbProgrammer {
public:
    // personality: a name FindPersonality knows ("ATmega128" ...); throws
    // std::invalid_argument naming it when unknown.
    SimUsbProgrammer(VirtualClock& clock, const std::string& personality, std::string serial = "QJX",
                     SimFt2232Config config = {});
    // Another programmer plugged into the bus of bench (its clock and
    // library too), listed after the chips there; it leaves the bus when
    // it is destroyed.
    SimUsbProgrammer(SimUsbProgrammer& bench, const std::string& personality, std::string serial);
    ~SimUsbProgrammer();
    SimUsbProgrammer(const SimUsbProgrammer&) = delete;
    SimUsbProgrammer& operator=(const SimUsbProgrammer&) = delete;

    VirtualClock& Clock() { return FClock; }
    std::shared_ptr<SimFt2232Bus> Bus() { return FBus; }
    SimFt2232Chip& Chip() { return *FChip; }
    SimMpsseChannel& ChannelA() { return FChip->Channel(0); }
    SimQueltaBoard& Board() { return *FBoard; }
    AvrSerialTarget& Target() { return *FTarget; }
    VirtualClock& TargetClock() { return FTargetClock; }

    // A new link on this bus (what the driver opens): the real TLibFtdiLink
    // over the simulated libftdi1.
    std::unique_ptr<TFtdiLink> NewLink();
    SimLibFtdi& Library() { return *FLibrary; }
    // Pulls the programmer out of the bus (no programmer) or plugs it back.
    void SetPlugged(bool plugged);
    // The power switch as the user area reports it.
    void SetPowerSwitchFitted(bool fitted);

private:
    // The chip, its target and board, on the bus.
    void Plug(const std::string& personality, std::string serial, SimFt2232Config config);

    VirtualClock& FClock;
    VirtualClock FTargetClock;
    std::shared_ptr<SimFt2232Bus> FBus;
    std::shared_ptr<SimLibFtdi> FLibrary;
    std::shared_ptr<SimFt2232Chip> FChip;
    std::unique_ptr<AvrSerialTarget> FTarget;
    std::unique_ptr<SimQueltaBoard> FBoard;
};

// When QUELTA_SIMULATOR names a target personality (e.g. "ATmega128"):
// installs a program-wide virtual clock and a simulated programmer with that
// target, makes every new USB programmer object use it, and returns true.
// Returns false (and changes nothing) when the variable is unset or empty;
// throws std::invalid_argument when it names no known personality.
bool InstallFt2232SimulatorFromEnvironment();
// The simulated programmer installed by the call above; nullptr when none.
SimUsbProgrammer* InstalledSimulator();
