// The Support menu's self-test ("Programming") end to end: the real main
// window (offscreen) with the real USB driver on the simulated FT2232 and an
// ATmega88 target, from the menu action down to the target's memories.
#include "app/MainForm.h"
#include "../app/SimulatorWindow.h"

#include <QAction>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int SelfTestWaitMs = 120000;

// The self-test's fuse stage reaches the Program Fuses command 500 times;
// the first RealFuseWrites of them program the target's fuses, the rest
// are only counted.
class TestMain : public TMain {
public:
    using TMain::TMain;
    void ProgramFusesExecute() override
    {
        if (++FuseWrites <= RealFuseWrites)
            TMain::ProgramFusesExecute();
    }
    int FuseWrites = 0;
    int RealFuseWrites = 0;
};

QString Question()
{
    return "YesNo: " + QString(TSupportCommands::SelfTestQuestion).replace('\r', '\n');
}

class SelfTest : public SimulatorWindow<TestMain> {
protected:
    static void SetUpTestSuite() { StartSimulator("ATmega88"); }

    void SetUp() override
    {
        UseSettings("ATmega88");
        PrepareBench();
        sim->Target().SetEraseFails(false);
        OpenWindow({}, SelfTestWaitMs);
        ExpectDetected("ATmega88 with Signature: 1E930A");
        main->ClearStatusLog();
    }

    void TearDown() override
    {
        SimulatorWindow::TearDown();
        sim->Target().SetEraseFails(false);
    }

    void Run(const char* command) { SimulatorWindow::Run(command, SelfTestWaitMs); }

    // The status log without the elapsed times of the completion lines.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        for (std::string line : main->StatusLog()) {
            size_t dash = line.rfind(" - ");
            if (dash != std::string::npos && line.find(':', dash) != std::string::npos)
                line.erase(dash);
            lines.push_back(line);
        }
        return lines;
    }

};

TEST_F(SelfTest, APassingTargetRunsEveryStage)
{
    uint64_t erasesBefore = sim->Target().ChipErases();
    Run("Programming1");
    std::vector<std::string> stages;
    for (const std::string& line : Log())
        if (line.rfind("Prep", 0) == 0 || line.rfind("Test", 0) == 0)
            stages.push_back(line);
    EXPECT_EQ(stages, (std::vector<std::string>{
                          "Prep1: Clearing Flash & Erasing Device",
                          "Prep1: Complete",
                          "Test1: Verifying Flash is empty",
                          "Prep2: Paged Test File",
                          "Prep2: Complete",
                          "Test2: Programming Paged Test File",
                          "Prep3: Testing flash with 10 different random files",
                          "Prep3: Complete - 0 patterns failed, total of 0 bytes of invalid data",
                          "Prep4: Testing flash with data at start and end of flash",
                          "Prep4: Complete - total of 0 bytes of invalid data",
                          "Prep5: Testing EEPROM with 10 different random files",
                          "Prep5: Complete - 0 patterns failed, total of 0 bytes of invalid data",
                          "Prep6: Testing EEPROM with data at start and end of flash",
                          "Prep6: Complete - total of 0 bytes of invalid data",
                          "Prep7: Testing fuse writes with 500 tries",
                          "Prep7: Complete - 0 tries failed",
                      }));
    EXPECT_EQ(main->StatusText().rfind("0|Prep7: Complete - 0 tries failed - ", 0), 0u) << main->StatusText();
    EXPECT_EQ(main->FuseWrites, 500);
    EXPECT_EQ(prompts.Shown, QStringList{Question()});
    // Erased by Prep1, ten times by Prep3, by Prep4 and Prep6; the EEPROM
    // holds the random image of the last stage (never a 00 or FF byte).
    EXPECT_EQ(sim->Target().ChipErases() - erasesBefore, 13u);
    const TZarvoProject& project = *main->CurrentProject();
    EXPECT_EQ(std::count(sim->Target().EEPROM().begin(), sim->Target().EEPROM().end(), 0xFF), 0);
    EXPECT_TRUE(std::equal(project.EEPROM.Data().begin(), project.EEPROM.Data().end(),
                           sim->Target().EEPROM().begin()));
}

TEST_F(SelfTest, ATargetThatCannotBeErasedStopsAfterTest1)
{
    sim->Target().SetEraseFails(true);
    sim->Target().Flash()[100] = 0x00;
    sim->Target().Flash()[5000] = 0x12;
    Run("Programming1");
    const std::string failure = "Test1: Failed - Device would not erase, cannot continue";
    EXPECT_EQ(main->StatusText(), "2|" + failure);
    EXPECT_TRUE(prompts.Shown.contains(QString::fromStdString("Error: " + failure)))
        << prompts.Shown.join("\n").toStdString();
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Test1: Verifying Flash is empty"), log.end());
    EXPECT_EQ(log.back(), failure);
    for (const std::string& line : log)
        EXPECT_EQ(line.rfind("Prep2", 0), std::string::npos) << line;
    EXPECT_EQ(main->FuseWrites, 0);
    EXPECT_EQ(sim->Target().Flash()[100], 0x00);  // nothing was programmed
}

TEST_F(SelfTest, ItAsksFirstAndANoTouchesNothing)
{
    THexList& flash = main->CurrentProject()->Flash;
    flash.SetValue(0x10, 0x42);
    sim->Target().Flash()[0x20] = 0x24;
    const uint64_t erasesBefore = sim->Target().ChipErases();
    prompts.YesNoAnswer = false;
    Run("Programming1");
    EXPECT_EQ(prompts.Shown, QStringList{Question()});
    EXPECT_EQ(sim->Target().ChipErases(), erasesBefore);
    EXPECT_EQ(sim->Target().Flash()[0x20], 0x24);
    EXPECT_EQ(flash.GetValue(0x10), 0x42);
    EXPECT_TRUE(main->StatusLog().empty());
    EXPECT_EQ(main->FuseWrites, 0);
}

TEST_F(SelfTest, TheFuseWritesAddNoLinesToTheStatusLog)
{
    main->RealFuseWrites = 3;
    main->FuseEditor()->SetFuseBits(TFuseByte::Low, "11100010");  // CKDIV8 off
    Run("Programming1");
    ASSERT_EQ(main->FuseWrites, 500);
    std::vector<std::string> log = Log();
    auto stage = std::find(log.begin(), log.end(), "Prep7: Testing fuse writes with 500 tries");
    ASSERT_NE(stage, log.end());
    ASSERT_NE(stage + 1, log.end());
    EXPECT_EQ(stage[1], "Prep7: Complete - 0 tries failed");
    EXPECT_EQ(main->StatusText().rfind("0|Prep7: Complete - 0 tries failed - ", 0), 0u) << main->StatusText();
    // The writes did reach the target.
    EXPECT_EQ(sim->Target().LowFuse(), 0xE2);
}

TEST_F(SelfTest, WithoutTargetPowerTheSelfTestAndRunFail)
{
    sim->Board().ExternalPower = false;
    Run("Programming1");
    EXPECT_EQ(main->StatusText()[0], '2') << main->StatusText();
    for (const std::string& line : Log())
        EXPECT_EQ(line.rfind("Prep1: Complete", 0), std::string::npos) << line;
    Run("DeviceRun");
    EXPECT_EQ(main->StatusText()[0], '2') << main->StatusText();
    EXPECT_EQ(main->FuseWrites, 0);
}

}  // namespace
