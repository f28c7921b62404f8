/*
 * Turns status messages into the status bar's text, colour and log line, reshapes them for message
 * boxes, and times operations in whole seconds. ParseStatusMessage gets its prefix from
 * StatusPrefix and its colour from StatusColourOf reading that prefix back, so both must agree on
 * "0|", "1|" and "2|".
 */
#include "app/StatusMessage.h"

#include <chrono>
#include <cstdio>

namespace {
uint32_t (*TickSource)() = nullptr;
}

// Keeps the low 32 bits of the steady clock's milliseconds, so the count wraps round about every
// 49.7 days.
uint32_t OperationTickCount()
{
    if (TickSource)
        return TickSource();
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetOperationTickSource(uint32_t (*source)())
{
    TickSource = source;
}

// Checked in this order, so info wins over busy and busy over error: skBusy together with skError
// gives "1|".
std::string StatusPrefix(TStatusKinds kinds)
{
    if (kinds & skInfo)
        return "0|";
    if (kinds & skBusy)
        return "1|";
    if (kinds & skError)
        return "2|";
    return {};
}

TStatusColour StatusColourOf(const std::string& statusText)
{
    if (statusText.size() < 2 || statusText[1] != '|')
        return TStatusColour::None;
    switch (statusText[0]) {
    case '0': return TStatusColour::Green;
    case '1': return TStatusColour::Orange;
    case '2': return TStatusColour::Red;
    default: return TStatusColour::None;
    }
}

TStatusColour LogNoteColour(const std::string& line)
{
    return IsVerifyMismatchLine(line) ? TStatusColour::Red : TStatusColour::Orange;
}

// Example: "Done!3 bytes" with skInfo gives Text "0|Done" and LogLine "Done - 3 bytes". A message
// that starts with "!" logs nothing, whatever its detail; Error holds only when the prefix is
// "2|".
TStatusLine ParseStatusMessage(const std::string& msg, TStatusKinds kinds)
{
    TStatusLine result;
    std::string line = msg.substr(0, msg.find_first_of("\r\n"));
    std::string detail;
    if (auto bang = line.find('!'); bang != std::string::npos) {
        detail = line.substr(bang + 1);
        line.erase(bang);
    }
    std::string prefix = StatusPrefix(kinds);
    result.Text = prefix + line;
    result.Colour = StatusColourOf(result.Text);
    result.Error = prefix == "2|";
    result.Busy = (kinds & skBusy) != 0;
    if (!line.empty())
        result.LogLine = detail.empty() ? line : line + " - " + detail;
    return result;
}

// Example: "Write failed ! timeout\r\n" becomes "Write failed\ntimeout\n": a CR LF pair becomes
// one line feed, a lone CR one too, and the spaces or tabs around the "!" are dropped.
std::string BoxText(const std::string& msg)
{
    std::string text;
    for (size_t i = 0; i < msg.size(); ++i) {
        if (msg[i] == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n')
            continue;
        text += msg[i] == '\r' ? '\n' : msg[i];
    }
    const size_t bang = text.find('!');
    if (bang == std::string::npos || text.find_first_not_of(" \t\n", bang + 1) == std::string::npos)
        return text;
    const size_t partEnd = text.find_last_not_of(" \t", bang == 0 ? 0 : bang - 1);
    std::string part = bang == 0 || partEnd == std::string::npos ? std::string() : text.substr(0, partEnd + 1);
    std::string detail = text.substr(text.find_first_not_of(" \t", bang + 1));
    return part.empty() ? detail : part + "\n" + detail;
}

bool IsVerifyMismatchLine(const std::string& line)
{
    return line.rfind("Verify Failed at ", 0) == 0;
}

std::string FailureBoxText(const std::string& msg, const std::string& firstMismatch)
{
    std::string text = BoxText(msg);
    if (!firstMismatch.empty())
        text += "\n\n" + firstMismatch;
    return text;
}

std::string ElapsedText(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

void TOperationTimer::Start(uint32_t nowMs)
{
    FStartTick = nowMs;
    FTimed = true;
}

// Example with AccumulateTime: steps of 2 s and 3 s show "00:02" and "00:03" and leave
// TotalSeconds at 5, OpSeconds being cleared once the total is above 0. With ShowTotalTime the
// text is the total before this call, and the total restarts at 0.
std::string TOperationTimer::End(uint32_t nowMs)
{
    if (FTimed) {
        uint32_t elapsedMs = nowMs - FStartTick;  // unsigned: survives the tick wrapping round
        OpSeconds += static_cast<int32_t>(elapsedMs / 1000);
        FTimed = false;
    }
    int32_t shown = OpSeconds;
    if (ShowTotalTime) {
        shown = TotalSeconds;
        TotalSeconds = 0;
    }
    std::string text = ElapsedText(shown);
    if (AccumulateTime)
        TotalSeconds += OpSeconds;
    else
        OpSeconds = 0;
    if (TotalSeconds > 0)
        OpSeconds = 0;
    return text;
}
