#include "core/base/Registry.h"
#include "core/base/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path& BaseOverride()
{
    static fs::path folder;
    return folder;
}

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

bool EndsWithIni(std::string_view name)
{
    return name.size() >= 4 && IniSameName(name.substr(name.size() - 4), ".ini");
}

// Checks one key name of a registry path (or a section saved as a subkey).
// A name ending in ".ini" (in any case) would stand beside the values file
// of the key without it; it is refused for a key that is written, while an
// existing one (older editions' names may end so) can be read and deleted.
void CheckKeyName(const std::string& name, const std::string& keyPath, bool writing = true)
{
    auto refuse = [&](const std::string& why) {
        throw EIniError("Registry key name \"" + name + "\" in \"" + keyPath + "\" " + why);
    };
    if (name.empty())
        throw EIniError("Registry path \"" + keyPath + "\" holds an empty key name");
    if (name == "." || name == "..")
        refuse("is not allowed");
    if (name.find_first_of(std::string("/\\\r\n\0", 5)) != std::string::npos)
        refuse("holds \"/\", \"\\\", a line break or a NUL");
    if (name.front() == '.')
        refuse("begins with \".\"");
    if (writing && EndsWithIni(name))
        refuse("ends in \".ini\"");
}

// The key names of a path below "Software" (which it must begin with);
// writing: the path is to be written (see CheckKeyName).
std::vector<std::string> SplitKeyPath(const std::string& keyPath, bool writing = false)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t bs = keyPath.find('\\', start);
        parts.push_back(keyPath.substr(start, bs == std::string::npos ? std::string::npos : bs - start));
        if (bs == std::string::npos)
            break;
        start = bs + 1;
    }
    if (!parts.empty() && parts.front().empty())
        parts.erase(parts.begin());
    if (!parts.empty() && parts.back().empty())
        parts.pop_back();
    if (parts.empty() || !IniSameName(parts.front(), "Software"))
        throw EIniError("Registry path \"" + keyPath + "\" does not begin with \"Software\"");
    parts.erase(parts.begin());
    for (const std::string& part : parts)
        CheckKeyName(part, keyPath, writing);
    return parts;
}

// The entry of folder named name, in any case: the exact name when it
// exists, else the first (in sorted order) entry of the wanted type whose name
// differs only in case, else name itself.
std::string ResolveEntry(const fs::path& folder, const std::string& name, bool wantFolder)
{
    std::error_code ec;
    fs::file_status exact = fs::status(folder / name, ec);
    if (fs::exists(exact))
        return name;
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (!IniSameName(entry, name))
            continue;
        std::error_code ec2;
        bool isFolder = it->is_directory(ec2);
        bool isFile = it->is_regular_file(ec2);
        if ((wantFolder && isFolder) || (!wantFolder && isFile))
            matches.push_back(entry);
    }
    if (matches.empty())
        return name;
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

fs::path ResolveFolder(const std::vector<std::string>& parts, size_t count)
{
    fs::path folder = RegistryBaseFolder();
    for (size_t i = 0; i < count; ++i)
        folder /= ResolveEntry(folder, parts[i], true);
    return folder;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    std::string ua = IniUpper(a), ub = IniUpper(b);
    return ua != ub ? ua < ub : a < b;
}

// One file of a save of a key: its path walked once (a TFileSave) and its
// folder held from the read of what it holds now to its replacement or
// removal. The new text is written and flushed beside the file it replaces
// (the file a symbolic link names: the link stays) under the name of a file
// save's temporary, and held there, locked, until every file of the save is
// written: Commit() then moves it over its file. A pending file that is not
// committed takes its temporary with it.
class TPendingFile {
public:
    // Walks the path and applies the rule of every save to what is there;
    // raises EIniError naming entry.
    explicit TPendingFile(const fs::path& entry) : FEntry(entry)
    {
        Obey([&] {
            FSave.emplace(entry);
            FSave->Check();
        });
    }

    const fs::path& Target() const { return FSave->Target(); }
    // The file as the walk found it; null when there was none.
    const struct stat* Status() const { return FSave->Status(); }

    // What the file holds now, read from the folder the save holds (see
    // ReadWholeFileUpTo); false when there is no file.
    bool Read(std::string& text, std::size_t limit, bool& tooLarge) const
    {
        return ReadWholeFileUpTo(*FSave, FEntry, text, limit, tooLarge);
    }

    // like: the owner, group and permissions the file gets.
    void Write(std::string_view text, const struct stat& like)
    {
        Try([&] { FSave->Write([text](TSavePieces& file) { file.Put(text); }, {}, &like); });
    }

    void Commit()
    {
        Try([&] { FSave->Commit(false); });
    }

    // Removes the file from its folder (a link in its place stays).
    void Remove() const
    {
        if (const int err = FSave->Remove(); err != 0)
            throw EIniError("Cannot remove the settings file " + Quoted(FEntry) + ": " + std::strerror(err));
    }

    // The temporaries that earlier saves of the file left, in its folder.
    void RemoveStaleTemporaries() const { FSave->RemoveStaleTemporaries({TempFileKind}); }

private:
    template <class Step>
    void Obey(const Step& step)
    {
        try {
            step();
        } catch (const ESaveError& e) {
            throw EIniError("Cannot save the settings: " + e.Naming(Quoted(FEntry)));
        }
    }
    template <class Step>
    void Try(const Step& step)
    {
        try {
            step();
        } catch (const ESaveError& e) {
            throw EIniError(e.Refusal != TSaveRefusal::None ? "Cannot save the settings: " + e.Naming(Quoted(FEntry))
                                                            : "Cannot save " + Quoted(FEntry) + ": " + e.Message);
        }
    }

    fs::path FEntry;
    std::optional<TFileSave> FSave;
};

void RemoveQuietly(const fs::path& p)
{
    std::error_code ec;
    fs::remove_all(p, ec);
}

// The temporary folders of a key's saves and deletions.
constexpr std::string_view NewTreeKind = ".new-", OldTreeKind = ".old-", DeletedTreeKind = ".del-";

// Moves a key's folder out of sight under a new name ".<name><kind>XXXXXX"
// and returns that name. The caller keeps `lock` (on the folder itself) for
// as long as the moved tree must not be taken for a stale one.
// `doing` starts the error message ("Cannot save", "Cannot delete").
fs::path MoveAside(const fs::path& folder, std::string_view kind, TEntryLock& lock, const char* doing)
{
    lock = LockEntry(folder);
    std::string aside = (folder.parent_path() / ("." + folder.filename().string() + std::string(kind) + "XXXXXX")).string();
    if (::mkdtemp(aside.data()) == nullptr)
        throw EIniError(std::string(doing) + " the registry key " + Quoted(folder) + ": " + std::strerror(errno));
    if (::rename(folder.c_str(), aside.c_str()) != 0) {
        int err = errno;
        ::rmdir(aside.c_str());
        throw EIniError(std::string(doing) + " the registry key " + Quoted(folder) + ": " + std::strerror(err));
    }
    return aside;
}

// What saves of a key that were killed left behind: when the key's folder
// is missing but the old tree of an interrupted save lies aside, that tree
// is put back; then every stale temporary folder of the key goes.
void TidyKeyFolder(const fs::path& folder)
{
    std::error_code ec;
    const fs::path parent = folder.parent_path();
    if (!fs::exists(fs::symlink_status(folder, ec)) && fs::is_directory(parent, ec)) {
        const std::string head = "." + folder.filename().string() + std::string(OldTreeKind);
        fs::path newest;
        fs::file_time_type newestTime{};
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            std::error_code ec2;
            if (entry.size() != head.size() + 6 || entry.compare(0, head.size(), head) != 0 ||
                !it->is_directory(ec2) || it->is_symlink(ec2))
                continue;
            auto when = fs::last_write_time(it->path(), ec2);
            if (!ec2 && (newest.empty() || when > newestTime)) {
                newest = it->path();
                newestTime = when;
            }
        }
        if (!newest.empty()) {
            // Only an aside copy that no running save holds.
            TEntryLock probe(::open(newest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            if (probe.Fd() >= 0 && ::flock(probe.Fd(), LOCK_EX | LOCK_NB) == 0 &&
                ::rename(newest.c_str(), folder.c_str()) == 0)
                SyncFolder(parent);
        }
    }
    RemoveStaleTemporaries(folder, {NewTreeKind, OldTreeKind, DeletedTreeKind});
}

// Why a values file above RegistryValuesFileLimit is damaged.
std::string TooLargeDamage() { return "it is larger than " + std::to_string(RegistryValuesFileLimit >> 20) + " MiB"; }

// A values file's text for a load, or why it is damaged.
std::string ReadValuesFile(const fs::path& file, std::string& text)
{
    bool tooLarge = false;
    ReadWholeFileUpTo(file, text, RegistryValuesFileLimit, tooLarge);
    return tooLarge ? TooLargeDamage() : RegistryValuesFileDamage(text);
}

bool IsBlankText(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

std::string RegistryValuesFileDamage(std::string_view text)
{
    if (text.size() > RegistryValuesFileLimit)
        return TooLargeDamage();
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F)
            return "it holds bytes that are not text";
    }
    bool inSection = false;
    int number = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++number;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == ';' || line[first] == '#')
            continue;
        line.remove_prefix(first);
        const std::string where = "line " + std::to_string(number);
        if (line.front() == '[') {
            if (line.find(']') == std::string_view::npos)
                return where + " is cut short";
            inSection = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || IsBlankText(line.substr(0, equals)))
            return where + " is not a section, a key or a comment";
        if (!inSection)
            return where + " stands before the first section";
    }
    return {};
}

fs::path RegistryBaseFolder()
{
    if (!BaseOverride().empty())
        return BaseOverride();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return fs::path(home) / ".config";
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return fs::path(pw->pw_dir) / ".config";
    throw EIniError("Cannot find the user's config folder: neither XDG_CONFIG_HOME nor HOME is set");
}

void SetRegistryBaseFolder(const fs::path& folder) { BaseOverride() = folder; }

fs::path RegistryKeyFolder(const std::string& keyPath)
{
    std::vector<std::string> parts = SplitKeyPath(keyPath);
    return ResolveFolder(parts, parts.size());
}

fs::path RegistryValuesFile(const std::string& keyPath)
{
    std::vector<std::string> parts = SplitKeyPath(keyPath);
    if (parts.empty())
        throw EIniError("Registry key \"" + keyPath + "\" holds no values of its own here");
    fs::path parent = ResolveFolder(parts, parts.size() - 1);
    return parent / ResolveEntry(parent, parts.back() + ".ini", false);
}

namespace {

// The subkeys of a key's folder as they are on disk: its folders, and its
// values files by the names they stand for.
struct TSubKeyEntries {
    std::vector<std::string> Folders;
    std::vector<std::string> ValuesFiles;
};

TSubKeyEntries ListSubKeyEntries(const std::string& keyPath)
{
    fs::path folder = RegistryKeyFolder(keyPath);
    TSubKeyEntries entries;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (entry.empty() || entry.front() == '.')
            continue;
        std::error_code ec2;
        if (it->is_directory(ec2))
            entries.Folders.push_back(entry);
        else if (it->is_regular_file(ec2) && EndsWithIni(entry) && entry.size() > 4)
            entries.ValuesFiles.push_back(entry.substr(0, entry.size() - 4));
    }
    if (ec)
        throw EIniError("Cannot list the registry folder " + Quoted(folder) + ": " + ec.message());
    return entries;
}

} // namespace

std::vector<std::string> RegistrySubKeys(const std::string& keyPath)
{
    TSubKeyEntries entries = ListSubKeyEntries(keyPath);
    std::vector<std::string> names = std::move(entries.Folders);
    names.insert(names.end(), entries.ValuesFiles.begin(), entries.ValuesFiles.end());
    std::sort(names.begin(), names.end(), LessNoCase);
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return IniSameName(a, b); }),
                names.end());
    return names;
}

std::vector<std::string> RegistrySubKeysAsStored(const std::string& keyPath)
{
    TSubKeyEntries entries = ListSubKeyEntries(keyPath);
    std::vector<std::string> names = entries.Folders;
    for (const std::string& name : entries.ValuesFiles)
        if (std::none_of(entries.Folders.begin(), entries.Folders.end(),
                         [&](const std::string& folder) { return IniSameName(folder, name); }))
            names.push_back(name);
    std::sort(names.begin(), names.end(), LessNoCase);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool RegistryKeyExists(const std::string& keyPath)
{
    std::error_code ec;
    if (fs::is_directory(RegistryKeyFolder(keyPath), ec))
        return true;
    std::vector<std::string> parts = SplitKeyPath(keyPath);
    return !parts.empty() && fs::is_regular_file(RegistryValuesFile(keyPath), ec);
}

void RegistryDeleteKey(const std::string& keyPath)
{
    std::vector<std::string> parts = SplitKeyPath(keyPath);
    if (parts.empty())
        throw EIniError("Refusing to delete the registry root \"" + keyPath + "\"");
    fs::path folder = RegistryKeyFolder(keyPath);
    fs::path values = RegistryValuesFile(keyPath);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        // Move the tree out of sight first so that no half-deleted key is ever listed.
        TEntryLock lock;
        RemoveQuietly(MoveAside(folder, DeletedTreeKind, lock, "Cannot delete"));
    }
    if (fs::exists(fs::symlink_status(values, ec)) && !fs::remove(values, ec))
        throw EIniError("Cannot delete " + Quoted(values) + ": " + ec.message());
}

std::vector<TRegistrySection> RegistryReadSubKeys(const std::string& keyPath)
{
    fs::path folder = RegistryKeyFolder(keyPath);
    if (!SplitKeyPath(keyPath).empty())
        TidyKeyFolder(folder);
    std::vector<TRegistrySection> sections;
    for (const std::string& name : RegistrySubKeys(keyPath)) {
        TRegistrySection section;
        section.Name = name;
        fs::path file = folder / ResolveEntry(folder, name + ".ini", false);
        std::error_code ec;
        if (fs::exists(fs::status(file, ec))) {
            std::string text;
            if (const std::string damage = ReadValuesFile(file, text); !damage.empty())
                section.Damaged = "Settings file " + file.string() + " could not be read (" + damage +
                                  "); defaults are used, and the damaged file is kept as " +
                                  file.filename().string() + std::string(DamagedFileSuffix) + " beside the new one";
            else
                section.Values = TIniFile::FromText(text, file).ReadSectionValues(name);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

namespace {

// The text holds nothing but blanks and line ends (and a byte-order mark).
bool HoldsNothing(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// RegistryReplaceSubKeys, and with Base RegistryUpdateSubKeys (the base
// after the save into After).
void SaveSubKeys(const std::string& keyPath, const std::vector<TRegistrySection>& sections, const TSaveBase* base,
                 const TSaveQuestion& ask, TSaveBase* after)
{
    // Names and values are checked before anything on disk is touched.
    SplitKeyPath(keyPath, true);
    std::vector<TRegistrySection> files;
    for (const TRegistrySection& section : sections) {
        CheckKeyName(section.Name, keyPath + "\\" + section.Name);
        IniCheckSection(section.Name);
        auto same = std::find_if(files.begin(), files.end(),
                                 [&](const TRegistrySection& f) { return IniSameName(f.Name, section.Name); });
        if (same == files.end()) {
            // A subkey without values still exists: it gets an empty section.
            files.push_back(TRegistrySection{section.Name, {}, {}});
            same = files.end() - 1;
        }
        for (const auto& [key, value] : section.Values) {
            IniCheckKey(key);
            IniCheckValue(value);
            same->Values.emplace_back(key, value);
        }
    }

    // The key's folder (a link to a folder is followed).
    fs::path folder = RegistryKeyFolder(keyPath);
    std::error_code ec, created;
    fs::create_directories(folder, created);
    if (!fs::is_directory(folder, ec))
        throw EIniError("Cannot save the registry key " + Quoted(folder) + ": " +
                        (fs::exists(folder, ec) ? std::string("it is not a folder") : created.message()));
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        throw EIniError("Cannot save the registry key " + Quoted(folder) + ": " + std::strerror(errno));
    // A new values file takes the folder's owner and group, where the
    // process may give them.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat newFile = folderInfo;
    newFile.st_mode = S_IFREG | (0666 & ~mask);

    // What the save writes and removes, decided before anything changes: the
    // rule of every save for each file it replaces or removes (a folder, a
    // FIFO or a read-only file in its place stops the save), and a copy of
    // each damaged one to keep. Each file is walked once: what is read of it
    // comes from the folder its save or removal goes to.
    struct TWrite {
        std::unique_ptr<TPendingFile> File;
        std::string Text;
        struct stat Like;
    };
    std::vector<TWrite> copies, writes;
    std::vector<std::unique_ptr<TPendingFile>> removals;
    // The file at entry, and its text when it is there and not damaged,
    // else empty; old: what it was, when it was there.
    auto examine = [&](const fs::path& entry, std::string& text, std::optional<struct stat>& old) {
        auto file = std::make_unique<TPendingFile>(entry);
        bool tooLarge = false;
        old.reset();
        if (!file->Read(text, RegistryValuesFileLimit, tooLarge))
            return file;
        old = file->Status() ? *file->Status() : newFile;
        if (tooLarge || !RegistryValuesFileDamage(text).empty()) {
            auto copy = std::make_unique<TPendingFile>(entry.string() + std::string(DamagedFileSuffix));
            // A damaged file within the limit is in text already, as it was
            // judged; one above the limit was not read.
            if (tooLarge)
                file->Read(text, static_cast<std::size_t>(-1), tooLarge);
            copies.push_back({std::move(copy), text, *old});
            text.clear();
        }
        return file;
    };
    // The values files the save owns, each as a person may have written it:
    // only its own section's keys are the save's.
    struct TValuesFile {
        std::string Name;
        fs::path Entry;
        std::unique_ptr<TPendingFile> File;
        std::optional<struct stat> Old;
        TIniFile Ini;
        bool InStore = true;
        bool Whole = false;  // gone or damaged: written whole
    };
    std::vector<TValuesFile> owned;
    auto own = [&](const std::string& name, bool inStore) {
        const fs::path entry = folder / ResolveEntry(folder, name + ".ini", false);
        std::string text;
        std::optional<struct stat> old;
        const size_t damaged = copies.size();
        std::unique_ptr<TPendingFile> file = examine(entry, text, old);
        const bool whole = !old || copies.size() > damaged;
        owned.push_back({name, entry, std::move(file), old, TIniFile::FromText(text), inStore, whole});
    };
    for (const TRegistrySection& file : files)
        own(file.Name, true);
    // The save writes the file's text (a values file without keys gets
    // its section's header).
    auto queue = [&](TValuesFile& file, std::string text) {
        if (text.empty())
            text = "[" + file.Name + "]\r\n";
        writes.push_back({std::move(file.File), std::move(text), file.Old ? *file.Old : newFile});
    };
    if (base && base->Valid()) {
        // A section the store had when it was loaded or saved and has no
        // longer: its keys go, unless someone else changed them since.
        for (const std::string& name : base->Sections())
            if (std::none_of(owned.begin(), owned.end(),
                             [&](const TValuesFile& f) { return IniSameName(f.Name, name); })) {
                std::error_code ec2;
                const fs::path entry = folder / ResolveEntry(folder, name + ".ini", false);
                if (fs::is_regular_file(fs::symlink_status(entry, ec2)))
                    own(name, false);
            }
        TIniValues program, now;
        std::vector<std::string> names;
        for (const TRegistrySection& file : files)
            for (const auto& [key, value] : file.Values)
                program.Set(file.Name, key, value);
        for (const TValuesFile& file : owned) {
            names.push_back(file.Name);
            for (const auto& [key, value] : file.Ini.ReadSectionValues(file.Name))
                now.Set(file.Name, key, value);
        }
        for (const std::string& name : base->Sections())
            names.push_back(name);
        const TSaveMerge merge(program, *base, now, names);
        const bool programWins = !merge.Conflicts().empty() && ask &&
                                 ask(SaveConflictQuestion(folder.string(), merge.Conflicts()));
        for (TValuesFile& file : owned) {
            merge.ApplyTo(file.Ini, programWins, file.Name);
            // A values file that is gone or damaged is written whole, as a new one.
            if (file.Whole && file.InStore)
                file.Ini.SetSectionValues(file.Name, std::find_if(files.begin(), files.end(), [&](const TRegistrySection& f) {
                                                         return IniSameName(f.Name, file.Name);
                                                     })->Values);
            std::string text = file.Ini.Text();
            if (!file.InStore && HoldsNothing(text))
                removals.push_back(std::move(file.File));
            else
                queue(file, std::move(text));
        }
        if (after)
            *after = merge.BaseAfter(programWins);
    } else {
        for (size_t i = 0; i < files.size(); ++i) {
            TValuesFile& file = owned[i];
            file.Ini.SetSectionValues(file.Name, files[i].Values);
            queue(file, file.Ini.Text());
        }
        // The values files of sections no longer there go. Only regular
        // files are ours: a link, a folder or anything else stays as it is.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            const std::string name = entry.filename().string();
            std::error_code ec2;
            if (name.front() == '.' || !EndsWithIni(name) || !fs::is_regular_file(it->symlink_status(ec2)) ||
                std::any_of(owned.begin(), owned.end(), [&](const TValuesFile& f) { return f.Entry == entry; }))
                continue;
            std::string text;
            std::optional<struct stat> old;
            removals.push_back(examine(entry, text, old));
        }
        if (ec)
            throw EIniError("Cannot list the registry folder " + Quoted(folder) + ": " + ec.message());
    }

    // Every file is written before any takes its place, so a failure leaves
    // the old files as they were; damaged files are copied first.
    for (std::vector<TWrite>* list : {&copies, &writes})
        for (TWrite& write : *list)
            write.File->Write(write.Text, write.Like);
    for (std::vector<TWrite>* list : {&copies, &writes})
        for (TWrite& write : *list)
            write.File->Commit();
    for (const std::unique_ptr<TPendingFile>& file : removals)
        file->Remove();
    SyncFolder(folder);
    for (std::vector<TWrite>* list : {&copies, &writes})
        for (TWrite& write : *list) {
            if (write.File->Target().parent_path() != folder)
                SyncFolder(write.File->Target().parent_path());
            write.File->RemoveStaleTemporaries();
        }
    TidyKeyFolder(folder);
}

}  // namespace

void RegistryReplaceSubKeys(const std::string& keyPath, const std::vector<TRegistrySection>& sections)
{
    SaveSubKeys(keyPath, sections, nullptr, {}, nullptr);
}

TSaveBase RegistryUpdateSubKeys(const std::string& keyPath, const std::vector<TRegistrySection>& sections,
                                const TSaveBase& base, const TSaveQuestion& ask)
{
    TSaveBase after;
    SaveSubKeys(keyPath, sections, &base, ask, &after);
    return after;
}
