// A virtual clock for simulated runs: time moves only when someone waits,
// sleeps or reads the clock (each read can cost a little time, so polling
// loops end). The total is the modeled time of a run.
#pragma once

#include <cstdint>

#include "core/prog/Clock.h"

class VirtualClock : public Clock {
public:
    VirtualClock() = default;

    // --- Clock ---
    uint64_t NowMicroseconds() override;
    void SleepMilliseconds(uint32_t ms) override;
    void BusyWaitMicroseconds(double us) override;
    uint64_t CounterValue() override;
    uint64_t CounterFrequency() override { return FCounterFrequency; }
    void BusyWaitCounts(uint64_t counts) override;
    bool HasTimeStamp() override { return FProcessorMHz > 0; }
    uint64_t TimeStamp() override;
    uint32_t StatedProcessorMHz() override { return FStatedMHz; }

    // --- the simulation's side ---
    uint64_t NowNs() const { return FNowNs; }
    void Advance(uint64_t ns) { FNowNs += ns; }
    // Time that every read of the clock costs (default 50 ns).
    void SetReadCostNs(uint64_t ns) { FReadCostNs = ns; }
    // The time-stamp counter's rate in MHz (fractions allowed); 0 = no counter.
    void SetProcessorMHz(double mhz) { FProcessorMHz = mhz; }
    // What the "operating system" states as processor clock; 0 = nothing.
    void SetStatedProcessorMHz(uint32_t mhz) { FStatedMHz = mhz; }
    void SetCounterFrequency(uint64_t hz) { FCounterFrequency = hz; }
    // Number of sleeps of at least 1 ms since creation.
    uint64_t SleepCount() const { return FSleeps; }

private:
    uint64_t FNowNs = 0;
    uint64_t FReadCostNs = 50;
    double FProcessorMHz = 2400.0;
    uint32_t FStatedMHz = 0;
    uint64_t FCounterFrequency = 10'000'000;
    uint64_t FSleeps = 0;
};
