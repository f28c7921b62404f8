// The application's exception handler turns a failure into one error line
// of the status log; this is the choice of text, hint and follow-up by the
// class of the exception.
#pragma once

#include <exception>
#include <string>

enum class TErrorFollowUp {
    None,
    FirmwareQuestion,  // offer the firmware update
    ErrorBox,          // the standard error box before the line
    Silent,            // the silent abort: no line at all
};

struct TErrorLine {
    std::string Text;
    std::string Hint;  // empty: the hint line keeps what it shows
    TErrorFollowUp FollowUp = TErrorFollowUp::None;
    std::string Message;  // the exception's own message (for the error box)
};

TErrorLine ErrorLineFor(std::exception_ptr error);

inline const std::string VerifyErrorHint =
    "Verification can fail if your target is running slowly, you can change the programming speed from "
    "the setup screen";
