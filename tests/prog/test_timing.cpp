// The processor clock rate, the tick conversion, processor identification
// and the precision delays, on a virtual clock.
#include <gtest/gtest.h>

#include <sstream>

#include "core/base/ISPDefs.h"
#include "core/prog/CPUID.h"
#include "core/prog/NelvarTimer.h"
#include "core/prog/rdtsc.h"
#include "sim/avr/VirtualClock.h"
#include "tests/base/DecimalComma.h"

namespace {

class Timing : public ::testing::Test {
protected:
    void SetUp() override { ResetCpuMHz(); }
    void TearDown() override { ResetCpuMHz(); }
    VirtualClock VClock;
    ScopedClock Scoped{VClock};
};

} // namespace

TEST_F(Timing, StatedRateIsTakenWithoutMeasuring)
{
    VClock.SetStatedProcessorMHz(2400);
    EXPECT_EQ(CpuMHz(), 2400);
    EXPECT_EQ(VClock.SleepCount(), 0u);
    EXPECT_EQ(NanosecondsToTicks(1000), 2400);
    EXPECT_EQ(NanosecondsToTicks(0), 0);
    // a second call keeps the rate found first
    VClock.SetStatedProcessorMHz(3000);
    EXPECT_EQ(CpuMHz(), 2400);
}

// /proc/cpuinfo writes its rate with a point, also when the program runs in a
// desktop's decimal-comma locale.
TEST(StatedRate, ReadWithAPointInAnyLocale)
{
    DecimalComma comma;
    if (!comma.Active())
        GTEST_SKIP() << comma.Why();
    const std::pair<const char*, uint32_t> cases[] = {
        {"processor\t: 0\ncpu MHz\t\t: 2399.612\ncache size\t: 512 KB\n", 2400},
        {"cpu MHz\t\t: 800.000\ncpu MHz\t\t: 3600.000\n", 800}, // the first processor's
        {"cpu MHz\t\t: 3593.4\n", 3593},
        {"cpu MHz\t\t: fast\n", 0},
        {"cpu MHz\t\t: 0.5\n", 0},
        {"model name\t: some processor\n", 0},
    };
    for (const auto& [text, mhz] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(StatedMHzOf(in), mhz) << text;
    }
}

TEST_F(Timing, MissingRateIsMeasuredAndRounded)
{
    VClock.SetStatedProcessorMHz(0);
    VClock.SetProcessorMHz(1999.6);
    EXPECT_NEAR(MeasureMHz(200), 1999.6, 0.01);
    EXPECT_EQ(CpuMHz(), 2000);
    EXPECT_EQ(NanosecondsToTicks(1000), 2000);
}

TEST_F(Timing, NoRateNeverDividesByZero)
{
    // no time-stamp counter: the counter stands in in nanoseconds
    VClock.SetProcessorMHz(0);
    EXPECT_EQ(CpuMHz(), 1000);
    EXPECT_EQ(NanosecondsToTicks(1234), 1234);
    ResetCpuMHz();
    // a counter but nothing to measure it against
    VClock.SetProcessorMHz(2400);
    VClock.SetCounterFrequency(0);
    EXPECT_EQ(MeasureMHz(200), 0.0);
    EXPECT_EQ(CpuMHz(), 1000);
    EXPECT_EQ(NanosecondsToTicks(500), 500);
}

TEST_F(Timing, TicksRoundToNearestWithTiesToEven)
{
    VClock.SetStatedProcessorMHz(500); // two nanoseconds per tick
    const std::pair<uint32_t, int64_t> cases[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {4, 2}, {4000000000u, 2000000000}};
    for (const auto& [ns, ticks] : cases)
        EXPECT_EQ(NanosecondsToTicks(ns), ticks) << ns;
}

TEST(ProcessorDescription, Table)
{
    struct Case {
        bool Cpuid;
        int Family, Model, Type;
        const char* Text;
    };
    const Case cases[] = {
        {true, 6, 3, 0, "Intel Pentium II"},
        {true, 6, 1, 1, "Intel Pentium Pro Overdrive"},
        {true, 6, 10, 0, "Unknown Type"},
        {true, 15, 2, 0, "Unknown Pentium model"},
        {true, 4, 8, 1, "Intel 486 Overdrive DX4"},
        {true, 4, 0, 0, "Intel 486 DX"},
        {true, 5, 4, 0, "Intel Pentium MMX 166/200 Mhz"},
        {true, 5, 9, 0, "Intel Pentium"},
        {true, 3, 0, 0, "Unknown Type"},
        {false, 0, 0, 0, "Unknown Type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCPUID::Describe(c.Cpuid, c.Family, c.Model, c.Type), c.Text) << c.Family << "/" << c.Model;
}

TEST_F(Timing, PrecisionDelays)
{
    VClock.SetProcessorMHz(2400);
    TNelvarTimer timer;
    EXPECT_TRUE(timer.QuantumTimerExists);
    EXPECT_NEAR(double(timer.QuantumTimerMinmicrosec), 0.1, 1e-9);
    try {
        timer.DelayQT(0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Delay too low.\r\nMin allowed 0.10 microsec");
    }
    EXPECT_NO_THROW(timer.DelayQT(0.1)); // one step is accepted
    uint64_t before = VClock.NowNs();
    timer.DelayQT(1000);
    EXPECT_GE(VClock.NowNs() - before, 1'000'000u);
    if (timer.TickTimerExists) {
        EXPECT_NEAR(timer.ExactCPUSpeed, 2400, 1);
        before = VClock.NowNs();
        timer.DelayTS(10);
        EXPECT_GE(VClock.NowNs() - before, 10'000u);
        EXPECT_THROW(timer.DelayTS(0), Exception);
    }
}
