#include "core/checksum/Checksums.h"

#include <zlib.h>

#include <array>

#include "core/base/IniFile.h"

namespace {

constexpr std::array<uint16_t, 256> MakeTable(bool reflected)
{
    std::array<uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        uint16_t r;
        if (reflected) {
            r = static_cast<uint16_t>(n);
            for (int bit = 0; bit < 8; ++bit)
                r = static_cast<uint16_t>((r & 1) ? (r >> 1) ^ 0xA001 : r >> 1);
        } else {
            r = static_cast<uint16_t>(n << 8);
            for (int bit = 0; bit < 8; ++bit)
                r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
        }
        table[n] = r;
    }
    return table;
}

constexpr std::array<uint16_t, 256> ArcTable = MakeTable(true);
constexpr std::array<uint16_t, 256> CcittTable = MakeTable(false);

uint16_t Crc16Standard(const uint8_t* data, size_t length)
{
    uint16_t r = 0;
    for (size_t i = 0; i < length; ++i)
        r = static_cast<uint16_t>((r >> 8) ^ ArcTable[(r ^ data[i]) & 0xFF]);
    return r;
}

uint16_t Crc16Ccitt(const uint8_t* data, size_t length)
{
    uint16_t r = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        unsigned top = r >> 8;
        r = static_cast<uint16_t>(((r << 8) & 0xFF00) | data[i]);
        r ^= CcittTable[top];
    }
    return r;
}

uint32_t Crc32(const uint8_t* data, size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as uInt: feed large ranges in pieces.
    while (length > 0) {
        uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

uint16_t Xor16(const uint8_t* data, size_t length)
{
    uint16_t r = 0;
    for (size_t i = 0; i < length; ++i) {
        r = static_cast<uint16_t>((r << 5) | (r >> 11));
        r ^= data[i];
    }
    return r;
}

uint32_t Xor32(const uint8_t* data, size_t length)
{
    uint32_t r = 0;
    size_t start = 0;
    if (length % 2 == 1) {
        // The word of bytes 0 and 1; a range of one byte has no byte 1.
        uint32_t word = data[0];
        if (length > 1)
            word |= static_cast<uint32_t>(data[1]) << 8;
        r ^= word;
        start = 1;
    }
    for (size_t w = 0; w < length / 2; ++w) {
        const uint8_t* p = data + start + 2 * w;
        r = (r << 5) | (r >> 27);
        r ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    }
    return r;
}

}  // namespace

std::optional<TChecksumKind> ChecksumByName(const std::string& name)
{
    for (int i = 0; i < ChecksumKindCount; ++i)
        if (IniSameName(name, ChecksumNames[i]))
            return static_cast<TChecksumKind>(i);
    return std::nullopt;
}

int ChecksumDigits(TChecksumKind kind)
{
    return kind == TChecksumKind::Crc32 || kind == TChecksumKind::Xor32 ? 8 : 4;
}

uint32_t Checksum(TChecksumKind kind, const uint8_t* data, size_t length)
{
    static const uint8_t none = 0;
    if (length == 0)
        data = &none;
    switch (kind) {
    case TChecksumKind::Crc16Standard: return Crc16Standard(data, length);
    case TChecksumKind::Crc16Ccitt: return Crc16Ccitt(data, length);
    case TChecksumKind::Crc32: return Crc32(data, length);
    case TChecksumKind::Xor16: return Xor16(data, length);
    case TChecksumKind::Xor32: return Xor32(data, length);
    }
    return 0;
}

std::string ChecksumText(TChecksumKind kind, uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    int n = ChecksumDigits(kind);
    std::string text(static_cast<size_t>(n), '0');
    for (int i = n - 1; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = digits[value & 0xF];
    return text;
}
