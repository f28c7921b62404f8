// Folders a process can run in but whose path it cannot read back: one that
// was deleted while a process was in it, and one whose path is longer than
// PATH_MAX (made step by step below a base folder, reached only through
// descriptors). A child process enters one with fchdir(Fd()) before it
// starts a program; the folder and everything in it goes with the object.
#pragma once

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TUnreadableFolder {
public:
    enum class TKind { Deleted, TooLong };

    // Base: an existing folder to make it in; Files: names (no folder) of
    // small project files ("[CONFIG]") made in it (a deleted folder loses
    // them with itself).
    TUnreadableFolder(TKind kind, const std::filesystem::path& base, const std::vector<std::string>& files)
    {
        int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string part = kind == TKind::Deleted ? "gone" : std::string(200, 'd');
        // Deep enough for its path to pass PATH_MAX; one level when deleted.
        const size_t levels = kind == TKind::Deleted ? 1 : PATH_MAX / (part.size() + 1) + 1;
        for (size_t i = 0; fd >= 0 && i < levels; ++i) {
            FFolders.push_back(fd);
            fd = ::mkdirat(fd, part.c_str(), 0700) == 0 || errno == EEXIST
                     ? ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : -1;
        }
        FName = part;
        FFd = fd;
        for (const std::string& name : files) {
            const int file = FFd >= 0 ? ::openat(FFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
            FMade = FMade && file >= 0 && ::write(file, "[CONFIG]\r\n", 10) == 10;
            if (file >= 0)
                ::close(file);
            FFiles.push_back(name);
        }
        FMade = FMade && FFd >= 0;
        if (kind == TKind::Deleted && FMade) {
            EmptyDeepest();
            FMade = ::unlinkat(FFolders.back(), FName.c_str(), AT_REMOVEDIR) == 0;
        }
    }
    TUnreadableFolder(const TUnreadableFolder&) = delete;
    TUnreadableFolder& operator=(const TUnreadableFolder&) = delete;
    ~TUnreadableFolder()
    {
        EmptyDeepest();
        if (FFd >= 0)
            ::close(FFd);
        // From the deepest level up: each folder from its parent's descriptor.
        for (size_t i = FFolders.size(); i-- > 0;) {
            ::unlinkat(FFolders[i], FName.c_str(), AT_REMOVEDIR);
            ::close(FFolders[i]);
        }
    }

    // Made as asked (for a deleted one: made, entered by nobody yet, and
    // deleted: the files in it are gone with it).
    bool Made() const { return FMade; }
    // The folder, open: fchdir(Fd()) enters it.
    int Fd() const { return FFd; }

private:
    void EmptyDeepest()
    {
        for (const std::string& name : FFiles)
            if (FFd >= 0)
                ::unlinkat(FFd, name.c_str(), 0);
        FFiles.clear();
    }

    std::vector<int> FFolders;  // the base and every level above the deepest
    std::vector<std::string> FFiles;
    std::string FName;
    int FFd = -1;
    bool FMade = true;
};
