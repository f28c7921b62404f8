#include "core/base/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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

TEntryLock CreateLockedTemporary(const fs::path& folder, const std::string& prefix, bool isFolder, fs::path& path)
{
    const char* what = isFolder ? "cannot create a temporary folder: " : "cannot create the file: ";
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string name = (folder / (prefix + "XXXXXX")).string();
        int fd;
        if (isFolder) {
            if (::mkdtemp(name.data()) == nullptr)
                throw ESaveError(what + ErrText(errno), errno);
            fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                int err = errno;
                ::rmdir(name.c_str());
                throw ESaveError(what + ErrText(err), err);
            }
        } else {
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0)
                throw ESaveError(what + ErrText(errno), errno);
        }
        TEntryLock lock(fd);
        // Someone tidying up who holds the lock now is about to remove the
        // entry: wait, then make sure the name still leads to our entry.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev) {
            path = name;
            return lock;
        }
    }
    throw ESaveError(std::string(what) + "its name was taken away repeatedly", EEXIST);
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

bool ReadOnly(const fs::path& file, const struct stat& info)
{
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// The rule of every save, applied to target, the file a save replaces
// (SaveTarget's answer). exists: whether it is there; info then holds its
// status.
TSaveRefusal ExamineSaveTarget(const fs::path& target, struct stat& info, bool& exists)
{
    exists = !target.empty() && ::stat(target.c_str(), &info) == 0;
    if (!exists)
        return TSaveRefusal::None;
    if (!S_ISREG(info.st_mode))
        return TSaveRefusal::NotRegular;
    return ReadOnly(target, info) ? TSaveRefusal::ReadOnly : TSaveRefusal::None;
}

// Raises the ESaveError of a refusal; nothing for None.
void Refuse(TSaveRefusal refusal)
{
    switch (refusal) {
    case TSaveRefusal::None:
    case TSaveRefusal::ForeignLink:
    case TSaveRefusal::LinkNowhere: return; // raised by SaveTarget with its names
    case TSaveRefusal::NotRegular: throw ESaveError("is not a regular file", EINVAL, TSaveRefusal::NotRegular);
    case TSaveRefusal::ReadOnly: throw ESaveError("the file is read-only", EACCES, TSaveRefusal::ReadOnly);
    }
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
    struct stat info {};
    bool exists = false;
    Refuse(ExamineSaveTarget(SaveTarget(fileName), info, exists));
}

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

namespace {

// The name of a user for messages: the login name, else the number.
std::string UserName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {}, *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// The text of the symbolic link at path; false when it cannot be read.
bool LinkText(const fs::path& path, std::string& text)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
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

// The rule for following link (its status in info), an entry of folder: in a
// folder with the sticky bit that everyone may write to, only a link of the
// effective user or of the folder's owner.
void CheckLinkOwner(const fs::path& link, const struct stat& info, const fs::path& folder)
{
    struct stat dir {};
    const fs::path shown = folder.empty() ? fs::path(".") : folder;
    if (::stat(shown.c_str(), &dir) != 0 || (dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return;
    if (info.st_uid == ::geteuid() || info.st_uid == dir.st_uid)
        return;
    throw ESaveError("the link " + link.string() + " belongs to the user " + UserName(info.st_uid) + " in " +
                         shown.string() + ", a folder everyone may write to: it is not followed",
                     EACCES, TSaveRefusal::ForeignLink);
}

} // namespace

fs::path SaveTarget(const fs::path& fileName)
{
    // Component by component, as the system resolves a path: a link's text
    // takes its place, relative to the link's folder.
    struct TPart {
        std::string Name;
        int Link; // the link whose text it comes from; -1: from fileName
    };
    struct TLink {
        fs::path Path;
        std::string Text;
    };
    std::deque<TPart> pending;
    for (const fs::path& part : fileName.relative_path())
        if (!part.empty())
            pending.push_back({part.string(), -1});
    std::vector<TLink> links;
    fs::path current = fileName.root_path();
    while (!pending.empty()) {
        const TPart part = pending.front();
        pending.pop_front();
        if (part.Name == ".")
            continue;
        if (part.Name == "..") { // current holds no link: its parent is the folder above
            if (current.empty() || current.filename() == "..")
                current /= "..";
            else if (current != current.root_path())
                current = current.parent_path();
            continue;
        }
        const fs::path next = current / part.Name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            // A link leads into a folder that is not there; its target
            // itself missing is written through, a new file in its folder.
            if (errno == ENOENT && part.Link >= 0 && !pending.empty())
                throw ESaveError("the link " + links[part.Link].Path.string() + " points to " +
                                     links[part.Link].Text + ", whose folder does not exist",
                                 ENOENT, TSaveRefusal::LinkNowhere);
            current = next; // the rest as named: the save says what is wrong
            for (const TPart& rest : pending)
                current /= rest.Name;
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            current = next;
            continue;
        }
        CheckLinkOwner(next, info, current);
        std::string text;
        if (links.size() == LinkLimit || !LinkText(next, text)) {
            const int err = links.size() == LinkLimit ? ELOOP : errno;
            throw ESaveError("cannot follow the link " + next.string() + ": " + std::strerror(err), err);
        }
        links.push_back({next, text});
        const fs::path target(text);
        if (target.is_absolute())
            current = target.root_path();
        std::vector<TPart> parts;
        for (const fs::path& p : target.relative_path())
            if (!p.empty())
                parts.push_back({p.string(), static_cast<int>(links.size() - 1)});
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return links.empty() ? fileName : current;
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
    if (fileName.empty())
        throw ESaveError("no file name given", EINVAL);
    const fs::path target = SaveTarget(fileName);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    // The rule of CheckSaveTarget first. Keep the owner, group and
    // permissions of the file being replaced; a new file gets the usual 0666
    // less the umask.
    struct stat old {};
    bool replacing = false;
    Refuse(ExamineSaveTarget(target, old, replacing));
    if (!replacing) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        old.st_mode = S_IFREG | (0666 & ~mask);
    }

    fs::path tmp;
    const std::string prefix = temporaryPrefix.empty()
                                   ? "." + target.filename().string() + std::string(TempFileKind) + "-"
                                   : temporaryPrefix;
    TEntryLock lock = CreateLockedTemporary(folder, prefix, false, tmp);
    auto drop = [&] {
        lock.Close();
        ::unlink(tmp.c_str());
    };
    auto fail = [&](const char* what, int err) {
        drop();
        throw ESaveError(std::string(what) + ErrText(err), err);
    };
    try {
        TSavePieces file(lock.Fd());
        write(file);
    } catch (...) {
        drop();
        throw;
    }
    if (replacing) {
        if (int err = TakeOverOwnerAndMode(lock.Fd(), old); err != 0)
            fail("cannot set the file's permissions: ", err);
    } else if (::fchmod(lock.Fd(), old.st_mode & 07777) != 0) {
        fail("cannot set the file's permissions: ", errno);
    }
    if (::fsync(lock.Fd()) != 0 && errno != EINVAL && errno != EROFS)
        fail("cannot write the file: ", errno);
    // The lock stays on the file's inode through the rename, so nobody
    // tidying up meanwhile takes the finished file for a stale one.
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        fail("cannot replace the file: ", errno);
    if (int err = lock.Close(); err != 0)
        throw ESaveError("cannot write the file: " + ErrText(err), err);
    if (syncFolder)
        SyncFolder(folder);
    RemoveStaleTemporaries(target, {TempFileKind});
}

int RemoveStaleTemporaries(const fs::path& target, std::initializer_list<std::string_view> kinds)
{
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string head = "." + target.filename().string();
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.compare(0, head.size(), head) != 0)
            continue;
        std::string_view rest = std::string_view(entry).substr(head.size());
        for (std::string_view kind : kinds)
            if (IsOurTemporary(rest, kind)) {
                found.push_back(it->path());
                break;
            }
    }
    int removed = 0;
    for (const fs::path& path : found) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        TEntryLock lock(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            continue; // a save that is still running
        std::error_code ec2;
        if (fs::remove_all(path, ec2) > 0 && !ec2)
            ++removed;
    }
    return removed;
}
