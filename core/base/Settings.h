// The settings store of the programmer application: one in-memory list of
// named settings, each with a section, a key, a kind and a value. Kind 0
// settings belong to the current project file (an INI file), kind 1 settings
// to the user's environment (a "registry" key, see core/base/Registry.h).
// The store is loaded from and saved to one target at a time, always for one
// kind; the other kind stays untouched in memory.
//
// Names are matched without regard to (ASCII) case by every operation, so a
// value written under another spelling replaces the stored one instead of
// adding a second setting that would never be read back.
//
// Loading reads the whole target first and changes the store only when that
// succeeded; saving builds the whole target in memory and writes every file
// of it before any replaces its old one, so a failure leaves both the store
// and the old target intact (see RegistryReplaceSubKeys).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/base/ISPDefs.h"
#include "core/base/IniMerge.h"

struct TRegistrySection;
class TIniFile;

// The value of a setting: text, an integer or a Boolean. Values loaded from a
// file or the registry are always text; the program may write any of the three.
using TSettingValue = std::variant<std::string, int64_t, bool>;

// Text of a value as it is saved: a Boolean "True" or "False", an integer its
// decimal digits, text unchanged.
std::string SettingToText(const TSettingValue& value);
// Integer of a value: a decimal text (blanks around it allowed, optional
// sign), an integer, a Boolean 1 or 0; the default for any other text.
int64_t SettingToInt(const TSettingValue& value, int64_t defaultValue);
// Boolean of a value: "True"/"False" in any case or a decimal number (not 0
// = true) as text, an integer (not 0 = true), a Boolean; else the default.
bool SettingToBool(const TSettingValue& value, bool defaultValue);

// Kinds of settings.
constexpr uint8_t SettingKindProject = 0;     // persisted in the project file
constexpr uint8_t SettingKindEnvironment = 1; // persisted in the registry

// One stored setting.
struct TSetting {
    std::string Section;  // as the writer passed it or as found in the target
    std::string Key;
    uint8_t Kind = 0;     // 0 project file, 1 environment
    TSettingValue Value;
};

class TISPSettings {
public:
    // The settings in insertion order; a loaded target appends its settings
    // in the order its sections and keys are listed.
    std::vector<TSetting> Items;

    // Value of the first setting whose section and key match (case ignored,
    // kind not considered); Default when none does.
    TSettingValue ReadSetting(const std::string& Section, const std::string& Key,
                              const TSettingValue& Default) const;
    // Replaces the value of the matching setting (its kind and spelling stay),
    // or appends a new setting with the given kind. Text values and names that
    // could not be stored in an INI file (CR/LF, "=" in a key, "]" in a
    // section, empty or blank-padded names) raise EIniError.
    void WriteSetting(const std::string& Section, const std::string& Key,
                      const TSettingValue& Value, uint8_t Kind);
    // Removes every setting of Kind in Section.
    void DeleteSettings(uint8_t Kind, const std::string& Section);
    // Removes every setting of Kind.
    void DeleteKind(uint8_t Kind);
    // Gives every setting of Section the kind Kind.
    void SetSectionKind(const std::string& Section, uint8_t Kind);

    // Replaces the settings of Kind by those of the target: the INI file at
    // Path when IsIniFile, else the registry key Path (e.g. RegistryRoot +
    // "\\GLOBAL"). A loaded setting whose section and key match a setting of
    // the other kind replaces that setting's value and keeps its kind. A
    // missing target yields no settings. On failure the store is unchanged.
    // The store remembers what the target held, for SaveSettings.
    void LoadSettings(const std::string& Path, bool IsIniFile, uint8_t Kind);
    // LoadSettings with the target already read (see ReadSettingsTarget).
    void LoadSettings(const std::string& Path, bool IsIniFile, uint8_t Kind,
                      const std::vector<TRegistrySection>& Sections);
    // Replaces the settings of Kind by the sections, which come from no
    // target the store remembers.
    void LoadSections(const std::vector<TRegistrySection>& Sections, uint8_t Kind);
    // Saves the settings of Kind into the target. Into the target they were
    // loaded from (and saved to since), by the rule of core/base/IniMerge.h:
    // only the settings that changed in the store since then are written
    // (a setting deleted in the store deletes its key), everything else the
    // target holds now stays, and a key changed both in the store and in
    // the target is asked about with OnSaveQuestion (No, or no question
    // given, keeps the target's). Into any other target: the target's
    // sections are replaced by the settings of Kind (every section of the
    // target goes, whatever wrote it; in a registry key, only the sections'
    // own files: no folder, link or other file is removed). On failure the
    // old target is left as it was and the exception names the file.
    // Written (when given, for an INI file) gets the text written.
    void SaveSettings(const std::string& Path, bool IsIniFile, uint8_t Kind, std::string* Written = nullptr);

    // The settings of Kind as a save writes them, in list order.
    TIniValues ValuesOf(uint8_t Kind) const;
    // Asked when a save finds a key changed both in the store and in the
    // target since the load (see SaveSettings).
    TSaveQuestion OnSaveQuestion;

private:
    // The target each kind was loaded from or last saved to, and what it
    // held then.
    struct TLoadedTarget {
        std::string Path;
        bool IsIniFile = false;
        TSaveBase Base;
    };
    std::map<uint8_t, TLoadedTarget> FTargets;
};

// A whole number stored under section and key, the default when absent;
// text that is not a number raises EISPException naming section, key and
// value ("Calibration Located=x is not a number").
int64_t ReadIntegerSetting(const TISPSettings& settings, const char* section, const char* key, int64_t defaultValue);

// The sections of a target with their values, in the order LoadSettings
// takes them: the INI file at Path when IsIniFile, else the registry key
// Path. A missing target has none; one that cannot be read raises EIniError.
std::vector<TRegistrySection> ReadSettingsTarget(const std::string& Path, bool IsIniFile);
// The sections of an INI text as ReadSettingsTarget takes them from a file.
std::vector<TRegistrySection> IniTargetSections(const TIniFile& ini);

// The program-wide store, created by the main window; null before that.
extern TISPSettings* ISPSettings;
