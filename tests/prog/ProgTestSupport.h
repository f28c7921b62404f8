// Shared fixture pieces of the programmer tests: a virtual clock, a host
// that records what the drivers tell the main window, and the registered
// programmer type the drivers look their mode byte up under.
#pragma once

#include <string>
#include <vector>

#include "core/devices/DeviceObj.h"
#include "core/prog/Clock.h"
#include "core/prog/Hardware.h"
#include "core/prog/Host.h"
#include "sim/avr/VirtualClock.h"

class RecordingHost : public SilentHost {
public:
    int ReadMeShown = 0;
    std::vector<std::string> Messages;
    void ViewReadMe() override { ++ReadMeShown; }
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    std::string SignatureToName(const std::string& signature) override
    {
        const TDevice* d = DeviceList->FindBySignature(signature, 0x40);
        return d ? d->Name : "Unknown";
    }
    // The window's precision-delay component, when a test gives one.
    TNelvarTimer* Timer = nullptr;
    TNelvarTimer* NelvarTimer1() override { return Timer; }
};

// Installs a virtual clock and a recording host, and registers "QUELTA-U"
// (mode byte 64) for the lifetime of the object.
class DriverEnvironment {
public:
    DriverEnvironment() : FScoped(VClock)
    {
        InstallProgrammerHost(&Host);
        ClearHardware();
        RegisterHardware("QUELTA-U", 64, nullptr, true);
    }
    ~DriverEnvironment()
    {
        ClearHardware();
        InstallProgrammerHost(nullptr);
    }

    VirtualClock VClock;
    RecordingHost Host;

private:
    ScopedClock FScoped;
};

inline const TDevice& DeviceNamed(const std::string& name)
{
    const TDevice* d = DeviceList->FindByName(name, 0x40);
    if (!d)
        throw std::runtime_error("no device " + name);
    return *d;
}
