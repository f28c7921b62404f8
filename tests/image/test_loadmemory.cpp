// The memory a load takes follows the image, not the file: a large file is
// read in blocks, whatever its first bytes suggest. Measured as the growth
// of the peak resident memory of a child process that runs one load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/image/FileLoader.h"
#include "tests/image/ImageTestUtil.h"

using namespace imgtest;

namespace {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// What the child saw of its load.
struct ChildLoad {
    int Result = 0;
    bool TooLarge = false;
    long GrowthKiB = -1;  // the peak during the load less the memory before it; -1 unmeasured
    char Error[200] = {};
};

// Runs load in a child process whose peak memory is reset just before it,
// and answers what the child reported; waits at most a minute.
ChildLoad LoadInChild(const std::function<int(TLoadReport&)>& load)
{
    int fds[2];
    if (pipe(fds) != 0)
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildLoad out;
        FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        const bool reset = clear && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0;
        const long before = StatusKiB("VmRSS");
        TLoadReport report;
        out.Result = load(report);
        out.TooLarge = report.TooLarge;
        std::snprintf(out.Error, sizeof out.Error, "%s", report.Error.c_str());
        if (reset && before >= 0)
            out.GrowthKiB = StatusKiB("VmHWM") - before;
        const bool written = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    ChildLoad in;
    pollfd p{fds[0], POLLIN, 0};
    if (pid < 0 || poll(&p, 1, 60000) != 1 || read(fds[0], &in, sizeof in) != static_cast<ssize_t>(sizeof in)) {
        ADD_FAILURE() << "the child process gave no answer within a minute";
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return in;
}

} // namespace

// A 60 MB file that begins 'A', 00 (as UTF-16LE text would, and here one
// line of 30 million characters as such) is binary data, far longer than
// the image of 256 KiB: refused for its size, read in blocks to learn so.
TEST(LoadMemory, ALargeFileBeginningLikeUtf16IsReadInBlocks)
{
    TempDir dir;
    const std::string name = dir.File("large.eep");
    {
        std::string chunk;
        for (int k = 0; k < 500000; ++k)
            chunk += std::string("A\0", 2);
        std::ofstream out(name, std::ios::binary);
        for (int k = 0; k < 60; ++k)
            out << chunk;
    }
    ChildLoad child = LoadInChild([&](TLoadReport& report) {
        THexList image = Sized(256 * 1024);
        image.SetValue(0, 0x42);
        return TFileLoader::LoadImageFile(name, image, &report);
    });
    EXPECT_EQ(child.Result, -1);
    EXPECT_TRUE(child.TooLarge);
    EXPECT_EQ(std::string(child.Error), name + ": the file holds 60000000 bytes, more than the 262144 bytes of the image");
    if (child.GrowthKiB < 0)
        GTEST_SKIP() << "the peak memory of a process cannot be reset here (/proc/self/clear_refs)";
    RecordProperty("PeakGrowthKiB", static_cast<int>(child.GrowthKiB));
    // The image (256 KiB of data, 256 KiB of status bytes), a read block,
    // and what the sanitizers keep beside them: far below the file's size.
    EXPECT_LT(child.GrowthKiB, 16 * 1024) << "peak growth in KiB";
}
