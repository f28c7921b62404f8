/*
 * Works out, from a TRunPlan, the questions an auto-program run asks before it reaches the chip,
 * and the text each is shown with. RunQuestions walks the steps in numeric order and drops
 * duplicates by exact text. A Verify question is folded into its Program question's AlsoAnswers
 * when that question was already asked. SeriesKey joins the device, step flags, image hashes and
 * fuse bytes into one string, and TProductionSeries compares successive keys so that Yes answers
 * carry over only between runs with equal keys.
 */
#include "app/project/RunQuestions.h"

#include <algorithm>
#include <cstdio>

#include "app/project/Calibration.h"
#include "core/image/Hexlist2.h"

namespace {

// The question's first line.
std::string Headline(const std::string& text)
{
    // With no line break, find_first_of gives npos and substr returns the whole text.
    return text.substr(0, text.find_first_of("\r\n"));
}

uint64_t Fingerprint(const std::vector<uint8_t>& bytes, const std::string& name)
{
    // FNV-1a over the bytes, then the name.
    uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](uint8_t b) {
        hash ^= b;
        hash *= 1099511628211ull;
    };
    for (uint8_t b : bytes)
        add(b);
    // The zero byte keeps bytes and name apart: bytes {0x41} with name "" hash the sequence 41 00,
    // while bytes {} with name "A" hash 00 41.
    add(0);
    for (char c : name)
        add(static_cast<uint8_t>(c));
    return hash;
}

std::string Hex64(uint64_t value)
{
    char text[20];
    // Sixteen zero-padded digits plus the terminator fit the 20-byte buffer.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::vector<TRunQuestion> RunQuestions(const TRunPlan& plan)
{
    std::vector<TRunQuestion> questions;
    // Empty texts (a step with nothing to ask) are skipped, and only the first of identical texts
    // is kept, with the reason of the step that asked first.
    auto add = [&questions](const std::string& asked, const std::string& reason) {
        if (asked.empty())
            return;
        if (std::none_of(questions.begin(), questions.end(), [&](const TRunQuestion& q) { return q.Asked == asked; }))
            questions.push_back({asked, reason});
    };
    auto noTo = [](const std::string& asked) { return "No to \"" + Headline(asked) + "\""; };
    // A verify asks on its own unless the run programs the buffer first:
    // the Yes to that question stands for both.
    auto verify = [&](bool programmed, const std::string& programQuestion, const std::string& asked,
                      const std::string& reason) {
        if (asked.empty())
            return;
        // The Program question is found only if its step came earlier in this loop and added it;
        // otherwise, or when the run does not program the buffer, the Verify question is asked on
        // its own.
        auto program = std::find_if(questions.begin(), questions.end(),
                                    [&](const TRunQuestion& q) { return q.Asked == programQuestion; });
        if (programmed && !programQuestion.empty() && program != questions.end())
            program->AlsoAnswers.push_back(asked);
        else
            add(asked, reason);
    };
    for (int step = 0; step < AutoProgramStepCount; ++step) {
        // Unselected steps, and EEPROM steps on a device without EEPROM, ask nothing.
        if (!plan.Steps[step] || (StepNeedsEEPROM(step) && !plan.HasEEPROM))
            continue;
        switch (step) {
        case apsFusesFirst:
        case apsProgramFuses:
            for (const std::string& asked : plan.FuseQuestions)
                add(asked, noTo(asked));
            break;
        case apsProgramFlash: add(plan.FlashQuestion, "the Flash buffer was not confirmed for programming"); break;
        case apsProgramEEPROM:
            // With Read EEPROM in the run, the EEPROM buffer comes from the chip, so Program and
            // Verify EEPROM ask nothing.
            if (!plan.Steps[apsReadEEPROM])
                add(plan.EEPROMQuestion, "the EEPROM buffer was not confirmed for programming");
            break;
        case apsVerifyFlash:
            verify(plan.Steps[apsProgramFlash], plan.FlashQuestion, plan.FlashVerifyQuestion,
                   "the Flash buffer was not confirmed for verifying");
            break;
        case apsVerifyEEPROM:
            if (!plan.Steps[apsReadEEPROM])
                verify(plan.Steps[apsProgramEEPROM], plan.EEPROMQuestion, plan.EEPROMVerifyQuestion,
                       "the EEPROM buffer was not confirmed for verifying");
            break;
        case apsProgramLockBits: add(plan.LockQuestion, noTo(plan.LockQuestion)); break;
        case apsCalibration:
            // Pushed directly, past add's empty check and duplicate check, with its own kind so
            // the caller shows the placement dialog instead of a Yes/No box.
            if (plan.CalibrationPlacement)
                questions.push_back({CalibrationPlacementCaption,
                                     std::string("\"") + AutoProgramStepTexts[apsCalibration] +
                                         "\": no location was chosen for the calibration bytes",
                                     TRunQuestionKind::CalibrationPlacement});
            add(plan.CalibrationQuestion, std::string("\"") + AutoProgramStepTexts[apsCalibration] +
                                              "\": the calibration bytes would overwrite data of the image");
            break;
        case apsSerialNumber:
            add(plan.SerialQuestion, std::string("\"") + AutoProgramStepTexts[apsSerialNumber] +
                                         "\": the serial number would overwrite data of the image");
            break;
        default: break;
        }
    }
    return questions;
}

std::string RunQuestionText(const TRunQuestion& question)
{
    std::string text = question.Asked;
    // The last "Click No" is cut only when it starts a line and no line break follows it; the cut
    // begins one character earlier to drop that break. Example: "Write buffer?\nClick No to skip"
    // becomes "Write buffer?".
    const size_t clickNo = text.rfind("Click No");
    if (clickNo != std::string::npos && (clickNo == 0 || text[clickNo - 1] == '\n' || text[clickNo - 1] == '\r') &&
        text.find_first_of("\r\n", clickNo) == std::string::npos)
        text.erase(clickNo > 0 ? clickNo - 1 : 0);
    return text + "\n\nNo cancels this auto-program run before anything is sent to the chip.";
}

bool RunReplacesBuffer(const TAutoProgramSteps& steps, bool eeprom, bool hasEEPROM)
{
    // Reload Files replaces both buffers; Read EEPROM replaces only the EEPROM, and only on a
    // device that has one.
    if (steps[apsReloadFiles])
        return true;
    return eeprom && hasEEPROM && steps[apsReadEEPROM];
}

std::string SeriesKey(const std::string& device, const TAutoProgramSteps& steps, const THexList& flash,
                      const THexList& eeprom, const std::vector<std::string>& fuseBytes)
{
    // Newlines keep the fields apart; the steps become one '1' or '0' per flag, in order.
    std::string key = device + "\n";
    for (bool on : steps)
        key += on ? '1' : '0';
    key += "\n" + Hex64(Fingerprint(flash.Data(), flash.FileName)) + "\n" +
           Hex64(Fingerprint(eeprom.Data(), eeprom.FileName));
    for (const std::string& bits : fuseBytes)
        key += "\n" + bits;
    return key;
}

void TProductionSeries::StartRun(const std::string& series)
{
    // A different key drops every Yes kept so far; an equal key keeps them for the next board.
    if (series != FSeries)
        FAccepted.clear();
    FSeries = series;
    FRunning = true;
}

void TProductionSeries::EndRun(const std::string& series)
{
    // Without a started run the key is not recorded, so the next StartRun compares against what
    // the last real run left.
    if (!FRunning)
        return;  // no run started: nothing to continue
    FSeries = series;
    FRunning = false;
}

void TProductionSeries::CancelRun()
{
    // Forgets both the answers and the key, so the next run starts with nothing accepted.
    FAccepted.clear();
    FSeries.clear();
    FRunning = false;
}
