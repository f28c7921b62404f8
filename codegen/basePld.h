// Small hex-text helpers of the wizard and the generator.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A hex digit or hex text could not be read.
class ERangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// One character gets a "0" in front; with size 4 the text is then filled with
// "0" on the left up to four characters. Longer texts stay as they are.
void PadHex(std::string& text, uint8_t size);

// True when bit n (taken modulo 32) of value is set.
bool BitIsSet(int n, uint8_t value);

// '0'..'9' -> 0..9, 'A'..'F' -> 10..15, any other character at or above '0'
// -> 0; a character below '0' raises ERangeError.
int HexCharValue(char c);

// The first four characters, upper-cased, as a hex number (first character
// most significant). Fewer than four characters, or a character below '0',
// raise ERangeError. Characters after the fourth are ignored.
uint16_t HexToWord(const std::string& text);

// True when text is 1 to 4 hex digits (either case) and nothing else.
bool IsStrictHex(const std::string& text, size_t maxDigits = 4);

// value as width upper-case hex digits, zero-filled on the left.
std::string HexDigits(unsigned value, int width);
