#include "core/prog/Hardware.h"

#include <algorithm>
#include <cctype>

#include "core/prog/Clock.h"
#include "core/prog/Host.h"

namespace {

std::vector<THardware>& Registry()
{
    static std::vector<THardware> registry;
    return registry;
}

std::string Upper(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void InvalidSelect() { throw EISPException("Internal error: Invalid Hardware Select"); }

} // namespace

// --- operations that no class of the base implements ---

void TISPProgrammer::SetDevice(const TDevice* device) { Device = device; }
void TISPProgrammer::ProgramFlash(THexList&) { throw EAbstractError(); }
void TISPProgrammer::ProgramEEPROM(THexList&) { throw EAbstractError(); }
void TISPProgrammer::VerifyFlash(THexList&, bool) { throw EAbstractError(); }
void TISPProgrammer::VerifyEEPROM(THexList&, bool) { throw EAbstractError(); }
void TISPProgrammer::ReadFlash(THexList&) { throw EAbstractError(); }
void TISPProgrammer::ReadEEPROM(THexList&) { throw EAbstractError(); }
void TISPProgrammer::EraseDevice() { throw EAbstractError(); }
std::string TISPProgrammer::ReadSignature() { throw EAbstractError(); }
std::string TISPProgrammer::FirmwareName() { throw EAbstractError(); }
void TISPProgrammer::ShowOptions() { throw EAbstractError(); }
void TISPProgrammer::Reserved12() { throw EAbstractError(); }
void TISPProgrammer::ProgramFuse(uint8_t, bool) { throw EAbstractError(); }
void TISPProgrammer::ProgramHighFuse(uint8_t) { throw EAbstractError(); }
void TISPProgrammer::Reserved15() { throw EAbstractError(); }
void TISPProgrammer::Reserved16() { throw EAbstractError(); }
void TISPProgrammer::ProgramLockBits(uint8_t) { throw EAbstractError(); }
uint8_t TISPProgrammer::ReadHighFuse() { throw EAbstractError(); }
uint8_t TISPProgrammer::ReadFuse(bool) { throw EAbstractError(); }
uint8_t TISPProgrammer::ReadLockBits() { throw EAbstractError(); }
void TISPProgrammer::RunTarget() { throw EAbstractError(); }
bool TISPProgrammer::Connect() { throw EAbstractError(); }
void TISPProgrammer::Disconnect() { throw EAbstractError(); }
void TISPProgrammer::ReleaseHardware() { throw EAbstractError(); }
void TISPProgrammer::ReinitTarget() { throw EAbstractError(); }
void TISPProgrammer::LeaveProgMode() { throw EAbstractError(); }
void TISPProgrammer::Reserved27() { throw EAbstractError(); }
void TISPProgrammer::ReadProgrammerID(std::string&) { throw EAbstractError(); }
void TISPProgrammer::ShowStatus(const std::string&) { throw EAbstractError(); }
uint8_t TISPProgrammer::ReadCalibrationByte() { throw EAbstractError(); }
std::string TISPProgrammer::ReadCalibrationBytes(int) { throw EAbstractError(); }
void TISPProgrammer::CheckFirmware() { throw EAbstractError(); }
void TISPProgrammer::SetSlowTarget(bool) { throw EAbstractError(); }
void TISPProgrammer::LoadSettings() { throw EAbstractError(); }
void TISPProgrammer::SaveSettings() { throw EAbstractError(); }
void TISPProgrammer::VerifyFailed() { throw EAbstractError(); }
void TISPProgrammer::Reserved37() { throw EAbstractError(); }
bool TISPProgrammer::TargetConnected() { throw EAbstractError(); }
void TISPProgrammer::SaveECR() { throw EAbstractError(); }
void TISPProgrammer::RestoreECR() { throw EAbstractError(); }
void TISPProgrammer::ProbeECR() { throw EAbstractError(); }
void TISPProgrammer::Reserved42() { throw EAbstractError(); }
void TISPProgrammer::Reserved43() { throw EAbstractError(); }
void TISPProgrammer::Reserved44() { throw EAbstractError(); }
void TISPProgrammer::SetSpeed(uint8_t, bool) { throw EAbstractError(); }
uint8_t TISPProgrammer::TransferByte(uint8_t, bool) { throw EAbstractError(); }
void TISPProgrammer::ZCommand() { throw EAbstractError(); }
void TISPProgrammer::Reserved48() { throw EAbstractError(); }
std::string TISPProgrammer::DetectDevice() { throw EAbstractError(); }
void TISPProgrammer::ReleaseLines() { throw EAbstractError(); }
void TISPProgrammer::RestoreLines() { throw EAbstractError(); }

TISPProgrammer::~TISPProgrammer() { OnProgress = nullptr; }

void TISPProgrammer::DoProgress(int position, int total)
{
    if (OnProgress)
        OnProgress(position, total);
}

uint8_t TISPProgrammer::Modes() const { return HardwareModes(IndexOfHardware(Name)); }

void TISPProgrammer::WaitCounterTicks(int ticks)
{
    Main().ProcessMessages();
    if (ticks > 0)
        TheClock().BusyWaitCounts(static_cast<uint64_t>(ticks));
}

void TISPProgrammer::Fail(const std::string& message, const std::string& advice) const
{
    throw EISPException(message, Name, advice);
}

// --- registry ---

void RegisterHardware(const std::string& name, uint8_t modes, TProgrammerFactory factory, bool visible)
{
    THardware entry;
    entry.Visible = visible;
    entry.Name = Upper(name);
    entry.Modes = modes;
    entry.Factory = std::move(factory);
    Registry().push_back(std::move(entry));
}

void GetHardwareEntry(int index, THardware& entry)
{
    entry = THardware{};
    if (index < 0 || index >= static_cast<int>(Registry().size()))
        InvalidSelect();
    entry = Registry()[static_cast<size_t>(index)];
}

int IndexOfHardware(const std::string& name)
{
    const std::string wanted = Upper(name);
    const auto& reg = Registry();
    for (int i = static_cast<int>(reg.size()) - 1; i >= 0; --i)
        if (reg[static_cast<size_t>(i)].Name == wanted)
            return i;
    return -1;
}

THardwareChoice ChooseHardware(const std::string& name)
{
    if (const int index = IndexOfHardware(name); index >= 0)
        return {index, name};
    THardware first;
    GetHardwareEntry(0, first);
    return {0, first.Name};
}

void NormalizeHardwareName(const std::string& name, std::string& result)
{
    if (IndexOfHardware(name) >= 0)
        result = name;
    else
        result = Registry().empty() ? std::string() : Registry().front().Name;
}

std::string NormalizeHardwareName(const std::string& name)
{
    std::string result;
    NormalizeHardwareName(name, result);
    return result;
}

void FindHardware(const std::string& name, THardware& entry) { GetHardwareEntry(IndexOfHardware(name), entry); }

std::unique_ptr<TISPProgrammer> CreateProgrammer(int index)
{
    THardware entry;
    GetHardwareEntry(index, entry);
    if (!entry.Factory)
        InvalidSelect();
    auto programmer = entry.Factory();
    if (!programmer)
        InvalidSelect();
    programmer->SetName(entry.Name);
    return programmer;
}

uint8_t HardwareModes(int index)
{
    THardware entry;
    GetHardwareEntry(index, entry);
    return entry.Modes;
}

std::vector<std::string> ListHardware()
{
    std::vector<std::string> names;
    for (const auto& e : Registry())
        if (e.Visible)
            names.push_back(e.Name);
    return names;
}

int HardwareCount() { return static_cast<int>(Registry().size()); }

void ClearHardware() { Registry().clear(); }
