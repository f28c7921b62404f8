#include "bridge/RelvoSystem.h"
#include "core/base/SafeFile.h"
#include "core/process/WinExecAndWait.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What a failed save of the core says, as Relvo reports it.
std::string SaveErrorText(const ESaveError& e)
{
    switch (e.Refusal) {
    case TSaveRefusal::ReadOnly: return RelvoReadOnlyText();
    case TSaveRefusal::NotRegular: return RelvoNotRegularText();
    case TSaveRefusal::ForeignLink:
    case TSaveRefusal::LinkNowhere: return RelvoLinkRefusedText(e.Message);
    case TSaveRefusal::None: break;
    }
    return std::strerror(e.Errno);
}

// Walks path for the core's whole-file save (TFileSave): the file the links
// of path lead to (see SaveTarget), its folder held from here on. False,
// with error set, for a link on the way the rule does not follow.
bool Walk(const std::string& path, std::optional<TFileSave>& save, std::string& error)
{
    if (path.empty()) {
        error = std::strerror(ENOENT);
        return false;
    }
    try {
        save.emplace(path);
    } catch (const ESaveError& e) {
        error = SaveErrorText(e);
        return false;
    }
    return true;
}

// At most limit bytes from the start of the file open as fd, which is
// closed; a file that is not a regular file gives none (the save refuses
// it). False, with error set, when it cannot be read.
bool ReadStart(int fd, std::size_t limit, std::string& text, std::string& error)
{
    text.clear();
    struct stat info {};
    int failure = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.resize(limit);
        std::size_t got = 0;
        while (got < limit) {
            const ssize_t n = ::read(fd, text.data() + got, limit - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failure = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        text.resize(failure == 0 ? got : 0);
    }
    ::close(fd);
    if (failure != 0)
        error = std::strerror(failure);
    return failure == 0;
}

// The save of text over the file save walked to, under a short temporary
// name of this program's: the temporary file, the rename and the tidying up
// all happen in the folder the rule let the save into. What the rule
// refuses (a read-only file, one that is not a regular file) is left as it
// is. The temporaries that earlier runs left behind when they were killed
// go: only regular files named exactly as this program names them, and only
// those no running save holds locked; after a failed save also those of the
// programmer application's own saves of the file (a save that succeeded has
// removed them already).
bool Save(TFileSave& save, const std::string& text, std::string& error)
{
    const std::string name = save.Name();
    bool saved = true;
    try {
        save.Replace([&text](TSavePieces& file) { file.Put(text); }, true, RelvoTemporaryPrefix(name));
    } catch (const ESaveError& e) {
        error = SaveErrorText(e);
        saved = false;
    }
    save.RemoveLeftovers([&name](std::string_view entry) { return IsRelvoTemporaryOf(std::string(entry), name); });
    if (!saved)
        save.RemoveStaleTemporaries({TempFileKind});
    return saved;
}

class PosixRelvoPlatform : public RelvoPlatform {
public:
    char Separator() const override { return '/'; }
    std::string ExecutableSuffix() const override { return {}; }

    std::string OwnFolder() const override
    {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return "./";
        std::string path(buffer, static_cast<std::size_t>(n));
        return path.substr(0, path.rfind('/') + 1);
    }

    void ShowConsole() override {}

    bool FileExists(const std::string& path) const override
    {
        struct stat info {};
        return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    bool FullPath(const std::string& path, std::string& full, std::string& error) const override
    {
        if (!path.empty() && path.front() == '/') {
            full = path;
            return true;
        }
        char folder[PATH_MAX];
        // Not "(unreachable)/...": a path from the root folder.
        const int cause = !::getcwd(folder, sizeof folder) ? errno : folder[0] != '/' ? ENOENT : 0;
        if (cause != 0) {
            error = RelvoNoFullPathText(cause == ENOENT ? "it was deleted"
                    : cause == ERANGE || cause == ENAMETOOLONG ? "its path is longer than the system takes"
                                                               : std::strerror(cause));
            return false;
        }
        // "./" parts go; ".." stays for the system to follow, through links as cd does.
        fs::path joined = folder;
        for (const fs::path& part : fs::path(path))
            if (part != ".")
                joined /= part;
        full = joined.string();
        return true;
    }

    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text,
        std::string& error) const override
    {
        text.clear();
        if (path.empty())
            return true;
        // Not blocking: a FIFO opened for reading would wait for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return true;
            error = std::strerror(errno);
            return false;
        }
        return ReadStart(fd, limit, text, error);
    }

    // In one piece: a temporary file beside the project file is written,
    // flushed and renamed over it, so a kill during the write leaves the old
    // file or none. The temporary stays locked (flock) until it has its final
    // name; the kernel drops the lock when the process dies, which is how
    // the next run tells a leftover from another run's save in progress.
    bool WriteFile(const std::string& path, const std::string& text, std::string& error) override
    {
        std::optional<TFileSave> save;
        return Walk(path, save, error) && Save(*save, text, error);
    }

    // The file is read from the folder its save holds, the path walked once
    // for both: what is brought up to date is the file that is replaced,
    // whatever becomes of the names on the way meanwhile.
    bool UpdateFile(const std::string& path, std::size_t limit, const FileUpdate& update,
        std::string& error) override
    {
        std::optional<TFileSave> save;
        if (!Walk(path, save, error))
            return false;
        std::string existing, text;
        const int fd = save->OpenCurrent();
        if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EISDIR) {
            error = std::strerror(errno);
            return false;
        }
        return (fd < 0 || ReadStart(fd, limit, existing, error)) && update(existing, text, error)
            && Save(*save, text, error);
    }

    void ShowMessage(MessageKind kind, const std::string& text) override
    {
        std::string lines = text;
        for (char& c : lines)
            if (c == '\r')
                c = '\n';
        std::cerr << (kind == MessageKind::Warning ? "Warning: " : "Error: ") << lines << std::endl;
    }

    RunEnd StartAndWait(const std::vector<std::string>& args) override
    {
        int exitCode = 0;
        if (WinExecAndWait(args, kShowNormal, &exitCode) == 0)
            return RunEnd::NotStarted;
        return exitCode == -1 ? RunEnd::Killed : RunEnd::Ended;
    }
};

} // namespace

std::unique_ptr<RelvoPlatform> MakeSystemRelvoPlatform()
{
    return std::make_unique<PosixRelvoPlatform>();
}
