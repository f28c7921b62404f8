#include "core/process/WinExecAndWait.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Spawn attributes that start the child at normal scheduling with no blocked
// signals, whatever the calling thread runs at (drivers raise their threads to
// real-time scheduling during timing-critical transfers).
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        if (!ok_)
            return;
        sigset_t none;
        sigemptyset(&none);
        sched_param normal {};
        normal.sched_priority = 0;
        ok_ = posix_spawnattr_setsigmask(&attr_, &none) == 0
            && posix_spawnattr_setschedpolicy(&attr_, SCHED_OTHER) == 0
            && posix_spawnattr_setschedparam(&attr_, &normal) == 0
            && posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSCHEDULER) == 0;
    }
    ~SpawnAttributes()
    {
        posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_ {};
    bool ok_ = false;
};

} // namespace

namespace {

int SpawnAndWait(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions, int* exitCode)
{
    if (exitCode)
        *exitCode = -1;
    if (args.empty() || args.front().empty())
        return 0;

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (!attributes.ok())
        return 0;

    const std::string& program = args.front();
    pid_t pid = 0;
    // Like the Windows loader, a bare program name is searched on the PATH;
    // a name with a folder is taken as it is.
    const bool searchPath = program.find('/') == std::string::npos;
    int rc = searchPath
        ? posix_spawnp(&pid, program.c_str(), actions, attributes.get(), argv.data(), environ)
        : posix_spawn(&pid, program.c_str(), actions, attributes.get(), argv.data(), environ);
    if (rc != 0)
        return 0;

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return -1;
}

} // namespace

int WinExecAndWait(const std::vector<std::string>& args, int /*showWindow*/, int* exitCode)
{
    return SpawnAndWait(args, nullptr, exitCode);
}

int WinExecAndWait(const std::vector<std::string>& args, int /*showWindow*/, int* exitCode,
                   const std::string& outputFile)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    const bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0
        && posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0
        && posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
    const int result = ok ? SpawnAndWait(args, &actions, exitCode) : 0;
    posix_spawn_file_actions_destroy(&actions);
    return result;
}
