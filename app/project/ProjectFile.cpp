#include "app/project/ProjectFile.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "core/base/IniFile.h"
#include "core/base/Registry.h"
#include "core/base/SafeFile.h"
#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/Hardware.h"

namespace {

[[noreturn]] void BadValue(const char* section, const char* key, const std::string& value, const char* what)
{
    throw EISPException(std::string(section) + " " + key + "=" + value + " is not " + what);
}

std::string Text(const TISPSettings& settings, const char* key, const std::string& defaultValue = {})
{
    return SettingToText(settings.ReadSetting("CONFIG", key, TSettingValue(defaultValue)));
}

int64_t Integer(const TISPSettings& settings, const char* key, int64_t defaultValue)
{
    return ReadIntegerSetting(settings, "CONFIG", key, defaultValue);
}

// An index from 0 to Last, 0 when absent.
int Choice(const TISPSettings& settings, const char* key, int last, const char* what)
{
    const int64_t value = Integer(settings, key, 0);
    if (value < 0 || value > last)
        BadValue("CONFIG", key, std::to_string(value), what);
    return static_cast<int>(value);
}

bool Boolean(const TISPSettings& settings, const char* key, bool defaultValue)
{
    TSettingValue value = settings.ReadSetting("CONFIG", key, TSettingValue(defaultValue));
    if (!std::holds_alternative<std::string>(value))
        return SettingToBool(value, defaultValue);
    const std::string& text = std::get<std::string>(value);
    if (IniSameName(text, "True"))
        return true;
    if (IniSameName(text, "False"))
        return false;
    int64_t number = 0;
    if (!IniParseInteger(text, number))
        BadValue("CONFIG", key, text, "True or False");
    return number != 0;
}

// CONFIG holds the key (a value never holds a line break, so the default
// below is never a stored value).
bool Present(const TISPSettings& settings, const char* key)
{
    const TSettingValue absent(std::string("\n"));
    return settings.ReadSetting("CONFIG", key, absent) != absent;
}

std::string Bits(const TISPSettings& settings, const char* key)
{
    std::string text = Text(settings, key, "11111111");
    if (text.size() != 8 || text.find_first_not_of("01") != std::string::npos)
        BadValue("CONFIG", key, text, "eight binary digits");
    return text;
}

// The value of a key of a target as read; null when it has none.
const std::string* TargetValue(const std::vector<TRegistrySection>& target, const char* section, const char* key)
{
    for (const TRegistrySection& s : target)
        if (IniSameName(s.Name, section))
            for (const auto& [name, value] : s.Values)
                if (IniSameName(name, key))
                    return &value;
    return nullptr;
}

// A project names its device: a [CONFIG] section whose DEVICE is a device
// of the device table. Anything else (an empty file, an image file, a file
// cut off) is not a project.
void CheckDevice(const std::vector<TRegistrySection>& target)
{
    if (std::none_of(target.begin(), target.end(),
                     [](const TRegistrySection& s) { return IniSameName(s.Name, "CONFIG"); }))
        throw EISPException("no [CONFIG] section");
    const std::string* device = TargetValue(target, "CONFIG", "DEVICE");
    if (!device)
        throw EISPException("no DEVICE in [CONFIG]");
    const TDeviceList& table = *DeviceList;
    for (int i = 0; i < table.Count(); ++i)
        if (IniSameName(table.Items(i)->Name, *device))
            return;
    BadValue("CONFIG", "DEVICE", *device, "a device of the device table");
}

// The device can be selected with the programmer type the target selects.
void CheckDeviceSelectable(const std::vector<TRegistrySection>& target, const std::string& currentType)
{
    const std::string* device = TargetValue(target, "CONFIG", "DEVICE");
    const std::string* hardware = TargetValue(target, "CONFIG", "HARDWARE");
    if (!device)
        throw EISPException("no DEVICE in [CONFIG]");
    const TProgrammerType type = ProjectProgrammerType(hardware ? *hardware : std::string(), currentType);
    if (!DeviceList->FindByName(*device, type.Modes))
        throw EISPException("the device " + *device + " cannot be selected with the programmer " + type.Name);
}

// The store as loading the target leaves it, made on a copy: the
// environment's steps go, the target's settings become the project
// settings, AUTOPROGRAM and PROJECT environment sections. A Version of 0
// is stored as 1; without a Version the store's stays, or, when
// noVersionIsOld, becomes 1.
TISPSettings Loaded(const TISPSettings& settings, const std::vector<TRegistrySection>& target, bool noVersionIsOld)
{
    TISPSettings next = settings;
    next.DeleteSettings(SettingKindEnvironment, "AUTOPROGRAM");
    next.LoadSections(target, SettingKindProject);
    next.SetSectionKind("AUTOPROGRAM", SettingKindEnvironment);
    next.SetSectionKind("PROJECT", SettingKindEnvironment);
    const std::string* version = TargetValue(target, "PROJECT", "Version");
    int64_t number = 2;
    if (version ? IniParseInteger(*version, number) && number == 0 : noVersionIsOld)
        next.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(1)), SettingKindEnvironment);
    return next;
}

// Runs the checks of a load; what they refuse is reported with the load's
// message naming the target.
template <class Checks>
void Checked(const std::string& target, Checks checks)
{
    try {
        checks();
    } catch (const EISPException& e) {
        throw EISPException("Project Load: " + target + ": " + e.Message);
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A path without its "." parts; ".." stays for the system to follow, through
// links as it does.
fs::path WithoutDotParts(const fs::path& path)
{
    fs::path tidy;
    for (const fs::path& part : path)
        if (part != ".")
            tidy /= part;
    return tidy;
}

fs::path ProjectFolder(const std::string& projectFile)
{
    return projectFile.empty() ? fs::current_path() : fs::absolute(projectFile).parent_path();
}

}  // namespace

std::string ProjectImagePath(const std::string& projectFile, const std::string& name)
{
    if (name.empty() || fs::path(name).is_absolute())
        return name;
    return WithoutDotParts(ProjectFolder(projectFile) / name).string();
}

std::string ProjectImageName(const std::string& projectFile, const std::string& path, const TProjectImageName& named)
{
    if (path.empty())
        return {};
    if (path != named.Path || named.Written.empty())
        return WithoutDotParts(fs::absolute(path)).string();
    if (fs::path(named.Written).is_absolute())
        return named.Written;
    const fs::path folder = ProjectFolder(projectFile);
    if (folder == ProjectFolder(named.ProjectFile))
        return named.Written;
    const fs::path relative = fs::path(path).lexically_relative(folder);
    return relative.empty() ? path : relative.string();
}

void CheckProjectFile(const std::string& fileName)
{
    std::error_code ec;
    if (fileName.empty() || !std::filesystem::exists(fileName, ec))
        throw EISPException("Project file not found: " + fileName);
    if (!std::filesystem::is_regular_file(fileName, ec))
        throw EISPException("Project file is not a file: " + fileName);
}

TProgrammerType ProjectProgrammerType(const std::string& hardware, const std::string& currentType)
{
    const THardwareChoice choice = ChooseHardware(hardware.empty() ? currentType : hardware);
    return {choice.Name, HardwareModes(choice.Index)};
}

void LoadProjectSettings(TISPSettings& settings, const std::string& fileName,
                         const std::optional<std::string>& currentType)
{
    CheckProjectFile(fileName);
    std::string text;
    ReadWholeFile(fileName, text);
    LoadProjectText(settings, fileName, text, currentType);
}

void LoadProjectText(TISPSettings& settings, const std::string& fileName, const std::string& text,
                     const std::optional<std::string>& currentType)
{
    // Read once; everything is checked on the store as the load would leave
    // it, and the store takes that over only when nothing was refused: the
    // project loaded before and the environment's steps stay otherwise.
    const std::vector<TRegistrySection> target = IniTargetSections(TIniFile::FromText(text, fileName));
    TISPSettings next;
    Checked(fileName, [&] {
        CheckDevice(target);
        if (currentType)
            CheckDeviceSelectable(target, *currentType);
        next = Loaded(settings, target, false);
        ReadProjectValues(next);
        ReadCalibrationPlacement(next);
    });
    settings.Items.swap(next.Items);
}

void LoadOldConfigurationSettings(TISPSettings& settings, const std::string& keyPath,
                                  const std::optional<std::string>& currentType)
{
    const std::vector<TRegistrySection> target = ReadSettingsTarget(keyPath, false);
    TISPSettings next;
    Checked(keyPath, [&] {
        if (currentType)
            CheckDeviceSelectable(target, *currentType);
        next = Loaded(settings, target, true);
        ReadProjectValues(next);
    });
    settings.Items.swap(next.Items);
}

void ReadFuseValues(const TISPSettings& settings, TProjectValues& values)
{
    values.LowFuse = Bits(settings, "FUSES");
    values.ExtFuse = Bits(settings, "EXTFUSES");
    values.LockBits = Bits(settings, "LOCKBITS");
    values.HighFuse = Bits(settings, "HIGHFUSES");
}

TProjectValues ReadProjectValues(const TISPSettings& settings)
{
    TProjectValues values;
    values.Device = Text(settings, "DEVICE");
    values.Hardware = Text(settings, "HARDWARE");
    values.FlashFile = Text(settings, "FLASHFILE");
    values.EEPROMFile = Text(settings, "EEPROMFILE");
    ReadFuseValues(settings, values);

    const int64_t serial = Integer(settings, "SERIALNUMBER", 0);
    const std::optional<uint32_t> number = SerialNumberFromStored(serial);
    if (!number)
        BadValue("CONFIG", "SERIALNUMBER", std::to_string(serial), "a 32-bit number");
    values.Serial.Number = *number;
    values.Serial.Location = Integer(settings, "SERIALLOC", 0);
    if (values.Serial.Location < 0 || values.Serial.Location > 0xFFFFFF)
        BadValue("CONFIG", "SERIALLOC", std::to_string(values.Serial.Location),
                 "an address of at most six hex digits");
    values.Serial.Mode = Choice(settings, "SERIALMODE", smEEPROM, "0, 1 or 2");
    values.Serial.SizeIndex = Choice(settings, "SERIALSIZE", 2, "0, 1 or 2");
    values.SerialNumberStored = Present(settings, "SERIALNUMBER");
    values.SerialBaseStored = Present(settings, "SERIALBASE");
    if (values.SerialBaseStored)
        values.Serial.Base = Choice(settings, "SERIALBASE", sbOctal, "0, 1, 2 or 3");
    values.ProgSpeed = Choice(settings, "PROGSPEED", 7, "a speed from 0 to 7");
    values.HardwareDiag = Boolean(settings, "HARDWAREDIAG", false);
    values.AutoSpeed = Boolean(settings, "AUTOSPEED", true);
    values.AutoDetect = Boolean(settings, "AUTODETECT", false);
    return values;
}

std::vector<TProjectConfigEntry> ProjectConfigEntries(const TProjectValues& values, const TProjectSaveScope& scope)
{
    std::vector<TProjectConfigEntry> entries = {{"DEVICE", values.Device}, {"HARDWARE", values.Hardware}};
    const std::tuple<bool, const char*, const std::string&> texts[] = {
        {scope.EEPROMFile, "EEPROMFILE", values.EEPROMFile}, {scope.FlashFile, "FLASHFILE", values.FlashFile},
        {scope.LowFuse, "FUSES", values.LowFuse},            {scope.ExtFuse, "EXTFUSES", values.ExtFuse},
        {scope.HighFuse, "HIGHFUSES", values.HighFuse},      {scope.LockBits, "LOCKBITS", values.LockBits},
    };
    for (const auto& [wanted, key, text] : texts)
        if (wanted)
            entries.push_back({key, text});
    const TSerialNumbers& serial = values.Serial;
    entries.insert(entries.end(), {{"SERIALNUMBER", StoredSerialNumber(serial.Number)},
                                   {"SERIALLOC", serial.Location},
                                   {"SERIALMODE", int64_t(serial.Mode)},
                                   {"SERIALSIZE", int64_t(serial.SizeIndex)},
                                   {"SERIALBASE", int64_t(serial.Base)},
                                   {"PROGSPEED", int64_t(values.ProgSpeed)},
                                   {"HARDWAREDIAG", values.HardwareDiag},
                                   {"AUTOSPEED", values.AutoSpeed},
                                   {"AUTODETECT", values.AutoDetect}});
    return entries;
}

namespace {

// Writes the values into the store as a save does, the steps in the
// current numbering; AUTOPROGRAM and PROJECT are project settings until
// SaveDone.
void PrepareSave(TISPSettings& settings, const TProjectValues& values, const TProjectSaveScope& scope)
{
    for (const auto& [key, value] : ProjectConfigEntries(values, scope))
        settings.WriteSetting("CONFIG", key, value, SettingKindProject);
    // The steps go into the file in the current numbering, under Version 2,
    // in one atomic write together with the rest of section PROJECT.
    ConvertAutoProgramSteps(settings);
    settings.SetSectionKind("AUTOPROGRAM", SettingKindProject);
    settings.SetSectionKind("PROJECT", SettingKindProject);
}

// Both sections are environment settings again, as after a load, so the
// environment saved at exit keeps the steps.
void SaveDone(TISPSettings& settings)
{
    settings.SetSectionKind("AUTOPROGRAM", SettingKindEnvironment);
    settings.SetSectionKind("PROJECT", SettingKindEnvironment);
}

}  // namespace

TIniValues ProjectSaveValues(const TISPSettings& settings, const TProjectValues& values, const TProjectSaveScope& scope)
{
    TISPSettings copy;
    copy.Items = settings.Items;
    PrepareSave(copy, values, scope);
    return copy.ValuesOf(SettingKindProject);
}

TProjectSaved SaveProjectFile(TISPSettings& settings, const std::string& fileName, const TProjectValues& values,
                              const TProjectSaveScope& scope, TProjectWrite write, const TSaveBase* base,
                              const TSaveQuestion& ask)
{
    // Refused before anything is opened or changed: a FIFO would block the
    // save, a device be read without end.
    try {
        CheckSaveTarget(fileName);
    } catch (const ESaveError& e) {
        throw EISPException("Project Save: " + e.Naming(fileName));
    }
    settings.WriteSetting("ENVIRONMENT", "LASTPROJECT", TSettingValue(fileName), SettingKindEnvironment);
    PrepareSave(settings, values, scope);
    TProjectSaved saved;
    saved.Values = settings.ValuesOf(SettingKindProject);
    saved.Base = TSaveBase::Loaded(saved.Values, saved.Values);  // the file holds the values
    try {
        if (write == TProjectWrite::InPlace)
            saved.Base =
                SaveIniChanges(fileName, saved.Values, base && base->Valid() ? base : nullptr, ask, &saved.Text);
        else
            settings.SaveSettings(fileName, true, SettingKindProject, &saved.Text);
    } catch (...) {
        SaveDone(settings);
        throw;
    }
    SaveDone(settings);
    return saved;
}
