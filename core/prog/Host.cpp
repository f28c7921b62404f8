#include "core/prog/Host.h"

namespace {
ProgrammerHost* InstalledHost = nullptr;
}

bool DefaultToggleValue(TViewToggle toggle)
{
    switch (toggle) {
    case TViewToggle::SignatureCheck:
    case TViewToggle::LatencyWarning:
    case TViewToggle::AutoSpeedSetting:
    case TViewToggle::FuseWarnings:
    case TViewToggle::ShowSpeedMessage:
        return true;
    default:
        return false;
    }
}

SilentHost::SilentHost()
{
    for (int i = 0; i < 8; ++i)
        FToggles[i] = DefaultToggleValue(static_cast<TViewToggle>(i));
}

void SilentHost::AppendStatusLog(const std::string& line) { Log.push_back(line); }

void SilentHost::SetStatusMessage(const std::string& msg, TStatusKinds, const std::string&)
{
    Log.push_back(msg);
}

bool SilentHost::Toggle(TViewToggle toggle) { return FToggles[static_cast<int>(toggle)]; }

void SilentHost::SetToggle(TViewToggle toggle, bool checked) { FToggles[static_cast<int>(toggle)] = checked; }

void SilentHost::UsbConnectionClear()
{
    FUsbItems.clear();
    FUsbIndex = -1;
}

void SilentHost::UsbConnectionAdd(const std::string& item) { FUsbItems.push_back(item); }

int SilentHost::UsbConnectionCount() { return static_cast<int>(FUsbItems.size()); }

void SilentHost::UsbConnectionSelect(int index)
{
    FUsbIndex = (index >= 0 && index < UsbConnectionCount()) ? index : -1;
}

std::string SilentHost::UsbConnectionText() { return FUsbIndex >= 0 ? FUsbItems[FUsbIndex] : std::string(); }

ProgrammerHost& Main()
{
    static SilentHost silent;
    return InstalledHost ? *InstalledHost : silent;
}

void InstallProgrammerHost(ProgrammerHost* host) { InstalledHost = host; }
