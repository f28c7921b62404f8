/*
 * Turns the state an auto-program run would find into the message of its first failing check, or
 * an empty string when all pass. RunCheckFailure walks the steps in order and skips unselected
 * steps and those needing an EEPROM the device lacks. It hands each remaining step to a helper:
 * FuseProblem for the fuse and lock steps, CalibrationProblem, SerialProblem, or EmptyBuffer for
 * the Flash and EEPROM program steps. EmptyBuffer asks RunFills whether a calibration or serial
 * step writes non-blank bytes into an otherwise blank image, so that image is not reported empty.
 */
#include "app/project/RunChecks.h"

#include "core/image/Hexlist2.h"

namespace {

// The run writes something other than blank into the image before its
// Program step: the next serial number, or calibration bytes (read from
// the chip, so taken as data).
bool RunFills(const TRunChecks& run, bool eeprom, uint8_t blank)
{
    // Calibration counts only when it is placed (not cmNone) and goes into the memory being
    // checked; every placement other than the two EEPROM ones counts as Flash.
    if (run.Steps[apsCalibration]) {
        const int mode = run.Calibration.Located;
        const bool intoEEPROM = mode == cmEndOfEEPROM || mode == cmCustomEEPROM;
        if (mode != cmNone && intoEEPROM == eeprom)
            return true;
    }
    if (run.Steps[apsSerialNumber] && run.Serial.Mode == (eeprom ? smEEPROM : smFlash)) {
        // The run writes the number after the stored one, widened so that adding one to the
        // largest 32-bit number does not wrap to 0.
        const uint64_t next = uint64_t(run.Serial.Number) + 1;
        // Bytes are taken lowest first, up to ByteCount. For example, next 0x100 with two bytes
        // and blank 0xFF gives a low byte of 0x00, so the image counts as filled.
        for (int i = 0; i < run.Serial.ByteCount(); ++i)
            if (static_cast<uint8_t>(next >> (8 * i)) != blank)
                return true;
    }
    return false;
}

std::string EmptyBuffer(const TRunChecks& run, bool eeprom)
{
    const THexList* image = eeprom ? run.EEPROM : run.Flash;
    // There is no message for a missing image, one holding data, or one the run fills.
    if (!image || !image->AllBlank() || RunFills(run, eeprom, image->Blank))
        return {};
    return eeprom ? "EEPROM Buffer is Empty" : "Flash Buffer is Empty";
}

std::string CalibrationProblem(const TRunChecks& run)
{
    if (!run.CalibrationUnreadable.empty())
        return run.CalibrationUnreadable;
    return CalibrationPlacementProblem(run.Calibration, run.CalibrationBytes, run.CalibrationByte,
                                       run.Flash ? run.Flash->Size() : 0, run.EEPROM ? run.EEPROM->Size() : 0,
                                       run.DeviceName);
}

std::string SerialProblem(const TRunChecks& run)
{
    if (std::string problem = CountUpProblem(run.Serial, run.Serial.TargetImage(run.Flash, run.EEPROM));
        !problem.empty())
        return problem;
    // The next number is checked against a project file only when the numbers are stored there.
    if (!run.SerialProjectFile.empty())
        if (std::string problem =
                ProjectFileStoreProblem(run.SerialProjectFile, run.Serial.Number + 1, run.SerialProjectBase);
            !problem.empty())
            return "the board's number " + HexNumber(uint64_t(run.Serial.Number) + 1) +
                   " cannot be stored in the project file " + run.SerialProjectFile + ": " + problem;
    return {};
}

std::string FuseProblem(const TRunChecks& run, bool lockBits)
{
    if (!run.FuseEditor)
        return "no fuse editor for the device " + run.DeviceName;
    if (lockBits && !run.LockBitsProgrammable)
        return "the lock bits of the " + run.DeviceName + " cannot be programmed";
    if (!lockBits && !run.FuseBytes)
        return "the " + run.DeviceName + " has no fuse bytes to program";
    return {};
}

}  // namespace

std::string StepName(int step, bool byteWiseFlash)
{
    return step == apsProgramFlash && byteWiseFlash ? ByteWiseFlashStepText : AutoProgramStepTexts[step];
}

std::string RunCheckFailure(const TRunChecks& run)
{
    for (int step = 0; step < AutoProgramStepCount; ++step) {
        if (!run.Steps[step] || (StepNeedsEEPROM(step) && !run.HasEEPROM))
            continue;
        std::string problem;
        switch (step) {
        case apsFusesFirst:
        case apsProgramFuses: problem = FuseProblem(run, false); break;
        case apsProgramLockBits: problem = FuseProblem(run, true); break;
        case apsCalibration: problem = CalibrationProblem(run); break;
        case apsSerialNumber: problem = SerialProblem(run); break;
        case apsProgramFlash: problem = EmptyBuffer(run, false); break;
        case apsProgramEEPROM:
            // An EEPROM the run reads from the chip is written back as read.
            if (!run.Steps[apsReadEEPROM])
                problem = EmptyBuffer(run, true);
            break;
        default: break;
        }
        if (!problem.empty())
            return "\"" + StepName(step, run.ByteWiseFlash) + "\": " + problem;
    }
    return {};
}
