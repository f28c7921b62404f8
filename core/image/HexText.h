// Bit and hex text helpers: fuse and lock bytes as strings of '0'/'1',
// hex digits of image files and SPI command templates, single port bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ISPDefs.h"

// Raised by the checked conversions below; the message quotes the bad text.
class EHexText : public Exception {
public:
    explicit EHexText(std::string message) : Exception(std::move(message)) {}
};

// Exactly eight characters '1' or '0', bit 7 first.
std::string ByteToBinStr(uint8_t B);

// Each character shifts the byte left by one and adds 1 for '1' (any other
// character adds 0); only the last eight characters count. Empty gives 0.
uint8_t BinStrToByte(std::string_view S);

// Binary digits to upper-case hex digits, the last four bits giving the last
// digit; empty when S holds anything but '0' and '1'.
std::string BinStrToHexStr(std::string_view S);

// The first two characters as a hex byte (either case, first digit high).
// Lenient: 0 when either is not a hex digit or S is shorter than two
// characters. Text from outside should go through TryHexPairToByte instead.
uint8_t HexPairToByte(std::string_view S);

// Two upper-case hex digit characters, C1 high, without any check. Callers
// pass only '0'..'9' and 'A'..'F'.
uint8_t HexCharsToByte(char C1, char C2);

// '0'..'9' give 0..9, 'A'..'F' give 10..15, every other character 0.
uint8_t HexDigitValue(char C);

// The first four characters (upper-cased) as a 16-bit number; invalid digits
// count as 0 and a shorter string counts its missing digits as 0.
uint16_t HexStrToWord(std::string_view S);

// S padded on the left with '0' to eight characters; of a longer string only
// the first eight characters count. Invalid digits count as 0.
uint32_t HexStrToLongWord(std::string_view S);

// C put in front of S until the length is at least Len.
std::string PadLeft(std::string_view S, char C, int Len);

// B with bit N set / cleared; an N outside 0..7 leaves B unchanged.
uint8_t SetBit(uint8_t B, uint8_t N);
uint8_t ClearBit(uint8_t B, uint8_t N);

// ---- Checked conversions for text from outside (files, typed values) ----

// The value of one hex digit in either case, or nothing.
std::optional<uint8_t> TryHexDigit(char C);

// Exactly two hex digits (either case) as a byte, or nothing.
std::optional<uint8_t> TryHexPairToByte(std::string_view S);

// One to eight hex digits (either case) as a 32-bit number, or nothing
// (empty text, a non-hex character or more than eight digits).
std::optional<uint32_t> TryHexStrToLongWord(std::string_view S);

// As above, but raise EHexText naming the bad text, e.g.
// "\"3G\" is not a hex byte" or "\"12X4\" is not a hex number".
uint8_t HexPairToByteChecked(std::string_view S);
uint32_t HexStrToLongWordChecked(std::string_view S);
