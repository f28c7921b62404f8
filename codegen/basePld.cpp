#include "codegen/basePld.h"

#include <cctype>

void PadHex(std::string& text, uint8_t size)
{
    if (text.size() == 1)
        text.insert(text.begin(), '0');
    if (size == 4)
        while (text.size() < 4)
            text.insert(text.begin(), '0');
}

bool BitIsSet(int n, uint8_t value)
{
    int bit = ((n % 32) + 32) % 32;
    return bit < 8 && ((value >> bit) & 1u) != 0;
}

int HexCharValue(char c)
{
    if (static_cast<unsigned char>(c) < '0')
        throw ERangeError(std::string("Not a hex digit: '") + c + "'");
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

uint16_t HexToWord(const std::string& text)
{
    if (text.size() < 4)
        throw ERangeError("Hex text \"" + text + "\" is shorter than four digits");
    unsigned value = 0;
    for (size_t i = 0; i < 4; ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<unsigned>(HexCharValue(c));
    }
    return static_cast<uint16_t>(value);
}

bool IsStrictHex(const std::string& text, size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string HexDigits(unsigned value, int width)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out(static_cast<size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}
