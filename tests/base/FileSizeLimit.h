// A way to make writes fail half-way, as on a full disk, even when the tests
// run as root.
#pragma once

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

// While it lives, no file of this process can grow beyond `bytes`: a write
// past it fails with EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : FOldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        FSet = ::getrlimit(RLIMIT_FSIZE, &FOld) == 0;
        const rlimit limit{bytes, FOld.rlim_max};
        FSet = FSet && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        EXPECT_TRUE(FSet) << "the file size limit could not be set";
    }
    ~FileSizeLimit()
    {
        if (FSet)
            ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*FOldHandler)(int);
    rlimit FOld{};
    bool FSet = false;
};
