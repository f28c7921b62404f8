// The intelligent parallel-port programmer's link protocol, against the
// simulated programmer on simulated port pins (time-outs run on the virtual
// clock, so they cost no real time).
#include <gtest/gtest.h>

#include "core/base/Settings.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/SmartProgrammer.h"
#include "tests/prog/ProgTestSupport.h"

namespace {

// The signature read of the intelligent programmer ('s'), which programming
// mode checks against the selected device.
class SmartWithSignature : public TSmartParallel {
public:
    // Sends 's', reads three bytes and formats each one as two upper-case hex digits, which gives
    // a six-character string such as "1E930A". ReadResponse then consumes the programmer's closing
    // reply, keeping the link in step for the next command.
    std::string ReadSignature() override
    {
        SendCommand('s');
        std::string sig;
        for (int i = 0; i < 3; ++i) {
            char t[3];
            std::snprintf(t, sizeof t, "%02X", ReceiveByte());
            sig += t;
        }
        ReadResponse();
        return sig;
    }
};

struct SmartRig {
    // Members are initialised in declaration order, so Env and its virtual clock exist before
    // Target and Programmer use them here. The simulated programmer drives an ATmega88 target, and
    // the port talks to the programmer.
    explicit SmartRig(int ports = 1) : Target(PersonalityATmega88(), Env.VClock), Programmer(Env.VClock, &Target)
    {
        // The ports argument sets how many ports the simulation offers. A value of 0 models a
        // machine with no parallel port.
        auto port = std::make_unique<SimParallelPort>(Env.VClock, ports);
        // The raw pointer stays usable after ownership moves into SetLPTDriver, until the
        // destructor removes the driver.
        Port = port.get();
        Port->Attach(&Programmer);
        SetLPTDriver(std::move(port));
        Smart.SetName("QUELTA-U");
        Smart.SetDevice(&DeviceNamed("ATmega88"));
        // SpeedIndex and ResetDelay are globals. They are fixed here so that expected O and X
        // parameters do not depend on what earlier tests left behind.
        SpeedIndex = 0;
        ResetDelay = 20;
    }
    ~SmartRig()
    {
        // Clearing the global driver and the globals that Connect changes keeps one rig from
        // leaking into the next test.
        SetLPTDriver(nullptr);
        SpeedIndex = 0;
        ProgrammerKind = 0;
    }

    // Concatenates the letters of all commands the simulated programmer received, in order; after
    // Connect this gives "VTOX".
    std::string Letters() const
    {
        std::string s;
        for (const auto& c : Programmer.Commands)
            s += c.Letter;
        return s;
    }

    DriverEnvironment Env;
    AvrSerialTarget Target;
    SimSmartProgrammer Programmer;
    SimParallelPort* Port = nullptr;
    SmartWithSignature Smart;
};

template <class E>
void ExpectRaise(const std::function<void()>& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message, message);
    }
}

const std::string CommText = "Communications with ISP failed during this operation";
const std::string TimeoutText = "ISP timed out: try a different programming speed in setup";

} // namespace

TEST(SmartLink, ConnectResetsIdentifiesAndSendsTheDeviceParameters)
{
    SmartRig rig;
    SpeedIndex = 6;
    // Connect resets the programmer once, sets ProgrammerKind to 2 and sends V, T, O and X in that
    // order.
    ASSERT_TRUE(rig.Smart.Connect());
    EXPECT_EQ(rig.Programmer.Resets, 1);
    EXPECT_EQ(ProgrammerKind, 2);
    EXPECT_EQ(rig.Letters(), "VTOX");
    const TDevice& dev = DeviceNamed("ATmega88");
    // T carries the device's flash delay twice, then its EEPROM delay, then its erase delay, each
    // cut to one byte.
    EXPECT_EQ(rig.Programmer.LastT, (std::vector<uint8_t>{uint8_t(dev.FlashDelay), uint8_t(dev.FlashDelay),
                                                            uint8_t(dev.EEPROMDelay), uint8_t(dev.EraseDelay)}));
    // echo check -> 0x15; data polling, EEPROM pages and 0x100000 -> 0x0E; speed index 6 -> 100
    EXPECT_EQ(rig.Programmer.LastO, (std::vector<uint8_t>{0x15, 0x0E, 100}));
    // The second X byte is the ResetDelay of 20 that the rig set.
    EXPECT_EQ(rig.Programmer.LastX, (std::vector<uint8_t>{0x00, 20}));
    std::string id;
    rig.Smart.ReadProgrammerID(id);
    EXPECT_EQ(id, "ATQUELTAA");
}

TEST(SmartLink, BothProgrammerIdsAreAccepted)
{
    SmartRig rig;
    // A second ID string is accepted as well as the default, and no message reaches the host.
    rig.Programmer.ID = "ZARVO ISP";
    EXPECT_TRUE(rig.Smart.Connect());
    EXPECT_TRUE(rig.Env.Host.Messages.empty());
}

TEST(SmartLink, WrongIdWarnsThenRaises)
{
    SmartRig rig;
    rig.Programmer.ID = "STK500 V2";
    try {
        rig.Smart.Connect();
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "ISP is not responding, check your communications settings");
        EXPECT_EQ(e.HardwareName, "QUELTA-U");
        EXPECT_EQ(e.Advice, "");
    }
    // A wrong ID produces exactly one host message before the exception is raised.
    ASSERT_EQ(rig.Env.Host.Messages.size(), 1u);
    EXPECT_EQ(rig.Env.Host.Messages[0],
              "You have appear to have selected the wrong programmer from the \r\n"
              "programmer pull down menu.  Please check your settings and re-try.");
}

TEST(SmartLink, FirmwareMismatch)
{
    SmartRig rig;
    // The simulated programmer reports firmware 0x0363, which Connect rejects with
    // EFirmwareMisMatch.
    rig.Programmer.Firmware = 0x0363;
    ExpectRaise<EFirmwareMisMatch>([&] { rig.Smart.Connect(); }, "Your ISP needs a firmware update");
}

TEST(SmartLink, PortsAndDriver)
{
    {
        SmartRig rig(0); // a machine without parallel port
        EXPECT_FALSE(rig.Smart.Connect());
        // With no port, Connect returns false without ever opening the driver.
        EXPECT_EQ(rig.Port->OpenCount, 0);
    }
    {
        SmartRig rig;
        rig.Port->SetDriverAvailable(false);
        try {
            rig.Smart.Connect();
            FAIL() << "no exception";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, "LPT port not found or in use by another program");
            EXPECT_EQ(e.HardwareName, "QUELTA-U");
        }
    }
    {
        SmartRig rig;
        rig.Smart.PortIndex = 4;
        // An out-of-range PortIndex of 4 is reset to 0, and the port is then selected as 1 because
        // port numbers are 1-based.
        EXPECT_TRUE(rig.Smart.Connect());
        EXPECT_EQ(rig.Smart.PortIndex, 0);
        EXPECT_EQ(rig.Port->SelectedPort(), 1);
    }
    {
        SmartRig rig;
        rig.Smart.PortIndex = 1; // LPT2 does not exist
        ExpectRaise<EBadPort>([&] { rig.Smart.Connect(); }, "Bad Port");
    }
    SetLPTDriver(nullptr);
    // With no LPT driver installed at all, Connect returns false instead of raising.
    TSmartParallel none;
    EXPECT_FALSE(none.Connect());
}

TEST(SmartLink, WrongEchoFailsTheByte)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Programmer.CurrentFault = SimSmartProgrammer::Fault::WrongEcho;
    // A byte echoed back wrongly is reported as a communication failure, not as a time-out.
    ExpectRaise<EISPException>([&] { rig.Smart.SendCommand('A'); }, CommText);
}

TEST(SmartLink, SilenceTimesOutOnTheVirtualClock)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Programmer.CurrentFault = SimSmartProgrammer::Fault::Silent;
    const uint64_t before = rig.Env.VClock.NowNs();
    ExpectRaise<EISPException>([&] { rig.Smart.SendCommand('S'); }, TimeoutText);
    const uint64_t waited = rig.Env.VClock.NowNs() - before;
    // On the virtual clock the send waits between 2.0 and 2.1 seconds before giving up, so the
    // time-out is roughly two seconds.
    EXPECT_GE(waited, 2'000'000'000u);
    EXPECT_LT(waited, 2'100'000'000u);
    ExpectRaise<EISPException>([&] { rig.Smart.ReceiveByte(); }, TimeoutText);
}

TEST(SmartLink, UnpluggedCable)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Programmer.CurrentFault = SimSmartProgrammer::Fault::Unplugged;
    // the inputs float high: "ready to receive", but no bit is ever acknowledged
    ExpectRaise<EISPException>([&] { rig.Smart.SendByte(0x41); }, TimeoutText);
    // and nothing can be received
    ExpectRaise<EISPException>([&] { rig.Smart.ReceiveByte(); }, CommText);
}

TEST(SmartLink, SendingWhileTheProgrammerWantsToSendTimesOut)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Smart.SendCommand('V'); // its reply is now waiting
    // The 'V' reply has not been read, so the programmer does not take the next byte and the send
    // times out.
    ExpectRaise<EISPException>([&] { rig.Smart.SendCommand('S'); }, TimeoutText);
}

TEST(SmartLink, ErrorReplies)
{
    struct Case {
        char Code;
        const char* Message;
        int Kind; // 0 EBadCheckSum, 1 ETargetNotFound, 2 EVerifyError, 3 EISPException
    };
    // Each reply code maps to its own exception and message. EISPException is caught last so that
    // the more specific handlers are tried first. A fresh rig is used per case because a failure
    // ends programming mode.
    const Case cases[] = {
        {'$', "Bad CheckSum", 0},
        {'C', "Your target device is not responding, check power, connections & clock settings", 1},
        {'V', "Your target device failed verification", 2},
        {'Q', "Communications with ISP failed during this operation", 3},
    };
    for (const auto& c : cases) {
        SmartRig rig;
        rig.Smart.Connect();
        // Programming mode is set by hand so that the test can see the error reply clear it.
        rig.Smart.InProgMode = true;
        rig.Programmer.FailNextCommand(c.Code);
        try {
            rig.Smart.SetAddress(0x1234);
            ADD_FAILURE() << "no exception for " << c.Code;
        } catch (const EBadCheckSum& e) {
            EXPECT_EQ(c.Kind, 0);
            EXPECT_EQ(e.Message, c.Message);
        } catch (const ETargetNotFound& e) {
            EXPECT_EQ(c.Kind, 1);
            EXPECT_EQ(e.Message, c.Message);
        } catch (const EVerifyError& e) {
            EXPECT_EQ(c.Kind, 2);
            EXPECT_EQ(e.Message, c.Message);
        } catch (const EISPException& e) {
            EXPECT_EQ(c.Kind, 3);
            EXPECT_EQ(e.Message, c.Message);
            EXPECT_EQ(e.HardwareName, "QUELTA-U");
        }
        EXPECT_FALSE(rig.Smart.InProgMode) << c.Code; // a '?' ends programming mode
    }
}

TEST(SmartLink, SetAddressSequences)
{
    SmartRig rig;
    rig.Smart.Connect();
    using Cmd = std::pair<char, std::vector<uint8_t>>;
    // Returns the commands recorded so far and empties the record, so each check sees only the
    // commands from one call.
    auto take = [&] {
        std::vector<Cmd> v;
        for (const auto& c : rig.Programmer.Commands)
            v.emplace_back(c.Letter, c.Args);
        rig.Programmer.Commands.clear();
        return v;
    };
    // Discards the commands sent by Connect.
    take();
    // When bit 16 turns on, 'A' is sent first with the low 16 bits (high byte first) and then 'z'
    // with 1. When it turns off, 'z' with 0 comes first.
    rig.Smart.SetAddress(0x10000);
    EXPECT_EQ(take(), (std::vector<Cmd>{{'A', {0, 0}}, {'z', {1}}}));
    rig.Smart.SetAddress(0);
    EXPECT_EQ(take(), (std::vector<Cmd>{{'z', {0}}, {'A', {0, 0}}}));
    rig.Smart.SetAddress(0x1234);
    // The address stays in the same 64 KiB block, so only 'A' is sent: 0x1234 goes out as 0x12,
    // 0x34.
    EXPECT_EQ(take(), (std::vector<Cmd>{{'A', {0x12, 0x34}}}));
    // every 64 KiB boundary sets bit 16 again, so that 256 KiB devices work
    rig.Smart.SetAddress(0x20000);
    EXPECT_EQ(take(), (std::vector<Cmd>{{'z', {0}}, {'A', {0, 0}}}));
    rig.Smart.SetAddress(0x30000);
    EXPECT_EQ(take(), (std::vector<Cmd>{{'A', {0, 0}}, {'z', {1}}}));
    rig.Smart.SetAddress(0x31000);
    // 0x31000 lies in the same block as 0x30000, so only 'A' with the low 16 bits 0x1000 is sent.
    EXPECT_EQ(take(), (std::vector<Cmd>{{'A', {0x10, 0x00}}}));
    rig.Smart.SetExtendedAddress(1);
    // The extended address goes out as four single-byte 'I' commands rather than through 'A' or
    // 'z'.
    EXPECT_EQ(take(), (std::vector<Cmd>{{'I', {0x4D}}, {'I', {0x00}}, {'I', {0x01}}, {'I', {0xFF}}}));
}

TEST(SmartLink, SpeedCodes)
{
    const uint8_t codes[8] = {0, 1, 3, 4, 6, 10, 100, 255};
    // SpeedCode maps indices 0 to 7 through a fixed table; index 6 gives 100, the same byte that
    // Connect sent.
    for (uint8_t i = 0; i < 8; ++i)
        EXPECT_EQ(TSmartParallel::SpeedCode(i), codes[i]);
    SmartRig rig;
    rig.Smart.Connect();
    SpeedIndex = 6;
    rig.Smart.SendDeviceParameters(true);
    // With true, the speed byte at index 6 is 4 instead of the 100 that SpeedCode(6) gives.
    EXPECT_EQ(rig.Programmer.LastO[2], 4);
    rig.Smart.SendDeviceParameters(false);
    EXPECT_EQ(rig.Programmer.LastO[2], 100);
    rig.Smart.FlashTimeOverride = 7;
    rig.Smart.SendDeviceParameters(false);
    // FlashTimeOverride replaces both flash-delay bytes of T.
    EXPECT_EQ(rig.Programmer.LastT[0], 7);
    EXPECT_EQ(rig.Programmer.LastT[1], 7);
}

TEST(SmartLink, ProgrammingModeEntryAndRecovery)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Smart.EnsureProgMode();
    EXPECT_TRUE(rig.Smart.InProgMode);
    EXPECT_TRUE(rig.Programmer.InProgMode());
    // substr(4) skips Connect's "VTOX". Entering programming mode resends T, O and X, then sends
    // 'P' and reads the signature.
    EXPECT_EQ(rig.Letters().substr(4), "TOXPs");

    // a '?' reply clears programming mode, so the next entry sends 'P' again
    rig.Programmer.FailNextCommand('V');
    EXPECT_THROW(rig.Smart.SetAddress(5), EVerifyError);
    rig.Programmer.Commands.clear();
    rig.Smart.EnsureProgMode();
    EXPECT_EQ(rig.Letters(), "TOXPs");

    // one link failure is recovered by reconnecting
    rig.Programmer.Commands.clear();
    rig.Programmer.FailNextCommand('Q');
    rig.Smart.EnsureProgMode();
    EXPECT_EQ(rig.Programmer.Resets, 2);
    // The 'T' that failed with 'Q' is followed by a second reset, then 'V', the parameters, 'P'
    // and the signature read.
    EXPECT_EQ(rig.Letters(), "TVTOXPs");

    // leaving only when in programming mode
    rig.Programmer.Commands.clear();
    rig.Smart.LeaveProgMode();
    rig.Smart.LeaveProgMode();
    // The second call sends nothing because the first one cleared InProgMode.
    EXPECT_EQ(rig.Letters(), "p");
}

TEST(SmartLink, TargetNotFoundIsNotRecovered)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Target.SetPower(false);
    ExpectRaise<ETargetNotFound>([&] { rig.Smart.EnsureProgMode(); },
                                 "Your target device is not responding, check power, connections & clock settings");
    // Resets stays at 1, so a missing target does not trigger a reconnect.
    EXPECT_EQ(rig.Programmer.Resets, 1);
}

TEST(SmartLink, OtherDeviceIsEnteredAgain)
{
    SmartRig rig;
    // The simulated target stays an ATmega88, so selecting ATmega128 guarantees a signature that
    // does not match.
    rig.Smart.SetDevice(&DeviceNamed("ATmega128"));
    rig.Smart.Connect();
    rig.Programmer.Commands.clear();
    // entered again once; a second wrong signature is an error, not a lost link
    try {
        rig.Smart.EnsureProgMode();
        ADD_FAILURE() << "a second wrong signature passed";
    } catch (const ESignatureMismatch& e) {
        EXPECT_EQ(e.Signature, "1E930A");
        EXPECT_EQ(e.Message, "The target's signature 1E930A is not the signature of the selected ATmega128 (1E9702)");
    }
    // The sequence is: enter and read the signature, leave with 'p', enter again and read once
    // more, then raise. No reset happens in between.
    EXPECT_EQ(rig.Letters(), "TOXPspPs");
    EXPECT_EQ(rig.Programmer.Resets, 1);
}

TEST(SmartLink, ProbeECRStopsAtTheFirstWorkingValue)
{
    SmartRig rig;
    TISPSettings settings;
    rig.Smart.SetSettings(&settings);
    rig.Smart.Connect();
    // Only ECR value 2 makes the simulated port work, so probing has to try 0 and 1 first.
    rig.Port->SetWorkingECR(2);
    std::vector<std::pair<int, int>> progress;
    rig.Smart.SetOnProgress([&](int p, int t) { progress.emplace_back(p, t); });
    rig.Smart.ProbeECR();
    EXPECT_EQ(rig.Smart.ECRValue, 2);
    // The working value is also stored in the settings under ENVIRONMENT/ECRregister.
    EXPECT_EQ(SettingToInt(settings.ReadSetting("ENVIRONMENT", "ECRregister", int64_t(-1)), -1), 2);
    // Progress is reported against a total of 255, with 0 reported twice and then 1 and 2; probing
    // stops at the first value that works.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 255}, {0, 255}, {1, 255}, {2, 255}}));
}

TEST(SmartLink, SaveAndRestoreECR)
{
    SmartRig rig;
    rig.Smart.Connect();
    rig.Smart.ECRValue = 0x35;
    const uint8_t before = rig.Port->ReadECR();
    // SaveECR keeps the port's current ECR in SavedECR and then writes ECRValue. RestoreECR
    // depends on it running first, because it writes SavedECR back.
    rig.Smart.SaveECR();
    EXPECT_EQ(rig.Smart.SavedECR, before);
    EXPECT_EQ(rig.Port->ReadECR(), 0x35);
    rig.Smart.RestoreECR();
    EXPECT_EQ(rig.Port->ReadECR(), before);
}

TEST(SmartLink, DisconnectDropsTheLinesAndSavesTheSettings)
{
    SmartRig rig;
    TISPSettings settings;
    rig.Smart.SetSettings(&settings);
    rig.Smart.Connect();
    rig.Smart.EnsureProgMode();
    // SpeedIndex changes after Connect, which shows that Disconnect saves the global's value at
    // the time of disconnecting.
    SpeedIndex = 5;
    rig.Smart.Disconnect();
    EXPECT_FALSE(rig.Smart.InProgMode);
    EXPECT_FALSE(rig.Port->IsOpen());
    // Disconnect drives output pins 1 and 17 low, leaves programming mode and closes the port.
    EXPECT_FALSE(rig.Port->Output(1));
    EXPECT_FALSE(rig.Port->Output(17));
    EXPECT_EQ(SettingToText(settings.ReadSetting("QUELTA-U", "SCKSLOWDOWN", "")), "5");
    EXPECT_EQ(SettingToText(settings.ReadSetting("QUELTA-U", "PARTIALWRITE", "")), "True");
}

TEST(SmartLink, LoadSettingsDefaultsAndRanges)
{
    SmartRig rig;
    TISPSettings settings;
    // A speed of 44 is out of range and falls back to index 3. The preset PollLimit of 3 is
    // overwritten with 500000, and ResetDelay becomes 50 even though the rig set 20.
    settings.WriteSetting("QUELTA-U", "SCKSLOWDOWN", std::string("44"), 1); // no such speed
    settings.WriteSetting("QUELTA-U", "BASEPORT", std::string("2"), 1);
    settings.WriteSetting("QUELTA-U", "SIGCHECK", std::string("False"), 1);
    settings.WriteSetting("QUELTA-U", "AUTODETECT", std::string("True"), 1);
    rig.Smart.SetSettings(&settings);
    rig.Smart.PollLimit = 3;
    rig.Smart.LoadSettings();
    EXPECT_EQ(rig.Smart.PollLimit, 500000);
    EXPECT_EQ(SpeedIndex, 3);
    EXPECT_EQ(rig.Smart.PortIndex, 2);
    EXPECT_EQ(ResetDelay, 50);
    EXPECT_TRUE(PartialWrite);
    // SIGCHECK False turns the signature-check toggle off. AUTODETECT True turns on both target
    // auto-detection and automatic speed setting.
    EXPECT_FALSE(rig.Env.Host.Toggle(TViewToggle::SignatureCheck));
    EXPECT_TRUE(rig.Env.Host.MsgDlgDontAsk());
    EXPECT_TRUE(rig.Env.Host.Toggle(TViewToggle::AutoTargetDetect));
    EXPECT_TRUE(rig.Env.Host.Toggle(TViewToggle::AutoSpeedSetting));
}
