// The one check between a command and the chip on the board: before the
// first byte of anything written to the chip (erase, Flash, EEPROM, fuses,
// lock bits), and before the chip's calibration bytes are taken as the
// selected device's, the signature the programmer detects is compared with
// the selected device's.
//
// The drivers call TISPProgrammer::RequireCheckedChip at the start of every
// such operation, so that no command reaches the chip around the check. A
// command or an auto-program run that writes several times opens a
// TChipScope: the gate is passed once in it (one detection, one question)
// and its later writes rely on that pass.
#pragma once

#include <string>

#include "core/prog/Hardware.h"

// What a command of the main window does to the chip: nothing, reads it
// (detection, reads, verifies, reset, run), or writes it (or takes its
// calibration bytes into an image): a Writes command passes the chip gate.
enum class TChipAccess { None, Reads, Writes };

// The comparison alone, for a signature the programmer's detection gave.
// Passes for the selected device's signature and, with the signature check
// off (the different-device question's "Dont Ask Again"), for another known
// device. The empty signature of a locked old device (it answers 00 01 02
// until an erase clears its lock bits) passes for an erase only. Otherwise
// raises EISPException: "<Name> detected instead of <Device> - nothing was
// written" for a known device, "Unknown device signature <SIG> - nothing
// was written" for one no device has, "The chip reads 00 01 02 (locked) -
// erase it first; nothing was written" for any other write to a locked one.
void CheckDetectedChip(const TISPProgrammer& programmer, const std::string& signature,
                       TChipWrite write = TChipWrite::Write);

// The gate: the programmer's detection (with its speed search and its
// questions: the different-device question, the unknown-device box), then
// CheckDetectedChip. A Yes to the device question switches the device once
// the command has ended; the gate refuses all the same.
void PassChipGate(TISPProgrammer& programmer, TChipWrite write = TChipWrite::Write);

// A command's or a run's hold on the chip of one programmer object. The
// first write in it passes the gate; the gate is not passed again until
// the outermost scope has ended, except after an erase of a chip found
// locked: the write after the erase detects the chip again. Every later
// detection in the scope (a command's reads, a run that detects again after
// new fuse bits) compares the chip once more. The programmer must outlive
// the scope.
class TChipScope {
public:
    explicit TChipScope(TISPProgrammer& programmer);
    ~TChipScope();
    TChipScope(const TChipScope&) = delete;
    TChipScope& operator=(const TChipScope&) = delete;
    // Passes the gate now unless it has been passed in this scope. A chip
    // found locked passes here too; only an erase is let through to it.
    void Pass();

private:
    TISPProgrammer& FProgrammer;
};
