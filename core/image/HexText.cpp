#include "core/image/HexText.h"

std::string ByteToBinStr(uint8_t B)
{
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i)
        if (B & (0x80 >> i))
            s[i] = '1';
    return s;
}

uint8_t BinStrToByte(std::string_view S)
{
    uint8_t b = 0;
    for (char c : S)
        b = static_cast<uint8_t>((b << 1) + (c == '1' ? 1 : 0));
    return b;
}

std::string BinStrToHexStr(std::string_view S)
{
    for (char c : S)
        if (c != '0' && c != '1')
            return {};
    std::string bits(S);
    if (bits.size() % 4 != 0)
        bits.insert(0, 4 - bits.size() % 4, '0');
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bits.size() / 4);
    for (size_t i = 0; i < bits.size(); i += 4) {
        int v = 0;
        for (size_t j = 0; j < 4; ++j)
            v = v * 2 + (bits[i + j] == '1');
        result += digits[v];
    }
    return result;
}

std::optional<uint8_t> TryHexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return static_cast<uint8_t>(C - '0');
    if (C >= 'A' && C <= 'F')
        return static_cast<uint8_t>(C - 'A' + 10);
    if (C >= 'a' && C <= 'f')
        return static_cast<uint8_t>(C - 'a' + 10);
    return std::nullopt;
}

uint8_t HexPairToByte(std::string_view S)
{
    if (S.size() < 2)
        return 0;
    auto hi = TryHexDigit(S[0]);
    auto lo = TryHexDigit(S[1]);
    if (!hi || !lo)
        return 0;
    return static_cast<uint8_t>((*hi << 4) | *lo);
}

uint8_t HexCharsToByte(char C1, char C2)
{
    auto digit = [](char c) {
        uint8_t d = static_cast<uint8_t>(static_cast<uint8_t>(c) - static_cast<uint8_t>('0'));
        if (d > 9)
            d = static_cast<uint8_t>(d - 7);
        return d;
    };
    return static_cast<uint8_t>(static_cast<uint8_t>(digit(C1) << 4) | digit(C2));
}

uint8_t HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return static_cast<uint8_t>(C - '0');
    if (C >= 'A' && C <= 'F')
        return static_cast<uint8_t>(C - 'A' + 10);
    return 0;
}

uint16_t HexStrToWord(std::string_view S)
{
    uint16_t w = 0;
    for (size_t i = 0; i < 4; ++i) {
        char c = i < S.size() ? S[i] : '0';
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        w = static_cast<uint16_t>((w << 4) | HexDigitValue(c));
    }
    return w;
}

uint32_t HexStrToLongWord(std::string_view S)
{
    std::string s = PadLeft(S, '0', 8);
    return (static_cast<uint32_t>(HexStrToWord(std::string_view(s).substr(0, 4))) << 16) |
           HexStrToWord(std::string_view(s).substr(4, 4));
}

std::string PadLeft(std::string_view S, char C, int Len)
{
    std::string s(S);
    if (Len > 0 && s.size() < static_cast<size_t>(Len))
        s.insert(0, static_cast<size_t>(Len) - s.size(), C);
    return s;
}

uint8_t SetBit(uint8_t B, uint8_t N)
{
    if (N > 7)
        return B;
    return static_cast<uint8_t>(B | (1u << N));
}

uint8_t ClearBit(uint8_t B, uint8_t N)
{
    if (N > 7)
        return B;
    return static_cast<uint8_t>(B & ~(1u << N));
}

std::optional<uint8_t> TryHexPairToByte(std::string_view S)
{
    if (S.size() != 2)
        return std::nullopt;
    auto hi = TryHexDigit(S[0]);
    auto lo = TryHexDigit(S[1]);
    if (!hi || !lo)
        return std::nullopt;
    return static_cast<uint8_t>((*hi << 4) | *lo);
}

std::optional<uint32_t> TryHexStrToLongWord(std::string_view S)
{
    if (S.empty() || S.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : S) {
        auto d = TryHexDigit(c);
        if (!d)
            return std::nullopt;
        v = (v << 4) | *d;
    }
    return v;
}

uint8_t HexPairToByteChecked(std::string_view S)
{
    if (auto v = TryHexPairToByte(S))
        return *v;
    throw EHexText("\"" + std::string(S) + "\" is not a hex byte");
}

uint32_t HexStrToLongWordChecked(std::string_view S)
{
    if (auto v = TryHexStrToLongWord(S))
        return *v;
    throw EHexText("\"" + std::string(S) + "\" is not a hex number");
}
