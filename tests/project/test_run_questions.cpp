// Which questions an auto-program run asks before it reaches the target,
// and how a production series keeps the answers, without a window.
#include "app/project/RunQuestions.h"
#include "core/image/Hexlist2.h"
#include "StepsOf.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Asked(const TRunPlan& plan)
{
    std::vector<std::string> asked;
    for (const TRunQuestion& q : RunQuestions(plan))
        asked.push_back(q.Asked);
    return asked;
}

TEST(RunQuestions, TheStepsOfTheRunDecideWhatIsAskedAndInWhichOrder)
{
    TRunPlan every;
    every.HasEEPROM = true;
    every.FlashQuestion = "flash?";
    every.EEPROMQuestion = "eeprom?";
    every.FuseQuestions = {"clock?", "rstdisbl?"};
    every.LockQuestion = "lock?";
    struct Case {
        const char* Name;
        TAutoProgramSteps Steps;
        bool HasEEPROM;
        std::vector<std::string> Asked;
    } cases[] = {
        {"no step", {}, true, {}},
        {"the steps that ask nothing", StepsOf({apsReloadFiles, apsErase, apsVerifyFlash, apsRun}), true, {}},
        {"fuses first come before the Flash",
         StepsOf({apsFusesFirst, apsProgramFlash, apsProgramEEPROM, apsProgramFuses, apsProgramLockBits}), true,
         {"clock?", "rstdisbl?", "flash?", "eeprom?", "lock?"}},
        {"an EEPROM the run reads is written back unasked", StepsOf({apsReadEEPROM, apsErase, apsProgramEEPROM}),
         true, {}},
        {"no EEPROM on the device", StepsOf({apsProgramFlash, apsProgramEEPROM}), false, {"flash?"}},
        {"the fuses at the end", StepsOf({apsProgramFuses, apsProgramLockBits}), true,
         {"clock?", "rstdisbl?", "lock?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunPlan plan = every;
        plan.Steps = c.Steps;
        plan.HasEEPROM = c.HasEEPROM;
        EXPECT_EQ(Asked(plan), c.Asked);
    }
    // Nothing to ask about: no question.
    TRunPlan quiet;
    quiet.Steps = StepsOf({apsFusesFirst, apsProgramFlash, apsProgramEEPROM, apsProgramLockBits});
    quiet.HasEEPROM = true;
    EXPECT_TRUE(RunQuestions(quiet).empty());
}

TEST(RunQuestions, TheRunSaysWhatNoDoesInPlaceOfTheStepsOwnLine)
{
    const std::string note = "\n\nNo cancels this auto-program run before anything is sent to the chip.";
    EXPECT_EQ(RunQuestionText({"Program it?", ""}), "Program it?" + note);
    EXPECT_EQ(RunQuestionText({"Are you sure?\n\nReally.\nClick No to program nothing", ""}),
              "Are you sure?\n\nReally." + note);
    // A "Click No" inside a line is text, not the line to replace.
    EXPECT_EQ(RunQuestionText({"Sure?\nThen Click No later", ""}), "Sure?\nThen Click No later" + note);
}

TEST(RunQuestions, ReloadFilesAndReadEEPROMReplaceBuffersBeforeTheTarget)
{
    EXPECT_TRUE(RunReplacesBuffer(StepsOf({apsReloadFiles}), false, true));
    EXPECT_TRUE(RunReplacesBuffer(StepsOf({apsReloadFiles}), true, false));
    EXPECT_TRUE(RunReplacesBuffer(StepsOf({apsReadEEPROM}), true, true));
    EXPECT_FALSE(RunReplacesBuffer(StepsOf({apsReadEEPROM}), false, true));
    EXPECT_FALSE(RunReplacesBuffer(StepsOf({apsReadEEPROM}), true, false));
    EXPECT_FALSE(RunReplacesBuffer(StepsOf({apsErase, apsProgramFlash, apsProgramEEPROM}), true, true));
}

TEST(ProductionSeries, AnAnswerHoldsUntilTheDeviceStepsImagesOrFusesChange)
{
    THexList flash, eeprom;
    flash.SetSize(64);
    eeprom.SetSize(16);
    const TAutoProgramSteps steps = StepsOf({apsErase, apsProgramFlash});
    const std::vector<std::string> fuses = {"11100010", "11011111", "11111001", "11111100"};
    const std::string key = SeriesKey("ATmega88", steps, flash, eeprom, fuses);

    // Board after board on the same: asked once.
    TProductionSeries series;
    EXPECT_FALSE(series.Answered("q"));
    series.StartRun(key);
    series.Accept("q");
    EXPECT_TRUE(series.Answered("q"));
    series.EndRun(key);
    EXPECT_FALSE(series.Answered("q")) << "only while a run goes on";
    for (int board = 2; board <= 5; ++board) {
        series.StartRun(key);
        EXPECT_TRUE(series.Answered("q")) << board;
        series.EndRun(key);
    }

    // Any change starts a new series.
    THexList otherFlash = flash, renamedEEPROM = eeprom;
    otherFlash.SetValue(63, 0x00);
    renamedEEPROM.FileName = "other.eep";
    TAutoProgramSteps moreSteps = steps;
    moreSteps[apsVerifyFlash] = true;
    std::vector<std::string> otherFuses = fuses;
    otherFuses[1] = "01011111";
    const std::string changed[] = {
        SeriesKey("ATmega168", steps, flash, eeprom, fuses),
        SeriesKey("ATmega88", moreSteps, flash, eeprom, fuses),
        SeriesKey("ATmega88", steps, otherFlash, eeprom, fuses),
        SeriesKey("ATmega88", steps, flash, renamedEEPROM, fuses),
        SeriesKey("ATmega88", steps, flash, eeprom, otherFuses),
    };
    for (const std::string& other : changed) {
        ASSERT_NE(other, key);
        series.StartRun(key);
        series.Accept("q");
        series.EndRun(key);
        series.StartRun(other);
        EXPECT_FALSE(series.Answered("q"));
        series.EndRun(other);
    }

    // A run cancelled at a question keeps no answer of its series.
    series.StartRun(key);
    series.Accept("q");
    series.EndRun(key);
    series.StartRun(key);
    series.CancelRun();
    series.StartRun(key);
    EXPECT_FALSE(series.Answered("q"));
    series.EndRun(key);

    // A run that ends without having started (its options dialog closed) continues nothing.
    series.StartRun(key);
    series.Accept("q");
    series.EndRun(key);
    series.EndRun(SeriesKey("ATmega168", steps, flash, eeprom, fuses));
    series.StartRun(key);
    EXPECT_TRUE(series.Answered("q"));
}

}  // namespace
