// Projects and production runs in the real main window (offscreen) on the
// simulated USB programmer with an ATmega128 target: project files saved,
// loaded from the File menu and from the command line, auto-program runs
// over several boards with serial numbers and calibration bytes checked in
// the target's memory, and the three dialogs.
#include "app/MainForm.h"
#include "app/project/ProjectDialogs.h"
#include "app/PromptDialogs.h"
#include "app/import/LoadConfigForm.h"
#include "app/import/OldConfigImport.h"
#include "app/import/OldConfigurations.h"
#include "app/Prompts.h"
#include "bridge/RelvoCore.h"
#include "core/base/IniFile.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/SmartParallel.h"
#include "core/ui/HexEdits.h"
#include "IntelFile.h"
#include "RealQuestionBox.h"
#include "SimulatorWindow.h"
#include "StepsOf.h"
#include "TestFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(seed + i * 13);
    return data;
}

template <class T>
T* Find(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(name);
}

// The program runs in Folder (the folder it was started in) until the end
// of the scope.
class TStartFolder {
public:
    explicit TStartFolder(const std::string& folder) : FBefore(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(folder))) << folder;
    }
    ~TStartFolder() { QDir::setCurrent(FBefore); }
    TStartFolder(const TStartFolder&) = delete;
    TStartFolder& operator=(const TStartFolder&) = delete;

private:
    QString FBefore;
};

// Bytes as two hex digits each.
std::string HexOf(const uint8_t* data, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", data[i]);
        text += b;
    }
    return text;
}

// Relvo on this system's files in the folder it runs in; its start of the
// programmer application is handed to Start.
class TRelvoHere : public RelvoPlatform {
public:
    std::function<void(const std::vector<std::string>&)> Start;
    char Separator() const override { return '/'; }
    std::string ExecutableSuffix() const override { return {}; }
    std::string OwnFolder() const override { return "/opt/quelta/"; }
    void ShowConsole() override {}
    bool FileExists(const std::string& path) const override { return std::filesystem::is_regular_file(path); }
    bool FullPath(const std::string& path, std::string& full, std::string&) const override
    {
        full = std::filesystem::absolute(path).string();
        return true;
    }
    bool ReadFileStart(const std::string& path, std::size_t, std::string& text, std::string&) const override
    {
        text = std::filesystem::is_regular_file(path) ? ReadFile(path) : std::string();
        return true;
    }
    bool WriteFile(const std::string& path, const std::string& text, std::string&) override
    {
        ::WriteFile(path, text);
        return true;
    }
    void ShowMessage(MessageKind, const std::string& text) override { ADD_FAILURE() << text; }
    RunEnd StartAndWait(const std::vector<std::string>& args) override
    {
        Start(args);
        return RunEnd::Ended;
    }
};

// The main window with its file dialogs answered by the test.
class TestMain : public TMain {
public:
    using TMain::TMain;
    std::vector<TFileDialogRequest> Asked;
    std::string Answer;  // empty: the dialog is cancelled
    std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) override
    {
        Asked.push_back(request);
        if (Answer.empty())
            return std::nullopt;
        return TFileDialogAnswer{Answer, 1};
    }
};

class ProjectWindow : public SimulatorWindow<TestMain> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        UseSettings("ATmega128");
        PrepareBench();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    void Start(std::vector<std::string> arguments = {}) { OpenWindow(std::move(arguments)); }

    void Guarded(const std::function<void()>& call)
    {
        main->RunGuarded(call);
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
    }

    std::string Path(const char* name) const { return files.filePath(name).toStdString(); }
    std::string Setting(const char* section, const char* key) const
    {
        return SettingToText(main->Settings()->ReadSetting(section, key, TSettingValue(std::string("?"))));
    }
    TProjectCommands& Project() const { return *main->ProjectCommands(); }
    bool LogHas(const std::string& line) const
    {
        const auto log = main->StatusLog();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    }
    std::string TargetFlash(int from, int n) const
    {
        std::string text;
        for (int i = 0; i < n; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", sim->Target().Flash()[from + i]);
            text += b;
        }
        return text;
    }

    QTemporaryDir files;
};

// ---------------------------------------------------------------- project files

TEST_F(ProjectWindow, FileMenuCommandsSaveAndLoad)
{
    Start();
    main->Answer.clear();
    Run("SaveWorkspace");  // cancelled: nothing
    ASSERT_EQ(main->Asked.size(), 1u);
    EXPECT_EQ(main->Asked[0].Title, "Save Project Settings");
    EXPECT_EQ(main->Asked[0].Filter, "Project File (*.prj)|*.prj");
    EXPECT_EQ(main->Asked[0].DefaultExt, "prj");
    EXPECT_FALSE(main->Asked[0].OverwritePrompt);
    EXPECT_EQ(main->ProjectFileName(), "");

    main->Answer = Path("menu.prj");
    Run("SaveWorkspace");
    EXPECT_EQ(main->StatusText(), "0|Workspace Saved successfully - 00:00");
    EXPECT_TRUE(std::filesystem::exists(Path("menu.prj")));
    EXPECT_EQ(main->ProjectFileName(), Path("menu.prj"));

    Run("LoadWorkSpace");
    EXPECT_EQ(main->Asked.back().Title, "Load Project Settings");
    EXPECT_EQ(main->Asked.back().FileName, Path("menu.prj")) << "the dialog opens at the last project";
    EXPECT_TRUE(main->Asked.back().FileMustExist);
    EXPECT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
    const auto log = main->StatusLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Project Load Complete - 00:00"), log.end());
}

TEST_F(ProjectWindow, SaveProjectSettingsAsksBeforeItReplacesAnotherProject)
{
    Start();
    main->Answer = Path("mine.prj");
    Run("SaveWorkspace");
    ASSERT_EQ(main->ProjectFileName(), Path("mine.prj"));
    // Another line's production project, with a serial counter of its own.
    const std::string board = "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nSERIALNUMBER=260\r\n"
                              "SERIALMODE=1\r\n[PROJECT]\r\nVersion=2\r\n";
    WriteFile(Path("board.prj"), board);
    const QString question =
        "YesNo: " + QString::fromStdString(TProjectCommands::ReplaceQuestion(Path("board.prj")));

    // No, the default: the file is left as it was, byte for byte.
    prompts.Shown.clear();
    prompts.YesNoAnswer = false;
    main->Answer = Path("board.prj");
    Run("SaveWorkspace");
    EXPECT_EQ(prompts.Shown, QStringList{question});
    EXPECT_EQ(ReadFile(Path("board.prj")), board);
    EXPECT_EQ(main->StatusText(), "2|Project Save: Cancelled - " + Path("board.prj") + " was not replaced");
    EXPECT_EQ(main->ProjectFileName(), Path("mine.prj"));

    // Enter in the real box answers No as well.
    QString defaultButton = "none";
    prompts.OnYesNo = [&](const QString& text) {
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text().remove('&');
            if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
                box->grab().save(QString::fromLocal8Bit(folder) + "/replace-project.png");
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &enter);
        });
        return QtMainPrompts(main.get()).YesNo(text);
    };
    Run("SaveWorkspace");
    prompts.OnYesNo = {};
    EXPECT_EQ(defaultButton, "No");
    EXPECT_EQ(ReadFile(Path("board.prj")), board);

    // The loaded project's own file, by whatever path names it: no question.
    // (Paths that differ as text but name the same file.)
    prompts.Shown.clear();
    std::filesystem::create_directory(Path("sub"));
    for (const std::string& same : {Path("mine.prj"), files.path().toStdString() + "/./mine.prj",
                                    Path("sub") + "/../mine.prj"}) {
        SCOPED_TRACE(same);
        main->Answer = same;
        Run("SaveWorkspace");
        EXPECT_EQ(main->StatusText(), "0|Workspace Saved successfully - 00:00");
    }
    EXPECT_TRUE(prompts.Shown.filter("YesNo").isEmpty()) << prompts.Shown.join("\n").toStdString();
    // A new file asks nothing either.
    main->Answer = Path("new.prj");
    Run("SaveWorkspace");
    EXPECT_TRUE(prompts.Shown.filter("YesNo").isEmpty()) << prompts.Shown.join("\n").toStdString();

    // Yes replaces it: it is this window's project from now on.
    prompts.YesNoAnswer = true;
    main->Answer = Path("board.prj");
    Run("SaveWorkspace");
    EXPECT_EQ(prompts.Shown, QStringList{question});
    EXPECT_EQ(main->StatusText(), "0|Workspace Saved successfully - 00:00");
    EXPECT_EQ(ReadFile(Path("board.prj")).find("SERIALNUMBER=260"), std::string::npos);
    EXPECT_NE(ReadFile(Path("board.prj")).find("SERIALNUMBER=0"), std::string::npos);
    EXPECT_EQ(main->ProjectFileName(), Path("board.prj"));
}

// Save Project Settings onto the project loaded in the window keeps what a
// person wrote into it: comments inside its sections, blank lines, the order
// of its sections, an unknown key and its line ends.
TEST_F(ProjectWindow, SavingTheLoadedProjectKeepsItsCommentsAndOrder)
{
    Start();
    const std::string mine = "# bench 3\n[Tester]\nStation = 4\n\n[CONFIG]\n; the board on the bench\n"
                             "DEVICE = ATmega128\nHARDWARE=QUELTA-U\nNOTE=keep me\n\n[PROJECT]\nVersion=2\n";
    WriteFile(Path("mine.prj"), mine);
    main->Answer = Path("mine.prj");
    Run("LoadWorkSpace");
    ASSERT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
    Run("SaveWorkspace");
    EXPECT_EQ(main->StatusText(), "0|Workspace Saved successfully - 00:00");
    const std::string saved = ReadFile(Path("mine.prj"));
    EXPECT_EQ(saved.rfind("# bench 3\n[Tester]\nStation = 4\n\n[CONFIG]\n; the board on the bench\n"
                          "DEVICE = ATmega128\nHARDWARE=QUELTA-U\nNOTE=keep me\n",
                          0),
              0u)
        << saved;
    EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n\n[PROJECT]\nVersion=2\n"), std::string::npos) << saved;
}

TEST_F(ProjectWindow, SaveThenLoadRestoresTheProject)
{
    Start();
    const std::vector<uint8_t> code = Pattern(300, 3), data = Pattern(40, 9);
    WriteHex(Path("app.hex"), code);
    WriteHex(Path("app.eep"), data);
    ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(Path("app.hex")));
    ASSERT_TRUE(main->ImageFiles()->LoadEEPROMFile(Path("app.eep")));
    TSerialNumbers serial;
    serial.Number = 0x00ABCDEF;
    serial.Location = 0x1F00;
    serial.Mode = smEEPROM;
    serial.SizeIndex = 1;
    Project().SetSerial(serial);
    SpeedIndex = 5;
    main->SetToggle(TViewToggle::HardwareDiagnostics, true);
    main->SetToggle(TViewToggle::AutoSpeedSetting, false);
    main->SetToggle(TViewToggle::AutoTargetDetect, true);
    SaveAutoProgramSteps(*main->Settings(), {true, false, false, true, false, true, true, true, true, true, false,
                                             false, true});
    // The lock byte goes into the file from the fuse editor.
    ASSERT_NE(main->FuseEditor(), nullptr);
    main->FuseEditor()->SetFuseBits(TFuseByte::Lock, "11111100");
    WriteCalibrationPlacement(*main->Settings(), {cmCustomEEPROM, 0x20});
    prompts.SaveName.clear();
    Guarded([&] { main->SaveProjectFile(Path("board.prj")); });

    // A new start with the project on the command line, from a fresh environment.
    SpeedIndex = 0;
    UseSettings("ATmega88");
    Start({"PROJECT=" + Path("board.prj")});
    EXPECT_EQ(main->StatusLog().back().rfind("Workspace loaded successfully", 0), 0u) << main->StatusLog().back();
    TZarvoProject& project = *main->CurrentProject();
    const TSerialNumbers& loaded = Project().Serial();
    const std::pair<std::string, std::string> table[] = {
        {"device", project.Device ? project.Device->Name : ""},
        {"programmer type", main->Programmer()->Name},
        {"Flash file", project.Flash.FileName},
        {"EEPROM file", project.EEPROM.FileName},
        {"lock bits", main->FuseEditor() ? main->FuseEditor()->FuseBits(TFuseByte::Lock) : ""},
        {"serial number", HexNumber(loaded.Number)},
        {"serial location", HexNumber(static_cast<uint64_t>(loaded.Location))},
        {"serial mode", std::to_string(loaded.Mode)},
        {"serial size", std::to_string(loaded.SizeIndex)},
        {"speed", std::to_string(SpeedIndex)},
        {"toggles", std::to_string(main->Toggle(TViewToggle::HardwareDiagnostics)) +
                        std::to_string(main->Toggle(TViewToggle::AutoSpeedSetting)) +
                        std::to_string(main->Toggle(TViewToggle::AutoTargetDetect))},
        {"calibration", Setting("Calibration", "Located") + " " + Setting("Calibration", "Location")},
    };
    const std::string expected[] = {
        "ATmega128", "QUELTA-U", Path("app.hex"), Path("app.eep"), "11111100", "0xABCDEF", "0x1F00", "2", "1", "5",
        "101", "4 32"};
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(table[i].second, expected[i]) << table[i].first;
    EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()),
              (TAutoProgramSteps{true, false, false, true, false, true, true, true, true, true, false, false, true}));
    EXPECT_EQ(project.Flash.GetValue(299), code[299]);
    EXPECT_EQ(project.EEPROM.GetValue(39), data[39]);
    EXPECT_EQ(main->ProjectFileName(), Path("board.prj"));
}

TEST_F(ProjectWindow, OldNumberingLoadsShiftedAndIsSavedAsVersion2)
{
    Start();
    // An earlier edition's project: no Version, old key 3 is "Program Flash Memory", 8 "Program Lockbits".
    {
        std::ofstream out(Path("old.prj"));
        out << "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\n[AUTOPROGRAM]\r\n0=False\r\n2=True\r\n3=True\r\n"
               "4=True\r\n8=True\r\n[Station]\r\nLine=3\r\n";
    }
    main->Settings()->WriteSetting("PROJECT", "Version", TSettingValue(int64_t(1)), 1);
    prompts.SaveName = QString::fromStdString(Path("old.prj"));
    Guarded([&] { main->LoadProjectFile(Path("old.prj")); });
    EXPECT_EQ(main->StatusText().rfind("0|Project Load Complete", 0), 0u) << main->StatusText();
    const TAutoProgramSteps shifted = {false, false, false, true, false, false, true, true, false, false, false, true,
                                       false};
    EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()), shifted);

    Guarded([&] { main->SaveProjectFile(Path("old.prj")); });
    TIniFile saved{std::filesystem::path(Path("old.prj"))};
    EXPECT_EQ(saved.ReadString("PROJECT", "Version"), "2");
    EXPECT_EQ(saved.ReadString("Station", "Line"), "3");
    for (int i = 0; i < AutoProgramStepCount; ++i)
        EXPECT_EQ(saved.ReadBool("AUTOPROGRAM", std::to_string(i), false), shifted[i]) << "key " << i;
    // Loaded again: nothing shifts a second time.
    Guarded([&] { main->LoadProjectFile(Path("old.prj")); });
    EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()), shifted);
}

TEST_F(ProjectWindow, MissingFilesAreReportedAndNotASuccess)
{
    Start();
    {
        std::ofstream out(Path("lost.prj"));
        out << "[CONFIG]\r\nDEVICE=ATmega128\r\nFLASHFILE=" << Path("gone.hex") << "\r\n";
    }
    Guarded([&] { main->LoadProjectFile(Path("lost.prj")); });
    EXPECT_EQ(main->StatusText(), "2|Project Load: not loaded: Flash file " + Path("gone.hex"));
    const auto log = main->StatusLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Flash File Load: File load failed - " + Path("gone.hex") + ": file not found"),
              log.end());
    EXPECT_EQ(main->ImageFiles()->LoadFlashd.FileName, Path("gone.hex"));

    // A project file that is not there changes nothing.
    const std::string device = main->CurrentProject()->Device->Name;
    Guarded([&] { main->LoadProjectFile(Path("nowhere.prj")); });
    EXPECT_EQ(main->StatusText(), "2|Project file not found: " + Path("nowhere.prj"));
    EXPECT_EQ(main->CurrentProject()->Device->Name, device);
}

TEST_F(ProjectWindow, AProjectPathWithAnEqualsSignInAFolderNameIsThatFile)
{
    // "R=1k Teiler/mess.prj", and what a split at its "=" would find: "1k Teiler/mess.prj".
    const std::string divider = Path("R=1k Teiler"), split = Path("1k Teiler");
    for (const std::string& folder : {divider, split}) {
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/mess.prj",
                  "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=mess.hex\r\n");
    }
    WriteHex(divider + "/mess.hex", Pattern(32, 0x31));
    WriteHex(split + "/mess.hex", Pattern(32, 0x62));
    TStartFolder started(files.path().toStdString());
    for (const std::string& argument : {divider + "/mess.prj", std::string("R=1k Teiler/mess.prj")}) {
        SCOPED_TRACE(argument);
        Start({argument});
        EXPECT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
        EXPECT_EQ(main->ProjectFileName(), divider + "/mess.prj");
        EXPECT_EQ(main->CurrentProject()->Flash.FileName, divider + "/mess.hex");
        EXPECT_EQ(main->CurrentProject()->Flash.GetValue(31), Pattern(32, 0x31)[31]);
    }
    // The "PROJECT=" form takes what follows its "=", folder names with "=" included.
    Start({"PROJECT=" + divider + "/mess.prj"});
    EXPECT_EQ(main->ProjectFileName(), divider + "/mess.prj");
}

TEST_F(ProjectWindow, ARelativeProjectRelvoWroteLoadsItsOwnBuildInAWindowStartedElsewhere)
{
    // Two boards' folders with builds of the same name; the window works in the older board's.
    const std::string v3 = Path("Platine v3 (\u00fc)"), v2 = Path("Platine v2");
    const std::string name = "Gr\u00f6\u00dfen test";
    const std::vector<uint8_t> build = Pattern(48, 0x33);
    for (const std::string& folder : {v3, v2})
        std::filesystem::create_directories(folder);
    WriteHex(v3 + "/" + name + ".hex", build);
    WriteHex(v2 + "/" + name + ".hex", Pattern(48, 0x77));
    TStartFolder window(v2);
    Start();

    // The IDE runs Relvo in its project's folder with a relative project path;
    // Relvo's start of the programmer hands the project to the running window.
    std::vector<std::string> command;
    TRelvoHere relvo;
    relvo.Start = [&](const std::vector<std::string>& args) {
        command = args;
        main->ActivationRequested(QDir::currentPath(), QString::fromStdString(args.at(1)));
        ASSERT_TRUE(WaitFor([&] { return main->ProjectFileName() == v3 + "/" + name + ".prj" && !main->Busy(); },
                            SimulatorWaitMs));
    };
    {
        TStartFolder ide(v3);
        EXPECT_EQ(RunRelvo({"QUELTA-U", "ATMEGA128", name + ".prj"}, relvo), 0);
    }
    EXPECT_EQ(command.at(1), "PROJECT=" + name + ".prj");
    // Named by its full path, as the folder Relvo ran in gives it.
    const std::string built = (std::filesystem::canonical(v3) / (name + ".hex")).string();
    EXPECT_NE(ReadFile(v3 + "/" + name + ".prj").find("\r\nFLASHFILE=" + built + "\r\n"), std::string::npos);
    EXPECT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, built);
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(47), build[47]);
}

TEST_F(ProjectWindow, DamagedProjectFilesChangeNothing)
{
    Start();
    const std::vector<uint8_t> code = Pattern(64, 5);
    WriteHex(Path("app.hex"), code);
    {
        std::ofstream out(Path("good.prj"), std::ios::binary);
        out << "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=" << Path("app.hex")
            << "\r\n[AUTOPROGRAM]\r\n0=True\r\n6=True\r\n[PROJECT]\r\nVersion=2\r\n";
    }
    main->Answer = Path("good.prj");
    Run("LoadWorkSpace");
    ASSERT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
    const std::vector<TSetting> store = main->Settings()->Items;
    const TAutoProgramSteps steps = LoadAutoProgramSteps(*main->Settings());
    ASSERT_TRUE(steps[apsProgramFlash]);

    const std::pair<const char*, std::string> cases[] = {
        {"", "no [CONFIG] section"},
        {":0400000001020304F2\r\n:00000001FF\r\n", "no [CONFIG] section"},
        {"[AUTOPROGRAM]\r\n0=True\r\n[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=ATmeg",
         "CONFIG DEVICE=ATmeg is not a device of the device table"},
    };
    for (const auto& [text, what] : cases) {
        SCOPED_TRACE(what);
        {
            std::ofstream out(Path("damaged.prj"), std::ios::binary);
            out << text;
        }
        main->Answer = Path("damaged.prj");
        Run("LoadWorkSpace");
        EXPECT_EQ(main->StatusText(), "2|Project Load: " + Path("damaged.prj") + ": " + what);
        EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
        EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("app.hex"));
        EXPECT_EQ(main->CurrentProject()->Flash.GetValue(63), code[63]);
        EXPECT_EQ(main->ProjectFileName(), Path("good.prj"));
        EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()), steps);
        ASSERT_EQ(main->Settings()->Items.size(), store.size());
        for (size_t i = 0; i < store.size(); ++i)
            EXPECT_TRUE(main->Settings()->Items[i].Key == store[i].Key &&
                        main->Settings()->Items[i].Value == store[i].Value &&
                        main->Settings()->Items[i].Kind == store[i].Kind)
                << store[i].Section << "/" << store[i].Key;
    }
}

TEST_F(ProjectWindow, BridgeProjectLoadsAsWritten)
{
    Start();
    WriteHex(Path("TEST.hex"), Pattern(32, 1));
    RelvoPlan plan;
    plan.action = RelvoPlan::Action::RunProgrammer;
    plan.hardware = "QUELTA-U";
    plan.device = "ATmega128";
    plan.hexFile = Path("TEST.hex");
    {
        std::ofstream out(Path("TEST.prj"), std::ios::binary);
        // Without the automatic speed setting, which would choose its own speed when the load detects the target.
        out << RelvoProjectText(plan) << "[CONFIG]\r\nAUTOSPEED=False\r\n";
    }
    SpeedIndex = 4;
    Guarded([&] { main->LoadProjectFile(Path("TEST.prj")); });
    EXPECT_EQ(main->StatusText().rfind("0|Project Load Complete", 0), 0u) << main->StatusText();
    EXPECT_EQ(SpeedIndex, 0) << "PROGSPEED stands under [PROJECT], where it is not read";
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("TEST.hex"));
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(31), Pattern(32, 1)[31]);
    EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()),
              (TAutoProgramSteps{true, false, false, true, false, false, true, true, false, false, false, false, true}));
    // A save keeps the bridge's PROGSPEED where it stood.
    Guarded([&] { main->SaveProjectFile(Path("TEST.prj")); });
    TIniFile saved{std::filesystem::path(Path("TEST.prj"))};
    EXPECT_EQ(saved.ReadString("PROJECT", "PROGSPEED"), "2");
    EXPECT_EQ(saved.ReadString("CONFIG", "PROGSPEED"), "0");
}

TEST_F(ProjectWindow, FuseBytesGoThroughTheEditor)
{
    Start();
    if (!main->FuseEditor())
        GTEST_SKIP() << "needs the fuse editor";
    {
        std::ofstream out(Path("fuses.prj"));
        out << "[CONFIG]\r\nDEVICE=ATmega128\r\nFUSES=11100001\r\nEXTFUSES=11111101\r\nHIGHFUSES=10011001\r\n"
               "LOCKBITS=11111100\r\n";
    }
    Guarded([&] { main->LoadProjectFile(Path("fuses.prj")); });
    TFuseEditorAccess& editor = *main->FuseEditor();
    EXPECT_EQ(editor.FuseBits(TFuseByte::Low), "11100001");
    EXPECT_EQ(editor.FuseBits(TFuseByte::High), "10011001");
    EXPECT_EQ(editor.FuseBits(TFuseByte::Lock), "11111100");
    editor.SetFuseBits(TFuseByte::Low, "11100100");
    Guarded([&] { main->SaveProjectFile(Path("fuses.prj")); });
    TIniFile saved{std::filesystem::path(Path("fuses.prj"))};
    EXPECT_EQ(saved.ReadString("CONFIG", "FUSES"), "11100100");
    EXPECT_EQ(saved.ReadString("CONFIG", "HIGHFUSES"), "10011001");
    EXPECT_EQ(saved.ReadString("CONFIG", "LOCKBITS"), "11111100");
}

// ---------------------------------------------------------------- auto program

class AutoProgramRun : public ProjectWindow {
protected:
    void SetUp() override
    {
        ProjectWindow::SetUp();
        code = Pattern(0x800, 0x21);
        data = Pattern(64, 0x44);
        WriteHex(Path("prod.hex"), code);
        WriteHex(Path("prod.eep"), data);
        std::ofstream out(Path("prod.prj"));
        out << "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=" << Path("prod.hex")
            << "\r\nEEPROMFILE=" << Path("prod.eep")
            << "\r\nSERIALNUMBER=256\r\nSERIALLOC=4096\r\nSERIALMODE=1\r\nSERIALSIZE=0\r\n"
               "[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n4=True\r\n5=True\r\n6=True\r\n7=True\r\n8=True\r\n9=True\r\n"
               "12=True\r\n[PROJECT]\r\nVersion=2\r\n[Calibration]\r\nLocated=3\r\nLocation=8195\r\n";
    }

    // Runs F5 and watches the window while it runs.
    void AutoProgram(const std::function<void()>& duringRun = {})
    {
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!main->AutoProgramming())
                return;
            ++ticks;
            if (!main->Busy() || main->Command("LoadFlash")->isEnabled() || main->DeviceSelectorBox()->isEnabled()) {
                ++idleTicks;
            }
            if (duringRun)
                duringRun();
        });
        watcher.start();
        Run("AutoProgram");
        watcher.stop();
    }

    std::vector<uint8_t> code, data;
    int ticks = 0, idleTicks = 0;
};

TEST_F(AutoProgramRun, ThreeBoardsWithSerialNumbersAndAFailureInTheMiddle)
{
    Start({"PROJECT=" + Path("prod.prj")});
    ASSERT_EQ(main->StatusLog().back().rfind("Workspace loaded successfully", 0), 0u);
    const QRegularExpression complete(R"(^0\|Auto Program: Complete \((1 device|\d devices) programmed this session\) - \d\d:\d\d$)");
    AvrSerialTarget& target = sim->Target();

    // Board 1: every step, the number 0x0101 at 0x1000, the four calibration bytes up to 0x2003.
    std::fill(target.Flash().begin(), target.Flash().end(), 0x00);
    AutoProgram();
    QRegularExpressionMatch m = complete.match(QString::fromStdString(main->StatusText()));
    ASSERT_TRUE(m.hasMatch()) << main->StatusText();
    EXPECT_EQ(m.captured(1), "1 device");
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 0x800, target.Flash().begin()));
    EXPECT_EQ(TargetFlash(0x1000, 2), "0101");
    EXPECT_EQ(TargetFlash(0x2000, 4), "A7ABB1B6");
    EXPECT_EQ(TargetFlash(0x1002, 1), "FF") << "erased before programming";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), target.EEPROM().begin()));
    EXPECT_TRUE(sim->Board().ReleaseLine()) << "the target was let run";
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(idleTicks, 0) << "the window was idle between steps";
    const auto log = main->StatusLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Flash: File Reloaded - 00:00"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "EEPROM: File Reloaded - 00:00"), log.end());

    // Board 2: the target loses power once the number is stamped.
    std::fill(target.Flash().begin(), target.Flash().end(), 0xFF);
    AutoProgram([&] {
        if (Project().SerialIncremented())
            sim->Board().ExternalPower = false;
    });
    // Without power nothing reaches the chip: its first page is not taken.
    EXPECT_EQ(main->StatusText().rfind("2|QUELTA-U: Flash: Programming Failed at 0x", 0), 0u) << main->StatusText();
    // Its write had begun, so the chip may hold the number: it stays used.
    EXPECT_EQ(Project().Serial().Number, 0x0102u);
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0x1001), 0x02);
    EXPECT_TRUE(LogHas("Serial Number: 0x102 stays used - the stopped board may hold it"));
    EXPECT_FALSE(Project().SerialIncremented());
    EXPECT_FALSE(main->AutoProgramming());
    EXPECT_FALSE(main->Programmer()->InAutoProgram);

    // A later failure that is not a run never lowers the number again.
    Guarded([&] { main->ProgramFusesExecute(); });
    EXPECT_EQ(Project().Serial().Number, 0x0102u);

    // Board 3: power back, the next number.
    sim->Board().ExternalPower = true;
    AutoProgram();
    m = complete.match(QString::fromStdString(main->StatusText()));
    ASSERT_TRUE(m.hasMatch()) << main->StatusText();
    EXPECT_EQ(m.captured(1), "2 devices") << "the failed board is not counted";
    EXPECT_EQ(TargetFlash(0x1000, 2), "0103");
    EXPECT_EQ(idleTicks, 0);
}

TEST_F(AutoProgramRun, EachBoardsNumberIsStoredInTheProjectFileAtOnce)
{
    const std::string prj = Path("prod.prj");
    const std::string original = ReadFile(prj);
    auto fileWith = [&](int number) {
        std::string text = original;
        const std::string key = "SERIALNUMBER=256";
        return text.replace(text.find(key), key.size(), "SERIALNUMBER=" + std::to_string(number));
    };
    const QRegularExpression complete(R"(^0\|Auto Program: Complete \((1 device|\d devices) programmed this session\) - \d\d:\d\d$)");
    Start({"PROJECT=" + prj});
    EXPECT_EQ(Project().SerialProjectFile(), prj);

    AutoProgram();
    ASSERT_TRUE(complete.match(QString::fromStdString(main->StatusText())).hasMatch()) << main->StatusText();
    EXPECT_EQ(TargetFlash(0x1000, 2), "0101");
    EXPECT_EQ(ReadFile(prj), fileWith(257)) << "only the number changed";

    // The number is stored before the board is programmed; a board that
    // failed once its write had begun keeps it used, in the file too.
    std::string whileProgramming;
    AutoProgram([&] {
        if (Project().SerialIncremented() && whileProgramming.empty()) {
            whileProgramming = ReadFile(prj);
            sim->Board().ExternalPower = false;
        }
    });
    EXPECT_EQ(main->StatusText().rfind("2|QUELTA-U: Flash: Programming Failed at 0x", 0), 0u) << main->StatusText();
    EXPECT_EQ(whileProgramming, fileWith(258));
    EXPECT_EQ(ReadFile(prj), fileWith(258));
    sim->Board().ExternalPower = true;

    // Exit without Save Project and start again: the next board gets the next number.
    CloseWindow();
    Start({"PROJECT=" + prj});
    AutoProgram();
    ASSERT_TRUE(complete.match(QString::fromStdString(main->StatusText())).hasMatch()) << main->StatusText();
    EXPECT_EQ(TargetFlash(0x1000, 2), "0103");
    EXPECT_EQ(ReadFile(prj), fileWith(259));

    // A project file that is gone stops the run before the chip is
    // reached, and is not made anew.
    std::filesystem::remove(prj);
    const std::vector<uint8_t> board = sim->Target().Flash();
    AutoProgram();
    EXPECT_EQ(main->StatusText(), "2|Auto Program: Cancelled - \"Increment Serial Number\": the board's number 0x104 "
                                  "cannot be stored in the project file " + prj +
                                      ": the file is gone; nothing was sent to the chip");
    EXPECT_EQ(sim->Target().Flash(), board) << "the chip was touched";
    EXPECT_EQ(Project().Serial().Number, 0x0103u);
    EXPECT_FALSE(std::filesystem::exists(prj));

    // Saved elsewhere, the project keeps the number from then on.
    main->SaveProjectFile(Path("moved.prj"));
    EXPECT_EQ(Project().SerialProjectFile(), Path("moved.prj"));
    AutoProgram();
    EXPECT_EQ(TargetFlash(0x1000, 2), "0104");
    TIniFile moved{std::filesystem::path(Path("moved.prj"))};
    EXPECT_EQ(moved.ReadString("CONFIG", "SERIALNUMBER"), "260");
}

TEST_F(AutoProgramRun, WithoutAProjectTheNumberIsKeptInTheSettingsAtOnce)
{
    Start();
    EXPECT_EQ(Project().SerialProjectFile(), "");
    ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(Path("prod.hex")));
    TAutoProgramSteps steps{};
    steps[apsSerialNumber] = steps[apsProgramFlash] = true;
    SaveAutoProgramSteps(*main->Settings(), steps);
    TSerialNumbers serial = Project().Serial();
    serial.Mode = smFlash;
    serial.Location = 0x1000;
    serial.Number = 0x20;
    Project().SetSerial(serial);

    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (1 device programmed this session) - ", 0), 0u) << main->StatusText();
    EXPECT_EQ(TargetFlash(0x1000, 2), "0021");
    const std::string environment = ReadFile(RegistryValuesFile(EnvironmentKey + "\\ENVIRONMENT"));
    EXPECT_NE(environment.find("\r\nSERIALNUMBER=33\r\n"), std::string::npos) << environment;

    // Closed and started again: the runs go on from there.
    CloseWindow();
    Start();
    EXPECT_EQ(Project().Serial().Number, 0x21u);
}

TEST_F(AutoProgramRun, SerialNumberFaultsStopTheRun)
{
    Start({"PROJECT=" + Path("prod.prj")});
    struct Case {
        uint32_t number;
        int size;
        int64_t location;
        std::string line;
        const char* fileNumber = nullptr;  // the number another station wrote into the project file meanwhile
    };
    const std::string prj = Path("prod.prj");
    const std::string cancelled = "2|Auto Program: Cancelled - \"Increment Serial Number\": ";
    const std::string nothingSent = "; nothing was sent to the chip";
    const Case cases[] = {
        {0xFFFF, 0, 0x1000,
         cancelled + "0x10000 does not fit in 2 bytes - set the numbering up again in Serial Numbers" + nothingSent},
        {0xFFFFFFFF, 2, 0x1000,
         cancelled + "0x100000000 does not fit in 4 bytes - set the numbering up again in Serial Numbers" +
             nothingSent},
        {5, 0, 0x1FFFF,
         cancelled + "location 0x1FFFF leaves no room for 2 bytes in the Flash image (131072 bytes)" + nothingSent},
        {5, 0, 0x1000,
         cancelled + "the board's number 0x6 cannot be stored in the project file " + prj +
             ": its serial number was changed elsewhere to 0x1F4 since it was loaded or saved here" + nothingSent,
         "500"},
    };
    main->SetToggle(TViewToggle::PopUpWarnings, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.fileNumber) {
            TIniFile file{std::filesystem::path(prj)};
            file.WriteString("CONFIG", "SERIALNUMBER", c.fileNumber);
            file.Save();
        }
        const std::string fileBefore = ReadFile(prj);
        TSerialNumbers serial = Project().Serial();
        serial.Number = c.number;
        serial.SizeIndex = c.size;
        serial.Location = c.location;
        Project().SetSerial(serial);
        prompts.Shown.clear();
        const uint64_t erases = sim->Target().ChipErases();
        AutoProgram();
        EXPECT_EQ(main->StatusText(), c.line);
        EXPECT_EQ(Project().Serial().Number, c.number);
        EXPECT_EQ(sim->Target().ChipErases(), erases);
        EXPECT_EQ(ReadFile(prj), fileBefore) << "no number stored";
        // Only the error line's own pop-up ("Pop up Warnings"), no question in the middle of the run.
        EXPECT_EQ(prompts.Shown, QStringList{"Error: " + QString::fromStdString(c.line.substr(2))});
    }
}

TEST_F(AutoProgramRun, StepsThatFailWithALineStopTheRun)
{
    Start({"PROJECT=" + Path("prod.prj")});
    // The Flash file went missing: the reload fails and nothing is programmed.
    std::filesystem::remove(Path("prod.hex"));
    AutoProgram();
    EXPECT_EQ(main->StatusText(), "2|Auto Program: Cancelled - \"Reload Files\": the image files could not be "
                                  "reloaded; nothing was sent to the chip");
    EXPECT_EQ(sim->Target().Flash()[0], 0xFF);
    EXPECT_EQ(Project().Serial().Number, 0x0100u);

    // An empty Flash buffer is a failed step, not a finished board.
    TAutoProgramSteps steps = LoadAutoProgramSteps(*main->Settings());
    steps[apsReloadFiles] = steps[apsCalibration] = false;
    SaveAutoProgramSteps(*main->Settings(), steps);
    main->CurrentProject()->Flash.Clear();
    TSerialNumbers serial = Project().Serial();
    serial.Mode = smEEPROM;
    serial.Location = 0x100;
    Project().SetSerial(serial);
    AutoProgram();
    EXPECT_EQ(main->StatusText(), "2|Auto Program: Cancelled - \"Program Flash Memory\": Flash Buffer is Empty; "
                                  "nothing was sent to the chip");
    EXPECT_EQ(Project().Serial().Number, 0x0100u) << "counted up";
}

TEST_F(AutoProgramRun, NoStepCheckedShowsTheOptionsFirst)
{
    Start();
    main->Settings()->DeleteSettings(1, "AUTOPROGRAM");
    prompts.OnModal = [](QDialog& dialog) {
        auto* options = dynamic_cast<TAutoProgramDialog*>(&dialog);
        ASSERT_NE(options, nullptr);
        for (int i = 0; i < AutoProgramStepCount; ++i)
            EXPECT_TRUE(options->StepEnabled(i)) << "the run's own prompt disables nothing";
        options->Button1->click();
    };
    AutoProgram();
    EXPECT_EQ(prompts.Modals.count("Auto Program Options"), 1);
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (1 device programmed this session) - ", 0), 0u)
        << main->StatusText();
    EXPECT_EQ(Setting("PROJECT", "Version"), "2");
}

TEST_F(AutoProgramRun, OptionsClosedWithoutOKEndTheRunWithoutSuccess)
{
    Start();
    main->Settings()->DeleteSettings(1, "AUTOPROGRAM");
    prompts.OnModal = [](QDialog& dialog) { dialog.reject(); };  // Escape
    AutoProgram();
    EXPECT_EQ(prompts.Modals.count("Auto Program Options"), 1);
    EXPECT_EQ(main->StatusText().find("Auto Program: Complete"), std::string::npos) << main->StatusText();
    EXPECT_EQ(main->StatusText().rfind("2|Operation Cancelled by user", 0), 0u) << main->StatusText();
    EXPECT_FALSE(main->AutoProgramming());
    EXPECT_FALSE(main->Busy());
}

TEST_F(AutoProgramRun, FuseStepsProgramTheEditorsBytes)
{
    Start({"PROJECT=" + Path("prod.prj")});
    if (!main->FuseEditor())
        GTEST_SKIP() << "needs the fuse editor (the fuse steps call its commands)";
    main->FuseEditor()->SetFuseBits(TFuseByte::Low, "11100001");
    main->FuseEditor()->SetFuseBits(TFuseByte::Lock, "11111100");
    TAutoProgramSteps steps = LoadAutoProgramSteps(*main->Settings());
    steps[apsFusesFirst] = steps[apsProgramFuses] = steps[apsProgramLockBits] = true;
    SaveAutoProgramSteps(*main->Settings(), steps);
    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (", 0), 0u) << main->StatusText();
    EXPECT_EQ(sim->Target().LowFuse(), 0xE1);
    EXPECT_EQ(sim->Target().LockBits(), 0xFC);
}

TEST_F(AutoProgramRun, AnAbortedBoardGivesItsNumberBackOnlyBeforeItsWriteBegan)
{
    const std::string prj = Path("prod.prj");
    Start({"PROJECT=" + prj});
    TSerialNumbers serial = Project().Serial();
    serial.Mode = smEEPROM;
    serial.Location = 0x10;
    Project().SetSerial(serial);
    struct Case {
        const char* abortAt;  // the busy line during which Abort is answered Yes
        uint32_t number;      // the project's number afterwards
        bool kept;            // the log says the board may hold it
    } cases[] = {
        {"Flash: Programming", 0x100, false},  // the EEPROM, which holds the number, not yet begun
        {"EEPROM: Programming", 0x101, true},
        {"EEPROM: Verifying", 0x102, true},
    };
    prompts.YesNoAnswer = true;  // "Are you sure you want to cancel the operation?"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abortAt);
        main->ClearStatusLog();
        bool aborted = false;
        AutoProgram([&] {
            // Once the operation reports progress, as a user's click would come.
            if (!aborted && main->StatusText().rfind(std::string("1|") + c.abortAt, 0) == 0 &&
                main->ProgressBar()->value() > 0) {
                aborted = true;
                main->ResetButtonClick();
            }
        });
        ASSERT_TRUE(aborted);
        EXPECT_EQ(main->StatusText().rfind("2|", 0), 0u) << main->StatusText();
        EXPECT_EQ(Project().Serial().Number, c.number);
        TIniFile stored{std::filesystem::path(prj)};
        EXPECT_EQ(stored.ReadInteger("CONFIG", "SERIALNUMBER", -1), static_cast<int64_t>(c.number));
        EXPECT_EQ(LogHas("Serial Number: " + HexNumber(c.number) + " stays used - the stopped board may hold it"),
                  c.kept);
    }
    // The next board gets the next number.
    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete", 0), 0u) << main->StatusText();
    EXPECT_EQ(sim->Target().EEPROM()[0x10], 0x01);
    EXPECT_EQ(sim->Target().EEPROM()[0x11], 0x03);
}

TEST_F(AutoProgramRun, AReadOnlyProjectFileStopsTheRunBeforeTheChipAndIsNotSavedOver)
{
    const std::string prj = Path("prod.prj");
    Start({"PROJECT=" + prj});
    const std::string before = ReadFile(prj);
    ASSERT_EQ(::chmod(prj.c_str(), 0400), 0);  // made read-only by its owner, in a folder the owner may write
    std::fill(sim->Target().Flash().begin(), sim->Target().Flash().end(), 0x5A);  // the last board's program
    AutoProgram();
    EXPECT_EQ(main->StatusText(), "2|Auto Program: Cancelled - \"Increment Serial Number\": the board's number 0x101 "
                                  "cannot be stored in the project file " + prj +
                                      ": the file is read-only; nothing was sent to the chip");
    EXPECT_EQ(TargetFlash(0, 4), "5A5A5A5A") << "the chip was touched";
    EXPECT_EQ(Project().Serial().Number, 0x0100u);

    main->Answer = prj;
    Run("SaveWorkspace");
    EXPECT_EQ(main->StatusText(), "2|Project Save: " + prj + ": the file is read-only");
    EXPECT_EQ(ReadFile(prj), before);
    EXPECT_EQ(std::filesystem::status(prj).permissions(), std::filesystem::perms::owner_read);
}

// Each check a run can make without the chip, failing: the run is cancelled
// after its questions and before its first step reaches the chip, which
// reads back as the last board left it, and the line says why.
TEST_F(AutoProgramRun, ChecksThatNeedNoChipCancelTheRunBeforeTheErase)
{
    const std::string prj = Path("prod.prj");
    const std::string cancelled = "2|Auto Program: Cancelled - ";
    const std::string nothingSent = "; nothing was sent to the chip";
    struct Case {
        const char* Name;
        std::vector<std::string> Arguments;  // the window's command line
        std::function<void()> Prepare;
        std::string Line;
        QStringList Dialogs;  // the dialogs the run shows
    };
    const Case cases[] = {
        {"calibration bytes with no location, Cancel at the question",
         {"PROJECT=" + prj},
         [&] {
             WriteCalibrationPlacement(*main->Settings(), {cmNone, -1});
             prompts.OnModal = [](QDialog& dialog) { dialog.reject(); };
         },
         cancelled + "\"Copy RC Calibration Byte\": no location was chosen for the calibration bytes" + nothingSent,
         {"Configure Internal RC Calibrator"}},
        {"calibration bytes at a location outside the Flash",
         {"PROJECT=" + prj},
         [&] { WriteCalibrationPlacement(*main->Settings(), {cmCustomFlash, 0x30000}); },
         cancelled + "\"Copy RC Calibration Byte\": location 0x30000 is outside the Flash of the ATmega128 (0x0 to "
                     "0x1FFFF) - choose another with Copy RC Calibration Byte" + nothingSent,
         {}},
        {"a 2-byte serial number at 0xFFFF",
         {"PROJECT=" + prj},
         [&] {
             TSerialNumbers serial = Project().Serial();
             serial.Number = 0xFFFF;
             Project().SetSerial(serial);
         },
         cancelled + "\"Increment Serial Number\": 0x10000 does not fit in 2 bytes - set the numbering up again in "
                     "Serial Numbers" + nothingSent,
         {}},
        {"a read-only project file",
         {"PROJECT=" + prj},
         [&] { ASSERT_EQ(::chmod(prj.c_str(), 0400), 0); },
         cancelled + "\"Increment Serial Number\": the board's number 0x101 cannot be stored in the project file " +
             prj + ": the file is read-only" + nothingSent,
         {}},
        {"an empty Flash buffer on a fresh start with the steps kept",
         {},
         [&] { SaveAutoProgramSteps(*main->Settings(), StepsOf({apsErase, apsProgramFlash, apsVerifyFlash})); },
         cancelled + "\"Program Flash Memory\": Flash Buffer is Empty" + nothingSent,
         {}},
        {"an empty EEPROM buffer",
         {},
         [&] {
             ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(Path("prod.hex")));
             SaveAutoProgramSteps(*main->Settings(), StepsOf({apsErase, apsProgramFlash, apsProgramEEPROM}));
         },
         cancelled + "\"Program EEPROM Memory\": EEPROM Buffer is Empty" + nothingSent,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ::chmod(prj.c_str(), 0600);
        Start(c.Arguments);
        c.Prepare();
        // The last board's program and data, on the chip.
        AvrSerialTarget& chip = sim->Target();
        std::fill(chip.Flash().begin(), chip.Flash().end(), 0x5A);
        std::fill(chip.EEPROM().begin(), chip.EEPROM().end(), 0xA5);
        const uint64_t erases = chip.ChipErases();
        const uint8_t low = chip.LowFuse(), lock = chip.LockBits();
        const uint32_t number = Project().Serial().Number;
        const std::string project = ReadFile(prj);
        main->ClearStatusLog();
        prompts.Modals.clear();
        AutoProgram();
        EXPECT_EQ(main->StatusText(), c.Line);
        EXPECT_EQ(prompts.Modals, c.Dialogs);
        EXPECT_EQ(chip.ChipErases(), erases);
        EXPECT_TRUE(std::all_of(chip.Flash().begin(), chip.Flash().end(), [](uint8_t b) { return b == 0x5A; }));
        EXPECT_TRUE(std::all_of(chip.EEPROM().begin(), chip.EEPROM().end(), [](uint8_t b) { return b == 0xA5; }));
        EXPECT_EQ(chip.LowFuse(), low);
        EXPECT_EQ(chip.LockBits(), lock);
        EXPECT_FALSE(LogHas("Erase")) << "a step ran";
        EXPECT_EQ(Project().Serial().Number, number);
        EXPECT_EQ(ReadFile(prj), project);
        EXPECT_FALSE(main->AutoProgramming());
        EXPECT_FALSE(main->Programmer()->InAutoProgram);
        prompts.OnModal = {};
        CloseWindow();
    }
}

// Copy RC Calibration Byte with no location set asks where the bytes go
// before the erase, once for the series; the step itself asks nothing.
TEST_F(AutoProgramRun, WhereTheCalibrationBytesGoIsAskedBeforeTheErase)
{
    Start({"PROJECT=" + Path("prod.prj")});
    WriteCalibrationPlacement(*main->Settings(), {cmNone, -1});
    const uint64_t erases = sim->Target().ChipErases();
    uint64_t erasesWhenAsked = 0;
    prompts.OnModal = [&](QDialog& dialog) {
        erasesWhenAsked = sim->Target().ChipErases();
        auto& form = dynamic_cast<Tcalibrcform&>(dialog);
        form.RadioButton3->click();
        form.HexEdit1->SetValue(0x3003);
        form.Button1->click();
    };
    prompts.Modals.clear();
    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (1 device programmed this session)", 0), 0u)
        << main->StatusText();
    EXPECT_EQ(prompts.Modals, QStringList{"Configure Internal RC Calibrator"});
    EXPECT_EQ(erasesWhenAsked, erases) << "asked after the erase";
    EXPECT_EQ(TargetFlash(0x3000, 4), "A7ABB1B6");

    prompts.Modals.clear();
    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (2 devices programmed this session)", 0), 0u)
        << main->StatusText();
    EXPECT_TRUE(prompts.Modals.isEmpty());
}

// A serial number or the calibration bytes placed over the program (left at
// location 0, say) are asked about, naming the addresses and the bytes, at
// the dialog's OK (No keeps the dialog open, nothing written) and before a
// run reaches the chip, once per series; over FFh nothing is asked.
TEST_F(AutoProgramRun, AStampOverTheProgramIsAskedAboutFirst)
{
    auto yesNos = [this] { return prompts.Shown.filter(QRegularExpression("^YesNo: ")); };
    const QString runNote = "\n\nNo cancels this auto-program run before anything is sent to the chip.";
    struct Case {
        const char* Name;
        const char* Dialog;            // the command that shows the dialog
        std::function<void(QDialog&)> ChooseOverCode, ChooseOverBlank;
        QString Question;              // as the dialog's OK asks it
        std::string Reason;            // the run's cancel line
        int Written;                   // bytes the stamp writes from 0
    };
    const Case cases[] = {
        {"serial number", "SeialNumbers1",
         [](QDialog& d) {
             auto& form = dynamic_cast<TSerialNum&>(d);
             form.heSerialLocation->setText("0");
             form.Button2->click();
         },
         [](QDialog& d) {
             auto& form = dynamic_cast<TSerialNum&>(d);
             form.heSerialLocation->setText("1000");
             form.Button2->click();
         },
         "YesNo: The Flash image holds data at 0x0 to 0x1 (21 2E), where the serial number would be written.\n\n"
         "Write the serial number over it?",
         "\"Increment Serial Number\": the serial number would overwrite data of the image", 2},
        {"calibration bytes", "calibrc",
         [](QDialog& d) {
             auto& form = dynamic_cast<Tcalibrcform&>(d);
             form.RadioButton3->click();
             form.HexEdit1->SetValue(3);
             form.Button1->click();
         },
         [](QDialog& d) {
             auto& form = dynamic_cast<Tcalibrcform&>(d);
             form.RadioButton3->click();
             form.HexEdit1->SetValue(0x2003);
             form.Button1->click();
         },
         "YesNo: The Flash image holds data at 0x0 to 0x3 (21 2E 3B 48), where the calibration bytes would be "
         "written.\n\nWrite the calibration bytes over it?",
         "\"Copy RC Calibration Byte\": the calibration bytes would overwrite data of the image", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({"PROJECT=" + Path("prod.prj")});
        const THexList& flash = main->CurrentProject()->Flash;
        const TSerialNumbers serial = Project().Serial();
        const std::string placement = Setting("Calibration", "Located") + " " + Setting("Calibration", "Location");

        // Over FFh: no question.
        prompts.Shown.clear();
        prompts.OnModal = c.ChooseOverBlank;
        Run(c.Dialog);
        EXPECT_TRUE(yesNos().isEmpty()) << yesNos().join("; ").toStdString();

        // Over the reset vector: asked; No (Enter in the real box) writes
        // nothing and keeps the settings.
        prompts.OnModal = c.ChooseOverCode;
        QString defaultButton;
        AnswerInTheRealBoxWithEnter(prompts, main.get(), defaultButton, QString(c.Dialog) + "-over-code.png");
        Run(c.Dialog);
        prompts.OnYesNo = {};
        EXPECT_EQ(defaultButton, "No");
        EXPECT_EQ(yesNos(), QStringList{c.Question});
        for (int a = 0; a < c.Written; ++a)
            EXPECT_EQ(flash.GetValue(a), code[static_cast<size_t>(a)]) << a;
        EXPECT_EQ(Project().Serial().Location, serial.Location);
        EXPECT_EQ(Setting("Calibration", "Located") + " " + Setting("Calibration", "Location"), placement);

        // Yes writes there; what it wrote is asked about no more.
        prompts.Shown.clear();
        prompts.YesNoAnswer = true;
        Run(c.Dialog);
        EXPECT_EQ(yesNos(), QStringList{c.Question});
        EXPECT_NE(flash.GetValue(0), code[0]);
        prompts.Shown.clear();
        Run(c.Dialog);
        EXPECT_TRUE(yesNos().isEmpty()) << yesNos().join("; ").toStdString();
        prompts.OnModal = {};

        // The run reloads the file first: the same question before the chip;
        // No cancels with nothing sent, Yes runs, the next board asks nothing.
        const uint64_t erases = sim->Target().ChipErases();
        const uint32_t number = Project().Serial().Number;
        prompts.Shown.clear();
        prompts.YesNoAnswer = false;
        AutoProgram();
        EXPECT_EQ(yesNos(), QStringList{c.Question + runNote});
        EXPECT_EQ(main->StatusText(), "2|Auto Program: Cancelled - " + c.Reason + "; nothing was sent to the chip");
        EXPECT_EQ(sim->Target().ChipErases(), erases);
        EXPECT_EQ(Project().Serial().Number, number);
        prompts.YesNoAnswer = true;
        for (int board = 1; board <= 2; ++board) {
            SCOPED_TRACE(board);
            prompts.Shown.clear();
            AutoProgram();
            EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (", 0), 0u) << main->StatusText();
            EXPECT_EQ(yesNos().size(), board == 1 ? 1 : 0) << yesNos().join("; ").toStdString();
        }
        EXPECT_NE(sim->Target().Flash()[0], code[0]) << "stamped on the chip";
    }
}

// "N devices programmed this session" counts the boards whose run completed:
// an aborted board and a board that failed after its erase count none.
TEST_F(AutoProgramRun, OnlyCompletedRunsCountAsProgrammedDevices)
{
    Start({"PROJECT=" + Path("prod.prj")});
    const QRegularExpression complete(R"(^0\|Auto Program: Complete \((.+) programmed this session\) - \d\d:\d\d$)");
    auto counted = [&]() -> std::string {
        const QRegularExpressionMatch m = complete.match(QString::fromStdString(main->StatusText()));
        return m.hasMatch() ? m.captured(1).toStdString() : "not complete: " + main->StatusText();
    };
    prompts.YesNoAnswer = true;  // "Are you sure you want to cancel the operation?"

    AutoProgram();
    EXPECT_EQ(counted(), "1 device");

    // Board 2: aborted while its Flash is written.
    main->ClearStatusLog();
    bool aborted = false;
    AutoProgram([&] {
        if (!aborted && main->StatusText().rfind("1|Flash: Programming", 0) == 0 && main->ProgressBar()->value() > 0) {
            aborted = true;
            main->ResetButtonClick();
        }
    });
    ASSERT_TRUE(aborted);
    EXPECT_EQ(main->StatusText().rfind("2|Operation Cancelled by user", 0), 0u) << main->StatusText();
    EXPECT_TRUE(LogHas("Auto Program: stopped at \"Program Flash Memory\""));

    AutoProgram();
    EXPECT_EQ(counted(), "2 devices");

    // Board 4: the target loses power once the number is stamped, after the erase.
    main->ClearStatusLog();
    AutoProgram([&] {
        if (Project().SerialIncremented())
            sim->Board().ExternalPower = false;
    });
    EXPECT_EQ(main->StatusText().rfind("2|QUELTA-U: Flash: Programming Failed at 0x", 0), 0u) << main->StatusText();
    EXPECT_TRUE(LogHas("Erase: Complete"));
    EXPECT_TRUE(LogHas("Auto Program: stopped at \"Program Flash Memory\""));
    sim->Board().ExternalPower = true;

    AutoProgram();
    EXPECT_EQ(counted(), "3 devices");
}

// A board whose chip is not the project's device (or that no device has):
// the run stops at its detection, before its first step, whatever the
// answer to the device question; nothing reaches the chip, the fuse and lock
// steps included, and the board counts as one that failed before the chip.
TEST_F(AutoProgramRun, ARunOnAnotherChipStopsBeforeItsFirstStep)
{
    const std::string prj = Path("prod.prj");
    const std::string otherChip = "2|QUELTA-U: ATmega64 detected instead of ATmega128 - nothing was written";
    struct Case {
        const char* Name;
        std::array<uint8_t, 3> Signature;
        const char* Answer;      // the device question's button; null: no question
        std::string Line;        // the run's error line
        std::string DeviceAfter; // the window's device once the run has unwound
    };
    const Case cases[] = {
        {"an ATmega64, No", {0x1E, 0x96, 0x02}, "No", otherChip, "ATmega128"},
        {"an ATmega64, Yes", {0x1E, 0x96, 0x02}, "Yes", otherChip, "ATmega64"},
        {"an unknown signature", {0x1E, 0x12, 0x34}, nullptr,
         "2|QUELTA-U: Unknown device signature 1E1234 - nothing was written", "ATmega128"},
    };
    const std::string original = ReadFile(prj);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(prj, std::ios::binary) << original;  // the series starts at 0x100 again
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
        Start({"PROJECT=" + prj});
        ASSERT_NE(main->FuseEditor(), nullptr);
        // Fuse and lock steps too, with bytes the chip does not hold.
        TAutoProgramSteps steps = LoadAutoProgramSteps(*main->Settings());
        steps[apsFusesFirst] = steps[apsProgramFuses] = steps[apsProgramLockBits] = true;
        SaveAutoProgramSteps(*main->Settings(), steps);
        main->FuseEditor()->SetFuseBits(TFuseByte::Low, "11100001");
        main->FuseEditor()->SetFuseBits(TFuseByte::Lock, "11111100");
        // The last board's program and data, on the chip.
        AvrSerialTarget& chip = sim->Target();
        std::fill(chip.Flash().begin(), chip.Flash().end(), 0x5A);
        std::fill(chip.EEPROM().begin(), chip.EEPROM().end(), 0xA5);
        const uint64_t erases = chip.ChipErases();
        const uint8_t low = chip.LowFuse(), lock = chip.LockBits();
        const std::string project = ReadFile(prj);
        chip.SetSignature(c.Signature);
        main->ClearStatusLog();
        prompts.Modals.clear();
        prompts.Shown.clear();
        std::string deviceWhileAsked;
        prompts.OnModal = [&](QDialog& dialog) {
            auto* question = qobject_cast<TMsgDlg*>(&dialog);
            ASSERT_NE(question, nullptr) << dialog.windowTitle().toStdString();
            ASSERT_NE(c.Answer, nullptr);
            deviceWhileAsked = main->CurrentProject()->Device->Name;
            (std::string(c.Answer) == "Yes" ? question->MsgDlgButton : question->Button1)->click();
        };
        AutoProgram();
        EXPECT_TRUE(LogHas(c.Line.substr(2)));
        if (c.Answer) {
            EXPECT_EQ(prompts.Modals, QStringList{"Different Device Detected!"});
            EXPECT_EQ(deviceWhileAsked, "ATmega128");
        } else {
            EXPECT_TRUE(prompts.Modals.isEmpty());
            EXPECT_TRUE(prompts.Shown.contains(
                "Message: Unkown Device detected. Disable Auto Speed Set in Setup and - Slow down Programmer in Setup"));
        }
        if (c.DeviceAfter == "ATmega128")
            EXPECT_EQ(main->StatusText(), c.Line);
        EXPECT_EQ(main->CurrentProject()->Device->Name, c.DeviceAfter);
        EXPECT_FALSE(LogHas("Auto Program: Complete"));
        EXPECT_FALSE(LogHas("Erase")) << "a step ran";
        EXPECT_EQ(chip.ChipErases(), erases);
        EXPECT_TRUE(std::all_of(chip.Flash().begin(), chip.Flash().end(), [](uint8_t b) { return b == 0x5A; }));
        EXPECT_TRUE(std::all_of(chip.EEPROM().begin(), chip.EEPROM().end(), [](uint8_t b) { return b == 0xA5; }));
        EXPECT_EQ(chip.LowFuse(), low);
        EXPECT_EQ(chip.LockBits(), lock);
        // A failed board: not counted, its number not used.
        EXPECT_EQ(Project().DevicesProgrammed(), 0);
        EXPECT_EQ(Project().Serial().Number, 0x0100u);
        EXPECT_EQ(ReadFile(prj), project);
        EXPECT_FALSE(main->AutoProgramming());
        EXPECT_FALSE(main->Programmer()->InAutoProgram);
        prompts.OnModal = {};

        // The next board, with the project's device, is the first one programmed and gets the first number.
        if (c.DeviceAfter == "ATmega128") {
            chip.SetSignature({0x1E, 0x97, 0x02});
            AutoProgram();
            EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (1 device programmed this session)", 0), 0u)
                << main->StatusText();
            EXPECT_EQ(TargetFlash(0x1000, 2), "0101");
            EXPECT_EQ(chip.LowFuse(), 0xE1);
        }
        CloseWindow();
    }
}

// A confirmed Abort ends the run as an aborted board whenever it comes: at
// any moment a step's line is up before its first progress report, and at
// any moment of the Erase, which reports no progress and looks at the Abort
// before it sends its command. The step in progress is the last one; the
// number follows the rule for aborted boards (given back before the write
// that holds it began, else kept used).
TEST_F(AutoProgramRun, AnAbortAtAnyMomentOfAStepEndsTheRun)
{
    Start({"PROJECT=" + Path("prod.prj")});
    struct Step {
        std::string Line;     // the step's busy line
        std::string Stopped;  // the log line that says where the run stopped
        std::string Next;     // the next step's busy line, which never comes
        bool NumberUsed;      // the board's number stays used
    };
    const Step runSteps[] = {
        {"Erase: Erasing Device", "Auto Program: stopped at \"Erase Device\"", "Flash: Programming", false},
        {"Flash: Programming", "Auto Program: stopped at \"Program Flash Memory\"", "Flash: Verifying", true},
        {"Flash: Verifying", "Auto Program: stopped at \"Flash Verification\"", "EEPROM: Programming", true},
        {"EEPROM: Programming", "Auto Program: stopped at \"Program EEPROM Memory\"", "EEPROM: Verifying", true},
        {"EEPROM: Verifying", "Auto Program: stopped at \"EEPROM Verification\"", "Putting target in run mode", true},
    };
    // The moments a click can come: the events the window processes while a
    // step's line is up and it has reported no progress yet (its first report
    // gives the progress bar the step's own total), on a board run to its end.
    struct Moments {
        std::string Line;
        int Maximum = -1;  // the progress bar's when the line came up
        bool Before()
        {
            if (main->StatusText() != "1|" + Line) {
                Maximum = -1;
                return false;
            }
            const QProgressBar& bar = *main->ProgressBar();
            if (Maximum < 0)
                Maximum = bar.maximum();
            return bar.value() == 0 && (bar.maximum() == Maximum || bar.maximum() == 1);
        }
        std::unique_ptr<TestMain>& main;
    };
    std::map<std::string, int> moments;
    {
        std::vector<Moments> watches;
        for (const Step& step : runSteps)
            watches.push_back({step.Line, -1, main});
        AutoProgram([&] {
            for (Moments& watch : watches)
                moments[watch.Line] += watch.Before();
        });
    }
    ASSERT_EQ(main->StatusText().rfind("0|Auto Program: Complete (1 device programmed this session)", 0), 0u)
        << main->StatusText();

    prompts.YesNoAnswer = true;  // "Are you sure you want to cancel the operation?"
    for (const Step& step : runSteps) {
        ASSERT_GT(moments[step.Line], 0) << step.Line;
        for (int moment = 1; moment <= moments[step.Line]; ++moment) {
            SCOPED_TRACE(step.Line + ", moment " + std::to_string(moment));
            main->ClearStatusLog();
            prompts.Shown.clear();
            const uint32_t number = Project().Serial().Number;
            const uint64_t erases = sim->Target().ChipErases();
            Moments watch{step.Line, -1, main};
            int seen = 0;
            bool clicked = false;
            AutoProgram([&] {
                if (!clicked && watch.Before() && ++seen == moment) {
                    clicked = true;
                    main->ResetButtonClick();  // the button reads "Abort"
                }
            });
            ASSERT_TRUE(clicked);
            EXPECT_TRUE(prompts.Shown.contains("YesNo: Are you sure you want to cancel the operation?"));
            EXPECT_EQ(main->StatusText(), "2|Operation Cancelled by user");
            EXPECT_TRUE(LogHas(step.Stopped));
            EXPECT_FALSE(LogHas(step.Next)) << "a step ran after the Abort";
            if (step.Line == "Erase: Erasing Device")
                EXPECT_EQ(sim->Target().ChipErases(), erases) << "the erase was sent after the Abort";
            EXPECT_FALSE(LogHas("Auto Program: Complete"));
            EXPECT_EQ(Project().DevicesProgrammed(), 1);
            EXPECT_EQ(Project().Serial().Number, number + (step.NumberUsed ? 1 : 0));
            EXPECT_EQ(LogHas("Serial Number: " + HexNumber(number + 1) + " stays used"), step.NumberUsed);
            EXPECT_FALSE(main->AutoProgramming());
            EXPECT_FALSE(main->AbortRequested()) << "left over for the next operation";
        }
    }
    // The next board is the second one programmed.
    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (2 devices programmed this session)", 0), 0u)
        << main->StatusText();
}

// The usual habit: F5, then the board is seated. With Auto Target Detect on
// the run's detection tries again until the board answers; the run keeps
// its state through the failed tries, so an Abort confirmed at its Erase
// ends it there (the erase is not sent) and the board is not counted.
TEST_F(AutoProgramRun, ARunThatWaitedForTheBoardEndsAtAnAbortDuringItsErase)
{
    // A board without the power switch: a lead without a target does not answer.
    sim->SetPowerSwitchFitted(false);
    const auto fitted = qScopeGuard([this] { sim->SetPowerSwitchFitted(true); });
    Start({"PROJECT=" + Path("prod.prj")});
    main->SetToggle(TViewToggle::AutoTargetDetect, true);
    prompts.YesNoAnswer = true;  // "Are you sure you want to cancel the operation?"
    sim->Board().ExternalPower = false;
    const uint64_t erases = sim->Target().ChipErases();
    int tries = 0;
    bool runFlagAtErase = false, clicked = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const std::string status = main->StatusText();
        if (status == "1|Device not found - Auto Detecting Target " + std::to_string(tries) && ++tries == 3)
            sim->Board().ExternalPower = true;  // seated
        if (!clicked && status == "1|Erase: Erasing Device") {
            clicked = true;
            runFlagAtErase = main->AutoProgramming();
            main->ResetButtonClick();  // the button reads "Abort"
        }
    });
    watcher.start();
    Run("AutoProgram");
    watcher.stop();
    ASSERT_EQ(tries, 3);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(runFlagAtErase) << "the run lost its state while it waited for the board";
    EXPECT_EQ(main->StatusText(), "2|Operation Cancelled by user");
    EXPECT_TRUE(LogHas("Auto Program: stopped at \"Erase Device\""));
    EXPECT_EQ(sim->Target().ChipErases(), erases);
    for (const char* after : {"Flash: Programming", "Flash: Verifying", "EEPROM: Programming", "Auto Program: Complete"})
        EXPECT_FALSE(LogHas(after)) << after;
    EXPECT_EQ(Project().DevicesProgrammed(), 0);
    EXPECT_FALSE(main->AutoProgramming());
    EXPECT_FALSE(main->Programmer()->InAutoProgram);
    EXPECT_FALSE(main->AbortRequested()) << "left over for the next operation";
}

TEST_F(AutoProgramRun, AnImageTheProjectNamesNoFileForHoldsNothingOfTheLastJob)
{
    // Each case: the job before names both files; the next one names one of them.
    struct Case {
        const char* named;  // the key the next job has
        bool eeprom;        // the image it names no file for
    } cases[] = {{"FLASHFILE", true}, {"EEPROMFILE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Start({"PROJECT=" + Path("prod.prj")});
        ASSERT_EQ(main->CurrentProject()->EEPROM.FileName, Path("prod.eep"));
        {
            std::ofstream out(Path("next.prj"));
            out << "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\n" << c.named << "="
                << Path(c.eeprom ? "prod.hex" : "prod.eep")
                << "\r\n[AUTOPROGRAM]\r\n0=True\r\n6=True\r\n8=True\r\n[PROJECT]\r\nVersion=2\r\n";
        }
        main->Answer = Path("next.prj");
        Run("LoadWorkSpace");
        EXPECT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
        const THexList& image = c.eeprom ? main->CurrentProject()->EEPROM : main->CurrentProject()->Flash;
        EXPECT_EQ(image.FileName, "");
        EXPECT_EQ(main->ImageFiles()->ReloadFileName(c.eeprom), "");
        EXPECT_EQ(image.UsedSize(), 0);

        // Reload Files, Program Flash, Program EEPROM: nothing of the last job reaches the chip.
        std::vector<uint8_t>& chip = c.eeprom ? sim->Target().EEPROM() : sim->Target().Flash();
        std::fill(chip.begin(), chip.end(), 0xFF);
        AutoProgram();
        EXPECT_TRUE(std::all_of(chip.begin(), chip.end(), [](uint8_t b) { return b == 0xFF; }));
        CloseWindow();
    }
}

TEST_F(AutoProgramRun, RelativeImageNamesAreFoundBesideTheProjectWhereverTheProgramStarted)
{
    // A job whose project names its files relative to its folder; the folder
    // the program is started in holds other files of the same names.
    const std::string job = Path("job"), elsewhere = Path("elsewhere");
    for (const std::string& folder : {job + "/data", elsewhere + "/data"})
        std::filesystem::create_directories(folder);
    const std::vector<uint8_t> jobCode = Pattern(64, 0x10), jobData = Pattern(16, 0x50);
    WriteHex(job + "/rel.hex", jobCode);
    WriteHex(job + "/data/rel.eep", jobData);
    WriteHex(elsewhere + "/rel.hex", Pattern(64, 0x90));
    WriteHex(elsewhere + "/data/rel.eep", Pattern(16, 0xA0));
    WriteFile(job + "/board.prj", "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=rel.hex\r\n"
                                  "EEPROMFILE=data/rel.eep\r\n[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n6=True\r\n8=True\r\n"
                                  "[PROJECT]\r\nVersion=2\r\n");
    TStartFolder started(elsewhere);

    struct Case {
        const char* how;
        std::function<void()> load;
    } cases[] = {
        {"File > Load Project Settings",
         [&] {
             Start();
             main->Answer = job + "/board.prj";
             Run("LoadWorkSpace");
         }},
        {"command line", [&] { Start({"PROJECT=../job/board.prj"}); }},
        {"a later start's hand-over",
         [&] {
             Start();
             main->ActivationRequested(QString::fromStdString(job), "board.prj");
             ASSERT_TRUE(WaitFor([&] { return main->ProjectFileName() == job + "/board.prj" && !main->Busy(); },
                                 SimulatorWaitMs));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        PrepareBench();
        c.load();
        EXPECT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
        const TZarvoProject& images = *main->CurrentProject();
        // (The command line's "elsewhere/../job" is left for the system to follow.)
        EXPECT_TRUE(std::filesystem::equivalent(images.Flash.FileName, job + "/rel.hex")) << images.Flash.FileName;
        EXPECT_TRUE(std::filesystem::equivalent(images.EEPROM.FileName, job + "/data/rel.eep"))
            << images.EEPROM.FileName;
        EXPECT_EQ(images.Flash.GetValue(63), jobCode[63]);
        EXPECT_EQ(images.EEPROM.GetValue(15), jobData[15]);
        // The run's Reload Files step reads the same files.
        AutoProgram();
        EXPECT_EQ(Line(), "0|Auto Program: Complete (1 device programmed this session)");
        EXPECT_EQ(TargetFlash(0, 64), HexOf(jobCode.data(), jobCode.size()));
        EXPECT_EQ(HexOf(sim->Target().EEPROM().data(), 16), HexOf(jobData.data(), jobData.size()));
    }

    // Saved, the names stay as written; a copy in another folder names the
    // same files from there, and loads them.
    main->Answer = job + "/board.prj";
    Run("SaveWorkspace");
    TIniFile saved{std::filesystem::path(job + "/board.prj")};
    EXPECT_EQ(saved.ReadString("CONFIG", "FLASHFILE"), "rel.hex");
    EXPECT_EQ(saved.ReadString("CONFIG", "EEPROMFILE"), "data/rel.eep");
    std::filesystem::create_directories(Path("copies"));
    main->Answer = Path("copies") + "/board.prj";
    Run("SaveWorkspace");
    TIniFile copy{std::filesystem::path(Path("copies") + "/board.prj")};
    EXPECT_EQ(copy.ReadString("CONFIG", "FLASHFILE"), "../job/rel.hex");
    EXPECT_EQ(copy.ReadString("CONFIG", "EEPROMFILE"), "../job/data/rel.eep");
    Start();
    main->Answer = Path("copies") + "/board.prj";
    Run("LoadWorkSpace");
    EXPECT_EQ(main->StatusText(), "0|Workspace loaded successfully - 00:00");
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(63), jobCode[63]);
    EXPECT_EQ(main->CurrentProject()->EEPROM.GetValue(15), jobData[15]);
}

TEST_F(AutoProgramRun, AfterAFailedLoadTheImagesAndASaveNameTheNewProjectsFiles)
{
    Start({"PROJECT=" + Path("prod.prj")});
    ASSERT_EQ(main->CurrentProject()->Flash.FileName, Path("prod.hex"));
    // The next job's files are not there (yet): its project names them relative to itself.
    const std::string next = "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=new.hex\r\n"
                             "EEPROMFILE=new.eep\r\n[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n6=True\r\n"
                             "[PROJECT]\r\nVersion=2\r\n";
    WriteFile(Path("next.prj"), next);
    main->Answer = Path("next.prj");
    Run("LoadWorkSpace");
    EXPECT_EQ(main->StatusText(),
              "2|Project Load: not loaded: EEPROM file " + Path("new.eep") + ", Flash file " + Path("new.hex"));
    TImageFiles& images = *main->ImageFiles();
    for (bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "Flash");
        const std::string file = Path(eeprom ? "new.eep" : "new.hex");
        const THexList& image = eeprom ? main->CurrentProject()->EEPROM : main->CurrentProject()->Flash;
        EXPECT_EQ(image.FileName, file);
        EXPECT_EQ(images.ReloadFileName(eeprom), file);
        EXPECT_EQ(images.BufferState(eeprom), TImageFiles::TBufferState::LoadFailed);
        // The caption shortens a path too wide for it (the temporary folder's name decides).
        EXPECT_EQ(images.CaptionText(eeprom),
                  std::string(eeprom ? "EEPROM: " : "Flash: ") +
                      TImageFiles::ShortenPath(file, main->font(), TImageFiles::CaptionPathWidth) +
                      " not loaded - buffer marked failed");
        EXPECT_TRUE(image.AllBlank()) << "nothing of the last job's file is left in the buffer";
    }
    if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
        main->grab().save(QString::fromLocal8Bit(folder) + "/failed-project-load.png");

    // Saved, the project names its own files; loaded again, it does not bring the old job back.
    Run("SaveWorkspace");
    const std::string saved = ReadFile(Path("next.prj"));
    EXPECT_NE(saved.find("FLASHFILE=new.hex\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("EEPROMFILE=new.eep\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("prod."), std::string::npos) << saved;
    Start({"PROJECT=" + Path("next.prj")});
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("new.hex"));
    EXPECT_TRUE(main->CurrentProject()->Flash.AllBlank());

    // A run reloads the named files, finds none and writes nothing.
    AutoProgram();
    EXPECT_EQ(main->StatusText().rfind("2|Auto Program: Cancelled", 0), 0u) << main->StatusText();
    EXPECT_TRUE(std::all_of(sim->Target().Flash().begin(), sim->Target().Flash().end(),
                            [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(AutoProgramRun, AnOldConfigurationBringsNothingOfTheLastProjectsFilesOrSerialNumbers)
{
    const std::vector<uint8_t> other = Pattern(0x100, 0x77);
    WriteHex(Path("other.hex"), other);
    const std::string prod = ReadFile(Path("prod.prj"));
    // A configuration that names only a Flash file; one of them keeps a running number of its own.
    const std::string key = OldConfigurationRoots.at(0) + "Line 2";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> serial;
        TAutoProgramSteps steps;
        std::string numberAt0x200;
    } cases[] = {
        {"no numbering of its own", {}, StepsOf({apsReloadFiles, apsErase, apsSerialNumber, apsProgramFlash}), "FFFF"},
        {"a number of its own",
         {{"SERIALNUMBER", "16"}, {"SERIALLOC", "512"}, {"SERIALMODE", "1"}},
         StepsOf({apsReloadFiles, apsErase, apsSerialNumber, apsProgramFlash}),
         "0011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryDeleteKey(key);
        TISPSettings configuration;
        std::vector<std::pair<const char*, std::string>> values = {
            {"DEVICE", "ATmega128"}, {"HARDWARE", "QUELTA-U"}, {"FLASHFILE", Path("other.hex")}};
        values.insert(values.end(), c.serial.begin(), c.serial.end());
        for (const auto& [name, value] : values)
            configuration.WriteSetting("CONFIG", name, TSettingValue(value), 0);
        for (int step : {apsReloadFiles, apsErase, apsSerialNumber, apsProgramFlash, apsProgramEEPROM})
            configuration.WriteSetting("AUTOPROGRAM", std::to_string(step), TSettingValue(std::string("True")), 0);
        configuration.WriteSetting("PROJECT", "Version", TSettingValue(std::string("2")), 0);
        configuration.SaveSettings(key, false, 0);

        Start({"PROJECT=" + Path("prod.prj")});
        ASSERT_EQ(main->CurrentProject()->EEPROM.FileName, Path("prod.eep"));
        PrepareBench();
        bool loaded = false;
        Guarded([&] { loaded = main->OldConfigImport()->LoadConfiguration(key); });
        ASSERT_TRUE(loaded) << main->StatusText();
        EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("other.hex"));
        EXPECT_EQ(main->CurrentProject()->EEPROM.FileName, "");
        EXPECT_EQ(main->ImageFiles()->ReloadFileName(true), "");
        EXPECT_TRUE(main->CurrentProject()->EEPROM.AllBlank());
        EXPECT_EQ(Project().Serial().Mode, c.serial.empty() ? smDisabled : smFlash);
        EXPECT_EQ(Project().SerialProjectFile(),
                  c.serial.empty() ? std::string() : RegistryValuesFile(key + "\\CONFIG").string());

        // The configuration's Program EEPROM step finds nothing to write: no run.
        AutoProgram();
        EXPECT_EQ(main->StatusText().rfind("2|Auto Program: Cancelled - \"Program EEPROM Memory\": EEPROM Buffer is "
                                           "Empty",
                                           0),
                  0u)
            << main->StatusText();
        // Without it the board gets the configuration's Flash file and number, nothing of the project before.
        SaveAutoProgramSteps(*main->Settings(), c.steps);
        AutoProgram();
        EXPECT_EQ(Line(), "0|Auto Program: Complete (1 device programmed this session)");
        EXPECT_EQ(TargetFlash(0, 0x100), HexOf(other.data(), other.size()));
        EXPECT_EQ(TargetFlash(0x1000, 2), "FFFF") << "no number where the project before put its own";
        EXPECT_EQ(TargetFlash(0x200, 2), c.numberAt0x200);
        EXPECT_TRUE(std::all_of(sim->Target().EEPROM().begin(), sim->Target().EEPROM().end(),
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(ReadFile(Path("prod.prj")), prod) << "the project before keeps its number";
        if (!c.serial.empty()) {
            TIniFile stored{RegistryValuesFile(key + "\\CONFIG")};
            EXPECT_EQ(stored.ReadString("CONFIG", "SERIALNUMBER"), "17");
        }
    }
}

// The IDE's build rewrote the project the window holds (Relvo names the new
// build) and hands it over: the new build is loaded, whether the window
// held an edited fuse (Save writes the edit into the file and keeps the
// IDE's names) or a board's number was stored into the file meanwhile (the
// store does not make the rewritten file the window's).
TEST_F(AutoProgramRun, AHandOverAfterTheIDERewroteTheProjectLoadsTheNewBuild)
{
    const std::vector<uint8_t> before = Pattern(0x100, 0x11), build = Pattern(0x100, 0x22);
    WriteHex(Path("teiler.hex"), before);
    WriteHex(Path("serie.hex"), build);
    const std::string serie = Path("serie.prj");
    struct Case {
        const char* What;
        bool FuseEdited;
        bool BoardFirst;  // a board is programmed between the rewrite and the hand-over
        std::string Number;
    } cases[] = {{"a fuse edited, answered Save", true, false, "0101"}, {"a number stored first", false, true, "0102"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(serie, "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=" + Path("teiler.hex") +
                             "\r\nFUSES=11100001\r\nSERIALNUMBER=256\r\nSERIALLOC=4096\r\nSERIALMODE=1\r\n"
                             "SERIALSIZE=0\r\n[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n5=True\r\n6=True\r\n7=True\r\n"
                             "[PROJECT]\r\nVersion=2\r\n");
        Start({"PROJECT=" + serie});
        ASSERT_EQ(main->CurrentProject()->Flash.FileName, Path("teiler.hex"));
        if (c.FuseEdited)
            main->FuseEditor()->SetFuseBits(TFuseByte::Low, "10100001");
        prompts.Shown.clear();
        prompts.SaveAnswer = TSaveAnswer::Save;

        // The IDE runs Relvo on its project; Relvo's start of the programmer
        // is handed to the running window.
        std::vector<std::string> handOver;
        auto handItOver = [&] {
            const size_t lines = main->StatusLog().size();
            main->ActivationRequested(QDir::currentPath(), QString::fromStdString(handOver.at(1)));
            ASSERT_TRUE(WaitFor([&] { return main->StatusLog().size() > lines && !main->Busy(); }, SimulatorWaitMs));
        };
        TRelvoHere relvo;
        relvo.Start = [&](const std::vector<std::string>& args) {
            handOver = args;
            if (!c.BoardFirst)
                handItOver();
        };
        EXPECT_EQ(RunRelvo({"QUELTA-U", "ATMEGA128", serie}, relvo), 0);
        if (c.BoardFirst) {
            AutoProgram();
            ASSERT_EQ(Line(), "0|Auto Program: Complete (1 device programmed this session)");
            EXPECT_EQ(TIniFile(serie).ReadString("CONFIG", "SERIALNUMBER"), "257");
            handItOver();
        }
        EXPECT_EQ(prompts.Shown.filter("SaveDiscardCancel").size(), c.FuseEdited ? 1 : 0)
            << prompts.Shown.join("\n").toStdString();
        EXPECT_EQ(main->StatusLog().back().rfind("Workspace loaded successfully", 0), 0u) << main->StatusLog().back();
        EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("serie.hex"));
        EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0xFF), build[0xFF]);
        const TIniFile saved{std::filesystem::path(serie)};
        EXPECT_EQ(ProjectImagePath(serie, saved.ReadString("CONFIG", "FLASHFILE")), Path("serie.hex"));
        EXPECT_EQ(saved.ReadString("CONFIG", "FUSES"), c.FuseEdited ? "10100001" : "11100001");
        EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), c.FuseEdited ? "10100001" : "11100001");

        // The next board gets the new build.
        PrepareBench();
        AutoProgram();
        EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete", 0), 0u) << main->StatusText();
        EXPECT_EQ(TargetFlash(0, 0x100), HexOf(build.data(), build.size()));
        EXPECT_EQ(TargetFlash(0x1000, 2), c.Number);
    }
}

// A key a person adds to the loaded project or to a settings file while
// the window is open is kept by the next save of either.
TEST_F(ProjectWindow, KeysAddedWhileTheWindowIsOpenAreKeptByTheNextSave)
{
    const std::string job = Path("job.prj");
    WriteFile(job, "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFUSES=11100001\r\n[PROJECT]\r\nVersion=2\r\n");
    Start({"PROJECT=" + job});
    const std::filesystem::path environment = RegistryValuesFile(EnvironmentKey + "\\ENVIRONMENT");
    ASSERT_TRUE(std::filesystem::exists(environment));
    for (const auto& [file, section, key] : {std::tuple{std::filesystem::path(job), "CONFIG", "NOTE"},
                                             std::tuple{environment, "ENVIRONMENT", "MYKEY"}}) {
        TIniFile edited{file};
        edited.WriteString(section, key, "bench 3");
        edited.Save();
    }
    main->FuseEditor()->SetFuseBits(TFuseByte::Low, "11100100");
    main->Answer = job;
    Run("SaveWorkspace");
    ASSERT_EQ(Line(), "0|Workspace Saved successfully");
    const TIniFile saved{std::filesystem::path(job)};
    EXPECT_EQ(saved.ReadString("CONFIG", "NOTE"), "bench 3");
    EXPECT_EQ(saved.ReadString("CONFIG", "FUSES"), "11100100");

    // Exit saves the settings.
    CloseWindow();
    const TIniFile settings{environment};
    EXPECT_EQ(settings.ReadString("ENVIRONMENT", "MYKEY"), "bench 3");
    EXPECT_EQ(settings.ReadString("ENVIRONMENT", "LASTDEVICE"), "ATmega128");
}

// A setting changed in the window and, differently, in the file since the
// load is asked about before a save (No, the default, keeps the file's and
// the window's stays unsaved); what only the file changed stays.
TEST_F(ProjectWindow, ASettingChangedHereAndInTheFileIsAskedAbout)
{
    const std::string job = Path("job.prj");
    const std::string question =
        SaveConflictQuestion(job, {{"CONFIG", "FUSES", std::string("11100100"), std::string("11000001")}});
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No (Enter in the real box)");
        WriteFile(job, "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFUSES=11100001\r\n"
                       "[PROJECT]\r\nVersion=2\r\n");
        Start({"PROJECT=" + job});
        main->FuseEditor()->SetFuseBits(TFuseByte::Low, "11100100");
        WriteFile(job, "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFUSES=11000001\r\nNOTE=bench 3\r\n"
                       "[PROJECT]\r\nVersion=2\r\n");
        QString defaultButton;
        prompts.OnYesNo = {};
        prompts.YesNoAnswer = true;
        if (!yes)
            AnswerInTheRealBoxWithEnter(prompts, main.get(), defaultButton, "save-conflict.png");
        prompts.Shown.clear();
        main->Answer = job;
        Run("SaveWorkspace");
        EXPECT_EQ(prompts.Shown, QStringList{"YesNo: " + QString::fromStdString(question)});
        const TIniFile saved{std::filesystem::path(job)};
        EXPECT_EQ(saved.ReadString("CONFIG", "FUSES"), yes ? "11100100" : "11000001");
        EXPECT_EQ(saved.ReadString("CONFIG", "NOTE"), "bench 3");
        EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "11100100");
        const bool marked = main->windowTitle().contains("edited, not saved");
        EXPECT_EQ(marked, !yes) << main->windowTitle().toStdString();
        if (!yes) {
            EXPECT_EQ(defaultButton, "No");
            // The next save asks again.
            prompts.Shown.clear();
            Run("SaveWorkspace");
            EXPECT_EQ(prompts.Shown, QStringList{"YesNo: " + QString::fromStdString(question)});
        }
        prompts.OnYesNo = {};
    }
}

// Exit saves the settings twice (before and after the programmer lets
// go): a setting changed here and, differently, in the settings file since
// is asked about once, and No keeps the file's.
TEST_F(ProjectWindow, ExitAsksOnceAboutASettingChangedHereAndInTheSettingsFile)
{
    Start();
    const std::filesystem::path environment = RegistryValuesFile(EnvironmentKey + "\\ENVIRONMENT");
    ASSERT_TRUE(std::filesystem::exists(environment));
    {
        // Another window's exit meanwhile.
        TIniFile other{environment};
        other.WriteString("ENVIRONMENT", "LASTDEVICE", "ATmega16");
        other.Save();
    }
    sim->Target().SetSignature({0x1E, 0x96, 0x02});
    Guarded([&] {
        main->SwitchToDevice("ATmega64", "QUELTA-U");
        main->EndOpDetected(main->Programmer()->DetectDevice());
    });
    ASSERT_EQ(main->CurrentProject()->Device->Name, "ATmega64");
    prompts.Shown.clear();
    prompts.OnYesNo = {};
    prompts.YesNoAnswer = false;
    EXPECT_TRUE(main->close());
    const QStringList asked = prompts.Shown.filter("YesNo");
    ASSERT_EQ(asked.size(), 1) << prompts.Shown.join("\n").toStdString();
    EXPECT_TRUE(asked[0].contains("[ENVIRONMENT] LASTDEVICE: \"ATmega64\" here, \"ATmega16\" in the file"))
        << asked[0].toStdString();
    EXPECT_EQ(TIniFile{environment}.ReadString("ENVIRONMENT", "LASTDEVICE"), "ATmega16");
}

// Import Old Configuration replaces the window's project as a project load
// does: an edited fuse is asked about first, Cancel keeps it and writes
// nothing, Save writes it into the project file.
TEST_F(ProjectWindow, ImportingAnOldConfigurationOverAnEditedProjectAsksFirst)
{
    const std::string job = Path("job.prj");
    WriteFile(job, "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFUSES=11100001\r\n[PROJECT]\r\nVersion=2\r\n");
    const std::string key = OldConfigurationRoots.at(0) + "Line 2";
    TISPSettings configuration;
    for (const auto& [name, value] : {std::pair{"DEVICE", "ATmega128"}, {"HARDWARE", "QUELTA-U"}, {"FUSES", "11100010"}})
        configuration.WriteSetting("CONFIG", name, TSettingValue(std::string(value)), 0);
    configuration.SaveSettings(key, false, 0);
    Start({"PROJECT=" + job});
    main->FuseEditor()->SetFuseBits(TFuseByte::Low, "11100100");
    const std::string before = ReadFile(job);
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* form = dynamic_cast<TLoadConfigForm*>(&dialog)) {
            form->lbselect->setCurrentRow(0);
            form->bOK->click();
        }
    };
    const QStringList question{QString::fromStdString(
        "SaveDiscardCancel: The settings of project " + job +
        " have changed since it was loaded or saved (fuse bits).\n\nSave them to the project file before the old "
        "configuration replaces them?")};

    prompts.SaveAnswer = TSaveAnswer::Cancel;
    Run("ImportoldQUELTAprojects1");
    EXPECT_EQ(prompts.Shown.filter("SaveDiscardCancel"), question);
    EXPECT_EQ(main->StatusText(), "2|Project Load: Cancelled - " + key + " was not loaded; the window keeps its edits");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "11100100");
    EXPECT_EQ(main->ProjectFileName(), job);
    EXPECT_EQ(ReadFile(job), before);

    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Save;
    Run("ImportoldQUELTAprojects1");
    EXPECT_EQ(prompts.Shown.filter("SaveDiscardCancel"), question);
    EXPECT_EQ(Line(), "0|Workspace loaded successfully");
    EXPECT_EQ(TIniFile(job).ReadString("CONFIG", "FUSES"), "11100100");
    EXPECT_EQ(main->ProjectFileName(), key);
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "11100010");
    prompts.OnModal = {};
}

TEST_F(ProjectWindow, TheSerialNumbersBaseComesBackWithTheProject)
{
    Start();
    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        form.RadioGroup1->button(sbDecimal)->click();
        form.heCurrentSerial->setText("1003");
        form.Button2->click();
    };
    Run("SeialNumbers1");
    ASSERT_EQ(Project().Serial().Number, 1003u);
    Guarded([&] { main->SaveProjectFile(Path("base.prj")); });

    prompts.OnModal = {};
    Start({"PROJECT=" + Path("base.prj")});
    int base = -1;
    QString shown;
    prompts.OnModal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        base = form.RadioGroup1->checkedId();
        shown = form.heCurrentSerial->text();
        form.Button1->click();
    };
    Run("SeialNumbers1");
    EXPECT_EQ(base, sbDecimal);
    EXPECT_EQ(shown, "1003");
}

TEST_F(ProjectWindow, EnterAtTheDifferentDeviceQuestionAfterAProjectLoadKeepsTheProject)
{
    Start();
    const std::vector<uint8_t> code = Pattern(64, 7);
    WriteHex(Path("job.hex"), code);
    {
        std::ofstream out(Path("job.prj"));
        out << "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=" << Path("job.hex") << "\r\n";
    }
    sim->Target().SetSignature({0x1E, 0x96, 0x02});  // an ATmega64 is on the connector
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog)) {
            msg->show();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(msg, &enter);
        }
    };
    main->Answer = Path("job.prj");
    Run("LoadWorkSpace");
    EXPECT_TRUE(prompts.Modals.contains("Different Device Detected!"));
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, Path("job.hex"));
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(63), code[63]);
}

// ---------------------------------------------------------------- dialogs

TEST_F(ProjectWindow, OptionsDialogDisablesWhatTheDeviceLacksAndStoresTheChoice)
{
    Start();
    prompts.OnModal = [](QDialog& dialog) {
        auto& options = dynamic_cast<TAutoProgramDialog&>(dialog);
        EXPECT_TRUE(options.StepEnabled(apsFusesFirst));
        EXPECT_TRUE(options.StepEnabled(apsCalibration));
        EXPECT_EQ(options.CheckListBox1->item(apsProgramFlash)->text(), "Program Flash Memory");
        options.CheckListBox1->item(apsErase)->setCheckState(Qt::Checked);
        options.CheckListBox1->item(apsRun)->setCheckState(Qt::Checked);
        options.scksel->setCurrentIndex(6);
        options.Button1->click();
    };
    Run("AutoProgramoptions");
    EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()),
              (TAutoProgramSteps{false, false, false, true, false, false, false, false, false, false, false, false,
                                 true}));
    EXPECT_EQ(SpeedIndex, 6);
    EXPECT_EQ(Setting("PROJECT", "Version"), "2");
}

TEST_F(ProjectWindow, SerialDialogCancelKeepsAndOkWrites)
{
    Start();
    TSerialNumbers serial;
    serial.Number = 0x1F;
    serial.Mode = smFlash;
    serial.Location = 0x100;
    Project().SetSerial(serial);

    // Clear, then Cancel: the numbering stays as it was.
    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        form.Button3->click();
        EXPECT_EQ(form.heCurrentSerial->text(), "0");
        form.Button1->click();
    };
    Run("SeialNumbers1");
    EXPECT_EQ(Project().Serial().Number, 0x1Fu);
    EXPECT_EQ(Project().Serial().Mode, smFlash);
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0x100), 0xFF);

    // Decimal shows 31; 4 bytes; OK writes 00 00 00 1F at 0x100.
    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        form.RadioGroup1->button(sbDecimal)->click();
        EXPECT_EQ(form.heCurrentSerial->text(), "31");
        form.rgSerialNumSize->button(2)->click();
        form.Button2->click();
    };
    Run("SeialNumbers1");
    EXPECT_EQ(Project().Serial().Number, 0x1Fu);
    const THexList& flash = main->CurrentProject()->Flash;
    EXPECT_EQ(flash.GetValue(0x100), 0x00);
    EXPECT_EQ(flash.GetValue(0x103), 0x1F);

    // The whole 32 bits survive the field losing the focus.
    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        form.RadioGroup1->button(sbHexadecimal)->click();
        form.heCurrentSerial->setText("FFFFFFF0");
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(form.heCurrentSerial, &out);
        EXPECT_EQ(form.heCurrentSerial->text(), "FFFFFFF0");
        form.Button2->click();
    };
    Run("SeialNumbers1");
    EXPECT_EQ(Project().Serial().Number, 0xFFFFFFF0u);
    EXPECT_EQ(flash.GetValue(0x100), 0xFF);
    EXPECT_EQ(flash.GetValue(0x103), 0xF0);

    // EEPROM mode with a location beyond the EEPROM image.
    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<TSerialNum&>(dialog);
        form.rgSerialNumMode->button(smEEPROM)->click();
        form.heSerialLocation->setText("2000");
        form.Button2->click();
    };
    prompts.Shown.clear();
    Run("SeialNumbers1");
    EXPECT_EQ(prompts.Shown, QStringList{"Error: Location is not valid! - Please enter another"});
}

TEST_F(ProjectWindow, SerialNumberFieldTakesEvery32BitNumberInEveryBase)
{
    Start();
    TSerialNum form(main.get());
    // Typed key by key, as the keyboard delivers it.
    auto type = [&form](const QString& text) {
        form.heCurrentSerial->clear();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(form.heCurrentSerial, &press);
        }
        return form.heCurrentSerial->text();
    };
    struct Case {
        int Base;
        QString Typed;
        QString Shown;   // what the field holds afterwards
        uint32_t Number;
    } cases[] = {
        {sbBinary, "1111111111111110", "1111111111111110", 0xFFFE},
        {sbBinary, QString(32, '1'), QString(32, '1'), 0xFFFFFFFF},
        {sbDecimal, "4294967295", "4294967295", 0xFFFFFFFF},
        {sbDecimal, "4294967296", "429496729", 429496729},  // beyond 32 bits: the last key is refused
        {sbOctal, "37777777777", "37777777777", 0xFFFFFFFF},
        {sbOctal, "40000000000", "4000000000", 0x20000000},
        {sbHexadecimal, "FFFFFFFF0", "FFFFFFFF", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        TSerialNumbers values;
        values.Mode = smFlash;
        values.SizeIndex = 2;
        values.Base = c.Base;
        form.SetValues(values);
        EXPECT_EQ(type(c.Typed).toStdString(), c.Shown.toStdString());
        EXPECT_EQ(form.Values().Number, c.Number);
    }
}

TEST_F(ProjectWindow, CalibrationCommandsReadAndPlace)
{
    Start();
    prompts.Shown.clear();
    Run("ReadCal");
    EXPECT_EQ(prompts.Shown,
              QStringList{"Message: Calibration Bytes are: \r\n0x000=A7\r\n0x001=AB\r\n0x002=B1\r\n0x003=B6"});
    EXPECT_EQ(prompts.Captions, QStringList{"Read Calibration Byte"});

    prompts.OnModal = [](QDialog& dialog) {
        auto& form = dynamic_cast<Tcalibrcform&>(dialog);
        EXPECT_EQ(form.Label3->text(), "The ATmega128 has 4 Calibration bytes");
        auto* base = form.findChild<QLabel*>("LocationBase");
        EXPECT_EQ(base ? base->text() : QString(), "(hexadecimal)") << "the location is read in hexadecimal";
        form.RadioButton4->click();
        form.HexEdit1->SetValue(0x10);
        form.Button1->click();
    };
    Run("calibrc");
    EXPECT_EQ(main->StatusText().rfind("0|Calibration byte(s): Added to selected location", 0), 0u);
    const THexList& eeprom = main->CurrentProject()->EEPROM;
    EXPECT_EQ(eeprom.GetValue(0x0D), 0xA7);
    EXPECT_EQ(eeprom.GetValue(0x10), 0xB6);
    EXPECT_EQ(Setting("Calibration", "Located"), "4");
    EXPECT_EQ(Setting("Calibration", "Location"), "16");
}

TEST_F(ProjectWindow, DialogsGrabbedForALook)
{
    const QByteArray folder = qgetenv("QUELTA_GRAB_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set QUELTA_GRAB_DIR to write the pictures";
    Start();
    TAutoProgramDialog options(main.get());
    options.SetSteps(LoadAutoProgramSteps(*main->Settings()));
    options.DisableStep(apsCalibration);
    options.scksel->setCurrentIndex(2);
    TSerialNum serial(main.get());
    TSerialNumbers values;
    values.Mode = smFlash;
    values.Number = 0x1234;
    serial.SetValues(values);
    Tcalibrcform calibration(main.get());
    calibration.Prepare("ATmega128", 4, 0x20000, 4096, {cmCustomFlash, 0x1FF00});
    for (auto [dialog, name] : {std::pair<QDialog*, const char*>{&options, "autoprogram.png"},
                                {&serial, "serial.png"}, {&calibration, "calibration.png"}}) {
        dialog->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(QString::fromLocal8Bit(folder) + "/" + name));
        dialog->hide();
    }
}

}  // namespace
