// What the rest of the main window (project files, auto-program, ELF
// loading) reads from and sets in the docked fuse and lock-bit editor.
#pragma once

#include <string>

#include "core/fuses/FuseByte.h"

class TFuseEditorAccess {
public:
    virtual ~TFuseEditorAccess() = default;
    // The byte as the editor shows it now: eight '0'/'1' characters, bit 7
    // first. Reading never asks the user anything.
    virtual std::string FuseBits(TFuseByte which) const = 0;
    // Shows a byte in the editor (from a project file or an ELF file):
    // no question, nothing programmed.
    virtual void SetFuseBits(TFuseByte which, const std::string& bits) = 0;
};
