// The real main window (offscreen) with the intelligent parallel-port
// programmer on simulated port pins and a simulated target: the Device
// menu's commands down to the target's memories on an ATmega128 and an
// ATmega2560, EEPROM images of odd sizes, fuses and lock bits, abort, a
// missing target and a checksum error reply, with their status lines; the
// View menu's Setup and Information for this programmer and Setup for the
// USB programmer.
#include "app/MainForm.h"
#include "app/PromptDialogs.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/Clock.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"
#include "core/ui/HexEdits.h"
#include "core/ui/StatusForm.h"
#include "core/ui/corvanef.h"
#include "core/usb/Pendix_d.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/SmartProgrammer.h"
#include "sim/avr/VirtualClock.h"
#include "sim/ft2232/SimQueltaBoard.h"
#include "FakePrompts.h"
#include "QtTestApp.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr int WaitMs = 120000;
const char* const SmartType = "SMARTLPT"; // the hidden parallel programmer type

class SmartEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureQtApp();
        (void)DeviceList->Count();
        // The USB type with the simulated FT2232 (for the USB programmer's
        // Setup), and the parallel programmer, which the registry creates by
        // name but does not list.
        qputenv("QUELTA_SIMULATOR", "ATmega128");
        InstallFt2232SimulatorFromEnvironment();
        ClearHardware();
        RegisterPendixD();
        RegisterHardware(SmartType, 64, [] { return std::make_unique<TSmartParallel>(); }, false);
    }
    static void TearDownTestSuite()
    {
        ClearHardware();
        SetLPTDriver(nullptr);
        qunsetenv("QUELTA_SIMULATOR");
    }

    // Starts the window on the parallel programmer with a target of the device.
    void Start(const char* device, const AvrPersonality& personality, const char* hardware = SmartType)
    {
        ASSERT_TRUE(config.isValid());
        SetRegistryBaseFolder(config.path().toStdString());
        {
            TISPSettings settings;
            settings.WriteSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(std::string(device)), 1);
            settings.WriteSetting("ENVIRONMENT", "LASTHARDWARE", TSettingValue(std::string(hardware)), 1);
            // no latency note at start-up in these runs
            settings.WriteSetting(hardware, "USBlatencydlg", TSettingValue(std::string("False")), 1);
            settings.SaveSettings(EnvironmentKey, false, 1);
        }
        if (std::string(hardware) == SmartType) {
            // Each clock read costs time, so that the 2 s time-outs end after
            // a bounded number of polls.
            clock.SetReadCostNs(20'000);
            scopedClock = std::make_unique<ScopedClock>(clock);
            target = std::make_unique<AvrSerialTarget>(personality, clock);
            programmer = std::make_unique<SimSmartProgrammer>(clock, target.get());
            auto port = std::make_unique<SimParallelPort>(clock);
            port->Attach(programmer.get());
            SetLPTDriver(std::move(port));
        }
        main = std::make_unique<TMain>(std::vector<std::string>{}, std::make_unique<FakePrompts>(prompts));
        main->show();
        ASSERT_TRUE(WaitFor([this] { return main->StartUpFinished() && !main->Busy(); }, WaitMs));
    }

    void TearDown() override
    {
        ExpectModalAnswersUsed();
        if (main)
            main->close();
        main.reset();
        SetLPTDriver(nullptr);
        programmer.reset();
        target.reset();
        scopedClock.reset();
        SetRegistryBaseFolder({});
        ProgrammerKind = 0;
    }

    void Run(const char* command)
    {
        QAction* action = main->Command(command);
        ASSERT_NE(action, nullptr) << command;
        main->UpdateActions();
        ASSERT_TRUE(action->isEnabled()) << command;
        action->trigger();
        ASSERT_TRUE(WaitFor([this] { return !main->Busy(); }, WaitMs)) << command;
    }

    // The status line without its elapsed time.
    std::string Line() const
    {
        std::string text = main->StatusText();
        size_t dash = text.rfind(" - ");
        return text[0] == '0' && dash != std::string::npos ? text.substr(0, dash) : text;
    }

    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return data;
    }

    static void Fill(THexList& image, const std::vector<uint8_t>& data)
    {
        image.Clear();
        for (size_t i = 0; i < data.size() && static_cast<int>(i) < image.Size(); ++i)
            image.SetValue(static_cast<int>(i), data[i]);
    }

    // Runs body on the next modal dialog once it is up (the command may
    // process events before it shows the dialog).
    static void OnModal(std::function<void(QWidget*)> body,
                        std::source_location where = std::source_location::current())
    {
        WhenModalShows<QWidget>(std::move(body), {}, where);
    }

    static void Grab(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("QUELTA_DIALOG_PNG_DIR");
        if (dir.isEmpty() || !w)
            return;
        w->adjustSize();
        QCoreApplication::processEvents();
        w->grab().save(QDir(dir).filePath(name));
    }

    std::string Setting(const char* key) const
    {
        return SettingToText(main->Settings()->ReadSetting(main->Programmer()->Name, key, std::string("?")));
    }

    QTemporaryDir config;
    VirtualClock clock;
    std::unique_ptr<ScopedClock> scopedClock;
    std::unique_ptr<AvrSerialTarget> target;
    std::unique_ptr<SimSmartProgrammer> programmer;
    FakePromptLog prompts;
    std::unique_ptr<TMain> main;
};

bool Blank(const std::vector<uint8_t>& memory, size_t from, size_t to)
{
    return std::all_of(memory.begin() + static_cast<long>(from), memory.begin() + static_cast<long>(to),
                       [](uint8_t b) { return b == 0xFF; });
}

} // namespace

TEST_F(SmartEndToEnd, ATmega128EraseProgramVerifyReadAndRun)
{
    Start("ATmega128", PersonalityATmega128());
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");
    EXPECT_EQ(main->Programmer()->Name, SmartType);
    EXPECT_EQ(ProgrammerKind, 2);
    TZarvoProject& project = *main->CurrentProject();

    std::fill(target->Flash().begin(), target->Flash().end(), 0x00);
    Run("DeviceErase");
    EXPECT_EQ(Line(), "0|Erase: Complete");
    EXPECT_TRUE(Blank(target->Flash(), 0, target->Flash().size()));

    const std::vector<uint8_t> code = Pattern(131072, 0x11);
    Fill(project.Flash, code);
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_EQ(target->Flash(), code);
    Run("VerifyFlash");
    EXPECT_EQ(Line(), "0|Flash: Verify Complete");
    EXPECT_TRUE(project.Flash.GetStatus(0x1FFFF) & ps_verified);

    project.Flash.Clear();
    Run("ReadFlash");
    EXPECT_EQ(Line(), "0|Flash: Read Complete");
    EXPECT_EQ(project.Flash.Data(), code);

    // a wrong byte: one log line, the error line, the byte marked
    target->Flash()[0x12345] ^= 0x0F;
    Run("VerifyFlash");
    EXPECT_EQ(main->StatusText(), "2|Flash: Verification Failed");
    EXPECT_TRUE(project.Flash.GetStatus(0x12345) & ps_failed);
    const auto log = main->StatusLog();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("Verify Failed at 12345h: Read ", 0) == 0; }),
              log.end());

    Run("DeviceRun");
    EXPECT_EQ(Line(), "0|Run Mode: Operation Complete");
    EXPECT_FALSE(programmer->InProgMode());
}

TEST_F(SmartEndToEnd, ATmega2560CrossesEvery64KiBBoundary)
{
    Start("ATmega2560", PersonalityATmega2560());
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega2560 with Signature: 1E9801");
    TZarvoProject& project = *main->CurrentProject();
    ASSERT_EQ(project.Flash.Size(), 262144);
    Run("DeviceErase");
    // data on both sides of every 64 KiB boundary
    std::vector<uint8_t> code(262144, 0xFF);
    for (size_t block = 0; block < 4; ++block)
        for (size_t i = 0; i < 1024; ++i) {
            code[block * 0x10000 + i] = static_cast<uint8_t>(block * 16 + i);
            code[block * 0x10000 + 0xFC00 + i] = static_cast<uint8_t>(0x80 + block + i * 3);
        }
    Fill(project.Flash, code);
    programmer->Commands.clear();
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_EQ(target->Flash(), code);
    Run("VerifyFlash");
    EXPECT_EQ(Line(), "0|Flash: Verify Complete");
    std::vector<int> z;
    for (const auto& c : programmer->Commands)
        if (c.Letter == 'z')
            z.push_back(c.Args[0]);
    EXPECT_EQ(z, (std::vector<int>{0, 1, 0, 1})); // the verify at 0, 64, 128 and 192 KiB

    project.Flash.Clear();
    Run("ReadFlash");
    EXPECT_EQ(Line(), "0|Flash: Read Complete");
    EXPECT_EQ(project.Flash.Data(), code);
}

TEST_F(SmartEndToEnd, EEPROMImagesOfOddSizesFusesAndLockBits)
{
    Start("ATmega128", PersonalityATmega128());
    TZarvoProject& project = *main->CurrentProject();
    for (int size : {1, 77, 4095}) {
        std::fill(target->EEPROM().begin(), target->EEPROM().end(), 0x5A);
        project.EEPROM.SetSize(size);
        const std::vector<uint8_t> data = Pattern(static_cast<size_t>(size), 0x40);
        Fill(project.EEPROM, data);
        Run("ProgramEEPROM");
        EXPECT_EQ(Line(), "0|EEPROM: Programming Complete") << size;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), target->EEPROM().begin())) << size;
        EXPECT_TRUE(std::all_of(target->EEPROM().begin() + size, target->EEPROM().end(),
                                [](uint8_t b) { return b == 0x5A; }))
            << size;
        Run("Verifyeeprom");
        EXPECT_EQ(Line(), "0|EEPROM: Verify Complete") << size;
        Run("ReadEEPROM");
        EXPECT_EQ(Line(), "0|EEPROM: Read Complete") << size;
        EXPECT_EQ(project.EEPROM.Data(), data) << size;
    }
    project.EEPROM.SetSize(4096);
    Run("ProgramEEPROM");
    EXPECT_EQ(main->StatusText(), "2|SMARTLPT: EEPROM buffer is empty");

    // The window's fuse commands join with the fuse editors: the window's
    // own programmer object is asked, as those commands will.
    TISPProgrammer& p = *main->Programmer();
    p.ProgramFuse(0xE4, false);
    p.ProgramHighFuse(0x99);
    p.ProgramLockBits(0xFC);
    EXPECT_EQ(target->LowFuse(), 0xE4);
    EXPECT_EQ(target->HighFuse(), 0x99);
    EXPECT_EQ(target->LockBits(), 0xFC);
    EXPECT_EQ(p.ReadFuse(false), 0xE4);
    EXPECT_EQ(p.ReadHighFuse(), 0x99);
    EXPECT_EQ(p.ReadLockBits(), 0xFC);
    EXPECT_EQ(p.ReadCalibrationBytes(4), "A7ABB1B6");
}

TEST_F(SmartEndToEnd, AbortMidWriteTargetNotFoundAndChecksumError)
{
    Start("ATmega128", PersonalityATmega128());
    TZarvoProject& project = *main->CurrentProject();
    const std::vector<uint8_t> code = Pattern(65536, 0x33);
    Fill(project.Flash, code);
    prompts.YesNoAnswer = true;
    bool pressed = false;
    QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        if (!pressed && main->Busy() && value > main->ProgressBar()->maximum() / 4) {
            pressed = true;
            main->Command("ResetIt")->trigger();
        }
    });
    Run("ProgramFlash");
    ASSERT_TRUE(pressed);
    EXPECT_EQ(main->StatusText(), "2|Operation Cancelled by user");
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 4096, target->Flash().begin()));
    EXPECT_TRUE(Blank(target->Flash(), 48 * 1024, target->Flash().size()));

    // the programmer is out of step after the abort: the next write reconnects and finishes
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(std::equal(code.begin(), code.end(), target->Flash().begin()));

    // checksum error reply
    programmer->FailNextCommand('$', 'Q');
    Run("ProgramFlash");
    EXPECT_EQ(main->StatusText(), "2|Error: Bad CheckSum");

    // target not found
    target->SetPower(false);
    Run("ResetIt");
    EXPECT_EQ(main->StatusText(),
              "2|Your target device is not responding, check power, connections & clock settings");
    target->SetPower(true);
    Run("ResetIt");
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");
}

TEST_F(SmartEndToEnd, SetupWritesTheDriverSettingsAndCancelChangesNothing)
{
    Start("ATmega128", PersonalityATmega128());
    EXPECT_FALSE(main->Command("ProgrammerStatus") == nullptr);
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        Grab(d, "setup-parallel-mainwindow.png");
        EXPECT_FALSE(d->PortSelector->isHidden());
        EXPECT_EQ(d->PortSelector->currentText(), "LPT1");
        EXPECT_EQ(d->FlashTime->text(), "5");
        d->scksel->setCurrentIndex(6);
        d->FlashTime->setText("12");
        d->EEPROMTime->setText("20");
        d->BODResetDelay->setText("300");
        d->PartialWriteBox->setChecked(false);
        // This programmer has no automatic target detection, speed or USB side.
        for (QWidget* unused : std::initializer_list<QWidget*>{d->AutoTarget, d->AutoSpeedCheck, d->USBLatency})
            EXPECT_FALSE(unused->isEnabled()) << unused->objectName().toStdString();
        EXPECT_TRUE(d->AutoTargetNote->isVisible());
        d->AutoTarget->click();
        d->Button1->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");
    EXPECT_EQ(Setting("SCKSLOWDOWN"), "6");
    EXPECT_EQ(Setting("FLASHTIME"), "12");
    EXPECT_EQ(Setting("EEPROMTIME"), "20");
    EXPECT_EQ(Setting("RESETDELAY"), "300");
    EXPECT_EQ(Setting("PARTIALWRITE"), "False");
    EXPECT_EQ(Setting("AUTODETECT"), "False");
    EXPECT_FALSE(main->Toggle(TViewToggle::AutoTargetDetect));
    // the programmer works with the new values
    EXPECT_EQ(programmer->LastT, (std::vector<uint8_t>{12, 12, 20, 9}));
    EXPECT_EQ(programmer->LastO[2], 100);
    EXPECT_EQ(programmer->LastX, (std::vector<uint8_t>{0x01, 0x2C}));

    // Back to the device's own delay: stored as 0, not as this device's number
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        d->Button3->click(); // Defaults
        d->Button1->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(Setting("FLASHTIME"), "0");
    EXPECT_EQ(Setting("EEPROMTIME"), "0");
    EXPECT_EQ(Setting("SCKSLOWDOWN"), "0");

    // Cancel: the red line, nothing changed
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        d->scksel->setCurrentIndex(3);
        d->FlashTime->setText("99");
        d->Button2->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(main->StatusText(), "2|Options Cancelled");
    EXPECT_EQ(Setting("SCKSLOWDOWN"), "0");
    EXPECT_EQ(Setting("FLASHTIME"), "0");
    EXPECT_EQ(SpeedIndex, 0);
}

TEST_F(SmartEndToEnd, InformationShowsTheReport)
{
    Start("ATmega128", PersonalityATmega128());
    QStringList lines;
    QString firmware;
    OnModal([&](QWidget* w) {
        auto* d = qobject_cast<TFISPStat*>(w);
        ASSERT_NE(d, nullptr);
        Grab(d, "information-mainwindow.png");
        firmware = d->FirmRev->text();
        for (int i = 0; i < d->AddInfo->count(); ++i)
            lines << d->AddInfo->item(i)->text();
        d->Button1->click();
    });
    Run("ProgrammerStatus");
    EXPECT_EQ(Line(), "0|Status: Operation Complete");
    EXPECT_EQ(firmware, "3.64");
    EXPECT_EQ(lines, (QStringList{"Printer Port: LPT1 Port Address:378", "Printer Port Driver: OK",
                                  "======== General Information =======", "Programmer ID: ATQUELTAA",
                                  "Hardware Version: 2.1", "Device Selected: ATmega128",
                                  "Target Device Signature: 1E9702 (OK)"}));
}

TEST_F(SmartEndToEnd, UsbProgrammerSetupAndNoInformation)
{
    SimUsbProgrammer* sim = InstalledSimulator();
    ASSERT_NE(sim, nullptr);
    sim->SetPlugged(true);
    sim->Board().ExternalPower = true;
    Start("ATmega128", PersonalityATmega128(), "QUELTA-U");
    EXPECT_EQ(Line().rfind("0|ISP Initialized; Detected Device: ATmega128", 0), 0u) << Line();
    main->UpdateActions();
    EXPECT_FALSE(main->Command("ProgrammerStatus")->isEnabled());
    EXPECT_TRUE(main->Command("ProgrammerOptions")->isEnabled());

    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        Grab(d, "setup-usb-mainwindow.png");
        EXPECT_TRUE(d->PortSelector->isHidden());
        EXPECT_EQ(d->Label2->text().left(6), "      ");
        d->scksel->setCurrentIndex(2);
        d->USBLatency->setText("7");
        d->EEPROMTime->setText("15");
        d->Button1->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(Line().rfind("0|ISP Initialized; Detected Device: ATmega128", 0), 0u) << Line();
    EXPECT_EQ(Setting("SCKSLOWDOWN"), "2");
    EXPECT_EQ(Setting("USBLATENCY"), "7");
    EXPECT_EQ(Setting("EEPROMTIME"), "15");

    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        d->USBLatency->setText("9");
        d->Button2->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(main->StatusText(), "2|Options Cancelled");
    EXPECT_EQ(Setting("USBLATENCY"), "7");
}
