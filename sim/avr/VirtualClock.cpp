#include "sim/avr/VirtualClock.h"

#include <cmath>

uint64_t VirtualClock::NowMicroseconds()
{
    FNowNs += FReadCostNs;
    return FNowNs / 1000;
}

void VirtualClock::SleepMilliseconds(uint32_t ms)
{
    if (ms > 0)
        ++FSleeps;
    Advance(uint64_t(ms) * 1'000'000);
}

void VirtualClock::BusyWaitMicroseconds(double us)
{
    if (us > 0)
        Advance(static_cast<uint64_t>(std::ceil(us * 1000.0)));
}

uint64_t VirtualClock::CounterValue()
{
    FNowNs += FReadCostNs;
    if (FCounterFrequency == 0)
        return 0;
    // counts = ns * f / 1e9, without overflow for long runs
    const uint64_t sec = FNowNs / 1'000'000'000;
    const uint64_t rem = FNowNs % 1'000'000'000;
    return sec * FCounterFrequency + rem * FCounterFrequency / 1'000'000'000;
}

void VirtualClock::BusyWaitCounts(uint64_t counts)
{
    if (FCounterFrequency == 0)
        return;
    // "more than counts": one count further
    const double ns = double(counts + 1) * 1e9 / double(FCounterFrequency);
    Advance(static_cast<uint64_t>(std::ceil(ns)));
}

uint64_t VirtualClock::TimeStamp()
{
    FNowNs += FReadCostNs;
    if (FProcessorMHz <= 0)
        return 0;
    return static_cast<uint64_t>(double(FNowNs) * FProcessorMHz / 1000.0);
}
