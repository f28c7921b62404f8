#include "core/prog/rdtsc.h"

#include <cfenv>
#include <cmath>

#include "core/prog/Clock.h"

namespace {

uint32_t CpuMHzCache = 0;
bool Calibrated = false;
long double MsPerTick = 0;
long double MicrosecondsPerTick = 0;
long double NanosecondsPerTick = 0;

// The rate a counter without a time-stamp source runs at: ReadTimeStamp then
// counts nanoseconds.
constexpr uint32_t FallbackMHz = 1000;

} // namespace

uint64_t ReadTimeStamp()
{
    Clock& clock = TheClock();
    if (clock.HasTimeStamp())
        return clock.TimeStamp();
    return clock.NowMicroseconds() * 1000;
}

double MeasureMHz(uint32_t milliseconds)
{
    Clock& clock = TheClock();
    const uint64_t frequency = clock.CounterFrequency();
    if (frequency == 0)
        return 0;
    const uint64_t c0 = clock.CounterValue();
    const uint64_t t0 = ReadTimeStamp();
    clock.SleepMilliseconds(milliseconds);
    const uint64_t t1 = ReadTimeStamp();
    const uint64_t c1 = clock.CounterValue();
    const uint64_t elapsedUs = (c1 - c0) * 1'000'000 / frequency;
    if (elapsedUs == 0)
        return 0;
    return static_cast<double>(t1 - t0) / static_cast<double>(elapsedUs);
}

uint16_t CpuMHz()
{
    if (CpuMHzCache != 0)
        return static_cast<uint16_t>(CpuMHzCache & 0xFFFF);
    Clock& clock = TheClock();
    uint32_t mhz = clock.HasTimeStamp() ? clock.StatedProcessorMHz() : FallbackMHz;
    if (mhz == 0)
        mhz = static_cast<uint32_t>(static_cast<uint16_t>(MeasureMHz(MeasureTimeMs) + 0.5));
    if (mhz == 0)
        mhz = FallbackMHz; // never compute the factors from a zero rate
    CpuMHzCache = mhz;
    MsPerTick = 0.001L / mhz;
    MicrosecondsPerTick = 1.0L / mhz;
    NanosecondsPerTick = 1000.0L / mhz;
    Calibrated = true;
    return static_cast<uint16_t>(CpuMHzCache & 0xFFFF);
}

int64_t NanosecondsToTicks(uint32_t nanoseconds)
{
    if (!Calibrated)
        CpuMHz();
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double ticks = std::nearbyint(static_cast<long double>(nanoseconds) / NanosecondsPerTick);
    std::fesetround(saved);
    return static_cast<int64_t>(ticks);
}

void ResetCpuMHz()
{
    CpuMHzCache = 0;
    Calibrated = false;
    MsPerTick = MicrosecondsPerTick = NanosecondsPerTick = 0;
}
