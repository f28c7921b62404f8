#include "codegen/AVRTool.h"

bool TTool::Run(const std::string& outputPath, uint8_t outputType, const std::string& settingsPath)
{
    {
        TAvrDevices selector;
        selector.DeviceNumber = 7;
        selector.ListIndex = 2;
        selector.deviceListClick();
        if (!FWindows.ShowSelector(selector)) {
            FWindows.ShowMessage("Device Selector Cancelled", "Genrix");
            return false;
        }
        DeviceNumber = static_cast<uint16_t>(selector.DeviceNumber);
    }

    Wizard = std::make_unique<TAVRAPP>();
    Wizard->OnMessage = [this](const std::string& text) { FWindows.ShowMessage(text, "Genrix"); };
    Wizard->SetOutputFile(outputPath);
    Wizard->SetOutputType(outputType);
    Wizard->SetDevice(DeviceNumber);
    Wizard->SetSettingsFile(settingsPath);
    Wizard->showSettings();
    if (FWindows.ShowWizard(*Wizard) != 1)
        return false;

    // The wizard stays readable until the generator is done with it.
    Generator = std::make_unique<TCodeGen>(*Wizard);
    Generator->OnMessage = [this](const std::string& text, const std::string& caption) {
        FWindows.ShowMessage(text, caption);
    };
    Generator->Generate();
    Generator.reset();
    return true;
}
