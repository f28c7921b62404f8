#include "app/project/AutoProgramSteps.h"

#include "core/base/Settings.h"

const std::array<const char*, AutoProgramStepCount> AutoProgramStepTexts = {
    "Reload Files",
    "Program fuses first",
    "Read EEPROM",
    "Erase Device",
    "Copy RC Calibration Byte",
    "Increment Serial Number",
    "Program Flash Memory",
    "Flash Verification",
    "Program EEPROM Memory",
    "EEPROM Verification",
    "Program Fuses",
    "Program Lockbits",
    "Run",
};

bool StepNeedsEEPROM(int step)
{
    return step == apsReadEEPROM || step == apsProgramEEPROM || step == apsVerifyEEPROM;
}

bool CurrentStepNumbering(const TISPSettings& settings)
{
    return SettingToInt(settings.ReadSetting("PROJECT", "Version", TSettingValue(int64_t(1))), 1) == 2;
}

TAutoProgramSteps LoadAutoProgramSteps(const TISPSettings& settings)
{
    const bool current = CurrentStepNumbering(settings);
    TAutoProgramSteps steps{};
    for (int i = 0; i < AutoProgramStepCount; ++i) {
        int key = current ? i : OldStepKey[i];
        if (key >= 0)
            steps[i] = SettingToBool(settings.ReadSetting("AUTOPROGRAM", std::to_string(key), TSettingValue(false)), false);
    }
    return steps;
}

void SaveAutoProgramSteps(TISPSettings& settings, const TAutoProgramSteps& steps)
{
    settings.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(2)), SettingKindEnvironment);
    for (int i = 0; i < AutoProgramStepCount; ++i)
        settings.WriteSetting("AUTOPROGRAM", std::to_string(i), TSettingValue(steps[i]), SettingKindEnvironment);
}

void ConvertAutoProgramSteps(TISPSettings& settings)
{
    if (!CurrentStepNumbering(settings)) {
        TAutoProgramSteps steps = LoadAutoProgramSteps(settings);
        for (int i = 0; i < AutoProgramStepCount; ++i)
            settings.WriteSetting("AUTOPROGRAM", std::to_string(i), TSettingValue(steps[i]), SettingKindEnvironment);
    }
    settings.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(2)), SettingKindEnvironment);
}
