// Helpers shared by the image-file tests: record builders, temporary
// folders and file access.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/image/Hexlist2.h"

namespace imgtest {

inline std::string HexBytes(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

inline std::string HexNum(unsigned long long v, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, v);
    return buf;
}

// One Intel hex record with a correct checksum.
inline std::string Intel(unsigned type, unsigned offset, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> rec{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset), static_cast<uint8_t>(type)};
    rec.insert(rec.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : rec)
        sum += b;
    rec.push_back(static_cast<uint8_t>(-sum));
    return ":" + HexBytes(rec);
}

// One S-record with a correct checksum; addrBytes 2, 3 or 4.
inline std::string SRec(char type, unsigned long addr, int addrBytes, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> rec{static_cast<uint8_t>(data.size() + addrBytes + 1)};
    for (int k = addrBytes - 1; k >= 0; --k)
        rec.push_back(static_cast<uint8_t>(addr >> (8 * k)));
    rec.insert(rec.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : rec)
        sum += b;
    rec.push_back(static_cast<uint8_t>(~sum));
    return std::string("S") + type + HexBytes(rec);
}

inline unsigned NibbleSum(const std::string& hex)
{
    unsigned s = 0;
    for (char c : hex)
        s += static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    return s;
}

// One Tektronix data record with correct checksums.
inline std::string Tek(unsigned addr, const std::vector<uint8_t>& data)
{
    std::string head = HexNum(addr, 4) + HexNum(data.size(), 2);
    std::string d = HexBytes(data);
    return "/" + head + HexNum(NibbleSum(head) % 256, 2) + d + HexNum(NibbleSum(d) % 256, 2);
}

// One extended Tektronix data record with a correct checksum.
inline std::string ExtTek(unsigned long addr, int addrDigits, const std::vector<uint8_t>& data)
{
    std::string body = HexNum(static_cast<unsigned>(addrDigits), 1) +
                       (addrDigits ? HexNum(addr, addrDigits) : std::string()) + HexBytes(data);
    std::string len = HexNum(body.size() + 5, 2);
    unsigned cs = (NibbleSum(len) + 6 + NibbleSum(body)) % 256;
    return "%" + len + "6" + HexNum(cs, 2) + body;
}

inline std::string Join(const std::vector<std::string>& lines, const char* eol = "\r\n")
{
    std::string t;
    for (const auto& l : lines)
        t += l + eol;
    return t;
}

// The UTF-16 form of a text: each character a 16-bit unit, after a
// byte-order mark when asked for.
inline std::string Utf16(const std::string& text, bool bigEndian, bool mark)
{
    std::string out = mark ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (char c : text)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

// 16-bit words in the byte order asked for.
inline std::string Words(const std::vector<unsigned>& words, bool bigEndian)
{
    std::string out;
    for (unsigned w : words) {
        const char hi = static_cast<char>(w >> 8), lo = static_cast<char>(w);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// The data of an image of `size` bytes, blank (0xFF) but for `bytes` from
// address `at` on.
inline std::vector<uint8_t> DataWith(int size, int at, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> data(static_cast<size_t>(size), 0xFF);
    std::copy(bytes.begin(), bytes.end(), data.begin() + at);
    return data;
}

// A fresh folder below the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quelta_image_XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        Path = mkdtemp(buf.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string& name) const { return (std::filesystem::path(Path) / name).string(); }
    std::string Path;
};

inline void WriteFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline THexList Sized(int size)
{
    THexList h;
    h.SetSize(size);
    return h;
}

// An image of `size` bytes that uses the whole range: random bytes with
// whole blank lines, partly blank lines (trailing and inner 0xFF) and a
// used first and last byte.
inline THexList PatternImage(int size, unsigned seed = 1)
{
    THexList h = Sized(size);
    std::mt19937 rng(seed);
    for (int line = 0; line < size / 16; ++line) {
        int kind = static_cast<int>(rng() % 8);
        if (kind == 0)
            continue; // a blank line
        for (int i = 0; i < 16; ++i) {
            uint8_t b = static_cast<uint8_t>(rng());
            if (kind == 1 && i > 9)
                b = 0xFF; // trailing 0xFF bytes
            if (kind == 2 && i % 3 == 0)
                b = 0xFF; // 0xFF bytes inside the line
            h.SetValue(line * 16 + i, b);
        }
    }
    h.SetValue(0, 0x0C);
    h.SetValue(size - 1, 0x5A);
    return h;
}

} // namespace imgtest
