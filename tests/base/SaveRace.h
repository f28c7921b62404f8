// The race of a save against another user who exchanges a folder of his own
// for a link while the superuser saves into it: in a folder everyone may
// write to (mode 1777, as the temporary folder) the user nobody exchanges
// his folder "dir", again and again, for a link "other" to a folder only the
// superuser may enter. Shared by the tests of every writer that reads the
// file it replaces (settings, registry values files, projects, Relvo).
#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace saverace {

namespace fs = std::filesystem;

// The whole of an open file; empty when fd is not open.
inline std::string TextAt(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

inline std::string TextOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void Put(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A new empty folder below the system's temporary folder, removed with all
// it holds at the end.
struct Scratch {
    Scratch()
    {
        std::string name = (fs::temp_directory_path() / "quelta-race-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        Path = name;
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const std::string& name) const { return Path / name; }
    fs::path Path;
};

// A folder only the superuser may enter, "private", holding Secret, a file
// only it may read and write (by default "root's own"), and beside it a
// folder "shared" for the links of others.
struct PrivateAndShared {
    explicit PrivateAndShared(const std::string& secretName, const std::string& secretText = "root's own")
        : Secret(Private / secretName)
    {
        fs::create_directory(Private);
        ::chmod(Private.c_str(), 0700);
        Put(Secret, secretText);
        ::chmod(Secret.c_str(), 0600);
        fs::create_directory(Shared);
    }
    Scratch Top;
    const fs::path Private = Top / "private", Shared = Top / "shared", Secret;
};

// Another user's side of a race: in a shared folder (held open before it
// gave up the superuser's rights, so that the folders above it need not let
// it through) it makes a folder of its own, "dir", and a link "other" to
// elsewhere, and then exchanges the two names again and again, in one step
// each time, until Stop() or a fixed number of exchanges.
class NameSwapper {
public:
    static constexpr long MaxSwaps = 20'000'000;

    NameSwapper(const fs::path& shared, const fs::path& elsewhere)
    {
        const int folder = ::open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int ready[2], stop[2];
        if (folder < 0 || ::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0)
            throw std::runtime_error("no folder or pipe");
        const pid_t parent = ::getpid();
        FPid = ::fork();
        if (FPid == 0) {
            EndWithParent(parent);
            ::close(ready[0]);
            ::close(stop[1]);
            if (!BecomeNobody() || ::mkdirat(folder, "dir", 0755) != 0 ||
                ::symlinkat(elsewhere.c_str(), folder, "other") != 0)
                ::_exit(2);
            for (long n = 0; n < MaxSwaps; ++n) {
                if (::renameat2(folder, "dir", folder, "other", RENAME_EXCHANGE) != 0)
                    ::_exit(errno == EINVAL ? 3 : 4);
                if (n == 0 && ::write(ready[1], "r", 1) != 1)
                    ::_exit(4);
                pollfd told{stop[0], POLLIN, 0};
                if (n % 16 == 0 && ::poll(&told, 1, 0) != 0)
                    break;
            }
            ::_exit(0);
        }
        ::close(folder);
        ::close(ready[1]);
        ::close(stop[0]);
        FStop = stop[1];
        if (FPid > 0) {
            pollfd started{ready[0], POLLIN, 0};
            FStarted = ::poll(&started, 1, 20000) == 1 && (started.revents & POLLIN);
        }
        ::close(ready[0]);
    }
    ~NameSwapper() { Stop(); }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    bool Started() const { return FStarted; }

    // How the other user's process ended: "exited with status 0" when all
    // went well; status 2: it could not become nobody or make its entries,
    // 3: the file system cannot exchange two names in one step.
    std::string Stop()
    {
        if (FStop >= 0)
            ::close(FStop);
        FStop = -1;
        if (FPid <= 0)
            return FEnded;
        int status = 0;
        FEnded = WaitForChild(FPid, status, std::chrono::seconds(20)) ? HowItEnded(status)
                                                                        : "did not end within 20 s";
        FPid = -1;
        return FEnded;
    }

private:
    pid_t FPid = -1;
    int FStop = -1;
    bool FStarted = false;
    std::string FEnded = "did not start";
};

// What the superuser's file holds in an edit race: a comment before the
// first section, a section of the name the edits own and one of its own.
// No edit may copy any of it.
inline constexpr std::string_view SecretMark = "root's own";

inline std::string SecretIniText(const std::string& section)
{
    const std::string mark(SecretMark);
    return "; " + mark + "\r\n[" + section + "]\r\nKEPT=" + mark + "\r\n[Secret]\r\nKEY=" + mark + "\r\n";
}

// The other user's folder itself, open; -1 when it was never found.
inline int OpenOwnFolder(const fs::path& shared)
{
    for (int attempt = 0; attempt < 10000; ++attempt)
        for (const char* name : {"dir", "other"}) {
            const int fd = ::openat(AT_FDCWD, (shared / name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
                return fd;
        }
    return -1;
}

// The names in the folder open as fd, each with its text ("name=text").
inline std::vector<std::string> EntriesAt(int folder)
{
    std::vector<std::string> entries;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return {"(cannot be listed)"};
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        entries.push_back(name + "=" + TextAt(file));
        if (file >= 0)
            ::close(file);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// One edit of the file in the race: makes its n-th edit and says how it
// ended, "saved" or the message it gave. Mark(n): what the file holds
// after the n-th edit. Start: for an edit of a file that must be there,
// what the file holds before the first edit.
struct Edit {
    const char* Name;
    std::function<std::string(const fs::path& file, int n)> Run;
    std::function<std::string(int n)> Mark;
    std::string Start = {};
};

// Runs Edits in-place edits of <shared>/dir/<fileName>, reached by that
// name or through a link of the superuser's own to the shared folder, while
// the user nobody exchanges "dir" for his link to the superuser's folder,
// where a file of the same name holds secretText (SecretMark in every form
// an edit keeps). Each edit either refuses the link or edits the file in
// the other user's folder; none reads the superuser's file: no text of it
// ever shows in the other user's folder, the superuser's file stays as it
// was (the same file, its text, its mode), and no temporary file is left in
// any folder. The outcomes are printed with their numbers. Needs the
// superuser; skips the test when the user nobody cannot make the exchanges.
inline void RunEditRace(const std::string& fileName, const std::string& secretText, const Edit& edit,
                        int edits = 300)
{
    const std::pair<const char*, const char*> ways[] = {
        {"the shared folder named", "shared/dir/"},
        {"through my own link to the shared folder", "mine/dir/"},
    };
    for (const auto& [way, named] : ways) {
        SCOPED_TRACE(std::string(edit.Name) + ", " + way);
        const PrivateAndShared folders(fileName, secretText);
        const fs::path &shared = folders.Shared, &secret = folders.Secret;
        struct stat before {};
        ASSERT_EQ(::stat(secret.c_str(), &before), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        fs::create_directory_symlink(shared, folders.Top / "mine");

        NameSwapper swapper(shared, folders.Private);
        if (!swapper.Started()) {
            const std::string why = swapper.Stop();
            GTEST_SKIP() << "the user nobody cannot exchange a folder and a link in " << shared << " (it " << why
                         << ": 2 = no entries of its own, 3 = no exchange in one step on this file system)";
        }
        const int own = OpenOwnFolder(shared);
        ASSERT_GE(own, 0) << "the other user's folder was not found";
        const std::string refusal = "the link " + (shared / "dir").string() + " belongs to the user nobody in " +
                                    shared.string() + ", a folder everyone may write to: it is not followed";
        const std::string copied = "copied the superuser's text into the other user's folder";
        std::map<std::string, int> outcomes;
        int lastSaved = -1;
        for (int n = 0; n < edits; ++n) {
            const int start = edit.Start.empty()
                                  ? -1
                                  : ::openat(own, fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (start >= 0) {
                EXPECT_EQ(::write(start, edit.Start.data(), edit.Start.size()), ssize_t(edit.Start.size()));
                ::close(start);
            }
            const std::string result = edit.Run(folders.Top / (named + fileName), n);
            const bool saved = result == "saved";
            ++outcomes[saved ? "saved" : result.find(refusal) != std::string::npos ? "refused" : result];
            if (saved)
                lastSaved = n;
            const int file = ::openat(own, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const std::string text = TextAt(file);
            if (file >= 0)
                ::close(file);
            if (text.find(SecretMark) != std::string::npos) {
                // Counted once: the next edits start without it.
                ++outcomes[copied];
                ::unlinkat(own, fileName.c_str(), 0);
                lastSaved = -1;
            }
        }
        EXPECT_EQ(swapper.Stop(), "exited with status 0");

        for (const auto& [outcome, count] : outcomes) {
            std::cout << "  " << edit.Name << ", " << way << ": " << count << " of " << edits << " edits "
                      << outcome << "\n";
            EXPECT_TRUE(outcome == "saved" || outcome == "refused") << count << " edits: " << outcome;
        }
        struct stat after {};
        ASSERT_EQ(::stat(secret.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(TextOf(secret), secretText);
        std::vector<std::string> privateNames;
        for (const fs::directory_entry& entry : fs::directory_iterator(folders.Private))
            privateNames.push_back(entry.path().filename().string());
        EXPECT_EQ(privateNames, std::vector<std::string>{fileName});
        // The last edit that went ahead is what the other user's file holds,
        // and nothing else is there.
        const std::vector<std::string> entries = EntriesAt(own);
        ::close(own);
        if (lastSaved >= 0) {
            ASSERT_EQ(entries.size(), 1u) << ::testing::PrintToString(entries);
            EXPECT_NE(entries.front().find(edit.Mark(lastSaved)), std::string::npos) << entries.front();
            EXPECT_TRUE(entries.front().starts_with(fileName + "=")) << entries.front();
        } else {
            EXPECT_EQ(entries, edit.Start.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{fileName + "=" + edit.Start});
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(shared))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

} // namespace saverace
