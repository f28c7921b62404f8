// The INI text files of the system: the settings store's files and registry
// keys, project files (.prj) and Genrix's "app.set".
//
// Dialect:
// - Section lines "[name]"; key lines "key=value". Section and key names are
//   matched without regard to case (ASCII). Blanks and tabs around a section
//   name, a key and a value are dropped when reading, as people write INI
//   files ("LASTDEVICE = ATmega128" reads ATmega128), and so is one pair of
//   quotes ('"' or '\'') that encloses the value; the value is the rest after
//   the first "=", inner blanks, "=" and quotes kept. A value that begins or
//   ends with a blank, or is enclosed in quotes itself, is written in double
//   quotes, so that every value reads back as it was written.
// - LF, CR LF or a lone CR are read, and each line keeps its own line end
//   when written; new lines take the file's first line end (CR LF in a new
//   file).
// - Comment lines (first non-blank character ';' or '#'), blank lines, lines
//   without "=" and anything before the first section are kept as they are
//   and written back unchanged; they carry no keys. A key line whose value
//   is not changed is written back as it was read ("a = b" stays); a changed
//   one keeps its key's spelling and the blanks around its "=".
// - Order of sections and of keys within a section is kept; a new section is
//   appended at the end of the file, a new key after the last key of its
//   section. A section that occurs twice is read as one (the later lines join
//   the first); a key that occurs twice in a section reads as its first
//   occurrence.
// - A UTF-8 byte-order mark at the start is kept.
// - Values are text; callers choose the text of numbers and Booleans
//   (WriteBool writes "True"/"False").
// - Names and values that would change the line structure are refused with
//   an EIniError naming the offending text: CR or LF anywhere; a key holding
//   "=" or starting with '[', ';' or '#'; a section holding "]"; empty names;
//   names with leading or trailing blanks (they could not be read back).
//
// The object holds the whole file in memory; Save() replaces the file on disk
// atomically (temporary file in the same folder, fsync, rename), so a failed
// save leaves the old file as it was. The text side (IniText.cpp, library
// quelta_ini) has no file access and also builds for Windows; the files on
// disk (IniFile.cpp) belong to quelta_base.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ISPDefs.h"

// An INI file could not be read or written, or a name or value was refused.
class EIniError : public Exception {
public:
    explicit EIniError(std::string message) : Exception(std::move(message)) {}
};

// Upper-cases ASCII letters; the case rule of section and key names.
std::string IniUpper(std::string_view text);
// True when both texts are equal without regard to ASCII case.
bool IniSameName(std::string_view a, std::string_view b);
// A whole decimal number with optional blanks around it and an optional
// leading '+'; false (result untouched) for anything else.
bool IniParseInteger(std::string_view text, int64_t& result);

// Checks a section name, key or value before it is written; throws EIniError
// naming the text when it is refused (see the dialect above).
void IniCheckSection(std::string_view section);
void IniCheckKey(std::string_view key);
void IniCheckValue(std::string_view value);

class TIniFile {
public:
    using TKeyValue = std::pair<std::string, std::string>;

    // An empty INI text without a file name (Save() needs SaveAs()).
    TIniFile();
    // Reads the file when it exists; a missing file gives an empty INI text.
    // A file that exists but cannot be read raises EIniError.
    explicit TIniFile(std::filesystem::path fileName);

    // Parses INI text (any of the three line ends).
    static TIniFile FromText(std::string_view text, std::filesystem::path fileName = {});

    const std::filesystem::path& FileName() const { return FFileName; }

    // Section names in file order, each once, spelled as first found.
    std::vector<std::string> ReadSections() const;
    bool SectionExists(std::string_view section) const;
    // Key names of a section in file order, each once.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Key and value pairs of a section in file order, each key once (its first value).
    std::vector<TKeyValue> ReadSectionValues(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // Decimal integer (blanks around it allowed, optional sign); the default
    // when the key is missing or its text is not a number.
    int64_t ReadInteger(std::string_view section, std::string_view key, int64_t defaultValue) const;
    // "True"/"False" in any case, or a number (not 0 = true); else the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Replaces the value of the key (its first occurrence), or adds the key.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Removes every line of the key from the section.
    void DeleteKey(std::string_view section, std::string_view key);
    // Removes the section with all its lines.
    void EraseSection(std::string_view section);
    // Removes every section (lines before the first section stay).
    void EraseAllSections();
    // Makes the keys of the section exactly values, in place: a key the
    // section holds and values lack is removed, the others take their values
    // (WriteString), keys new to it come after its last key; comments, blank
    // lines and the order stay. The section is added when missing and values
    // hold a key.
    void SetSectionValues(std::string_view section, const std::vector<TKeyValue>& values);
    // Removes the section when it holds no line but blank ones.
    void EraseSectionIfBlank(std::string_view section);

    // The whole text with CR LF line ends.
    std::string Text() const;

    // Writes the text to FileName() atomically; EIniError names the file on failure.
    void Save() const;
    // Writes the text to fileName atomically and makes it this object's file.
    void SaveAs(const std::filesystem::path& fileName);

private:
    struct TLine {
        bool IsEntry = false;   // a key line
        std::string Key;
        std::string Value;
        std::string Raw;        // the line as read or written, without its line end
        std::string Prefix;     // of a key line: Raw up to its value (key, blanks, "=", blanks)
        std::string End;        // its line end; empty only for a last line that had none
    };
    struct TSection {
        std::string Name;       // empty for the lines before the first section
        std::string HeaderRaw;  // the header line as read (empty when new)
        std::string HeaderEnd;
        std::vector<TLine> Lines;
    };

    TLine NewLine(std::string raw = {}) const;
    TSection* FindSection(std::string_view section);
    const TSection* FindSection(std::string_view section) const;
    void Parse(std::string_view text);

    std::filesystem::path FFileName;
    bool FHasBom = false;
    std::string FLineEnd = "\r\n"; // of new lines: the file's first line end
    std::vector<TSection> FSections; // [0]: lines before the first section
};

// Reads a whole file; EIniError naming the file when it cannot be read or is
// not a regular file (a FIFO is not opened in a way that waits for a writer).
// Returns false (and leaves text empty) when the file does not exist.
bool ReadWholeFile(const std::filesystem::path& fileName, std::string& text);
// ReadWholeFile for a file of at most limit bytes: a larger one is not read
// (text stays empty) and tooLarge is set.
bool ReadWholeFileUpTo(const std::filesystem::path& fileName, std::string& text, std::size_t limit, bool& tooLarge);

// The two names are one path, or reach one and the same file (the same file
// on the same device) however each of them is spelt.
bool SameFile(const std::string& a, const std::string& b);

class TFileSave;

// ReadWholeFileUpTo for the file a save replaces (TFileSave::OpenCurrent):
// read from the folder the save holds, its errors naming fileName.
bool ReadWholeFileUpTo(const TFileSave& save, const std::filesystem::path& fileName, std::string& text,
                       std::size_t limit, bool& tooLarge);

// A file read and then replaced in one save (core/base/SafeFile.h,
// TFileSave): an INI file edited in place, a project brought up to date.
// The path is walked once; the text read is the file's as it is now in the
// folder the walk found, and the new text replaces it there. So a folder on
// the way that someone exchanges for a link meanwhile can neither hand the
// edit another file's text nor receive it.
class TIniFileEdit {
public:
    // Walks the path: a link the save does not follow raises EIniError as
    // WriteFileAtomic does. Nothing is changed on disk.
    explicit TIniFileEdit(std::filesystem::path fileName);
    ~TIniFileEdit();
    TIniFileEdit(const TIniFileEdit&) = delete;
    TIniFileEdit& operator=(const TIniFileEdit&) = delete;

    // The rule of every save (CheckSaveTarget) on what the walk found, with
    // the messages of WriteFileAtomic, for an edit that applies it before
    // it reads.
    void Check() const;
    // The file's text, as ReadWholeFile reads it (false and empty when
    // there is no file; EIniError when it cannot be read).
    bool Read(std::string& text) const;
    // The same as INI text named after the file; exists: whether it is there.
    TIniFile ReadIni(bool* exists = nullptr) const;
    // Replaces the file by text as WriteFileAtomic does; once.
    void Write(std::string_view text);

private:
    std::filesystem::path FFileName;
    std::unique_ptr<TFileSave> FSave;
};

// Replaces a file atomically through SaveFileWhole (core/base/SafeFile.h):
// a temporary file in the same folder is written, flushed and renamed over
// the target, and the folder is flushed. A symbolic link is followed; an
// existing file's permissions, owner and group are kept. What the rule of
// every save refuses raises EIniError "\"<file>\" is not a regular file" or
// "\"<file>\": the file is read-only"; on any other failure the temporary
// file is removed, the old file stays as it was and EIniError names the file
// and the cause. Stale temporaries of earlier saves of the file that were
// killed are removed after a successful save.
void WriteFileAtomic(const std::filesystem::path& fileName, std::string_view data);
