#include "app/project/ProjectChanges.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// The user's words for the settings, in the order they are named.
enum TTopic {
    tDevice,
    tProgrammer,
    tFlashFile,
    tEEPROMFile,
    tFuses,
    tLockBits,
    tSerial,
    tSpeed,
    tView,
    tSteps,
    tCalibration,
    TopicCount
};
const std::array<const char*, TopicCount> TopicNames = {
    "device",         "programmer",       "Flash file",        "EEPROM file",        "fuse bits",
    "lock bits",      "serial numbers",   "programmer speed",  "View menu options",  "auto-program steps",
    "calibration byte location",
};

TTopic TopicOf(const std::string& key)
{
    static const std::pair<const char*, TTopic> topics[] = {
        {"CONFIG DEVICE", tDevice},         {"CONFIG HARDWARE", tProgrammer},   {"CONFIG FLASHFILE", tFlashFile},
        {"CONFIG EEPROMFILE", tEEPROMFile}, {"CONFIG FUSES", tFuses},           {"CONFIG EXTFUSES", tFuses},
        {"CONFIG HIGHFUSES", tFuses},       {"CONFIG LOCKBITS", tLockBits},     {"CONFIG PROGSPEED", tSpeed},
        {"CONFIG HARDWAREDIAG", tView},     {"CONFIG AUTOSPEED", tView},        {"CONFIG AUTODETECT", tView},
    };
    for (const auto& [name, topic] : topics)
        if (key == name)
            return topic;
    if (key.rfind("CONFIG SERIAL", 0) == 0)
        return tSerial;
    if (key.rfind("AUTOPROGRAM ", 0) == 0)
        return tSteps;
    return tCalibration;
}

const char* Boolean(bool value)
{
    return value ? "True" : "False";
}

std::string BaseName(const std::string& fileName)
{
    return std::filesystem::path(fileName).filename().string();
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string ProjectFileText(const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return {};
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

TProjectSettings ProjectSettingsOf(const TProjectState& state)
{
    const TProjectValues& v = state.Values;
    const TProjectSaveScope& scope = state.Scope;
    TProjectSettings settings;
    auto put = [&settings](const std::string& key, std::string value) { settings[key] = std::move(value); };
    put("CONFIG DEVICE", v.Device);
    put("CONFIG HARDWARE", v.Hardware);
    if (scope.FlashFile)
        put("CONFIG FLASHFILE", v.FlashFile);
    if (scope.EEPROMFile)
        put("CONFIG EEPROMFILE", v.EEPROMFile);
    if (scope.LowFuse)
        put("CONFIG FUSES", v.LowFuse);
    if (scope.ExtFuse)
        put("CONFIG EXTFUSES", v.ExtFuse);
    if (scope.HighFuse)
        put("CONFIG HIGHFUSES", v.HighFuse);
    if (scope.LockBits)
        put("CONFIG LOCKBITS", v.LockBits);
    put("CONFIG SERIALNUMBER", std::to_string(v.Serial.Number));
    put("CONFIG SERIALLOC", std::to_string(v.Serial.Location));
    put("CONFIG SERIALMODE", std::to_string(v.Serial.Mode));
    put("CONFIG SERIALSIZE", std::to_string(v.Serial.SizeIndex));
    put("CONFIG SERIALBASE", std::to_string(v.Serial.Base));
    if (!v.AutoSpeed)
        put("CONFIG PROGSPEED", std::to_string(v.ProgSpeed));
    put("CONFIG HARDWAREDIAG", Boolean(v.HardwareDiag));
    put("CONFIG AUTOSPEED", Boolean(v.AutoSpeed));
    put("CONFIG AUTODETECT", Boolean(v.AutoDetect));
    for (int step = 0; step < AutoProgramStepCount; ++step)
        put("AUTOPROGRAM " + std::to_string(step), Boolean(state.Steps[step]));
    put("Calibration Located", state.CalibrationValid ? std::to_string(state.Calibration.Located) : "?");
    put("Calibration Location", state.CalibrationValid ? std::to_string(state.Calibration.Location) : "?");
    return settings;
}

void TProjectChanges::Loaded(const std::string& fileName, const std::string& fileText, TProjectSettings settings)
{
    FFileName = fileName;
    FFileText = fileText;
    FSettings = std::move(settings);
}

void TProjectChanges::Forget()
{
    FFileName.clear();
    FFileText.clear();
    FSettings.clear();
}

void TProjectChanges::SerialNumberStored(const std::string& fileName, uint32_t number, const std::string& fileText)
{
    if (!Tracking() || !SameFile(fileName, FFileName))
        return;
    FSettings["CONFIG SERIALNUMBER"] = std::to_string(number);
    FFileText = fileText;
}

std::vector<std::string> TProjectChanges::Changes(const TProjectSettings& now) const
{
    if (!Tracking())
        return {};
    std::array<bool, TopicCount> changed{};
    auto differs = [&changed](const TProjectSettings& a, const TProjectSettings& b) {
        for (const auto& [key, value] : a) {
            auto other = b.find(key);
            if (other == b.end() || other->second != value)
                changed[TopicOf(key)] = true;
        }
    };
    differs(FSettings, now);
    differs(now, FSettings);
    std::vector<std::string> names;
    for (int topic = 0; topic < TopicCount; ++topic)
        if (changed[topic])
            names.push_back(TopicNames[topic]);
    return names;
}

bool TProjectChanges::SameProjectAsHeld(const std::string& fileName, const std::string& fileText,
                                        const TProjectSettings& now) const
{
    if (!Tracking() || !SameFile(fileName, FFileName) || fileText != FFileText)
        return false;
    auto flashFile = [](const TProjectSettings& settings) {
        auto found = settings.find("CONFIG FLASHFILE");
        return found == settings.end() ? std::string() : found->second;
    };
    return flashFile(now) == flashFile(FSettings);
}

std::string TProjectChanges::Question(const std::string& fileName, const std::vector<std::string>& changes,
                                      const std::string& command)
{
    std::string what;
    for (size_t i = 0; i < changes.size(); ++i)
        what += (i == 0 ? "" : ", ") + changes[i];
    return "The settings of project " + fileName + " have changed since it was loaded or saved" +
           (what.empty() ? std::string() : " (" + what + ")") + ".\n\nSave them to the project file " +
           (command.empty() ? "before exiting?" : "before " + command + " replaces them?");
}

std::string TProjectChanges::Mark(const std::string& fileName)
{
    return "Project " + BaseName(fileName) + ": edited, not saved";
}
