#include "sim/avr/SimParallelPort.h"

#include "sim/avr/AvrTarget.h"
#include "sim/avr/VirtualClock.h"

namespace {

bool IsOutput(int pin) { return pin == 1 || (pin >= 2 && pin <= 9) || pin == 14 || pin == 16 || pin == 17; }

} // namespace

SimParallelPort::SimParallelPort(VirtualClock& clock, int portCount) : FClock(clock), FPortCount(portCount) {}

void SimParallelPort::Attach(SimPortDevice* device)
{
    FDevices.push_back(device);
    for (int pin = 1; pin <= 17; ++pin)
        if (IsOutput(pin))
            device->PinWritten(pin, FOut[static_cast<size_t>(pin)]);
}

bool SimParallelPort::OpenDriver(int)
{
    if (FDriverAvailable && !FOpen) {
        FOpen = true;
        ++OpenCount;
    }
    return FOpen;
}

void SimParallelPort::CloseDriver()
{
    if (FOpen)
        ++CloseCount;
    FOpen = false;
    FAcquired = false;
}

void SimParallelPort::SelectPort(int n) { FSelected = (FOpen && n >= 1 && n <= FPortCount) ? n : 0; }

uint32_t SimParallelPort::BaseAddress()
{
    static const uint32_t bases[3] = {0x378, 0x278, 0x3BC};
    return (FSelected >= 1 && FSelected <= 3) ? bases[FSelected - 1] : 0;
}

bool SimParallelPort::AcquirePort()
{
    if (!FAcquirable || FSelected == 0)
        return false;
    FAcquired = true;
    ++AcquireCount;
    return true;
}

void SimParallelPort::ReleasePort()
{
    if (FAcquired)
        ++ReleaseCount;
    FAcquired = false;
}

bool SimParallelPort::GetPin(int pin)
{
    FClock.Advance(FAccessNs);
    if (pin < 1 || pin > 17)
        return false;
    if (IsOutput(pin))
        return FOut[static_cast<size_t>(pin)];
    if (!Connected())
        return true;
    for (SimPortDevice* d : FDevices) {
        bool level = true;
        if (d->DrivesPin(pin, level))
            return level;
    }
    return true; // inputs float high
}

void SimParallelPort::SetPin(int pin, bool level)
{
    FClock.Advance(FAccessNs);
    if (!IsOutput(pin))
        return;
    if (FOut[static_cast<size_t>(pin)] == level)
        return;
    FOut[static_cast<size_t>(pin)] = level;
    if (!Connected())
        return;
    for (SimPortDevice* d : FDevices)
        d->PinWritten(pin, level);
}

uint8_t SimParallelPort::ReadECR()
{
    FClock.Advance(FAccessNs);
    return BaseAddress() == 0x3BC ? 0 : FECR;
}

void SimParallelPort::WriteECR(uint8_t value)
{
    FClock.Advance(FAccessNs);
    ECRWrites.push_back(value);
    if (BaseAddress() != 0x3BC)
        FECR = value;
}

void DirectSpiWiring::PinWritten(int pin, bool level)
{
    switch (pin) {
    case 14:
        FTarget.SetSck(level);
        break;
    case 16:
        FTarget.SetMosi(level);
        break;
    case 1:
        FTarget.SetReset(level);
        break;
    default:
        break;
    }
}

bool DirectSpiWiring::DrivesPin(int pin, bool& level)
{
    if (pin != 11)
        return false;
    level = FTarget.Miso();
    return true;
}
