// The processor's time-stamp counter and clock rate, for converting
// nanoseconds into counter ticks. The rate is found once per run: from what
// the operating system states, else by a short measurement of the counter
// against the performance counter. Everything goes through TheClock(), so a
// virtual clock gives a virtual processor.
#pragma once

#include <cstdint>

// Length of the measuring sleep in milliseconds.
inline constexpr uint32_t MeasureTimeMs = 200;

// The time-stamp counter (the steady clock in nanoseconds where the processor has none).
uint64_t ReadTimeStamp();
// The processor clock in MHz, found on the first call. Never 0: when neither
// the stated rate nor a measurement gives one, the counter is taken to run
// at 1000 MHz (nanoseconds).
uint16_t CpuMHz();
// Ticks in that many nanoseconds, rounded to nearest (ties to even).
int64_t NanosecondsToTicks(uint32_t nanoseconds);
// Counter ticks per microsecond over a sleep of that length; 0 when nothing could be measured.
double MeasureMHz(uint32_t milliseconds);
// Forgets the rate found (tests; a changed clock).
void ResetCpuMHz();
