// The project the user named, in the real main window (offscreen) over the
// simulated USB programmer: a project for a device the programmer cannot
// select is refused with the window left as it was, a later start hands
// its project to the running window over the single-instance guard, a
// relative command-line project is found where the program was started,
// and project settings edited in the window are asked about before they
// would be lost.
#include "app/MainForm.h"
#include "app/PromptDialogs.h"
#include "app/Prompts.h"
#include "app/UnsavedEdits.h"
#include "app/SingleInstanceGuard.h"
#include "app/fuses/FuseForms.h"
#include "app/project/ProjectDialogs.h"
#include "app/viewer/hexview2.h"
#include "core/ui/HexEdits.h"
#include "IntelFile.h"
#include "SimulatorWindow.h"
#include "ViewerTyping.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

// Size bytes counting up from Seed.
std::vector<uint8_t> Counting(int size, uint8_t seed)
{
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i);
    return data;
}

// The main window with its file dialogs answered by the test.
class TestMain : public TMain {
public:
    using TMain::TMain;
    std::string Answer;  // empty: the dialog is cancelled
    std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest&) override
    {
        if (Answer.empty())
            return std::nullopt;
        return TFileDialogAnswer{Answer, 1};
    }
};

template <const char* Target, const char* LastDevice>
class NamedProjectOn : public SimulatorWindow<TestMain> {
protected:
    static void SetUpTestSuite() { SimulatorWindow<TestMain>::StartSimulator(Target); }

    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        UseSettings(LastDevice);
        PrepareBench();
    }

    std::string Path(const char* name) const { return files.filePath(name).toStdString(); }

    // A project file: the device, then further lines of [CONFIG], and the steps.
    std::string WriteProject(const char* name, const std::string& device, const std::string& config,
                             const std::string& steps = "0=True\r\n6=True\r\n")
    {
        std::ofstream(Path(name), std::ios::binary)
            << "[AUTOPROGRAM]\r\n"
            << steps << "[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=" << device << "\r\n"
            << config << "[PROJECT]\r\nVersion=2\r\n";
        return Path(name);
    }

    std::string Title() const { return main->windowTitle().toStdString(); }
    std::string Fuse(TFuseByte which) const { return main->FuseEditor() ? main->FuseEditor()->FuseBits(which) : ""; }
    TAutoProgramSteps Steps() const { return LoadAutoProgramSteps(*main->Settings()); }
    QStringList Asked(const char* kind) const { return prompts.Shown.filter(kind); }

    // Two hex digits typed over the first byte of a viewer, as a user does.
    void Type(THexWindow* viewer, const char* digits) { TypeOverFirstByte(*main, viewer, digits); }
    bool Marked() const { return Title().find("edited, not saved") != std::string::npos; }

    // "Edit Hex" in the fuse tab, the low fuse typed as Low.
    void EditLowFuse(int low)
    {
        prompts.OnModal = [low](QDialog& dialog) {
            auto* form = dynamic_cast<TeditBinaryForm*>(&dialog);
            ASSERT_NE(form, nullptr);
            form->LowEdit2->SetValue(low);
            form->accept();
        };
        main->FuseForm()->findChild<QPushButton*>("EditHexButton")->click();
        prompts.OnModal = {};
    }

    QTemporaryDir files;
};

constexpr char Mega128[] = "ATmega128";
constexpr char Tiny12[] = "ATtiny12";

// ---------------------------------------------------------------- a device of another programmer

class ForeignDevice : public NamedProjectOn<Tiny12, Tiny12> {};

TEST_F(ForeignDevice, AProjectTheProgrammerCannotSelectIsRefusedAndTheWindowKeepsWhatItHad)
{
    OpenWindow();
    ExpectDetected("ATtiny12");
    // The window's own state: a Flash file, fuse bits and steps of its own.
    WriteHex(Path("t12.hex"), Counting(64, 0x30));
    ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(Path("t12.hex")));
    EditLowFuse(0x5A);
    const std::string low = Fuse(TFuseByte::Low), lock = Fuse(TFuseByte::Lock);
    SaveAutoProgramSteps(*main->Settings(), {false, false, false, true, false, false, true, true});
    const TAutoProgramSteps steps = Steps();
    const uint8_t chipFuse = sim->Target().LowFuse();

    const std::string t28 = WriteProject("t28.prj", "ATtiny28", "FUSES=11111111\r\nAUTODETECT=False\r\n",
                                         "0=False\r\n3=True\r\n10=True\r\n");
    main->Answer = t28;
    prompts.Shown.clear();
    Run("LoadWorkSpace");
    EXPECT_EQ(main->StatusText(),
              "2|Project Load: " + t28 + ": the device ATtiny28 cannot be selected with the programmer QUELTA-U");
    EXPECT_TRUE(Asked("SaveDiscardCancel").isEmpty()) << "refused before anything is asked";
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATtiny12");
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("t12.hex"));
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(63), 0x30 + 63);
    EXPECT_EQ(Fuse(TFuseByte::Low), low);
    EXPECT_EQ(Fuse(TFuseByte::Lock), lock);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(main->ProjectFileName(), "");
    // F5 runs the window's own steps: the project's fuse byte reaches no chip.
    Run("AutoProgram");
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete", 0), 0u) << main->StatusText();
    EXPECT_EQ(sim->Target().LowFuse(), chipFuse);
    EXPECT_EQ(sim->Target().Flash()[63], 0x30 + 63);

    // The same project on the command line: the start-up ends with the
    // refusal, on the last device, and nothing reached the chip's fuses.
    OpenWindow({"PROJECT=" + t28});
    EXPECT_EQ(main->StatusText(),
              "2|Project Load: " + t28 + ": the device ATtiny28 cannot be selected with the programmer QUELTA-U");
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATtiny12");
    EXPECT_EQ(main->ProjectFileName(), "");
    EXPECT_EQ(sim->Target().LowFuse(), chipFuse);
}

TEST_F(ForeignDevice, AProjectForAnotherDeviceOfTheListStillAsksAboutTheSwitch)
{
    OpenWindow();
    const std::string t15 = WriteProject("t15.prj", "ATtiny15", "FUSES=11011100\r\n");
    main->Answer = t15;
    Run("LoadWorkSpace");
    EXPECT_TRUE(prompts.Modals.contains("Different Device Detected!")) << prompts.Modals.join(", ").toStdString();
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATtiny15") << "No keeps the project's device";
    EXPECT_EQ(main->ProjectFileName(), t15);
}

// ---------------------------------------------------------------- later starts

class LaterStart : public NamedProjectOn<Mega128, Mega128> {
protected:
    void SetUp() override
    {
        NamedProjectOn::SetUp();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
        WriteHex(Path("a.hex"), Counting(256, 0x10));
        WriteHex(Path("b.hex"), Counting(256, 0x80));
        a = WriteProject("a.prj", "ATmega128", "FLASHFILE=" + Path("a.hex") + "\r\nFUSES=11100001\r\n");
        b = WriteProject("b.prj", "ATmega128", "FLASHFILE=" + Path("b.hex") + "\r\nFUSES=11100100\r\n",
                         "3=True\r\n6=True\r\n7=True\r\n");
    }

    // The program started again with Arguments from Folder while the window
    // runs, as a second process does: its guard hands them over the running
    // window's guard and ends; then the window is waited for until idle.
    void StartAgain(const QStringList& arguments, const QString& folder)
    {
        const QString name = guardFolder.filePath("guard");
        if (!guard) {
            guard = std::make_unique<SingleInstanceGuard>(name);
            ASSERT_FALSE(guard->CheckPreviousInstance({}, "/"));
            QObject::connect(guard.get(), &SingleInstanceGuard::ActivationRequested, main.get(),
                             &TMain::ActivationRequested);
        }
        const int before = handled;
        QObject::connect(guard.get(), &SingleInstanceGuard::ActivationRequested, main.get(), [this] { ++handled; },
                         Qt::SingleShotConnection);
        auto refused = std::async(std::launch::async, [&] {
            SingleInstanceGuard second(name);
            return second.CheckPreviousInstance(arguments, folder, 5000);
        });
        ASSERT_TRUE(WaitFor([&] { return refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            10000));
        EXPECT_TRUE(refused.get()) << "the second start ends";
        ASSERT_TRUE(WaitFor([&] { return handled > before; }, 10000));
        // The request runs from the event loop once the window is idle.
        QCoreApplication::processEvents();
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
    }

    void TearDown() override
    {
        guard.reset();
        NamedProjectOn::TearDown();
    }

    QTemporaryDir guardFolder;
    std::unique_ptr<SingleInstanceGuard> guard;
    int handled = 0;
    std::string a, b;
};

TEST_F(LaterStart, AnotherProjectIsLoadedAndTheSameOneReloadsItsFlashFile)
{
    OpenWindow({"PROJECT=" + a});
    ASSERT_EQ(main->ProjectFileName(), a);
    ASSERT_EQ(main->CurrentProject()->Flash.GetValue(0), 0x10);

    // Another project, named relative to the folder the later start ran in.
    StartAgain({"PROJECT=b.prj"}, files.path());
    EXPECT_EQ(main->ProjectFileName(), b);
    EXPECT_EQ(Line(), "0|Workspace loaded successfully");
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0), 0x80);
    EXPECT_EQ(Fuse(TFuseByte::Low), "11100100");
    EXPECT_TRUE(Steps()[apsErase] && Steps()[apsVerifyFlash]);
    EXPECT_TRUE(Asked("SaveDiscardCancel").isEmpty());

    // The IDE built b.hex again: the same project only reloads it.
    WriteHex(Path("b.hex"), Counting(256, 0xC0));
    const size_t logLines = main->StatusLog().size();
    StartAgain({"PROJECT=" + QString::fromStdString(b)}, "/");
    EXPECT_EQ(Line(), "0|Flash: File Reloaded");
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0), 0xC0);
    const auto log = main->StatusLog();
    EXPECT_TRUE(std::none_of(log.begin() + logLines, log.end(),
                             [](const std::string& l) { return l.rfind("Loading Workspace", 0) == 0; }));

    // Written again with other settings (the IDE's device or files changed):
    // loaded again as a whole.
    WriteProject("b.prj", "ATmega128", "FLASHFILE=" + Path("b.hex") + "\r\nFUSES=11100010\r\n");
    StartAgain({"PROJECT=" + QString::fromStdString(b)}, "/");
    EXPECT_EQ(Line(), "0|Workspace loaded successfully");
    EXPECT_EQ(Fuse(TFuseByte::Low), "11100010");

    // Another Flash file loaded since: the project's own file comes back.
    WriteHex(Path("test.hex"), Counting(16, 0x55));
    ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(Path("test.hex")));
    StartAgain({"PROJECT=" + QString::fromStdString(b)}, "/");
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("b.hex"));
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0), 0xC0);
}

TEST_F(LaterStart, TheSameProjectReloadsItsEEPROMFileWithItsFlashFile)
{
    WriteHex(Path("c.eep"), Counting(32, 0x20));
    const std::string c =
        WriteProject("c.prj", "ATmega128", "FLASHFILE=" + Path("b.hex") + "\r\nEEPROMFILE=" + Path("c.eep") + "\r\n");
    OpenWindow({"PROJECT=" + c});
    const THexList& flash = main->CurrentProject()->Flash;
    const THexList& eeprom = main->CurrentProject()->EEPROM;
    ASSERT_EQ(eeprom.GetValue(0), 0x20);

    // The IDE built both files again: both buffers take them, nothing asked.
    WriteHex(Path("b.hex"), Counting(256, 0xC0));
    WriteHex(Path("c.eep"), Counting(32, 0x60));
    const size_t logLines = main->StatusLog().size();
    StartAgain({"PROJECT=" + QString::fromStdString(c)}, "/");
    EXPECT_EQ(flash.GetValue(0), 0xC0);
    EXPECT_EQ(eeprom.GetValue(0), 0x60);
    EXPECT_TRUE(Asked("SaveDiscardCancel").isEmpty());
    const std::vector<std::string> log = main->StatusLog();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(logLines), log.end());
    for (const char* line : {"Flash: File Reloaded", "EEPROM: File Reloaded"})
        EXPECT_EQ(std::count_if(added.begin(), added.end(),
                                [&](const std::string& l) { return l.rfind(line, 0) == 0; }),
                  1)
            << line;

    // An edit in the EEPROM buffer is asked about before it is replaced:
    // Cancel keeps it (the Flash file is reloaded all the same), Discard
    // lets the file in.
    Type(main->EEPROMView(), "99");
    WriteHex(Path("b.hex"), Counting(256, 0x30));
    WriteHex(Path("c.eep"), Counting(32, 0x70));
    const QStringList question{"SaveDiscardCancel: " +
                               QString::fromStdString(TUnsavedEdits::Question(TUnsavedEdits::EEPROM, "Reload EEPROM"))};
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    StartAgain({"PROJECT=" + QString::fromStdString(c)}, "/");
    EXPECT_EQ(Asked("SaveDiscardCancel"), question);
    EXPECT_EQ(flash.GetValue(0), 0x30);
    EXPECT_EQ(eeprom.GetValue(0), 0x99);
    EXPECT_EQ(eeprom.GetValue(1), 0x61);
    EXPECT_TRUE(Marked());

    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Discard;
    StartAgain({"PROJECT=" + QString::fromStdString(c)}, "/");
    EXPECT_EQ(Asked("SaveDiscardCancel"), question);
    EXPECT_EQ(eeprom.GetValue(0), 0x70);
    EXPECT_FALSE(Marked()) << Title();
}

TEST_F(LaterStart, EditedProjectSettingsAreAskedAboutFirst)
{
    OpenWindow({"PROJECT=" + b});
    EditLowFuse(0xE2);
    EXPECT_EQ(Title(), "QUELTA - Flash: " +
                           TImageFiles::ShortenPath(Path("b.hex"), main->font(), TImageFiles::CaptionPathWidth) +
                           " - Project b.prj: edited, not saved");
    const QString question = QString::fromStdString(
        "SaveDiscardCancel: The settings of project " + b +
        " have changed since it was loaded or saved (fuse bits).\n\nSave them to the project file before the project " +
        a + " replaces them?");

    // Cancel: the edits and the project stay, and the status line says why.
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    StartAgain({"PROJECT=a.prj"}, files.path());
    EXPECT_EQ(Asked("SaveDiscardCancel"), QStringList{question});
    EXPECT_EQ(main->StatusText(),
              "2|Project Load: Cancelled - " + a + " was not loaded; the window keeps its edits");
    EXPECT_EQ(main->ProjectFileName(), b);
    EXPECT_EQ(Fuse(TFuseByte::Low), "11100010");

    // Save writes them into b.prj, then a.prj is loaded.
    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Save;
    StartAgain({"PROJECT=a.prj"}, files.path());
    EXPECT_EQ(Asked("SaveDiscardCancel"), QStringList{question});
    EXPECT_EQ(main->ProjectFileName(), a);
    EXPECT_EQ(Fuse(TFuseByte::Low), "11100001");
    EXPECT_EQ(Title().find("Project "), std::string::npos) << Title();
    EXPECT_NE(ProjectFileText(b).find("FUSES=11100010"), std::string::npos);

    // Steps ticked in Auto Program Options, then Load Project Settings:
    // Discard loads the file chosen, and a.prj keeps its steps.
    prompts.OnModal = [](QDialog& dialog) {
        auto* options = dynamic_cast<TAutoProgramDialog*>(&dialog);
        ASSERT_NE(options, nullptr);
        options->CheckListBox1->item(apsProgramLockBits)->setCheckState(Qt::Checked);
        options->accept();
    };
    Run("AutoProgramoptions");
    prompts.OnModal = {};
    EXPECT_NE(Title().find(" - Project a.prj: edited, not saved"), std::string::npos) << Title();
    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Discard;
    main->Answer = b;
    Run("LoadWorkSpace");
    EXPECT_EQ(Asked("SaveDiscardCancel"),
              QStringList{QString::fromStdString("SaveDiscardCancel: The settings of project " + a +
                                                 " have changed since it was loaded or saved (auto-program steps).\n\n"
                                                 "Save them to the project file before Load Project Settings "
                                                 "replaces them?")});
    EXPECT_EQ(main->ProjectFileName(), b);
    EXPECT_EQ(ProjectFileText(a).find("11=True"), std::string::npos);
}

// ---------------------------------------------------------------- the command line and Exit

class CommandLineProject : public NamedProjectOn<Mega128, Mega128> {
protected:
    void SetUp() override
    {
        NamedProjectOn::SetUp();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }
};

TEST_F(CommandLineProject, ARelativePathIsFoundInTheFolderTheProgramWasStartedIn)
{
    const std::string project = WriteProject("m128run.prj", "ATmega128", "FUSES=11100100\r\n");
    const QString before = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    ASSERT_TRUE(QDir::setCurrent(files.path()));
    for (const char* argument : {"m128run.prj", "PROJECT=m128run.prj", "PROJECT=./m128run.prj"}) {
        SCOPED_TRACE(argument);
        OpenWindow({argument});
        EXPECT_TRUE(std::filesystem::equivalent(main->ProjectFileName(), project)) << main->ProjectFileName();
        EXPECT_EQ(main->StatusLog().back().rfind("Workspace loaded successfully", 0), 0u) << main->StatusLog().back();
        EXPECT_EQ(Fuse(TFuseByte::Low), "11100100");
    }

    // Not there: the log names where it looked.
    OpenWindow({"gone.prj"});
    EXPECT_EQ(main->StatusText(), "2|Project file specified in commandline not found");
    EXPECT_EQ(main->StatusLog().back(), "Project file specified in commandline not found - Looked in: " +
                                            QDir::currentPath().toStdString() + "/gone.prj, " +
                                            QCoreApplication::applicationDirPath().toStdString() + "/gone.prj");
    EXPECT_EQ(main->ProjectFileName(), "");
}

TEST_F(CommandLineProject, ExitWithEditedFuseBitsAsksAndSaveKeepsThem)
{
    const std::string project = WriteProject("fuses.prj", "ATmega128", "FUSES=11100001\r\nLOCKBITS=11111111\r\n");
    OpenWindow({"PROJECT=" + project});
    ASSERT_EQ(Fuse(TFuseByte::Low), "11100001");
    EXPECT_EQ(Title(), "QUELTA");
    EditLowFuse(0xE4);
    EXPECT_EQ(Title(), "QUELTA - Project fuses.prj: edited, not saved");
    // Setting the byte back is no change.
    EditLowFuse(0xE1);
    EXPECT_EQ(Title(), "QUELTA");
    EditLowFuse(0xE4);
    main->FuseEditor()->SetFuseBits(TFuseByte::Lock, "11111100");

    const QString question = QString::fromStdString(
        "SaveDiscardCancel: The settings of project " + project +
        " have changed since it was loaded or saved (fuse bits, lock bits).\n\nSave them to the project file before "
        "exiting?");
    // (Exit closes once its command has returned.)
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    main->Command("FileExit")->trigger();
    ASSERT_TRUE(WaitFor([this] { return !Asked("SaveDiscardCancel").isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(Asked("SaveDiscardCancel"), QStringList{question});
    EXPECT_NE(ProjectFileText(project).find("FUSES=11100001"), std::string::npos) << "nothing written";

    prompts.SaveAnswer = TSaveAnswer::Save;
    main->Command("FileExit")->trigger();
    ASSERT_TRUE(WaitFor([this] { return !main->isVisible(); }));
    EXPECT_EQ(Asked("SaveDiscardCancel").size(), 2);
    main.reset();

    // The next start has them.
    OpenWindow({"PROJECT=" + project});
    EXPECT_EQ(Fuse(TFuseByte::Low), "11100100");
    EXPECT_EQ(Fuse(TFuseByte::Lock), "11111100");
    EXPECT_EQ(Title(), "QUELTA");
}

TEST_F(CommandLineProject, AnEditStaysAnEditWhenTheProgramWritesIntoItsBuffer)
{
    OpenWindow();
    WriteHex(Path("data.eep"), Counting(64, 0x40));
    ASSERT_TRUE(main->ImageFiles()->LoadEEPROMFile(Path("data.eep")));
    const THexList& eeprom = main->CurrentProject()->EEPROM;
    Type(main->EEPROMView(), "99");
    ASSERT_EQ(eeprom.GetValue(0), 0x99);
    ASSERT_TRUE(Marked());

    // A serial number and the calibration bytes written into the same buffer.
    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        form.rgSerialNumMode->button(smEEPROM)->click();
        form.heSerialLocation->setText("10");
        form.heCurrentSerial->setText("104");
        form.Button2->click();
    };
    Run("SeialNumbers1");
    EXPECT_EQ(eeprom.GetValue(0x10), 0x01);
    EXPECT_EQ(eeprom.GetValue(0x11), 0x04);
    EXPECT_TRUE(Marked()) << Title();
    // (The detection before the bytes are read may note a speed it found.)
    prompts.OnModal = [](QDialog& dialog) {
        auto* form = dynamic_cast<Tcalibrcform*>(&dialog);
        if (!form)
            return;
        form->RadioButton4->click();
        form->HexEdit1->SetValue(0x30);
        form->Button1->click();
    };
    Run("calibrc");
    prompts.OnModal = {};
    EXPECT_EQ(Line(), "0|Calibration byte(s): Added to selected location");
    EXPECT_TRUE(Marked()) << Title();

    // Reload asks; Cancel keeps the 99.
    const QStringList question{"SaveDiscardCancel: " +
                               QString::fromStdString(TUnsavedEdits::Question(TUnsavedEdits::EEPROM, "Reload EEPROM"))};
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    Run("ReloadEEPROM");
    EXPECT_EQ(Asked("SaveDiscardCancel"), question);
    EXPECT_EQ(eeprom.GetValue(0), 0x99);
    EXPECT_EQ(eeprom.GetValue(0x10), 0x01);

    // Exit asks as for any edit.
    prompts.Shown.clear();
    EXPECT_FALSE(main->close());
    EXPECT_EQ(Asked("SaveDiscardCancel").size(), 1);

    // Discard: the file's bytes, and nothing left to ask about.
    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Discard;
    Run("ReloadEEPROM");
    EXPECT_EQ(Asked("SaveDiscardCancel"), question);
    EXPECT_EQ(eeprom.GetValue(0), 0x40);
    EXPECT_FALSE(Marked()) << Title();
}

TEST_F(CommandLineProject, EveryCommandThatReplacesAnEditedBufferAsksFirst)
{
    WriteHex(Path("data.eep"), Counting(64, 0x40));
    const std::string project = WriteProject("other.prj", "ATmega128", "EEPROMFILE=" + Path("data.eep") + "\r\n");
    struct Case {
        const char* Name;
        std::function<void()> Run;
    };
    auto command = [this](const char* name) { return [this, name] { Run(name); }; };
    auto selectDevice = [this](const char* device) {
        return [this, device] {
            QComboBox* box = main->DeviceSelectorBox();
            const int index = box->findText(device);
            ASSERT_GE(index, 0);
            box->setCurrentIndex(index);
            emit box->activated(index);
            ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
        };
    };
    const Case cases[] = {
        {"Reload EEPROM", command("ReloadEEPROM")},
        {"Load EEPROM", command("LoadEEPROM")},
        {"Clear EEPROM Buffer", command("ClearEEPROMBuffer")},
        {"Read EEPROM", command("ReadEEPROM")},
        {"Random Data", command("RandomData1")},
        {"Load Project Settings", command("LoadWorkSpace")},
        {"the device switch", selectDevice("ATmega64")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWindow();
        ASSERT_TRUE(main->ImageFiles()->LoadEEPROMFile(Path("data.eep")));
        main->Answer = std::string(c.Name) == "Load Project Settings" ? project : Path("data.eep");
        Type(main->EEPROMView(), "99");
        const QStringList question{"SaveDiscardCancel: " +
                                   QString::fromStdString(TUnsavedEdits::Question(TUnsavedEdits::EEPROM, c.Name))};

        prompts.Shown.clear();
        prompts.SaveAnswer = TSaveAnswer::Cancel;
        c.Run();
        EXPECT_EQ(Asked("SaveDiscardCancel"), question);
        EXPECT_EQ(main->CurrentProject()->EEPROM.GetValue(0), 0x99);
        EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
        EXPECT_EQ(main->DeviceSelectorBox()->currentText(), "ATmega128");
        EXPECT_TRUE(Marked()) << Title();

        prompts.Shown.clear();
        prompts.SaveAnswer = TSaveAnswer::Discard;
        c.Run();
        EXPECT_EQ(Asked("SaveDiscardCancel"), question);
        EXPECT_FALSE(Marked()) << Title();
        prompts.Shown.clear();
        EXPECT_TRUE(main->close()) << "nothing left to ask about";
        EXPECT_TRUE(Asked("SaveDiscardCancel").isEmpty());
    }
}

// A device switch replaces the fuse editor and with it an edited fuse:
// the switch in the tool bar and the one after the different-device
// question ask about it first; Cancel keeps it, Save writes it into the
// project file.
TEST_F(CommandLineProject, ADeviceSwitchAsksAboutAnEditedFuseFirst)
{
    struct Case {
        const char* How;
        TSaveAnswer Answer;
    } cases[] = {{"tool bar", TSaveAnswer::Cancel},
                 {"tool bar", TSaveAnswer::Save},
                 {"detected", TSaveAnswer::Cancel},
                 {"detected", TSaveAnswer::Save}};
    for (const Case& c : cases) {
        const bool save = c.Answer == TSaveAnswer::Save;
        SCOPED_TRACE(std::string(c.How) + (save ? ", Save" : ", Cancel"));
        CloseWindow();
        UseSettings(Mega128);  // not the device the case before switched to
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
        const std::string project = WriteProject("job.prj", "ATmega128", "FUSES=11100001\r\n");
        OpenWindow({"PROJECT=" + project});
        EditLowFuse(0xA1);
        ASSERT_EQ(Fuse(TFuseByte::Low), "10100001");
        ASSERT_TRUE(Marked());
        prompts.Shown.clear();
        prompts.SaveAnswer = c.Answer;
        if (std::string(c.How) == "tool bar") {
            QComboBox* box = main->DeviceSelectorBox();
            const int index = box->findText("ATmega64");
            ASSERT_GE(index, 0);
            box->setCurrentIndex(index);
            emit box->activated(index);
        } else {
            // An ATmega64 on the connector; the question answered Yes.
            sim->Target().SetSignature({0x1E, 0x96, 0x02});
            prompts.OnModal = [](QDialog& dialog) {
                if (auto* msg = qobject_cast<TMsgDlg*>(&dialog))
                    msg->MsgDlgButton->click();
            };
            Run("ReadEEPROM");
            prompts.OnModal = {};
        }
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
        EXPECT_EQ(Asked("SaveDiscardCancel"),
                  QStringList{QString::fromStdString(
                      "SaveDiscardCancel: The settings of project " + project +
                      " have changed since it was loaded or saved (fuse bits).\n\nSave them to the project file "
                      "before the device switch replaces them?")});
        EXPECT_EQ(main->CurrentProject()->Device->Name, save ? "ATmega64" : "ATmega128");
        EXPECT_EQ(main->DeviceSelectorBox()->currentText().toStdString(), save ? "ATmega64" : "ATmega128");
        EXPECT_NE(ProjectFileText(project).find(save ? "FUSES=10100001" : "FUSES=11100001"), std::string::npos);
        if (!save) {
            EXPECT_EQ(Fuse(TFuseByte::Low), "10100001");
            EXPECT_TRUE(Marked()) << Title();
        }
    }
}

TEST_F(CommandLineProject, TheTitleMarksEachBuffersEditsAsThatBuffers)
{
    OpenWindow();
    WriteHex(Path("prog.hex"), Counting(64, 0x20));
    ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(Path("prog.hex")));
    const std::string flash = "Flash: " + TImageFiles::ShortenPath(Path("prog.hex"), main->font(),
                                                                   TImageFiles::CaptionPathWidth);
    Type(main->FlashView(), "12");
    EXPECT_EQ(Title(), "QUELTA - " + flash + " - edited, not saved");

    // Read EEPROM: the title speaks of the EEPROM, the edits stay the Flash buffer's.
    Run("ReadEEPROM");
    const std::string read = "EEPROM: buffer holds data read from the chip";
    EXPECT_EQ(Title(), "QUELTA - " + read + " - Flash: edited, not saved");

    // Bytes typed into the EEPROM, written to the chip and read back: the
    // read ends the EEPROM's edit, though the bytes are the same.
    Type(main->EEPROMView(), "A5");
    EXPECT_EQ(Title(), "QUELTA - " + read + " - edited, not saved - Flash: edited, not saved");
    Run("ProgramEEPROM");
    Run("ReadEEPROM");
    EXPECT_EQ(main->CurrentProject()->EEPROM.GetValue(0), 0xA5);
    EXPECT_EQ(Title(), "QUELTA - " + read + " - Flash: edited, not saved");
    main->ViewFlashExecute();
    EXPECT_EQ(Title(), "QUELTA - " + flash + " - edited, not saved");
}

}  // namespace
