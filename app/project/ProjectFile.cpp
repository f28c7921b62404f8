#include "app/project/ProjectFile.h"

#include <filesystem>
#include <tuple>

#include "app/project/AutoProgramSteps.h"
#include "core/base/IniFile.h"
#include "core/base/Settings.h"

namespace {

std::string Text(const TISPSettings& settings, const char* key, const std::string& defaultValue = {})
{
    return SettingToText(settings.ReadSetting("CONFIG", key, TSettingValue(defaultValue)));
}

[[noreturn]] void BadValue(const char* key, const std::string& value, const char* what)
{
    throw EISPException("Project file: CONFIG " + std::string(key) + "=" + value + " is not " + what);
}

int64_t Integer(const TISPSettings& settings, const char* key, int64_t defaultValue)
{
    TSettingValue value = settings.ReadSetting("CONFIG", key, TSettingValue(defaultValue));
    if (!std::holds_alternative<std::string>(value))
        return SettingToInt(value, defaultValue);
    int64_t result = 0;
    if (!IniParseInteger(std::get<std::string>(value), result))
        BadValue(key, std::get<std::string>(value), "a number");
    return result;
}

// An index from 0 to Last, 0 when absent.
int Choice(const TISPSettings& settings, const char* key, int last, const char* what)
{
    const int64_t value = Integer(settings, key, 0);
    if (value < 0 || value > last)
        BadValue(key, std::to_string(value), what);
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
        BadValue(key, text, "True or False");
    return number != 0;
}

std::string Bits(const TISPSettings& settings, const char* key)
{
    std::string text = Text(settings, key, "11111111");
    if (text.size() != 8 || text.find_first_not_of("01") != std::string::npos)
        BadValue(key, text, "eight binary digits");
    return text;
}

}  // namespace

void CheckProjectFile(const std::string& fileName)
{
    std::error_code ec;
    if (fileName.empty() || !std::filesystem::exists(fileName, ec))
        throw EISPException("Project file not found: " + fileName);
    if (!std::filesystem::is_regular_file(fileName, ec))
        throw EISPException("Project file is not a file: " + fileName);
}

void LoadProjectSettings(TISPSettings& settings, const std::string& fileName)
{
    CheckProjectFile(fileName);
    // Read the file before the store changes: a file that cannot be read
    // leaves the environment's steps in place.
    TIniFile file{std::filesystem::path(fileName)};
    // A value that is not of its kind is reported before the store changes:
    // the project loaded before and the environment's steps stay.
    TISPSettings probe;
    probe.LoadSettings(fileName, true, SettingKindProject);
    ReadProjectValues(probe);
    settings.DeleteSettings(SettingKindEnvironment, "AUTOPROGRAM");
    settings.LoadSettings(fileName, true, SettingKindProject);
    settings.SetSectionKind("AUTOPROGRAM", SettingKindEnvironment);
    settings.SetSectionKind("PROJECT", SettingKindEnvironment);
    if (file.ValueExists("PROJECT", "Version") && file.ReadInteger("PROJECT", "Version", 2) == 0)
        settings.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(1)), SettingKindEnvironment);
}

TProjectValues ReadProjectValues(const TISPSettings& settings)
{
    TProjectValues values;
    values.Device = Text(settings, "DEVICE");
    values.Hardware = Text(settings, "HARDWARE");
    values.FlashFile = Text(settings, "FLASHFILE");
    values.EEPROMFile = Text(settings, "EEPROMFILE");
    values.LowFuse = Bits(settings, "FUSES");
    values.ExtFuse = Bits(settings, "EXTFUSES");
    values.LockBits = Bits(settings, "LOCKBITS");
    values.HighFuse = Bits(settings, "HIGHFUSES");

    // Numbers written by earlier editions are signed 32-bit integers.
    const int64_t serial = Integer(settings, "SERIALNUMBER", 0);
    if (serial < INT32_MIN || serial > UINT32_MAX)
        BadValue("SERIALNUMBER", std::to_string(serial), "a 32-bit number");
    values.Serial.Number = static_cast<uint32_t>(serial);
    values.Serial.Location = Integer(settings, "SERIALLOC", 0);
    if (values.Serial.Location < 0 || values.Serial.Location > 0xFFFFFF)
        BadValue("SERIALLOC", std::to_string(values.Serial.Location), "an address of at most six hex digits");
    values.Serial.Mode = Choice(settings, "SERIALMODE", smEEPROM, "0, 1 or 2");
    values.Serial.SizeIndex = Choice(settings, "SERIALSIZE", 2, "0, 1 or 2");
    values.ProgSpeed = Choice(settings, "PROGSPEED", 7, "a speed from 0 to 7");
    values.HardwareDiag = Boolean(settings, "HARDWAREDIAG", false);
    values.AutoSpeed = Boolean(settings, "AUTOSPEED", true);
    values.AutoDetect = Boolean(settings, "AUTODETECT", false);
    return values;
}

void SaveProjectFile(TISPSettings& settings, const std::string& fileName, const TProjectValues& values,
                     const TProjectSaveScope& scope)
{
    auto put = [&settings](const char* key, TSettingValue value) {
        settings.WriteSetting("CONFIG", key, std::move(value), SettingKindProject);
    };
    put("DEVICE", values.Device);
    put("HARDWARE", values.Hardware);
    settings.WriteSetting("ENVIRONMENT", "LASTPROJECT", TSettingValue(fileName), SettingKindEnvironment);
    const std::tuple<bool, const char*, const std::string&> texts[] = {
        {scope.EEPROMFile, "EEPROMFILE", values.EEPROMFile}, {scope.FlashFile, "FLASHFILE", values.FlashFile},
        {scope.LowFuse, "FUSES", values.LowFuse},            {scope.ExtFuse, "EXTFUSES", values.ExtFuse},
        {scope.HighFuse, "HIGHFUSES", values.HighFuse},      {scope.LockBits, "LOCKBITS", values.LockBits},
    };
    for (const auto& [wanted, key, text] : texts)
        if (wanted)
            put(key, text);
    // Written as earlier editions read it: a signed 32-bit integer.
    put("SERIALNUMBER", int64_t(static_cast<int32_t>(values.Serial.Number)));
    put("SERIALLOC", values.Serial.Location);
    put("SERIALMODE", int64_t(values.Serial.Mode));
    put("SERIALSIZE", int64_t(values.Serial.SizeIndex));
    put("PROGSPEED", int64_t(values.ProgSpeed));
    put("HARDWAREDIAG", values.HardwareDiag);
    put("AUTOSPEED", values.AutoSpeed);
    put("AUTODETECT", values.AutoDetect);
    // The steps go into the file in the current numbering, under Version 2,
    // in one atomic write together with the rest of section PROJECT. Both
    // sections are environment settings again afterwards, as after a load,
    // so the environment saved at exit keeps the steps.
    ConvertAutoProgramSteps(settings);
    settings.SetSectionKind("AUTOPROGRAM", SettingKindProject);
    settings.SetSectionKind("PROJECT", SettingKindProject);
    try {
        settings.SaveSettings(fileName, true, SettingKindProject);
    } catch (...) {
        settings.SetSectionKind("AUTOPROGRAM", SettingKindEnvironment);
        settings.SetSectionKind("PROJECT", SettingKindEnvironment);
        throw;
    }
    settings.SetSectionKind("AUTOPROGRAM", SettingKindEnvironment);
    settings.SetSectionKind("PROJECT", SettingKindEnvironment);
}
