#include "core/prog/Clock.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QUELTA_HAVE_TSC 1
#endif

namespace {

uint64_t SteadyNs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

Clock* InstalledClock = nullptr;

} // namespace

uint64_t SteadyClock::NowMicroseconds() { return SteadyNs() / 1000; }

void SteadyClock::SleepMilliseconds(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SteadyClock::BusyWaitMicroseconds(double us)
{
    if (us <= 0)
        return;
    const uint64_t end = SteadyNs() + static_cast<uint64_t>(us * 1000.0);
    while (SteadyNs() < end) {
    }
}

uint64_t SteadyClock::CounterValue() { return SteadyNs() / 100; }

void SteadyClock::BusyWaitCounts(uint64_t counts)
{
    const uint64_t start = CounterValue();
    while (CounterValue() - start <= counts) {
    }
}

bool SteadyClock::HasTimeStamp()
{
#ifdef QUELTA_HAVE_TSC
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (d & (1u << 4)) != 0;
#else
    return false;
#endif
}

uint64_t SteadyClock::TimeStamp()
{
#ifdef QUELTA_HAVE_TSC
    static const bool has = HasTimeStamp();
    if (has)
        return __rdtsc();
#endif
    return 0;
}

uint32_t SteadyClock::StatedProcessorMHz()
{
    std::ifstream in("/proc/cpuinfo");
    return StatedMHzOf(in);
}

uint32_t StatedMHzOf(std::istream& cpuinfo)
{
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("cpu MHz", 0) != 0)
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The kernel writes a point whatever the program's locale (std::stod
        // would stop at it under a desktop's decimal-comma locale).
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        double mhz = 0;
        if (start != std::string::npos &&
            std::from_chars(line.data() + start, line.data() + line.size(), mhz).ec == std::errc() && mhz >= 1.0 &&
            mhz < 1.0e6)
            return static_cast<uint32_t>(mhz + 0.5);
        return 0;
    }
    return 0;
}

Clock& TheClock()
{
    static SteadyClock real;
    return InstalledClock ? *InstalledClock : real;
}

void InstallClock(Clock* clock) { InstalledClock = clock; }

ScopedClock::ScopedClock(Clock& clock) : FPrevious(InstalledClock) { InstalledClock = &clock; }

ScopedClock::~ScopedClock() { InstalledClock = FPrevious; }
