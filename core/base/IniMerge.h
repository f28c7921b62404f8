// The one rule of a save into a file the program loaded (a project file,
// a settings file): the save writes what changed in the program since the
// file was loaded or last saved, and keeps what others wrote into the file
// since (an IDE's build names, a key a person added).
//
// Each key is judged by four values: the program's value now and at the
// load, and the file's value now and at the load (a TSaveBase keeps the two
// of the load).
// - Changed in the program only: the program's value is written (a key the
//   program no longer has is deleted).
// - Changed in the file only: the file's value stays.
// - Changed on both sides to different values: asked; No keeps the file's.
// - Changed on neither side: the file's value stays, except right after a
//   load, where the program's form of the loaded value (a converted step
//   numbering, "True" for "true") is written.
// A save onto another file (Save As) does not use this: it writes the
// program's whole state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


class TIniFile;

// One key of an INI text with its value.
struct TIniEntry {
    std::string Section;
    std::string Key;
    std::string Value;
};

// The keys of an INI text, or of the settings a save writes: each key once
// (section and key names without regard to case), in order.
class TIniValues {
public:
    // Replaces the value of the key, or appends it.
    void Set(std::string_view section, std::string_view key, std::string value);
    // The value of the key; null when there is none.
    const std::string* Find(std::string_view section, std::string_view key) const;
    const std::vector<TIniEntry>& Entries() const { return FEntries; }

    // Every key of every section of the text, each key's first value.
    static TIniValues Of(const TIniFile& ini);

private:
    std::vector<TIniEntry> FEntries;
};

// A key both the program and the file changed since the load, to different
// values; an absent value is a key that was deleted.
struct TSaveConflict {
    std::string Section;
    std::string Key;
    std::optional<std::string> Program;
    std::optional<std::string> File;
};

// Asks the question (SaveConflictQuestion): true writes the program's values.
using TSaveQuestion = std::function<bool(const std::string& question)>;

// What the program and the file held at the file's last load or save.
class TSaveBase {
public:
    // No load: Valid() is false and a save writes the program's whole state.
    TSaveBase() = default;
    // After a load: Program what a save would write then, File what the
    // file held.
    static TSaveBase Loaded(const TIniValues& program, const TIniValues& file);

    bool Valid() const { return FValid; }
    // The sections of the keys the base holds, each once.
    std::vector<std::string> Sections() const;
    // The program wrote Value into the file itself (one key, such as a
    // serial number): both sides hold it now.
    void Stored(std::string_view section, std::string_view key, const std::string& value);
    // Before such a store of Value: the key changed in the file since the
    // base to a value other than Value (someone else wrote it), as a save
    // would find it changed on both sides; nothing when Value may be
    // written. FileNow: what the file holds now.
    std::optional<TSaveConflict> StoreConflict(std::string_view section, std::string_view key,
                                               const std::string& value, const TIniValues& fileNow) const;
    // A save kept a value someone else wrote into the file where the
    // program still holds another (it did not take the file's): the
    // program does not hold what the file says.
    bool FileValuesKept() const;
    // The keys ("SECTION KEY") whose value in Program the base does not
    // hold: what the next save still counts as the program's changes.
    std::vector<std::string> Unwritten(const TIniValues& program) const;

private:
    friend class TSaveMerge;
    struct TEntry {
        std::string Section;
        std::string Key;
        std::optional<std::string> Program;
        std::optional<std::string> File;
        bool FromLoad = false;  // Program is the program's form of the loaded File
    };
    TEntry* Find(std::string_view section, std::string_view key);
    const TEntry* Find(std::string_view section, std::string_view key) const;

    std::vector<TEntry> FEntries;
    bool FValid = false;
};

// One save by the rule above: planned on the program's values, the base
// and the file's values now, then applied to the file's INI text.
class TSaveMerge {
public:
    // Sections: the sections whose keys the save owns (empty: every one);
    // keys of other sections are left as they are.
    TSaveMerge(const TIniValues& program, const TSaveBase& base, const TIniValues& fileNow,
               std::vector<std::string> sections = {});

    // The keys changed on both sides, in the program's order.
    const std::vector<TSaveConflict>& Conflicts() const { return FConflicts; }
    // Applies the save to the file's text: the changes, and for the
    // conflicts the program's values when ProgramWins. A section whose
    // keys the save deleted goes when nothing but blank lines is left.
    // OnlySection: the keys of that section alone (a file that holds one).
    void ApplyTo(TIniFile& file, bool programWins, std::string_view onlySection = {}) const;
    // The base after the save: the conflicts answered No keep the base they
    // had (so they count as the program's changes still), the others are
    // what the program and the file hold after it.
    TSaveBase BaseAfter(bool programWins) const;

private:
    enum class TAction { Keep, Write, Conflict };
    struct TDecision {
        std::string Section;
        std::string Key;
        std::optional<std::string> Program;
        std::optional<std::string> File;
        TAction Action = TAction::Keep;
    };
    bool Owns(std::string_view section) const;

    TSaveBase FBase;
    std::vector<std::string> FSections;
    std::vector<TDecision> FDecisions;
    std::vector<TSaveConflict> FConflicts;
};

// The question before a save decides a conflict: which keys, the file's
// value and the program's, and that No keeps the file's. Target names the
// file (or the settings folder).
std::string SaveConflictQuestion(const std::string& target, const std::vector<TSaveConflict>& conflicts);

// Saves the program's values into the INI file at Path by the rule above,
// with Base (null, or a file that is gone: as if the file had just been
// loaded as it is now, so that every value is written and every other key
// goes); Ask decides conflicts. The file is edited in place: a key new to
// the file follows the last key of its section or starts a section at its
// end, and comments, blank lines, line ends, a byte-order mark, the order
// and a key line whose value did not change ("a = b") stay byte for byte.
// A missing file is created.
// The path is walked once (TIniFileEdit): the file read is the one that is
// replaced, in the folder the walk found. The rule of every save is checked
// before the file is read; the file is replaced atomically (EIniError names
// it on failure). Returns the base after the save; Written (when given)
// gets the text written, the file as the save left it.
TSaveBase SaveIniChanges(const std::string& path, const TIniValues& program, const TSaveBase* base,
                         const TSaveQuestion& ask, std::string* written = nullptr);
