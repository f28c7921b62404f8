// The simulated FT2232 under the real libftdi1 link: MPSSE engine
// strictness, USB timing, libftdi1's read rule, enumeration and the link's
// faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/prog/Clock.h"
#include "core/usb/LibFtdiLink.h"
#include "sim/avr/VirtualClock.h"
#include "sim/ft2232/SimFt2232.h"
#include "sim/ft2232/SimLibFtdi.h"
#include "sim/ft2232/SimQueltaBoard.h"

namespace {

// Pins wired to nothing but a recorder; input levels are set by the test.
struct RecordingWiring : SimFt2232Wiring {
    std::vector<std::pair<uint8_t, uint8_t>> Low, High;
    uint8_t LowIn = 0xFF, HighIn = 0xFF;
    int SckRises = 0;
    uint8_t LastLow = 0;
    void LowPinsChanged(uint8_t v, uint8_t d, uint64_t) override
    {
        if ((v & 1) && !(LastLow & 1))
            SckRises++;
        LastLow = v;
        Low.emplace_back(v, d);
    }
    void HighPinsChanged(uint8_t v, uint8_t d, uint64_t) override { High.emplace_back(v, d); }
    uint8_t LowPinLevels(uint64_t) override { return LowIn; }
    uint8_t HighPinLevels(uint64_t) override { return HighIn; }
};

struct Bench {
    VirtualClock Clock;
    std::shared_ptr<SimFt2232Bus> Bus = std::make_shared<SimFt2232Bus>();
    std::shared_ptr<SimFt2232Chip> Chip;
    RecordingWiring Wiring;
    std::shared_ptr<SimLibFtdi> Library = std::make_shared<SimLibFtdi>(Bus, Clock);
    TLibFtdiLink Link{Library};

    explicit Bench(SimFt2232Config config = {})
    {
        Chip = std::make_shared<SimFt2232Chip>(Clock, "QJX", "Dual RS232", config);
        Chip->Channel(0).SetWiring(&Wiring);
        Bus->Chips.push_back(Chip);
    }
    void OpenMpsse()
    {
        Link.OpenBySerial("QJXA");
        Link.SetTimeouts(5000, 5000);
        Link.SetLatencyTimer(16);
        Link.SetBitMode(0x3B, 0);
        Link.SetBitMode(0x3B, 2);
    }
    void Send(std::vector<uint8_t> bytes) { Link.Write(bytes.data(), bytes.size()); }
    std::vector<uint8_t> Receive(size_t n)
    {
        std::vector<uint8_t> r(n);
        Link.Read(r.data(), n);
        return r;
    }
};

} // namespace

TEST(SimMpsse, EnumeratesOneEntryPerChannelAsTheVendorLibraryShowsThem)
{
    Bench b;
    b.Bus->Chips.push_back(std::make_shared<SimFt2232Chip>(b.Clock, "AVR"));
    const auto list = b.Link.ListDevices();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Description, "Dual RS232 A");
    EXPECT_EQ(list[0].SerialNumber, "QJXA");
    EXPECT_EQ(list[1].Description, "Dual RS232 B");
    EXPECT_EQ(list[1].SerialNumber, "QJXB");
    EXPECT_EQ(list[2].SerialNumber, "AVRA");
}

TEST(SimMpsse, UnknownOpcodesAnswerBadCommandAndTheOpcode)
{
    Bench b;
    b.OpenMpsse();
    // 0x8A (divide-by-5 off) exists only on the later chips; 0xAB and 0x4B
    // (TMS) are not served either.
    for (uint8_t op : {uint8_t(0xAB), uint8_t(0x8A), uint8_t(0x00)}) {
        b.Send({op, 0x87});
        EXPECT_EQ(b.Receive(2), (std::vector<uint8_t>{0xFA, op})) << int(op);
    }
    EXPECT_EQ(b.Chip->Channel(0).Stats().BadCommands, 3u);
    // The engine is back in step: the next command works.
    b.Wiring.LowIn = 0xFB;
    b.Send({0x80, 0x02, 0x03, 0x81, 0x87});
    EXPECT_EQ(b.Receive(1)[0], (0xFB & ~0x03) | 0x02);
}

TEST(SimMpsse, LoopbackEchoesDataAndIsOffAfter0x85)
{
    Bench b;
    b.OpenMpsse();
    b.Send({0x84, 0x80, 0x02, 0x03, 0x31, 0x01, 0x00, 0x5A, 0xC3, 0x87});
    EXPECT_EQ(b.Receive(2), (std::vector<uint8_t>{0x5A, 0xC3}));
    b.Wiring.LowIn = 0x00; // MISO low
    b.Send({0x85, 0x31, 0x00, 0x00, 0xFF, 0x87});
    EXPECT_EQ(b.Receive(1)[0], 0x00);
    EXPECT_EQ(b.Wiring.SckRises, 24);
}

TEST(SimMpsse, GpioBytesDriveAndReadThePins)
{
    Bench b;
    b.OpenMpsse();
    b.Wiring.HighIn = 0xF0;
    b.Send({0x80, 0x12, 0x33, 0x82, 0x06, 0x0E, 0x83, 0x87});
    EXPECT_EQ(b.Wiring.Low.back(), std::make_pair(uint8_t(0x12), uint8_t(0x33)));
    EXPECT_EQ(b.Wiring.High.back(), std::make_pair(uint8_t(0x06), uint8_t(0x0E)));
    EXPECT_EQ(b.Receive(1)[0], 0xF6); // inputs from the pins, outputs as driven
    // Leaving MPSSE mode lets go of every pin.
    b.Link.SetBitMode(0x3B, 0);
    EXPECT_EQ(b.Wiring.Low.back().second, 0);
    EXPECT_EQ(b.Wiring.High.back().second, 0);
}

TEST(SimMpsse, DivisorSetsTheClockAndTheTimeOfATransfer)
{
    Bench b;
    b.OpenMpsse();
    b.Send({0x85, 0x86, 0x05, 0x00});
    EXPECT_DOUBLE_EQ(b.Chip->Channel(0).SckHz(), 1e6);
    std::vector<uint8_t> cmd = {0x11, 0xFF, 0x03}; // 1024 bytes out
    cmd.resize(3 + 1024, 0x55);
    cmd.push_back(0x81);
    cmd.push_back(0x87);
    const uint64_t t0 = b.Clock.NowNs();
    b.Send(cmd);
    b.Receive(1);
    const double ms = (b.Clock.NowNs() - t0) / 1e6;
    EXPECT_GT(ms, 8.19);  // 8192 bits at 1 MHz
    EXPECT_LT(ms, 10.5);  // plus at most a frame or two of USB
    b.Send({0x86, 0x3F, 0x1F}); // 8000
    EXPECT_NEAR(b.Chip->Channel(0).SckHz(), 750.0, 0.1);
}

TEST(SimMpsse, ReadsEndAsLibftdiReadsEnd)
{
    Bench b;
    b.OpenMpsse();
    b.Link.SetLatencyTimer(16);
    auto timed = [&](std::vector<uint8_t> cmd, size_t answer) {
        const uint64_t t0 = b.Clock.NowNs();
        b.Send(cmd);
        b.Receive(answer);
        return b.Clock.NowNs() - t0;
    };
    timed({0x81, 0x87}, 1); // the latency timer starts from this answer's packet
    // Without send-immediate a short answer waits for the latency timer.
    EXPECT_GT(timed({0x81}, 1), 14'000'000u);
    // With it, the answer comes in the next frames.
    EXPECT_LE(timed({0x81, 0x87}, 1), 2'000'000u);
    // Answers longer than a packet stream at once, the rest after send-immediate ...
    std::vector<uint8_t> longer(100, 0x81);
    longer.push_back(0x87);
    EXPECT_LE(timed(longer, 100), 3'000'000u);
    // ... but an answer of exactly one packet's data (62 bytes) does not end
    // libftdi1's bulk read: only the status packet after the latency timer does.
    std::vector<uint8_t> full(62, 0x81);
    full.push_back(0x87);
    EXPECT_GT(timed(full, 62), 14'000'000u);

    // Bytes beyond the count asked for wait in libftdi1's buffer for the next read.
    b.Wiring.LowIn = 0xFB;
    b.Send({0x81, 0x80, 0x02, 0x03, 0x81, 0x87});
    EXPECT_EQ(b.Receive(1)[0], 0xFB); // all inputs yet
    EXPECT_EQ(b.Receive(1)[0], 0xFA);

    // A read that asks for more than comes back returns on the status packet
    // of the latency timer, with what there was.
    const uint64_t waits = b.Library->ReadsEndedByStatusPacket();
    b.Send({0x81, 0x81, 0x87});
    EXPECT_THROW(b.Receive(3), EFtdiError); // after the read time-out
    EXPECT_GT(b.Library->ReadsEndedByStatusPacket(), waits);
}

TEST(SimMpsse, TheHighSpeedChipHasItsClockCommandsAndLargePackets)
{
    Bench b(SimFt2232Config::FT2232H());
    b.OpenMpsse();
    b.Link.SetLatencyTimer(16);
    // Divide-by-5 off: the 60 MHz base clock.
    b.Send({0x85, 0x86, 0x05, 0x00, 0x8A, 0x81, 0x87});
    b.Receive(1);
    EXPECT_DOUBLE_EQ(b.Chip->Channel(0).SckHz(), 5e6);
    EXPECT_EQ(b.Chip->Channel(0).Stats().BadCommands, 0u);
    b.Send({0x8B, 0x81, 0x87});
    b.Receive(1);
    EXPECT_DOUBLE_EQ(b.Chip->Channel(0).SckHz(), 1e6);
    // 510 data bytes fill a packet: like 62 on the full-speed chip, they
    // end libftdi1's read only with the latency timer's status packet.
    std::vector<uint8_t> cmd(510, 0x81);
    cmd.push_back(0x87);
    uint64_t t0 = b.Clock.NowNs();
    b.Send(cmd);
    b.Receive(510);
    EXPECT_GT(b.Clock.NowNs() - t0, 14'000'000u);
    cmd.insert(cmd.begin(), 0x81);
    t0 = b.Clock.NowNs();
    b.Send(cmd);
    b.Receive(511);
    EXPECT_LT(b.Clock.NowNs() - t0, 1'000'000u);
}

TEST(SimMpsse, AHostThatWritesMuchAndNeverReadsStallsTheEngine)
{
    // libftdi1 reads nothing in the background: without a read posted the
    // chip's transmit buffer fills, the engine stops, and the write that
    // follows is never taken.
    Bench b;
    b.OpenMpsse();
    b.Send({0x85, 0x86, 0x00, 0x00});
    std::vector<uint8_t> cmd = {0x85, 0x86, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) // 8 x 256 bytes to clock in
        cmd.insert(cmd.end(), {0x20, 0xFF, 0x00});
    cmd.resize(cmd.size() + 4096, 0x80); // and more commands behind them
    SimLibFtdi& lib = *b.Library;
    ftdi_context* ctx = lib.New();
    ASSERT_EQ(lib.SetInterface(ctx, INTERFACE_B), 0);
    ftdi_device_list* list = nullptr;
    ASSERT_EQ(lib.UsbFindAll(ctx, &list, 0, 0), 1);
    ASSERT_EQ(lib.UsbOpenDev(ctx, list->dev), 0);
    lib.ListFree(&list);
    ASSERT_EQ(lib.SetBitmode(ctx, 0x3B, 2), 0);
    ftdi_transfer_control* tc = lib.WriteDataSubmit(ctx, cmd.data(), int(cmd.size()));
    ASSERT_NE(tc, nullptr);
    EXPECT_LT(lib.TransferDataDone(tc), 0);
    EXPECT_GT(b.Chip->Channel(1).Stats().EngineStalls, 0u);
    EXPECT_GE(b.Clock.NowNs(), 5'000'000'000u); // the write time-out
    lib.Free(ctx);
}

TEST(SimMpsse, LinkFaults)
{
    {   // no programmer
        Bench b;
        b.Bus->Chips.clear();
        EXPECT_TRUE(b.Link.ListDevices().empty());
        try {
            b.Link.OpenBySerial("QJXA");
            FAIL();
        } catch (const EFtdiError& e) {
            EXPECT_EQ(e.Status, TFtStatus::DeviceNotFound);
        }
    }
    {   // in use by another program, and by a second link
        Bench b;
        b.Chip->Faults.InUse = true;
        try {
            b.Link.OpenBySerial("QJXA");
            FAIL();
        } catch (const EFtdiError& e) {
            EXPECT_EQ(e.Status, TFtStatus::DeviceInUse);
        }
        b.Chip->Faults.InUse = false;
        b.Link.OpenBySerial("QJXA");
        TLibFtdiLink other(b.Library);
        EXPECT_THROW(other.OpenBySerial("QJXA"), EFtdiError);
        b.Link.Close();
        EXPECT_NO_THROW(other.OpenBySerial("QJXA"));
    }
    {   // unplugged in the middle of a transfer
        Bench b;
        b.OpenMpsse();
        b.Chip->Faults.UnplugAfterBytes = 10;
        std::vector<uint8_t> cmd(20, 0x85);
        try {
            b.Send(cmd);
            FAIL();
        } catch (const EFtdiError& e) {
            EXPECT_EQ(e.Status, TFtStatus::IoError);
        }
        EXPECT_THROW(b.Receive(1), EFtdiError);
        EXPECT_TRUE(b.Link.ListDevices().empty());
    }
    {   // a short read is an error after the read time-out
        Bench b;
        b.OpenMpsse();
        b.Link.SetTimeouts(5000, 5000);
        b.Chip->Faults.ShortReadAt = 1;
        b.Send({0x81, 0x81, 0x87});
        const uint64_t t0 = b.Clock.NowNs();
        try {
            b.Receive(2);
            FAIL();
        } catch (const EFtdiError& e) {
            EXPECT_EQ(e.Status, TFtStatus::Timeout);
        }
        EXPECT_GE(b.Clock.NowNs() - t0, 5'000'000'000u);
        // Nothing arrives for a read with nothing asked: a time-out too.
        EXPECT_THROW(b.Receive(1), EFtdiError);
    }
    {   // user area
        Bench b;
        b.Link.OpenBySerial("QJXA");
        b.Chip->UserArea[8] = '1';
        EXPECT_EQ(b.Link.ReadUserArea()[8], '1');
        b.Chip->Faults.UserAreaReadFails = true;
        EXPECT_THROW(b.Link.ReadUserArea(), EFtdiError);
    }
}

TEST(LibFtdiLink, ChannelSerialsAndTheEepromUserArea)
{
    std::string chip;
    EXPECT_EQ(TLibFtdiLink::SplitChannelSerial("QJXA", chip), 0);
    EXPECT_EQ(chip, "QJX");
    EXPECT_EQ(TLibFtdiLink::SplitChannelSerial("FT12B", chip), 1);
    EXPECT_EQ(chip, "FT12");
    EXPECT_EQ(TLibFtdiLink::SplitChannelSerial("QJX1", chip), -1);
    EXPECT_EQ(TLibFtdiLink::SplitChannelSerial("", chip), -1);

    // A 93C46 image (read twice over): strings end at 0x30, checksum at 0x7E.
    std::vector<uint8_t> eeprom(256, 0);
    eeprom[0x0E] = 0x80 | 0x18; eeprom[0x0F] = 8;   // manufacturer
    eeprom[0x10] = 0x80 | 0x20; eeprom[0x11] = 0x0C; // product
    eeprom[0x12] = 0x80 | 0x2C; eeprom[0x13] = 4;   // serial
    eeprom[0x30 + 8] = '1';
    std::copy(eeprom.begin(), eeprom.begin() + 128, eeprom.begin() + 128);
    const std::vector<uint8_t> area = TLibFtdiLink::UserAreaOf(eeprom);
    ASSERT_EQ(area.size(), 64u); // 78 free bytes, of which the first 64 are the user area
    EXPECT_EQ(area[8], '1');
    EXPECT_TRUE(TLibFtdiLink::UserAreaOf({}).empty());
}

TEST(SimMpsse, EnvironmentInstallsTheSimulatorOnlyForAKnownTarget)
{
    const TFtdiLinkFactory saved = FtdiLinkFactory();
    unsetenv("QUELTA_SIMULATOR");
    EXPECT_FALSE(InstallFt2232SimulatorFromEnvironment());
    setenv("QUELTA_SIMULATOR", "ATmega999", 1);
    EXPECT_THROW(InstallFt2232SimulatorFromEnvironment(), std::invalid_argument);
    setenv("QUELTA_SIMULATOR", "atmega128", 1);
    ASSERT_TRUE(InstallFt2232SimulatorFromEnvironment());
    ASSERT_NE(InstalledSimulator(), nullptr);
    auto link = CreateFtdiLink();
    // The real link, over the simulated libftdi1.
    EXPECT_NE(dynamic_cast<TLibFtdiLink*>(link.get()), nullptr);
    const auto list = link->ListDevices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].SerialNumber, "QJXA");
    EXPECT_EQ(InstalledSimulator()->Target().Personality().Name, "ATmega128");
    // Installing the same target again keeps the one there (and its memories).
    SimUsbProgrammer* first = InstalledSimulator();
    ASSERT_TRUE(InstallFt2232SimulatorFromEnvironment());
    EXPECT_EQ(InstalledSimulator(), first);
    link.reset();
    unsetenv("QUELTA_SIMULATOR");
    InstallClock(nullptr);
    FtdiLinkFactory() = saved;
}

TEST(LibFtdiLink, WithoutHardwareListsNothingAndOpensNothing)
{
    TLibFtdiLink link;
    try {
        for (const TFtDeviceEntry& e : link.ListDevices())
            EXPECT_NE(e.SerialNumber, "QUELTA-TEST-NONEA");
    } catch (const EFtdiError& e) {
        EXPECT_EQ(e.Status, TFtStatus::LibraryFailed); // no USB in this environment
    }
    try {
        link.OpenBySerial("QUELTA-TEST-NONEA");
        FAIL() << "opened a device that does not exist";
    } catch (const EFtdiError& e) {
        EXPECT_TRUE(e.Status == TFtStatus::DeviceNotFound || e.Status == TFtStatus::LibraryFailed) << e.Message;
    }
    EXPECT_FALSE(link.IsOpen());
    uint8_t b = 0;
    EXPECT_THROW(link.Write(&b, 1), EFtdiError);
    EXPECT_THROW(link.Read(&b, 1), EFtdiError);
}
