// Runs a piece of a test in a child process: one that may block for ever
// (a save that opened a FIFO), or one that must run as a user who is not the
// superuser (the tests run as root here and on CI).
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The user and group "nobody".
inline constexpr uid_t NobodyUser = 65534;
inline constexpr gid_t NobodyGroup = 65534;

// Runs work in a child process, as nobody when asNobody (which needs the
// superuser), and answers what work answered; "the child did not end within
// 5 s" when it was killed, "cannot become nobody" when it could not give up
// its rights. An exception of work is answered as "exception: " + what().
inline std::string RunInChild(const std::function<std::string()>& work, bool asNobody = false)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result;
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyGroup, NobodyGroup, NobodyGroup) != 0 ||
                         ::setresuid(NobodyUser, NobodyUser, NobodyUser) != 0)) {
            result = "cannot become nobody";
        } else {
            try {
                result = work();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            }
        }
        (void)!::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::string result;
            char buffer[512];
            ssize_t got;
            while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
                result.append(buffer, static_cast<size_t>(got));
            ::close(pipeFds[0]);
            return result;
        }
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFds[0]);
    return "the child did not end within 5 s";
}
