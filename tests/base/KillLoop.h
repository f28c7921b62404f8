// Work done in real processes that are killed with SIGKILL at random moments:
// a child is forked again and again, each one killed after a random wait,
// and the test looks at what the killed child left behind.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"

struct TKillPlan {
    int Starts = 100;                          // children started one after the other
    std::chrono::microseconds MaxWait{2000};   // the random wait before the kill
    int LetFinishEvery = 0;                    // every n-th child ends on its own (0: none)
    // Polled after the fork: true once the child is at work. The random wait
    // starts then, so that a slow machine still kills children at work.
    std::function<bool()> Started;
    unsigned Seed = 20261214;
    // A child let finish that has not ended by then is killed and counted
    // as an error.
    std::chrono::seconds FinishLimit{60};
};

struct TKillFigures {
    int Starts = 0;
    int Kills = 0;   // children killed while at work
    int Exits = 0;   // children that ended on their own (code 0)
    int Errors = 0;  // children that ended with another code, or hung
};

// Forks Child Plan.Starts times, one after the other, kills each child after
// a random wait (the ones let finish are waited for), and runs AfterEach
// once it is gone. Child ends the process itself with _exit, or returns:
// code 0 when its work is done.
inline TKillFigures KillRepeatedly(const TKillPlan& plan, const std::function<void()>& child,
                                   const std::function<void()>& afterEach = {})
{
    TKillFigures figures;
    std::mt19937 random(plan.Seed);
    for (int start = 1; start <= plan.Starts; ++start) {
        const auto wait = std::chrono::microseconds(random() % static_cast<unsigned>(plan.MaxWait.count() + 1));
        const bool letFinish = plan.LetFinishEvery > 0 && start % plan.LetFinishEvery == 0;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0)
            break;
        if (pid == 0) {
            EndWithParent(parent);
            try {
                child();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ++figures.Starts;
        int status = 0;
        bool gone = false;
        if (!letFinish) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (plan.Started && !plan.Started() && std::chrono::steady_clock::now() < giveUp) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    gone = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            if (!gone) {
                std::this_thread::sleep_for(wait);
                ::kill(pid, SIGKILL);
            }
        }
        bool hung = false;
        if (!gone && letFinish)
            hung = !WaitForChild(pid, status, plan.FinishLimit);
        else if (!gone)
            ::waitpid(pid, &status, 0);
        if (hung)
            ++figures.Errors;
        else if (WIFSIGNALED(status))
            ++figures.Kills;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++figures.Exits;
        else
            ++figures.Errors;
        if (afterEach)
            afterEach();
    }
    return figures;
}
