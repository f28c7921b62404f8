// Runs a piece of a test in a child process: one that may block for ever
// (a save that opened a FIFO), or one that must run as a user who is not the
// superuser (the tests run as root here and on CI). Every wait for a child
// has a time limit, a child that fails is reported at once, and no child
// outlives the test process.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The user and group "nobody".
inline constexpr uid_t NobodyUser = 65534;
inline constexpr gid_t NobodyGroup = 65534;

// How long RunInChild waits for its child (a slow machine under the
// sanitizers takes a second or two for the slowest piece).
inline constexpr std::chrono::seconds ChildTimeLimit{20};

// Called first in a forked child: the child is killed when Parent ends (a
// test stopped at its time limit leaves nothing running behind it).
inline void EndWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);
}

// Gives up the superuser's rights for nobody's; false when that fails.
inline bool BecomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NobodyGroup, NobodyGroup, NobodyGroup) == 0 &&
           ::setresuid(NobodyUser, NobodyUser, NobodyUser) == 0;
}

// "exited with status 2", "was killed by signal 9".
inline std::string HowItEnded(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended with wait status " + std::to_string(status);
}

// Waits at most Limit for the child Pid to end; true with its Status when it
// did, else it is killed (and reaped) and the answer is false.
inline bool WaitForChild(pid_t pid, int& status, std::chrono::milliseconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= giveUp) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        ::usleep(2000);
    }
}

// Reads Fd until its end (every write end closed) or until GiveUp; nothing
// when the time ran out first. The caller must have closed its own write end.
inline std::optional<std::string> ReadToEnd(int fd, std::chrono::steady_clock::time_point giveUp)
{
    std::string text;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (got == 0)
            return text;
        else if (errno != EINTR)
            return text;
    }
}

// Runs work in a child process, as nobody when asNobody (which needs the
// superuser), and answers what work answered; "the child did not end within
// 20 s" when it was killed, "cannot become nobody" when it could not give up
// its rights, "the child was killed by signal 6" (and what it had said)
// when it did not end normally. An exception of work is answered as
// "exception: " + what().
inline std::string RunInChild(const std::function<std::string()>& work, bool asNobody = false)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return "no child process";
    }
    if (child == 0) {
        EndWithParent(parent);
        ::close(pipeFds[0]);
        std::string result;
        if (asNobody && !BecomeNobody()) {
            result = "cannot become nobody";
        } else {
            try {
                result = work();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            }
        }
        for (size_t done = 0; done < result.size();) {
            const ssize_t wrote = ::write(pipeFds[1], result.data() + done, result.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                ::_exit(3);
            done += static_cast<size_t>(wrote);
        }
        ::_exit(0);
    }
    // Only the child may hold the write end: the read ends when the child does.
    ::close(pipeFds[1]);
    const auto giveUp = std::chrono::steady_clock::now() + ChildTimeLimit;
    const std::optional<std::string> said = ReadToEnd(pipeFds[0], giveUp);
    ::close(pipeFds[0]);
    int status = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    // (Its pipe closes a moment before it can be reaped.)
    if (!said || !WaitForChild(child, status, std::max(left, std::chrono::milliseconds(1000))))
        return "the child did not end within " + std::to_string(ChildTimeLimit.count()) + " s";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child " + HowItEnded(status) + (said->empty() ? "" : ": " + *said);
    return *said;
}

// Empty when the user nobody can pass into Folder and make entries in it
// (every folder above it must let nobody through); else why not, for a test
// that runs a part as nobody to skip with. Needs the superuser.
inline std::string WhyNobodyCannotWriteIn(const std::filesystem::path& folder)
{
    const std::string answer = RunInChild(
        [&] { return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : std::string(std::strerror(errno)); },
        true);
    return answer.empty() ? std::string() : "the user nobody cannot make entries in " + folder.string() + ": " + answer;
}
