// Serial numbers stamped into an image: the settings of the numbering and
// the rules that write the current number (most significant byte first, at
// increasing addresses from the location) into the Flash or EEPROM image.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/ISPDefs.h"

class THexList;

enum TSerialMode { smDisabled, smFlash, smEEPROM };
// Bases of the number's display, in the order of the dialog's choice.
enum TSerialBase { sbBinary, sbDecimal, sbHexadecimal, sbOctal };

// A serial number that cannot be written: an invalid location, or a number
// that no longer fits its size.
class ESerialNumber : public EISPException {
public:
    using EISPException::EISPException;
};

struct TSerialNumbers {
    uint32_t Number = 0;   // the current number
    int64_t Location = 0;  // byte address inside the chosen image
    int Mode = smDisabled;
    int SizeIndex = 0;     // 0: 2 bytes, 1: 3 bytes, 2: 4 bytes
    int Base = sbHexadecimal;

    int ByteCount() const { return SizeIndex + 2; }
    // The largest number that fits the size.
    uint32_t Limit() const;
    bool Fits(uint64_t number) const { return number <= Limit(); }
    // The whole number fits inside an image of ImageSize bytes.
    bool LocationValid(int imageSize) const;
    // The image the mode names; null when numbering is disabled.
    THexList* TargetImage(THexList& flash, THexList& eeprom) const;
    // Writes the number into Image; status bytes stay. Raises ESerialNumber
    // (nothing written) when the location leaves no room for the number or
    // the number does not fit the size.
    void WriteSerialNumber(THexList& image) const;
    // "the Flash image" or "the EEPROM image".
    std::string TargetName() const;
};

// The number as the dialog shows it in a base: upper-case digits, no prefix.
std::string SerialNumberText(uint32_t number, int base);
// Reads digits of a base (empty text is 0); false for a character that is
// not a digit of the base or a value beyond 32 bits.
bool ParseSerialNumber(const std::string& text, int base, uint32_t& number);
// "0x" and upper-case hex digits, at least Digits of them.
std::string HexNumber(uint64_t value, int digits = 1);
