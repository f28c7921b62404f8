#include "codegen/AVRTool.h"

#include "codegen/GenrixPaths.h"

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
    Wizard->OnWarning = [this](const std::string& text) { FWindows.ShowWarning(text, "Genrix"); };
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

bool RunGenrix(TToolWindows& windows, const std::string& programFolder)
{
    TGenrixPaths paths;
    try {
        paths = ChooseGenrixPaths(programFolder, GenrixSettingsFolder(), LastOutputFolder());
    } catch (const std::exception& e) {
        // No configuration folder to be found: the settings cannot be kept.
        paths = {HomeFolder() + "AVROUT.C", "", std::string("Settings cannot be kept: ") + e.what()};
    }
    if (!paths.Warning.empty())
        windows.ShowWarning(paths.Warning, "Genrix");

    TTool tool(windows);
    if (!tool.Run(paths.OutputPath, 2, paths.SettingsPath))
        return false;
    try {
        RememberOutputFolder(tool.Wizard->GetOutputFile());
    } catch (const std::exception& e) {
        windows.ShowWarning(std::string("Output folder not remembered: ") + e.what(), "Genrix");
    }
    return true;
}
