/*
 * Flattens the window's project state into "SECTION KEY" text values and keeps the values, file
 * text and save base held at load or save. Changes compares a fresh map with the held one and
 * names differing keys by topic; Question and Mark word the result. SameProjectAsHeld decides
 * whether a later start may only reload images, and SerialNumberStored patches the held state
 * after a stored serial number.
 */
#include "app/project/ProjectChanges.h"

#include <array>
#include <filesystem>
#include <utility>

#include "core/base/IniFile.h"

namespace {

// The user's words for the settings, in the order they are named.
enum TTopic {
    // Changes lists topics in this enumerator order, and TopicNames gives each its name at the
    // same index.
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
    // Three fuse keys share one topic, so a change in any of them is named once as "fuse bits".
    static const std::pair<const char*, TTopic> topics[] = {
        {"CONFIG DEVICE", tDevice},         {"CONFIG HARDWARE", tProgrammer},   {"CONFIG FLASHFILE", tFlashFile},
        {"CONFIG EEPROMFILE", tEEPROMFile}, {"CONFIG FUSES", tFuses},           {"CONFIG EXTFUSES", tFuses},
        {"CONFIG HIGHFUSES", tFuses},       {"CONFIG LOCKBITS", tLockBits},     {"CONFIG PROGSPEED", tSpeed},
        {"CONFIG HARDWAREDIAG", tView},     {"CONFIG AUTOSPEED", tView},        {"CONFIG AUTODETECT", tView},
    };
    for (const auto& [name, topic] : topics)
        if (key == name)
            return topic;
    // rfind with position 0 is a starts-with test: any key beginning "CONFIG SERIAL" is a
    // serial-number setting.
    if (key.rfind("CONFIG SERIAL", 0) == 0)
        return tSerial;
    if (key.rfind("AUTOPROGRAM ", 0) == 0)
        return tSteps;
    // Any key not matched above lands here, which covers the two "Calibration" keys that
    // ProjectSettingsOf adds.
    return tCalibration;
}

std::string BaseName(const std::string& fileName)
{
    return std::filesystem::path(fileName).filename().string();
}

}  // namespace

std::string ProjectFileText(const std::string& fileName)
{
    std::string text;
    try {
        ReadWholeFile(fileName, text);  // a missing file leaves it empty
    } catch (const EIniError&) {
        return {};
    }
    return text;
}

TProjectSettings ProjectSettingsOf(const TProjectState& state)
{
    TProjectSettings settings;
    for (const auto& [key, value] : ProjectConfigEntries(state.Values, state.Scope))
        settings["CONFIG " + std::string(key)] = SettingToText(value);
    // With automatic speed setting on, every detection of the target sets the speed.
    if (state.Values.AutoSpeed)
        settings.erase("CONFIG PROGSPEED");
    for (int step = 0; step < AutoProgramStepCount; ++step)
        settings["AUTOPROGRAM " + std::to_string(step)] = SettingToText(state.Steps[step]);
    // "?" stands for an unreadable placement: two unreadable states compare equal, while becoming
    // readable or unreadable counts as a change.
    settings["Calibration Located"] = state.CalibrationValid ? std::to_string(state.Calibration.Located) : "?";
    settings["Calibration Location"] = state.CalibrationValid ? std::to_string(state.Calibration.Location) : "?";
    return settings;
}

void TProjectChanges::Loaded(const std::string& fileName, const std::string& fileText, TProjectSettings settings,
                             TSaveBase base)
{
    FFileName = fileName;
    FFileText = fileText;
    FSettings = std::move(settings);
    FBase = std::move(base);
}

void TProjectChanges::Saved(const std::string& fileName, const std::string& fileText, TProjectSettings settings,
                            TSaveBase base, const std::vector<std::string>& stillChanged)
{
    // What the window held of a setting not written stays its change.
    for (const std::string& key : stillChanged)
        for (auto& [name, value] : settings)
            if (IniSameName(name, key)) {
                // The value held before this save, or "?" when none was held, keeps the key
                // differing from what the window holds now, so Changes still names it.
                auto before = FSettings.find(name);
                value = before == FSettings.end() ? std::string("?") : before->second;
            }
    Loaded(fileName, fileText, std::move(settings), std::move(base));
}

void TProjectChanges::Forget()
{
    FFileName.clear();
    FFileText.clear();
    FSettings.clear();
    FBase = {};
}

const TSaveBase* TProjectChanges::BaseOf(const std::string& fileName) const
{
    // Null when no file is held or another file is named, so the caller works without a base.
    return Tracking() && SameFile(fileName, FFileName) ? &FBase : nullptr;
}

void TProjectChanges::SerialNumberStored(const std::string& fileName, uint32_t number)
{
    if (!Tracking() || !SameFile(fileName, FFileName))
        return;
    // The same text a save would write, so Changes does not count the stored number as the
    // window's change.
    const std::string stored = SettingToText(StoredSerialNumber(number));  // as a save stores it
    FSettings["CONFIG SERIALNUMBER"] = stored;
    // The file as the window knew it, with the one key the store wrote.
    TIniFile file = TIniFile::FromText(FFileText);
    WriteSerialNumberKey(file, number);
    FFileText = file.Text();
    FBase.Stored("CONFIG", "SERIALNUMBER", stored);
}

std::vector<std::string> TProjectChanges::Changes(const TProjectSettings& now) const
{
    if (!Tracking())
        return {};
    std::array<bool, TopicCount> changed{};
    // Both directions are needed: with automatic speed turned on, CONFIG PROGSPEED is in the held
    // map but not in now, which only the first pass finds; keys new in now are found only by the
    // second.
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
    // Each topic is named at most once, however many of its keys differ.
    for (int topic = 0; topic < TopicCount; ++topic)
        if (changed[topic])
            names.push_back(TopicNames[topic]);
    return names;
}

bool TProjectChanges::SameProjectAsHeld(const std::string& fileName, const std::string& fileText,
                                        const TProjectSettings& now) const
{
    if (!Tracking() || !SameFile(fileName, FFileName) || fileText != FFileText || FBase.FileValuesKept())
        return false;
    auto value = [](const TProjectSettings& settings, const char* key) {
        auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    };
    // Only the image file names are compared with now; a key absent from either map reads as
    // empty.
    for (const char* file : {"CONFIG FLASHFILE", "CONFIG EEPROMFILE"})
        if (value(now, file) != value(FSettings, file))
            return false;
    return true;
}

std::string TProjectChanges::Question(const std::string& fileName, const std::vector<std::string>& changes,
                                      const std::string& command)
{
    std::string what;
    // Joins with commas: {"fuse bits", "lock bits"} gives "fuse bits, lock bits".
    for (size_t i = 0; i < changes.size(); ++i)
        what += (i == 0 ? "" : ", ") + changes[i];
    return "The settings of project " + fileName + " have changed since it was loaded or saved" +
           (what.empty() ? std::string() : " (" + what + ")") + ".\n\nSave them to the project file " +
           (command.empty() ? "before exiting?" : "before " + command + " replaces them?");
}

std::string TProjectChanges::Mark(const std::string& fileName)
{
    // Only the file name goes into the title: "dir/a.prj" gives "Project a.prj: edited, not
    // saved".
    return "Project " + BaseName(fileName) + ": edited, not saved";
}
