// The time source of the programmer drivers. Every wait of a driver goes
// through the installed Clock, so a simulated run can use a virtual clock
// (sim/avr/VirtualClock.h) and finish at once while still counting the time
// the hardware would have needed.
#pragma once

#include <cstdint>
#include <iosfwd>

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time in microseconds since an arbitrary start.
    virtual uint64_t NowMicroseconds() = 0;
    // Gives the processor away for at least ms milliseconds.
    virtual void SleepMilliseconds(uint32_t ms) = 0;
    // Busy-waits at least us microseconds (no yielding).
    virtual void BusyWaitMicroseconds(double us) = 0;

    // The performance counter: a free-running count of CounterFrequency()
    // steps per second. A frequency of 0 means there is no such counter.
    virtual uint64_t CounterValue() = 0;
    virtual uint64_t CounterFrequency() = 0;
    // Busy-waits until the performance counter has advanced by more than counts.
    virtual void BusyWaitCounts(uint64_t counts) = 0;

    // The processor's time-stamp counter; 0 when HasTimeStamp() is false.
    virtual bool HasTimeStamp() = 0;
    virtual uint64_t TimeStamp() = 0;
    // The processor clock in MHz as the operating system states it (the
    // "cpu MHz" of /proc/cpuinfo); 0 when it states none.
    virtual uint32_t StatedProcessorMHz() = 0;
};

// The real clock: std::chrono::steady_clock, the time-stamp counter on x86
// (elsewhere the steady clock stands in for it), and a performance counter of
// 10 MHz derived from the steady clock.
class SteadyClock : public Clock {
public:
    uint64_t NowMicroseconds() override;
    void SleepMilliseconds(uint32_t ms) override;
    void BusyWaitMicroseconds(double us) override;
    uint64_t CounterValue() override;
    uint64_t CounterFrequency() override { return 10'000'000; }
    void BusyWaitCounts(uint64_t counts) override;
    bool HasTimeStamp() override;
    uint64_t TimeStamp() override;
    uint32_t StatedProcessorMHz() override;
};

// The "cpu MHz" of a /proc/cpuinfo text, rounded; 0 when it states none.
uint32_t StatedMHzOf(std::istream& cpuinfo);

// The clock the drivers use: the installed one, else a program-wide SteadyClock.
Clock& TheClock();
// Installs a clock (not owned); nullptr goes back to the real clock.
void InstallClock(Clock* clock);

// Installs a clock for the lifetime of the object and puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* FPrevious;
};
