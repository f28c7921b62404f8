// TTool: runs Genrix's fixed sequence -- device selector, wizard, generator --
// through an interface to the windows, so that the sequence runs without a
// display in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codegen/Devices.h"
#include "codegen/Gencode.h"
#include "codegen/Newfrom.h"

// What the sequence needs of the windows.
class TToolWindows {
public:
    virtual ~TToolWindows() = default;
    // Shows the selector modally; true for OK.
    virtual bool ShowSelector(TAvrDevices& selector) = 0;
    // Shows the wizard modally; returns its modal result (1 after Finish).
    virtual int ShowWizard(TAVRAPP& wizard) = 0;
    // A message box: text and caption.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // A failure's message box (warning icon).
    virtual void ShowWarning(const std::string& text, const std::string& caption) { ShowMessage(text, caption); }
};

class TTool {
public:
    explicit TTool(TToolWindows& windows) : FWindows(windows) {}

    std::unique_ptr<TAVRAPP> Wizard;
    std::unique_ptr<TCodeGen> Generator;
    uint16_t DeviceNumber = 0;

    bool Run(const std::string& outputPath, uint8_t outputType, const std::string& settingsPath);

private:
    TToolWindows& FWindows;
};

// The whole program after its splash: the settings file in the user's
// configuration folder (an earlier one beside the program taken over once),
// the output proposed in the folder saved to last, then the sequence; the
// output's folder is remembered when a file was written. Failures of the
// settings' places show as warnings. True when the output was generated.
bool RunGenrix(TToolWindows& windows, const std::string& programFolder);
