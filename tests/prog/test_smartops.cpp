// The intelligent parallel-port programmer's operations against the
// simulated programmer and target: what reaches the target's memories, the
// commands on the wire, the bounds of odd-sized images, the error replies,
// abort, the setup command and the information report.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/base/Settings.h"
#include "core/image/Hexlist2.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/SmartProgrammer.h"
#include "tests/prog/ProgTestSupport.h"

namespace {

// Owns one simulated setup: the target, the smart programmer wired to it, the parallel port, and
// the driver under test. Members are built in declaration order, so Env and its clock exist before
// Target, and Target exists before Programmer takes its address.
struct Rig {
    explicit Rig(const char* device, const AvrPersonality& personality)
        : Target(personality, Env.VClock), Programmer(Env.VClock, &Target)
    {
        // The port is handed to the global LPT driver, so only a raw pointer is kept in Port. It
        // stays valid until the destructor clears the driver.
        auto port = std::make_unique<SimParallelPort>(Env.VClock);
        Port = port.get();
        Port->Attach(&Programmer);
        SetLPTDriver(std::move(port));
        Smart.SetName("QUELTA-U");
        Smart.SetDevice(&DeviceNamed(device));
        Smart.SetSettings(&Settings);
        Smart.Connect();
        // Drops the commands Connect sent, so each test counts only the traffic of the operations
        // it runs.
        Programmer.Commands.clear();
    }
    // Puts back the globals that tests change: both dialog hooks, the LPT driver, ProgrammerKind,
    // and PartialWrite (back to true). Without this, the next Rig would start from the previous
    // test's state.
    ~Rig()
    {
        InstallSetupDialog(nullptr);
        InstallInfoDialog(nullptr);
        SetLPTDriver(nullptr);
        ProgrammerKind = 0;
        PartialWrite = true;
    }

    // Joins the letter of every recorded command in order, e.g. "TOXTOXsTOXTOXfTOX" for a fuse
    // read, so a test can match a whole exchange as one string.
    std::string Letters() const
    {
        std::string s;
        for (const auto& c : Programmer.Commands)
            s += c.Letter;
        return s;
    }
    // The commands with the given letter, in order.
    std::vector<SimSmartProgrammer::Command> Sent(char letter) const
    {
        std::vector<SimSmartProgrammer::Command> v;
        for (const auto& c : Programmer.Commands)
            if (c.Letter == letter)
                v.push_back(c);
        return v;
    }

    DriverEnvironment Env;
    TISPSettings Settings;
    AvrSerialTarget Target;
    SimSmartProgrammer Programmer;
    SimParallelPort* Port = nullptr;
    TSmartParallel Smart;
};

// Gives deterministic data that differs from page to page and between 64 KiB halves. At i=256 the
// term 7*256 wraps to 0 and i>>8 adds 1, so page 1 starts at seed+1. At i=65536 the first two
// terms wrap to 0 and (i>>16)*3 adds 3. A write sent to the wrong page or bank therefore shows up
// as a mismatch.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8) + (i >> 16) * 3);
    return v;
}

// A negative size means the data's own length. The copy stops at image.Size(), so a smaller size
// cuts the data short.
THexList Image(const std::vector<uint8_t>& data, int size = -1)
{
    THexList image;
    image.SetSize(size < 0 ? static_cast<int>(data.size()) : size);
    for (size_t i = 0; i < data.size() && static_cast<int>(i) < image.Size(); ++i)
        image.SetValue(static_cast<int>(i), data[i]);
    return image;
}

// std::all_of is true on an empty range, so a size-0 image passes for any status.
bool AllStatus(const THexList& image, TProgStatus status)
{
    return std::all_of(image.Status().begin(), image.Status().end(), [&](TProgStatus s) { return s == status; });
}

} // namespace

TEST(SmartOps, ATmega128FlashEraseProgramVerifyRead)
{
    Rig rig("ATmega128", PersonalityATmega128());
    // Zeroing the flash first makes the all-0xFF check below depend on the erase actually having
    // reached the target.
    std::fill(rig.Target.Flash().begin(), rig.Target.Flash().end(), 0x00);
    rig.Smart.EraseDevice();
    EXPECT_EQ(rig.Target.ChipErases(), 1u);
    EXPECT_TRUE(std::all_of(rig.Target.Flash().begin(), rig.Target.Flash().end(), [](uint8_t b) { return b == 0xFF; }));

    // 131072 bytes fills the whole 128 KiB flash.
    const std::vector<uint8_t> code = Pattern(131072, 0x21);
    THexList image = Image(code);
    rig.Programmer.Commands.clear();
    rig.Smart.ProgramFlash(image);
    EXPECT_EQ(rig.Target.Flash(), code);
    const auto q = rig.Sent('Q');
    ASSERT_EQ(q.size(), 1u); // 128 KiB: one half, 512 pages under one 'Q'
    // The page count goes out low byte first: Args[0] | Args[1]<<8 = 512 pages, which covers
    // 131072 bytes at 256 bytes a page.
    EXPECT_EQ(q[0].Args[0] | (q[0].Args[1] << 8), 512);

    rig.Programmer.Commands.clear();
    rig.Smart.VerifyFlash(image, true);
    EXPECT_TRUE(AllStatus(image, ps_verified));
    // the second 64 KiB is reached through 'z' 1
    const auto z = rig.Sent('z');
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1].Args[0], 1);
    EXPECT_EQ(rig.Sent('b').size(), 16u);

    // A fresh buffer of the flash's size, so ReadFlash has to supply every byte and mark each one
    // ps_read.
    THexList back;
    back.SetSize(131072);
    rig.Smart.ReadFlash(back);
    EXPECT_EQ(back.Data(), code);
    EXPECT_TRUE(AllStatus(back, ps_read));
}

TEST(SmartOps, ATmega2560CrossesEvery64KiBBoundary)
{
    Rig rig("ATmega2560", PersonalityATmega2560());
    rig.Smart.EraseDevice();
    // 262144 bytes is the full 256 KiB flash, which crosses four 64 KiB boundaries.
    const std::vector<uint8_t> code = Pattern(262144, 0x5A);
    THexList image = Image(code);
    rig.Programmer.Commands.clear();
    rig.Smart.ProgramFlash(image);
    EXPECT_EQ(rig.Target.Flash(), code);
    const auto q = rig.Sent('Q');
    ASSERT_EQ(q.size(), 2u); // the lower and the upper 128 KiB, pages 0 to 511 each
    for (const auto& c : q)
        EXPECT_EQ(c.Args[0] | (c.Args[1] << 8), 512);

    rig.Programmer.Commands.clear();
    rig.Smart.VerifyFlash(image, true);
    EXPECT_TRUE(AllStatus(image, ps_verified));
    std::vector<int> z;
    for (const auto& c : rig.Sent('z'))
        z.push_back(c.Args[0]);
    // The 'z' argument alternates per 64 KiB and starts again at 0 at 128 KiB, in step with the
    // second 'Q' half.
    EXPECT_EQ(z, (std::vector<int>{0, 1, 0, 1})); // at 0, 64, 128 and 192 KiB

    // a byte in the last 64 KiB that differs is found at its own address
    image.SetValue(0x3FFF0, static_cast<uint8_t>(code[0x3FFF0] ^ 0xFF));
    EXPECT_THROW(rig.Smart.VerifyFlash(image, true), EVerifyError);
    // The expected line is built with two uppercase hex digits per byte, taken from the high and
    // low nibbles, so it holds for whatever value Pattern put there.
    EXPECT_EQ(rig.Env.Host.Log.back(), "Verify Failed at 3FFF0h: Read " + std::string(1, "0123456789ABCDEF"[code[0x3FFF0] >> 4]) +
                                           std::string(1, "0123456789ABCDEF"[code[0x3FFF0] & 15]) +
                                           "h - Should have been " +
                                           std::string(1, "0123456789ABCDEF"[(code[0x3FFF0] ^ 0xFF) >> 4]) +
                                           std::string(1, "0123456789ABCDEF"[(code[0x3FFF0] ^ 0xFF) & 15]) + "h");
    EXPECT_EQ(image.GetStatus(0x3FFF0), ps_failed);
}

TEST(SmartOps, FlashImagesOfAnySizeStayInsideTheImage)
{
    Rig rig("ATmega128", PersonalityATmega128());
    struct Case {
        int Size;
    };
    // The sizes sit around the 256-byte page: empty, one byte, one short of a page, one past a
    // page, and several pages with a partial last page.
    for (int size : {0, 1, 255, 257, 1000}) {
        // Erasing every round means bytes left over from the larger image of an earlier round
        // cannot pass the blank check.
        rig.Smart.EraseDevice();
        const std::vector<uint8_t> code = Pattern(static_cast<size_t>(size), 0x01);
        THexList image = Image(code);
        rig.Smart.ProgramFlash(image);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), rig.Target.Flash().begin())) << size;
        // Everything past the image must still read 0xFF. Padding the last partial page must not
        // write beyond the image.
        EXPECT_TRUE(std::all_of(rig.Target.Flash().begin() + size, rig.Target.Flash().end(),
                                [](uint8_t b) { return b == 0xFF; }))
            << size;
        rig.Smart.VerifyFlash(image, true);
        EXPECT_TRUE(AllStatus(image, ps_verified)) << size;
        rig.Smart.ReadFlash(image);
        EXPECT_TRUE(AllStatus(image, ps_read)) << size;
    }
}

TEST(SmartOps, BlankFlashSendsNoPage)
{
    Rig rig("ATmega128", PersonalityATmega128());
    // A freshly sized buffer counts as blank, so there is no page for 'Q' to send.
    THexList blank;
    blank.SetSize(131072);
    rig.Smart.ProgramFlash(blank);
    EXPECT_TRUE(rig.Sent('Q').empty());
}

TEST(SmartOps, BlockDeviceSkipsBlankBlocks)
{
    Rig rig("AT90S8535", PersonalityAT90S8535());
    rig.Smart.EraseDevice();
    THexList image;
    image.SetSize(8192);
    rig.Programmer.Commands.clear();
    rig.Smart.ProgramFlash(image);
    // With nothing but blank blocks, the write ends right after setting address 0. No 'B' block
    // goes out.
    EXPECT_EQ(rig.Letters().substr(rig.Letters().size() - 2), "zA"); // only SetAddress (0)
    EXPECT_TRUE(rig.Sent('B').empty());

    // Two separate runs of data, 0x00 to 0x3F and 0x100 to 0x13F, put two non-blank blocks among
    // blank ones.
    for (int a = 0; a < 0x40; ++a)
        image.SetValue(a, static_cast<uint8_t>(a));
    for (int a = 0x100; a < 0x140; ++a)
        image.SetValue(a, static_cast<uint8_t>(a * 3));
    rig.Programmer.Commands.clear();
    rig.Smart.ProgramFlash(image);
    const std::string letters = rig.Letters();
    // For each run, one 'A' sets the address and one 'B' writes the block. The blank gap between
    // the runs sends nothing.
    EXPECT_EQ(letters.substr(letters.find('z')), "zABAB");
    // The address goes out high byte first: 0x01, 0x00 is 0x0100, where the second run starts.
    EXPECT_EQ(rig.Sent('A')[1].Args, (std::vector<uint8_t>{0x01, 0x00}));
    // The blank bytes are compared too. They match only because the chip was erased at the start.
    EXPECT_TRUE(std::equal(image.Data().begin(), image.Data().end(), rig.Target.Flash().begin()));
}

TEST(SmartOps, FlashVerifyLogsAtMost1000Lines)
{
    Rig rig("ATmega128", PersonalityATmega128());
    rig.Smart.EraseDevice();
    THexList image;
    image.SetSize(131072);
    // 1500 bytes at every third address are set to 0x00, against an erased chip that reads 0xFF.
    // That gives 1500 mismatches.
    for (int a = 0; a < 1500; ++a)
        image.SetValue(a * 3, 0x00);
    // Taken after the erase, so only the lines this verify adds are counted.
    const size_t before = rig.Env.Host.Log.size();
    try {
        rig.Smart.VerifyFlash(image, true);
        ADD_FAILURE() << "no verify error";
    } catch (const EVerifyError& e) {
        EXPECT_EQ(e.Message, "Flash: Verification Failed");
    }
    // The log stops at 1000 lines, but every one of the 1500 mismatches is still marked ps_failed
    // below.
    EXPECT_EQ(rig.Env.Host.Log.size() - before, 1000u);
    EXPECT_EQ(std::count(image.Status().begin(), image.Status().end(), ps_failed), 1500);
}

TEST(SmartOps, EEPROMImagesOfOddSizes)
{
    struct Case {
        const char* Device;
        const AvrPersonality& Personality;
        int Size;
        bool Partial;
    };
    const Case cases[] = {
        {"ATmega128", PersonalityATmega128(), 1, true},     {"ATmega128", PersonalityATmega128(), 17, true},
        {"ATmega128", PersonalityATmega128(), 100, false},  {"ATmega128", PersonalityATmega128(), 4096, false},
        {"ATmega128", PersonalityATmega128(), 5000, true},  {"ATmega2560", PersonalityATmega2560(), 13, false},
        {"ATmega2560", PersonalityATmega2560(), 4093, true},
    };
    for (const Case& c : cases) {
        Rig rig(c.Device, c.Personality);
        // PartialWrite is a global that the Rig destructor resets to true after each case.
        PartialWrite = c.Partial;
        // A fill of 0x33, not 0xFF, shows both stray writes beyond the image and blank bytes that
        // were skipped when they should have been written.
        std::fill(rig.Target.EEPROM().begin(), rig.Target.EEPROM().end(), 0x33);
        std::vector<uint8_t> data = Pattern(static_cast<size_t>(c.Size), 0x40);
        // A 0xFF byte inside the data must still be written. If it were skipped, the cell would
        // keep its 0x33.
        if (c.Size > 10)
            data[5] = 0xFF; // a blank byte inside the data
        THexList image = Image(data);
        rig.Smart.ProgramEEPROM(image);
        // The EEPROM holds 4096 bytes, so the 5000-byte image is checked only as far as the chip
        // reaches.
        const int inside = std::min(c.Size, 4096);
        for (int a = 0; a < inside; ++a)
            ASSERT_EQ(rig.Target.EEPROM()[a], data[a]) << c.Size << " at " << a;
        // nothing beyond the image is written
        EXPECT_TRUE(std::all_of(rig.Target.EEPROM().begin() + inside, rig.Target.EEPROM().end(),
                                [](uint8_t b) { return b == 0x33; }))
            << c.Size;
        rig.Smart.VerifyEEPROM(image, true);
        for (int a = 0; a < image.Size(); ++a) {
            // Addresses at 4096 and above have no chip cell, so they keep ps_normal. Every address
            // below is verified, blank bytes included.
            const TProgStatus want = a >= 4096 ? ps_normal : ps_verified; // blank bytes are compared too
            ASSERT_EQ(image.GetStatus(a), want) << c.Size << " at " << a;
        }
        THexList back;
        back.SetSize(c.Size);
        rig.Smart.ReadEEPROM(back);
        EXPECT_TRUE(std::equal(back.Data().begin(), back.Data().begin() + inside, data.begin())) << c.Size;
    }
}

TEST(SmartOps, EEPROMBlocksAndEmptyImages)
{
    Rig rig("ATmega2560", PersonalityATmega2560());
    THexList blank;
    blank.SetSize(4096);
    // With PartialWrite at its default of true, an all-blank image is rejected with the driver's
    // name attached.
    try {
        rig.Smart.ProgramEEPROM(blank);
        ADD_FAILURE() << "a blank image was written";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "EEPROM buffer is empty");
        EXPECT_EQ(e.HardwareName, "QUELTA-U");
    }
    EXPECT_TRUE(rig.Programmer.Commands.empty()); // raised before anything is sent
    // A size-0 buffer is refused even when PartialWrite is off.
    THexList none;
    PartialWrite = false;
    EXPECT_THROW(rig.Smart.ProgramEEPROM(none), EISPException);

    // without PartialWrite every block is sent, 8 bytes each (EEPROM pages)
    rig.Smart.ProgramEEPROM(blank);
    const auto g = rig.Sent('G');
    ASSERT_EQ(g.size(), 1u);
    // Here the block count goes high byte first, unlike the 'Q' page count: 512 blocks of 8 bytes
    // (Args[4]) make 4096.
    EXPECT_EQ((g[0].Args[0] << 8) | g[0].Args[1], 512);
    EXPECT_EQ(g[0].Args[4], 8);
}

TEST(SmartOps, SkippingBlankBlocksLeavesTheChipHoldingTheImage)
{
    for (const auto& [device, personality] : {std::pair{"ATmega128", &PersonalityATmega128},
                                              std::pair{"ATmega2560", &PersonalityATmega2560}}) {
        Rig rig(device, personality());
        // The first image fills bytes 1 and 100. The second leaves them blank, so writing it must
        // bring them back to 0xFF even though the second image has no data there.
        std::vector<uint8_t> first(4096, 0xFF), second(4096, 0xFF);
        first[0] = 0x10;
        first[1] = 0x42;
        first[100] = 0x55; // a block that is blank in the second image
        second[0] = 0x11;
        THexList a = Image(first), b = Image(second);
        rig.Smart.ProgramEEPROM(a);
        rig.Smart.ProgramEEPROM(b);
        EXPECT_EQ(rig.Target.EEPROM()[1], 0xFF) << device;
        EXPECT_EQ(rig.Target.EEPROM()[100], 0xFF) << device;
        EXPECT_NO_THROW(rig.Smart.VerifyEEPROM(b, true)) << device;

        // Changing the chip behind the driver's back checks that verify reads the chip instead of
        // trusting what was last written.
        rig.Target.EEPROM()[200] = 0x77;
        // Clearing the log lets the whole log be compared with the single expected line. EEPROM
        // addresses are written as four hex digits, 00C8h for 200.
        rig.Env.Host.Log.clear();
        EXPECT_THROW(rig.Smart.VerifyEEPROM(b, true), EVerifyError) << device;
        EXPECT_EQ(b.GetStatus(200), ps_failed) << device;
        EXPECT_EQ(rig.Env.Host.Log, std::vector<std::string>{"Verify Failed at 00C8h: Read 77h - Should have been FFh"});

        // On a blank chip only the block with data goes out.
        std::fill(rig.Target.EEPROM().begin(), rig.Target.EEPROM().end(), 0xFF);
        rig.Programmer.Commands.clear();
        rig.Smart.ProgramEEPROM(b);
        const auto g = rig.Sent('G');
        ASSERT_EQ(g.size(), 1u) << device;
        EXPECT_EQ((g[0].Args[0] << 8) | g[0].Args[1], 1) << device;
    }
}

TEST(SmartOps, ReadingAChipLockedInModeThreeFailsAndLeavesTheBuffer)
{
    for (const bool flash : {true, false}) {
        Rig rig("ATmega128", PersonalityATmega128());
        // Per the expected message, 0xFC is Mode 3, which forbids reading.
        rig.Target.SetLockBits(0xFC);
        THexList image = Image(Pattern(flash ? 131072 : 4096, 3));
        // The copy is used to show that a refused read leaves both the data and the statuses of
        // the caller's buffer untouched.
        const THexList before = image;
        try {
            flash ? rig.Smart.ReadFlash(image) : rig.Smart.ReadEEPROM(image);
            ADD_FAILURE() << "a locked chip was read";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, std::string(flash ? "Flash" : "EEPROM") +
                                     ": Read Failed - the lock bits forbid reading (Mode 3) - Erase the device to "
                                     "clear them");
        }
        EXPECT_EQ(image.Data(), before.Data());
        EXPECT_TRUE(AllStatus(image, ps_normal));
    }
}

TEST(SmartOps, FusesLockBitsAndCalibration)
{
    Rig rig("ATmega128", PersonalityATmega128());
    rig.Smart.ProgramFuse(0xE1, false);
    // The 'F' arguments carry the fuse-write instruction's first two bytes followed by the value.
    EXPECT_EQ(rig.Sent('F').back().Args, (std::vector<uint8_t>{0xAC, 0xA0, 0xE1}));
    EXPECT_EQ(rig.Target.LowFuse(), 0xE1);
    EXPECT_EQ(rig.Smart.ReadFuse(false), 0xE1);
    rig.Smart.ProgramHighFuse(0x89);
    EXPECT_EQ(rig.Target.HighFuse(), 0x89);
    EXPECT_EQ(rig.Smart.ReadHighFuse(), 0x89);
    rig.Smart.ProgramFuse(0xFF, true);
    EXPECT_EQ(rig.Smart.ReadFuse(true), 0xFF);
    // the fixed-speed parameters frame a fuse read
    rig.Programmer.Commands.clear();
    rig.Smart.ReadFuse(false);
    // Each group of 'T', 'O' and 'X' sets timing, and they frame the 's' and 'f' commands of the
    // read.
    EXPECT_EQ(rig.Letters(), "TOXTOXsTOXTOXfTOX");
    EXPECT_EQ(rig.Sent('O')[3].Args[2], 4);

    rig.Smart.ProgramLockBits(0xFC);
    EXPECT_EQ(rig.Target.LockBits(), 0xFC);
    EXPECT_EQ(rig.Smart.ReadLockBits(), 0xFC);
    // Read back after writing: a bit asked back to 1 stays 0 until a Chip Erase.
    try {
        // Going from 0xFC to 0xFE asks bit 1 back to 1. The chip still reads 11111100, so the
        // read-back after the write fails with both values in binary.
        rig.Smart.ProgramLockBits(0xFE);
        ADD_FAILURE() << "lock bit 2 asked back to 1";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "Lockbits: Verification Failed - only a Chip Erase clears lock bits: the chip reads "
                             "11111100 after writing 11111110");
        EXPECT_EQ(e.Advice, "Erase the device (its Flash and EEPROM as well), then program the lock bits");
    }
    // The calibration bytes come back as uppercase hex, two digits per byte. The first one equals
    // the single-byte read.
    EXPECT_EQ(rig.Smart.ReadCalibrationBytes(4), "A7ABB1B6");
    EXPECT_EQ(rig.Smart.ReadCalibrationByte(), 0xA7);

    // the programmer's own verify failure
    rig.Programmer.FailNextCommand('V', 'F');
    EXPECT_THROW(rig.Smart.ProgramFuse(0xE4, false), EVerifyError);
}

TEST(SmartOps, ErrorRepliesAbortAndRecovery)
{
    Rig rig("ATmega128", PersonalityATmega128());
    const std::vector<uint8_t> code = Pattern(20000, 0x11);
    THexList image = Image(code);

    // the programmer's checksum error reaches the caller
    rig.Smart.EnsureProgMode();
    rig.Programmer.FailNextCommand('$', 'Q');
    EXPECT_THROW(rig.Smart.ProgramFlash(image), EBadCheckSum);
    // A checksum failure leaves the driver out of programming mode.
    EXPECT_FALSE(rig.Smart.InProgMode);

    // an abort from the progress callback stops the write where it stands
    std::fill(rig.Target.Flash().begin(), rig.Target.Flash().end(), 0xFF);
    int calls = 0;
    // Throwing on the tenth progress call aborts partway through the 20000 bytes, so byte 19999
    // keeps 0xFF.
    rig.Smart.SetOnProgress([&](int, int) {
        if (++calls == 10)
            throw EAbortOp("Operation Aborted");
    });
    EXPECT_THROW(rig.Smart.ProgramFlash(image), EAbortOp);
    rig.Smart.SetOnProgress(nullptr);
    EXPECT_NE(rig.Target.Flash()[19999], code[19999]);
    // the next operation finds the programmer out of step and reconnects
    const int resets = rig.Programmer.Resets;
    rig.Smart.ProgramFlash(image);
    EXPECT_EQ(rig.Programmer.Resets, resets + 1);
    rig.Smart.VerifyFlash(image, true);

    // no target: the programmer answers '?' 'C'
    rig.Target.SetPower(false);
    // Leaving programming mode forces EraseDevice to enter it again. With the target unpowered,
    // that raises ETargetNotFound.
    rig.Smart.LeaveProgMode();
    EXPECT_THROW(rig.Smart.EraseDevice(), ETargetNotFound);
}

TEST(SmartOps, AWriteTheProgrammerFoundNotTakenNamesMemoryAndAddress)
{
    // The programmer polls what it writes and answers '?' 'V' when the chip
    // did not take it.
    struct Case {
        const char* device;
        const AvrPersonality& (*personality)();
        char letter;
        std::string message;
    };
    const std::string refused = " - the chip did not take the write (are its lock bits set?)";
    const Case cases[] = {
        {"ATmega128", PersonalityATmega128, 'Q', "Flash: Programming Failed" + refused},
        {"AT90S8535", PersonalityAT90S8535, 'B', "Flash: Programming Failed at 0x0100" + refused},
        {"ATmega128", PersonalityATmega128, 'G', "EEPROM: Programming Failed" + refused},
    };
    for (const Case& c : cases) {
        Rig rig(c.device, c.personality());
        THexList image;
        // Data only at 0x100 to 0x13F. The block device's message therefore names 0x0100, while
        // the 'Q' and 'G' paths report no address.
        image.SetSize(512);
        for (int a = 0x100; a < 0x140; ++a)
            image.SetValue(a, static_cast<uint8_t>(a));
        rig.Smart.EnsureProgMode();
        rig.Programmer.FailNextCommand('V', c.letter);
        try {
            c.letter == 'G' ? rig.Smart.ProgramEEPROM(image) : rig.Smart.ProgramFlash(image);
            ADD_FAILURE() << c.letter << ": no exception";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, c.message) << c.letter;
            EXPECT_EQ(e.HardwareName, "QUELTA-U");
        }
        // A refused write leaves the driver out of programming mode.
        EXPECT_FALSE(rig.Smart.InProgMode);
    }
}

TEST(SmartOps, SecondWrongSignatureIsAnErrorNotALostLink)
{
    Rig rig("ATmega128", PersonalityATmega128());
    rig.Smart.EnsureProgMode();
    const int resets = rig.Programmer.Resets;
    // another device on the connector: entered twice, then an error without a reconnect
    rig.Target.SetSignature({0x1E, 0x93, 0x0A});
    rig.Smart.LeaveProgMode();
    EXPECT_THROW(rig.Smart.EraseDevice(), ESignatureMismatch);
    // A wrong signature is reported as a mismatch without resetting the programmer, and nothing is
    // erased.
    EXPECT_EQ(rig.Programmer.Resets, resets);
    EXPECT_EQ(rig.Target.ChipErases(), 0u);
    // detection names the other device's signature instead
    EXPECT_EQ(rig.Smart.DetectDevice(), "1E930A");

    // a failure that is not the link's (here: no device) is not retried either
    rig.Smart.SetDevice(nullptr);
    // With no device set, entry fails with an EISPException and again no reset is tried.
    EXPECT_THROW(rig.Smart.EnsureProgMode(), EISPException);
    EXPECT_EQ(rig.Programmer.Resets, resets);
}

TEST(SmartOps, XXReadsAsUnprogrammedInFusesAndLockBitsAlike)
{
    using B = std::array<uint8_t, 4>;
    EXPECT_EQ(TSmartParallel::TemplateBytes("AC??XXFF", 0xFC), (B{0xAC, 0xFC, 0xFF, 0xFF}));
    EXPECT_EQ(TSmartParallel::TemplateBytes("ACXXXX??", 0xE1), (B{0xAC, 0xFF, 0xFF, 0xE1}));
    EXPECT_EQ(TSmartParallel::TemplateBytes("58XXxx??", 0x00), (B{0x58, 0xFF, 0xFF, 0x00}));
    EXPECT_THROW(TSmartParallel::TemplateBytes("AC??XX", 0), EISPException);
}

TEST(SmartOps, SetupDialogTakesTheValuesAndReconnects)
{
    Rig rig("ATmega128", PersonalityATmega128());
    TSetupDialogData seen;
    // The hook records what the driver offered, changes the values, and returns true to accept
    // them.
    InstallSetupDialog([&](TSetupDialogData& d) {
        seen = d;
        d.PortIndex = 0;
        d.SpeedIndex = 5;
        d.FlashTime = 12;
        d.EEPROMTime = 0;
        d.ResetDelay = 300;
        d.PartialWrite = false;
        return true;
    });
    rig.Smart.ShowOptions();
    EXPECT_EQ(seen.Ports, (std::vector<std::string>{"LPT1"}));
    EXPECT_EQ(seen.Device, &DeviceNamed("ATmega128"));
    EXPECT_EQ(seen.PowerDelay, 250);
    // No automatic speed or target detection and no USB side here.
    EXPECT_TRUE(seen.Used.ResetDelay && seen.Used.Speed && seen.Used.PartialWrite);
    EXPECT_FALSE(seen.Used.AutoSpeed || seen.Used.UsbLatency || seen.Used.AutoTarget);
    // Accepting updates the globals, the flash time override, and the settings stored under the
    // driver's name.
    EXPECT_EQ(SpeedIndex, 5);
    EXPECT_EQ(rig.Smart.FlashTimeOverride, 12);
    EXPECT_EQ(ResetDelay, 300);
    EXPECT_FALSE(PartialWrite);
    EXPECT_EQ(SettingToText(rig.Settings.ReadSetting("QUELTA-U", "SCKSLOWDOWN", "")), "5");
    EXPECT_EQ(SettingToText(rig.Settings.ReadSetting("QUELTA-U", "FLASHTIME", "")), "12");
    // The 2 counts the reset from the Rig's Connect plus one reconnect with the new values.
    EXPECT_EQ(rig.Programmer.Resets, 2); // reconnected with the new values
    EXPECT_EQ(rig.Programmer.LastT, (std::vector<uint8_t>{12, 12, 10, 9}));
    EXPECT_EQ(rig.Programmer.LastO[2], 10);
    // 0x01, 0x2C is the 300 ms reset delay, high byte first.
    EXPECT_EQ(rig.Programmer.LastX, (std::vector<uint8_t>{0x01, 0x2C}));

    // Cancel changes nothing
    InstallSetupDialog([](TSetupDialogData& d) {
        d.SpeedIndex = 1;
        return false;
    });
    EXPECT_THROW(rig.Smart.ShowOptions(), EAbort);
    EXPECT_EQ(SpeedIndex, 5);
    EXPECT_EQ(rig.Programmer.Resets, 2);
}

TEST(SmartOps, InformationReport)
{
    struct Case {
        const char* What;
        std::function<void(Rig&)> Arrange;
        std::string Firmware;
        std::vector<std::string> Lines;
    };
    const std::string port = "Printer Port: LPT1 Port Address:378";
    // Each case sets up one fault on a fresh Rig. The report must stop at the matching point:
    // without a programmer the firmware is unknown and no ID line follows, while a wrong chip
    // gives both the signature read and the expected one.
    const Case cases[] = {
        {"programmer and target", [](Rig&) {}, "3.64",
         {port, "Printer Port Driver: OK", "======== General Information =======", "Programmer ID: ATQUELTAA",
          "Hardware Version: 2.1", "Device Selected: ATmega128", "Target Device Signature: 1E9702 (OK)"}},
        {"no programmer", [](Rig& r) { r.Programmer.CurrentFault = SimSmartProgrammer::Fault::Unplugged; },
         "Unknown Hardware not available",
         {port, "Printer Port Driver: OK", "*Communications to Programmer Failed",
          "======== General Information ======="}},
        {"no target", [](Rig& r) { r.Target.SetPower(false); }, "3.64",
         {port, "Printer Port Driver: OK", "======== General Information =======", "Programmer ID: ATQUELTAA",
          "Hardware Version: 2.1", "Device Selected: ATmega128", "*Target device not responding"}},
        {"another device", [](Rig& r) { r.Target.SetSignature({0x1E, 0x93, 0x0A}); }, "3.64",
         {port, "Printer Port Driver: OK", "======== General Information =======", "Programmer ID: ATQUELTAA",
          "Hardware Version: 2.1", "Device Selected: ATmega128", "Signature Read 1E930A Not Recognised",
          "Correct Sig: 1E9702"}},
    };
    for (const Case& c : cases) {
        Rig rig("ATmega128", PersonalityATmega128());
        c.Arrange(rig);
        const TStatusReport report = rig.Smart.StatusReport();
        EXPECT_EQ(report.Firmware, c.Firmware) << c.What;
        EXPECT_EQ(report.Lines, c.Lines) << c.What;
    }

    // ShowStatus hands the report and the software version to the dialog
    Rig rig("ATmega128", PersonalityATmega128());
    std::string shownVersion;
    TStatusReport shown;
    // The info hook receives the version string passed to ShowStatus together with the report
    // built from the hardware.
    InstallInfoDialog([&](const std::string& version, const TStatusReport& r) {
        shownVersion = version;
        shown = r;
    });
    rig.Smart.ShowStatus("1.2.3");
    EXPECT_EQ(shownVersion, "1.2.3");
    EXPECT_EQ(shown.Firmware, "3.64");
}

TEST(SmartOps, InformationText)
{
    // Every line ends in CRLF, and extra lines follow the header one per line. Empty revision
    // strings leave the value after the colon empty.
    EXPECT_EQ(InformationText("1.0", "3.64", {}),
              "ISP Information\r\nISP Software Revision: 1.0\r\nISP Firmware Revision: 3.64\r\nAdditional "
              "Information:\r\n");
    EXPECT_EQ(InformationText("", "", {"a", "b"}),
              "ISP Information\r\nISP Software Revision: \r\nISP Firmware Revision: \r\nAdditional "
              "Information:\r\na\r\nb\r\n");
}

TEST(SmartOps, RunReleasesTheTarget)
{
    Rig rig("ATmega128", PersonalityATmega128());
    // Running the target takes both the simulated programmer and the driver out of programming
    // mode.
    rig.Smart.RunTarget();
    EXPECT_FALSE(rig.Programmer.InProgMode());
    EXPECT_FALSE(rig.Smart.InProgMode);
    EXPECT_EQ(rig.Smart.FirmwareName(), "corvane");
}
