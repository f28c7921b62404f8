// Which questions an auto-program run asks before it reaches the target,
// how a production series keeps the answers, and which checks that need no
// chip cancel a run before it starts, without a window.
#include "app/project/RunChecks.h"
#include "app/project/RunQuestions.h"
#include "core/image/Hexlist2.h"
#include "StepsOf.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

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

TEST(RunQuestions, WhereTheCalibrationBytesGoIsAskedInStepOrder)
{
    TRunPlan plan;
    plan.Steps = StepsOf({apsFusesFirst, apsCalibration, apsProgramFlash});
    plan.FuseQuestions = {"clock?"};
    plan.FlashQuestion = "flash?";
    plan.CalibrationPlacement = true;
    const std::vector<TRunQuestion> questions = RunQuestions(plan);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].Asked, "clock?");
    EXPECT_EQ(questions[1].Kind, TRunQuestionKind::CalibrationPlacement);
    EXPECT_EQ(questions[1].Asked, "Configure Internal RC Calibrator");
    EXPECT_EQ(questions[1].Reason, "\"Copy RC Calibration Byte\": no location was chosen for the calibration bytes");
    EXPECT_EQ(questions[2].Asked, "flash?");
    // Without the step, or with a placement chosen, nothing is asked.
    plan.Steps[apsCalibration] = false;
    EXPECT_EQ(RunQuestions(plan).size(), 2u);
    plan.Steps[apsCalibration] = true;
    plan.CalibrationPlacement = false;
    EXPECT_EQ(RunQuestions(plan).size(), 2u);
}

// A verify of a buffer that does not hold its file asks on its own, unless
// the run programs that buffer first: the Yes to that question holds for both.
TEST(RunQuestions, AVerifyAsksUnlessTheBufferIsProgrammedFirst)
{
    TRunPlan plan;
    plan.HasEEPROM = true;
    plan.FlashQuestion = "flash?";
    plan.EEPROMQuestion = "eeprom?";
    plan.FlashVerifyQuestion = "verify flash?";
    plan.EEPROMVerifyQuestion = "verify eeprom?";
    struct Case {
        const char* Name;
        TAutoProgramSteps Steps;
        std::vector<std::string> Asked;
        std::vector<std::vector<std::string>> AlsoAnswers;
    } cases[] = {
        {"verify alone", StepsOf({apsVerifyFlash, apsVerifyEEPROM}), {"verify flash?", "verify eeprom?"}, {{}, {}}},
        {"program and verify", StepsOf({apsProgramFlash, apsVerifyFlash, apsProgramEEPROM, apsVerifyEEPROM}),
         {"flash?", "eeprom?"}, {{"verify flash?"}, {"verify eeprom?"}}},
        {"an EEPROM the run reads", StepsOf({apsReadEEPROM, apsProgramEEPROM, apsVerifyEEPROM}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        plan.Steps = c.Steps;
        const std::vector<TRunQuestion> questions = RunQuestions(plan);
        EXPECT_EQ(Asked(plan), c.Asked);
        std::vector<std::vector<std::string>> also;
        for (const TRunQuestion& q : questions)
            also.push_back(q.AlsoAnswers);
        EXPECT_EQ(also, c.AlsoAnswers);
    }
    // A program question that is not asked leaves the verify's to ask.
    plan.FlashQuestion.clear();
    plan.Steps = StepsOf({apsProgramFlash, apsVerifyFlash});
    EXPECT_EQ(Asked(plan), std::vector<std::string>{"verify flash?"});
}

// Serial number and calibration bytes over data of the image: asked in step
// order, after where the bytes go.
TEST(RunQuestions, StampsOverDataAreAskedInStepOrder)
{
    TRunPlan plan;
    plan.Steps = StepsOf({apsFusesFirst, apsCalibration, apsSerialNumber, apsProgramFlash});
    plan.FuseQuestions = {"clock?"};
    plan.FlashQuestion = "flash?";
    plan.CalibrationQuestion = "calibration over data?";
    plan.SerialQuestion = "serial over data?";
    EXPECT_EQ(Asked(plan), (std::vector<std::string>{"clock?", "calibration over data?", "serial over data?", "flash?"}));
    const std::vector<TRunQuestion> questions = RunQuestions(plan);
    EXPECT_EQ(questions[1].Reason, "\"Copy RC Calibration Byte\": the calibration bytes would overwrite data of the image");
    EXPECT_EQ(questions[2].Reason, "\"Increment Serial Number\": the serial number would overwrite data of the image");
    // Steps that do not run ask nothing.
    plan.Steps = StepsOf({apsProgramFlash});
    EXPECT_EQ(Asked(plan), std::vector<std::string>{"flash?"});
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

namespace {

THexList Filled(int size, int used)
{
    THexList image;
    image.SetSize(size);
    for (int i = 0; i < used; ++i)
        image.SetValue(i, static_cast<uint8_t>(i));
    return image;
}

}  // namespace

// Every step of a run that would stop on something no chip is needed for
// is found before the run starts; the first such step, in step order, is
// named with what is wrong.
TEST(RunChecks, WhatWouldStopAStepIsFoundBeforeTheRun)
{
    TestFolder folder;
    const std::string project = (folder / "job.prj").string();
    const std::string locked = (folder / "locked.prj").string();
    for (const std::string& file : {project, locked})
        std::ofstream(file) << "[CONFIG]\r\nSERIALNUMBER=5\r\n";
    ASSERT_EQ(::chmod(locked.c_str(), 0400), 0);

    const THexList flash = Filled(0x2000, 0x100), eeprom = Filled(512, 16);
    const THexList emptyFlash = Filled(0x2000, 0), emptyEEPROM = Filled(512, 0), noEEPROM = Filled(0, 0);
    TRunChecks good;
    good.Steps = StepsOf({apsFusesFirst, apsErase, apsCalibration, apsSerialNumber, apsProgramFlash, apsVerifyFlash,
                          apsProgramEEPROM, apsVerifyEEPROM, apsProgramFuses, apsProgramLockBits, apsRun});
    good.DeviceName = "ATtest";
    good.HasEEPROM = true;
    good.CalibrationBytes = true;
    good.FuseBytes = good.LockBitsProgrammable = good.FuseEditor = true;
    good.Flash = &flash;
    good.EEPROM = &eeprom;
    good.Calibration = {cmEndOfFlash, 0x1FFF};
    good.Serial.Mode = smFlash;
    good.Serial.Location = 0x1000;
    good.Serial.Number = 5;
    good.SerialProjectFile = project;
    EXPECT_EQ(RunCheckFailure(good), "");

    const std::string calibration = "\"Copy RC Calibration Byte\": ", serial = "\"Increment Serial Number\": ";
    // Nothing but the empty Flash buffer writes into the Flash.
    auto emptyFlashAlone = [&](TRunChecks& r) {
        r.Flash = &emptyFlash;
        r.Steps[apsCalibration] = false;
        r.Serial.Mode = smDisabled;
    };
    struct Case {
        const char* Name;
        std::function<void(TRunChecks&)> Change;
        std::string Failure;
    };
    const Case cases[] = {
        // Buffers.
        {"an empty Flash buffer", [&](TRunChecks& r) { emptyFlashAlone(r); },
         "\"Program Flash Memory\": Flash Buffer is Empty"},
        {"a device whose Flash is written byte by byte",
         [&](TRunChecks& r) {
             emptyFlashAlone(r);
             r.ByteWiseFlash = true;
         },
         "\"Program & Verify Flash Memory\": Flash Buffer is Empty"},
        {"an empty Flash buffer the serial number goes into",
         [&](TRunChecks& r) {
             emptyFlashAlone(r);
             r.Serial.Mode = smFlash;
         },
         ""},
        {"an empty Flash buffer whose next number is all FFh",
         [&](TRunChecks& r) {
             emptyFlashAlone(r);
             r.Serial.Mode = smFlash;
             r.Serial.Number = 0xFFFE;
         },
         "\"Program Flash Memory\": Flash Buffer is Empty"},
        {"an empty Flash buffer the calibration bytes go into",
         [&](TRunChecks& r) {
             emptyFlashAlone(r);
             r.Steps[apsCalibration] = true;
         },
         ""},
        {"an empty Flash buffer without Program Flash",
         [&](TRunChecks& r) { r.Flash = &emptyFlash; r.Steps[apsProgramFlash] = false; }, ""},
        {"an empty EEPROM buffer", [&](TRunChecks& r) { r.EEPROM = &emptyEEPROM; },
         "\"Program EEPROM Memory\": EEPROM Buffer is Empty"},
        {"an empty EEPROM buffer the run reads from the chip first",
         [&](TRunChecks& r) { r.EEPROM = &emptyEEPROM; r.Steps[apsReadEEPROM] = true; }, ""},
        {"an empty EEPROM buffer the serial number goes into",
         [&](TRunChecks& r) { r.EEPROM = &emptyEEPROM; r.Serial.Mode = smEEPROM; r.Serial.Location = 0x10; }, ""},
        {"a device without EEPROM", [&](TRunChecks& r) { r.EEPROM = &noEEPROM; r.HasEEPROM = false; }, ""},
        // Calibration bytes.
        {"a device without calibration bytes", [](TRunChecks& r) { r.CalibrationBytes = false; },
         calibration + "the ATtest has no calibration bytes"},
        {"no location chosen", [](TRunChecks& r) { r.Calibration = {cmNone, -1}; },
         calibration + "no location was chosen for the calibration bytes"},
        {"a location outside the Flash", [](TRunChecks& r) { r.Calibration = {cmCustomFlash, 0x2000}; },
         calibration + "location 0x2000 is outside the Flash of the ATtest (0x0 to 0x1FFF) - choose another with "
                       "Copy RC Calibration Byte"},
        {"four bytes over the reset vector", [](TRunChecks& r) { r.Calibration = {cmCustomFlash, 2}; },
         calibration + "4 bytes do not fit below 0x2 without overwriting the reset vector - choose a higher location"},
        {"the EEPROM of a device without one",
         [&](TRunChecks& r) { r.Calibration = {cmEndOfEEPROM, 0x1FF}; r.EEPROM = &noEEPROM; r.HasEEPROM = false; },
         calibration + "the ATtest has no EEPROM"},
        {"a stored placement that cannot be read",
         [](TRunChecks& r) { r.CalibrationUnreadable = "Calibration Located=7 is not a placement from 0 to 5"; },
         calibration + "Calibration Located=7 is not a placement from 0 to 5"},
        // Serial numbers.
        {"a number that no longer fits", [](TRunChecks& r) { r.Serial.Number = 0xFFFF; },
         serial + "0x10000 does not fit in 2 bytes - set the numbering up again in Serial Numbers"},
        {"a number that no longer fits, numbering writing nowhere",
         [](TRunChecks& r) { r.Serial.Number = 0xFFFFFFFF; r.Serial.SizeIndex = 2; r.Serial.Mode = smDisabled; },
         serial + "0x100000000 does not fit in 4 bytes - set the numbering up again in Serial Numbers"},
        {"a location without room", [](TRunChecks& r) { r.Serial.Location = 0x1FFF; },
         serial + "location 0x1FFF leaves no room for 2 bytes in the Flash image (8192 bytes)"},
        {"a read-only project file", [&](TRunChecks& r) { r.SerialProjectFile = locked; },
         serial + "the board's number 0x6 cannot be stored in the project file " + locked + ": the file is read-only"},
        {"a project file that is gone", [&](TRunChecks& r) { r.SerialProjectFile = project + ".gone"; },
         serial + "the board's number 0x6 cannot be stored in the project file " + project +
             ".gone: the file is gone"},
        {"the number kept in the settings", [](TRunChecks& r) { r.SerialProjectFile.clear(); }, ""},
        // Fuses and lock bits.
        {"no fuse editor", [](TRunChecks& r) { r.FuseEditor = false; },
         "\"Program fuses first\": no fuse editor for the device ATtest"},
        {"no fuse bytes", [](TRunChecks& r) { r.FuseBytes = false; r.Steps[apsFusesFirst] = false; },
         "\"Program Fuses\": the ATtest has no fuse bytes to program"},
        {"lock bits that cannot be programmed", [](TRunChecks& r) { r.LockBitsProgrammable = false; },
         "\"Program Lockbits\": the lock bits of the ATtest cannot be programmed"},
        // The first step in step order.
        {"several faults",
         [&](TRunChecks& r) {
             r.FuseBytes = false;
             r.Serial.Number = 0xFFFF;
             r.Flash = &emptyFlash;
         },
         "\"Program fuses first\": the ATtest has no fuse bytes to program"},
        {"faults of steps that do not run",
         [&](TRunChecks& r) {
             r.Steps = StepsOf({apsErase, apsVerifyFlash});
             r.FuseEditor = false;
             r.Flash = &emptyFlash;
             r.Serial.Number = 0xFFFF;
             r.CalibrationBytes = false;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunChecks run = good;
        c.Change(run);
        EXPECT_EQ(RunCheckFailure(run), c.Failure);
    }
}
