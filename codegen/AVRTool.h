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
