// Simulated parallel ports: pin levels at the connector, with devices wired
// to them (an AVR target driven directly, or the intelligent programmer).
// Every pin access costs port I/O time on the virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/prog/ParallelPort.h"

class VirtualClock;
class AvrSerialTarget;

// Something wired to the port's pins.
class SimPortDevice {
public:
    virtual ~SimPortDevice() = default;
    // The PC changed an output pin (1, 2-9, 14, 16, 17).
    virtual void PinWritten(int pin, bool level) = 0;
    // The level the device drives on an input pin (10, 11, 12, 13, 15);
    // false when it does not drive that pin.
    virtual bool DrivesPin(int pin, bool& level) = 0;
};

class SimParallelPort : public ParallelPortAccess {
public:
    explicit SimParallelPort(VirtualClock& clock, int portCount = 1);

    // --- ParallelPortAccess ---
    int PortCount() override { return FPortCount; }
    bool OpenDriver(int mode) override;
    bool IsOpen() override { return FOpen; }
    void CloseDriver() override;
    void SelectPort(int n) override;
    int SelectedPort() override { return FSelected; }
    uint32_t BaseAddress() override;
    bool AcquirePort() override;
    void ReleasePort() override;
    bool GetPin(int pin) override;
    void SetPin(int pin, bool level) override;
    uint8_t ReadECR() override;
    void WriteECR(uint8_t value) override;

    // --- the simulation's side ---
    // Wires a device to the pins; it sees the present output levels at once.
    void Attach(SimPortDevice* device);
    // Output level the PC drives on a pin.
    bool Output(int pin) const { return pin >= 1 && pin <= 17 ? FOut[pin] : false; }
    void SetDriverAvailable(bool value) { FDriverAvailable = value; }
    void SetPortAcquirable(bool value) { FAcquirable = value; }
    // Only with this ECR value do the pins reach the devices (-1: any value).
    void SetWorkingECR(int value) { FWorkingECR = value; }
    // Time each pin access costs (default 1 us, as ISA port I/O).
    void SetAccessNs(uint64_t ns) { FAccessNs = ns; }
    // Counters for tests.
    int OpenCount = 0, CloseCount = 0, AcquireCount = 0, ReleaseCount = 0;
    std::vector<uint8_t> ECRWrites;

private:
    VirtualClock& FClock;
    int FPortCount;
    bool FOpen = false;
    bool FDriverAvailable = true;
    bool FAcquirable = true;
    bool FAcquired = false;
    int FSelected = 0;
    uint8_t FECR = 0x15;
    uint64_t FAccessNs = 1000;
    int FWorkingECR = -1;
    bool Connected() const { return FWorkingECR < 0 || FWorkingECR == FECR; }
    std::array<bool, 18> FOut{};
    std::vector<SimPortDevice*> FDevices;
};

// An AVR wired straight to the port, as the direct-SPI programmer does:
// pin 14 SCK, 16 MOSI, 11 MISO, 1 RESET. The target is powered by the board.
class DirectSpiWiring : public SimPortDevice {
public:
    explicit DirectSpiWiring(AvrSerialTarget& target) : FTarget(target) {}
    void PinWritten(int pin, bool level) override;
    bool DrivesPin(int pin, bool& level) override;

private:
    AvrSerialTarget& FTarget;
};
