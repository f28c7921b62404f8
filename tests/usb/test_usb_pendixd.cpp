// The USB programmer driver on the simulated FT2232 and AVR targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/ChipGate.h"
#include "core/prog/Clock.h"
#include "core/prog/Host.h"
#include "core/usb/Pendix_d.h"
#include "sim/avr/VirtualClock.h"
#include "sim/ft2232/SimQueltaBoard.h"

namespace {

class TestHost : public SilentHost {
public:
    std::string SignatureToName(const std::string& sig) override
    {
        const TDevice* d = DeviceList->FindBySignature(sig, 0x40);
        return d ? d->Name : "Unknown";
    }
    void ShowDifferentDevicePrompt(const std::string& m) override { DevicePrompts.push_back(m); }
    void ShowSpeedPrompt(const std::string& m) override { SpeedPrompts.push_back(m); }
    void ShowMessage(const std::string& m) override { Messages.push_back(m); }
    void ProcessMessages() override
    {
        if (OnProcessMessages)
            OnProcessMessages();
    }
    bool AbortRequested() override { return Abort; }

    std::vector<std::string> DevicePrompts, SpeedPrompts, Messages;
    std::function<void()> OnProcessMessages;
    bool Abort = false;
};

struct Rig {
    VirtualClock Clock;
    ScopedClock Scoped{Clock};
    TestHost Host;
    TISPSettings Settings;
    std::unique_ptr<SimUsbProgrammer> Sim;
    std::unique_ptr<TPendixD> P;

    explicit Rig(const std::string& target, const std::string& device = {}, double targetHz = 16e6)
    {
        RegisterPendixD();
        InstallProgrammerHost(&Host);
        Sim = std::make_unique<SimUsbProgrammer>(Clock, target);
        Sim->Target().SetClockHz(targetHz);
        P = std::make_unique<TPendixD>(Sim->NewLink());
        P->SetName("QUELTA-U");
        SelectDevice(device.empty() ? target : device);
        P->SetSettings(&Settings);
        P->LoadSettings();
    }
    ~Rig()
    {
        P.reset();
        InstallProgrammerHost(nullptr);
    }
    void SelectDevice(const std::string& name)
    {
        const TDevice* d = DeviceList->FindByName(name, 0x40);
        EXPECT_NE(d, nullptr) << name;
        P->SetDevice(d);
    }
    AvrSerialTarget& Target() { return Sim->Target(); }
    SimMpsseChannel& Chip() { return Sim->ChannelA(); }
    int FramesOf(uint8_t op) const
    {
        int n = 0;
        for (const auto& f : Sim->Target().Frames)
            n += f[0] == op;
        return n;
    }
};

THexList Image(int size, std::initializer_list<std::pair<int, uint8_t>> bytes = {})
{
    THexList h;
    h.SetSize(size);
    for (auto [a, v] : bytes)
        h.SetValue(a, v);
    return h;
}

THexList Pattern(int size, int seed)
{
    THexList h;
    h.SetSize(size);
    for (int a = 0; a < size; ++a)
        h.SetValue(a, uint8_t((a * 7 + seed + (a >> 8)) & 0xFF));
    return h;
}

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(nothing raised)";
}

} // namespace

// ---------------------------------------------------------------- connecting

// Other programmers on the rig's bus, each with a target of its own, in
// the bus order the list gives (the rig's own "QJX" among them, or left
// out: unplugged).
struct Bench {
    Rig& R;
    std::vector<std::unique_ptr<SimUsbProgrammer>> Others;

    Bench(Rig& r, const std::vector<std::string>& order) : R(r)
    {
        const bool listed = std::find(order.begin(), order.end(), "QJX") != order.end();
        std::vector<std::shared_ptr<SimFt2232Chip>> chips;
        for (const std::string& serial : order) {
            if (serial == "QJX") {
                chips.push_back(r.Sim->Bus()->Chips.front());
            } else {
                Others.push_back(std::make_unique<SimUsbProgrammer>(*r.Sim, "ATmega128", serial));
                chips.push_back(r.Sim->Bus()->Chips.back());
            }
        }
        if (!listed)
            chips.push_back(r.Sim->Bus()->Chips.front());
        r.Sim->Bus()->Chips = chips;
        r.Sim->SetPlugged(listed);
    }
    // The driver's settings as stored, then a connect.
    void Connect(const std::vector<std::pair<const char*, std::string>>& settings)
    {
        for (const auto& [key, value] : settings)
            R.Settings.WriteSetting("QUELTA-U", key, value, 1);
        R.P->LoadSettings();
        R.P->Connect();
    }
    SimFt2232Chip& Chip(const std::string& serial)
    {
        for (const auto& chip : R.Sim->Bus()->Chips)
            if (chip->Serial() == serial)
                return *chip;
        throw std::invalid_argument(serial);
    }
    // The serial of the one channel open; empty when none is.
    std::string Open()
    {
        std::string open;
        for (const auto& chip : R.Sim->Bus()->Chips)
            if (chip->ChannelOpen[0])
                open += chip->Serial();
        return open;
    }
};

std::string Stored(Rig& r, const char* key)
{
    return SettingToText(r.Settings.ReadSetting("QUELTA-U", key, std::string("(none)")));
}

TEST(PendixDConnect, TheProgrammerInUseIsFoundByItsSerialNumber)
{
    // The list holds every programmer attached; the one opened is the one
    // the settings name (USBSERIAL), else an older edition's place in the
    // list (BASEPORT alone), else the only one there is. A programmer that
    // is not the one named is opened only when it is the only one, and the
    // status log says so; with several, none is opened and the user is asked.
    const std::string choose = " - choose the programmer to use in the Programmer list";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> settings;
        std::vector<std::string> bus;
        std::string opened;  // empty: none, Error raised
        std::string error;
        std::vector<std::string> log;
        int port;
    };
    const Case cases[] = {
        {"in use, listed second", {{"USBSERIAL", "QJX"}}, {"QJY", "QJX"}, "QJX", "", {}, 1},
        {"in use, listed first", {{"USBSERIAL", "QJX"}, {"BASEPORT", "1"}}, {"QJX", "QJY"}, "QJX", "", {}, 0},
        {"in use gone, one other", {{"USBSERIAL", "QJX"}}, {"QJY"}, "QJY", "",
         {"Programmer QJX not found - using programmer QJY, the only one attached"}, 0},
        {"in use gone, two others", {{"USBSERIAL", "QJX"}}, {"QJY", "QJZ"}, "", "Programmer QJX not found" + choose, {}, 0},
        {"none yet, two", {}, {"QJY", "QJX"}, "", "2 programmers found" + choose, {}, 0},
        {"none yet, two, stored by this edition", {{"USBSERIAL", ""}, {"BASEPORT", "1"}}, {"QJY", "QJX"}, "",
         "2 programmers found" + choose, {}, 1},
        {"none yet, one", {}, {"QJY"}, "QJY", "", {}, 0},
        {"older settings: the place", {{"BASEPORT", "1"}}, {"QJY", "QJX"}, "QJX", "", {}, 1},
        {"older settings: a place beyond the list", {{"BASEPORT", "3"}}, {"QJX"}, "QJX", "", {}, 0},
        {"older settings: a place beyond any list", {{"BASEPORT", "200"}}, {"QJY", "QJX"}, "QJY", "", {}, 0},
    };
    for (const Case& c : cases) {
        Rig r("ATmega128");
        Bench bench(r, c.bus);
        const std::string error = MessageOf([&] { bench.Connect(c.settings); });
        EXPECT_EQ(error, c.error.empty() ? "(nothing raised)" : c.error) << c.what;
        EXPECT_EQ(bench.Open(), c.opened) << c.what;
        EXPECT_EQ(r.P->Connected, !c.opened.empty()) << c.what;
        EXPECT_EQ(r.Host.Log, c.log) << c.what;
        EXPECT_EQ(r.Host.UsbConnectionCount(), int(c.bus.size())) << c.what;
        EXPECT_EQ(r.Host.UsbConnectionText(), c.opened) << c.what;
        for (size_t i = 0; i < c.bus.size(); ++i)
            EXPECT_EQ(UsbSerials[i], c.bus[i]) << c.what;
        for (const std::string& serial : c.bus) {
            if (serial != c.opened) {
                EXPECT_EQ(bench.Chip(serial).Opens, 0) << c.what << " " << serial;
            }
        }
        if (!c.opened.empty()) {
            // The programmer opened is the one in use from now on.
            EXPECT_EQ(r.P->SelectedSerial, c.opened) << c.what;
            EXPECT_EQ(Stored(r, "USBSERIAL"), c.opened) << c.what;
            EXPECT_EQ(r.P->PortIndex, c.port) << c.what;
            EXPECT_EQ(Stored(r, "BASEPORT"), std::to_string(c.port)) << c.what;
            EXPECT_EQ(r.P->ReadSignature(), "1E9702") << c.what;
        }
    }
}

TEST(PendixDConnect, TheProgrammerPickedInTheListIsOpenedAndRemembered)
{
    Rig r("ATmega128");
    Bench bench(r, {"QJX", "QJY"});
    bench.Connect({{"USBSERIAL", "QJX"}});
    ASSERT_EQ(bench.Open(), "QJX");

    r.Host.UsbConnectionSelect(1);  // the user picks QJY
    r.P->Connect();
    EXPECT_EQ(bench.Open(), "QJY");
    EXPECT_EQ(r.Host.UsbConnectionText(), "QJY");
    EXPECT_EQ(bench.Chip("QJX").Opens, 1);
    r.P->ReadSignature();
    EXPECT_GT(bench.Chip("QJY").BytesWritten, 0u);

    // Remembered by its serial number for the next start (an empty list),
    // listed second as it is.
    r.P->Disconnect();
    EXPECT_EQ(Stored(r, "USBSERIAL"), "QJY");
    EXPECT_EQ(Stored(r, "BASEPORT"), "1");
    r.Host.UsbConnectionClear();
    TPendixD next(r.Sim->NewLink());
    next.SetName("QUELTA-U");
    next.SetDevice(r.P->Device);
    next.SetSettings(&r.Settings);
    next.LoadSettings();
    next.Connect();
    EXPECT_EQ(bench.Open(), "QJY");
    EXPECT_EQ(bench.Chip("QJX").Opens, 1);
}

TEST(PendixDConnect, OlderSettingsPlaceIsTakenOnceThenTheSerialNumber)
{
    Rig r("ATmega128");
    Bench bench(r, {"QJY", "QJX"});
    r.Settings.WriteSetting("QUELTA-U", "BASEPORT", std::string("1"), 1);
    r.P->LoadSettings();
    // Saved before any programmer was found, the place stays the choice.
    r.P->SaveSettings();
    EXPECT_EQ(Stored(r, "USBSERIAL"), "(none)");
    r.P->LoadSettings();
    r.P->Connect();
    EXPECT_EQ(bench.Open(), "QJX");
    r.P->Disconnect();
    EXPECT_EQ(Stored(r, "USBSERIAL"), "QJX");

    // Another programmer, listed first, moves QJX to place 2: the one
    // remembered is still opened, not the one at its old place.
    auto qjz = std::make_unique<SimUsbProgrammer>(*r.Sim, "ATmega128", "QJZ");
    std::rotate(r.Sim->Bus()->Chips.begin(), r.Sim->Bus()->Chips.end() - 1, r.Sim->Bus()->Chips.end());
    r.Host.UsbConnectionClear();
    r.P->LoadSettings();
    r.P->Connect();
    EXPECT_EQ(r.Host.UsbConnectionText(), "QJX");
    EXPECT_EQ(UsbSerials[1], "QJY");
    EXPECT_EQ(bench.Open(), "QJX");
    EXPECT_EQ(r.P->PortIndex, 2);
    EXPECT_EQ(qjz->Chip().Opens, 0);
    EXPECT_EQ(bench.Chip("QJY").Opens, 0);
}

TEST(PendixDConnect, AConnectThatFailsListsTheProgrammerTheNextOperationOpens)
{
    // A pick that does not open leaves the programmer in use as it was: the
    // list shows it again and the failure names it. Whatever failed, the
    // list shows the programmer the next operation opens (none: nothing).
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> settings;
        std::vector<std::string> bus;
        std::function<void(Rig&, Bench&)> fail;  // after the first connect
        std::string error;
        std::string listed;  // and opened by the next operation
    };
    auto pickHeld = [](Rig& r, Bench& bench) {
        bench.Chip("QJY").Faults.InUse = true;
        r.Host.UsbConnectionSelect(1);
    };
    const Case cases[] = {
        {"QJX in use, QJY picked, held by another program", {{"USBSERIAL", "QJX"}}, {"QJX", "QJY"}, pickHeld,
         "USB device QJY is in use by another program - programmer QJX stays in use", "QJX"},
        {"QJX in use, QJY picked, unplugged since listed", {{"USBSERIAL", "QJX"}}, {"QJX", "QJY", "QJZ"},
         [](Rig& r, Bench& bench) {
             bench.Chip("QJY").Plugged = false;
             r.Host.UsbConnectionSelect(1);
         },
         "Programmer QJY not found - programmer QJX stays in use", "QJX"},
        {"none in use yet, QJY picked, held by another program", {}, {"QJX", "QJY"}, pickHeld,
         "USB device QJY is in use by another program", ""},
        {"QJY in use, the only one, held by another program at a Reset", {}, {"QJY"},
         [](Rig&, Bench& bench) {
             bench.Chip("QJY").Faults.InUse = true;
             bench.R.P->Disconnect();
         },
         "USB device QJY is in use by another program", "QJY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r("ATmega128");
        Bench bench(r, c.bus);
        MessageOf([&] { bench.Connect(c.settings); });
        c.fail(r, bench);
        const int opened = bench.Chip("QJY").Opens;
        EXPECT_EQ(MessageOf([&] { r.P->Connect(); }), c.error);
        EXPECT_EQ(r.Host.UsbConnectionText(), c.listed);
        EXPECT_EQ(bench.Chip("QJY").Opens, opened);

        // The other program lets go; the next operation opens what the list shows.
        bench.Chip("QJY").Faults.InUse = false;
        std::map<std::string, int> opens;
        for (const auto& chip : r.Sim->Bus()->Chips)
            opens[chip->Serial()] = chip->Opens;
        const std::string signature = MessageOf([&] { r.P->ReadSignature(); });
        for (const auto& chip : r.Sim->Bus()->Chips) {
            EXPECT_EQ(chip->Opens - opens[chip->Serial()], chip->Serial() == c.listed ? 1 : 0) << chip->Serial();
        }
        EXPECT_EQ(signature, c.listed.empty() ? "2 programmers found - choose the programmer to use in the Programmer list"
                                              : "(nothing raised)");
    }
}

TEST(PendixDConnect, AReconnectWithinAnOperationNeverTakesAnotherProgrammer)
{
    Rig r("ATmega128");
    Bench bench(r, {"QJX", "QJY"});
    bench.Connect({{"USBSERIAL", "QJX"}});
    r.Sim->SetPlugged(false);
    // The transfer fails and closes the link; the next operation connects
    // again, to QJX only: QJY is the only programmer left, and untouched.
    EXPECT_NE(MessageOf([&] { r.P->ReadSignature(); }), "(nothing raised)");
    const std::string gone = "Programmer QJX not found - plug it in again, or choose another in the Programmer list";
    THexList image = Pattern(r.P->Device->FlashSize, 3);
    EXPECT_EQ(MessageOf([&] { r.P->ProgramFlash(image); }), gone);
    EXPECT_EQ(MessageOf([&] { r.P->ReadSignature(); }), gone);
    EXPECT_EQ(bench.Chip("QJY").Opens, 0);
    EXPECT_EQ(bench.Chip("QJY").BytesWritten, 0u);
    EXPECT_TRUE(r.Host.Log.empty());
    EXPECT_EQ(r.Host.UsbConnectionText(), "");
}

TEST(PendixDConnect, ForeignFtdiDevicesAreNeitherListedNorOpened)
{
    // Other FTDI devices a user has plugged in, enumerated before the
    // programmer: a dual-channel chip of another make lists its channel A
    // as "<product> A" too, one may even carry the programmer's serial.
    struct Foreign {
        const char* product;
        const char* serial;
    };
    const Foreign foreign[] = {
        {"Dual RS232-HS", "FT2H01"},
        {"Olimex OpenOCD JTAG", "OLX"},
        {"USB <-> Serial Converter", "QJX"},
    };
    for (const Foreign& f : foreign) {
        Rig r("ATmega128");
        auto other = std::make_shared<SimFt2232Chip>(r.Clock, f.serial, f.product);
        r.Sim->Bus()->Chips.insert(r.Sim->Bus()->Chips.begin(), other);
        ASSERT_TRUE(r.P->Connect()) << f.product;
        EXPECT_EQ(r.Host.UsbConnectionCount(), 1) << f.product;
        EXPECT_EQ(r.Host.UsbConnectionText(), "QJX") << f.product;
        EXPECT_EQ(r.Sim->Chip().Opens, 1) << f.product;
        r.P->ReadSignature();
        EXPECT_EQ(other->Opens, 0) << f.product;
        EXPECT_EQ(other->BytesWritten, 0u) << f.product;
    }
    {   // a foreign chip alone: no programmer, nothing sent to the chip
        Rig r("ATmega128");
        auto other = std::make_shared<SimFt2232Chip>(r.Clock, "FT2H01", "Dual RS232-HS");
        r.Sim->Bus()->Chips = {other};
        EXPECT_EQ(MessageOf([&] { r.P->Connect(); }), "No USB devices available!");
        EXPECT_EQ(r.Host.UsbConnectionCount(), 0);
        EXPECT_FALSE(r.P->Connected);
        EXPECT_EQ(other->Opens, 0);
        EXPECT_EQ(other->BytesWritten, 0u);
    }
}

TEST(PendixDConnect, FailuresNameTheCauseAndLeaveNothingOpen)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        std::string message;
        bool advice;
    };
    const Case cases[] = {
        {"no programmer", [](Rig& r) { r.Sim->SetPlugged(false); }, "No USB devices found!", true},
        {"library", [](Rig& r) { r.Sim->Bus()->ListFails = true; }, "No USB Driver - have you plugged in hardware?", false},
        {"in use", [](Rig& r) { r.Sim->Chip().Faults.InUse = true; }, "USB device QJX is in use by another program", true},
        {"user area", [](Rig& r) { r.Sim->Chip().Faults.UserAreaReadFails = true; },
         "Reading the USB programmer's EEPROM failed - reading the programmer's EEPROM failed (-1: Reading eeprom failed)",
         true},
        {"no target power", [](Rig& r) { r.Sim->Board().ExternalPower = false; }, "No Voltage Detected!", false},
        {"power tripped",
         [](Rig& r) {
             r.Sim->Board().ExternalPower = false;
             r.Sim->Board().PowerSwitchFitted = false; // the switch does not deliver
             r.P->TargetPower = true;
             r.Settings.WriteSetting("QUELTA-U", "POWERON", true, 1);
             r.P->LoadSettings();
         },
         "No Voltage Detected! Check for Overcurrent Trip, 100mA", true},
    };
    for (const Case& c : cases) {
        Rig r("ATmega128");
        c.arrange(r);
        try {
            r.P->Connect();
            ADD_FAILURE() << c.what;
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
            EXPECT_EQ(e.HardwareName, "QUELTA-U") << c.what;
            EXPECT_EQ(!e.Advice.empty(), c.advice) << c.what;
        }
        EXPECT_FALSE(r.P->Connected) << c.what;
        EXPECT_FALSE(r.P->Link().IsOpen()) << c.what;
        EXPECT_FALSE(r.Sim->Chip().ChannelOpen[0]) << c.what;
    }
}

TEST(PendixDConnect, TargetPowerFollowsTheProgrammersPowerSwitch)
{
    {   // switched on: high byte 0x06, then the power time before the supply check
        Rig r("ATmega128");
        r.Sim->Board().ExternalPower = false;
        r.Settings.WriteSetting("QUELTA-U", "POWERON", true, 1);
        r.Settings.WriteSetting("QUELTA-U", "POWERTIME", int64_t(400), 1);
        r.P->LoadSettings();
        const uint64_t t0 = r.Clock.NowNs();
        r.P->Connect();
        EXPECT_GE(r.Clock.NowNs() - t0, 400'000'000u);
        EXPECT_TRUE(r.Sim->Board().TargetPowered());
        EXPECT_EQ(r.Sim->Board().HighWrites.back(), std::make_pair(uint8_t(0x06), uint8_t(0x0E)));
        r.P->Disconnect();
        EXPECT_FALSE(r.Sim->Board().TargetPowered());
        EXPECT_TRUE(r.Sim->Board().TargetLine());
    }
    {   // a programmer without the switch ignores a stored POWERON
        Rig r("ATmega128");
        r.Sim->SetPowerSwitchFitted(false);
        r.Settings.WriteSetting("QUELTA-U", "POWERON", true, 1);
        r.P->LoadSettings();
        r.P->Connect();
        EXPECT_FALSE(r.P->TargetPower);
        EXPECT_EQ(r.Sim->Board().HighWrites.back(), std::make_pair(uint8_t(0x0C), uint8_t(0x0C)));
    }
}

TEST(PendixDConnect, SpeedTableAndSettingsRoundTrip)
{
    const uint32_t divisors[] = {5, 29, 53, 99, 249, 399, 799, 61440, 8000};
    for (uint8_t i = 0; i < 9; ++i)
        EXPECT_EQ(TPendixD::DivisorForSpeed(i), divisors[i]);
    Rig r("ATmega128");
    EXPECT_EQ(SpeedIndex, 3);
    EXPECT_EQ(UsbLatency, 2);
    EXPECT_EQ(r.P->PowerTime, 250);
    r.Settings.WriteSetting("QUELTA-U", "SCKSLOWDOWN", int64_t(12), 1);
    r.P->LoadSettings();
    EXPECT_EQ(SpeedIndex, 7);
    r.P->Connect();
    r.P->Disconnect(); // saves
    EXPECT_EQ(SettingToInt(r.Settings.ReadSetting("QUELTA-U", "POWERTIME", int64_t(0)), 0), 250);
    EXPECT_EQ(SettingToText(r.Settings.ReadSetting("QUELTA-U", "SHOWSPEEDCHANGE", std::string())), "True");
    EXPECT_FALSE(r.Sim->Chip().ChannelOpen[0]);
    r.P->Disconnect(); // a second time does nothing
}

// ---------------------------------------------------------------- detection

TEST(PendixDDetect, AutomaticSpeedFindsTheFastestSpeedTheTargetFollows)
{
    struct Case {
        double targetHz;
        uint8_t speed;
    };
    // SCK may be at most a quarter of the target clock (a sixth from 12 MHz).
    for (const Case c : {Case{16e6, 0}, Case{1e6, 1}, Case{80e3, 5}}) {
        Rig r("ATmega128", "ATmega128", c.targetHz);
        SpeedIndex = 3;
        r.P->Connect();
        EXPECT_EQ(r.P->DetectDevice(), "1E9702") << c.targetHz;
        EXPECT_EQ(SpeedIndex, c.speed) << c.targetHz;
        ASSERT_EQ(r.Host.SpeedPrompts.size(), 1u);
        EXPECT_EQ(r.Host.SpeedPrompts[0], "Programmer speed has been set to " + std::to_string(c.speed + 1));
        EXPECT_EQ(r.Chip().Divisor(), TPendixD::DivisorForSpeed(c.speed));
    }
}

TEST(PendixDDetect, ResynchronisesAfterBitSlipsWithExtraClockPulses)
{
    {
        // A target out of step must not echo 0x53 in the third byte, or there
        // is nothing to resynchronise on.
        Rig r("ATmega128");
        r.P->Connect();
        r.Target().SetBitSlip(3, 1);
        r.P->ReinitTarget();
        r.P->SetSpeed(8, true);
        const uint8_t pe[4] = {0xAC, 0x53, 0xFF, 0xFF};
        if (r.P->Exchange(pe, 4)[2] == 0x53 && !r.Target().ProgEnabled())
            GTEST_SKIP() << "the simulated target echoes Programming Enable while out of step";
    }
    for (int slip : {1, 3, 7}) {
        Rig r("ATmega128");
        r.P->Connect();
        r.Target().SetBitSlip(slip, 2);
        r.P->ReinitTarget(); // the reset slips the target
        EXPECT_EQ(r.P->ReadSignature(), "1E9702") << slip;
        EXPECT_TRUE(r.P->ProgEnabled);
    }
}

TEST(PendixDDetect, ATargetInProgrammingModeIsAskedAtThePresentSpeed)
{
    Rig r("ATmega128");
    r.P->DetectDevice();
    ASSERT_EQ(SpeedIndex, 0);
    // Still in programming mode at this speed: one transfer, no slow handshake.
    r.P->Link().ResetCounters();
    r.P->EnsureProgMode();
    EXPECT_EQ(r.P->Link().Counters().Writes, 1u);
    EXPECT_EQ(r.P->Link().Counters().Reads, 1u);
    EXPECT_EQ(r.Chip().Divisor(), TPendixD::DivisorForSpeed(0));

    // Let go (Run): the link and the target are set up again, slowly.
    r.P->RunTarget();
    r.P->Link().ResetCounters();
    r.P->EnsureProgMode();
    EXPECT_TRUE(r.P->ProgEnabled);
    EXPECT_GT(r.P->Link().Counters().Writes, 4u);

    // Another board, with a clock too slow for this speed: the fast try
    // does not echo, the slow handshake takes it, and automatic speed finds
    // its speed.
    r.Target().SetClockHz(1e6);
    r.Target().SetPower(false);
    r.Target().SetPower(true);
    EXPECT_EQ(r.P->DetectDevice(), "1E9702");
    EXPECT_EQ(SpeedIndex, 1);
    THexList e = Image(4096, {{5, 0x5A}});
    r.P->ProgramEEPROM(e);
    EXPECT_NO_THROW(r.P->VerifyEEPROM(e, true));
}

TEST(PendixDDetect, AutomaticTargetDetectionSucceedsLateAndStopsOnAbort)
{
    {   // the target gets power only after the 15th attempt: still a success
        Rig r("ATmega128");
        r.Sim->SetPowerSwitchFitted(false);
        r.Sim->Board().ExternalPower = false;
        r.Host.SetToggle(TViewToggle::AutoTargetDetect, true);
        r.P->Connect();
        int attempts = 0;
        r.Host.OnProcessMessages = [&] {
            if (++attempts == 15)
                r.Sim->Board().ExternalPower = true;
        };
        EXPECT_EQ(r.P->ReadSignature(), "1E9702");
        EXPECT_NE(r.Host.Log.size(), 0u);
    }
    {   // abort
        Rig r("ATmega128");
        r.Sim->SetPowerSwitchFitted(false);
        r.Sim->Board().ExternalPower = false;
        r.Host.SetToggle(TViewToggle::AutoTargetDetect, true);
        r.P->Connect();
        int attempts = 0;
        r.Host.OnProcessMessages = [&] { r.Host.Abort = ++attempts >= 2; };
        EXPECT_THROW(r.P->ReadSignature(), EAbortOp);
    }
    {   // without automatic detection: one try, then "not responding"
        Rig r("ATmega128");
        r.Sim->SetPowerSwitchFitted(false);
        r.P->Connect();
        r.Sim->Board().ExternalPower = false;
        EXPECT_EQ(MessageOf([&] { r.P->ReadSignature(); }),
                  "Your target device is not responding, check power, connections & clock settings");
        EXPECT_TRUE(r.P->Connected); // reconnected
    }
}

TEST(PendixDDetect, OtherOrUnknownDevicesAreOfferedAndStopWrites)
{
    {   // an ATmega128 on the board, ATmega88 selected
        Rig r("ATmega128", "ATmega88");
        THexList flash = Pattern(8192, 1);
        EXPECT_EQ(MessageOf([&] { r.P->ProgramFlash(flash); }), "ATmega128 detected instead of ATmega88 - nothing was written");
        ASSERT_EQ(r.Host.DevicePrompts.size(), 1u);
        EXPECT_EQ(r.Host.DevicePrompts[0], "ATmega128 detected.\r\n\r\nWould you like to swap to this device?");
        EXPECT_EQ(r.P->OfferedDeviceName, "ATmega128");
        EXPECT_EQ(r.P->OfferedSignature, "1E9702");
        EXPECT_EQ(r.FramesOf(0x4C), 0);
        EXPECT_THROW(r.P->EraseDevice(), EISPException);
        EXPECT_EQ(r.Target().ChipErases(), 0u);
        // Reading goes on.
        THexList read = Image(8192);
        r.P->ReadFlash(read);
        // With the signature check switched off nothing is asked.
        r.Host.SetMsgDlgDontAsk(true);
        EXPECT_EQ(r.P->DetectDevice(), "1E9702");
        EXPECT_EQ(r.Host.DevicePrompts.size(), 3u);
    }
    {   // an auto-program run's one detection is the chip gate for its writes
        Rig r("ATmega128", "ATmega88");
        EXPECT_EQ(MessageOf([&] { PassChipGate(*r.P); }), "ATmega128 detected instead of ATmega88 - nothing was written");
        EXPECT_EQ(r.Host.DevicePrompts.size(), 1u);
        // With the signature check off it goes on, as a write does.
        r.Host.SetMsgDlgDontAsk(true);
        EXPECT_NO_THROW(PassChipGate(*r.P));
    }
    {   // an unknown signature
        Rig r("ATmega128");
        r.Target().SetSignature({0x1E, 0x55, 0x44});
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        THexList e = Image(4096, {{0, 1}});
        EXPECT_EQ(MessageOf([&] { r.P->ProgramEEPROM(e); }), "Unknown device signature 1E5544 - nothing was written");
        EXPECT_EQ(r.Host.Messages.size(), 1u);
        EXPECT_EQ(r.FramesOf(0xC0), 0);
    }
    {   // a clock too fast for the target: a newer device answers 00 01 02,
        // which only a locked old device may; nothing is asked, and nothing written
        Rig r("ATmega128", "ATmega128", 1e6);
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        SpeedIndex = 0;
        r.P->Connect();
        EXPECT_EQ(r.P->DetectDevice(), "000102");
        THexList flash = Image(131072, {{0, 0x12}});
        EXPECT_EQ(MessageOf([&] { r.P->ProgramFlash(flash); }), "Unknown device signature 000102 - nothing was written");
        EXPECT_THROW(r.P->EraseDevice(), EISPException);
        EXPECT_EQ(r.Host.Messages.size(), 0u);
        EXPECT_EQ(r.Target().ChipErases(), 0u);
        EXPECT_EQ(r.Target().Flash()[0], 0xFF);
    }
    {   // automatic speed that finds nothing puts the speed it keeps back on the chip
        Rig r("ATmega128");
        r.Target().SetSignature({0x1E, 0x55, 0x44});
        SpeedIndex = 2;
        r.P->Connect();
        EXPECT_EQ(r.P->DetectDevice(), "1E5544");
        EXPECT_EQ(SpeedIndex, 2);
        EXPECT_EQ(r.Chip().Divisor(), TPendixD::DivisorForSpeed(2));
        EXPECT_EQ(r.P->ClockDivisor, TPendixD::DivisorForSpeed(2));
    }
    {   // nothing answers at all
        Rig r("ATmega128");
        r.Target().SetSignature({0xFF, 0xFF, 0xFF});
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        EXPECT_EQ(MessageOf([&] { r.P->DetectDevice(); }), "Device not Detected READING: FFFFFF instead of signature bytes");
    }
}

// Every operation that writes the chip, or takes its calibration bytes,
// passes the chip gate itself: a command that forgets to open a chip scope
// still writes nothing to another chip, and one that opened it detects once.
TEST(PendixDDetect, EveryWriteAndCalibrationReadPassesTheChipGate)
{
    struct Op {
        const char* Name;
        std::function<void(TPendixD&)> Run;
    };
    THexList flash = Image(131072, {{0, 0x12}});
    THexList eeprom = Image(4096, {{0, 0x34}});
    const Op ops[] = {
        {"EraseDevice", [](TPendixD& p) { p.EraseDevice(); }},
        {"ProgramFlash", [&](TPendixD& p) { p.ProgramFlash(flash); }},
        {"ProgramEEPROM", [&](TPendixD& p) { p.ProgramEEPROM(eeprom); }},
        {"ProgramFuse", [](TPendixD& p) { p.ProgramFuse(0xEF, false); }},
        {"ProgramFuse extended", [](TPendixD& p) { p.ProgramFuse(0xFF, true); }},
        {"ProgramHighFuse", [](TPendixD& p) { p.ProgramHighFuse(0x89); }},
        {"ProgramLockBits", [](TPendixD& p) { p.ProgramLockBits(0xFC); }},
        {"ReadCalibrationByte", [](TPendixD& p) { p.ReadCalibrationByte(); }},
        {"ReadCalibrationBytes", [](TPendixD& p) { p.ReadCalibrationBytes(4); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.Name);
        Rig r("ATmega128");
        r.Target().SetSignature({0x1E, 0x96, 0x02});  // an ATmega64's
        const uint8_t low = r.Target().LowFuse(), high = r.Target().HighFuse(), ext = r.Target().ExtFuse();
        EXPECT_EQ(MessageOf([&] { op.Run(*r.P); }), "ATmega64 detected instead of ATmega128 - nothing was written");
        EXPECT_EQ(r.Host.DevicePrompts.size(), 1u);
        EXPECT_EQ(r.Target().ChipErases(), 0u);
        EXPECT_EQ(r.Target().Flash()[0], 0xFF);
        EXPECT_EQ(r.Target().EEPROM()[0], 0xFF);
        EXPECT_EQ(r.Target().LowFuse(), low);
        EXPECT_EQ(r.Target().HighFuse(), high);
        EXPECT_EQ(r.Target().ExtFuse(), ext);
        EXPECT_EQ(r.Target().LockBits(), 0xFF);
        EXPECT_EQ(r.FramesOf(0x38), 0) << "a calibration byte was read";

        // The selected chip, in a scope: one detection for two writes.
        r.Target().SetSignature({0x1E, 0x97, 0x02});
        r.Target().Frames.clear();
        {
            TChipScope scope(*r.P);
            op.Run(*r.P);
            EXPECT_TRUE(r.P->ChipChecked());
            op.Run(*r.P);
        }
        EXPECT_FALSE(r.P->ChipChecked());
        EXPECT_EQ(r.FramesOf(0x30), 3) << "one signature read";
    }
}

// A locked old device answers 00 01 02 in place of its signature: which
// device it is nobody can tell until an erase has cleared its lock bits.
// Only the erase goes; in a scope, the write after it detects again and
// compares the signature the chip now reads. Its memories read as nothing
// of its own.
TEST(PendixDDetect, ALockedOldDeviceTakesOnlyAnEraseAndIsComparedAfterIt)
{
    struct Op {
        const char* Name;
        std::function<void(TPendixD&)> Run;
    };
    THexList flash = Image(8192, {{0, 0x12}});
    THexList eeprom = Image(512, {{0, 0x34}});
    const Op writes[] = {
        {"ProgramFlash", [&](TPendixD& p) { p.ProgramFlash(flash); }},
        {"ProgramEEPROM", [&](TPendixD& p) { p.ProgramEEPROM(eeprom); }},
        {"ProgramLockBits", [](TPendixD& p) { p.ProgramLockBits(0xF9); }},
    };
    const std::string locked = "The chip reads 00 01 02 (locked) - erase it first; nothing was written";
    for (bool autoSpeed : {false, true}) {
        SCOPED_TRACE(autoSpeed ? "automatic speed" : "the speed kept");
        for (const Op& op : writes) {
            SCOPED_TRACE(op.Name);
            Rig r("AT90S8535", "AT90S8515");
            r.Host.SetToggle(TViewToggle::AutoSpeedSetting, autoSpeed);
            r.Target().SetLockBits(0xF9);
            r.Target().Flash()[0] = 0x5A;
            EXPECT_EQ(MessageOf([&] { op.Run(*r.P); }), locked);
            {   // in a scope too, and its pass holds no later write
                TChipScope scope(*r.P);
                EXPECT_NO_THROW(scope.Pass());
                EXPECT_EQ(MessageOf([&] { op.Run(*r.P); }), locked);
                EXPECT_FALSE(r.P->ChipChecked());
            }
            EXPECT_EQ(r.Target().ChipErases(), 0u);
            EXPECT_EQ(r.Target().Flash()[0], 0x5A);
            EXPECT_EQ(r.Target().EEPROM()[0], 0xFF);
            EXPECT_EQ(r.Target().LockBits(), 0xF9);
            EXPECT_TRUE(r.Host.DevicePrompts.empty());
        }
        {   // reads: nothing of the chip's own comes back
            Rig r("AT90S8535", "AT90S8515");
            r.Host.SetToggle(TViewToggle::AutoSpeedSetting, autoSpeed);
            r.Target().SetLockBits(0xF9);
            THexList read = Image(8192, {{0, 0x77}});
            EXPECT_EQ(MessageOf([&] { r.P->ReadFlash(read); }),
                      "Flash: Read Failed - the lock bits forbid reading (Mode 3) - Erase the device to clear them");
            EXPECT_EQ(read.GetValue(0), 0x77);
            THexList readE = Image(512, {{0, 0x66}});
            EXPECT_THROW(r.P->ReadEEPROM(readE), EISPException);
            EXPECT_EQ(readE.GetValue(0), 0x66);
        }
        {   // erase, then the write: the chip now reads as another device
            Rig r("AT90S8535", "AT90S8515");
            r.Host.SetToggle(TViewToggle::AutoSpeedSetting, autoSpeed);
            r.Target().SetLockBits(0xF9);
            TChipScope scope(*r.P);
            scope.Pass();
            r.P->EraseDevice();
            EXPECT_EQ(r.Target().ChipErases(), 1u);
            EXPECT_EQ(MessageOf([&] { r.P->ProgramFlash(flash); }),
                      "AT90S8535 detected instead of AT90S8515 - nothing was written");
            EXPECT_EQ(r.Host.DevicePrompts.size(), 1u);
            EXPECT_EQ(r.Target().Flash()[0], 0xFF);
            // An erase alone is let through once; the next one detects again.
            EXPECT_THROW(r.P->EraseDevice(), EISPException);
            EXPECT_EQ(r.Target().ChipErases(), 1u);
        }
        {   // the same, on the selected device: erased, compared, written, readable
            Rig r("AT90S8535");
            r.Host.SetToggle(TViewToggle::AutoSpeedSetting, autoSpeed);
            r.Target().SetLockBits(0xF9);
            TChipScope scope(*r.P);
            scope.Pass();
            r.P->EraseDevice();
            r.P->ProgramFlash(flash);
            EXPECT_TRUE(r.P->ChipChecked());
            EXPECT_EQ(r.Target().Flash()[0], 0x12);
            THexList read = Image(8192);
            r.P->ReadFlash(read);
            EXPECT_EQ(read.GetValue(0), 0x12);
        }
    }
}

// Once a scope has passed the gate its writes rely on that detection; any
// later detection in it (a read, a run that detects again after new fuse
// bits) compares the chip again: another or an unknown chip ends the pass
// and the scope's command, the selected one keeps it.
TEST(PendixDDetect, ADetectionInsideAPassedScopeComparesTheChipAgain)
{
    struct Case {
        const char* Name;
        std::array<uint8_t, 3> Signature;
        std::string Message;  // empty: the pass holds
    };
    const Case cases[] = {
        {"the same chip", {0x1E, 0x97, 0x02}, ""},
        {"another chip", {0x1E, 0x96, 0x02}, "ATmega64 detected instead of ATmega128 - nothing more was written"},
        {"an unknown chip", {0x1E, 0x55, 0x44}, "Unknown device signature 1E5544 - nothing more was written"},
    };
    THexList flash = Image(131072, {{0, 0x12}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rig r("ATmega128");
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        TChipScope scope(*r.P);
        r.P->EraseDevice();
        ASSERT_TRUE(r.P->ChipChecked());
        r.Target().SetSignature(c.Signature);
        r.P->ReinitTarget();
        EXPECT_EQ(MessageOf([&] { r.P->DetectDevice(); }), c.Message.empty() ? "(nothing raised)" : c.Message);
        EXPECT_EQ(r.P->ChipChecked(), c.Message.empty());
        const int detections = r.FramesOf(0x30);
        const std::string written = MessageOf([&] { r.P->ProgramFlash(flash); });
        if (c.Message.empty()) {
            EXPECT_EQ(written, "(nothing raised)");
            EXPECT_EQ(r.FramesOf(0x30), detections) << "the pass held no longer";
            EXPECT_EQ(r.Target().Flash()[0], 0x12);
        } else {
            EXPECT_EQ(r.Target().Flash()[0], 0xFF);
        }
    }
}

// ---------------------------------------------------------------- Flash

TEST(PendixDFlash, PagedProgramReadVerifyWithAndWithoutPartialWrite)
{
    Rig r("ATmega128");
    THexList flash = Image(131072, {{0, 0x0C}, {1, 0x94}, {0x1234, 0x55}, {131071, 0xAA}});
    std::vector<std::pair<int, int>> progress;
    r.P->SetOnProgress([&](int pos, int total) { progress.emplace_back(pos, total); });
    r.P->ProgramFlash(flash);
    EXPECT_EQ(r.FramesOf(0x4C), 3);
    EXPECT_EQ(progress.front(), std::make_pair(0, 3));
    EXPECT_EQ(progress.back(), std::make_pair(3, 3));
    EXPECT_EQ(r.Target().Flash()[0x1234], 0x55);
    EXPECT_EQ(r.Target().Flash()[131071], 0xAA);
    EXPECT_EQ(r.Target().Lost(), 0u);
    r.P->VerifyFlash(flash, true);
    EXPECT_EQ(flash.GetStatus(0x1234), ps_verified);

    // Read: 64 blocks of 2048 bytes, progress total 131072 + 2048.
    progress.clear();
    THexList read = Image(131072);
    const uint64_t writes = r.P->Link().Counters().Writes;
    r.P->ReadFlash(read);
    EXPECT_EQ(read.GetValue(131071), 0xAA);
    EXPECT_EQ(read.GetStatus(0), ps_normal);
    EXPECT_EQ(progress.front().second, 131072 + 2048);
    EXPECT_LT(r.P->Link().Counters().Writes - writes, 64u + 30u);

    // PartialWrite off: every page, blank ones too.
    r.Settings.WriteSetting("QUELTA-U", "PARTIALWRITE", false, 1);
    r.P->LoadSettings();
    progress.clear();
    r.P->ProgramFlash(flash);
    EXPECT_EQ(progress.front(), std::make_pair(0, 512));
    EXPECT_EQ(r.FramesOf(0x4C), 3 + 512);
    EXPECT_EQ(r.Chip().Stats().BadCommands, 0u);
}

TEST(PendixDFlash, VerifyMarksAndCountsDifferences)
{
    Rig r("ATmega128");
    THexList flash = Image(131072, {{10, 1}, {20, 2}});
    r.P->ProgramFlash(flash);
    flash.SetValue(10, 3);
    flash.SetValue(30, 4);
    flash.SetValue(40, 5);
    EXPECT_EQ(MessageOf([&] { r.P->VerifyFlash(flash, true); }),
              "Flash Failed Verify - 3 errors : See Setup for options, inc. latency delay");
    EXPECT_EQ(flash.GetStatus(10), ps_failed);
    EXPECT_EQ(flash.GetStatus(20), ps_verified);
    ASSERT_FALSE(r.Host.Log.empty());
    EXPECT_NE(std::find(r.Host.Log.begin(), r.Host.Log.end(), "Verify Failed at 000Ah: Read 01h - Should have been 03h"),
              r.Host.Log.end());
}

TEST(PendixDFlash, ExtendedAddressAbove128KiB)
{
    Rig r("ATmega2560");
    THexList flash = Image(262144, {{0x1FFFF, 0x11}, {0x20000, 0x22}, {0x3FFFE, 0x33}});
    r.P->ProgramFlash(flash);
    const auto& frames = r.Target().Frames;
    // The first instruction of the operation after detection is Load Extended Address 0,
    // and the page at 0x20000 comes after Load Extended Address 1.
    auto firstPage = std::find_if(frames.begin(), frames.end(), [](auto& f) { return f[0] == 0x40; });
    auto lastExt0 = std::find_if(std::make_reverse_iterator(firstPage), frames.rend(), [](auto& f) { return f[0] == 0x4D; });
    ASSERT_NE(lastExt0, frames.rend());
    EXPECT_EQ((*lastExt0)[2], 0);
    int pageWrites = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i][0] != 0x4C)
            continue;
        ++pageWrites;
        uint8_t ext = 0;
        for (size_t j = i; j-- > 0;)
            if (frames[j][0] == 0x4D) {
                ext = frames[j][2];
                break;
            }
        EXPECT_EQ(ext, pageWrites == 1 ? 0 : 1) << pageWrites;
    }
    EXPECT_EQ(pageWrites, 3);
    EXPECT_EQ(r.Target().Flash()[0x1FFFF], 0x11);
    EXPECT_EQ(r.Target().Flash()[0x20000], 0x22);
    EXPECT_EQ(r.Target().Flash()[0x3FFFE], 0x33);
    THexList read = Image(262144);
    r.P->ReadFlash(read);
    EXPECT_EQ(read.GetValue(0x20000), 0x22);
    EXPECT_EQ(read.GetValue(0x1FFFF), 0x11);
    r.P->VerifyFlash(flash, true);
}

TEST(PendixDFlash, ByteWiseDevicesAndSmallImages)
{
    Rig r("ATtiny12");
    THexList flash = Pattern(1024, 3);
    flash.SetValue(5, 0xFF);
    r.P->ProgramFlash(flash);
    int toWrite = 0;
    for (int a = 0; a < 1024; ++a)
        toWrite += flash.GetValue(a) != 0xFF;
    EXPECT_EQ(r.FramesOf(0x40) + r.FramesOf(0x48), toWrite); // 0xFF is not written
    EXPECT_TRUE(r.P->Connected);                          // reconnected afterwards
    r.P->VerifyFlash(flash, true);

    // Images smaller than the Flash, and empty ones: no endless loop, no empty transfer.
    for (int size : {0, 1, 63, 100}) {
        THexList small = Image(size);
        r.P->ReadFlash(small);
        if (size > 0) {
            EXPECT_EQ(small.GetValue(size - 1), flash.GetValue(size - 1)) << size;
        }
    }

    // In an auto-program run: the reconnection after the write leaves the
    // run's state alone, and the verify that follows (which skips detection)
    // finds the chip in programming mode again.
    Rig run("ATtiny12");
    TChipScope scope(*run.P);
    scope.Pass();
    run.P->InAutoProgram = true;
    run.Target().Frames.clear();
    run.P->ProgramFlash(flash);
    EXPECT_TRUE(run.P->InAutoProgram);
    EXPECT_NO_THROW(run.P->VerifyFlash(flash, true));
    EXPECT_EQ(run.FramesOf(0x30), 0) << "detected again within the run";
}

TEST(PendixDFlash, WaitsCountInFullWhateverTheLatency)
{
    // A long latency must not shorten the wait after a page write: the target
    // would drop the next page's instructions.
    Rig r("ATmega128");
    r.Settings.WriteSetting("QUELTA-U", "USBLATENCY", int64_t(16), 1);
    r.Settings.WriteSetting("QUELTA-U", "PARTIALWRITE", false, 1);
    r.P->LoadSettings();
    THexList flash = Pattern(131072, 5);
    r.P->ProgramFlash(flash);
    EXPECT_EQ(r.Target().Lost(), 0u);
    r.P->VerifyFlash(flash, true);
    // The device's own delay is used and not stored as an override.
    EXPECT_EQ(r.P->FlashTimeOverride, 0);
    EXPECT_EQ(r.P->EEPROMTimeOverride, 0);
}

TEST(PendixDFlash, AbortInTheMiddleLeavesTheDriverUsable)
{
    Rig r("ATmega128");
    THexList flash = Pattern(131072, 9);
    r.P->SetOnProgress([&](int pos, int total) {
        if (pos == 5 && total == 512)
            throw EAbortOp("Operation Aborted");
    });
    EXPECT_THROW(r.P->ProgramFlash(flash), EAbortOp);
    // The pages of the transfer under way are written, no more.
    EXPECT_GE(r.FramesOf(0x4C), 5);
    EXPECT_LT(r.FramesOf(0x4C), 40);
    r.P->SetOnProgress(nullptr);
    r.P->EraseDevice();
    EXPECT_EQ(r.Target().Flash()[0], 0xFF);
    r.P->ProgramFlash(flash);
    r.P->VerifyFlash(flash, false);
}

// ---------------------------------------------------------------- EEPROM, erase, fuses

TEST(PendixDEEPROM, ByteWiseAndPagedProgramReadVerify)
{
    for (const char* device : {"ATmega128", "ATmega2560", "ATmega88"}) {
        Rig r(device);
        const int size = DeviceList->FindByName(device, 0x40)->EEPROMSize;
        THexList e = Image(size, {{0, 0x12}, {7, 0x34}, {9, 0xFF}, {size - 1, 0x56}});
        r.P->ProgramEEPROM(e);
        EXPECT_EQ(r.Target().EEPROM()[7], 0x34) << device;
        EXPECT_EQ(r.Target().EEPROM()[size - 1], 0x56) << device;
        EXPECT_EQ(r.Target().Lost(), 0u) << device;
        THexList read = Image(size);
        r.P->ReadEEPROM(read);
        EXPECT_EQ(read.GetValue(size - 1), 0x56) << device;
        r.P->VerifyEEPROM(e, true);
        EXPECT_EQ(e.GetStatus(0), ps_verified);
        EXPECT_EQ(e.GetStatus(9), ps_verified) << "a blank byte is compared too";
    }
}

TEST(PendixDEEPROM, ReadIsOneTransferWithProgressAndAbortWhereASlowClockSplitsIt)
{
    {   // 1 MHz: the whole 4 KiB in one round trip.
        Rig r("ATmega128");
        r.Target().EEPROM()[4095] = 0x42;
        r.P->DetectDevice();
        r.P->InAutoProgram = true;
        r.P->Link().ResetCounters();
        THexList read = Image(4096);
        r.P->ReadEEPROM(read);
        EXPECT_EQ(r.P->Link().Counters().Reads, 1u);
        EXPECT_EQ(read.GetValue(4095), 0x42);
    }
    {   // 24 kHz: about 5.5 s of clocking, sent in parts; progress after
        // each, and Abort stops the read with the buffer as it was.
        Rig r("ATmega128");
        r.Target().RecordFrames = false;
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        SpeedIndex = 4;
        std::vector<int> positions;
        r.P->SetOnProgress([&](int pos, int total) {
            EXPECT_EQ(total, 4096);
            positions.push_back(pos);
            if (positions.size() == 3)
                throw EAbortOp("Operation Aborted");
        });
        THexList read = Pattern(4096, 2);
        const THexList before = read;
        EXPECT_THROW(r.P->ReadEEPROM(read), EAbortOp);
        ASSERT_EQ(positions.size(), 3u);
        EXPECT_EQ(positions[0], 0);
        EXPECT_GT(positions[1], 0);
        EXPECT_GT(positions[2], positions[1]);
        EXPECT_LT(positions[2], 4096);
        EXPECT_EQ(read.Data(), before.Data());
        // The driver goes on.
        r.P->SetOnProgress(nullptr);
        r.Target().EEPROM()[4095] = 0x42;
        r.P->ReadEEPROM(read);
        EXPECT_EQ(read.GetValue(4095), 0x42);
    }
}

TEST(PendixDEEPROM, PartialWriteAndVerifyErrors)
{
    Rig r("ATmega128");
    THexList blank = Image(4096);
    r.P->ProgramEEPROM(blank);
    EXPECT_EQ(r.FramesOf(0xC0), 0);
    r.P->VerifyEEPROM(blank, true);

    r.Settings.WriteSetting("QUELTA-U", "PARTIALWRITE", false, 1);
    r.P->LoadSettings();
    THexList e = Image(64, {{1, 1}, {2, 2}});
    r.P->ProgramEEPROM(e);
    EXPECT_EQ(r.FramesOf(0xC0), 64);
    e.SetValue(1, 9);
    e.SetValue(3, 9);
    e.SetValue(4, 9);
    EXPECT_EQ(MessageOf([&] { r.P->VerifyEEPROM(e, true); }),
              "EEPROM Failed Verify- 3 errors found  : Check Setup button for options");
}

TEST(PendixDEEPROM, SkippingBlankBytesLeavesTheChipHoldingTheImage)
{
    // An image with data, then one with 0xFF where the first had data: both
    // in a unit (byte or page) that holds other data and in one that is
    // blank. With "Skip FF's" on (the default) the chip ends up holding the
    // second image, and a verify compares every byte.
    for (const char* device : {"ATmega128", "ATmega88", "ATmega2560"}) {
        Rig r(device);
        const int size = DeviceList->FindByName(device, 0x40)->EEPROMSize;
        THexList first = Image(size, {{0, 0x10}, {1, 0x42}, {100, 0x55}});
        THexList second = Image(size, {{0, 0x11}});
        r.P->ProgramEEPROM(first);
        r.P->ProgramEEPROM(second);
        EXPECT_EQ(r.Target().EEPROM()[0], 0x11) << device;
        EXPECT_EQ(r.Target().EEPROM()[1], 0xFF) << device;
        EXPECT_EQ(r.Target().EEPROM()[100], 0xFF) << device;
        EXPECT_NO_THROW(r.P->VerifyEEPROM(second, true)) << device;

        // A chip that differs where the image is blank fails the verify.
        r.Target().EEPROM()[200] = 0x77;
        EXPECT_EQ(MessageOf([&] { r.P->VerifyEEPROM(second, true); }),
                  "EEPROM Failed Verify- 1 error found  : Check Setup button for options")
            << device;
        EXPECT_EQ(second.GetStatus(200), ps_failed) << device;
        ASSERT_FALSE(r.Host.Log.empty()) << device;
        EXPECT_EQ(r.Host.Log.back(), "Verify Failed at 00C8h: Read 77h - Should have been FFh") << device;

        // On a blank chip the option still saves the blank writes: one byte or page.
        std::fill(r.Target().EEPROM().begin(), r.Target().EEPROM().end(), 0xFF);
        r.Target().Frames.clear();
        r.P->ProgramEEPROM(second);
        EXPECT_EQ(r.FramesOf(0xC0) + r.FramesOf(0xC2), 1) << device;
    }
}

TEST(PendixDFuses, FusesLockBitsAndCalibration)
{
    Rig r("ATmega128");
    r.P->DetectDevice();
    r.P->ProgramFuse(0xE4, false);
    EXPECT_EQ(r.Target().LowFuse(), 0xE4);
    EXPECT_EQ(r.P->ReadFuse(false), 0xE4);
    r.P->ProgramHighFuse(0x89);
    EXPECT_EQ(r.P->ReadHighFuse(), 0x89);
    r.P->ProgramFuse(0xFF, true);
    EXPECT_EQ(r.P->ReadFuse(true) & 0x03, 0x03);
    EXPECT_NE(std::find(r.Host.Log.begin(), r.Host.Log.end(), "bt=11100100 fs=11100100"), r.Host.Log.end());
    r.P->ProgramLockBits(0xFC);
    EXPECT_EQ(r.P->ReadLockBits() & 0x3F, 0x3C);
    EXPECT_EQ(r.Host.Log.back(), "bt=11111100 fs=11111100");
    EXPECT_EQ(r.P->ReadCalibrationBytes(4), "A7ABB1B6");
    EXPECT_EQ(r.P->ReadCalibrationByte(), 0xA7);
    r.P->EraseDevice();
    EXPECT_EQ(r.Target().LockBits() & 0x3F, 0x3F);
}

TEST(PendixDFuses, FixedBitsOfTheLayoutAreAlwaysSent)
{
    // On AT90S8535 a fuse byte with bit 6 set would be a lock-bit write.
    Rig r("AT90S8535");
    r.P->DetectDevice();
    try {
        r.P->ProgramFuse(0xF8, false);
    } catch (const EVerifyError&) {
    }
    EXPECT_EQ(r.Target().LowFuse() & 1, 0);
    EXPECT_EQ(r.P->ReadLockBits() & 0xC0, 0xC0) << "the fuse write locked the chip";
    EXPECT_TRUE(std::any_of(r.Host.Log.begin(), r.Host.Log.end(),
                            [](const std::string& l) { return l.rfind("bt=10111110 ", 0) == 0; }));
}

TEST(PendixDFuses, LockBitsAreReadBackAndOnlyAnEraseClearsThem)
{
    // Lock bits only go from 1 to 0: a write that asks one back to 1 leaves
    // the chip as it was, and the read-back says so.
    const std::string erase = "Lockbits: Verification Failed - only a Chip Erase clears lock bits: the chip reads ";
    struct Case {
        const char* target;
        const char* device; // selected
        uint8_t lock;       // as the chip holds it
        uint8_t written;    // asked for
        std::string message;
    };
    const Case cases[] = {
        {"ATmega128", "ATmega128", 0xFE, 0xFF, erase + "11111110 after writing 11111111"},
        {"ATmega128", "ATmega128", 0xFC, 0xFE, erase + "11111100 after writing 11111110"},
        {"ATmega128", "ATmega128", 0xFE, 0xFC, ""},
        // Read in other positions than written (LB1, LB2 in bits 7 and 6).
        {"AT90S8535", "AT90S8535", 0xFD, 0xFF, erase + "01011111 after writing 11111111"},
        {"AT90S8535", "AT90S8535", 0xFD, 0xF9, ""},
        // A write the chip does not take (another device's instruction,
        // with the signature check off).
        {"AT90S8535", "ATmega16", 0xFF, 0xDC, "Lockbits: Verification Failed - the chip reads 11011111 after writing "
                                              "11011100"},
    };
    for (const Case& c : cases) {
        Rig r(c.target, c.device);
        r.Host.SetMsgDlgDontAsk(true);
        r.P->DetectDevice();
        r.Target().SetLockBits(c.lock);
        const std::string message = MessageOf([&] { r.P->ProgramLockBits(c.written); });
        EXPECT_EQ(message, c.message.empty() ? "(nothing raised)" : c.message) << c.device << " " << int(c.written);
    }
}

TEST(PendixDFuses, ReadBackIsComparedOnTheBitsBothLayoutsPlaceAlike)
{
    EXPECT_EQ(TPendixD::FuseCompareMask("ABCDEFGH", "ABCDEFGH"), 0xFF);
    EXPECT_EQ(TPendixD::FuseCompareMask("xxxxxxxF", "1111111F"), 0x01);
    EXPECT_EQ(TPendixD::FuseCompareMask("12Sxxxxx", "1011111F"), 0x80);
    EXPECT_EQ(TPendixD::FuseCompareMask("", "ABCDEFGH"), 0xFF);
}

// ---------------------------------------------------------------- writes the chip refuses

TEST(PendixDRefused, LockedChipStopsTheWriteAtOnceNamingMemoryAndAddress)
{
    // Lock byte values of mode 2 (LB1 programmed) and mode 3 (LB1 and LB2).
    struct Case {
        const char* device;
        bool flash;
        uint8_t lock;
        int firstData; // where the image's data begins
        std::string message;
    };
    const std::string refused = " - the chip did not take the write (are its lock bits set?)";
    const Case cases[] = {
        {"ATmega128", true, 0xFC, 0, "Flash: Programming Failed at 0x0000" + refused},
        {"ATmega128", true, 0xFE, 0x105, "Flash: Programming Failed at 0x0105" + refused},
        {"ATmega2560", true, 0xFC, 0x20010, "Flash: Programming Failed at 0x20010" + refused},
        {"ATtiny12", true, 0xF9, 3, "Flash: Programming Failed at 0x0003" + refused},
        // The read before skipping blank bytes tells Mode 3: nothing is sent.
        {"ATmega128", false, 0xFC, 2,
         "EEPROM: Programming Failed - the lock bits forbid reading and writing (Mode 3) - Erase the device to clear "
         "them"},
        {"ATmega88", false, 0xFE, 5, "EEPROM: Programming Failed at 0x0005" + refused},
    };
    for (const Case& c : cases) {
        Rig r(c.device);
        const TDevice& d = *DeviceList->FindByName(c.device, 0x40);
        const int size = c.flash ? d.FlashSize : d.EEPROMSize;
        THexList image = Image(size);
        for (int a = c.firstData; a < std::min(size, c.firstData + 2000); ++a)
            image.SetValue(a, uint8_t(a % 251));
        r.Target().SetLockBits(c.lock);
        const uint64_t t0 = r.Clock.NowNs();
        const std::string what = std::string(c.device) + (c.flash ? " Flash" : " EEPROM");
        EXPECT_EQ(MessageOf([&] { c.flash ? r.P->ProgramFlash(image) : r.P->ProgramEEPROM(image); }), c.message)
            << what;
        // It stopped at the first write: a few retries, not the whole memory.
        EXPECT_LT(r.Clock.NowNs() - t0, 3'000'000'000u) << what;
        const auto& memory = c.flash ? r.Target().Flash() : r.Target().EEPROM();
        EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0xFF; })) << what;
        // Erased (which clears the lock bits), the same image goes in.
        r.P->EraseDevice();
        c.flash ? r.P->ProgramFlash(image) : r.P->ProgramEEPROM(image);
        c.flash ? r.P->VerifyFlash(image, true) : r.P->VerifyEEPROM(image, true);
    }
}

TEST(PendixDRefused, ReadBackNeitherBusyNorWrittenFailsAtOnce)
{
    // A chip that was not erased: Flash programming only clears bits.
    Rig r("ATmega128");
    r.Target().Flash()[0x200] = 0x00;
    THexList flash = Image(131072, {{0x100, 0x11}, {0x200, 0x5A}});
    for (int a = 0x300; a < 131072; a += 256)
        flash.SetValue(a, 0x33);
    EXPECT_EQ(MessageOf([&] { r.P->ProgramFlash(flash); }),
              "Flash: Programming Failed at 0x0200 - read back 00h after writing 5Ah (is the chip erased and "
              "unlocked? is the programmer too fast for the target's clock?)");
    // The transfer under way is written, nothing after it.
    EXPECT_EQ(r.Target().Flash()[0x300], 0x33);
    EXPECT_EQ(r.Target().Flash()[0x1FF00], 0xFF);
}

TEST(PendixDRefused, AChipSlowerThanItsWriteTimeIsWaitedFor)
{
    // Write times set shorter than the chip needs: the polls still read
    // busy, the chip finishes a little later, and nothing fails or is lost.
    for (const char* device : {"ATmega128", "ATmega88"}) {
        Rig r(device);
        r.Settings.WriteSetting("QUELTA-U", "FLASHTIME", int64_t(2), 1);
        r.Settings.WriteSetting("QUELTA-U", "EEPROMTIME", int64_t(2), 1);
        r.P->LoadSettings();
        const TDevice& d = *DeviceList->FindByName(device, 0x40);
        THexList flash = Image(d.FlashSize);
        THexList eeprom = Image(d.EEPROMSize);
        for (int a = 0; a < 40 * d.FlashPageSize; ++a)
            flash.SetValue(a, uint8_t(a % 251));
        for (int a = 0; a < 100; ++a)
            eeprom.SetValue(a, uint8_t(a + 1));
        r.Target().RecordFrames = false;
        EXPECT_NO_THROW(r.P->ProgramFlash(flash)) << device;
        EXPECT_NO_THROW(r.P->ProgramEEPROM(eeprom)) << device;
        EXPECT_NO_THROW(r.P->VerifyFlash(flash, true)) << device;
        EXPECT_NO_THROW(r.P->VerifyEEPROM(eeprom, true)) << device;
        EXPECT_GT(r.Target().Lost(), 0u) << device << ": the writes were never too early";
    }
}

TEST(PendixDRefused, VerifyOfALockedChipNamesTheLockMode)
{
    // Mode 3: nothing the chip sends can be trusted, whether it reads 0xFF
    // or its real bytes; the verify fails before comparing, the statuses
    // untouched. Mode 2: the chip reads, and a chip that took nothing says why.
    // Either way the lock byte is read once, along with the first block.
    struct Case {
        uint8_t lock;
        bool sendsData; // the locked chip sends its real bytes
        bool flash;
        std::string message;
    };
    const std::string mode3 = "the lock bits forbid reading and writing (Mode 3) - Erase the device to clear them";
    const Case cases[] = {
        {0xFC, false, true, "Flash Failed Verify - " + mode3},
        {0xFC, true, true, "Flash Failed Verify - " + mode3},
        {0xFC, false, false, "EEPROM Failed Verify- " + mode3},
        {0xFC, true, false, "EEPROM Failed Verify- " + mode3},
        {0xFE, false, true,
         "Flash Failed Verify - 3000 errors : the lock bits forbid writing (Mode 2) - Erase the device to clear "
         "them"},
        {0xFE, false, false,
         "EEPROM Failed Verify- 3000 errors found  : the lock bits forbid writing (Mode 2) - Erase the device to "
         "clear them"},
    };
    for (const Case& c : cases) {
        Rig r("ATmega128");
        const std::string what = std::to_string(c.lock) + (c.sendsData ? " sends data" : "") + (c.flash ? " Flash" : " EEPROM");
        THexList image = Image(c.flash ? 131072 : 4096);
        for (int a = 0; a < 3000; ++a)
            image.SetValue(a, uint8_t(a % 200));
        if (c.sendsData) // the chip holds the image
            std::copy(image.Data().begin(), image.Data().end(), (c.flash ? r.Target().Flash() : r.Target().EEPROM()).begin());
        r.Target().SetLockedReadsData(c.sendsData);
        r.Target().SetLockBits(c.lock);
        const int lockReads = r.FramesOf(0x58);
        EXPECT_EQ(MessageOf([&] { c.flash ? r.P->VerifyFlash(image, true) : r.P->VerifyEEPROM(image, true); }),
                  c.message)
            << what;
        EXPECT_EQ(r.FramesOf(0x58) - lockReads, 1) << what;
        if (c.lock == 0xFC) {
            EXPECT_EQ(image.GetStatus(0), ps_normal) << what;
        }
    }
    {   // Locked, but the chip holds part of the image: an ordinary difference.
        Rig r("ATmega128");
        THexList image = Image(131072, {{0, 0x0C}, {1, 0x94}});
        r.P->ProgramFlash(image);
        r.Target().SetLockBits(0xFE);
        image.SetValue(2, 0x12);
        EXPECT_EQ(MessageOf([&] { r.P->VerifyFlash(image, true); }),
                  "Flash Failed Verify - 1 error : See Setup for options, inc. latency delay");
    }
}

TEST(PendixDRefused, ReadingAChipLockedInModeThreeFailsAndLeavesTheBuffer)
{
    // Mode 3 reads fail whatever the chip sends (0xFF, or its real bytes),
    // and the buffer keeps what it held. The lock byte goes in the first
    // block's transfer: a read makes as many round trips as the blocks
    // alone (64 for Flash, 1 for EEPROM), and a Mode 3 read stops after the
    // first. Mode 2 and an unlocked blank chip read as usual.
    struct Case {
        uint8_t lock;
        bool blankChip;
        bool sendsData; // the locked chip sends its real bytes
        bool flash;
        std::string message; // empty: the read succeeds
    };
    const std::string forbid = ": Read Failed - the lock bits forbid reading (Mode 3) - Erase the device to clear them";
    const Case cases[] = {
        {0xFC, false, false, true, "Flash" + forbid}, {0xFC, false, false, false, "EEPROM" + forbid},
        {0xFC, false, true, true, "Flash" + forbid},  {0xFC, false, true, false, "EEPROM" + forbid},
        {0xFC, true, false, true, "Flash" + forbid},  {0xFE, false, false, true, ""},
        {0xFE, false, false, false, ""},              {0xFF, true, false, true, ""},
        {0xFF, true, false, false, ""},
    };
    for (const Case& c : cases) {
        Rig r("ATmega88");
        const std::string what =
            std::to_string(c.lock) + (c.sendsData ? " sends data" : "") + (c.flash ? " Flash" : " EEPROM");
        auto& memory = c.flash ? r.Target().Flash() : r.Target().EEPROM();
        if (!c.blankChip)
            memory[3] = 0x33;
        r.Target().SetLockBits(c.lock);
        r.Target().SetLockedReadsData(c.sendsData);
        THexList buffer = Pattern(int(memory.size()), 5);
        const THexList before = buffer;
        r.P->DetectDevice();
        r.P->InAutoProgram = true; // detected: the read alone is counted
        r.P->Link().ResetCounters();
        const std::string message = MessageOf([&] { c.flash ? r.P->ReadFlash(buffer) : r.P->ReadEEPROM(buffer); });
        const uint64_t roundTrips = r.P->Link().Counters().Reads;
        if (c.message.empty()) {
            EXPECT_EQ(message, "(nothing raised)") << what;
            EXPECT_EQ(buffer.GetValue(3), memory[3]) << what;
            EXPECT_EQ(buffer.GetValue(4), 0xFF) << what;
            EXPECT_EQ(roundTrips, c.flash ? 64u : 1u) << what;
        } else {
            EXPECT_EQ(message, c.message) << what;
            EXPECT_EQ(buffer.Data(), before.Data()) << what;
            EXPECT_EQ(roundTrips, 1u) << what;
        }
    }
}

TEST(PendixDRefused, SkippingBlankBytesOnAChipLockedInModeThreeWritesNothing)
{
    // The read before the skip tells the lock mode: a blank image, which
    // no write could confirm, does not end as if the chip held it.
    for (const bool sendsData : {false, true}) {
        Rig r("ATmega128");
        r.Target().SetLockBits(0xFC);
        r.Target().SetLockedReadsData(sendsData);
        r.Target().EEPROM()[7] = 0x12;
        THexList blank = Image(4096);
        EXPECT_EQ(MessageOf([&] { r.P->ProgramEEPROM(blank); }),
                  "EEPROM: Programming Failed - the lock bits forbid reading and writing (Mode 3) - Erase the device "
                  "to clear them")
            << sendsData;
        EXPECT_EQ(r.FramesOf(0xC0), 0) << sendsData;
        EXPECT_EQ(r.Target().EEPROM()[7], 0x12) << sendsData;
    }
}

TEST(PendixDRefused, AnotherDeviceIsNamedWhenTheSignatureCheckIsOff)
{
    // An AT90S8535 on the socket, ATmega16 selected: with the check off
    // (Dont Ask Again) nothing stops the write, and the failure says why.
    const std::string other = " - the chip reads 1E9303 (AT90S8535); ATmega16 is selected";
    struct Case {
        const char* target;
        const char* device;
        uint8_t lock;
        bool flash;
        bool verify;
        std::string message;
    };
    const std::string refused = " - the chip did not take the write (are its lock bits set?)";
    const Case cases[] = {
        {"AT90S8535", "ATmega16", 0xFF, true, false, "Flash: Programming Failed at 0x0000" + refused + other},
        {"AT90S8535", "ATmega16", 0xFF, true, true,
         "Flash Failed Verify - 2 errors : See Setup for options, inc. latency delay" + other},
        {"AT90S8535", "ATmega16", 0xFF, false, true,
         "EEPROM Failed Verify- 2 errors found  : Check Setup button for options" + other},
        // The selected device itself, locked: no word about another device.
        {"ATmega128", "ATmega128", 0xFE, true, false, "Flash: Programming Failed at 0x0000" + refused},
    };
    for (const Case& c : cases) {
        Rig r(c.target, c.device);
        r.Host.SetMsgDlgDontAsk(true);
        r.Target().SetLockBits(c.lock);
        const TDevice& d = *DeviceList->FindByName(c.device, 0x40);
        THexList image = Image(c.flash ? d.FlashSize : d.EEPROMSize, {{0, 0x12}, {1, 0x34}});
        const std::string what = std::string(c.target) + (c.flash ? " Flash" : " EEPROM") + (c.verify ? " verify" : "");
        EXPECT_EQ(MessageOf([&] {
                      if (c.verify)
                          c.flash ? r.P->VerifyFlash(image, true) : r.P->VerifyEEPROM(image, true);
                      else
                          c.flash ? r.P->ProgramFlash(image) : r.P->ProgramEEPROM(image);
                  }),
                  c.message)
            << what;
        EXPECT_TRUE(r.Host.DevicePrompts.empty()) << what;
    }
}

// ---------------------------------------------------------------- link faults

TEST(PendixDFaults, UnpluggedOrShortReadIsAnErrorAndClosesTheLink)
{
    {
        Rig r("ATmega128");
        r.P->DetectDevice();
        r.Sim->Chip().Faults.UnplugAfterBytes = int64_t(r.Sim->Chip().BytesWritten + 20000);
        THexList flash = Pattern(131072, 1);
        const std::string m = MessageOf([&] { r.P->ProgramFlash(flash); });
        EXPECT_EQ(m.rfind("USB programmer: ", 0), 0u) << m;
        EXPECT_NE(m.find("failed"), std::string::npos) << m;
        EXPECT_FALSE(r.P->Connected);
        EXPECT_FALSE(r.P->Link().IsOpen());
        EXPECT_EQ(MessageOf([&] { r.P->DetectDevice(); }), "No USB devices found!");
    }
    {
        Rig r("ATmega128");
        r.P->DetectDevice();
        r.Sim->Chip().Faults.ShortReadAt = r.Sim->Chip().ReadsSinceOpen + 3;
        THexList read = Image(131072);
        const std::string m = MessageOf([&] { r.P->ReadFlash(read); });
        EXPECT_NE(m.find("short read"), std::string::npos) << m;
        EXPECT_FALSE(r.P->Link().IsOpen());
        r.Sim->Chip().Faults.ShortReadAt = 0;
        // The next operation connects afresh.
        r.P->ReadFlash(read);
    }
}

TEST(PendixDFaults, StaleBytesArePurgedWhenTheLinkIsSetUpAgain)
{
    Rig r("ATmega128");
    r.P->Connect();
    const uint8_t stale[] = {0x81, 0x81, 0x81, 0x87};
    r.P->Link().Write(stale, sizeof stale);
    r.Clock.Advance(20'000'000);
    r.P->ReinitTarget();
    EXPECT_EQ(r.P->ReadSignature(), "1E9702");
}

TEST(PendixDRegistry, QueltaUIsRegisteredWithModeByte64)
{
    RegisterPendixD();
    RegisterPendixD();
    const int index = IndexOfHardware("quelta-u");
    ASSERT_GE(index, 0);
    EXPECT_EQ(HardwareModes(index), 64);
    VirtualClock clock;
    SimUsbProgrammer sim(clock, "ATmega128");
    const TFtdiLinkFactory saved = FtdiLinkFactory();
    FtdiLinkFactory() = [&] { return sim.NewLink(); };
    auto p = CreateProgrammer(index);
    EXPECT_EQ(p->Name, "QUELTA-U");
    EXPECT_TRUE(p->OptionsAvailable);
    EXPECT_FALSE(p->StatusAvailable);
    EXPECT_NE(dynamic_cast<TPendixD*>(p.get()), nullptr);
    p.reset();
    FtdiLinkFactory() = saved;
}

TEST(PendixDEEPROM, AbortDuringByteWiseWriteRestoresTheLatencyTimer)
{
    Rig r("ATmega128");
    THexList e = Pattern(4096, 2);
    r.P->SetOnProgress([&](int pos, int) {
        if (pos == 10)
            throw EAbortOp("Operation Aborted");
        if (pos == 5) {
            EXPECT_EQ(r.Chip().LatencyTimer(), 6); // raised for byte-wise writes
        }
    });
    EXPECT_THROW(r.P->ProgramEEPROM(e), EAbortOp);
    EXPECT_EQ(r.Chip().LatencyTimer(), 2);
    EXPECT_GE(r.FramesOf(0xC0), 10);
    EXPECT_LT(r.FramesOf(0xC0), 60);
}

TEST(PendixDRun, RunTargetReleasesTheLinesAndTheNextOperationTakesThemBack)
{
    Rig r("ATmega128");
    r.P->RunTarget();
    EXPECT_TRUE(r.P->LinesReleased);
    EXPECT_TRUE(r.Sim->Board().ReleaseLine());
    EXPECT_TRUE(r.Sim->Board().ResetLine());
    EXPECT_FALSE(r.Target().ProgEnabled());
    EXPECT_EQ(r.P->DetectDevice(), "1E9702");
    EXPECT_FALSE(r.P->LinesReleased);
    EXPECT_FALSE(r.Sim->Board().ReleaseLine());
    EXPECT_FALSE(r.Sim->Board().ResetLine());
    EXPECT_TRUE(r.Target().ProgEnabled());
}

TEST(PendixDSetup, DialogResultsAreTakenOverAndSaved)
{
    struct Case {
        std::string text;
        int32_t latency;
    };
    for (const Case& c : {Case{"0", 1}, Case{"300", 16}, Case{"abc", 16}, Case{"8", 8}}) {
        Rig r("ATmega128");
        r.P->Connect();
        InstallSetupDialog([&](TSetupDialogData& d) {
            EXPECT_TRUE(d.PowerOutputAvailable);
            // Every setting but the reset delay is this programmer's.
            EXPECT_FALSE(d.Used.ResetDelay);
            EXPECT_TRUE(d.Used.Speed && d.Used.AutoSpeed && d.Used.PartialWrite && d.Used.UsbLatency &&
                        d.Used.AutoTarget);
            EXPECT_EQ(d.ProgrammerName, "QUELTA-U");
            d.ResetDelay = 75; // not taken
            d.USBLatencyText = c.text;
            d.SpeedIndex = 2;
            d.FlashTime = 7;
            d.PartialWrite = false;
            d.LatencyChanged = true;
            return true;
        });
        r.P->ShowOptions();
        EXPECT_EQ(UsbLatency, c.latency) << c.text;
        EXPECT_EQ(r.Chip().LatencyTimer(), c.latency) << c.text; // reconnected with it
        EXPECT_EQ(r.P->FlashTimeOverride, 7);
        EXPECT_FALSE(PartialWrite);
        EXPECT_EQ(SettingToInt(r.Settings.ReadSetting("QUELTA-U", "USBLATENCY", int64_t(0)), 0), c.latency);
        EXPECT_EQ(ResetDelay, 50);
        PartialWrite = true;
    }
    {
        Rig r("ATmega128");
        InstallSetupDialog([](TSetupDialogData&) { return false; });
        const int32_t before = UsbLatency;
        EXPECT_THROW(r.P->ShowOptions(), EAbort);
        EXPECT_EQ(UsbLatency, before);
    }
    InstallSetupDialog(nullptr);
}

// ---------------------------------------------------------------- the link's reads

TEST(PendixDLink, NoReadAsksForMoreThanItsTransferReturns)
{
    // A libftdi1 read that asks for more than comes back returns only when
    // the latency timer sends a packet of status bytes: the chip had
    // nothing more to send while the host waited. Every operation must read
    // exactly its answer.
    for (const bool high : {false, true}) {
        for (const char* device : {"ATmega128", "ATmega2560", "ATtiny12", "AT90S8535"}) {
            VirtualClock clock;
            ScopedClock scoped(clock);
            TestHost host;
            InstallProgrammerHost(&host);
            TISPSettings settings;
            SimUsbProgrammer sim(clock, device, "QJX", high ? SimFt2232Config::FT2232H() : SimFt2232Config{});
            sim.Target().SetClockHz(16e6);
            sim.Target().RecordFrames = false;
            {
                TPendixD p(sim.NewLink());
                p.SetName("QUELTA-U");
                p.SetDevice(DeviceList->FindByName(device, 0x40));
                p.SetSettings(&settings);
                settings.WriteSetting("QUELTA-U", "SCKSLOWDOWN", int64_t(0), 1);
                p.LoadSettings();
                const TDevice& d = *DeviceList->FindByName(device, 0x40);
                THexList flash = Pattern(std::min(d.FlashSize, 8192), 3);
                THexList eeprom = Pattern(std::min(d.EEPROMSize, 256), 4);
                EXPECT_EQ(p.DetectDevice().substr(0, 2), "1E") << device;
                p.EraseDevice();
                p.ProgramFlash(flash);
                p.VerifyFlash(flash, false);
                p.ProgramEEPROM(eeprom);
                p.VerifyEEPROM(eeprom, false);
                p.ReadSignature();
                p.ReadLockBits();
                p.ReadCalibrationByte();
                p.RunTarget();
                // An answer of whole packets (31 instructions: 124 bytes, two
                // packets of the full-speed chip) must end the read as well.
                p.EnsureProgMode();
                std::vector<uint8_t> reads;
                for (int i = 0; i < 31; ++i)
                    reads.insert(reads.end(), {0x30, 0x00, 0x00, 0x00});
                const uint64_t t0 = clock.NowNs();
                const std::vector<uint8_t> answer = p.Exchange(reads.data(), reads.size());
                EXPECT_EQ(answer.size(), 124u);
                EXPECT_EQ(answer[3], 0x1E) << device;
                EXPECT_LT(clock.NowNs() - t0, 6'000'000u) << device;
                EXPECT_EQ(sim.Library().LatencyWaits(), 0u) << device << (high ? " on the H" : " on the D");
                EXPECT_GT(sim.Library().ReadCalls(), 0u);
                EXPECT_EQ(sim.Target().Lost(), 0u) << device;
            }
            InstallProgrammerHost(nullptr);
        }
    }
}

// ---------------------------------------------------------------- slow targets

TEST(PendixDSlow, EverySpeedIndexProgramsReadsAndVerifies)
{
    // The slowest index clocks about 98 Hz: one Flash block of a small
    // device already takes seconds, beyond a fixed time-out.
    for (uint8_t speed = 0; speed < 8; ++speed) {
        Rig r("ATtiny12");
        r.Target().RecordFrames = false;
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        SpeedIndex = speed;
        THexList flash = Pattern(1024, speed);
        THexList eeprom = Pattern(64, speed + 1);
        const std::string what = "speed index " + std::to_string(speed);
        EXPECT_NO_THROW(r.P->EraseDevice()) << what;
        EXPECT_NO_THROW(r.P->ProgramFlash(flash)) << what;
        EXPECT_NO_THROW(r.P->ProgramEEPROM(eeprom)) << what;
        EXPECT_EQ(r.Target().Lost(), 0u) << what;
        EXPECT_NO_THROW(r.P->VerifyFlash(flash, true)) << what;
        EXPECT_NO_THROW(r.P->VerifyEEPROM(eeprom, true)) << what;
        THexList read = Image(1024);
        EXPECT_NO_THROW(r.P->ReadFlash(read)) << what;
        EXPECT_EQ(read.GetValue(1023), flash.GetValue(1023)) << what;
        EXPECT_EQ(r.Chip().Divisor(), TPendixD::DivisorForSpeed(speed)) << what;
    }
}

TEST(PendixDSlow, PagedFlashOnTheSlowestSpeedWaitsForTheQueuedPageLoads)
{
    // At about 98 Hz the page loads written ahead of a page's poll keep the
    // chip clocking for over a minute: the poll's answer comes only after them.
    Rig r("ATmega128", "ATmega128", 1e6);
    r.Target().RecordFrames = false;
    r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
    SpeedIndex = 7;
    THexList flash = Image(131072);
    for (int a = 0; a < 300; ++a)
        flash.SetValue(a, uint8_t(a * 5 + 1));
    EXPECT_NO_THROW(r.P->ProgramFlash(flash));
    EXPECT_EQ(r.Target().Lost(), 0u);
    for (int a = 0; a < 300; ++a)
        ASSERT_EQ(r.Target().Flash()[size_t(a)], uint8_t(a * 5 + 1)) << a;
    EXPECT_EQ(r.Target().Flash()[300], 0xFF);
}

TEST(PendixDSlow, LargeDevicesOnSlowClocksVerifyAfterProgramming)
{
    {   // an ATmega128 at speed index 6 (7.5 kHz): 2048 instructions a block
        Rig r("ATmega128");
        r.Target().RecordFrames = false;
        r.Host.SetToggle(TViewToggle::AutoSpeedSetting, false);
        SpeedIndex = 6;
        THexList flash = Pattern(131072, 11);
        for (int a = 0; a < 131072; ++a)
            r.Target().Flash()[size_t(a)] = flash.GetValue(a);
        EXPECT_NO_THROW(r.P->VerifyFlash(flash, true));
    }
    {   // an ATmega2560 on its 128 kHz oscillator: automatic speed picks 24 kHz
        Rig r("ATmega2560", "ATmega2560", 128e3);
        r.Target().RecordFrames = false;
        THexList flash = Pattern(262144, 12);
        THexList page = Image(262144);
        for (int a = 0; a < 256; ++a)
            page.SetValue(0x3FF00 + a, flash.GetValue(0x3FF00 + a));
        r.P->ProgramFlash(page);
        EXPECT_EQ(SpeedIndex, 4);
        for (int a = 0; a < 262144; ++a)
            r.Target().Flash()[size_t(a)] = flash.GetValue(a);
        EXPECT_NO_THROW(r.P->VerifyFlash(flash, true));
        EXPECT_EQ(r.Target().Lost(), 0u);
    }
}
