// The simulated AVR target and the simulated port: what makes real targets
// hard must be there, so that the drivers' tests mean something.
#include <gtest/gtest.h>

#include <string>

#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/VirtualClock.h"

namespace {

struct Target {
    explicit Target(const AvrPersonality& p) : T(p, Clock) { T.SetReset(false); }

    std::array<uint8_t, 4> Instr(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint64_t half = 5000)
    {
        return {T.TransferByte(a, half), T.TransferByte(b, half), T.TransferByte(c, half), T.TransferByte(d, half)};
    }
    bool Enable() { return Instr(0xAC, 0x53, 0x00, 0x00)[2] == 0x53; }
    void Wait(uint64_t us) { Clock.Advance(us * 1000); }

    VirtualClock Clock;
    AvrSerialTarget T;
};

} // namespace

TEST(AvrTarget, PersonalitiesAreFoundByName)
{
    for (const auto& name : PersonalityNames()) {
        const AvrPersonality* p = FindPersonality(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->Name, name);
        EXPECT_EQ(p->Signature[0], 0x1E);
    }
    EXPECT_EQ(FindPersonality("atmega88"), &PersonalityATmega88());
    EXPECT_EQ(FindPersonality("ATmega8"), nullptr);
}

TEST(AvrTarget, EntersProgrammingModeAndReadsSignature)
{
    Target t(PersonalityATmega128());
    EXPECT_TRUE(t.Enable());
    EXPECT_TRUE(t.T.ProgEnabled());
    EXPECT_EQ(t.Instr(0x30, 0, 0, 0)[3], 0x1E);
    EXPECT_EQ(t.Instr(0x30, 0, 1, 0)[3], 0x97);
    EXPECT_EQ(t.Instr(0x30, 0, 2, 0)[3], 0x02);
    EXPECT_EQ(t.Instr(0x38, 0, 3, 0)[3], 0xB6);
}

TEST(AvrTarget, NoPowerOrResetHighMeansNoAnswer)
{
    Target t(PersonalityATmega88());
    t.T.SetPower(false);
    EXPECT_EQ(t.Instr(0xAC, 0x53, 0, 0), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    t.T.SetPower(true);
    t.T.SetReset(true);
    EXPECT_FALSE(t.Enable());
    t.T.SetReset(false);
    EXPECT_TRUE(t.Enable());
    t.T.SetReset(true); // the CPU runs: programming mode ends
    EXPECT_FALSE(t.T.ProgEnabled());
}

TEST(AvrTarget, BitSlipNeedsResyncByClockPulsesOrReset)
{
    Target t(PersonalityATmega88());
    t.T.SetReset(true);
    t.T.SetBitSlip(2, 1);
    t.T.SetReset(false);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(t.Enable()) << i; // whole instructions never move the phase
    for (int i = 0; i < 6; ++i)
        t.T.PulseSck(5000);
    EXPECT_TRUE(t.Enable());

    t.T.SetReset(true);
    t.T.SetBitSlip(5, 1);
    t.T.SetReset(false);
    EXPECT_FALSE(t.Enable());
    t.T.SetReset(true); // a reset pulse, and the slip is gone
    t.T.SetReset(false);
    EXPECT_TRUE(t.Enable());
}

TEST(AvrTarget, IspClockLimitIsAQuarterOfTheTargetClock)
{
    Target t(PersonalityATmega88()); // 1 MHz with the factory fuses
    EXPECT_DOUBLE_EQ(t.T.MaxSckHz(), 250'000);
    EXPECT_FALSE(t.Enable() && t.Instr(0x30, 0, 1, 0, 1000)[3] == 0x93); // 500 kHz: too fast
    EXPECT_GT(t.T.GarbledBits(), 0u);
    t.T.SetReset(true);
    t.T.SetReset(false);
    EXPECT_TRUE(t.Enable());
    EXPECT_EQ(t.Instr(0x30, 0, 1, 0, 2000)[3], 0x93); // 250 kHz: fine
    t.T.SetClockHz(16e6);
    EXPECT_NEAR(t.T.MaxSckHz(), 16e6 / 6, 1);
}

TEST(AvrTarget, FlashProgrammingOnlyClearsBits)
{
    Target t(PersonalityAT90S8535());
    t.Enable();
    t.Instr(0x40, 0x00, 0x02, 0x0F); // byte 4 (word 2, low byte)
    t.Wait(5000);
    t.Instr(0x40, 0x00, 0x02, 0xF3);
    t.Wait(5000);
    EXPECT_EQ(t.T.Flash()[4], 0x03);
    EXPECT_EQ(t.Instr(0x20, 0x00, 0x02, 0)[3], 0x03);
    t.Instr(0xAC, 0x80, 0, 0);
    t.Wait(10000);
    EXPECT_EQ(t.T.Flash()[4], 0xFF);
}

TEST(AvrTarget, InstructionsDuringAWriteAreLostButPollingAnswers)
{
    Target t(PersonalityAT90S8535());
    t.Enable();
    t.Instr(0xC0, 0x00, 0x10, 0x42); // EEPROM write, 4 ms
    t.Instr(0xC0, 0x00, 0x11, 0x43); // too early: lost
    EXPECT_EQ(t.T.Lost(), 1u);
    EXPECT_EQ(t.Instr(0xA0, 0x00, 0x10, 0)[3], 0x80); // polling: P1 in the first half
    t.Wait(1500);
    EXPECT_EQ(t.Instr(0xA0, 0x00, 0x10, 0)[3], 0xFF); // P2 in the second half
    EXPECT_EQ(t.Instr(0x30, 0x00, 0x00, 0)[3], 0xFF); // any other read is lost
    t.Wait(3000);
    EXPECT_EQ(t.Instr(0xA0, 0x00, 0x10, 0)[3], 0x42);
    EXPECT_EQ(t.T.EEPROM()[0x11], 0xFF);
}

TEST(AvrTarget, FlashAndEEPROMPages)
{
    Target t(PersonalityATmega88());
    t.Enable();
    for (uint8_t i = 0; i < 64; ++i)
        t.Instr(i & 1 ? 0x48 : 0x40, 0x00, static_cast<uint8_t>(i / 2), i);
    t.Instr(0x4C, 0x00, 0x20, 0x00); // page at word 0x20 = byte 0x40
    EXPECT_TRUE(t.T.Busy());
    t.Wait(5000);
    EXPECT_EQ(t.T.Flash()[0x40], 0);
    EXPECT_EQ(t.T.Flash()[0x7F], 63);
    EXPECT_EQ(t.T.Flash()[0x3F], 0xFF);
    // EEPROM page of 4: only the loaded bytes are written
    t.Instr(0xC1, 0x00, 0x01, 0x11);
    t.Instr(0xC1, 0x00, 0x02, 0x22);
    t.Instr(0xC2, 0x00, 0x08, 0x00);
    t.Wait(4000);
    EXPECT_EQ(t.T.EEPROM()[8], 0xFF);
    EXPECT_EQ(t.T.EEPROM()[9], 0x11);
    EXPECT_EQ(t.T.EEPROM()[10], 0x22);
}

TEST(AvrTarget, ExtendedAddressSelectsTheUpperHalf)
{
    Target t(PersonalityATmega2560());
    t.Enable();
    t.Instr(0x4D, 0x00, 0x01, 0x00);
    t.Instr(0x40, 0x00, 0x00, 0x5A);
    t.Instr(0x4C, 0x00, 0x00, 0x00);
    t.Wait(5000);
    EXPECT_EQ(t.T.Flash()[0x20000], 0x5A);
    EXPECT_EQ(t.T.Flash()[0], 0xFF);
    EXPECT_EQ(t.Instr(0x20, 0x00, 0x00, 0)[3], 0x5A);
}

TEST(AvrTarget, FusesAndLockBits)
{
    Target t(PersonalityATmega128());
    t.Enable();
    EXPECT_EQ(t.Instr(0x50, 0x00, 0, 0)[3], 0xE1);
    EXPECT_EQ(t.Instr(0x58, 0x08, 0, 0)[3], 0x99);
    EXPECT_EQ(t.Instr(0x50, 0x08, 0, 0)[3], 0xFD);
    t.Instr(0xAC, 0xA4, 0, 0x00); // extended fuse: two bits exist
    t.Wait(5000);
    EXPECT_EQ(t.Instr(0x50, 0x08, 0, 0)[3], 0xFC);
    t.Instr(0xAC, 0xE0, 0, 0xFC);
    t.Wait(5000);
    t.Instr(0xAC, 0xE0, 0, 0xFF); // lock bits come back only by chip erase
    t.Wait(5000);
    EXPECT_EQ(t.Instr(0x58, 0x00, 0, 0)[3], 0xFC);
}

TEST(AvrTarget, LockModesRefuseWritesAndReads)
{
    // Mode 2 (LB1 programmed) refuses every Flash and EEPROM write; mode 3
    // (LB1 and LB2) also reads them as 0xFF. Chip Erase clears the lock.
    struct Case {
        const AvrPersonality& (*personality)();
        uint8_t mode2, mode3; // lock byte values as the chip keeps them
    };
    const Case cases[] = {{PersonalityATmega88, 0xFE, 0xFC}, {PersonalityAT90S8535, 0xFD, 0xF9}};
    for (const Case& c : cases) {
        Target t(c.personality());
        const std::string name = t.T.Personality().Name;
        const bool paged = t.T.Personality().FlashPageSize > 0;
        t.Enable();
        t.T.Flash()[0] = 0x12;
        t.T.EEPROM()[0] = 0x34;
        auto writeBoth = [&] {
            t.Instr(0x40, 0x00, 0x00, 0x02);
            if (paged)
                t.Instr(0x4C, 0x00, 0x00, 0x00);
            t.Wait(10000);
            t.Instr(0xC0, 0x00, 0x00, 0x04);
            t.Wait(10000);
        };
        t.T.SetLockBits(c.mode2);
        EXPECT_TRUE(t.T.WritesLocked() && !t.T.ReadsLocked()) << name;
        writeBoth();
        EXPECT_EQ(t.T.Flash()[0], 0x12) << name;
        EXPECT_EQ(t.T.EEPROM()[0], 0x34) << name;
        EXPECT_EQ(t.Instr(0x20, 0x00, 0x00, 0)[3], 0x12) << name;
        EXPECT_EQ(t.Instr(0xA0, 0x00, 0x00, 0)[3], 0x34) << name;

        // The old device hides its signature behind 00 01 02 in mode 3.
        const bool old = t.T.Personality().FuseStyle == AvrFuseStyle::AT90S;
        const std::array<uint8_t, 3>& signature = t.T.Personality().Signature;
        t.T.SetLockBits(c.mode3);
        EXPECT_TRUE(t.T.ReadsLocked()) << name;
        writeBoth();
        EXPECT_EQ(t.Instr(0x20, 0x00, 0x00, 0)[3], 0xFF) << name;
        EXPECT_EQ(t.Instr(0xA0, 0x00, 0x00, 0)[3], 0xFF) << name;
        EXPECT_EQ(t.T.Flash()[0], 0x12) << name;
        for (uint8_t i = 0; i < 3; ++i)
            EXPECT_EQ(t.Instr(0x30, 0x00, i, 0)[3], old ? i : signature[i]) << name;

        t.Instr(0xAC, 0x80, 0, 0);
        t.Wait(10000);
        EXPECT_FALSE(t.T.WritesLocked()) << name;
        for (uint8_t i = 0; i < 3; ++i)
            EXPECT_EQ(t.Instr(0x30, 0x00, i, 0)[3], signature[i]) << name;
        writeBoth();
        EXPECT_EQ(t.T.Flash()[0], 0x02) << name;
        EXPECT_EQ(t.T.EEPROM()[0], 0x04) << name;
    }
}

TEST(SimPort, PinsAndWiring)
{
    VirtualClock clock;
    AvrSerialTarget target(PersonalityATtiny12(), clock);
    DirectSpiWiring wiring(target);
    SimParallelPort port(clock);
    port.Attach(&wiring);
    EXPECT_TRUE(port.GetPin(10)); // inputs nobody drives float high
    port.SetPin(1, false);        // RESET low
    EXPECT_FALSE(target.Reset());
    port.SetPin(11, false); // an input: ignored
    EXPECT_TRUE(port.GetPin(11));
    EXPECT_FALSE(port.GetPin(0));
    EXPECT_FALSE(port.GetPin(18));
    const uint64_t before = clock.NowNs();
    port.GetPin(11);
    EXPECT_EQ(clock.NowNs() - before, 1000u); // every access costs port I/O time
    port.OpenDriver(1);
    port.SelectPort(1);
    EXPECT_EQ(port.BaseAddress(), 0x378u);
    port.SelectPort(2);
    EXPECT_EQ(port.BaseAddress(), 0u);
}

TEST(VirtualClockTest, WaitsMoveTimeOnly)
{
    VirtualClock c;
    c.SetReadCostNs(0);
    EXPECT_EQ(c.NowMicroseconds(), 0u);
    c.SleepMilliseconds(3);
    EXPECT_EQ(c.NowMicroseconds(), 3000u);
    c.BusyWaitCounts(9); // more than 9 counts of 100 ns
    EXPECT_EQ(c.CounterValue(), 30010u);
    c.BusyWaitMicroseconds(0.5);
    EXPECT_EQ(c.NowNs(), 3'001'500u);
    c.SetProcessorMHz(1000);
    EXPECT_EQ(c.TimeStamp(), 3'001'500u);
    EXPECT_EQ(c.SleepCount(), 1u);
}
