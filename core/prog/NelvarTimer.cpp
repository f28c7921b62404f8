#include "core/prog/NelvarTimer.h"

#include <cmath>
#include <cstdio>

#include "core/base/ISPDefs.h"
#include "core/prog/Clock.h"

namespace {

[[noreturn]] void TooLow(long double step)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2Lf", step);
    throw Exception(std::string("Delay too low.\r\nMin allowed ") + text + " microsec");
}

} // namespace

TNelvarTimer::TNelvarTimer(double measureSeconds)
{
    Clock& clock = TheClock();
    const uint64_t frequency = clock.CounterFrequency();
    if (frequency > 0) {
        FCounterFrequency = static_cast<int64_t>(frequency);
        QuantumTimerMinmicrosec = 1'000'000.0L / frequency;
        QuantumTimerExists = true;
    }
    FCPU = std::make_unique<TCPUID>(measureSeconds);
    if (FCPU->HasTSC() && QuantumTimerExists) {
        const int64_t ticks = FCPU->MeasureTicks(measureSeconds);
        if (ticks > 0) {
            TickTimerExists = true;
            TimeStampTimerMinmicrosec = 1'000'000.0L / ticks;
            FTicksPerSecond = ticks;
        }
    }
    ExactCPUSpeed = FCPU->ProcessorSpeed;
}

void TNelvarTimer::DelayQT(long double microseconds)
{
    if (!QuantumTimerExists || QuantumTimerMinmicrosec > microseconds)
        TooLow(FCounterFrequency > 0 ? 1'000'000.0L / FCounterFrequency : 0);
    // "exceeds": BusyWaitCounts waits for more than the count given
    const long double counts = microseconds * FCounterFrequency / 1'000'000.0L;
    TheClock().BusyWaitCounts(static_cast<uint64_t>(std::floor(counts)));
}

void TNelvarTimer::DelayTS(long double microseconds)
{
    if (!TickTimerExists || TimeStampTimerMinmicrosec > microseconds)
        TooLow(FTicksPerSecond > 0 ? 1'000'000.0L / FTicksPerSecond : 0);
    const uint64_t ticks = static_cast<uint64_t>(microseconds * FTicksPerSecond / 1'000'000.0L);
    const uint64_t start = FCPU->ReadTSC();
    while (FCPU->ReadTSC() - start <= ticks)
        FCPU->UpdateTimeStamp();
}
