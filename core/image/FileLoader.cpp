#include "core/image/FileLoader.h"
#include "core/image/FileReaders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- text bits

std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Hex digits after upper-casing: 0-9 and A-F.
bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int DigitValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// The pair at position i of an upper-case text of hex digits (checked by the caller).
uint8_t PairAt(std::string_view s, size_t i)
{
    return static_cast<uint8_t>(DigitValue(s[i]) * 16 + DigitValue(s[i + 1]));
}

// Index of the first character that is not a hex digit, or npos.
size_t FirstNonHex(std::string_view s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (!IsHexDigit(s[i]))
            return i;
    return std::string_view::npos;
}

std::string Hex(uint64_t v, int digits)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), d[v & 15]);
        v >>= 4;
    } while (v != 0);
    if (static_cast<int>(s.size()) < digits)
        s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return s;
}

std::string Hex0x(uint64_t v, int digits = 2)
{
    return "0x" + Hex(v, digits);
}

std::string CharText(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return "character " + Hex0x(u);
}

// -------------------------------------------------------------- detection

// Why a detector refused the lines: the line (counted from 1) and the fault.
struct Reason {
    int Line = 0;
    std::string What;
};

int Fail(Reason* why, size_t index, std::string what)
{
    if (why) {
        why->Line = static_cast<int>(index) + 1;
        why->What = std::move(what);
    }
    return 0;
}

// Checks that body (upper case) holds an even number of hex digits; col is
// the column of body[0] in the line (counted from 1).
bool CheckHexBody(std::string_view body, size_t col, size_t index, Reason* why)
{
    size_t bad = FirstNonHex(body);
    if (bad != std::string_view::npos) {
        Fail(why, index, "bad hex digit " + CharText(body[bad]) + " in column " + std::to_string(col + bad));
        return false;
    }
    if (body.size() % 2 != 0) {
        Fail(why, index, "odd number of hex digits (the record is cut short)");
        return false;
    }
    return true;
}

int DetectIntel(const std::vector<std::string>& lines, Reason* why)
{
    int kind = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line[0] != ':')
            return Fail(why, i, "the line does not start with ':'");
        if (line.size() < 11)
            return Fail(why, i, "record too short (" + std::to_string(line.size()) + " characters)");
        std::string body = Upper(std::string_view(line).substr(1));
        if (!CheckHexBody(body, 2, i, why))
            return 0;
        size_t n = body.size() / 2;
        uint8_t count = PairAt(body, 0);
        if (count != n - 5)
            return Fail(why, i, "byte count " + std::to_string(count) + " does not match the " +
                                    std::to_string(n - 5) + " data bytes of the record");
        if (!TFileLoader::IgnoreChecksums) {
            unsigned sum = 0;
            for (size_t k = 0; k + 1 < n; ++k)
                sum += PairAt(body, 2 * k);
            if (static_cast<uint8_t>(256 - sum % 256) != PairAt(body, 2 * (n - 1)))
                return Fail(why, i, "wrong checksum");
        }
        switch (PairAt(body, 6)) {
        case 0x00:
            if (kind == 0)
                kind = 1;
            break;
        case 0x01:
            if (kind == 0)
                kind = 1;
            return kind;
        case 0x02:
            if (kind < 2)
                kind = 2;
            break;
        case 0x03:
        case 0x04:
        case 0x05:
            kind = 3;
            break;
        default:
            return Fail(why, i, "record type " + Hex(PairAt(body, 6), 2) + " is not an Intel hex record type");
        }
    }
    return kind;
}

// S-record type digit -> number of address bytes; 0 for a type we refuse.
int SRecordAddressBytes(char type)
{
    switch (type) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
    }
}

int DetectMotorola(const std::vector<std::string>& lines, Reason* why)
{
    int kind = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line[0] != 'S')
            return Fail(why, i, "the line does not start with 'S'");
        if (line.size() < 2 || line[1] < '0' || line[1] > '9')
            return Fail(why, i, "the record type is not a digit");
        if (line.size() < 10)
            return Fail(why, i, "record too short (" + std::to_string(line.size()) + " characters)");
        std::string body = Upper(std::string_view(line).substr(2));
        if (!CheckHexBody(body, 3, i, why))
            return 0;
        size_t n = body.size() / 2;
        uint8_t count = PairAt(body, 0);
        if (count != n - 1)
            return Fail(why, i, "byte count " + std::to_string(count) + " does not match the " +
                                    std::to_string(n - 1) + " bytes of the record");
        if (!TFileLoader::IgnoreChecksums) {
            unsigned sum = 0;
            for (size_t k = 0; k + 1 < n; ++k)
                sum += PairAt(body, 2 * k);
            if (static_cast<uint8_t>(~sum) != PairAt(body, 2 * (n - 1)))
                return Fail(why, i, "wrong checksum");
        }
        char type = line[1];
        if (SRecordAddressBytes(type) == 0)
            return Fail(why, i, std::string("record type S") + type + " is not supported");
        if (static_cast<int>(count) < SRecordAddressBytes(type) + 1)
            return Fail(why, i, "record too short for its address");
        switch (type) {
        case '0': case '1':
            if (kind == 0)
                kind = 4;
            break;
        case '2': case '8':
            if (kind < 5)
                kind = 5;
            break;
        case '3': case '7':
            kind = 6;
            break;
        case '9':
            if (kind == 0)
                kind = 4;
            return kind;
        default: // S5, S6: record counts, they leave the kind alone
            break;
        }
    }
    return kind;
}

// Sum of the values of the hex digits of an extended Tektronix body except
// its checksum pair (body characters 3 and 4, counted from 0).
unsigned ExtTekSum(std::string_view body)
{
    unsigned sum = 0;
    for (size_t k = 0; k < body.size(); ++k)
        if (k != 3 && k != 4)
            sum += static_cast<unsigned>(DigitValue(body[k]));
    return sum % 256;
}

int DetectExtTektronix(const std::vector<std::string>& lines, Reason* why)
{
    int kind = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& raw = lines[i];
        if (raw.empty())
            continue;
        if (raw[0] != '%')
            return Fail(why, i, "the line does not start with '%'");
        if (raw.size() < 6)
            return Fail(why, i, "record too short (" + std::to_string(raw.size()) + " characters)");
        std::string line = Upper(raw);
        char type = line[3];
        if (type == '3')
            continue;
        if (type != '6' && type != '8')
            return Fail(why, i, std::string("record type ") + CharText(type) + " is not a data or termination record");
        std::string_view body = std::string_view(line).substr(1);
        size_t bad = FirstNonHex(body);
        if (bad != std::string_view::npos)
            return Fail(why, i, "bad hex digit " + CharText(body[bad]) + " in column " + std::to_string(bad + 2));
        if (PairAt(body, 0) != body.size())
            return Fail(why, i, "record length " + std::to_string(PairAt(body, 0)) + " does not match the " +
                                    std::to_string(body.size()) + " characters of the record");
        if (!TFileLoader::IgnoreChecksums && ExtTekSum(body) != PairAt(body, 3))
            return Fail(why, i, "wrong checksum");
        kind = 7;
        if (type == '8')
            return kind;
    }
    return kind;
}

unsigned TekHeaderSum(std::string_view body)
{
    unsigned sum = 0;
    for (size_t k = 0; k < 6; ++k)
        sum += static_cast<unsigned>(DigitValue(body[k]));
    return sum % 256;
}

unsigned TekDataSum(std::string_view body)
{
    unsigned sum = 0;
    for (size_t k = 8; k + 2 < body.size(); ++k)
        sum += static_cast<unsigned>(DigitValue(body[k]));
    return sum % 256;
}

int DetectTektronix(const std::vector<std::string>& lines, Reason* why)
{
    int kind = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line[0] != '/')
            return Fail(why, i, "the line does not start with '/'");
        if (line.size() < 9)
            return Fail(why, i, "record too short (" + std::to_string(line.size()) + " characters)");
        std::string body = Upper(std::string_view(line).substr(1));
        if (!CheckHexBody(body, 2, i, why))
            return 0;
        if (TekHeaderSum(body) != PairAt(body, 6))
            return Fail(why, i, "wrong header checksum");
        uint8_t count = PairAt(body, 4);
        if (count == 0 && body.size() == 8)
            return 8;
        if (body.size() < 10 || count != body.size() / 2 - 5)
            return Fail(why, i, "byte count " + std::to_string(count) + " does not match the record length");
        if (!TFileLoader::IgnoreChecksums && TekDataSum(body) != PairAt(body, body.size() - 2))
            return Fail(why, i, "wrong checksum");
        kind = 8;
    }
    return kind;
}

int DetectAtmelGeneric(const std::vector<std::string>& lines, Reason* why)
{
    int width = 0; // 16 or 8 once fixed
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = Upper(lines[i]);
        if (line.empty())
            continue;
        int w;
        if (line.size() == 11) {
            if (line[6] != ':')
                return Fail(why, i, "the address is not followed by ':'");
            w = 16;
        } else if (line.size() == 7) {
            if (line[4] != ':')
                return Fail(why, i, "the address is not followed by ':'");
            w = 8;
        } else {
            return Fail(why, i, "a line of " + std::to_string(line.size()) + " characters is not an Atmel generic line");
        }
        if (width == 0)
            width = w;
        else if (w != width)
            return Fail(why, i, "8-bit and 16-bit lines are mixed");
        for (char c : line)
            if (!(c == ':' || IsHexDigit(c)))
                return Fail(why, i, "bad hex digit " + CharText(c));
    }
    return width == 8 ? 10 : 9;
}

int DetectBST(const std::vector<std::string>& lines, Reason* why)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() != 8)
            return Fail(why, i, "a BST line holds exactly eight bits");
        for (char c : line)
            if (c != '0' && c != '1')
                return Fail(why, i, "bad bit " + CharText(c));
    }
    return 11;
}

int Detect(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return ftEmptyOrBinary;
    for (auto detector : {DetectIntel, DetectMotorola, DetectExtTektronix, DetectTektronix, DetectAtmelGeneric, DetectBST})
        if (int kind = detector(lines, nullptr); kind != 0)
            return kind;
    return 0;
}

// The format family a text claims by its first record mark, as a file-type
// id (1 Intel, 4 Motorola, 7 extended Tektronix, 8 Tektronix), or 0.
int ClaimedFamily(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        switch (line[0]) {
        case ':': return ftIntel8MDS;
        case 'S': return ftMotorolaS1;
        case '%': return ftExtTektronix;
        case '/': return ftTektronix;
        default: return 0;
        }
    }
    return 0;
}

const char* FamilyName(int family)
{
    switch (family) {
    case ftIntel8MDS: return "Intel hex";
    case ftMotorolaS1: return "Motorola S-record";
    case ftExtTektronix: return "Extended Tektronix";
    case ftTektronix: return "Tektronix";
    default: return "image";
    }
}

// The text of a damaged file of the claimed family: which line fails and why.
std::string DamagedText(const std::vector<std::string>& lines, int family)
{
    Reason why;
    switch (family) {
    case ftIntel8MDS: DetectIntel(lines, &why); break;
    case ftMotorolaS1: DetectMotorola(lines, &why); break;
    case ftExtTektronix: DetectExtTektronix(lines, &why); break;
    case ftTektronix: DetectTektronix(lines, &why); break;
    default: break;
    }
    std::string text = std::string("damaged ") + FamilyName(family) + " file";
    if (why.Line > 0)
        text += ": line " + std::to_string(why.Line) + ": " + why.What;
    return text;
}

// ---------------------------------------------------------------- reading

constexpr int MaxChecksumWarnings = 10;

// State of one read into a scratch image.
class Reader {
public:
    Reader(THexList& image, std::string prefix) : Image(image), Prefix(std::move(prefix)) {}

    THexList& Image;
    std::string Prefix;  // "file: " or empty
    size_t Index = 0;     // current line, counted from 0
    std::string Error;
    std::vector<std::string> Warnings;
    int ChecksumErrors = 0;

    bool Fail(const std::string& what)
    {
        Error = Prefix + "line " + std::to_string(Index + 1) + ": " + what;
        return false;
    }

    // A record checksum that differs: a warning while checksums are
    // ignored, else an error. Returns false for an error.
    bool Checksum(unsigned found, unsigned expected)
    {
        if (found == expected)
            return true;
        std::string what = "wrong checksum " + Hex0x(found) + ", expected " + Hex0x(expected);
        if (!TFileLoader::IgnoreChecksums)
            return Fail(what);
        if (++ChecksumErrors <= MaxChecksumWarnings)
            Warnings.push_back(Prefix + "line " + std::to_string(Index + 1) + ": " + what);
        return true;
    }

    bool Store(uint64_t addr, uint8_t value)
    {
        if (addr >= static_cast<uint64_t>(Image.Size()))
            return Fail("address " + Hex0x(addr, 4) + " lies outside the image (" + std::to_string(Image.Size()) +
                        " bytes, up to " + Hex0x(Image.Size() > 0 ? Image.Size() - 1 : 0, 4) + ")");
        Image.DataPtr(static_cast<int>(addr), 1)[0] = value;
        return true;
    }

    void NoEndRecord(const char* what)
    {
        Warnings.push_back(Prefix + "no " + what + "; the file may be truncated");
    }

    void Finish()
    {
        if (ChecksumErrors > MaxChecksumWarnings)
            Warnings.push_back(Prefix + "... and " + std::to_string(ChecksumErrors - MaxChecksumWarnings) +
                               " more lines with a wrong checksum");
    }
};

bool ReadIntel(Reader& r, const std::vector<std::string>& lines)
{
    uint64_t upper = 0, segment = 0;
    for (r.Index = 0; r.Index < lines.size(); ++r.Index) {
        const std::string& line = lines[r.Index];
        if (line.empty())
            continue;
        Reason why;
        if (line[0] != ':')
            return r.Fail("the line does not start with ':'");
        std::string body = Upper(std::string_view(line).substr(1));
        if (!CheckHexBody(body, 2, r.Index, &why))
            return r.Fail(why.What);
        if (body.size() < 10)
            return r.Fail("record too short (" + std::to_string(line.size()) + " characters)");
        size_t n = body.size() / 2;
        uint8_t count = PairAt(body, 0);
        if (count != n - 5)
            return r.Fail("byte count " + std::to_string(count) + " does not match the " + std::to_string(n - 5) +
                          " data bytes of the record");
        unsigned sum = 0;
        for (size_t k = 0; k + 1 < n; ++k)
            sum += PairAt(body, 2 * k);
        if (!r.Checksum(PairAt(body, 2 * (n - 1)), (256 - sum % 256) % 256))
            return false;
        uint64_t offset = static_cast<uint64_t>(PairAt(body, 2)) * 256 + PairAt(body, 4);
        uint8_t type = PairAt(body, 6);
        switch (type) {
        case 0x00:
            for (size_t j = 0; j < count; ++j)
                if (!r.Store(upper * 65536 + segment * 16 + offset + j, PairAt(body, 8 + 2 * j)))
                    return false;
            break;
        case 0x01:
            return true;
        case 0x02:
        case 0x04: {
            if (count != 2)
                return r.Fail("an extended address record holds 2 data bytes, not " + std::to_string(count));
            uint64_t value = static_cast<uint64_t>(PairAt(body, 8)) * 256 + PairAt(body, 10);
            (type == 0x02 ? segment : upper) = value;
            break;
        }
        case 0x03:
        case 0x05:
            break;
        default:
            return r.Fail("record type " + Hex(type, 2) + " is not an Intel hex record type");
        }
    }
    r.NoEndRecord("end record");
    return true;
}

bool ReadMotorola(Reader& r, const std::vector<std::string>& lines)
{
    bool ended = false; // after S7 or S8 nothing more is stored
    for (r.Index = 0; r.Index < lines.size(); ++r.Index) {
        const std::string& line = lines[r.Index];
        if (line.empty())
            continue;
        if (line[0] != 'S')
            return r.Fail("the line does not start with 'S'");
        if (line.size() < 4)
            return r.Fail("record too short (" + std::to_string(line.size()) + " characters)");
        char type = line[1];
        int addrBytes = SRecordAddressBytes(type);
        if (addrBytes == 0)
            return r.Fail("record type " + CharText(type) + " is not a supported S-record type");
        std::string body = Upper(std::string_view(line).substr(2));
        Reason why;
        if (!CheckHexBody(body, 3, r.Index, &why))
            return r.Fail(why.What);
        size_t n = body.size() / 2;
        uint8_t count = PairAt(body, 0);
        if (count != n - 1)
            return r.Fail("byte count " + std::to_string(count) + " does not match the " + std::to_string(n - 1) +
                          " bytes of the record");
        if (count < addrBytes + 1)
            return r.Fail("record too short for its address");
        unsigned sum = 0;
        for (size_t k = 0; k + 1 < n; ++k)
            sum += PairAt(body, 2 * k);
        if (!r.Checksum(PairAt(body, 2 * (n - 1)), static_cast<uint8_t>(~sum)))
            return false;
        if (type == '9')
            return true;
        if (type == '7' || type == '8') {
            ended = true;
            continue;
        }
        if (ended || (type != '1' && type != '2' && type != '3'))
            continue;
        uint64_t addr = 0;
        for (int k = 0; k < addrBytes; ++k)
            addr = addr * 256 + PairAt(body, 2 + 2 * static_cast<size_t>(k));
        size_t dataCount = count - static_cast<size_t>(addrBytes) - 1;
        for (size_t j = 0; j < dataCount; ++j)
            if (!r.Store(addr + j, PairAt(body, 2 + 2 * static_cast<size_t>(addrBytes) + 2 * j)))
                return false;
    }
    if (!ended)
        r.NoEndRecord("termination record (S7, S8 or S9)");
    return true;
}

bool ReadExtTektronix(Reader& r, const std::vector<std::string>& lines)
{
    for (r.Index = 0; r.Index < lines.size(); ++r.Index) {
        if (lines[r.Index].empty())
            continue;
        std::string line = Upper(lines[r.Index]);
        if (line[0] != '%')
            return r.Fail("the line does not start with '%'");
        if (line.size() < 6)
            return r.Fail("record too short (" + std::to_string(line.size()) + " characters)");
        char type = line[3];
        if (type == '8')
            return true;
        if (type != '6')
            continue;
        std::string_view body = std::string_view(line).substr(1);
        size_t bad = FirstNonHex(body);
        if (bad != std::string_view::npos)
            return r.Fail("bad hex digit " + CharText(body[bad]) + " in column " + std::to_string(bad + 2));
        if (PairAt(body, 0) != body.size())
            return r.Fail("record length " + std::to_string(PairAt(body, 0)) + " does not match the " +
                          std::to_string(body.size()) + " characters of the record");
        if (!r.Checksum(PairAt(body, 3), ExtTekSum(body)))
            return false;
        std::string_view rest = std::string_view(line).substr(6);
        if (rest.empty())
            return r.Fail("the record has no address");
        size_t digits = static_cast<size_t>(DigitValue(rest[0]));
        if (1 + digits > rest.size())
            return r.Fail("the address of " + std::to_string(digits) + " digits runs past the end of the record");
        uint64_t addr = 0;
        for (size_t k = 0; k < digits; ++k)
            addr = addr * 16 + static_cast<uint64_t>(DigitValue(rest[1 + k]));
        std::string_view data = rest.substr(1 + digits);
        for (size_t j = 0; 2 * j + 1 < data.size(); ++j)
            if (!r.Store(addr + j, PairAt(data, 2 * j)))
                return false;
    }
    r.NoEndRecord("termination record");
    return true;
}

bool ReadTektronix(Reader& r, const std::vector<std::string>& lines)
{
    for (r.Index = 0; r.Index < lines.size(); ++r.Index) {
        const std::string& line = lines[r.Index];
        if (line.empty())
            continue;
        if (line[0] != '/')
            return r.Fail("the line does not start with '/'");
        std::string body = Upper(std::string_view(line).substr(1));
        Reason why;
        if (!CheckHexBody(body, 2, r.Index, &why))
            return r.Fail(why.What);
        if (body.size() < 8)
            return r.Fail("record too short (" + std::to_string(line.size()) + " characters)");
        if (TekHeaderSum(body) != PairAt(body, 6))
            return r.Fail("wrong header checksum " + Hex0x(PairAt(body, 6)) + ", expected " + Hex0x(TekHeaderSum(body)));
        uint8_t count = PairAt(body, 4);
        if (count == 0)
            return true; // the termination record (a record without data ends reading too)
        if (body.size() < 10 || count != body.size() / 2 - 5)
            return r.Fail("byte count " + std::to_string(count) + " does not match the record length");
        if (!r.Checksum(PairAt(body, body.size() - 2), TekDataSum(body)))
            return false;
        uint64_t addr = static_cast<uint64_t>(PairAt(body, 0)) * 256 + PairAt(body, 2);
        for (size_t j = 0; j < count; ++j)
            if (!r.Store(addr + j, PairAt(body, 8 + 2 * j)))
                return false;
    }
    r.NoEndRecord("termination record");
    return true;
}

bool ReadAtmelGeneric(Reader& r, const std::vector<std::string>& lines, bool sixteen)
{
    const size_t length = sixteen ? 11 : 7;
    const size_t colon = sixteen ? 6 : 4;
    for (r.Index = 0; r.Index < lines.size(); ++r.Index) {
        if (lines[r.Index].empty())
            continue;
        std::string line = Upper(lines[r.Index]);
        if (line.size() != length)
            return r.Fail("a line of " + std::to_string(line.size()) + " characters is not an Atmel generic " +
                          (sixteen ? "16-bit" : "8-bit") + " line");
        if (line[colon] != ':')
            return r.Fail("the address is not followed by ':'");
        for (size_t k = 0; k < length; ++k)
            if (k != colon && !IsHexDigit(line[k]))
                return r.Fail("bad hex digit " + CharText(line[k]) + " in column " + std::to_string(k + 1));
        uint64_t addr = 0;
        for (size_t k = 0; k < colon; ++k)
            addr = addr * 16 + static_cast<uint64_t>(DigitValue(line[k]));
        if (sixteen) {
            if (!r.Store(2 * addr, PairAt(line, 9)) || !r.Store(2 * addr + 1, PairAt(line, 7)))
                return false;
        } else if (!r.Store(addr, PairAt(line, 5))) {
            return false;
        }
    }
    return true;
}

bool ReadBST(Reader& r, const std::vector<std::string>& lines)
{
    for (r.Index = 0; r.Index < lines.size(); ++r.Index) {
        const std::string& line = lines[r.Index];
        Reason why;
        if (DetectBST({line}, &why) == 0)
            return r.Fail(why.What);
        if (!r.Store(r.Index, BinStrToByte(line)))
            return false;
    }
    return true;
}

// Reads lines of the detected format into image (already cleared).
bool ReadLinesOf(Reader& r, const std::vector<std::string>& lines, int type)
{
    switch (type) {
    case ftIntel8MDS: case ftIntelMCS86: case ftIntelHex32: return ReadIntel(r, lines);
    case ftMotorolaS1: case ftMotorolaS2: case ftMotorolaS3: return ReadMotorola(r, lines);
    case ftExtTektronix: return ReadExtTektronix(r, lines);
    case ftTektronix: return ReadTektronix(r, lines);
    case ftAtmelGeneric16: return ReadAtmelGeneric(r, lines, true);
    case ftAtmelGeneric8: return ReadAtmelGeneric(r, lines, false);
    case ftAtmelBST: return ReadBST(r, lines);
    default:
        r.Error = r.Prefix + "no reader for file type " + std::to_string(type);
        return false;
    }
}

std::string PrefixOf(const std::string& name)
{
    return name.empty() ? std::string() : name + ": ";
}

// Loads lines into a copy of Buffer and swaps it in on success.
int LoadLines(THexList& Buffer, const std::vector<std::string>& Lines, TLoadReport* Report,
              const std::string& SourceName, const std::string* NewFileName)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    const std::string prefix = PrefixOf(SourceName);

    int type = Detect(Lines);
    if (type <= 0) {
        if (int family = ClaimedFamily(Lines))
            rep.Error = prefix + DamagedText(Lines, family);
        else if (type == ftEmptyOrBinary)
            rep.Error = prefix + "the file is empty";
        else
            rep.Error = prefix + "not an image file of a known text format";
        return -1;
    }

    THexList work = Buffer;
    if (NewFileName)
        work.SetFileName(*NewFileName);
    work.Clear();
    Reader r(work, prefix);
    if (!ReadLinesOf(r, Lines, type)) {
        rep.Error = r.Error;
        return -1;
    }
    r.Finish();
    rep.Warnings = std::move(r.Warnings);
    rep.FileType = type;
    std::swap(Buffer, work);
    return 0;
}

// ---------------------------------------------------------------- files

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

// The largest file read as an image: far above any text form of the largest
// device (a BST file of 256 KiB is 2.5 MB), far below what would hurt.
constexpr uintmax_t MaxImageFileBytes = 64u * 1024 * 1024;

// Reads a whole file; raises EFileLoader when it cannot.
std::string ReadWholeFile(const std::string& FileName)
{
    std::error_code ec;
    if (std::filesystem::is_directory(FileName, ec))
        throw EFileLoader(FileName + ": is a folder, not a file");
    if (std::filesystem::exists(FileName, ec) && !std::filesystem::is_regular_file(FileName, ec))
        throw EFileLoader(FileName + ": is not a regular file");
    auto size = std::filesystem::file_size(FileName, ec);
    if (!ec && size > MaxImageFileBytes)
        throw EFileLoader(FileName + ": the file holds " + std::to_string(size) +
                          " bytes, too many for an image file");
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw EFileLoader(FileName + ": cannot open the file: " + ErrnoText(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EFileLoader(FileName + ": cannot read the file");
    return text;
}

// Text that a user would call a text file: printable characters, tabs and
// line ends, possibly padded at the end with NUL or Ctrl-Z.
bool LooksLikeText(std::string_view bytes)
{
    size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == '\x1A'))
        --end;
    for (size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'))
            return false;
    }
    return true;
}

// Writes bytes to a new temporary file beside FileName and renames it over
// FileName. Raises EFileLoader on any failure; the old file is kept then.
void WriteFileSafely(const std::string& FileName, std::string_view bytes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(FileName, ec))
        throw EFileLoader(FileName + ": is a folder, not a file");
    fs::path target(FileName);
    if (fs::is_symlink(target, ec)) // replace the file the link points to, keep the link
        target = fs::weakly_canonical(target, ec);
    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = (target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()) + "_" +
                                       std::to_string(attempt)))
                  .string();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw EFileLoader(FileName + ": cannot create the file: " + ErrnoText(errno));
    if (hadOld)
        (void)::fchmod(fd, old.st_mode & 07777); // the new file keeps the old one's permissions
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw EFileLoader(FileName + ": cannot write the file: " + ErrnoText(err));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EFileLoader(FileName + ": cannot write the file: " + ErrnoText(err));
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw EFileLoader(FileName + ": cannot write the file: " + ErrnoText(err));
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw EFileLoader(FileName + ": cannot replace the file: " + ErrnoText(err));
    }
}

// ---------------------------------------------------------------- writing

// Walks the 16-byte lines of the written range; for each line that holds a
// byte other than 0xFF calls fn(start, bytes, count) with the line cut
// after its last non-0xFF byte. Lines are 0 .. LastUsedLineEnd div 16.
template <typename Fn>
void ForEachLine(const THexList& img, Fn fn)
{
    const int last = img.LastUsedLineEnd();
    if (last < 0)
        return;
    const uint8_t* data = img.Data().data();
    for (int start = 0; start <= last; start += 16) {
        int end = std::min(start + 15, img.Size() - 1);
        int n = -1;
        for (int a = end; a >= start; --a)
            if (data[a] != 0xFF) {
                n = a - start;
                break;
            }
        fn(start, data + start, n + 1);
    }
}

std::string DataHex(const uint8_t* bytes, int count)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        s += d[bytes[i] >> 4];
        s += d[bytes[i] & 15];
    }
    return s;
}

[[noreturn]] void TooWide(const char* form, const char* limit, int addr)
{
    throw EFileLoader(std::string(form) + " files hold addresses up to " + limit + " only; the image holds data at " +
                      Hex0x(static_cast<uint64_t>(addr), 4));
}

void WriteIntel(const THexList& img, std::vector<std::string>& out)
{
    if (img.LastUsedLineEnd() > 0xFFFF)
        out.push_back(":020000040000FA");
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        int line = start / 16;
        if (line > 0 && line % 4096 == 0) {
            unsigned page = static_cast<unsigned>(start) / 65536;
            if (page > 0xFFFF)
                TooWide("Intel hex", "0xFFFFFFFF", start);
            unsigned cs = (256 - (page / 256 + page % 256 + 6) % 256) % 256;
            out.push_back(":02000004" + Hex(page, 4) + Hex(cs, 2));
        }
        if (count == 0)
            return;
        unsigned offset = static_cast<unsigned>(start) % 65536;
        unsigned sum = static_cast<unsigned>(count) + offset / 256 + offset % 256;
        for (int i = 0; i < count; ++i)
            sum += bytes[i];
        out.push_back(":" + Hex(static_cast<unsigned>(count), 2) + Hex(offset, 4) + "00" + DataHex(bytes, count) +
                      Hex((256 - sum % 256) % 256, 2));
    });
    out.push_back(":00000001FF");
}

void WriteMotorola(const THexList& img, std::vector<std::string>& out)
{
    bool s2 = false;
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        if (count == 0)
            return;
        if (start > 0xFFFF)
            s2 = true;
        if (start + count - 1 > 0xFFFFFF)
            TooWide("Motorola S2", "0xFFFFFF", start);
        const int addrBytes = s2 ? 3 : 2;
        unsigned total = static_cast<unsigned>(count + addrBytes + 1);
        unsigned sum = total;
        for (int k = 0; k < addrBytes; ++k)
            sum += (static_cast<unsigned>(start) >> (8 * k)) & 0xFF;
        for (int i = 0; i < count; ++i)
            sum += bytes[i];
        out.push_back(std::string(s2 ? "S2" : "S1") + Hex(total, 2) + Hex(static_cast<unsigned>(start), 2 * addrBytes) +
                      DataHex(bytes, count) + Hex(~sum & 0xFF, 2));
    });
    out.push_back("S9030000FC");
}

unsigned DigitSum(std::string_view hex)
{
    unsigned sum = 0;
    for (char c : hex)
        sum += static_cast<unsigned>(DigitValue(c));
    return sum;
}

void WriteExtTektronix(const THexList& img, std::vector<std::string>& out)
{
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        if (count == 0)
            return;
        if (start > 0xFFFFF)
            TooWide("Extended Tektronix", "0xFFFFF", start);
        std::string length = Hex(static_cast<unsigned>(2 * count + 11), 2);
        std::string body = "5" + Hex(static_cast<unsigned>(start), 5) + DataHex(bytes, count);
        unsigned cs = (DigitSum(length) + 6 + DigitSum(body)) % 256;
        out.push_back("%" + length + "6" + Hex(cs, 2) + body);
    });
    out.push_back("%0E81E800000000");
}

void WriteTektronix(const THexList& img, std::vector<std::string>& out)
{
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        if (count == 0)
            return;
        if (start > 0xFFFF)
            TooWide("Tektronix", "0xFFFF", start);
        std::string head = Hex(static_cast<unsigned>(start), 4) + Hex(static_cast<unsigned>(count), 2);
        unsigned dataSum = 0;
        for (int i = 0; i < count; ++i)
            dataSum += (bytes[i] >> 4) + (bytes[i] & 15);
        out.push_back("/" + head + Hex(DigitSum(head) % 256, 2) + DataHex(bytes, count) + Hex(dataSum % 256, 2));
    });
    out.push_back("/00000000");
}

void WriteAtmelGeneric8(const THexList& img, std::vector<std::string>& out)
{
    const int last = img.LastUsedLineEnd();
    const uint8_t* data = img.Data().data();
    for (int a = 0; a <= last; ++a) {
        if (data[a] == 0xFF)
            continue;
        if (a > 0xFFFF)
            TooWide("Atmel Generic 8-bit", "0xFFFF", a);
        out.push_back(Hex(static_cast<unsigned>(a), 4) + ":" + Hex(data[a], 2));
    }
}

void WriteAtmelGeneric16(const THexList& img, std::vector<std::string>& out)
{
    const int last = img.LastUsedLineEnd();
    const uint8_t* data = img.Data().data();
    for (int w = 0; last >= 0 && w <= last / 2; ++w) {
        uint8_t lo = data[2 * w];
        uint8_t hi = 2 * w + 1 < img.Size() ? data[2 * w + 1] : 0xFF;
        if (lo == 0xFF && hi == 0xFF)
            continue;
        if (w > 0xFFFFFF)
            TooWide("Atmel Generic 16-bit", "word 0xFFFFFF", 2 * w);
        out.push_back(Hex(static_cast<unsigned>(w), 6) + ":" + Hex(hi, 2) + Hex(lo, 2));
    }
}

void WriteBST(const THexList& img, std::vector<std::string>& out)
{
    const int last = img.LastUsedLineEnd();
    for (int a = 0; a <= last; ++a)
        out.push_back(ByteToBinStr(img.Data()[static_cast<size_t>(a)]));
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    std::string text;
    text.reserve(total);
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

} // namespace

// ================================================================ readers

int ReadImageLinesAs(THexList& Buffer, const std::vector<std::string>& Lines, int FileType, TLoadReport* Report,
                     const std::string& SourceName)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    THexList work = Buffer;
    work.Clear();
    Reader r(work, PrefixOf(SourceName));
    if (!ReadLinesOf(r, Lines, FileType)) {
        rep.Error = r.Error;
        return -1;
    }
    r.Finish();
    rep.Warnings = std::move(r.Warnings);
    rep.FileType = FileType;
    std::swap(Buffer, work);
    return 0;
}

// ================================================================ TFileLoader

std::vector<std::string> TFileLoader::SplitLines(std::string_view Text)
{
    size_t nul = Text.find('\0');
    if (nul != std::string_view::npos)
        Text = Text.substr(0, nul);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' || Text[i] == '\n') {
            lines.emplace_back(Text.substr(start, i - start));
            if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < Text.size())
        lines.emplace_back(Text.substr(start));
    return lines;
}

std::vector<std::string> TFileLoader::ReadLines(const std::string& FileName)
{
    return SplitLines(ReadWholeFile(FileName));
}

int TFileLoader::DetectFileType(const std::string& FileName, const std::vector<std::string>* Lines)
{
    if (Lines)
        return Detect(*Lines);
    std::error_code ec;
    if (!std::filesystem::exists(FileName, ec) || std::filesystem::is_directory(FileName, ec))
        return ftNotFound;
    return Detect(ReadLines(FileName));
}

int TFileLoader::LoadFromLines(THexList& Buffer, const std::vector<std::string>& Lines, int FileType,
                               TLoadReport* Report, const std::string& SourceName)
{
    return LoadLines(Buffer, Lines, Report, SourceName, nullptr);
}

int TFileLoader::LoadFromFile(const std::string& FileName, THexList& Buffer, int FileType, TLoadReport* Report)
{
    std::vector<std::string> lines = ReadLines(FileName);
    return LoadLines(Buffer, lines, Report, FileName, &FileName);
}

int TFileLoader::LoadBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    std::string bytes;
    try {
        std::error_code ec;
        auto size = std::filesystem::file_size(FileName, ec);
        if (!ec && size > static_cast<uintmax_t>(Buffer.Size())) {
            rep.Error = FileName + ": the file holds " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(Buffer.Size()) + " bytes of the image";
            return -1;
        }
        bytes = ReadWholeFile(FileName);
    } catch (const EFileLoader& e) {
        rep.Error = e.Message;
        return -1;
    }
    if (bytes.size() > static_cast<size_t>(Buffer.Size())) {
        rep.Error = FileName + ": the file holds " + std::to_string(bytes.size()) + " bytes, more than the " +
                    std::to_string(Buffer.Size()) + " bytes of the image";
        return -1;
    }
    if (LooksLikeText(bytes)) {
        std::vector<std::string> lines = SplitLines(bytes);
        if (int family = ClaimedFamily(lines)) {
            rep.Error = FileName + ": " + DamagedText(lines, family);
            return -1;
        }
    }
    bool hexText = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
    THexList work = Buffer;
    work.SetFileName(FileName);
    work.Clear();
    if (hexText) {
        const size_t n = bytes.size() / 2;
        if (n > 0) {
            uint8_t* dst = work.DataPtr(0, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                dst[i] = HexPairToByte(std::string_view(bytes).substr(2 * i, 2));
        }
    } else if (!bytes.empty()) {
        std::memcpy(work.DataPtr(0, static_cast<int>(bytes.size())), bytes.data(), bytes.size());
    }
    rep.FileType = ftBinary;
    std::swap(Buffer, work);
    return 0;
}

int TFileLoader::LoadImageFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    try {
        int type = DetectFileType(FileName);
        if (type == ftNotFound) {
            rep.Error = FileName + ": file not found";
            rep.FileType = ftNotFound;
            return -1;
        }
        if (type > 0)
            return LoadFromFile(FileName, Buffer, 0, &rep);
    } catch (const EFileLoader& e) {
        rep.Error = e.Message;
        return -1;
    }
    return LoadBinaryFile(FileName, Buffer, &rep);
}

std::string TFileLoader::FileTypeName(int FileType)
{
    switch (FileType) {
    case -2: return "File empty or binary";
    case -1: return "File not found";
    case 0: return "Auto Detect (Intel, Motorola, Tektronix, Atmel) |*.*";
    case 1: return "Intel Intellex 8/MDS |*.hex";
    case 2: return "Intel MCS-86 |*.hex";
    case 3: return "Intel Hex-32 |*.hex";
    case 4: return "Motorola EXORciser |*.s";
    case 5: return "Motorola EXORmacs |*.s";
    case 6: return "Motorola 32-bit |*.s";
    case 7: return "Extended Tektronix";
    case 8: return "Tektronix";
    case 9: return "Atmel Generic 16-Bit |*.gen";
    case 10: return "Atmel Generic 8-Bit |*.gen";
    case 11: return "Atmel BST |*.bst";
    case 12: return "Binary File |*.bin";
    default: throw EUnknownFileType();
    }
}

std::vector<std::string> TFileLoader::BuildLines(const THexList& Buffer, int SaveType)
{
    std::vector<std::string> lines;
    switch (SaveType) {
    case stEmpty: break;
    case stIntel: case stIntelFull: WriteIntel(Buffer, lines); break;
    case stMotorola: WriteMotorola(Buffer, lines); break;
    case stExtTektronix: WriteExtTektronix(Buffer, lines); break;
    case stTektronix: WriteTektronix(Buffer, lines); break;
    case stAtmelGeneric16: WriteAtmelGeneric16(Buffer, lines); break;
    case stAtmelGeneric8: WriteAtmelGeneric8(Buffer, lines); break;
    case stAtmelBST: WriteBST(Buffer, lines); break;
    default: throw EFileLoader("unknown save type " + std::to_string(SaveType));
    }
    return lines;
}

int TFileLoader::SaveToFile(const std::string& FileName, THexList& Buffer, int SaveType, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    if (SaveType == stBinary)
        return SaveBinaryFile(FileName, Buffer, &rep);
    try {
        WriteFileSafely(FileName, JoinLines(BuildLines(Buffer, SaveType)));
    } catch (const EFileLoader& e) {
        rep.Error = e.Message.rfind(FileName + ":", 0) == 0 ? e.Message : FileName + ": " + e.Message;
        return 1;
    } catch (const std::exception& e) {
        rep.Error = FileName + ": " + e.what();
        return 1;
    }
    return 0;
}

int TFileLoader::SaveBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    try {
        const auto& data = Buffer.Data();
        WriteFileSafely(FileName, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const std::exception& e) {
        rep.Error = e.what();
        return 1;
    }
    Buffer.SetFileName(FileName);
    return 0;
}
