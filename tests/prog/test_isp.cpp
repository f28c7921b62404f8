// The AVR serial-programming instruction sequences and the direct-SPI link,
// against simulated targets (hand-written personalities) and the program's
// device table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/image/Hexlist2.h"
#include "core/prog/ISPUpdate.h"
#include "core/prog/NelvarTimer.h"
#include "core/prog/ParallelPort.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "tests/prog/ProgTestSupport.h"

namespace {

// The instruction sequences over a byte link straight into the target; the
// reset and clock lines still go through the simulated port.
class ByteLinkISP : public TISPUpdate {
public:
    AvrSerialTarget* Target = nullptr;
    uint64_t HalfNs = 5000; // 100 kHz SCK
    bool Record = false;
    std::vector<uint8_t> Sent;

    uint8_t TransferByte(uint8_t value, bool) override
    {
        if (Record)
            Sent.push_back(value);
        return Target->TransferByte(value, HalfNs);
    }
};

std::string Hex(const std::array<uint8_t, 3>& sig)
{
    char t[8];
    std::snprintf(t, sizeof t, "%02X%02X%02X", sig[0], sig[1], sig[2]);
    return t;
}

struct Rig {
    explicit Rig(const AvrPersonality& personality, const std::string& deviceName)
        : Target(personality, Env.VClock), Wiring(Target)
    {
        auto port = std::make_unique<SimParallelPort>(Env.VClock);
        Port = port.get();
        Port->Attach(&Wiring);
        SetLPTDriver(std::move(port));
        Isp.Target = &Target;
        Isp.SetName("QUELTA-U");
        Isp.SetDevice(&DeviceNamed(deviceName));
        Isp.Connect();
    }
    ~Rig() { SetLPTDriver(nullptr); }

    int FramesWith(uint8_t op, int second = -1) const
    {
        return static_cast<int>(std::count_if(Target.Frames.begin(), Target.Frames.end(), [&](const auto& f) {
            return f[0] == op && (second < 0 || f[1] == second);
        }));
    }

    DriverEnvironment Env;
    AvrSerialTarget Target;
    DirectSpiWiring Wiring;
    SimParallelPort* Port = nullptr;
    ByteLinkISP Isp;
};

THexList Image(int size)
{
    THexList h;
    h.SetSize(size);
    return h;
}

struct DeviceCase {
    const AvrPersonality& (*Personality)();
    const char* Device;
};

const DeviceCase AllDevices[] = {
    {PersonalityATmega128, "ATmega128"}, {PersonalityATmega2560, "ATmega2560"}, {PersonalityATmega88, "ATmega88"},
    {PersonalityATtiny12, "ATtiny12"},   {PersonalityAT90S8535, "AT90S8535"},
};

} // namespace

// --- programming mode and signature ---

TEST(IspSequences, SignatureOfEveryPersonality)
{
    for (const auto& c : AllDevices) {
        Rig rig(c.Personality(), c.Device);
        const std::string sig = rig.Isp.ReadSignature();
        EXPECT_EQ(sig, Hex(c.Personality().Signature)) << c.Device;
        EXPECT_TRUE(DeviceNamed(c.Device).HasSignature(sig)) << c.Device;
        EXPECT_TRUE(rig.Isp.ProgEnabled) << c.Device;
    }
}

TEST(IspSequences, BitSlippedTargetIsFoundAfterResync)
{
    for (int slip : {1, 3, 7}) {
        Rig rig(PersonalityATmega88(), "ATmega88");
        rig.Target.SetBitSlip(slip, 1000); // slips again at every reset
        EXPECT_EQ(rig.Isp.ReadSignature(), "1E930A") << slip;
        EXPECT_TRUE(rig.Isp.ProgEnabled);
        EXPECT_EQ(rig.Env.Host.ReadMeShown, 0);
    }
}

TEST(IspSequences, SilentTargetRaisesAfterAllTriesAndShowsReadMe)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Target.SetPower(false);
    try {
        rig.Isp.ReadSignature();
        FAIL() << "no exception";
    } catch (const ETargetNotFound& e) {
        EXPECT_EQ(e.Message, "Your target device is not responding, check power, connections & clock settings");
    }
    EXPECT_EQ(rig.Env.Host.ReadMeShown, 1);
    EXPECT_FALSE(rig.Isp.ProgEnabled);
}

TEST(IspSequences, DeviceWithoutEchoCheckNeverRaisesNotFound)
{
    // no device of the table lacks the echo check: take one without it
    Rig rig(PersonalityAT90S8535(), "AT90S8535");
    TDevice noEcho = DeviceNamed("AT90S8535");
    for (auto& o : noEcho.Options)
        o.Features &= ~uint32_t(0x20);
    rig.Isp.SetDevice(&noEcho);
    rig.Target.SetPower(false);
    EXPECT_NO_THROW(rig.Isp.ReadSignature());
    EXPECT_FALSE(rig.Isp.ProgEnabled);
}

TEST(IspSequences, TargetAnsweringAtOnceIsNotReset)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Isp.ReadSignature();
    const uint64_t before = rig.Env.VClock.NowNs();
    rig.Isp.ReadSignature();
    EXPECT_LT(rig.Env.VClock.NowNs() - before, 100'000'000u); // no 2 x 500 ms reset pulse
    EXPECT_FALSE(rig.Port->Output(1));                         // RESET stayed low
}

TEST(IspSequences, CalibrationBytes)
{
    Rig rig(PersonalityATmega128(), "ATmega128");
    EXPECT_EQ(rig.Isp.ReadCalibrationBytes(4), "A7ABB1B6");
    EXPECT_EQ(rig.Isp.ReadCalibrationByte(), 0xA7);
    EXPECT_EQ(rig.Isp.ReadCalibrationBytes(0), "");
}

// --- templates, fuses and lock bits ---

TEST(IspSequences, TemplatesSendTheirBytes)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Isp.ReadSignature();
    rig.Isp.Record = true;
    rig.Isp.ExecuteWriteTemplate("ACA0XX??", 0xE1);
    EXPECT_EQ(rig.Isp.Sent, (std::vector<uint8_t>{0xAC, 0xA0, 0xFF, 0xE1}));
    rig.Env.VClock.Advance(10'000'000);
    rig.Isp.Sent.clear();
    EXPECT_EQ(rig.Isp.ExecuteReadTemplate("5000XX??"), 0xE1);
    EXPECT_EQ(rig.Isp.Sent, (std::vector<uint8_t>{0x50, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(TISPUpdate::TemplateBytes("AC??XXXX", 0xF9), (std::array<uint8_t, 4>{0xAC, 0xF9, 0xFF, 0xFF}));
    for (const char* bad : {"ACA0XX?", "ACA0XX??00", "ACG0XX??", ""})
        EXPECT_THROW(TISPUpdate::TemplateBytes(bad, 0), EISPException) << bad;
}

TEST(IspSequences, FusesWrittenAndReadBackThroughTemplates)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Isp.ReadSignature(); // the callers detect the device first
    rig.Isp.ProgramFuse(0xE2, false);
    rig.Isp.ProgramHighFuse(0xDD);
    rig.Isp.ProgramFuse(0xF8, true);
    rig.Isp.ProgramLockBits(0xFC);
    EXPECT_EQ(rig.Target.LowFuse(), 0xE2);
    EXPECT_EQ(rig.Target.HighFuse(), 0xDD);
    EXPECT_EQ(rig.Target.ExtFuse(), 0xF8);
    EXPECT_EQ(rig.Isp.ReadFuse(false), 0xE2);
    EXPECT_EQ(rig.Isp.ReadHighFuse(), 0xDD);
    EXPECT_EQ(rig.Isp.ReadFuse(true), 0xF8);
    EXPECT_EQ(rig.Isp.ReadLockBits(), 0xFC);
    const auto& log = rig.Env.Host.Log;
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "bt=11100010 fs=11100010");
    EXPECT_EQ(log[1], "bt=11011101 fs=11011101");
    EXPECT_EQ(log[3], "bt=11111100 fs=11111100"); // the lock byte is read back too
}

TEST(IspSequences, FuseReadBackDifferenceRaisesItsText)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Isp.ReadSignature();
    // Bits 7..3 of the extended fuse do not exist: the layout fixes them at
    // 1, so they are sent as 1 and the read-back agrees.
    rig.Isp.ProgramFuse(0x01, true);
    EXPECT_EQ(rig.Env.Host.Log.back(), "bt=11111001 fs=11111001");
    rig.Target.SetPower(false); // the target stops answering: reads give FF
    try {
        rig.Isp.ProgramFuse(0x01, true);
        FAIL() << "no exception";
    } catch (const EVerifyError& e) {
        EXPECT_EQ(e.Message, "Extended Fuse: Verification Failed");
    }
    EXPECT_EQ(rig.Env.Host.Log.back(), "bt=11111001 fs=11111111");
    try {
        rig.Isp.ProgramHighFuse(0xD9);
        FAIL() << "no exception";
    } catch (const EVerifyError& e) {
        EXPECT_EQ(e.Message, "High Fuse: Verification Failed");
    }
    try {
        rig.Isp.ProgramFuse(0x62, false);
        FAIL() << "no exception";
    } catch (const EVerifyError& e) {
        EXPECT_EQ(e.Message, "Low Fuses: Verification Failed");
    }
}

TEST(IspSequences, OldDevicesLockAndFuseTemplates)
{
    {
        // ATtiny12: fuse byte ACA0XX?? / 5000XX??, lock bits AC??XXXX / 58XXXX?? (11111UT1)
        Rig rig(PersonalityATtiny12(), "ATtiny12");
        rig.Isp.ReadSignature();
        rig.Isp.ProgramFuse(0x52, false);
        EXPECT_EQ(rig.Target.LowFuse(), 0x52);
        rig.Isp.ProgramLockBits(0xFD); // program lock bit 1 only
        EXPECT_EQ(rig.Isp.ReadLockBits(), 0xFD);
        rig.Isp.ProgramLockBits(0xFB); // lock bit 2 as well; bits are never unprogrammed
        EXPECT_EQ(rig.Isp.ReadLockBits(), 0xF9);
        EXPECT_EQ(rig.Target.LockBits(), 0xF9);
    }
    {
        // AT90S8535: lock bits in the second byte (AC??XXXX, 11111UT1), read back as TUxxxxxx
        Rig rig(PersonalityAT90S8535(), "AT90S8535");
        rig.Isp.ReadSignature();
        rig.Isp.ProgramLockBits(0xFD); // lock bit 1 (T)
        EXPECT_EQ(rig.Isp.ReadLockBits() & 0xC0, 0x40);
        // FSTRT: written as 1011111M in the second byte, read back as
        // xxxxxxxM: only M is compared.
        EXPECT_NO_THROW(rig.Isp.ProgramFuse(0xBE, false));
        EXPECT_EQ(rig.Env.Host.Log.back(), "bt=10111110 fs=01011110");
        EXPECT_EQ(rig.Target.LowFuse() & 1, 0);
        EXPECT_EQ(rig.Isp.ReadFuse(false) & 1, 0);
        // Read back in the read positions: lock bit 1 asked back to 1 stays
        // programmed until a Chip Erase, and the write fails saying so.
        try {
            rig.Isp.ProgramLockBits(0xFB);
            ADD_FAILURE() << "lock bit 1 asked back to 1";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, "Lockbits: Verification Failed - only a Chip Erase clears lock bits: the chip reads "
                                 "00011110 after writing 11111011");
        }
        EXPECT_EQ(rig.Isp.ReadLockBits() & 0xC0, 0x00);
    }
}

TEST(IspSequences, FixedBitsOfTheLayoutAlwaysWinOverTheValueSent)
{
    // AT90S8535's fuse byte is written as 1011111M in the instruction's
    // second byte; with bit 6 set the same instruction is a lock-bit write.
    // A caller's 0xF8 (FSTRT programmed, the fixed bits ignored) is sent as
    // 10111110: FSTRT is programmed and the chip stays unlocked.
    Rig rig(PersonalityAT90S8535(), "AT90S8535");
    rig.Isp.ReadSignature();
    rig.Isp.ProgramFuse(0xF8, false);
    EXPECT_EQ(rig.Target.LowFuse() & 1, 0);
    EXPECT_EQ(rig.Isp.ReadLockBits() & 0xC0, 0xC0) << "the fuse write locked the chip";
    EXPECT_EQ(rig.Env.Host.Log.back().substr(0, 11), "bt=10111110");
}

TEST(IspSequences, UndefinedReadBitsAreNotCompared)
{
    // A correct write must not fail on the bits the read layout leaves
    // undefined ('x'): the AT90S8535's lock bits share the byte its FSTRT
    // fuse reads in.
    Rig rig(PersonalityAT90S8535(), "AT90S8535");
    rig.Isp.ReadSignature();
    for (uint8_t value : {0xFE, 0xFF}) {
        EXPECT_NO_THROW(rig.Isp.ProgramFuse(value, false)) << int(value);
        EXPECT_EQ(rig.Target.LowFuse() & 1, value & 1);
    }
    // The bit it does define still counts: a target gone reads FF.
    rig.Target.SetPower(false);
    EXPECT_THROW(rig.Isp.ProgramFuse(0xFE, false), EVerifyError);
}

TEST(IspSequences, DeviceWithoutTheFuseRaisesClearly)
{
    Rig rig(PersonalityATtiny12(), "ATtiny12");
    try {
        rig.Isp.ReadHighFuse();
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "The device ATtiny12 has no high fuse");
        EXPECT_EQ(e.HardwareName, "QUELTA-U");
    }
}

// --- Flash ---

TEST(IspSequences, ByteWiseFlashWrittenAndVerified)
{
    for (const auto& c : {AllDevices[3], AllDevices[4]}) {
        Rig rig(c.Personality(), c.Device);
        const int size = DeviceNamed(c.Device).FlashSize;
        THexList img = Image(size);
        // 0x7F and 0x80 cannot be polled; they wait the fixed delay
        const uint8_t data[] = {0x12, 0x7F, 0x80, 0x00, 0xA5, 0x5A, 0xFF, 0x01};
        for (int i = 0; i < 8; ++i)
            img.SetValue(i, data[i]);
        img.SetValue(size - 1, 0x3C);
        rig.Isp.ProgramFlash(img);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(rig.Target.Flash()[static_cast<size_t>(i)], data[i]) << c.Device << " " << i;
        EXPECT_EQ(rig.Target.Flash()[static_cast<size_t>(size - 1)], 0x3C);
        EXPECT_EQ(rig.Target.Lost(), 0u) << c.Device;
        rig.Isp.VerifyFlash(img, true);
        EXPECT_EQ(img.GetStatus(0), ps_verified);
        EXPECT_EQ(img.GetStatus(size - 1), ps_verified);
        // the first write filled the override from the option set
        EXPECT_EQ(rig.Isp.FlashTimeOverride, DeviceNamed(c.Device).OptionsForModes(64)->Timings.FlashDelay);
    }
}

TEST(IspSequences, PolledReadBacksWaitThroughTheWindowsTimer)
{
    // The wait before each read-back of a byte-wise Flash write goes through
    // the window's timer, here one measured on a clock whose only counter
    // steps in 20 us: 10 units are too short for it, which DelayQT reports.
    Rig rig(PersonalityATtiny12(), "ATtiny12");
    rig.Env.VClock.SetProcessorMHz(0);
    rig.Env.VClock.SetCounterFrequency(50'000);
    TNelvarTimer coarse;
    ASSERT_FALSE(coarse.TickTimerExists);
    ASSERT_TRUE(coarse.QuantumTimerExists);
    rig.Env.Host.Timer = &coarse;
    THexList img = Image(1024);
    img.SetValue(0, 0x12);
    try {
        rig.Isp.ProgramFlash(img);
        ADD_FAILURE() << "the poll wait did not reach the window's timer";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Delay too low.\r\nMin allowed 20.00 microsec");
    }

    // A timer on the time-stamp counter: the write completes, the poll wait
    // counted in the modelled time.
    rig.Env.VClock.SetProcessorMHz(2400);
    rig.Env.VClock.SetCounterFrequency(10'000'000);
    TNelvarTimer fine;
    ASSERT_TRUE(fine.TickTimerExists);
    rig.Env.Host.Timer = &fine;
    rig.Isp.ProgramFlash(img);
    EXPECT_EQ(rig.Target.Flash()[0], 0x12);
    rig.Env.Host.Timer = nullptr;
}

TEST(IspSequences, PolledWriteThatNeverSettlesRaises)
{
    Rig rig(PersonalityATtiny12(), "ATtiny12");
    rig.Target.Flash()[0x10] = 0x00; // not erased: programming can only clear bits
    THexList img = Image(1024);
    img.SetValue(0x10, 0x5A);
    try {
        rig.Isp.ProgramFlash(img);
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "Flash: Programming Failed at 0x0010 - read back 00h after writing 5Ah (is the chip erased "
                             "and unlocked? is the programmer too fast for the target's clock?)");
        EXPECT_EQ(e.HardwareName, "QUELTA-U");
    }
}

TEST(IspSequences, LockedChipStopsTheWriteNamingMemoryAndAddress)
{
    struct Case {
        int device; // in AllDevices
        bool flash;
        uint8_t lock;
        int firstData;
        std::string message;
    };
    const std::string refused = " - the chip did not take the write (are its lock bits set?)";
    const Case cases[] = {
        {2, true, 0xFC, 0x43, "Flash: Programming Failed at 0x0043" + refused},  // ATmega88, pages
        {3, true, 0xF9, 3, "Flash: Programming Failed at 0x0003" + refused},     // ATtiny12, bytes
        {4, true, 0xFD, 0, "Flash: Programming Failed at 0x0000" + refused},     // AT90S8535, mode 2
        {2, false, 0xFE, 5, "EEPROM: Programming Failed at 0x0005" + refused},   // ATmega88
    };
    for (const Case& c : cases) {
        const DeviceCase& d = AllDevices[c.device];
        Rig rig(d.Personality(), d.Device);
        const TDevice& dev = DeviceNamed(d.Device);
        const int size = c.flash ? dev.FlashSize : dev.EEPROMSize;
        THexList img = Image(size);
        for (int a = c.firstData; a < size; ++a)
            img.SetValue(a, uint8_t(0x10 + a % 64));
        rig.Target.SetLockBits(c.lock);
        try {
            c.flash ? rig.Isp.ProgramFlash(img) : rig.Isp.ProgramEEPROM(img);
            ADD_FAILURE() << d.Device << ": no exception";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, c.message) << d.Device;
        }
        // One write and its checks, not the whole memory.
        EXPECT_LE(rig.FramesWith(c.flash ? (dev.FlashPageSize > 0 ? 0x4C : 0x40) : 0xC0), 1) << d.Device;
    }
    {   // Verify of a chip whose lock bits forbid reading says so.
        Rig rig(PersonalityATmega88(), "ATmega88");
        THexList img = Image(8192);
        for (int a = 0; a < 100; ++a)
            img.SetValue(a, uint8_t(a));
        rig.Target.SetLockBits(0xFC);
        try {
            rig.Isp.VerifyFlash(img, true);
            ADD_FAILURE() << "no exception";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, "Flash Failed Verify - 100 errors found : the lock bits forbid reading and writing "
                                 "(Mode 3) - Erase the device to clear them");
        }
    }
}

TEST(IspSequences, PagedFlashWritesOnlyUsedPages)
{
    for (const auto& c : {AllDevices[2], AllDevices[0]}) {
        Rig rig(c.Personality(), c.Device);
        const TDevice& dev = DeviceNamed(c.Device);
        const int ps = dev.FlashPageSize;
        THexList img = Image(dev.FlashSize);
        img.SetValue(0, 0x0C);
        img.SetValue(1, 0x94);
        img.SetValue(3 * ps + 5, 0x11);
        img.SetValue(dev.FlashSize - 1, 0x22);
        std::vector<std::pair<int, int>> progress;
        rig.Isp.SetOnProgress([&](int p, int t) { progress.emplace_back(p, t); });
        rig.Isp.ProgramFlash(img);
        EXPECT_EQ(rig.FramesWith(0x4C), 3) << c.Device;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), std::make_pair(0, 3));
        for (const auto& [p, t] : progress)
            EXPECT_TRUE(p >= 0 && p <= t);
        EXPECT_EQ(rig.Target.Lost(), 0u);
        progress.clear();
        rig.Isp.VerifyFlash(img, false);
        EXPECT_EQ(progress.front(), std::make_pair(0, dev.FlashSize / 512));
        EXPECT_EQ(rig.Target.Flash()[static_cast<size_t>(3 * ps + 5)], 0x11);
        EXPECT_EQ(img.GetStatus(dev.FlashSize - 1), ps_verified);
    }
}

TEST(IspSequences, BlankImageWritesNoPage)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    THexList img = Image(8192);
    std::vector<std::pair<int, int>> progress;
    rig.Isp.SetOnProgress([&](int p, int t) { progress.emplace_back(p, t); });
    rig.Isp.ProgramFlash(img);
    EXPECT_EQ(rig.FramesWith(0x4C), 0);
    EXPECT_EQ(rig.FramesWith(0x40), 0);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(IspSequences, LargeFlashUsesTheExtendedAddress)
{
    Rig rig(PersonalityATmega2560(), "ATmega2560");
    THexList img = Image(262144);
    img.SetValue(0x100, 0xAA);
    img.SetValue(0x20000, 0x55);
    img.SetValue(0x3FFFF, 0x66);
    rig.Isp.ReadSignature();
    const size_t first = rig.Target.Frames.size();
    rig.Isp.ProgramFlash(img);
    const auto& fr = rig.Target.Frames;
    // after programming enable, the first instruction is Load Extended Address Byte 0
    size_t i = first;
    while (i < fr.size() && fr[i][0] == 0xAC)
        ++i;
    ASSERT_LT(i, fr.size());
    EXPECT_EQ(fr[i], (std::array<uint8_t, 4>{0x4D, 0x00, 0x00, 0xFF}));
    // the page at 0x20000 is preceded by Load Extended Address Byte 1
    int pageWrites = 0;
    for (size_t k = i; k < fr.size(); ++k) {
        if (fr[k][0] != 0x4C)
            continue;
        ++pageWrites;
        if (pageWrites >= 2) {
            // find the last 4D before this page's loads
            size_t j = k;
            while (j > i && fr[j][0] != 0x4D)
                --j;
            EXPECT_EQ(fr[j], (std::array<uint8_t, 4>{0x4D, 0x00, 0x01, 0xFF}));
        }
    }
    EXPECT_EQ(pageWrites, 3);
    EXPECT_EQ(rig.Target.Flash()[0x100], 0xAA);
    EXPECT_EQ(rig.Target.Flash()[0x20000], 0x55);
    EXPECT_EQ(rig.Target.Flash()[0x3FFFF], 0x66);
    EXPECT_EQ(rig.Target.Flash()[0x00100 + 0x20000], 0xFF);
}

TEST(IspSequences, VerifyMismatchIsReportedWithItsCount)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    THexList img = Image(8192);
    for (int a = 0; a < 300; ++a)
        img.SetValue(a, static_cast<uint8_t>(a * 7));
    rig.Isp.ProgramFlash(img);
    rig.Target.Flash()[0x12] = 0x00;
    rig.Target.Flash()[0x40] ^= 0x01;
    rig.Target.Flash()[0x1FFF] = 0x00;
    try {
        rig.Isp.VerifyFlash(img, true);
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "Flash Failed Verify - 3 errors found : Check Setup button for options");
        EXPECT_EQ(e.HardwareName, "QUELTA-U");
        EXPECT_EQ(e.Advice, "");
    }
    const auto& log = rig.Env.Host.Log;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Verify Failed at 0012h: Read 00h - Should have been 7Eh");
    EXPECT_EQ(img.GetStatus(0x12), ps_failed);
    EXPECT_EQ(img.GetStatus(0x40), ps_failed);
    EXPECT_EQ(img.GetStatus(0x1FFF), ps_failed);
    EXPECT_EQ(img.GetStatus(0x13), ps_verified);
}

TEST(IspSequences, AbortFromProgressPassesThroughUnchanged)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    THexList img = Image(8192);
    for (int a = 0; a < 8192; ++a)
        img.SetValue(a, 0x00);
    rig.Isp.SetOnProgress([](int p, int) {
        if (p == 2)
            throw EAbortOp("Operation Aborted");
    });
    try {
        rig.Isp.ProgramFlash(img);
        FAIL() << "no exception";
    } catch (const EAbortOp& e) {
        EXPECT_EQ(e.Message, "Operation Aborted");
    }
    EXPECT_EQ(rig.FramesWith(0x4C), 3); // pages 0, 1 and 2 written, then stopped
    EXPECT_THROW(rig.Isp.ProgramEEPROM(img), EAbortOp);
}

TEST(IspSequences, PageBuffersAreBoundsChecked)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    THexList small = Image(100);
    small.SetValue(0, 0x00);
    EXPECT_THROW(rig.Isp.ProgramFlash(small), EISPException);
    EXPECT_EQ(rig.FramesWith(0x4C), 0);

    // a paged option set without a page size
    TDeviceOptions o(0x40, 0x100 | 0x20, std::nullopt, std::nullopt, std::nullopt, std::nullopt, TTimings(1, 1, 1));
    TDevice odd("ODD", 0, 0x40, 0, 1024, 0, {o});
    odd.AddSignatures({"1E930A"});
    rig.Isp.SetDevice(&odd);
    THexList img = Image(1024);
    try {
        rig.Isp.ProgramFlash(img);
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "The device ODD has no valid Flash page size");
    }
}

TEST(IspSequences, ReadFlashMarksBytesRead)
{
    Rig rig(PersonalityATtiny12(), "ATtiny12");
    rig.Target.Flash()[5] = 0x42;
    THexList img = Image(1024);
    rig.Isp.ReadFlash(img);
    EXPECT_EQ(img.GetValue(5), 0x42);
    EXPECT_EQ(img.GetStatus(5), ps_read);
    EXPECT_EQ(img.GetStatus(1023), ps_read);
}

// --- EEPROM ---

TEST(IspSequences, EEPROMWrittenAndVerified)
{
    for (const auto& c : {AllDevices[2], AllDevices[3], AllDevices[4]}) {
        Rig rig(c.Personality(), c.Device);
        const int size = DeviceNamed(c.Device).EEPROMSize;
        THexList img = Image(size);
        const uint8_t data[] = {0x01, 0x80, 0x7F, 0x00, 0xEE};
        for (int i = 0; i < 5; ++i)
            img.SetValue(i, data[i]);
        img.SetValue(size - 1, 0x99);
        rig.Isp.ProgramEEPROM(img);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(rig.Target.EEPROM()[static_cast<size_t>(i)], data[i]) << c.Device << " " << i;
        EXPECT_EQ(rig.Target.Lost(), 0u) << c.Device;
        rig.Isp.VerifyEEPROM(img, true);
        EXPECT_EQ(img.GetStatus(size - 1), ps_verified);
        THexList back = Image(size);
        rig.Isp.ReadEEPROM(back);
        EXPECT_EQ(back.GetValue(size - 1), 0x99);
        EXPECT_EQ(back.GetStatus(size - 1), ps_normal); // statuses untouched
    }
}

TEST(IspSequences, EEPROMBlankValueWrittenOnlyOverOtherContent)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Target.EEPROM()[3] = 0x12;
    THexList img = Image(512);
    rig.Isp.ProgramEEPROM(img);
    EXPECT_EQ(rig.FramesWith(0xC0), 1); // only cell 3 did not read FF already
    EXPECT_EQ(rig.Target.EEPROM()[3], 0xFF);
}

TEST(IspSequences, EEPROMBlankValueOverDataIsWaitedForBeforeTheNextWrite)
{
    // A cell being written reads 0xFF until it is done: polling cannot tell
    // when a 0xFF write ends, and a write sent too early is lost.
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Target.EEPROM()[1] = 0x42;
    THexList img = Image(512);
    img.SetValue(0, 0x10);
    img.SetValue(2, 0x43);
    img.SetValue(3, 0x44);
    rig.Isp.ProgramEEPROM(img);
    EXPECT_EQ(rig.Target.EEPROM()[1], 0xFF);
    EXPECT_EQ(rig.Target.EEPROM()[2], 0x43);
    EXPECT_EQ(rig.Target.EEPROM()[3], 0x44);
    EXPECT_EQ(rig.Target.Lost(), 0u);
    EXPECT_NO_THROW(rig.Isp.VerifyEEPROM(img, true));
}

TEST(IspSequences, ReadingAChipLockedInModeThreeFailsAndLeavesTheBuffer)
{
    for (const bool flash : {true, false}) {
        Rig rig(PersonalityATmega88(), "ATmega88");
        (flash ? rig.Target.Flash() : rig.Target.EEPROM())[7] = 0x77;
        rig.Target.SetLockBits(0xFC);
        THexList img = Image(flash ? 8192 : 512);
        img.SetValue(0, 0x55);
        try {
            flash ? rig.Isp.ReadFlash(img) : rig.Isp.ReadEEPROM(img);
            ADD_FAILURE() << "a locked chip was read";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, std::string(flash ? "Flash" : "EEPROM") +
                                     ": Read Failed - the lock bits forbid reading (Mode 3) - Erase the device to "
                                     "clear them");
        }
        EXPECT_EQ(img.GetValue(0), 0x55);
        EXPECT_EQ(img.GetStatus(0), ps_normal);
        rig.Target.SetLockBits(0xFE); // mode 2 still reads
        flash ? rig.Isp.ReadFlash(img) : rig.Isp.ReadEEPROM(img);
        EXPECT_EQ(img.GetValue(7), 0x77);
    }
}

TEST(IspSequences, AnotherDeviceOnTheSocketIsNamedWhenAWriteFails)
{
    // With the signature check off nothing stops the write; the failure says
    // which device answers.
    Rig rig(PersonalityAT90S8535(), "ATmega16");
    rig.Env.Host.SetMsgDlgDontAsk(true);
    THexList img = Image(16384);
    img.SetValue(0, 0x12);
    try {
        rig.Isp.ProgramFlash(img);
        ADD_FAILURE() << "written";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "Flash: Programming Failed at 0x0000 - the chip did not take the write (are its lock "
                             "bits set?) - the chip reads 1E9303 (AT90S8535); ATmega16 is selected");
    }
}

TEST(IspSequences, EEPROMVerifyMismatch)
{
    Rig rig(PersonalityATtiny12(), "ATtiny12");
    THexList img = Image(64);
    img.SetValue(2, 0x22);
    img.SetValue(9, 0x99);
    img.SetValue(10, 0xAA);
    try {
        rig.Isp.VerifyEEPROM(img, true);
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "EEPROM Failed Verify- 3 errors found  : Check Setup button for options");
    }
    ASSERT_EQ(rig.Env.Host.Log.size(), 1u);
    EXPECT_EQ(rig.Env.Host.Log[0], "Verify Failed at 0002h: Read FFh - Should have been 22h");
}

// --- erase and run ---

TEST(IspSequences, EraseSendsChipEraseTwice)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Target.Flash()[100] = 0x00;
    rig.Target.EEPROM()[1] = 0x00;
    rig.Target.SetLockBits(0xFC);
    rig.Isp.EraseDevice();
    EXPECT_EQ(rig.FramesWith(0xAC, 0x80), 2);
    EXPECT_EQ(rig.Target.ChipErases(), 2u);
    EXPECT_EQ(rig.Target.Flash()[100], 0xFF);
    EXPECT_EQ(rig.Target.LockBits(), 0xFF);
}

TEST(IspSequences, RunTargetReleasesReset)
{
    Rig rig(PersonalityATmega88(), "ATmega88");
    rig.Isp.RunTarget();
    EXPECT_TRUE(rig.Port->Output(1));
    EXPECT_FALSE(rig.Target.ProgEnabled());
}

// --- the pin-level link ---

namespace {

struct PinRig {
    explicit PinRig(const AvrPersonality& personality, const std::string& deviceName)
        : Target(personality, Env.VClock), Wiring(Target)
    {
        auto port = std::make_unique<SimParallelPort>(Env.VClock, 2);
        Port = port.get();
        Port->Attach(&Wiring);
        SetLPTDriver(std::move(port));
        Isp.SetName("QUELTA-U");
        Isp.SetDevice(&DeviceNamed(deviceName));
    }
    ~PinRig() { SetLPTDriver(nullptr); }

    DriverEnvironment Env;
    AvrSerialTarget Target;
    DirectSpiWiring Wiring;
    SimParallelPort* Port = nullptr;
    TISPUpdate Isp;
};

} // namespace

TEST(DirectSpiLink, ClocksInstructionsOnThePins)
{
    PinRig rig(PersonalityATtiny12(), "ATtiny12");
    ASSERT_TRUE(rig.Isp.Connect());
    EXPECT_EQ(rig.Isp.ReadSignature(), "1E9005");
    THexList img = Image(64);
    img.SetValue(7, 0x77);
    rig.Isp.ProgramEEPROM(img);
    EXPECT_EQ(rig.Target.EEPROM()[7], 0x77);
    EXPECT_EQ(rig.Target.GarbledBits(), 0u);
    EXPECT_EQ(rig.Isp.FirmwareName(), "");
}

TEST(DirectSpiLink, PortSelection)
{
    {
        PinRig rig(PersonalityATtiny12(), "ATtiny12");
        rig.Isp.PortIndex = 3;
        EXPECT_TRUE(rig.Isp.Connect());
        EXPECT_EQ(rig.Isp.PortIndex, 0);
        EXPECT_EQ(rig.Port->SelectedPort(), 1);
        EXPECT_EQ(rig.Port->ECRWrites, std::vector<uint8_t>{0});
    }
    {
        PinRig rig(PersonalityATtiny12(), "ATtiny12");
        rig.Isp.PortIndex = 2; // LPT3 is not there
        try {
            rig.Isp.Connect();
            FAIL() << "no exception";
        } catch (const EBadPort& e) {
            EXPECT_EQ(e.Message, "Bad Port");
        }
        EXPECT_FALSE(rig.Port->IsOpen());
    }
    {
        PinRig rig(PersonalityATtiny12(), "ATtiny12");
        rig.Port->SetDriverAvailable(false);
        try {
            rig.Isp.Connect();
            FAIL() << "no exception";
        } catch (const EBadPort& e) {
            EXPECT_EQ(e.Message, "Parallel Port unavailable or port in use!");
        }
    }
    {
        PinRig rig(PersonalityATtiny12(), "ATtiny12");
        rig.Port->SetPortAcquirable(false); // not an error: the transfers go ahead
        EXPECT_TRUE(rig.Isp.Connect());
        EXPECT_EQ(rig.Isp.ReadSignature(), "1E9005");
    }
}

TEST(DirectSpiLink, DisconnectReleasesAndClosesOnce)
{
    PinRig rig(PersonalityATtiny12(), "ATtiny12");
    rig.Isp.Connect();
    rig.Isp.ReadSignature();
    rig.Isp.Disconnect();
    EXPECT_EQ(rig.Port->ReleaseCount, 1);
    EXPECT_EQ(rig.Port->CloseCount, 1);
    EXPECT_FALSE(rig.Port->IsOpen());
    EXPECT_FALSE(rig.Isp.ProgEnabled);
    EXPECT_FALSE(rig.Port->Output(1));
    EXPECT_FALSE(rig.Port->Output(17));
}

TEST(DirectSpiLink, SetupOffersTheDelaysButNoSpeedOrBlankSkipping)
{
    // The bits go at a fixed rate, and blank bytes are read before they are
    // skipped whatever the option says.
    Rig rig(PersonalityATmega128(), "ATmega128");
    TSetupDialogData seen;
    InstallSetupDialog([&](TSetupDialogData& d) {
        seen = d;
        return false;
    });
    EXPECT_THROW(rig.Isp.ShowOptions(), EAbort);
    InstallSetupDialog(nullptr);
    EXPECT_TRUE(seen.Used.ResetDelay);
    EXPECT_FALSE(seen.Used.Speed || seen.Used.PartialWrite || seen.Used.AutoSpeed || seen.Used.UsbLatency ||
                 seen.Used.AutoTarget);
}
