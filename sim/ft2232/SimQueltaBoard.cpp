#include "sim/ft2232/SimQueltaBoard.h"

#include <cstdlib>

#include "core/usb/LibFtdiLink.h"
#include <vector>
#include <stdexcept>

// ---------------------------------------------------------------- board

SimQueltaBoard::SimQueltaBoard(AvrSerialTarget& target, VirtualClock& targetClock)
    : FTarget(target), FTargetClock(targetClock)
{
    UpdatePower();
}

void SimQueltaBoard::At(uint64_t timeNs)
{
    if (timeNs > FTargetClock.NowNs())
        FTargetClock.Advance(timeNs - FTargetClock.NowNs());
}

void SimQueltaBoard::UpdatePower()
{
    const bool powered = ExternalPower || (PowerSwitchFitted && PowerLine());
    if (powered != FTarget.Powered())
        FTarget.SetPower(powered);
}

void SimQueltaBoard::LowPinsChanged(uint8_t value, uint8_t direction, uint64_t timeNs)
{
    At(timeNs);
    const bool oldReset = ResetLine();
    const bool oldRelease = ReleaseLine();
    const uint8_t oldDir = FLowDir;
    const bool oldSck = FLowDriven(0) && (FLow & 0x01);
    FLow = value;
    FLowDir = direction;
    UpdatePower();
    const bool reset = ResetLine();
    if (reset != oldReset) {
        FTarget.SetReset(reset);
        if (!reset)
            FSckSinceReset = false;
    }
    if (reset != oldReset || ReleaseLine() != oldRelease || direction != oldDir)
        LowControlWrites.emplace_back(value, direction);
    // MOSI before SCK: data is set up before the edge that samples it.
    FTarget.SetMosi(FLowDriven(1) && (FLow & 0x02));
    const bool sck = FLowDriven(0) && (FLow & 0x01);
    if (sck != oldSck) {
        FTarget.SetSck(sck);
        if (sck)
            FSckSinceReset = true;
    }
}

void SimQueltaBoard::HighPinsChanged(uint8_t value, uint8_t direction, uint64_t timeNs)
{
    At(timeNs);
    const bool wasBusy = BusyLine();
    FHigh = value;
    FHighDir = direction;
    HighWrites.emplace_back(value, direction);
    if (wasBusy && !BusyLine())
        BusyPulses++;
    UpdatePower();
}

uint8_t SimQueltaBoard::LowPinLevels(uint64_t timeNs)
{
    At(timeNs);
    uint8_t levels = 0xFF;
    bool miso;
    if (!FTarget.Powered())
        miso = true; // the supply sense: no target voltage
    else if (!FTarget.Reset() && !FSckSinceReset)
        miso = false; // the serial interface's register is clear after reset
    else
        miso = FTarget.Miso();
    if (!miso)
        levels = static_cast<uint8_t>(levels & ~0x04);
    return levels;
}

bool SimQueltaBoard::ClockByte(uint8_t out, uint64_t startNs, uint64_t bitNs, uint8_t& in)
{
    if (!FLowDriven(0) || !FLowDriven(1) || (FLow & 0x01))
        return false;
    At(startNs);
    // With power and RESET low, MISO is the target's from the first rising
    // edge on; without them it reads high, as the target's own answer says.
    // (An odd bit time loses its last nanosecond to the two half periods;
    // the next pin change brings the target's clock up to the engine's.)
    in = FTarget.TransferByte(out, bitNs / 2);
    FSckSinceReset = true;
    FLow = static_cast<uint8_t>((out & 1) ? (FLow | 0x02) : (FLow & ~0x02));
    return true;
}

uint8_t SimQueltaBoard::HighPinLevels(uint64_t timeNs)
{
    At(timeNs);
    return 0xFF;
}

// ---------------------------------------------------------------- complete setup

SimUsbProgrammer::SimUsbProgrammer(VirtualClock& clock, const std::string& personality, std::string serial,
                                   SimFt2232Config config)
    : FClock(clock), FBus(std::make_shared<SimFt2232Bus>()), FLibrary(std::make_shared<SimLibFtdi>(FBus, clock))
{
    Plug(personality, std::move(serial), config);
}

SimUsbProgrammer::SimUsbProgrammer(SimUsbProgrammer& bench, const std::string& personality, std::string serial)
    : FClock(bench.FClock), FBus(bench.FBus), FLibrary(bench.FLibrary)
{
    Plug(personality, std::move(serial), {});
}

SimUsbProgrammer::~SimUsbProgrammer()
{
    // A library context may still hold the chip: it keeps no wiring to a board gone.
    FChip->Channel(0).SetWiring(nullptr);
    std::erase(FBus->Chips, FChip);
}

void SimUsbProgrammer::Plug(const std::string& personality, std::string serial, SimFt2232Config config)
{
    const AvrPersonality* p = FindPersonality(personality);
    if (!p)
        throw std::invalid_argument("no simulated target named \"" + personality + "\"");
    FTargetClock.SetReadCostNs(0);
    FTargetClock.Advance(FClock.NowNs());
    FChip = std::make_shared<SimFt2232Chip>(FClock, std::move(serial), "Dual RS232", config);
    FChip->UserArea[8] = '1';
    FTarget = std::make_unique<AvrSerialTarget>(*p, FTargetClock);
    FBoard = std::make_unique<SimQueltaBoard>(*FTarget, FTargetClock);
    FChip->Channel(0).SetWiring(FBoard.get());
    FBus->Chips.push_back(FChip);
}

std::unique_ptr<TFtdiLink> SimUsbProgrammer::NewLink()
{
    return std::make_unique<TLibFtdiLink>(FLibrary);
}

void SimUsbProgrammer::SetPlugged(bool plugged)
{
    FChip->Plugged = plugged;
}

void SimUsbProgrammer::SetPowerSwitchFitted(bool fitted)
{
    FChip->UserArea[8] = fitted ? '1' : '0';
    FBoard->PowerSwitchFitted = fitted;
}

namespace {

struct InstalledSim {
    VirtualClock Clock;
    std::unique_ptr<SimUsbProgrammer> Programmer;
};

// Every simulator installed in this run; the last one is in use. Earlier
// ones stay, since programmer objects of that time may still hold links.
std::vector<std::unique_ptr<InstalledSim>>& Installed()
{
    static std::vector<std::unique_ptr<InstalledSim>> sims;
    return sims;
}

} // namespace

bool InstallFt2232SimulatorFromEnvironment()
{
    const char* name = std::getenv("QUELTA_SIMULATOR");
    if (!name || !*name)
        return false;
    if (!FindPersonality(name)) {
        std::string known;
        for (const std::string& n : PersonalityNames())
            known += (known.empty() ? "" : ", ") + n;
        throw std::invalid_argument(std::string("QUELTA_SIMULATOR: no simulated target named \"") + name +
                                    "\" (known: " + known + ")");
    }
    // Lives for the whole run: the target keeps its memories across
    // programmer objects, as a real chip on the bench does. Installing the
    // same target again keeps it.
    InstalledSim* sim = Installed().empty() ? nullptr : Installed().back().get();
    if (!sim || !FindPersonality(sim->Programmer->Target().Personality().Name) ||
        FindPersonality(sim->Programmer->Target().Personality().Name) != FindPersonality(name)) {
        auto fresh = std::make_unique<InstalledSim>();
        fresh->Programmer = std::make_unique<SimUsbProgrammer>(fresh->Clock, name);
        // A long session would keep every instruction otherwise.
        fresh->Programmer->Target().RecordFrames = false;
        Installed().push_back(std::move(fresh));
        sim = Installed().back().get();
    }
    InstallClock(&sim->Clock);
    SimUsbProgrammer* programmer = sim->Programmer.get();
    FtdiLinkFactory() = [programmer] { return programmer->NewLink(); };
    return true;
}

SimUsbProgrammer* InstalledSimulator()
{
    return Installed().empty() ? nullptr : Installed().back()->Programmer.get();
}
