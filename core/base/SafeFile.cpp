#include "core/base/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ErrText(int err) { return std::strerror(err); }

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// True when rest (what follows "." + name) is a temporary of the given kind
// exactly as our saves name them: kind + six random characters, or for file
// saves also the older "tmp<pid>_<n>" form.
bool IsOurTemporary(std::string_view rest, std::string_view kind)
{
    if (rest.substr(0, kind.size()) != kind)
        return false;
    rest.remove_prefix(kind.size());
    if (kind == TempFileKind) {
        if (!rest.empty() && rest.front() == '-') {
            rest.remove_prefix(1);
        } else {
            size_t us = rest.find('_');
            return us != std::string_view::npos && AllDigits(rest.substr(0, us)) && AllDigits(rest.substr(us + 1));
        }
    }
    if (rest.size() != 6)
        return false;
    for (char c : rest)
        if (!IsAlnum(c))
            return false;
    return true;
}

} // namespace

void SyncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int WriteAll(int fd, std::string_view data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

TEntryLock& TEntryLock::operator=(TEntryLock&& other) noexcept
{
    if (this != &other) {
        Close();
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

TEntryLock::~TEntryLock() { Close(); }

int TEntryLock::Close()
{
    if (FFd < 0)
        return 0;
    int rc = ::close(FFd);
    FFd = -1;
    return rc == 0 ? 0 : errno;
}

namespace {

// A descriptor that closes when it goes.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(TFd&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            FFd = other.FFd;
            other.FFd = -1;
        }
        return *this;
    }
    ~TFd() { Reset(); }
    int Get() const { return FFd; }
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

// The folder at path ("." when empty) held open (O_PATH) for the
// names looked up in it; not open when it cannot be reached (errno says why).
TFd HoldFolder(const fs::path& folder)
{
    return TFd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Six characters for a temporary's name, letters and digits.
std::string RandomName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rng());
    }
    std::string name;
    for (unsigned char b : bytes)
        name += letters[b % (sizeof letters - 1)];
    return name;
}

// CreateLockedTemporary in the folder that the descriptor folder holds;
// name receives the entry's name there.
TEntryLock CreateLockedTemporaryAt(int folder, const std::string& prefix, bool isFolder, std::string& name)
{
    const char* what = isFolder ? "cannot create a temporary folder: " : "cannot create the file: ";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + RandomName();
        int fd;
        if (isFolder) {
            if (::mkdirat(folder, name.c_str(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                throw ESaveError(what + ErrText(errno), errno);
            }
            fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int err = errno;
                ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
                throw ESaveError(what + ErrText(err), err);
            }
        } else {
            fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                throw ESaveError(what + ErrText(errno), errno);
            }
        }
        TEntryLock lock(fd);
        // Someone tidying up who holds the lock now is about to remove the
        // entry: wait, then make sure the name still leads to our entry.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
            return lock;
    }
    throw ESaveError(std::string(what) + "its name was taken away repeatedly", EEXIST);
}

} // namespace

TEntryLock CreateLockedTemporary(const fs::path& folder, const std::string& prefix, bool isFolder, fs::path& path)
{
    const TFd held = HoldFolder(folder);
    if (held.Get() < 0)
        throw ESaveError((isFolder ? "cannot create a temporary folder: " : "cannot create the file: ") + ErrText(errno),
                         errno);
    std::string name;
    TEntryLock lock = CreateLockedTemporaryAt(held.Get(), prefix, isFolder, name);
    path = folder / name;
    return lock;
}

TEntryLock LockEntry(const fs::path& entry)
{
    int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    TEntryLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return lock;
}

std::string ESaveError::Naming(const std::string& file) const
{
    return Refusal == TSaveRefusal::NotRegular ? file + " " + Message : file + ": " + Message;
}

std::string ESaveError::Cause() const
{
    return Refusal == TSaveRefusal::NotRegular ? "it " + Message : Message;
}

namespace {

// The mode gives nobody write permission, or the system's access rules do
// not let this process write the file (see ReadOnlyForUser).
bool ReadOnly(const fs::path& file, const struct stat& info)
{
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// ReadOnly for a file held open (fd, opened with O_PATH), without looking
// its name up again.
bool ReadOnlyHeld(int fd, const struct stat& info)
{
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    int rc = ::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A system that does not take an empty name here: the descriptor's
        // own entry, which leads to the same file.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        rc = ::faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS);
    }
    return rc != 0 && (errno == EACCES || errno == EPERM);
}

// Raises the ESaveError of a refusal; nothing for None.
void Refuse(TSaveRefusal refusal)
{
    switch (refusal) {
    case TSaveRefusal::None:
    case TSaveRefusal::ForeignLink:
    case TSaveRefusal::LinkNowhere: return; // raised by the walk with its names
    case TSaveRefusal::NotRegular: throw ESaveError("is not a regular file", EINVAL, TSaveRefusal::NotRegular);
    case TSaveRefusal::ReadOnly: throw ESaveError("the file is read-only", EACCES, TSaveRefusal::ReadOnly);
    }
}

// The name of a user for messages: the login name, else the number.
std::string UserName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {}, *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// The text of the symbolic link held open (fd, opened with O_PATH and
// O_NOFOLLOW); false when it cannot be read.
bool LinkText(int fd, std::string& text)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The system's limit of links followed in one path.
constexpr size_t LinkLimit = 40;

// The rule for following link (its status in info), an entry of the folder
// held open as folderFd and shown as folder: in a folder with the sticky bit
// that everyone may write to, only a link of the effective user or of the
// folder's owner.
void CheckLinkOwner(const fs::path& link, const struct stat& info, const fs::path& folder, int folderFd)
{
    struct stat dir {};
    const fs::path shown = folder.empty() ? fs::path(".") : folder;
    if (::fstat(folderFd, &dir) != 0 || (dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return;
    if (info.st_uid == ::geteuid() || info.st_uid == dir.st_uid)
        return;
    throw ESaveError("the link " + link.string() + " belongs to the user " + UserName(info.st_uid) + " in " +
                         shown.string() + ", a folder everyone may write to: it is not followed",
                     EACCES, TSaveRefusal::ForeignLink);
}

// Where the walk of a path ended (see Find).
struct TFound {
    TFd Folder;          // the folder of the file, open (O_PATH); none when it cannot be reached
    int FolderError = 0; // why not
    std::string Name;    // the file's name in Folder
    TFd File;            // what is there under that name (O_PATH), when something is
    bool Exists = false;
    struct stat Status {}; // of File
    fs::path Target;       // as SaveTarget answers
    bool Linked = false;   // Name comes from a link's text: the name given is a link
};

// Walks fileName one name at a time, as the system resolves a path: each
// name is opened (O_PATH, a link not followed) from the folder before it,
// held open, and looked up only this once; a link's text takes its place,
// relative to the link's folder, once the rule of CheckLinkOwner lets it.
// Raises ESaveError for a link the rule refuses, one into a missing folder
// and too many links.
TFound Find(const fs::path& fileName)
{
    struct TPart {
        std::string Name;
        int Link; // the link whose text it comes from; -1: from fileName
    };
    struct TLink {
        fs::path Path;
        std::string Text;
    };
    TFound found;
    found.Target = fileName;
    if (fileName.empty()) {
        found.FolderError = ENOENT;
        return found;
    }
    std::deque<TPart> pending;
    for (const fs::path& part : fileName.relative_path())
        if (!part.empty())
            pending.push_back({part.string(), -1});
    if (!fileName.has_filename() && !pending.empty())
        pending.push_back({".", -1}); // "name/" names a folder
    std::vector<TLink> links;
    fs::path current = fileName.root_path();
    TFd folder = HoldFolder(current);
    // What cannot be walked further: the rest of the path as named, and the
    // save says what is wrong when it makes its temporary file there.
    auto stop = [&](const fs::path& at, int err) {
        current = at;
        for (const TPart& rest : pending)
            current /= rest.Name;
        pending.clear();
        found.FolderError = err;
        folder.Reset();
    };
    if (folder.Get() < 0)
        stop(current, errno);
    while (!pending.empty()) {
        const TPart part = pending.front();
        pending.pop_front();
        if (part.Name == ".")
            continue;
        if (part.Name == "..") { // current holds no link: its parent is the folder above
            fs::path above = current;
            if (above.empty() || above.filename() == "..")
                above /= "..";
            else if (above != above.root_path())
                above = above.parent_path();
            TFd up(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (up.Get() < 0) {
                stop(above, errno);
                break;
            }
            folder = std::move(up);
            current = above;
            continue;
        }
        const fs::path next = current / part.Name;
        TFd entry(::openat(folder.Get(), part.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (entry.Get() < 0 || ::fstat(entry.Get(), &info) != 0) {
            const int err = errno;
            // A link leads into a folder that is not there; its target
            // itself missing is written through, a new file in its folder.
            if (err == ENOENT && part.Link >= 0 && !pending.empty())
                throw ESaveError("the link " + links[part.Link].Path.string() + " points to " +
                                     links[part.Link].Text + ", whose folder does not exist",
                                 ENOENT, TSaveRefusal::LinkNowhere);
            if (err == ENOENT && pending.empty()) {
                found.Name = part.Name;
                found.Linked = part.Link >= 0;
                current = next;
                break;
            }
            stop(next, err);
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            CheckLinkOwner(next, info, current, folder.Get());
            std::string text;
            if (links.size() == LinkLimit || !LinkText(entry.Get(), text)) {
                const int err = links.size() == LinkLimit ? ELOOP : errno;
                throw ESaveError("cannot follow the link " + next.string() + ": " + std::strerror(err), err);
            }
            links.push_back({next, text});
            const fs::path target(text);
            std::vector<TPart> parts;
            for (const fs::path& p : target.relative_path())
                if (!p.empty())
                    parts.push_back({p.string(), static_cast<int>(links.size() - 1)});
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (target.is_absolute()) {
                folder = HoldFolder(target.root_path());
                if (folder.Get() < 0) {
                    stop(target.root_path(), errno);
                    break;
                }
                current = target.root_path();
            }
            continue;
        }
        current = next;
        if (pending.empty()) {
            found.Name = part.Name;
            found.Linked = part.Link >= 0;
            found.File = std::move(entry);
            found.Exists = true;
            found.Status = info;
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            stop(current, ENOTDIR);
            break;
        }
        folder = std::move(entry);
    }
    if (found.FolderError == 0 && found.Name.empty()) {
        // The path names a folder itself ("/", "..").
        found.Exists = ::fstat(folder.Get(), &found.Status) == 0;
        found.File = std::move(folder);
        found.FolderError = EISDIR;
    } else if (found.FolderError == 0) {
        found.Folder = std::move(folder);
    }
    if (!links.empty())
        found.Target = current;
    return found;
}

// The rule of every save, applied to what the walk found.
TSaveRefusal RefusalOf(const TFound& found)
{
    if (!found.Exists)
        return TSaveRefusal::None;
    if (!S_ISREG(found.Status.st_mode))
        return TSaveRefusal::NotRegular;
    return ReadOnlyHeld(found.File.Get(), found.Status) ? TSaveRefusal::ReadOnly : TSaveRefusal::None;
}

// The names in the folder held open as folder, "." and ".." left out.
std::vector<std::string> NamesIn(int folder)
{
    std::vector<std::string> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes the entry name of folder with everything it holds; links are
// removed, never followed. True when it went.
bool RemoveTreeAt(int folder, const std::string& name)
{
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    {
        const TFd inside(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inside.Get() >= 0)
            for (const std::string& entry : NamesIn(inside.Get()))
                RemoveTreeAt(inside.Get(), entry);
    }
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

// Removes the entries of folder whose names isLeftover accepts and that no
// running save holds locked (see TFileSave::RemoveLeftovers).
int RemoveLeftoversAt(int folder, const std::function<bool(std::string_view)>& isLeftover, bool trees)
{
    int removed = 0;
    for (const std::string& name : NamesIn(folder)) {
        if (!isLeftover(name))
            continue;
        const TEntryLock lock(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {}, named {};
        if (lock.Fd() < 0 || ::fstat(lock.Fd(), &held) != 0 ||
            !(S_ISREG(held.st_mode) || (trees && S_ISDIR(held.st_mode))))
            continue;
        if (::flock(lock.Fd(), LOCK_EX | LOCK_NB) != 0)
            continue; // a save that is still running
        // Only the entry that is locked; a save that lost its name to the
        // sweep meanwhile notices and takes another (CreateLockedTemporary).
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
            named.st_dev != held.st_dev)
            continue;
        if (S_ISDIR(held.st_mode) ? RemoveTreeAt(folder, name) : ::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

// Whether an entry is a temporary of a save of the file name, of one of the
// kinds (see RemoveStaleTemporaries).
std::function<bool(std::string_view)> StaleTemporaryOf(const std::string& name,
                                                       std::initializer_list<std::string_view> kinds)
{
    return [head = "." + name, kinds = std::vector<std::string_view>(kinds)](std::string_view entry) {
        if (!entry.starts_with(head))
            return false;
        const std::string_view rest = entry.substr(head.size());
        for (std::string_view kind : kinds)
            if (IsOurTemporary(rest, kind))
                return true;
        return false;
    };
}

// Flushes the entries of the folder held open as folder; failures are ignored.
void SyncFolderAt(int folder)
{
    const TFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get());
}

} // namespace

bool ReadOnlyForUser(const std::string& fileName)
{
    struct stat info {};
    return !fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && ReadOnly(fileName, info);
}

TSaveRefusal SaveRefusal(const fs::path& fileName)
{
    try {
        CheckSaveTarget(fileName);
    } catch (const ESaveError& e) {
        return e.Refusal;
    }
    return TSaveRefusal::None;
}

void CheckSaveTarget(const fs::path& fileName)
{
    if (!fileName.empty())
        Refuse(RefusalOf(Find(fileName)));
}

fs::path SaveTarget(const fs::path& fileName) { return Find(fileName).Target; }

int TakeOverOwnerAndMode(int fd, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        // Owner and group where the process may give them; else the group alone.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid)
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After the owner: a change of owner clears the set-id bits.
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

struct TFileSave::TState {
    TFound Found;
    TEntryLock Lock;       // the temporary file, locked while it is there
    std::string Temporary; // its name in the folder while it is there

    // Removes the temporary file (while it is still locked, so that nobody
    // tidying up takes its name meanwhile).
    void Drop()
    {
        if (!Temporary.empty())
            ::unlinkat(Found.Folder.Get(), Temporary.c_str(), 0);
        Temporary.clear();
        Lock.Close();
    }
    [[noreturn]] void Fail(const char* what, int err)
    {
        Drop();
        throw ESaveError(std::string(what) + ErrText(err), err);
    }
};

TFileSave::TFileSave(const fs::path& fileName) : F(std::make_unique<TState>())
{
    if (fileName.empty())
        throw ESaveError("no file name given", EINVAL);
    F->Found = Find(fileName);
}

TFileSave::~TFileSave() { F->Drop(); }

const fs::path& TFileSave::Target() const { return F->Found.Target; }

const std::string& TFileSave::Name() const { return F->Found.Name; }

const struct stat* TFileSave::Status() const { return F->Found.Exists ? &F->Found.Status : nullptr; }

void TFileSave::Check() const { Refuse(RefusalOf(F->Found)); }

int TFileSave::OpenCurrent() const
{
    const TFound& found = F->Found;
    if (found.Folder.Get() < 0) {
        errno = found.FolderError;
        return -1;
    }
    return ::openat(found.Folder.Get(), found.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int TFileSave::Remove() const
{
    const TFound& found = F->Found;
    if (found.Folder.Get() < 0)
        return found.FolderError == ENOENT ? 0 : found.FolderError;
    if (found.Linked || ::unlinkat(found.Folder.Get(), found.Name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

void TFileSave::Write(const TPieceWriter& write, const std::string& temporaryPrefix, const struct stat* like)
{
    TFound& found = F->Found;
    F->Drop();
    Refuse(RefusalOf(found));
    if (found.Folder.Get() < 0)
        throw ESaveError("cannot create the file: " + ErrText(found.FolderError), found.FolderError);
    const std::string prefix =
        temporaryPrefix.empty() ? "." + found.Name + std::string(TempFileKind) + "-" : temporaryPrefix;
    std::string name;
    F->Lock = CreateLockedTemporaryAt(found.Folder.Get(), prefix, false, name);
    F->Temporary = name;
    try {
        TSavePieces file(F->Lock.Fd());
        write(file);
    } catch (...) {
        F->Drop();
        throw;
    }
    // The owner, group and permissions of the file being replaced; a new
    // file gets the usual 0666 less the umask.
    int err;
    if (like || found.Exists) {
        err = TakeOverOwnerAndMode(F->Lock.Fd(), like ? *like : found.Status);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        err = ::fchmod(F->Lock.Fd(), 0666 & ~mask) == 0 ? 0 : errno;
    }
    if (err != 0)
        F->Fail("cannot set the file's permissions: ", err);
    if (::fsync(F->Lock.Fd()) != 0 && errno != EINVAL && errno != EROFS)
        F->Fail("cannot write the file: ", errno);
}

void TFileSave::Replace(const TPieceWriter& write, bool syncFolder, const std::string& temporaryPrefix)
{
    Write(write, temporaryPrefix);
    Commit(syncFolder);
    RemoveStaleTemporaries({TempFileKind});
}

void TFileSave::Commit(bool syncFolder)
{
    if (F->Temporary.empty())
        throw ESaveError("cannot replace the file: nothing was written", EINVAL);
    const int folder = F->Found.Folder.Get();
    // The lock stays on the file's inode through the rename, so nobody
    // tidying up meanwhile takes the finished file for a stale one.
    if (::renameat(folder, F->Temporary.c_str(), folder, F->Found.Name.c_str()) != 0)
        F->Fail("cannot replace the file: ", errno);
    F->Temporary.clear();
    if (int err = F->Lock.Close(); err != 0)
        throw ESaveError("cannot write the file: " + ErrText(err), err);
    if (syncFolder)
        SyncFolderAt(folder);
}

int TFileSave::RemoveLeftovers(const std::function<bool(std::string_view)>& isLeftover, bool trees) const
{
    return F->Found.Folder.Get() < 0 ? 0 : RemoveLeftoversAt(F->Found.Folder.Get(), isLeftover, trees);
}

int TFileSave::RemoveStaleTemporaries(std::initializer_list<std::string_view> kinds) const
{
    return RemoveLeftovers(StaleTemporaryOf(F->Found.Name, kinds), true);
}

void TSavePieces::Put(std::string_view piece)
{
    // The file's data go to the disk in the background as the pieces come,
    // a few MiB at a time, so that the flush before the rename finds little
    // left to write.
    constexpr size_t WritebackBytes = 4u << 20;
    while (!piece.empty()) {
        const std::string_view part = piece.substr(0, WritebackBytes - (FWritten - FWrittenBack));
        if (int err = WriteAll(FFd, part); err != 0)
            throw ESaveError("cannot write the file: " + ErrText(err), err);
        piece.remove_prefix(part.size());
        FWritten += part.size();
        if (FWritten - FWrittenBack == WritebackBytes) {
            ::sync_file_range(FFd, static_cast<off_t>(FWrittenBack), static_cast<off_t>(WritebackBytes),
                              SYNC_FILE_RANGE_WRITE);
            FWrittenBack = FWritten;
        }
    }
}


void SaveFileWhole(const fs::path& fileName, std::string_view data, bool syncFolder, const std::string& temporaryPrefix)
{
    SaveFileWhole(fileName, [data](TSavePieces& file) { file.Put(data); }, syncFolder, temporaryPrefix);
}

void SaveFileWhole(const fs::path& fileName, const TPieceWriter& write, bool syncFolder,
                   const std::string& temporaryPrefix)
{
    TFileSave(fileName).Replace(write, syncFolder, temporaryPrefix);
}

int RemoveStaleTemporaries(const fs::path& target, std::initializer_list<std::string_view> kinds)
{
    const fs::path folder = target.parent_path();
    const TFd held = HoldFolder(folder);
    if (held.Get() < 0)
        return 0;
    return RemoveLeftoversAt(held.Get(), StaleTemporaryOf(target.filename().string(), kinds), true);
}
