#include "core/base/IniMerge.h"
#include "core/base/IniFile.h"

#include <algorithm>
#include <filesystem>

namespace {

using TValue = std::optional<std::string>;

TValue ValueOf(const std::string* value)
{
    return value ? TValue(*value) : std::nullopt;
}

// A key the program changed since the base (to Program) is changed on
// both sides when the file's value moved on from the base's too, and not to
// the program's.
bool ChangedOnBothSides(const TValue& program, const TValue& file, const TValue& fileWas)
{
    return file != fileWas && file != program;
}

std::string Shown(const TValue& value)
{
    return value ? "\"" + *value + "\"" : std::string("not set");
}

}  // namespace

// ---------------------------------------------------------------- TIniValues

void TIniValues::Set(std::string_view section, std::string_view key, std::string value)
{
    for (TIniEntry& entry : FEntries)
        if (IniSameName(entry.Section, section) && IniSameName(entry.Key, key)) {
            entry.Value = std::move(value);
            return;
        }
    FEntries.push_back(TIniEntry{std::string(section), std::string(key), std::move(value)});
}

const std::string* TIniValues::Find(std::string_view section, std::string_view key) const
{
    for (const TIniEntry& entry : FEntries)
        if (IniSameName(entry.Section, section) && IniSameName(entry.Key, key))
            return &entry.Value;
    return nullptr;
}

TIniValues TIniValues::Of(const TIniFile& ini)
{
    TIniValues values;
    for (const std::string& section : ini.ReadSections())
        for (auto& [key, value] : ini.ReadSectionValues(section))
            values.Set(section, key, std::move(value));
    return values;
}

// ---------------------------------------------------------------- TSaveBase

TSaveBase TSaveBase::Loaded(const TIniValues& program, const TIniValues& file)
{
    TSaveBase base;
    base.FValid = true;
    for (const TIniValues* side : {&program, &file})
        for (const TIniEntry& entry : side->Entries())
            if (!base.Find(entry.Section, entry.Key))
                base.FEntries.push_back(TEntry{entry.Section, entry.Key, ValueOf(program.Find(entry.Section, entry.Key)),
                                               ValueOf(file.Find(entry.Section, entry.Key)), true});
    return base;
}

TSaveBase::TEntry* TSaveBase::Find(std::string_view section, std::string_view key)
{
    for (TEntry& entry : FEntries)
        if (IniSameName(entry.Section, section) && IniSameName(entry.Key, key))
            return &entry;
    return nullptr;
}

const TSaveBase::TEntry* TSaveBase::Find(std::string_view section, std::string_view key) const
{
    return const_cast<TSaveBase*>(this)->Find(section, key);
}

void TSaveBase::Stored(std::string_view section, std::string_view key, const std::string& value)
{
    TEntry* entry = Find(section, key);
    if (!entry) {
        FEntries.push_back(TEntry{std::string(section), std::string(key), {}, {}, false});
        entry = &FEntries.back();
    }
    entry->Program = value;
    entry->File = value;
    entry->FromLoad = false;
}

std::optional<TSaveConflict> TSaveBase::StoreConflict(std::string_view section, std::string_view key,
                                                     const std::string& value, const TIniValues& fileNow) const
{
    const TEntry* was = Find(section, key);
    const TValue file = ValueOf(fileNow.Find(section, key));
    if (!ChangedOnBothSides(value, file, was ? was->File : std::nullopt))
        return std::nullopt;
    return TSaveConflict{std::string(section), std::string(key), value, file};
}

std::vector<std::string> TSaveBase::Sections() const
{
    std::vector<std::string> sections;
    for (const TEntry& entry : FEntries)
        if (std::none_of(sections.begin(), sections.end(),
                         [&](const std::string& s) { return IniSameName(s, entry.Section); }))
            sections.push_back(entry.Section);
    return sections;
}

bool TSaveBase::FileValuesKept() const
{
    return std::any_of(FEntries.begin(), FEntries.end(),
                       [](const TEntry& entry) { return !entry.FromLoad && entry.Program != entry.File; });
}

std::vector<std::string> TSaveBase::Unwritten(const TIniValues& program) const
{
    std::vector<std::string> keys;
    for (const TEntry& entry : FEntries)
        if (entry.Program != ValueOf(program.Find(entry.Section, entry.Key)))
            keys.push_back(entry.Section + " " + entry.Key);
    for (const TIniEntry& entry : program.Entries())
        if (!Find(entry.Section, entry.Key))
            keys.push_back(entry.Section + " " + entry.Key);
    return keys;
}

// ---------------------------------------------------------------- TSaveMerge

TSaveMerge::TSaveMerge(const TIniValues& program, const TSaveBase& base, const TIniValues& fileNow,
                       std::vector<std::string> sections)
    : FBase(base), FSections(std::move(sections))
{
    // Every key either side holds or held, the program's first (in its
    // order, so that keys new to the file are added in that order).
    auto consider = [&](const std::string& section, const std::string& key) {
        if (!Owns(section) || std::any_of(FDecisions.begin(), FDecisions.end(), [&](const TDecision& d) {
                return IniSameName(d.Section, section) && IniSameName(d.Key, key);
            }))
            return;
        const TSaveBase::TEntry* was = FBase.Find(section, key);
        TDecision decision{section, key, ValueOf(program.Find(section, key)), ValueOf(fileNow.Find(section, key))};
        const TValue programWas = was ? was->Program : std::nullopt;
        const TValue fileWas = was ? was->File : std::nullopt;
        const bool programChanged = decision.Program != programWas;
        const bool fileChanged = decision.File != fileWas;
        if (!programChanged)
            decision.Action = !fileChanged && was && was->FromLoad ? TAction::Write : TAction::Keep;
        else if (!ChangedOnBothSides(decision.Program, decision.File, fileWas))
            decision.Action = TAction::Write;
        else
            decision.Action = TAction::Conflict;
        if (decision.Action == TAction::Conflict)
            FConflicts.push_back(TSaveConflict{section, key, decision.Program, decision.File});
        FDecisions.push_back(std::move(decision));
    };
    for (const TIniEntry& entry : program.Entries())
        consider(entry.Section, entry.Key);
    for (const TSaveBase::TEntry& entry : base.FEntries)
        consider(entry.Section, entry.Key);
    for (const TIniEntry& entry : fileNow.Entries())
        consider(entry.Section, entry.Key);
}

bool TSaveMerge::Owns(std::string_view section) const
{
    return FSections.empty() || std::any_of(FSections.begin(), FSections.end(),
                                            [&](const std::string& s) { return IniSameName(s, section); });
}

void TSaveMerge::ApplyTo(TIniFile& file, bool programWins, std::string_view onlySection) const
{
    std::vector<std::string> emptied;
    for (const TDecision& d : FDecisions) {
        if (!onlySection.empty() && !IniSameName(d.Section, onlySection))
            continue;
        if (d.Action == TAction::Keep || (d.Action == TAction::Conflict && !programWins) || d.File == d.Program)
            continue;
        if (d.Program) {
            file.WriteString(d.Section, d.Key, *d.Program);
        } else {
            file.DeleteKey(d.Section, d.Key);
            emptied.push_back(d.Section);
        }
    }
    for (const std::string& section : emptied)
        file.EraseSectionIfBlank(section);
}

TSaveBase TSaveMerge::BaseAfter(bool programWins) const
{
    TSaveBase after;
    after.FValid = true;
    // Sections the save does not own keep their base.
    for (const TSaveBase::TEntry& entry : FBase.FEntries)
        if (!Owns(entry.Section))
            after.FEntries.push_back(entry);
    for (const TDecision& d : FDecisions) {
        if (d.Action == TAction::Conflict && !programWins) {
            if (const TSaveBase::TEntry* was = FBase.Find(d.Section, d.Key))
                after.FEntries.push_back(*was);
            else
                after.FEntries.push_back(TSaveBase::TEntry{d.Section, d.Key, {}, {}, false});
            continue;
        }
        const TValue file = d.Action == TAction::Keep ? d.File : d.Program;
        if (d.Program || file)
            after.FEntries.push_back(TSaveBase::TEntry{d.Section, d.Key, d.Program, file, false});
    }
    return after;
}

std::string SaveConflictQuestion(const std::string& target, const std::vector<TSaveConflict>& conflicts)
{
    const bool one = conflicts.size() == 1;
    std::string keys;
    for (const TSaveConflict& c : conflicts)
        keys += "\n[" + c.Section + "] " + c.Key + ": " + Shown(c.Program) + " here, " + Shown(c.File) + " in the file";
    return target + " was changed elsewhere since it was loaded or last saved here, and " +
           (one ? "this setting was" : "these settings were") + " changed both here and there:\n" + keys +
           "\n\nWrite " + (one ? "the value" : "the values") + " set here into the file? No keeps the file's " +
           (one ? "value." : "values.");
}

TSaveBase SaveIniChanges(const std::string& path, const TIniValues& program, const TSaveBase* base,
                         const TSaveQuestion& ask, std::string* written)
{
    // What is read is the file the save replaces (one walk of the path),
    // and the rule of every save comes before the read.
    TIniFileEdit edit{std::filesystem::path(path)};
    edit.Check();
    bool exists = false;
    TIniFile file = edit.ReadIni(&exists);
    const TIniValues now = TIniValues::Of(file);
    // A file that is gone is written whole, as a new one.
    if (!exists)
        base = nullptr;
    const TSaveMerge merge(program, base ? *base : TSaveBase::Loaded(program, now), now);
    const bool programWins = !merge.Conflicts().empty() && ask && ask(SaveConflictQuestion(path, merge.Conflicts()));
    merge.ApplyTo(file, programWins);
    const std::string text = file.Text();
    edit.Write(text);
    if (written)
        *written = text;
    return merge.BaseAfter(programWins);
}
