#include "core/image/FileWriters.h"

#include <algorithm>
#include <string>

#include "core/base/SafeFile.h"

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

// The first address from .. to whose byte is not 0xFF; -1 when there is none.
int FirstDataByte(const THexList& img, int from, int to)
{
    const uint8_t* data = img.Data().data();
    for (int a = from; a <= to; ++a)
        if (data[a] != 0xFF)
            return a;
    return -1;
}

// Refuses an image whose written range holds data at an address wider than
// the form's address field, naming the first record it would not hold (the
// start of its 16-byte line, or of its byte or word for the Atmel generic
// forms). Only the part of the image above the field's reach is looked at.
void CheckAddressFields(const THexList& img, int type)
{
    const int last = img.LastUsedLineEnd();
    auto above = [&](int limit) { return FirstDataByte(img, limit + 1, last); };
    int a = -1;
    switch (type) {
    case stMotorola:
        if ((a = above(0xFFFFFF)) >= 0)
            TooWide("Motorola S2", "0xFFFFFF", a & ~15);
        break;
    case stExtTektronix:
        if ((a = above(0xFFFFF)) >= 0)
            TooWide("Extended Tektronix", "0xFFFFF", a & ~15);
        break;
    case stTektronix:
        if ((a = above(0xFFFF)) >= 0)
            TooWide("Tektronix", "0xFFFF", a & ~15);
        break;
    case stAtmelGeneric8:
        if ((a = above(0xFFFF)) >= 0)
            TooWide("Atmel Generic 8-bit", "0xFFFF", a);
        break;
    case stAtmelGeneric16:
        // Words 0 .. last / 2, each with both its bytes.
        if ((a = FirstDataByte(img, 2 * 0x1000000, std::min(last | 1, img.Size() - 1))) >= 0)
            TooWide("Atmel Generic 16-bit", "word 0xFFFFFF", a & ~1);
        break;
    default: break; // Intel hex: 32-bit addresses hold any image
    }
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
// CR LF; the address fields are never wider (CheckAddressFields).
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

using TWriter = void (*)(const THexList&, TTextEncoder&);

// The writer of a text save type, once the image is found to fit its form.
TWriter WriterFor(const THexList& img, int type)
{
    TWriter writer = nullptr;
    switch (type) {
    case stEmpty: writer = [](const THexList&, TTextEncoder&) {}; break;
    case stIntel: case stIntelFull: writer = WriteIntel; break;
    case stMotorola: writer = WriteMotorola; break;
    case stExtTektronix: writer = WriteExtTektronix; break;
    case stTektronix: writer = WriteTektronix; break;
    case stAtmelGeneric16: writer = WriteAtmelGeneric16; break;
    case stAtmelGeneric8: writer = WriteAtmelGeneric8; break;
    case stAtmelBST: writer = WriteBST; break;
    default: throw EFileLoader("unknown save type " + std::to_string(type));
    }
    CheckAddressFields(img, type);
    return writer;
}

} // namespace

void WriteImageText(const THexList& Buffer, int SaveType, TTextEncoder& out)
{
    WriterFor(Buffer, SaveType)(Buffer, out);
}

TTextEncoder BuildImageText(const THexList& Buffer, int SaveType)
{
    TTextEncoder text;
    WriteImageText(Buffer, SaveType, text);
    return text;
}

void SaveImageText(const std::string& FileName, const THexList& Buffer, int SaveType)
{
    const TWriter writer = WriterFor(Buffer, SaveType);
    // The folder is not flushed: after a crash the old or the new file is
    // there, each complete.
    SaveFileWhole(
        FileName,
        [&](TSavePieces& file) {
            TTextEncoder text([&](std::string_view piece) { file.Put(piece); });
            writer(Buffer, text);
            text.Flush();
        },
        false);
}
