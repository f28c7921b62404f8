#include "core/image/FileWriters.h"

#include <algorithm>
#include <string>

using namespace hextext;

namespace {

// The longest record of the forms written one record per 16-byte line
// (a Motorola S2 or extended Tektronix record of 16 bytes has 46
// characters), an extended address record before it included.
constexpr size_t MaxRecordChars = 64;

[[noreturn]] void TooWide(const char* form, const char* limit, int addr)
{
    throw EFileLoader(std::string(form) + " files hold addresses up to " + limit + " only; the image holds data at " +
                      Hex0x(static_cast<uint64_t>(addr), 4));
}

// Walks the 16-byte lines of the written range (0 .. LastUsedLineEnd); for
// each line calls fn(start, bytes, count) with the line cut after its last
// non-0xFF byte (count 0 for a line of 0xFF bytes).
template <typename Fn>
void ForEachLine(const THexList& img, Fn fn)
{
    const int last = img.LastUsedLineEnd();
    if (last < 0)
        return;
    const uint8_t* data = img.Data().data();
    for (int start = 0; start <= last; start += 16) {
        int count = std::min(16, img.Size() - start);
        while (count > 0 && data[start + count - 1] == 0xFF)
            --count;
        fn(start, data + start, count);
    }
}

// Room for the text of an image written one record per 16-byte line.
size_t RecordTextSize(const THexList& img)
{
    return static_cast<size_t>(std::max(img.LastUsedLineEnd() + 1, 0)) / 16 * 48 + 2 * MaxRecordChars;
}

void WriteIntel(const THexList& img, TTextEncoder& out)
{
    out.Reserve(RecordTextSize(img) + static_cast<size_t>(std::max(img.LastUsedLineEnd(), 0)) / 65536 * 17);
    if (img.LastUsedLineEnd() > 0xFFFF)
        out.Advance(PutLineEnd(PutText(out.Room(MaxRecordChars), ":020000040000FA")));
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        char* p = out.Room(MaxRecordChars);
        const int line = start / 16;
        if (line > 0 && line % 4096 == 0) {
            // An extended linear address record starts every 64 KiB page.
            const unsigned page = static_cast<unsigned>(start) / 65536;
            if (page > 0xFFFF)
                TooWide("Intel hex", "0xFFFFFFFF", start);
            p = PutText(p, ":02000004");
            p = PutHex(p, page, 4);
            p = PutPair(p, static_cast<uint8_t>((256 - (page / 256 + page % 256 + 6) % 256) % 256));
            p = PutLineEnd(p);
        }
        if (count > 0) {
            const unsigned offset = static_cast<unsigned>(start) % 65536;
            unsigned sum = static_cast<unsigned>(count) + offset / 256 + offset % 256;
            *p++ = ':';
            p = PutPair(p, static_cast<uint8_t>(count));
            p = PutPair(p, static_cast<uint8_t>(offset >> 8));
            p = PutPair(p, static_cast<uint8_t>(offset));
            p = PutPair(p, 0);
            p = PutBytes(p, bytes, count, sum);
            p = PutPair(p, static_cast<uint8_t>((256 - sum % 256) % 256));
            p = PutLineEnd(p);
        }
        out.Advance(p);
    });
    out.Advance(PutLineEnd(PutText(out.Room(MaxRecordChars), ":00000001FF")));
}

void WriteMotorola(const THexList& img, TTextEncoder& out)
{
    out.Reserve(RecordTextSize(img));
    bool s2 = false;
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        if (count == 0)
            return;
        if (start > 0xFFFF)
            s2 = true; // from the first line above 64 KiB on
        if (start + count - 1 > 0xFFFFFF)
            TooWide("Motorola S2", "0xFFFFFF", start);
        const int addrBytes = s2 ? 3 : 2;
        const unsigned total = static_cast<unsigned>(count + addrBytes + 1);
        unsigned sum = total;
        char* p = out.Room(MaxRecordChars);
        *p++ = 'S';
        *p++ = s2 ? '2' : '1';
        p = PutPair(p, static_cast<uint8_t>(total));
        for (int k = addrBytes - 1; k >= 0; --k) {
            const uint8_t a = static_cast<uint8_t>(static_cast<unsigned>(start) >> (8 * k));
            sum += a;
            p = PutPair(p, a);
        }
        p = PutBytes(p, bytes, count, sum);
        p = PutPair(p, static_cast<uint8_t>(~sum));
        out.Advance(PutLineEnd(p));
    });
    out.Advance(PutLineEnd(PutText(out.Room(MaxRecordChars), "S9030000FC")));
}

void WriteExtTektronix(const THexList& img, TTextEncoder& out)
{
    out.Reserve(RecordTextSize(img));
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        if (count == 0)
            return;
        if (start > 0xFFFFF)
            TooWide("Extended Tektronix", "0xFFFFF", start);
        // "%", the record length, type 6, the checksum, then the body: the
        // number of address digits (5), the address and the data.
        const unsigned length = static_cast<unsigned>(2 * count + 11);
        const unsigned sum = DigitSum(length) + 6 + 5 + DigitSum(static_cast<unsigned>(start)) +
                             DigitSum(bytes, static_cast<size_t>(count));
        unsigned ignored = 0;
        char* p = out.Room(MaxRecordChars);
        *p++ = '%';
        p = PutHex(p, length, 2);
        *p++ = '6';
        p = PutPair(p, static_cast<uint8_t>(sum % 256));
        *p++ = '5';
        p = PutHex(p, static_cast<unsigned>(start), 5);
        p = PutBytes(p, bytes, count, ignored);
        out.Advance(PutLineEnd(p));
    });
    out.Advance(PutLineEnd(PutText(out.Room(MaxRecordChars), "%0E81E800000000")));
}

void WriteTektronix(const THexList& img, TTextEncoder& out)
{
    out.Reserve(RecordTextSize(img));
    ForEachLine(img, [&](int start, const uint8_t* bytes, int count) {
        if (count == 0)
            return;
        if (start > 0xFFFF)
            TooWide("Tektronix", "0xFFFF", start);
        // "/", the address, the byte count, the header checksum (the digit
        // sum of address and count), the data and the data's digit sum.
        unsigned ignored = 0;
        char* p = out.Room(MaxRecordChars);
        *p++ = '/';
        p = PutHex(p, static_cast<unsigned>(start), 4);
        p = PutPair(p, static_cast<uint8_t>(count));
        const unsigned header = DigitSum(static_cast<unsigned>(start)) + DigitSum(static_cast<unsigned>(count));
        p = PutPair(p, static_cast<uint8_t>(header % 256));
        p = PutBytes(p, bytes, count, ignored);
        p = PutPair(p, static_cast<uint8_t>(DigitSum(bytes, static_cast<size_t>(count)) % 256));
        out.Advance(PutLineEnd(p));
    });
    out.Advance(PutLineEnd(PutText(out.Room(MaxRecordChars), "/00000000")));
}

// An Atmel generic line: "AAAA:BB" (8-bit) or "AAAAAA:HHLL" (16-bit) and
// CR LF; the address fields are never wider (TooWide).
constexpr size_t Generic8LineChars = 9;
constexpr size_t Generic16LineChars = 13;

void WriteAtmelGeneric8(const THexList& img, TTextEncoder& out)
{
    const int last = img.LastUsedLineEnd();
    const uint8_t* data = img.Data().data();
    out.Reserve(static_cast<size_t>(std::max(last + 1, 0)) * Generic8LineChars);
    for (int a = 0; a <= last; ++a) {
        if (data[a] == 0xFF)
            continue;
        if (a > 0xFFFF)
            TooWide("Atmel Generic 8-bit", "0xFFFF", a);
        char* p = out.Room(Generic8LineChars);
        p = PutHex(p, static_cast<unsigned>(a), 4);
        *p++ = ':';
        p = PutPair(p, data[a]);
        out.Advance(PutLineEnd(p));
    }
}

void WriteAtmelGeneric16(const THexList& img, TTextEncoder& out)
{
    const int last = img.LastUsedLineEnd();
    const uint8_t* data = img.Data().data();
    out.Reserve(static_cast<size_t>(std::max(last + 2, 0)) / 2 * Generic16LineChars);
    for (int w = 0; last >= 0 && w <= last / 2; ++w) {
        const uint8_t lo = data[2 * w];
        const uint8_t hi = 2 * w + 1 < img.Size() ? data[2 * w + 1] : 0xFF;
        if (lo == 0xFF && hi == 0xFF)
            continue;
        if (w > 0xFFFFFF)
            TooWide("Atmel Generic 16-bit", "word 0xFFFFFF", 2 * w);
        char* p = out.Room(Generic16LineChars);
        p = PutHex(p, static_cast<unsigned>(w), 6);
        *p++ = ':';
        p = PutPair(p, hi);
        p = PutPair(p, lo);
        out.Advance(PutLineEnd(p));
    }
}

// The eight binary digits of every byte value, the most significant first.
struct BitTable {
    char Bits[256][8];
    constexpr BitTable() : Bits()
    {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                Bits[b][k] = (b >> (7 - k)) & 1 ? '1' : '0';
    }
};
constexpr BitTable ByteBits;

void WriteBST(const THexList& img, TTextEncoder& out)
{
    const int last = img.LastUsedLineEnd();
    const uint8_t* data = img.Data().data();
    out.Reserve(static_cast<size_t>(std::max(last + 1, 0)) * 10);
    for (int a = 0; a <= last; ++a) {
        char* p = out.Room(10);
        std::memcpy(p, ByteBits.Bits[data[a]], 8);
        out.Advance(PutLineEnd(p + 8));
    }
}

} // namespace

TTextEncoder BuildImageText(const THexList& Buffer, int SaveType)
{
    TTextEncoder text;
    switch (SaveType) {
    case stEmpty: break;
    case stIntel: case stIntelFull: WriteIntel(Buffer, text); break;
    case stMotorola: WriteMotorola(Buffer, text); break;
    case stExtTektronix: WriteExtTektronix(Buffer, text); break;
    case stTektronix: WriteTektronix(Buffer, text); break;
    case stAtmelGeneric16: WriteAtmelGeneric16(Buffer, text); break;
    case stAtmelGeneric8: WriteAtmelGeneric8(Buffer, text); break;
    case stAtmelBST: WriteBST(Buffer, text); break;
    default: throw EFileLoader("unknown save type " + std::to_string(SaveType));
    }
    return text;
}
