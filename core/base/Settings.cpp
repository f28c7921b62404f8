#include "core/base/Settings.h"

#include <algorithm>
#include <filesystem>

#include "core/base/IniFile.h"
#include "core/base/Registry.h"

TISPSettings* ISPSettings = nullptr;

namespace {

bool Matches(const TSetting& s, const std::string& section, const std::string& key)
{
    return IniSameName(s.Section, section) && IniSameName(s.Key, key);
}

// WriteSetting without the checks: loading stores whatever the target holds.
void Store(std::vector<TSetting>& items, const std::string& section, const std::string& key,
           const TSettingValue& value, uint8_t kind)
{
    for (TSetting& s : items)
        if (Matches(s, section, key)) {
            s.Value = value;
            return;
        }
    items.push_back(TSetting{section, key, kind, value});
}

// The settings of kind as sections with their values, in list order.
std::vector<TRegistrySection> SectionsOf(const std::vector<TSetting>& items, uint8_t kind)
{
    std::vector<TRegistrySection> sections;
    for (const TSetting& s : items) {
        if (s.Kind != kind)
            continue;
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const TRegistrySection& r) { return IniSameName(r.Name, s.Section); });
        if (it == sections.end()) {
            sections.push_back(TRegistrySection{s.Section, {}, {}});
            it = sections.end() - 1;
        }
        it->Values.emplace_back(s.Key, SettingToText(s.Value));
    }
    return sections;
}

} // namespace

std::string SettingToText(const TSettingValue& value)
{
    if (const bool* b = std::get_if<bool>(&value))
        return *b ? "True" : "False";
    if (const int64_t* i = std::get_if<int64_t>(&value))
        return std::to_string(*i);
    return std::get<std::string>(value);
}

int64_t SettingToInt(const TSettingValue& value, int64_t defaultValue)
{
    if (const bool* b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const int64_t* i = std::get_if<int64_t>(&value))
        return *i;
    int64_t result = 0;
    return IniParseInteger(std::get<std::string>(value), result) ? result : defaultValue;
}

bool SettingToBool(const TSettingValue& value, bool defaultValue)
{
    if (const bool* b = std::get_if<bool>(&value))
        return *b;
    if (const int64_t* i = std::get_if<int64_t>(&value))
        return *i != 0;
    std::string_view text = std::get<std::string>(value);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (IniSameName(text, "True"))
        return true;
    if (IniSameName(text, "False"))
        return false;
    int64_t number = 0;
    return IniParseInteger(text, number) ? number != 0 : defaultValue;
}

TSettingValue TISPSettings::ReadSetting(const std::string& Section, const std::string& Key,
                                        const TSettingValue& Default) const
{
    for (const TSetting& s : Items)
        if (Matches(s, Section, Key))
            return s.Value;
    return Default;
}

void TISPSettings::WriteSetting(const std::string& Section, const std::string& Key, const TSettingValue& Value,
                                uint8_t Kind)
{
    IniCheckSection(Section);
    IniCheckKey(Key);
    if (const std::string* text = std::get_if<std::string>(&Value))
        IniCheckValue(*text);
    Store(Items, Section, Key, Value, Kind);
}

void TISPSettings::DeleteSettings(uint8_t Kind, const std::string& Section)
{
    std::erase_if(Items, [&](const TSetting& s) { return s.Kind == Kind && IniSameName(s.Section, Section); });
}

void TISPSettings::DeleteKind(uint8_t Kind)
{
    std::erase_if(Items, [&](const TSetting& s) { return s.Kind == Kind; });
}

void TISPSettings::SetSectionKind(const std::string& Section, uint8_t Kind)
{
    for (TSetting& s : Items)
        if (IniSameName(s.Section, Section))
            s.Kind = Kind;
}

int64_t ReadIntegerSetting(const TISPSettings& settings, const char* section, const char* key, int64_t defaultValue)
{
    TSettingValue value = settings.ReadSetting(section, key, TSettingValue(defaultValue));
    if (!std::holds_alternative<std::string>(value))
        return SettingToInt(value, defaultValue);
    const std::string& text = std::get<std::string>(value);
    int64_t result = 0;
    if (!IniParseInteger(text, result))
        throw EISPException(std::string(section) + " " + key + "=" + text + " is not a number");
    return result;
}

std::vector<TRegistrySection> ReadSettingsTarget(const std::string& Path, bool IsIniFile)
{
    if (!IsIniFile)
        return RegistryReadSubKeys(Path);
    return IniTargetSections(TIniFile{std::filesystem::path(Path)});
}

std::vector<TRegistrySection> IniTargetSections(const TIniFile& ini)
{
    std::vector<TRegistrySection> sections;
    for (const std::string& name : ini.ReadSections())
        sections.push_back(TRegistrySection{name, ini.ReadSectionValues(name), {}});
    return sections;
}

void TISPSettings::LoadSettings(const std::string& Path, bool IsIniFile, uint8_t Kind)
{
    // Read the whole target first; the store changes only when that worked.
    LoadSettings(Path, IsIniFile, Kind, ReadSettingsTarget(Path, IsIniFile));
}

void TISPSettings::LoadSettings(const std::string& Path, bool IsIniFile, uint8_t Kind,
                                const std::vector<TRegistrySection>& Sections)
{
    LoadSections(Sections, Kind);
    TIniValues loaded;
    for (const TRegistrySection& section : Sections)
        for (const auto& [key, value] : section.Values)
            loaded.Set(section.Name, key, value);
    FTargets[Kind] = TLoadedTarget{Path, IsIniFile, TSaveBase::Loaded(ValuesOf(Kind), loaded)};
}

void TISPSettings::LoadSections(const std::vector<TRegistrySection>& Sections, uint8_t Kind)
{
    std::vector<TSetting> items = Items;
    std::erase_if(items, [&](const TSetting& s) { return s.Kind == Kind; });
    for (const TRegistrySection& section : Sections)
        for (const auto& [key, value] : section.Values)
            Store(items, section.Name, key, value, Kind);
    Items.swap(items);
    FTargets.erase(Kind);
}

TIniValues TISPSettings::ValuesOf(uint8_t Kind) const
{
    TIniValues values;
    for (const TSetting& s : Items)
        if (s.Kind == Kind)
            values.Set(s.Section, s.Key, SettingToText(s.Value));
    return values;
}

namespace {

bool SameTarget(const std::string& a, const std::string& b, bool isIniFile)
{
    return isIniFile ? SameFile(a, b) : IniSameName(a, b);
}

} // namespace

void TISPSettings::SaveSettings(const std::string& Path, bool IsIniFile, uint8_t Kind, std::string* Written)
{
    auto loaded = FTargets.find(Kind);
    if (loaded != FTargets.end() && loaded->second.IsIniFile == IsIniFile &&
        SameTarget(loaded->second.Path, Path, IsIniFile)) {
        // The target the settings came from: what others wrote into it since stays.
        const TSaveBase& base = loaded->second.Base;
        loaded->second.Base = IsIniFile ? SaveIniChanges(Path, ValuesOf(Kind), &base, OnSaveQuestion, Written)
                                        : RegistryUpdateSubKeys(Path, SectionsOf(Items, Kind), base, OnSaveQuestion);
        return;
    }
    if (IsIniFile) {
        // Keep whatever stands before the first section; every section goes.
        TIniFileEdit edit{std::filesystem::path(Path)};
        edit.Check();
        TIniFile ini = edit.ReadIni();
        ini.EraseAllSections();
        for (const TSetting& s : Items)
            if (s.Kind == Kind)
                ini.WriteString(s.Section, s.Key, SettingToText(s.Value));
        const std::string text = ini.Text();
        edit.Write(text);
        if (Written)
            *Written = text;
        return;
    }

    RegistryReplaceSubKeys(Path, SectionsOf(Items, Kind));
}
