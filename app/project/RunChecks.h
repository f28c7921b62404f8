// The checks of an auto-program run (F5) that need no answer from the chip.
// They come after the run's questions and before its first step that
// reaches the target: a run that fails one is cancelled with nothing sent,
// instead of stopping on an erased board.
#pragma once

#include <string>

#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "app/project/SerialNumbers.h"

class THexList;

// The run as its steps would find it once its Reload Files step is done.
struct TRunChecks {
    TAutoProgramSteps Steps{};
    std::string DeviceName;
    bool HasEEPROM = false;
    bool ByteWiseFlash = false;  // the Flash step's text is "Program & Verify Flash Memory"
    // What the device offers the current programmer.
    bool CalibrationByte = false;
    bool CalibrationBytes = false;
    bool FuseBytes = false;  // a low, high or extended fuse that Program Fuses writes
    bool LockBitsProgrammable = false;
    bool FuseEditor = false;  // the fuse steps program what the editor shows
    const THexList* Flash = nullptr;
    const THexList* EEPROM = nullptr;
    TCalibrationPlacement Calibration;
    // A stored placement that cannot be read, instead of the placement.
    std::string CalibrationUnreadable;
    TSerialNumbers Serial;
    // The project file each board's number is stored in before the board is
    // programmed; empty: the environment settings.
    std::string SerialProjectFile;
    // What the window knew of that file at its load or last save: a number
    // someone else wrote into it since is not written over (null: not known).
    const TSaveBase* SerialProjectBase = nullptr;
};

// Why the run cannot go on: its first step (in step order) that would stop,
// as "\"<step>\": <what is wrong>"; empty when none would.
std::string RunCheckFailure(const TRunChecks& run);

// The step's text as the options dialog shows it.
std::string StepName(int step, bool byteWiseFlash);
