// Status lines of the main window: kinds, prefixes, the log line and the
// elapsed-time text of an operation. Plain functions, no widgets.
#pragma once

#include <cstdint>
#include <string>

// TStatusKind (skInfo, skBusy, skError) and TStatusKinds come with the
// programmer host, which the drivers share with the main window.
#include "core/prog/Host.h"

// The colour a status line is shown in, by the kind it was written with:
// green done, orange in progress or a note, red failed. The status bar's
// indicator and the status log's line take the same one.
enum class TStatusColour { None, Green, Orange, Red };

// By a status text's kind prefix: "0|" green, "1|" orange, "2|" red; None
// for a text without one.
TStatusColour StatusColourOf(const std::string& statusText);

// A line written into the log without a status line (a driver's or the
// window's note): red for a byte that failed to verify, orange otherwise.
TStatusColour LogNoteColour(const std::string& line);

// What one call of SetStatusMessage shows and logs.
struct TStatusLine {
    std::string Text;     // the status-bar text: kind prefix ("0|", "1|", "2|") + line
    std::string LogLine;  // the line for the status log; empty = nothing is logged
    TStatusColour Colour = TStatusColour::None;  // of the indicator and the log line
    bool Error = false;   // beep and start blinking
    bool Busy = false;    // busy cursor
};

// The message is cut at its first carriage return (or line feed); a "!"
// splits it into the status part and a detail that only the log shows.
TStatusLine ParseStatusMessage(const std::string& msg, TStatusKinds kinds);

// A status message as a message box shows it: line ends as "\n", and the
// detail after the first "!" on a line of its own below the status part. A
// "!" with nothing after it is punctuation and stays.
std::string BoxText(const std::string& msg);

// The drivers' status-log line for a byte that failed to verify: "Verify
// Failed at 0011h: Read 75h - Should have been ABh".
bool IsVerifyMismatchLine(const std::string& line);

// The box of a failed operation: the message as BoxText shows it and, when
// the operation logged a verify mismatch, the first one below it after a
// blank line.
std::string FailureBoxText(const std::string& msg, const std::string& firstMismatch);

// The kind prefix decided by the lowest kind present; empty for no kind.
std::string StatusPrefix(TStatusKinds kinds);

// Minutes ":" seconds, each at least two digits: 65 -> "01:05", 6000 -> "100:00".
std::string ElapsedText(int64_t seconds);

// The millisecond tick count operations are timed by: the steady clock, or
// the source set here (a test's clock that stands still, so that the elapsed
// times its windows show do not depend on the machine's load). nullptr
// restores the steady clock.
uint32_t OperationTickCount();
void SetOperationTickSource(uint32_t (*source)());

// Whole-second bookkeeping of operations and of auto-program runs.
class TOperationTimer {
public:
    // Remember the start of an operation (milliseconds of a 32-bit tick count).
    void Start(uint32_t nowMs);
    // End an operation: add its whole seconds and give the elapsed text to show.
    std::string End(uint32_t nowMs);

    bool Running() const { return FTimed; }

    bool AccumulateTime = false;  // a run of operations adds each step to the total
    bool ShowTotalTime = false;   // the run's final end shows the total
    int32_t OpSeconds = 0;
    int32_t TotalSeconds = 0;

private:
    bool FTimed = false;
    uint32_t FStartTick = 0;
};
