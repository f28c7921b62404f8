// The questions of an auto-program run (F5). Every question a step of the
// run would ask is asked before the run's first step that reaches the
// target; a No cancels the run with nothing sent to the chip. Board after
// board of one production series (the same device, steps, images and fuse
// bytes) a question answered Yes is not asked again; the step that would
// ask it finds its answer in the series.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/project/AutoProgramSteps.h"

class THexList;

// A question is a box with Yes and No, or the dialog where the calibration
// bytes go (its Cancel is the No).
enum class TRunQuestionKind { YesNo, CalibrationPlacement };

struct TRunQuestion {
    std::string Asked;   // the question as its step asks it
    std::string Reason;  // what a No leaves undone, for the cancel line
    TRunQuestionKind Kind = TRunQuestionKind::YesNo;
    // Questions of later steps that a Yes to this one answers as well (the
    // Verify of a buffer whose Program was confirmed).
    std::vector<std::string> AlsoAnswers = {};
};

// What the steps of a run would ask, as the buffers and the fuse editor
// stand once the run's Reload Files step is done.
struct TRunPlan {
    TAutoProgramSteps Steps{};
    bool HasEEPROM = false;
    std::string FlashQuestion;                // Program Flash's question about its buffer
    std::string EEPROMQuestion;               // Program EEPROM's
    std::string FlashVerifyQuestion;          // Verify Flash's question about its buffer
    std::string EEPROMVerifyQuestion;         // Verify EEPROM's
    std::vector<std::string> FuseQuestions;   // Program Fuses's, in its order
    std::string LockQuestion;                 // Program Lockbits's
    // Copy RC Calibration Byte has no placement yet: it asks where the
    // bytes go ("Configure Internal RC Calibrator").
    bool CalibrationPlacement = false;
    // The bytes Copy RC Calibration Byte and Increment Serial Number would
    // write over data of the image: the question about each.
    std::string CalibrationQuestion;
    std::string SerialQuestion;
};

// The questions of the run, in the order of the steps that would ask them,
// each once. An EEPROM that the run's Read EEPROM step fills is written
// back and verified without a question; a buffer the run programs is
// verified on the answer given for its programming.
std::vector<TRunQuestion> RunQuestions(const TRunPlan& plan);

// The question as the run shows it: the step's own text with its "Click No
// to ..." line replaced by what No does in a run.
std::string RunQuestionText(const TRunQuestion& question);

// The run's steps that replace a buffer before the target is reached:
// Reload Files both, Read EEPROM the EEPROM.
bool RunReplacesBuffer(const TAutoProgramSteps& steps, bool eeprom, bool hasEEPROM);

// What makes boards one series: the device, the steps, the images (bytes
// and file names) and the fuse and lock bytes the run would program.
std::string SeriesKey(const std::string& device, const TAutoProgramSteps& steps, const THexList& flash,
                      const THexList& eeprom, const std::vector<std::string>& fuseBytes);

class TProductionSeries {
public:
    // A run starts on what Series describes. A run that does not continue
    // the series the last run left forgets that series' answers.
    void StartRun(const std::string& series);
    // The run ended, completed or failed, leaving what Series describes:
    // the next board continues the series when it starts on the same.
    void EndRun(const std::string& series);
    // The run was cancelled at a question: no answer is kept.
    void CancelRun();
    bool Running() const { return FRunning; }

    // A question answered Yes in this series (only while a run goes on).
    bool Answered(const std::string& asked) const { return FRunning && FAccepted.count(asked) > 0; }
    void Accept(const std::string& asked) { FAccepted.insert(asked); }

private:
    bool FRunning = false;
    std::string FSeries;  // what the last run left
    std::set<std::string> FAccepted;
};
