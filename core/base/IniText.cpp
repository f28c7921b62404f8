// The INI dialect itself: names, values and the text of a file, without
// the files on disk (IniFile.cpp), so that programs built for Windows use
// the same reader and writer.
#include "core/base/IniFile.h"

#include <algorithm>
#include <charconv>

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs from both ends; a CR or other whitespace stays, so " \ta b " gives
// "a b".
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Quoted form of a name or value for error messages, with CR and LF visible.
std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
    return out;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A value as it is read: without the blanks around it and without one pair
// of quotes ('"' or '\'') that encloses it.
std::string ValueOfText(std::string_view text)
{
    text = Trim(text);
    // Removes only one pair, and only when both ends hold the same quote: `"x y"` gives `x y` and
    // `""a""` gives `"a"`, while `"x'` and a lone `"` stay as they are.
    if (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

// A value as it is written, so that ValueOfText reads it back: in quotes
// when it begins or ends with a blank, or is enclosed in quotes itself.
std::string TextOfValue(const std::string& value)
{
    // Quoting makes the value survive ValueOfText's trim and quote strip: " a" is written as `"
    // a"`, and `'x'` as `"'x'"`, which reads back as `'x'`. An empty value or one with an inner
    // quote is written bare.
    const bool quoted = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                           (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()));
    return quoted ? "\"" + value + "\"" : value;
}

[[noreturn]] void Refuse(std::string_view what, std::string_view text, std::string_view reason)
{
    throw EIniError(std::string(what) + " " + Quote(text) + " " + std::string(reason));
}

void CheckName(std::string_view what, std::string_view name)
{
    // The empty check comes first so that front() and back() below are never taken on an empty
    // name.
    if (name.empty())
        throw EIniError("An empty " + std::string(what) + " name cannot be stored in an INI file");
    if (name.find_first_of("\r\n") != std::string_view::npos)
        Refuse(what, name, "holds a line break");
    if (IsBlank(name.front()) || IsBlank(name.back()))
        Refuse(what, name, "begins or ends with a blank");
}

} // namespace

bool IniParseInteger(std::string_view text, int64_t& result)
{
    text = Trim(text);
    // The plus sign is taken off here because from_chars accepts only a minus: " +42 " gives 42.
    // Trailing text ("12abc"), a lone "+" and values outside int64_t return false and leave result
    // untouched.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    result = value;
    return true;
}

// Only ASCII a to z are mapped; every other byte, including each byte of a UTF-8 letter, stays as
// it is.
std::string IniUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool IniSameName(std::string_view a, std::string_view b)
{
    // Names of different byte lengths never match, and the comparison folds only ASCII letters, so
    // it agrees with IniUpper.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

void IniCheckSection(std::string_view section)
{
    CheckName("section", section);
    // Parse ends a section name at its first "]", so a name holding one could not be read back.
    if (section.find(']') != std::string_view::npos)
        Refuse("section", section, "holds \"]\"");
}

void IniCheckKey(std::string_view key)
{
    CheckName("key", key);
    // Parse splits a line at its first "=", and a line beginning with "[", ";" or "#" reads as a
    // header or a comment, so such keys could not be read back.
    if (key.find('=') != std::string_view::npos)
        Refuse("key", key, "holds \"=\"");
    if (key.front() == '[' || key.front() == ';' || key.front() == '#')
        Refuse("key", key, "begins with \"[\", \";\" or \"#\"");
}

void IniCheckValue(std::string_view value)
{
    // A value may be empty and may hold "=", ";" or quotes; only a line break would split its
    // line.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        Refuse("value", value, "holds a line break");
}

// ---------------------------------------------------------------------------

TIniFile::TIniFile() { FSections.emplace_back(); }

TIniFile TIniFile::FromText(std::string_view text, fs::path fileName)
{
    TIniFile ini;
    ini.FFileName = std::move(fileName);
    ini.Parse(text);
    return ini;
}

void TIniFile::Parse(std::string_view text)
{
    // Section 0 has no name and holds the lines before the first header; it is never returned by a
    // section lookup.
    FSections.clear();
    FSections.emplace_back();
    // The mark is dropped from the text and remembered so that Text() writes it back.
    FHasBom = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
    if (FHasBom)
        text.remove_prefix(3);

    size_t current = 0; // index into FSections
    size_t pos = 0;
    bool sawLineEnd = false;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::string_view lineEnd;
        if (end == std::string_view::npos)
            pos = text.size();
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;
        if (end != std::string_view::npos) {
            lineEnd = text.substr(end, pos - end);
            // The first line end in the file becomes the one used for added lines; a text with no
            // line end leaves FLineEnd as it was.
            if (!sawLineEnd)
                FLineEnd = std::string(lineEnd);
            sawLineEnd = true;
        }

        std::string_view t = Trim(raw);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            // The name runs to the first "]" (or the line's end when there is none) and is
            // trimmed, so "[ Build ] ; x" names Build.
            std::string_view name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            size_t found = FSections.size();
            for (size_t i = 1; i < FSections.size(); ++i)
                if (IniSameName(FSections[i].Name, name)) {
                    found = i;
                    break;
                }
            // Only a new name keeps its header line; a repeated header is dropped, and its lines
            // are appended to the section found first.
            if (found == FSections.size()) {
                TSection section;
                section.Name = std::string(name);
                section.HeaderRaw = std::string(raw);
                section.HeaderEnd = std::string(lineEnd);
                FSections.push_back(std::move(section));
            }
            // A repeated section: its lines join the first one, its header goes.
            current = found;
            continue;
        }

        TLine line;
        line.Raw = std::string(raw);
        line.End = std::string(lineEnd);
        size_t eq = raw.find('=');
        // Key lines are recognised only inside a named section; lines before the first header,
        // comments and lines without "=" stay as raw lines. Duplicate keys stay too, and reads
        // take the first.
        if (current != 0 && !t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos) {
            std::string_view key = Trim(raw.substr(0, eq));
            if (!key.empty()) {
                line.IsEntry = true;
                line.Key = std::string(key);
                line.Value = ValueOfText(raw.substr(eq + 1));
                size_t valueAt = eq + 1;
                while (valueAt < raw.size() && IsBlank(raw[valueAt]))
                    ++valueAt;
                // The prefix keeps everything before the value, blanks included, so rewriting "  a
                // = b" to c gives "  a = c".
                line.Prefix = std::string(raw.substr(0, valueAt));
            }
        }
        FSections[current].Lines.push_back(std::move(line));
    }
}

TIniFile::TSection* TIniFile::FindSection(std::string_view section)
{
    for (size_t i = 1; i < FSections.size(); ++i)
        if (IniSameName(FSections[i].Name, section))
            return &FSections[i];
    return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const
{
    // One lookup serves both overloads; the const one only reads through the returned pointer.
    return const_cast<TIniFile*>(this)->FindSection(section);
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (size_t i = 1; i < FSections.size(); ++i)
        names.push_back(FSections[i].Name);
    return names;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<TIniFile::TKeyValue> TIniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<TKeyValue> result;
    const TSection* s = FindSection(section);
    if (!s)
        return result;
    for (const TLine& line : s->Lines) {
        if (!line.IsEntry)
            continue;
        // The first line of a key wins, and keys keep the case written in the file, in file order.
        bool seen = false;
        for (const TKeyValue& kv : result)
            if (IniSameName(kv.first, line.Key)) {
                seen = true;
                break;
            }
        if (!seen)
            result.emplace_back(line.Key, line.Value);
    }
    return result;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (auto& kv : ReadSectionValues(section))
        keys.push_back(kv.first);
    return keys;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return false;
    for (const TLine& line : s->Lines)
        if (line.IsEntry && IniSameName(line.Key, key))
            return true;
    return false;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (const TSection* s = FindSection(section))
        for (const TLine& line : s->Lines)
            if (line.IsEntry && IniSameName(line.Key, key))
                return line.Value;
    return std::string(defaultValue);
}

int64_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int64_t defaultValue) const
{
    if (!ValueExists(section, key))
        return defaultValue;
    int64_t value = 0;
    return IniParseInteger(ReadString(section, key), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    if (!ValueExists(section, key))
        return defaultValue;
    std::string text(Trim(ReadString(section, key)));
    // "True" and "False" match in any case; otherwise a number reads as nonzero-is-true, and
    // anything else, such as "yes", gives the default.
    if (IniSameName(text, "True"))
        return true;
    if (IniSameName(text, "False"))
        return false;
    int64_t value = 0;
    return IniParseInteger(text, value) ? value != 0 : defaultValue;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // All checks run before anything changes, so a refused name or value leaves the text
    // untouched.
    IniCheckSection(section);
    IniCheckKey(key);
    IniCheckValue(value);

    TSection* s = FindSection(section);
    if (!s) {
        // Keep a blank line between sections for the reader's eye.
        const TSection& last = FSections.back();
        // No blank line goes before a section added to an empty text, nor after a line that is
        // blank already.
        bool fileEmpty = FSections.size() == 1 && last.Lines.empty();
        bool endsBlank = !last.Lines.empty() && !last.Lines.back().IsEntry && Trim(last.Lines.back().Raw).empty();
        if (!fileEmpty && !endsBlank)
            FSections.back().Lines.push_back(NewLine());
        TSection added;
        added.Name = std::string(section);
        // HeaderRaw stays empty, so Text() builds "[Name]" from the name as given.
        added.HeaderEnd = FLineEnd;
        FSections.push_back(std::move(added));
        s = &FSections.back();
    }
    for (TLine& line : s->Lines)
        if (line.IsEntry && IniSameName(line.Key, key)) {
            // An equal value keeps the line byte for byte; only the first line of a duplicated key
            // is changed.
            if (line.Value != value) {
                line.Value = std::string(value);
                line.Raw = line.Prefix + TextOfValue(line.Value);
            }
            return;
        }
    TLine line = NewLine();
    line.IsEntry = true;
    line.Key = std::string(key);
    line.Value = std::string(value);
    line.Prefix = line.Key + "=";
    line.Raw = line.Prefix + TextOfValue(line.Value);
    // The new key goes after the section's last key line, so trailing comments and blank lines
    // stay below it. Lines a=1, ";c", "" get b after a=1; a section without keys gets it right
    // after its header.
    size_t at = 0;
    for (size_t i = 0; i < s->Lines.size(); ++i)
        if (s->Lines[i].IsEntry)
            at = i + 1;
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    // These words are read back by ReadBool.
    WriteString(section, key, value ? "True" : "False");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    TSection* s = FindSection(section);
    if (!s)
        return;
    // Every line of the key goes, duplicates included; comments and blank lines stay.
    std::erase_if(s->Lines, [&](const TLine& line) { return line.IsEntry && IniSameName(line.Key, key); });
}

void TIniFile::EraseSection(std::string_view section)
{
    for (size_t i = 1; i < FSections.size(); ++i)
        if (IniSameName(FSections[i].Name, section)) {
            // The header and every line of the section go, comments included; Parse merges
            // repeated headers, so there is one match.
            FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Section 0 stays, with the lines before the first header.
void TIniFile::EraseAllSections() { FSections.resize(1); }

void TIniFile::SetSectionValues(std::string_view section, const std::vector<TKeyValue>& values)
{
    // Key lines not named in values go first, then each pair is written: kept keys keep their
    // place and form, new ones follow the last key. Empty values clear an existing section but
    // create none.
    if (TSection* s = FindSection(section))
        std::erase_if(s->Lines, [&](const TLine& line) {
            return line.IsEntry && std::none_of(values.begin(), values.end(), [&](const TKeyValue& kv) {
                       return IniSameName(kv.first, line.Key);
                   });
        });
    for (const auto& [key, value] : values)
        WriteString(section, key, value);
}

void TIniFile::EraseSectionIfBlank(std::string_view section)
{
    const TSection* s = FindSection(section);
    // A section with no lines, or only blank ones, goes; a comment keeps it.
    if (s && std::all_of(s->Lines.begin(), s->Lines.end(), [](const TLine& line) { return Trim(line.Raw).empty(); }))
        EraseSection(section);
}

TIniFile::TLine TIniFile::NewLine(std::string raw) const
{
    TLine line;
    line.Raw = std::move(raw);
    // New lines take the file's own line end, so a CRLF file stays CRLF.
    line.End = FLineEnd;
    return line;
}

std::string TIniFile::Text() const
{
    std::string out;
    if (FHasBom)
        out += "\xEF\xBB\xBF";
    // A line that had no line end keeps none only while it is the last.
    bool first = true;
    std::string pendingEnd;
    // Each line's end is put before the next line rather than after its own, so a line parsed
    // without an end gets FLineEnd only when another line follows it. For "a=1" with no end, an
    // added "b=2" gives "a=1", FLineEnd, "b=2", FLineEnd.
    auto put = [&](const std::string& raw, const std::string& end) {
        if (!first)
            out += pendingEnd.empty() ? FLineEnd : pendingEnd;
        first = false;
        out += raw;
        pendingEnd = end;
    };
    for (size_t i = 0; i < FSections.size(); ++i) {
        const TSection& s = FSections[i];
        if (i != 0)
            put(s.HeaderRaw.empty() ? "[" + s.Name + "]" : s.HeaderRaw, s.HeaderEnd);
        for (const TLine& line : s.Lines)
            put(line.Raw, line.End);
    }
    // The last line's own end is written last: empty when the parsed text ended without one,
    // FLineEnd for an added line.
    out += pendingEnd;
    return out;
}
