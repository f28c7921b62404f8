// Questions before the chip is touched, and nothing the user made lost, in
// the real main window (offscreen) over the real USB driver on the
// simulated programmer with an ATmega88: every question an auto-program run
// asks comes before its first step reaches the target, and No sends nothing;
// a production series asks each question once; commands that replace a
// buffer ask about edits no file holds, and the title marks such a buffer;
// a new program, verify or erase clears the marks of a failed verify.
#include "app/MainForm.h"
#include "app/fuses/FuseForms.h"
#include "app/project/AutoProgramSteps.h"
#include "app/viewer/hexview2.h"
#include "core/fuses/FuseModel.h"
#include "IntelFile.h"
#include "PickItem.h"
#include "SimulatorWindow.h"
#include "ViewerTyping.h"
#include "StepsOf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// The window with its file dialogs answered by the test.
class TestMain : public TMain {
public:
    using TMain::TMain;
    std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) override
    {
        ++Asked;
        if (Answer.empty())
            return std::nullopt;
        return TFileDialogAnswer{Answer, 1};
    }
    int Asked = 0;
    std::string Answer;
};

const char* const RunNote = "\n\nNo cancels this auto-program run before anything is sent to the chip.";
const char* const RstdisblBox = "GeneralOptions:RESET Pin is I/O (RSTDISBL)";
const char* const DwenBox = "GeneralOptions:Enable debugWire (DWEN)";

class RunQuestionsWindow : public SimulatorWindow<TestMain> {
protected:
    static void SetUpTestSuite() { StartSimulator("ATmega88"); }

    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        UseSettings("ATmega88");
        PrepareBench();
        sim->Target().SetLockBits(0xFF);
        program = Write("prog.hex", IntelFile(0, 256));
        data = Write("data.eep", IntelFile(0, 32));
        OpenWindow({}, 120000);
    }

    std::string Write(const std::string& name, const std::string& text) const
    {
        const std::string path = files.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void Guarded(const std::function<void()>& call)
    {
        main->RunGuarded(call);
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
    }

    void LoadFiles()
    {
        Guarded([this] {
            ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(program));
            ASSERT_TRUE(main->ImageFiles()->LoadEEPROMFile(data));
        });
    }

    // A bench seen in production: the file programmed, then read back (Shift+F6,
    // Ctrl+F6): the buffer holds the chip's data, not the file.
    void FlashBufferReadFromChip()
    {
        LoadFiles();
        Run("ProgramFlash");
        Run("ReadFlash");
        ASSERT_EQ(main->ImageFiles()->BufferState(false), TImageFiles::TBufferState::ReadFromChip);
    }

    void UseSteps(const TAutoProgramSteps& steps) { SaveAutoProgramSteps(*main->Settings(), steps); }

    template <class W>
    W* FuseWidget(const char* name)
    {
        W* w = main->FuseForm()->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Ticks a box of the fuse editor, answering its warning Yes.
    void Tick(const char* box)
    {
        prompts.YesNoAnswer = true;
        QCheckBox* check = FuseWidget<QCheckBox>(box);
        ASSERT_NE(check, nullptr);
        if (!check->isChecked())
            check->click();
        ASSERT_TRUE(check->isChecked());
    }

    void PickLockMode(const std::string& mode)
    {
        QComboBox* box = FuseWidget<QComboBox>("LB");
        ASSERT_NE(box, nullptr);
        if (!PickItem(*box, mode))
            FAIL() << "no lock mode " << mode;
    }

    // Types two hex digits over the first byte of a viewer, as a user does.
    void Type(THexWindow* viewer, const char* digits) { TypeOverFirstByte(*main, viewer, digits); }

    QStringList YesNos() const { return prompts.Shown.filter(QRegularExpression("^YesNo: ")); }
    bool LogHas(const std::string& start) const
    {
        const auto log = main->StatusLog();
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    std::string Title() const { return main->windowTitle().toStdString(); }

    QTemporaryDir files;
    std::string program, data;
};

// ---------------------------------------------------------------- auto program

// Each question a run may ask, answered No (Cancel for edits): asked before
// the run's first step reaches the chip, nothing sent, and the line says
// why the run was cancelled.
TEST_F(RunQuestionsWindow, EveryQuestionOfARunComesBeforeTheChipAndNoSendsNothing)
{
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        TAutoProgramSteps Steps;
        std::string Question;  // the start of the box's text
        std::string Reason;
    };
    const std::string readFromChip = "YesNo: The Flash buffer does not hold\n" + program +
                                     "\nIt holds data read from the chip (Ctrl+R reloads the file).\n\n"
                                     "Program it to the chip anyway?" + RunNote;
    const Case cases[] = {
        {"Flash buffer read from the chip after the file was programmed", [this] { FlashBufferReadFromChip(); },
         StepsOf({apsErase, apsProgramFlash, apsVerifyFlash}), readFromChip,
         "the Flash buffer was not confirmed for programming"},
        {"Flash buffer whose reload failed, verified",
         [this] {
             const std::string rebuilt = Write("rebuilt.hex", IntelFile(0, 256));
             Guarded([&] { ASSERT_TRUE(main->ImageFiles()->LoadFlashFile(rebuilt)); });
             Write("rebuilt.hex", ":10000000112233445566778899AABBCCDDEEFF0000\r\n:00000001FF\r\n");
             Guarded([this] { main->ImageFiles()->ReloadFlashExecute(); });
         },
         StepsOf({apsErase, apsVerifyFlash}),
         "YesNo: The Flash buffer does not hold\n" + files.filePath("rebuilt.hex").toStdString() +
             "\nIts load failed.\n\nVerify the chip against it anyway?" + RunNote,
         "the Flash buffer was not confirmed for verifying"},
        {"EEPROM buffer holding test data",
         [this] { Guarded([this] { main->Support()->RandomData1Click(); }); },
         StepsOf({apsErase, apsProgramEEPROM, apsVerifyEEPROM}),
         std::string("YesNo: The EEPROM buffer holds test data, not a file of yours.\n\nProgram it to the chip "
                     "anyway?") + RunNote,
         "the EEPROM buffer was not confirmed for programming"},
        {"lock mode 3",
         [this] {
             LoadFiles();
             PickLockMode("Mode 3");
         },
         StepsOf({apsErase, apsProgramFlash, apsVerifyFlash, apsProgramLockBits}),
         "YesNo: Are you sure you want to program the Lockbits in Mode 3 (No Further Reads or Writes)?",
         "No to \"Are you sure you want to program the Lockbits in Mode 3 (No Further Reads or Writes)?\""},
        {"RSTDISBL at Program Fuses",
         [this] {
             LoadFiles();
             Tick(RstdisblBox);
         },
         StepsOf({apsErase, apsProgramFlash, apsProgramFuses}),
         std::string("YesNo: ") + RstdisblQuestion + RunNote,
         "No to \"Are you sure you want to program the RSTDISABLE FUSE?\""},
        {"DWEN at Program fuses first", [this] { Tick(DwenBox); }, StepsOf({apsFusesFirst, apsErase}),
         "YesNo: Are you sure you want to program the DWEN FUSE?", "No to \"Are you sure you want to program the DWEN FUSE?\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWindow({}, 120000);
        c.Prepare();
        UseSteps(c.Steps);
        std::fill(sim->Target().Flash().begin(), sim->Target().Flash().end(), 0x5A);  // the last board's program
        const uint64_t erases = sim->Target().ChipErases();
        const uint8_t high = sim->Target().HighFuse();
        main->ClearStatusLog();
        prompts.Shown.clear();
        prompts.YesNoAnswer = false;
        Run("AutoProgram");
        ASSERT_EQ(YesNos().size(), 1) << prompts.Shown.join("\n").toStdString();
        EXPECT_EQ(YesNos()[0].left(static_cast<int>(c.Question.size())).toStdString(), c.Question);
        EXPECT_TRUE(YesNos()[0].endsWith(RunNote));
        EXPECT_EQ(main->StatusText(),
                  "2|Auto Program: Cancelled - " + c.Reason + "; nothing was sent to the chip");
        EXPECT_EQ(sim->Target().ChipErases(), erases);
        EXPECT_FALSE(LogHas("Erase")) << "a step ran";
        EXPECT_TRUE(std::all_of(sim->Target().Flash().begin(), sim->Target().Flash().end(),
                                [](uint8_t b) { return b == 0x5A; }));
        EXPECT_EQ(sim->Target().HighFuse(), high);
        EXPECT_EQ(sim->Target().LockBits(), 0xFF);
        EXPECT_FALSE(main->AutoProgramming());
        EXPECT_FALSE(main->Programmer()->InAutoProgram);
    }
}

// Edits in the viewers before a run whose Reload Files step would replace
// them: Save, Discard or Cancel first; Cancel leaves edits and chip alone,
// Discard runs.
TEST_F(RunQuestionsWindow, ACancelledRunCountsNoBoard)
{
    OpenWindow({}, 120000);
    FlashBufferReadFromChip();
    UseSteps(StepsOf({apsErase, apsProgramFlash, apsVerifyFlash}));
    prompts.YesNoAnswer = false;
    Run("AutoProgram");
    ASSERT_EQ(main->StatusText().rfind("2|Auto Program: Cancelled - ", 0), 0u) << main->StatusText();
    prompts.YesNoAnswer = true;
    Run("AutoProgram");
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (1 device programmed this session)", 0), 0u)
        << main->StatusText();
}

TEST_F(RunQuestionsWindow, EditsBeforeReloadFilesAreAskedAboutBeforeTheRun)
{
    LoadFiles();
    UseSteps(StepsOf({apsReloadFiles, apsErase, apsProgramFlash}));
    Type(main->FlashView(), "5A");
    ASSERT_EQ(main->CurrentProject()->Flash.GetValue(0), 0x5A);
    const uint64_t erases = sim->Target().ChipErases();
    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    Run("AutoProgram");
    EXPECT_EQ(prompts.Shown, QStringList{"SaveDiscardCancel: The Flash buffer has been edited since it was loaded, "
                                         "read or saved.\n\nSave the Flash buffer to a file before Reload Files "
                                         "replaces it?"});
    EXPECT_EQ(main->StatusText(), "2|Auto Program: Cancelled - the buffers hold edits that Reload Files would "
                                  "replace; nothing was sent to the chip");
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0), 0x5A);
    EXPECT_EQ(sim->Target().ChipErases(), erases);

    prompts.SaveAnswer = TSaveAnswer::Discard;
    Run("AutoProgram");
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (", 0), 0u) << main->StatusText();
    EXPECT_EQ(sim->Target().Flash()[0], 0x11) << "the file, reloaded";
}

// Five boards of one series: each question is asked once, on the first
// board, before its first step reaches the chip; the steps that would ask
// find the answer. Changed steps start a new series that asks again.
TEST_F(RunQuestionsWindow, AFiveBoardProductionRunAsksEachQuestionOnce)
{
    // The EEPROM holds test data, the Flash what was read from the chip.
    LoadFiles();
    Run("ProgramFlash");
    Guarded([this] { main->Support()->RandomData1Click(); });
    Run("ReadFlash");
    ASSERT_EQ(main->ImageFiles()->BufferState(true), TImageFiles::TBufferState::TestData);
    Tick(RstdisblBox);
    PickLockMode("Mode 3");
    const TAutoProgramSteps steps =
        StepsOf({apsErase, apsProgramFlash, apsVerifyFlash, apsProgramEEPROM, apsProgramFuses, apsProgramLockBits});
    UseSteps(steps);
    AvrSerialTarget& chip = sim->Target();
    std::vector<uint64_t> erasesWhenAsked;
    prompts.OnYesNo = [&](const QString&) {
        erasesWhenAsked.push_back(chip.ChipErases());
        return true;
    };
    const std::vector<uint8_t> flash = main->CurrentProject()->Flash.Data();

    auto board = [&](int n) {
        SCOPED_TRACE("board " + std::to_string(n));
        // A new chip on the bench.
        std::fill(chip.Flash().begin(), chip.Flash().end(), 0xFF);
        chip.SetLockBits(0xFF);
        const uint64_t erases = chip.ChipErases();
        erasesWhenAsked.clear();
        prompts.Shown.clear();
        Run("AutoProgram");
        EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete (", 0), 0u) << main->StatusText();
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), chip.Flash().begin()));
        EXPECT_EQ(chip.HighFuse() & 0x80, 0x00) << "RSTDISBL programmed";
        EXPECT_EQ(chip.LockBits() & 0x03, 0x00) << "mode 3";
        for (uint64_t at : erasesWhenAsked)
            EXPECT_EQ(at, erases) << "asked after the erase";
        return YesNos();
    };
    const QStringList first = board(1);
    ASSERT_EQ(first.size(), 4) << first.join("\n").toStdString();
    EXPECT_TRUE(first[0].startsWith("YesNo: The Flash buffer does not hold"));
    EXPECT_TRUE(first[1].startsWith("YesNo: The EEPROM buffer does not hold"));
    EXPECT_TRUE(first[2].startsWith(QString("YesNo: ") + QString::fromStdString(RstdisblQuestion).left(40)));
    EXPECT_TRUE(first[3].startsWith("YesNo: Are you sure you want to program the Lockbits in Mode 3"));
    for (int n = 2; n <= 5; ++n)
        EXPECT_TRUE(board(n).isEmpty());

    // Other steps: another series, asked again.
    TAutoProgramSteps fewer = steps;
    fewer[apsVerifyFlash] = false;
    UseSteps(fewer);
    EXPECT_EQ(board(6).size(), 4);
    EXPECT_TRUE(board(7).isEmpty());
}

// ---------------------------------------------------------------- viewer edits

// Each command that replaces a buffer asks Save / Discard / Cancel about
// edits no file holds, as Exit does: Cancel keeps the edit (the command does
// not run), Discard lets it run. The title marks the edited buffer.
TEST_F(RunQuestionsWindow, CommandsThatReplaceABufferAskAboutItsEdits)
{
    const std::string project = Write("job.prj", "[CONFIG]\r\nDEVICE=ATmega88\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=" +
                                                     program + "\r\nEEPROMFILE=" + data + "\r\n");
    struct Case {
        const char* Command;
        bool EEPROM;
        const char* Named;  // as the question names the command
        std::string Answer; // the file dialog's answer
    };
    const Case cases[] = {
        {"LoadFlash", false, "Load Flash", program},       {"LoadEEPROM", true, "Load EEPROM", data},
        {"ReloadFlash", false, "Reload Flash", {}},        {"ReloadEEPROM", true, "Reload EEPROM", {}},
        {"ReadFlash", false, "Read Flash", {}},            {"ReadEEPROM", true, "Read EEPROM", {}},
        {"LoadWorkSpace", false, "Load Project Settings", project},
    };
    LoadFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        const std::string name = c.EEPROM ? "EEPROM" : "Flash";
        THexList& image = c.EEPROM ? main->CurrentProject()->EEPROM : main->CurrentProject()->Flash;
        Type(c.EEPROM ? main->EEPROMView() : main->FlashView(), "5A");
        ASSERT_EQ(image.GetValue(0), 0x5A);
        EXPECT_NE(Title().find(" - edited, not saved"), std::string::npos) << Title();
        main->Answer = c.Answer;
        main->Asked = 0;

        prompts.Shown.clear();
        prompts.SaveAnswer = TSaveAnswer::Cancel;
        Run(c.Command);
        EXPECT_EQ(prompts.Shown,
                  QStringList{QString::fromStdString("SaveDiscardCancel: The " + name +
                                                     " buffer has been edited since it was loaded, read or saved."
                                                     "\n\nSave the " + name + " buffer to a file before " + c.Named +
                                                     " replaces it?")});
        EXPECT_EQ(image.GetValue(0), 0x5A);
        EXPECT_EQ(main->Asked, 0) << "the command went on";

        prompts.SaveAnswer = TSaveAnswer::Discard;
        Run(c.Command);
        EXPECT_NE(image.GetValue(0), 0x5A) << "the command did not run";
        EXPECT_EQ(Title().find("edited"), std::string::npos) << Title();
        if (std::string(c.Command).rfind("Read", 0) == 0)
            LoadFiles();  // the files again for the reloads
    }
}

// Load Project Settings over edited buffers and edited project settings:
// each is asked about once, the buffers before the file dialog, the
// project's settings once the file is chosen; Discard loads the file.
TEST_F(RunQuestionsWindow, LoadProjectSettingsAsksAboutEachEditOnce)
{
    const std::string project = Write("job.prj", "[CONFIG]\r\nDEVICE=ATmega88\r\nHARDWARE=QUELTA-U\r\nFLASHFILE=" +
                                                     program + "\r\nEEPROMFILE=" + data + "\r\n");
    main->Answer = project;
    Run("LoadWorkSpace");
    ASSERT_EQ(main->ProjectFileName(), project);
    UseSteps(StepsOf({apsErase, apsProgramFlash}));
    Type(main->FlashView(), "5A");
    Type(main->EEPROMView(), "5A");
    ASSERT_EQ(main->CurrentProject()->Flash.GetValue(0), 0x5A);
    ASSERT_EQ(main->CurrentProject()->EEPROM.GetValue(0), 0x5A);

    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Discard;
    main->Asked = 0;
    Run("LoadWorkSpace");
    auto buffer = [](const std::string& name) {
        return QString::fromStdString("SaveDiscardCancel: The " + name +
                                      " buffer has been edited since it was loaded, read or saved.\n\nSave the " +
                                      name + " buffer to a file before Load Project Settings replaces it?");
    };
    EXPECT_EQ(prompts.Shown,
              (QStringList{buffer("Flash"), buffer("EEPROM"),
                           QString::fromStdString("SaveDiscardCancel: The settings of project " + project +
                                                  " have changed since it was loaded or saved (auto-program steps)."
                                                  "\n\nSave them to the project file before Load Project Settings "
                                                  "replaces them?")}))
        << prompts.Shown.join("\n").toStdString();
    EXPECT_EQ(main->Asked, 1);
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0), 0x11) << "the project's Flash file, loaded";
    EXPECT_EQ(main->CurrentProject()->EEPROM.GetValue(0), 0x11) << "the project's EEPROM file, loaded";
    EXPECT_EQ(Title().find("edited"), std::string::npos) << Title();
}

// ---------------------------------------------------------------- verify marks

// A failed verify marks the differing bytes red; an erase, a new program
// and a verify that passes supersede those marks.
TEST_F(RunQuestionsWindow, MarksOfAFailedVerifyGoWithTheCommandThatSupersedesThem)
{
    LoadFiles();
    const THexList& flash = main->CurrentProject()->Flash;
    auto failed = [&flash] {
        return std::count_if(flash.Status().begin(), flash.Status().end(),
                             [](TProgStatus s) { return (s & ps_failed) != 0; });
    };
    for (const char* command : {"DeviceErase", "ProgramFlash", "VerifyFlash"}) {
        SCOPED_TRACE(command);
        Run("ProgramFlash");
        sim->Target().Flash()[0x20] ^= 0xFF;
        Run("VerifyFlash");
        ASSERT_EQ(main->StatusText()[0], '2') << main->StatusText();
        ASSERT_GT(failed(), 0);
        sim->Target().Flash()[0x20] ^= 0xFF;  // (a verify that passes)
        Run(command);
        EXPECT_EQ(main->StatusText()[0], '0') << main->StatusText();
        EXPECT_EQ(failed(), 0);
    }
}

}  // namespace
