// Files saved whole, and the temporaries that such saves leave beside their
// targets when the program is killed half-way.
//
// A save writes a temporary entry in the target's folder whose name starts
// with "." and the target's name: ".<name>.tmp-XXXXXX" for a file, and for a
// registry key's folder ".<name>.new-XXXXXX" (the new tree), ".<name>.old-
// XXXXXX" (the old tree moved aside) and ".<name>.del-XXXXXX" (a key being
// deleted). A save holds an exclusive lock (flock) on its temporary entry for
// as long as it runs; the kernel drops the lock when the process dies, so an
// entry nobody holds a lock on belongs to a save that ended without cleaning
// up, and RemoveStaleTemporaries removes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/ISPDefs.h"

struct stat;

// Why the one rule of saves refuses to replace a file (see CheckSaveTarget).
enum class TSaveRefusal {
    None,        // the file may be replaced, or it does not exist
    NotRegular,  // it is a FIFO, a device, a folder or a socket
    ReadOnly,    // it is read-only for this user (ReadOnlyForUser)
    ForeignLink, // a link on the way belongs to another user in a folder
                 // everyone may write to (see SaveTarget)
    LinkNowhere, // a link on the way points into a folder that does not exist
};

// A save failed. Message: what failed and why, e.g. "cannot write the file:
// No space left on device", or for a refusal of the rule "is not a regular
// file", "the file is read-only", "the link <link> belongs to the user
// <owner> in <folder>, a folder everyone may write to: it is not followed"
// and "the link <link> points to <target>, whose folder does not exist";
// Naming puts the file's name in front.
class ESaveError : public Exception {
public:
    ESaveError(std::string message, int error, TSaveRefusal refusal = TSaveRefusal::None)
        : Exception(std::move(message)), Errno(error), Refusal(refusal) {}
    int Errno = 0;
    TSaveRefusal Refusal = TSaveRefusal::None;

    // The message with the file named: "<file> is not a regular file",
    // "<file>: the file is read-only", "<file>: cannot write the file: ...".
    std::string Naming(const std::string& file) const;
    // The message as it reads after the file's name and a colon: "it is not
    // a regular file", "the file is read-only", "cannot write the file: ...".
    std::string Cause() const;
};

// The file's mode gives nobody write permission (so it is read-only for
// everyone, the superuser included), or the system's access rules do not let
// this process write it (its effective user and groups, as access(2) with
// AT_EACCESS decides: the superuser may write another user's 0644 file). A
// symbolic link is followed. False for a file that does not exist or cannot
// be examined.
bool ReadOnlyForUser(const std::string& fileName);

// The one rule of what a save may replace, applied to the file a save of
// fileName replaces (SaveTarget): a link on the way that SaveTarget does not
// follow, or a file that is there but is not a regular file or is read-only
// for this user, is refused.
TSaveRefusal SaveRefusal(const std::filesystem::path& fileName);

// Raises ESaveError with the refusal when the rule refuses fileName; nothing
// is opened or changed. Every save runs it before it reads or writes.
void CheckSaveTarget(const std::filesystem::path& fileName);

// An exclusive lock on an open file or folder, released when it goes.
class TEntryLock {
public:
    TEntryLock() = default;
    explicit TEntryLock(int fd) : FFd(fd) {}
    TEntryLock(TEntryLock&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TEntryLock& operator=(TEntryLock&& other) noexcept;
    TEntryLock(const TEntryLock&) = delete;
    TEntryLock& operator=(const TEntryLock&) = delete;
    ~TEntryLock();

    int Fd() const { return FFd; }
    // Closes the descriptor (and so drops the lock); the close's errno or 0.
    int Close();

private:
    int FFd = -1;
};

// Creates a new, locked temporary file (folder when folder is true) in
// `folder` named prefix + six random characters; `path` receives its name.
// Raises ESaveError ("cannot create the file: ...").
TEntryLock CreateLockedTemporary(const std::filesystem::path& folder, const std::string& prefix, bool isFolder,
                                 std::filesystem::path& path);

// Locks an existing entry (file or folder) for the time of a save step;
// an invalid lock when it cannot be opened.
TEntryLock LockEntry(const std::filesystem::path& entry);

// Writes all of data to fd, retrying after interrupts; 0 or the errno
// (EIO when a write takes nothing).
int WriteAll(int fd, std::string_view data);

// Flushes a folder's entries to disk; failures are ignored.
void SyncFolder(const std::filesystem::path& folder);

// The file a save of fileName replaces: fileName itself when no symbolic
// link is on its way, else the file the links lead to (the links are kept),
// every component of the path followed as the system would follow it, one
// name at a time from the folder before it (see TFileSave). A
// link is followed the way the system protects a user from links another
// user planted: in a folder with the sticky bit that everyone may write to
// (such as the temporary folder), only a link of the user saving (the
// effective user) or of the folder's owner is followed; any other raises
// ESaveError (ForeignLink) naming the link and its owner. A link whose
// target does not exist yet leads to that target, to be created, when the
// target's folder exists; when that folder does not, ESaveError
// (LinkNowhere) names the link and its target. More than 40 links on the
// way raise ESaveError (ELOOP). Nothing is changed on disk.
std::filesystem::path SaveTarget(const std::filesystem::path& fileName);

// Gives the open file fd the owner, group and permission bits of the file
// `old` describes, as far as the process may set them (an owner or group it
// may not give away is left as it is). Returns 0 or the errno of setting the
// permission bits.
int TakeOverOwnerAndMode(int fd, const struct stat& old);

class TSavePieces;

// What hands a save its text: called once, it puts the text into the file
// piece by piece, in order.
using TPieceWriter = std::function<void(TSavePieces&)>;

// One save of a file, in steps, for a caller that writes several files
// before any of them takes its place (SaveFileWhole takes the steps at
// once). The path is walked once, a name at a time from the folder before
// it, as SaveTarget describes, and the folder of the file it leads to stays
// open: the temporary file is made, renamed over the file and, on failure,
// removed in that folder, and no name on the way is looked up again. So a
// folder on the way that someone exchanges for a link meanwhile cannot send
// the save elsewhere: it goes to the folder the rule let it into, or not at
// all. What an edit reads of the file before it writes (OpenCurrent) comes
// from that folder too. A save that is not committed takes its temporary
// file with it.
class TFileSave {
public:
    // Finds the file: raises ESaveError for a link SaveTarget does not
    // follow. Nothing is changed on disk.
    explicit TFileSave(const std::filesystem::path& fileName);
    ~TFileSave();
    TFileSave(const TFileSave&) = delete;
    TFileSave& operator=(const TFileSave&) = delete;

    // The file the save replaces, as SaveTarget names it.
    const std::filesystem::path& Target() const;
    // Its name in its folder.
    const std::string& Name() const;
    // What the walk found there; null when there was no file.
    const struct stat* Status() const;

    // Applies the rule of CheckSaveTarget to what the walk found: raises
    // ESaveError with its refusal. Nothing is opened or changed.
    void Check() const;

    // Opens the file the save replaces for reading, as it is now: its name
    // in the folder the save holds, so that what a save reads before it
    // writes (an edit in place) is the file it replaces, whatever became of
    // the names on the way meanwhile. A link put in its place since the
    // walk is not followed (ELOOP), and a FIFO is not waited on (the caller
    // looks at what it opened). Returns the descriptor, which the caller
    // closes, or -1 with errno set: ENOENT when there is no such file or
    // folder, else why the file or its folder cannot be reached.
    int OpenCurrent() const;

    // Removes the file the save would replace from the folder the save
    // holds; a name that is a link (the walk followed it) stays, as does a
    // file that is gone. Returns 0 or the errno of the failure.
    int Remove() const;

    // Applies the rule of CheckSaveTarget to what is there (ESaveError with
    // its refusal), then writes the temporary file in the file's folder,
    // named temporaryPrefix and six random characters (by default "." +
    // Name() + ".tmp-"): write puts the text into it; then it gets the
    // owner, group and permission bits of like (by default those of the file
    // it replaces, for a new file 0666 less the umask) as far as the process
    // may give them, and is flushed to disk. Raises ESaveError, or passes on
    // what write raises; the temporary file is gone then. Once per save.
    void Write(const TPieceWriter& write, const std::string& temporaryPrefix = {},
               const struct stat* like = nullptr);

    // Renames the written temporary file over the file and closes it;
    // syncFolder: also flushes the folder, so that the new name survives a
    // crash. Raises ESaveError; the temporary file is gone then.
    void Commit(bool syncFolder = true);

    // The whole save at once: Write, Commit, then the stale temporaries of
    // the file go (RemoveStaleTemporaries with TempFileKind).
    void Replace(const TPieceWriter& write, bool syncFolder = true, const std::string& temporaryPrefix = {});

    // Removes, from the file's folder, the entries whose names isLeftover
    // accepts and that no running save holds locked: regular files, and
    // folders with all they hold when trees is set. Failures are ignored.
    // Returns how many went.
    int RemoveLeftovers(const std::function<bool(std::string_view name)>& isLeftover, bool trees = false) const;
    // RemoveStaleTemporaries for this file, in the folder the save holds.
    int RemoveStaleTemporaries(std::initializer_list<std::string_view> kinds) const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// Replaces fileName by data as a whole (a TFileSave): a temporary file
// beside it is written, flushed and renamed over it, and the folder is
// flushed. Symbolic links are followed as SaveTarget says and stay links,
// the path walked only once. The rule of CheckSaveTarget comes first: a file
// that is not a regular file or is read-only for this user is refused. An existing
// file's permissions are kept, and its owner and group where the process may
// set them. On failure the old file is as it was, the temporary file is gone
// and ESaveError says what failed. After a successful save, stale
// temporaries of the same file are removed. syncFolder: also flush the
// folder, so that the new name survives a crash (the file's data are always
// flushed before the rename).
// temporaryPrefix: the start of the temporary file's name, before its six
// random characters; by default "." + the file's name + ".tmp-".
void SaveFileWhole(const std::filesystem::path& fileName, std::string_view data, bool syncFolder = true,
                   const std::string& temporaryPrefix = {});

// The same save for a text handed over in pieces, so that a large text need
// never be held whole: once the rule has let the save go ahead and the
// temporary file is there, write runs and puts the text into it. An
// exception that write raises (ESaveError from Put among them) ends the save
// as any failure does, the old file as it was and the temporary file gone,
// and passes on unchanged.
void SaveFileWhole(const std::filesystem::path& fileName, const TPieceWriter& write, bool syncFolder = true,
                   const std::string& temporaryPrefix = {});

// The temporary file of a save that is handed its text in pieces.
class TSavePieces {
public:
    TSavePieces(const TSavePieces&) = delete;
    TSavePieces& operator=(const TSavePieces&) = delete;

    // Appends piece to the file. Raises ESaveError ("cannot write the file:
    // ...") when it cannot be written.
    void Put(std::string_view piece);

private:
    friend class TFileSave;
    explicit TSavePieces(int fd) : FFd(fd) {}

    int FFd;
    uintmax_t FWritten = 0;     // bytes written so far
    uintmax_t FWrittenBack = 0; // of which the disk was asked to write so many
};

// Removes the entries of target's folder named "." + target's name + one of
// the kinds (".tmp", ".new-", ".old-", ".del-"), whole trees included, that
// no running save holds locked. Failures are ignored. Returns how many went.
int RemoveStaleTemporaries(const std::filesystem::path& target, std::initializer_list<std::string_view> kinds);

// The suffix of the temporary file of a file save (after "." + name).
inline constexpr std::string_view TempFileKind = ".tmp";
