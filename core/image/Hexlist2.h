// The in-memory image of one target memory: a data byte and a status byte
// per address, the blank value and the file it was last loaded from or
// saved to. Every access is checked against the size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/ISPDefs.h"
#include "core/image/HexText.h"

class THexList {
public:
    THexList() = default;

    std::string FileName;  // last file loaded into or saved from the image
    uint8_t Blank = 0xFF;  // value of an erased location

    // Number of bytes of the image.
    int Size() const { return static_cast<int>(FData.size()); }

    // Resizes the image and clears it (status ps_normal, data Blank).
    // A negative size raises EISPException and leaves the image unchanged.
    void SetSize(int Size);

    // Single-byte access for addresses 0 .. Size-1; any other address
    // (compared as unsigned 32 bits, so negative ones too) raises
    // EISPException and changes nothing:
    //   GetValue:  "THexList:GetValue:XXXXXXXX out of range"
    //   SetValue:  "Set Value of Address: XXXXXXXX out of range"
    //   GetStatus: "Get Status of Address: XXXXXXXX out of range"
    //   SetStatus: "Set Status of Address: XXXXXXXX out of range"
    uint8_t GetValue(int Addr) const;
    void SetValue(int Addr, uint8_t Value);
    TProgStatus GetStatus(int Addr) const;
    void SetStatus(int Addr, TProgStatus Status);

    // Every address: status ps_normal and data Blank.
    void Clear();
    // Every address: status ps_failed; the data stay.
    void MarkAllFailed();
    // Every address loses its verified and failed marks (ps_normal when
    // nothing else is left); the data stay.
    void ClearVerifyMarks();

    // The last address of the 16-byte line holding the last byte that differs
    // from Blank (never past Size-1); Size-1 when all bytes are blank, -1 for
    // an empty image.
    int LastUsedLineEnd() const;
    // Index of the last byte that is not 0xFF, plus one; 0 when none.
    int UsedSize() const;
    // Every byte holds Blank (so does an empty image).
    bool AllBlank() const;

    void SetFileName(const std::string& Value) { FileName = Value; }

    // Direct access to the bytes Offset .. Offset+Length-1, for drivers that
    // move a whole page in one transfer. The whole range is checked first; a
    // range that does not lie inside the image raises the range error of
    // SetValue (writable pointer) or GetValue (read-only pointer) naming the
    // first address outside it, and no pointer is handed out.
    uint8_t* DataPtr(int Offset, int Length);
    const uint8_t* DataPtr(int Offset, int Length) const;

    // Read-only views of the whole arrays (always of equal length).
    const std::vector<uint8_t>& Data() const { return FData; }
    const std::vector<TProgStatus>& Status() const;

private:
    // One status for every address, until an address gets another: an image
    // that is cleared, sized or marked as a whole keeps no status array (an
    // image that is then filled from a file never needs one).
    void SetAllStatus(TProgStatus Status);

    TProgStatus FAllStatus = ps_normal;     // the status of every address while FStatus is empty
    mutable std::vector<TProgStatus> FStatus; // empty, or one entry per address
    std::vector<uint8_t> FData;
};
