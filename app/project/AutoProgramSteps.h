// The steps of an auto-program run and how they are stored: section
// AUTOPROGRAM, keys "0" to "12", one Boolean per step. PROJECT/Version 2
// means the current numbering; any other value (the store's default is 1)
// means the numbering of earlier editions, which is read through OldStepKey.
#pragma once

#include <array>
#include <string>

class TISPSettings;

enum TAutoProgramStep {
    apsReloadFiles,
    apsFusesFirst,
    apsReadEEPROM,
    apsErase,
    apsCalibration,
    apsSerialNumber,
    apsProgramFlash,
    apsVerifyFlash,
    apsProgramEEPROM,
    apsVerifyEEPROM,
    apsProgramFuses,
    apsProgramLockBits,
    apsRun,
};

constexpr int AutoProgramStepCount = 13;
using TAutoProgramSteps = std::array<bool, AutoProgramStepCount>;

// The texts of the options dialog's check list, in step order.
extern const std::array<const char*, AutoProgramStepCount> AutoProgramStepTexts;
// Step 6's text for a device whose Flash is written byte by byte.
inline constexpr const char* ByteWiseFlashStepText = "Program & Verify Flash Memory";

// The key of the old numbering each step is read from; -1: never checked.
inline constexpr std::array<int, AutoProgramStepCount> OldStepKey = {0, -1, 1, 2, 10, 9, 3, 4, 5, 6, 7, 8, 11};

// Steps that only run on a device with EEPROM.
bool StepNeedsEEPROM(int step);

// PROJECT/Version of the store (default 1) is 2.
bool CurrentStepNumbering(const TISPSettings& settings);
// The steps held in the store, read by the store's numbering.
TAutoProgramSteps LoadAutoProgramSteps(const TISPSettings& settings);
// Writes every step under its current key (an existing setting keeps its
// kind, a new one is an environment setting) and PROJECT/Version = 2 as an
// environment setting.
void SaveAutoProgramSteps(TISPSettings& settings, const TAutoProgramSteps& steps);
// Rewrites the steps of a store in the old numbering in the current one
// and sets the version to 2; a store already in the current numbering only
// gets the version. A project saved afterwards never shifts a step.
void ConvertAutoProgramSteps(TISPSettings& settings);
