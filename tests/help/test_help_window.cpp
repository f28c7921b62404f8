// The Help menu, the About box, the Support menu's unlocking, the firmware
// update with a stand-in updater, the web commands and the checksum window,
// all through the real main window on the offscreen platform.
#include "app/MainForm.h"
#include "app/fuses/FuseEditorAccess.h"
#include "app/StatusLog.h"
#include "app/checksum/checksum.h"
#include "app/help/AboutBox.h"
#include "app/viewer/hexview2.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "core/prog/SmartParallel.h"
#include "../app/FakePrompts.h"
#include "../app/FakeProgrammer.h"
#include "../app/QtTestApp.h"
#include "RunCommand.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Pictures of the dialogs go to QUELTA_SHOTS when it names a folder.
void Grab(QWidget& widget, const char* name)
{
    QByteArray folder = qgetenv("QUELTA_SHOTS");
    if (folder.isEmpty())
        return;
    widget.adjustSize();
    widget.grab().save(QDir(QString::fromUtf8(folder)).filePath(name));
}

class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(config.isValid() && folder.isValid());
        SetRegistryBaseFolder(config.path().toStdString());
        RegisterFakeProgrammer(script);
        main = std::make_unique<TMain>(std::vector<std::string>{}, std::make_unique<FakePrompts>(prompts));
        main->Help()->OpenUrl = [this](const QUrl& url) {
            Opened << url;
            return true;
        };
        main->show();
        ASSERT_TRUE(WaitFor([this] { return main->StartUpFinished() && !main->Busy(); }));
        prompts.Modals.clear();  // the start-up's latency note
    }

    // A device switch as the tool bar does it, with its closing line.
    void Select(const char* device)
    {
        main->RunGuarded([&] {
            main->SwitchToDevice(device, "QUELTA-U");
            main->EndOpDetected(main->Programmer()->DetectDevice());
        });
        ASSERT_FALSE(main->Busy());
    }

    void TearDown() override
    {
        prompts.OnModal = {};
        main->close();
        main.reset();
        ClearHardware();
        SetRegistryBaseFolder({});
    }

    void Run(const char* command) { ASSERT_TRUE(RunCommand(*main, command)); }

    void UseFolder() { main->Help()->ProgramFolder = folder.path().toStdString(); }

    std::string Write(const char* name, const std::string& text)
    {
        std::string path = folder.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    QTemporaryDir config;
    QTemporaryDir folder;  // stands for the program's folder
    FakeProgrammerScript script;
    FakePromptLog prompts;
    std::unique_ptr<TMain> main;
    QList<QUrl> Opened;
};

TEST_F(HelpWindow, F1OpensTheHelpFileBesideTheProgram)
{
    QTest::keyClick(main.get(), Qt::Key_F1);
    ASSERT_EQ(Opened.size(), 1);
    // The build put the help file into the program's folder (the tests' bin folder).
    QString path = Opened[0].toLocalFile();
    EXPECT_EQ(path, QDir(QCoreApplication::applicationDirPath()).filePath("ISP.html"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray html = file.readAll();
    EXPECT_TRUE(html.contains("<h2>Contents</h2>"));
    EXPECT_TRUE(html.contains("<a href=\"#s1\">Getting started</a>"));
    EXPECT_TRUE(html.contains("QUELTA-U " QUELTA_TEST_VERSION " Help"));

    // Without the file the user is told which file is missing.
    UseFolder();
    Run("HelpTopics1");
    EXPECT_EQ(Opened.size(), 1);
    EXPECT_EQ(main->StatusText(), "2|The help file " + folder.filePath("ISP.html").toStdString() + " is not installed");
}

TEST_F(HelpWindow, ReadMeReplacesTheStatusLogAndAddsItsCompletionLine)
{
    UseFolder();
    main->UpdateActions();
    EXPECT_FALSE(main->Command("ViewReadMe")->isEnabled());
    Write("readme.txt", "First line\r\n\r\nThird line; with a semicolon\r\n");
    main->AppendStatusLog("an older line");
    main->Pages()->setCurrentIndex(0);
    Run("ViewReadMe");
    std::vector<std::string> log = main->StatusLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "First line");
    EXPECT_EQ(log[1], "");
    EXPECT_EQ(log[2], "Third line; with a semicolon");
    EXPECT_EQ(log[3].rfind("README: File Loaded Successfully - ", 0), 0u) << log[3];
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "StatusSheet");
    // The read-me's text is no status: it keeps the log's own text colour;
    // the completion line is green as the status light is.
    auto* list = main->findChild<TStatusLog*>("ListBox1");
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->LineColour(row), TStatusColour::None) << row;
    EXPECT_EQ(list->LineColour(3), TStatusColour::Green);

    // The direct-SPI driver's way in does the same.
    main->ViewReadMe();
    EXPECT_EQ(main->StatusLog().size(), 4u);
}

TEST_F(HelpWindow, AboutShowsTheBuildVersionAndShiftShowsTheSupportMenu)
{
    QString version;
    prompts.OnModal = [&](QDialog& dialog) {
        auto* about = qobject_cast<TAboutBox*>(&dialog);
        ASSERT_NE(about, nullptr);
        version = about->VersionText();
        Grab(dialog, "about.png");
    };
    EXPECT_FALSE(main->SupportMenu()->menuAction()->isVisible());
    Run("About1");
    EXPECT_EQ(prompts.Modals, QStringList{"About QUELTA-U"});
    EXPECT_EQ(version, "Version: " QUELTA_TEST_VERSION);
    EXPECT_EQ(main->Help()->FI().FileVersion, QUELTA_TEST_VERSION);
    EXPECT_FALSE(main->SupportMenu()->menuAction()->isVisible());

    // Shift held while choosing About: the Support menu instead of the box.
    QTest::keyPress(main.get(), Qt::Key_Shift, Qt::ShiftModifier);
    Run("About1");
    QTest::keyRelease(main.get(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(prompts.Modals.size(), 1);
    EXPECT_TRUE(main->SupportMenu()->menuAction()->isVisible());
    // ... and it stays.
    Run("About1");
    EXPECT_EQ(prompts.Modals.size(), 2);
    EXPECT_TRUE(main->SupportMenu()->menuAction()->isVisible());
    QStringList items;
    for (QAction* action : main->SupportMenu()->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{"&Generate Test Files", "&Build Tools", "&Test Routines", "&USBconfig"}));
}

TEST_F(HelpWindow, WebCommandsOpenTheAddressesOfTheSettingsAndOnlyWebAddresses)
{
    Run("HomePage1");
    Run("Checkforupdate1");
    ASSERT_EQ(Opened.size(), 2);
    EXPECT_EQ(Opened[0].toString(), "https://www.zarvo.example");
    EXPECT_EQ(Opened[1].toString(), "https://www.zarvo.example/support");

    main->Settings()->WriteSetting("ENVIRONMENT", "HOMEPAGE", TSettingValue(std::string("http://avr.example/home")),
                                   SettingKindEnvironment);
    Run("HomePage1");
    ASSERT_EQ(Opened.size(), 3);
    EXPECT_EQ(Opened[2].toString(), "http://avr.example/home");

    // A setting naming a file or another scheme is refused, not opened.
    for (const char* address : {"file:///bin/sh", "/usr/bin/xterm", "javascript:alert(1)", "https://"}) {
        main->Settings()->WriteSetting("ENVIRONMENT", "SUPPORTPAGE", TSettingValue(std::string(address)),
                                       SettingKindEnvironment);
        Run("Checkforupdate1");
        EXPECT_EQ(Opened.size(), 3) << address;
        EXPECT_EQ(main->StatusText(),
                  std::string("2|The setting SUPPORTPAGE holds no http or https web address: ") + address);
    }
}

TEST_F(HelpWindow, QuickStartGuideIsLookedForInTheCurrentFolderThenBesideTheProgram)
{
    UseFolder();
    Run("QuickStartGuide1");
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_EQ(main->StatusText().rfind("2|The quick start guide Quick-Start-Guide-QUELTA-U.pdf was found neither", 0),
              0u);
    std::string path = Write("Quick-Start-Guide-QUELTA-U.pdf", "%PDF-1.4\n");
    Run("QuickStartGuide1");
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(QString::fromStdString(path)));
}

TEST_F(HelpWindow, QuickStartGuideShipsBesideTheProgram)
{
    // The build printed the help page into the guide beside the program.
    ASSERT_FALSE(QFileInfo::exists(QDir::current().filePath("Quick-Start-Guide-QUELTA-U.pdf")));
    Run("QuickStartGuide1");
    ASSERT_EQ(Opened.size(), 1);
    const QString path = Opened[0].toLocalFile();
    EXPECT_EQ(path, QDir(QCoreApplication::applicationDirPath()).filePath("Quick-Start-Guide-QUELTA-U.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    // The whole help text: more than one page, and the guide's title.
    EXPECT_GE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r"), 2);
    // The document's title, as PDF text strings carry it (UTF-16, big-endian).
    const QString title = "QUELTA-U Quick Start Guide";
    QByteArray utf16;
    for (QChar c : title)
        utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    EXPECT_TRUE(pdf.contains("/Title (\xFE\xFF" + utf16 + ")")) << "no title";
    EXPECT_EQ(main->StatusText().rfind("2|", 0), std::string::npos) << main->StatusText();
}

class FirmwareUpdate : public HelpWindow {
protected:
    // A stand-in updater that writes its arguments, one a line, beside itself.
    void InstallUpdater(int exitCode = 0)
    {
        std::string path = Write("Halvex", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                                           "exit " + std::to_string(exitCode) + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::string Args()
    {
        std::ifstream in(folder.filePath("args.txt").toStdString());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Logged(const std::string& prefix)
    {
        for (const std::string& line : main->StatusLog())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

TEST_F(FirmwareUpdate, FromTheFirmwareQuestionRunsTheUpdaterAndKeepsTheImages)
{
    UseFolder();
    InstallUpdater(3);  // a non-zero exit code is not a failure to start
    ResetDelay = 33;
    Select("MORVEKM162");
    ASSERT_EQ(main->CurrentProject()->Device->Name, "MORVEKM162");
    EXPECT_EQ(ResetDelay, 250);
    THexList& flash = main->CurrentProject()->Flash;
    flash.SetValue(0, 0x12);
    flash.SetValue(flash.Size() - 1, 0x34);
    flash.FileName = "/some/where/app.hex";
    main->CurrentProject()->EEPROM.SetValue(3, 0x56);

    // The programmer reports another firmware; the user chooses OK.
    bool once = true;
    script.OnCall = [&](const std::string& call) {
        if (call == "DetectDevice" && once) {
            once = false;
            throw EFirmwareMisMatch("Firmware 0300 found, 0364 expected");
        }
    };
    prompts.OkCancelAnswer = true;
    script.Calls.clear();
    Run("ResetIt");

    EXPECT_EQ(Args(), folder.filePath("Halvex").toStdString() + "\nolmrev\n0364\n");
    EXPECT_TRUE(prompts.Shown.contains("OkCancel: Firmware Update Required"));
    EXPECT_TRUE(Logged("Firmware Update: Running Wizard"));
    EXPECT_TRUE(Logged("Firmware Update: Complete - "));
    EXPECT_EQ(main->StatusText().rfind("0|Firmware Update: Complete - ", 0), 0u)
        << main->StatusText();
    // Disconnect before the updater, then the device switch's own connect,
    // the ignored one and the final one.
    auto disconnect = std::find(script.Calls.begin(), script.Calls.end(), "Disconnect");
    ASSERT_NE(disconnect, script.Calls.end());
    EXPECT_GE(script.Count("Connect"), 3);
    // The images are as they were, file name included.
    const THexList& after = main->CurrentProject()->Flash;
    EXPECT_EQ(after.GetValue(0), 0x12);
    EXPECT_EQ(after.GetValue(after.Size() - 1), 0x34);
    EXPECT_EQ(after.FileName, "/some/where/app.hex");
    EXPECT_EQ(main->CurrentProject()->EEPROM.GetValue(3), 0x56);
    EXPECT_EQ(main->FlashView()->Data(), &main->CurrentProject()->Flash);
    // The board's reset delay, and the user's back with another device.
    EXPECT_EQ(ResetDelay, 250);
    Select("ATmega128");
    EXPECT_EQ(ResetDelay, 33);
}

TEST_F(FirmwareUpdate, WithAnotherDeviceTheDelayIs50)
{
    UseFolder();
    InstallUpdater();
    ResetDelay = 33;
    main->RunGuarded([&] { main->Help()->FirmwareUpdate1Click(); });
    EXPECT_EQ(Args(), folder.filePath("Halvex").toStdString() + "\nolmrev\n0364\n");
    EXPECT_EQ(main->StatusText().rfind("0|Firmware Update: Complete - ", 0), 0u) << main->StatusText();
    EXPECT_EQ(ResetDelay, 50);
}

// The update opens the programmer anew with the device already selected:
// the fuse editor keeps the bits it shows (a project's, the user's), as
// the images are kept. Another device still starts from its own defaults.
TEST_F(FirmwareUpdate, TheFuseEditorKeepsItsBits)
{
    UseFolder();
    InstallUpdater();
    Select("ATmega128");
    ASSERT_NE(main->FuseEditor(), nullptr);
    const std::string defaults = main->FuseEditor()->FuseBits(TFuseByte::Low);
    ASSERT_EQ(defaults, "11100001");
    main->FuseEditor()->SetFuseBits(TFuseByte::Low, "10100100");
    main->FuseEditor()->SetFuseBits(TFuseByte::Lock, "11111100");
    const std::string high = main->FuseEditor()->FuseBits(TFuseByte::High);

    main->RunGuarded([&] { main->Help()->FirmwareUpdate1Click(); });
    EXPECT_EQ(main->StatusText().rfind("0|Firmware Update: Complete - ", 0), 0u) << main->StatusText();
    ASSERT_NE(main->FuseEditor(), nullptr);
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "10100100");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Lock), "11111100");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::High), high);

    Select("ATmega64");
    Select("ATmega128");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), defaults);
}

TEST_F(FirmwareUpdate, ImagesThatTheDeviceChangeClearsAreNamedToTheUser)
{
    UseFolder();
    InstallUpdater();
    THexList& flash = main->CurrentProject()->Flash;
    flash.SetValue(10, 0x01);
    flash.FileName = "/work/app.hex";
    // The tool bar shows another device than the one selected: the switch
    // after the update sizes the images for it.
    QComboBox* devices = main->DeviceSelectorBox();
    devices->setCurrentIndex(devices->findText("ATmega8"));
    ASSERT_GE(devices->currentIndex(), 0);
    main->RunGuarded([&] { main->Help()->FirmwareUpdate1Click(); });
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega8");
    EXPECT_TRUE(prompts.Shown.contains("Message: The Flash buffer was cleared by the device change; reload "
                                       "/work/app.hex"))
        << prompts.Shown.join("\n").toStdString();
}

TEST_F(FirmwareUpdate, AnUpdaterThatCannotBeStartedIsReportedNotCompleted)
{
    UseFolder();
    InstallUpdater();
    std::filesystem::permissions(folder.filePath("Halvex").toStdString(), std::filesystem::perms::owner_read);
    main->CurrentProject()->Flash.SetValue(7, 0x77);
    script.Calls.clear();
    main->RunGuarded([&] { main->Help()->FirmwareUpdate1Click(); });
    EXPECT_EQ(main->StatusText(), "2|Firmware Update: the firmware updater " + folder.filePath("Halvex").toStdString() +
                                      " could not be started");
    EXPECT_FALSE(Logged("Firmware Update: Complete"));
    EXPECT_FALSE(main->Busy());
    // The programmer was connected again and the images kept.
    EXPECT_GE(script.Count("Connect"), 1);
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(7), 0x77);
}

TEST_F(FirmwareUpdate, AMissingUpdaterIsReportedAndNothingIsTouched)
{
    UseFolder();
    main->CurrentProject()->Flash.SetValue(7, 0x77);
    script.Calls.clear();
    main->RunGuarded([&] { main->Help()->FirmwareUpdate1Click(); });
    EXPECT_EQ(main->StatusText(), "2|Firmware Update: the firmware updater Halvex is not installed (" +
                                      folder.filePath("Halvex").toStdString() + " not found)");
    EXPECT_TRUE(script.Calls.empty());
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(7), 0x77);
    // The menu item stays hidden and, for the USB programmer (no firmware name), disabled.
    main->UpdateActions();
    EXPECT_FALSE(main->Command("FirmwareUpdate")->isVisible());
    EXPECT_FALSE(main->Command("FirmwareUpdate")->isEnabled());
}

TEST(FileVersionInfo, TheBuildVersionForThisProgramAndNothingForOthers)
{
    TFileVersionInfo info;
    EXPECT_EQ(info.FileVersion, QUELTA_TEST_VERSION);
    EXPECT_EQ(info.ProductName, "QUELTA-U");
    EXPECT_EQ(info.CountryCode, "040904E4");
    info.SetExecutableFile("/bin/sh");
    EXPECT_EQ(info.FileVersion, "");
    EXPECT_EQ(info.ProductName, "");
    EXPECT_EQ(info.CountryCode, "");
    info.SetExecutableFile("/no/such/file");
    EXPECT_EQ(info.FileVersion, "");
}

TEST_F(HelpWindow, RunWithoutAProgrammerFails)
{
    ClearHardware();
    main->RunGuarded([&] { main->SwitchToDevice("ATmega128", "QUELTA-U"); });
    ASSERT_EQ(main->Programmer(), nullptr);
    main->RunGuarded([&] { main->DeviceRunExecute(); });
    EXPECT_EQ(main->StatusText(), "2|No programmer has been created: choose a programmer type under Hardware");
    main->RunGuarded([&] { main->Support()->Programming1Click(); });
    EXPECT_EQ(main->StatusText(), "2|No programmer has been created: choose a programmer type under Hardware");
}

TEST_F(HelpWindow, ChecksumWindowShowsAllFourAndFollowsTheList)
{
    THexList& flash = main->CurrentProject()->Flash;
    for (int i = 0; i < 9; ++i)
        flash.SetValue(i, static_cast<uint8_t>('1' + i));
    QStringList seen;
    prompts.OnModal = [&](QDialog& dialog) {
        auto& box = dynamic_cast<TCheckSumBox&>(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Checksum:");
        auto fields = [&] {
            return QStringList{box.FlashCheck->text(), box.UsedFlash->text(), box.EEPROMCheck->text(),
                               box.UsedEEPROM->text()};
        };
        seen = fields();
        Grab(dialog, "checksum.png");
        box.ComboBox1->setCurrentIndex(2);
        emit box.ComboBox1->activated(2);
        seen += fields();
        box.Button1->click();
    };
    Run("ViewCheckSum");
    ASSERT_EQ(seen.size(), 8);
    // Used Flash is "123456789"; the EEPROM is blank, so its used part is empty.
    EXPECT_EQ(seen[1], "BB3D");
    EXPECT_EQ(seen[3], "0000");
    EXPECT_EQ(seen[5], "CBF43926");
    EXPECT_EQ(seen[7], "00000000");
    EXPECT_EQ(seen[0].size(), 4);
    EXPECT_EQ(seen[4].size(), 8);
    EXPECT_NE(seen[0], seen[1]);  // the blank tail of the whole image counts
    EXPECT_FALSE(main->CheckSumBox()->isVisible());

    // Without an EEPROM image its fields stay empty and disabled.
    main->CheckSumBox()->ComboBox1->setCurrentIndex(0);
    bool eepromEnabled = true;
    QString eepromText = "x";
    main->CheckSumBox()->ShowChecksums(flash, nullptr, [&](QDialog&) {
        eepromEnabled = main->CheckSumBox()->EEPROMCheck->isEnabled() || main->CheckSumBox()->UsedEEPROM->isEnabled();
        eepromText = main->CheckSumBox()->EEPROMCheck->text() + main->CheckSumBox()->UsedEEPROM->text();
        Grab(*main->CheckSumBox(), "checksum-no-eeprom.png");
    });
    EXPECT_FALSE(eepromEnabled);
    EXPECT_EQ(eepromText, "");
}

}  // namespace
