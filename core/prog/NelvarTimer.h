// Precision delays in microseconds: busy waits on the performance counter
// (DelayQT) or on the processor's time-stamp counter (DelayTS). The rates are
// measured once at creation, over short windows.
#pragma once

#include <cstdint>
#include <memory>

#include "core/prog/CPUID.h"

class TNelvarTimer {
public:
    explicit TNelvarTimer(double measureSeconds = 0.02);

    bool QuantumTimerExists = false;
    long double QuantumTimerMinmicrosec = 0;   // one performance-counter step in us
    long double TimeStampTimerMinmicrosec = 0; // one time-stamp tick in us
    bool TickTimerExists = false;
    double ExactCPUSpeed = 0;                  // MHz

    // Raise Exception "Delay too low.\r\nMin allowed N.NN microsec" when the
    // delay is shorter than one step of the counter.
    void DelayQT(long double microseconds);
    void DelayTS(long double microseconds);

    const TCPUID& CPU() const { return *FCPU; }

private:
    int64_t FCounterFrequency = 0;
    int64_t FTicksPerSecond = 0;
    std::unique_ptr<TCPUID> FCPU;
};
