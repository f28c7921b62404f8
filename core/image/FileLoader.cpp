#include "core/image/FileLoader.h"
#include "core/image/FileReaders.h"
#include "core/image/FileWriters.h"
#include "core/image/TextEncoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/SafeFile.h"

namespace {

// ---------------------------------------------------------------- text bits

// Byte tables: the value of a hex digit (either case) or -1, and the bytes
// that end a line or the text.
struct ByteTables {
    int8_t Digit[256];
    bool LineStop[256];
    bool Plain[256];       // printable ASCII, tab and line ends
    bool PlainInLine[256]; // printable ASCII and tab
    constexpr ByteTables() : Digit(), LineStop(), Plain(), PlainInLine()
    {
        for (int c = 0; c < 256; ++c) {
            Digit[c] = -1;
            PlainInLine[c] = (c >= 0x20 && c < 0x7F) || c == '\t';
            Plain[c] = PlainInLine[c] || c == '\n' || c == '\r';
        }
        for (int c = '0'; c <= '9'; ++c)
            Digit[c] = static_cast<int8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) {
            Digit[c] = static_cast<int8_t>(c - 'A' + 10);
            Digit[c + 32] = static_cast<int8_t>(c - 'A' + 10);
        }
        LineStop[static_cast<unsigned char>('\r')] = LineStop[static_cast<unsigned char>('\n')] = true;
        LineStop[0] = LineStop[0x1A] = true;
    }
};
constexpr ByteTables Bytes;

// Hex digits in either case.
bool IsHexDigit(char c)
{
    return Bytes.Digit[static_cast<unsigned char>(c)] >= 0;
}

// The value of a hex digit (checked by the caller).
int DigitValue(char c)
{
    return Bytes.Digit[static_cast<unsigned char>(c)];
}

// The pair at position i of a text of hex digits (checked by the caller).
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

// The bytes of a text of hex digit pairs, in one pass: each pair into
// bytes (room for size / 2 of them), their sum into sum. False when the
// text holds a character that is no hex digit or an odd number of them.
bool DecodePairs(std::string_view s, uint8_t* bytes, unsigned& sum)
{
    if (s.size() % 2 != 0)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size() / 2;
    int bad = 0;
    unsigned total = 0;
    for (size_t k = 0; k < n; ++k) {
        const int hi = Bytes.Digit[p[2 * k]], lo = Bytes.Digit[p[2 * k + 1]];
        bad |= hi | lo; // -1 for a character that is no digit
        const uint8_t b = static_cast<uint8_t>((hi & 15) << 4 | (lo & 15));
        bytes[k] = b;
        total += b;
    }
    sum = total;
    return bad >= 0;
}

using hextext::Hex;
using hextext::Hex0x;

std::string CharText(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return "character " + Hex0x(u);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An ASCII control character that no text holds: any but tab, line ends,
// form feed and vertical tab; DEL too. NUL and Ctrl-Z are among them; as
// what ends a text, they are the callers' to take first.
bool IsStrayControl(unsigned c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F;
}

// What the bytes of a file are, learnt while they stream past: text (UTF-8
// without control characters, possibly padded at its end with NUL or
// Ctrl-Z), hex text (hex digits, then at most line ends), or binary.
class ByteKinds {
public:
    void Feed(std::string_view bytes)
    {
        if (Decided())
            return;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        size_t i = 0;
        while (i < n) {
            // Once a text is known to hold characters and not to be hex
            // text, plain ASCII and line ends change nothing: pass over them.
            if (Settled()) {
                while (i < n && Bytes.Plain[p[i]])
                    ++i;
                if (i == n)
                    break;
            }
            One(p[i++]);
        }
    }

    // Plain ASCII and line ends change nothing any more: a text known to
    // hold characters and not to be hex text, outside padding and not inside
    // a UTF-8 character; or bytes known to be binary, whatever follows.
    bool Settled() const { return FSettled; }
    // Binary: a byte no text holds, bytes after a NUL, or padding after a
    // text without a single character (an EEPROM image starting 10, 0).
    bool Binary() const
    {
        return FBadText || FUtf8Need > 0 || FDataAfterPadding || (FInPadding && !FAnyText);
    }
    bool HexText() const { return !Binary() && FHexText && FHexDigits; }
    // The hex digits of a hex text.
    uintmax_t HexDigitCount() const { return FDigitCount; }

    // One byte; Feed is this for every byte of a piece.
    void One(unsigned char c)
    {
        if (Decided())
            return;
        Take(c);
        FSettled = Decided() || (FAnyText && !FHexText && !FInPadding && FUtf8Need == 0);
    }

    // A line end (CR or LF): as One, in short for a text of many lines.
    void LineEnd(unsigned char c)
    {
        if (FInPadding || FUtf8Need > 0)
            One(c);
        else
            FHexEnded = true;
    }

private:
    // Binary whatever follows: a byte no text holds, or bytes after a NUL.
    bool Decided() const { return FBadText || FDataAfterPadding; }

    [[gnu::noinline]] void Take(unsigned char c)
    {
        if (c == 0 || c == 0x1A) {
            FInPadding = true;
            FHexText = false;
            return;
        }
        if (FInPadding)
            FDataAfterPadding = true; // bytes after a NUL: not a padded text
        if (FUtf8Need > 0) {
            if ((c & 0xC0) != 0x80)
                FBadText = true;
            --FUtf8Need;
        } else if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF)
                FUtf8Need = 1;
            else if (c >= 0xE0 && c <= 0xEF)
                FUtf8Need = 2;
            else if (c >= 0xF0 && c <= 0xF4)
                FUtf8Need = 3;
            else
                FBadText = true;
        } else if (IsStrayControl(c)) {
            FBadText = true;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            FAnyText = true;
        // Hex text: digits first, then nothing but line ends.
        if (IsHexDigit(static_cast<char>(c))) {
            if (FHexEnded)
                FHexText = false;
            FHexDigits = true;
            ++FDigitCount;
        } else if (c == '\r' || c == '\n') {
            FHexEnded = true;
        } else {
            FHexText = false;
        }
    }

    uintmax_t FDigitCount = 0;
    bool FSettled = false;
    bool FInPadding = false, FDataAfterPadding = false, FBadText = false, FAnyText = false;
    int FUtf8Need = 0;
    bool FHexText = true, FHexDigits = false, FHexEnded = false;
};

// ---------------------------------------------------------------- lines

// No record of any format is longer than this (an Intel or Tektronix record
// of 255 bytes has 521 characters); longer lines are refused unread.
constexpr size_t MaxLineChars = 4096;
// The bytes of the hex pairs of the longest line.
constexpr size_t MaxRecordBytes = MaxLineChars / 2 + 1;

// One line of a text, as the readers see it: a UTF-8 byte-order mark at the
// start of the text and the blanks in front of a record are dropped.
struct LineView {
    std::string_view Text;  // the line without its leading blanks
    size_t Length = 0;      // Text's full length (Text is cut for lines past MaxLineChars)
    size_t Lead = 0;        // blanks dropped in front
    size_t Index = 0;       // counted from 0
    bool Empty() const { return Length == 0; }
    bool OnlyBlanks() const { return Length == 0 && Lead > 0; }
};

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// raw is the line as kept, fullLength the line's length in the text;
// blanksBefore blanks in front of raw (after the first line's byte-order
// mark) were not kept.
void MakeLine(LineView& line, std::string_view raw, size_t fullLength, size_t index, size_t blanksBefore = 0)
{
    if (index == 0 && raw.starts_with(Utf8Mark)) {
        raw.remove_prefix(Utf8Mark.size());
        fullLength -= Utf8Mark.size();
    }
    size_t lead = 0;
    while (lead < raw.size() && IsBlank(raw[lead]))
        ++lead;
    line.Lead = blanksBefore + lead;
    line.Length = fullLength - line.Lead;
    line.Text = raw.substr(lead, std::min(line.Length, MaxLineChars + 1));
    line.Index = index;
}

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line; false after the last.
    virtual bool Next(LineView& line) = 0;
};

// Lines held by a caller.
class VectorLines : public LineSource {
public:
    explicit VectorLines(const std::vector<std::string>& lines) : FLines(lines) {}
    bool Next(LineView& line) override
    {
        if (FIndex >= FLines.size())
            return false;
        const std::string& raw = FLines[FIndex];
        MakeLine(line, raw, raw.size(), FIndex);
        ++FIndex;
        return true;
    }

private:
    const std::vector<std::string>& FLines;
    size_t FIndex = 0;
};

// Lines of a text that arrives in pieces (a file read in blocks, or one
// text in memory): split at CR, LF or CR LF; the text ends at the first NUL
// or Ctrl-Z. Only a line that runs across two pieces is copied, and of a very
// long line only its start is kept. What follows the lines a reader took
// (the bytes from the NUL or Ctrl-Z on, or the lines after an end record)
// is handed out by Rest.
class TextLines : public LineSource {
public:
    // more(piece) hands out the next piece; false at the end of the text.
    // Every byte of the source passes kinds once and in order, while the
    // lines are split: the source is read in one pass.
    TextLines(std::function<bool(std::string_view&)> more, ByteKinds& kinds) : FMore(std::move(more)), FKinds(kinds)
    {
    }

    bool Next(LineView& line) override
    {
        if (FEnded)
            return false;
        while (true) {
            if (FPos == FPiece.size()) {
                if (!NextPiece()) {
                    FEnded = true;
                    if (!FInCarry)
                        return false;
                    return EmitCarry(line);
                }
                continue;
            }
            if (FSkipLF) {
                FSkipLF = false;
                if (FPiece[FPos] == '\n')
                    Pass(FPiece[FPos++]);
                continue;
            }
            const char* p = FPiece.data();
            const size_t end = LineEnd(FPos);
            std::string_view piece = FPiece.substr(FPos, end - FPos);
            if (end == FPiece.size()) { // the line goes on in the next piece
                Carry(piece);
                FPos = end;
                continue;
            }
            const char stop = p[end];
            FPos = end + 1;
            if (stop == '\0' || stop == '\x1A') {
                FEnded = true;
                FPos = end; // the mark is the first byte after the text
                FEndMark = stop;
                FEndMarkLine = FIndex + 1;
                if (!FInCarry && piece.empty())
                    return false;
            } else {
                Pass(stop);
            }
            if (stop == '\r') {
                if (FPos < FPiece.size()) {
                    if (p[FPos] == '\n')
                        Pass(p[FPos++]);
                } else {
                    FSkipLF = true;
                }
            }
            if (FInCarry) {
                Carry(piece);
                return EmitCarry(line);
            }
            MakeLine(line, piece, piece.size(), FIndex++);
            return true;
        }
    }

    // The NUL or Ctrl-Z that ended the text (-1 when the text ran to the end
    // of its source or a reader stopped first), and its line, counted from 1.
    int EndMark() const { return FEndMark; }
    size_t EndMarkLine() const { return FEndMarkLine; }

    // Hands every byte that no line has taken to fn, in pieces, up to the
    // end of the source; no line follows.
    void Rest(const std::function<void(std::string_view)>& fn)
    {
        FEnded = true;
        if (FInCarry) {
            fn(FCarry);
            FCarry.clear();
            FInCarry = false;
        }
        do {
            std::string_view rest = FPiece.substr(FPos);
            if (FSkipLF && !rest.empty()) {
                FSkipLF = false;
                if (rest.front() == '\n') {
                    Pass('\n');
                    rest.remove_prefix(1);
                }
            }
            if (!rest.empty()) {
                FKinds.Feed(rest);
                fn(rest);
            }
            FPos = FPiece.size();
        } while (NextPiece());
    }

private:
    // Where the line from pos on ends in the piece: at its first line end,
    // NUL or Ctrl-Z, or at the end of the piece. The bytes before it pass
    // the byte kinds; once they are settled, only bytes that no plain text
    // holds need to.
    size_t LineEnd(size_t pos)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(FPiece.data());
        const size_t n = FPiece.size();
        while (true) {
            if (FKinds.Settled())
                while (pos < n && Bytes.PlainInLine[p[pos]])
                    ++pos;
            if (pos == n || Bytes.LineStop[p[pos]])
                return pos;
            FKinds.One(p[pos++]);
        }
    }

    // A line end taken by a line.
    void Pass(char c)
    {
        if (!FKinds.Settled())
            FKinds.LineEnd(static_cast<unsigned char>(c));
    }

    bool NextPiece()
    {
        if (FSourceDone || !FMore(FPiece)) {
            FSourceDone = true;
            FPiece = {};
            FPos = 0;
            return false;
        }
        FPos = 0;
        return true;
    }

    // Keeps the start of a line that runs across pieces: the blanks in
    // front of its record are counted, not kept (however many there are,
    // the line is then read as one inside a piece is), and of the rest only
    // as much as decides that the line is too long.
    void Carry(std::string_view piece)
    {
        FInCarry = true;
        FCarryLength += piece.size();
        if (FIndex == 0 && FCarry.empty() && FCarryBlanks == 0 && piece.starts_with(Utf8Mark)) {
            FCarry = Utf8Mark;
            piece.remove_prefix(Utf8Mark.size());
        }
        if (FCarry.empty() || (FIndex == 0 && FCarry == Utf8Mark)) {
            const size_t blanks = std::min(piece.find_first_not_of(" \t"), piece.size());
            FCarryBlanks += blanks;
            piece.remove_prefix(blanks);
        }
        if (FCarry.size() < 2 * MaxLineChars)
            FCarry.append(piece.substr(0, 2 * MaxLineChars - FCarry.size()));
    }

    bool EmitCarry(LineView& line)
    {
        FLine.swap(FCarry);
        MakeLine(line, FLine, FCarryLength, FIndex++, FCarryBlanks);
        FCarry.clear();
        FCarryLength = 0;
        FCarryBlanks = 0;
        FInCarry = false;
        return true;
    }

    std::function<bool(std::string_view&)> FMore;
    ByteKinds& FKinds;
    std::string_view FPiece;
    size_t FPos = 0;
    bool FEnded = false;      // no more lines: the text or the source has ended
    bool FSourceDone = false; // more() has answered false
    bool FSkipLF = false;
    bool FInCarry = false;
    std::string FCarry, FLine;
    size_t FCarryLength = 0;
    size_t FCarryBlanks = 0; // blanks in front of the carried line, not kept
    size_t FIndex = 0;
    int FEndMark = -1;
    size_t FEndMarkLine = 0;
};

// ---------------------------------------------------------------- reading

// Why a format refused a text: the line (counted from 1) and the fault.
struct Reason {
    size_t Line = 0;
    std::string What;
    bool Checksum = false;  // the line is a whole record but for its checksum
};

// The refusal of a line longer than any record.
Reason LineTooLong(const LineView& line)
{
    return {line.Index + 1, "a line of " + std::to_string(line.Length) + " characters is no record"};
}

constexpr int MaxChecksumWarnings = 10;

// Where a read stores its bytes: straight into the image, which a read that
// fails must leave exactly as it was. One bit per byte says which bytes the
// read wrote, so that a record writing other values over them is caught;
// each 4 KiB page keeps its old bytes from the read's first write into it
// (a page of nothing but blank bytes keeps none) and gets them back unless
// the read is committed. Commit leaves blank every byte the read did not
// write and every status normal: the image as a cleared image filled by the
// read. Memory: an eighth of the image, and the old bytes of the pages
// written that held data.
class ImageFill {
public:
    explicit ImageFill(THexList& image)
        : FImage(image), FSize(static_cast<size_t>(image.Size())),
          FData(FSize > 0 ? image.DataPtr(0, image.Size()) : nullptr), FWritten((FSize + 63) / 64),
          FOld((FSize + PageBytes - 1) / PageBytes), FPage(FOld.size(), Untouched)
    {
    }
    ~ImageFill() { Undo(); }
    ImageFill(const ImageFill&) = delete;
    ImageFill& operator=(const ImageFill&) = delete;

    uint64_t Size() const { return FSize; }

    // Stores count bytes from addr on, which lie inside the image. When an
    // earlier store left another value in one of them, nothing is stored and
    // the answer is the first such address.
    std::optional<uint64_t> Put(uint64_t addr, const uint8_t* bytes, size_t count)
    {
        if (count == 0)
            return std::nullopt;
        const size_t at = static_cast<size_t>(addr);
        if (AnyWritten(at, count))
            for (size_t j = 0; j < count; ++j)
                if (Written(at + j) && FData[at + j] != bytes[j])
                    return at + j;
        for (size_t p = at / PageBytes; p <= (at + count - 1) / PageBytes; ++p)
            if (FPage[p] == Untouched)
                KeepPage(p);
        std::memcpy(FData + at, bytes, count);
        MarkWritten(at, count);
        return std::nullopt;
    }

    // Every page back as it was before the first store; nothing written.
    void Undo()
    {
        if (!FAny)
            return;
        for (size_t p = 0; p < FPage.size(); ++p) {
            if (FPage[p] == Kept)
                std::memcpy(FData + p * PageBytes, FOld[p].get(), PageLength(p));
            else if (FPage[p] == WasBlank)
                std::memset(FData + p * PageBytes, FImage.Blank, PageLength(p));
            FPage[p] = Untouched;
            FOld[p].reset();
        }
        std::fill(FWritten.begin(), FWritten.end(), 0);
        FAny = false;
    }

    // The read succeeded: bytes not written become blank, every status
    // normal, and the image takes fileName when one is given.
    void Commit(const std::string* fileName)
    {
        for (size_t w = 0; w < FWritten.size(); ++w) {
            const uint64_t bits = FWritten[w];
            if (bits == ~uint64_t{0})
                continue;
            const size_t first = w * 64, last = std::min(first + 64, FSize);
            if (bits == 0) {
                std::memset(FData + first, FImage.Blank, last - first);
                continue;
            }
            for (size_t a = first; a < last; ++a)
                if (!Written(a))
                    FData[a] = FImage.Blank;
        }
        const std::vector<TProgStatus>& status = FImage.Status();
        for (auto it = status.begin(); (it = std::find_if(it, status.end(), [](TProgStatus s) {
                                            return s != ps_normal;
                                        })) != status.end();
             ++it)
            FImage.SetStatus(static_cast<int>(it - status.begin()), ps_normal);
        if (fileName)
            FImage.SetFileName(*fileName);
        std::fill(FPage.begin(), FPage.end(), Untouched);
        for (auto& old : FOld)
            old.reset();
        std::fill(FWritten.begin(), FWritten.end(), 0);
        FAny = false;
    }

private:
    static constexpr size_t PageBytes = 4096;
    enum PageState : uint8_t { Untouched, Kept, WasBlank };

    bool Written(size_t a) const { return (FWritten[a / 64] >> (a % 64)) & 1; }

    // The bits of the words that cover count bytes from at on: fn(word, mask).
    template <class Fn> void EachWord(size_t at, size_t count, Fn fn)
    {
        const size_t end = at + count;
        for (size_t w = at / 64; w * 64 < end; ++w) {
            const size_t lo = std::max(at, w * 64) - w * 64, hi = std::min(end, w * 64 + 64) - w * 64;
            const uint64_t mask = (hi - lo == 64 ? ~uint64_t{0} : ((uint64_t{1} << (hi - lo)) - 1)) << lo;
            fn(FWritten[w], mask);
        }
    }
    bool AnyWritten(size_t at, size_t count)
    {
        bool any = false;
        EachWord(at, count, [&](uint64_t& word, uint64_t mask) { any |= (word & mask) != 0; });
        return any;
    }
    void MarkWritten(size_t at, size_t count)
    {
        EachWord(at, count, [](uint64_t& word, uint64_t mask) { word |= mask; });
        FAny = true;
    }

    size_t PageLength(size_t p) const { return std::min(PageBytes, FSize - p * PageBytes); }

    void KeepPage(size_t p)
    {
        const uint8_t* page = FData + p * PageBytes;
        const size_t n = PageLength(p);
        if (std::all_of(page, page + n, [this](uint8_t b) { return b == FImage.Blank; })) {
            FPage[p] = WasBlank;
            return;
        }
        FOld[p] = std::make_unique<uint8_t[]>(n);
        std::memcpy(FOld[p].get(), page, n);
        FPage[p] = Kept;
    }

    THexList& FImage;
    size_t FSize;
    uint8_t* FData;
    std::vector<uint64_t> FWritten;
    std::vector<std::unique_ptr<uint8_t[]>> FOld;
    std::vector<uint8_t> FPage;
    bool FAny = false;
};

// Where the bytes of a read go: into an image through its fill, or nowhere
// when a text is only examined. Faults of the bytes themselves (an address
// outside the image, a record writing other values over an earlier one's)
// end the storing; the first one is kept as the read's error. A reader that
// looks for the writer of an address (LookFor) stores nothing and notes the
// first line whose bytes cover it.
class Reader {
public:
    Reader(ImageFill* fill, std::string prefix) : Fill(fill), Prefix(std::move(prefix)) {}

    ImageFill* Fill;
    std::string Prefix;  // "file: " or empty
    size_t Index = 0;     // current line, counted from 0
    std::string Error;
    std::vector<std::string> Warnings;
    int ChecksumErrors = 0;
    // A fault of a record itself (not of where its bytes go), at any line.
    bool RecordFault = false;

    // The first fault of a record; nothing is stored after it.
    void Fail(const std::string& what)
    {
        RecordFault = true;
        FailStoring(what);
    }

    void Store(uint64_t addr, uint8_t value) { StoreRun(addr, &value, 1); }

    // count bytes from addr on, up to the first fault.
    void StoreRun(uint64_t addr, const uint8_t* bytes, size_t count)
    {
        if (count == 0)
            return;
        if (FLookFor) {
            if (FFoundLine == 0 && *FLookFor >= addr && *FLookFor - addr < count)
                FFoundLine = Index + 1;
            return;
        }
        if (!Fill || FStopped)
            return;
        const uint64_t size = Fill->Size();
        const size_t inside = addr < size ? static_cast<size_t>(std::min<uint64_t>(count, size - addr)) : 0;
        if (const std::optional<uint64_t> clash = Fill->Put(addr, bytes, inside)) {
            FClash = clash;
            FailStoring(ClashText(0));
            return;
        }
        if (inside < count)
            FailStoring("address " + Hex0x(addr + inside, 4) + " lies outside the image (" + std::to_string(size) +
                        " bytes, up to " + Hex0x(size > 0 ? size - 1 : 0, 4) + ")");
    }

    // The address at which a record wrote other values over an earlier
    // record's, when that is the read's error; NameClash puts the earlier
    // record's line into the error once it is known.
    std::optional<uint64_t> Clash() const { return FClash; }
    void NameClash(size_t earlierLine)
    {
        if (FClash)
            Error = Prefix + "line " + std::to_string(FFaultLine) + ": " + ClashText(earlierLine);
    }

    // Makes this reader look for the first line that writes addr.
    void LookFor(uint64_t addr) { FLookFor = addr; }
    // The line found (counted from 1), 0 before.
    size_t FoundLine() const { return FFoundLine; }

    // A record checksum that differs: a warning while checksums are ignored.
    void ChecksumWarning(unsigned found, unsigned expected)
    {
        if (Fill && ++ChecksumErrors <= MaxChecksumWarnings)
            Warnings.push_back(Prefix + "line " + std::to_string(Index + 1) + ": wrong checksum " + Hex0x(found) +
                               ", expected " + Hex0x(expected));
    }

    void NoEndRecord(const char* what)
    {
        if (Fill)
            Warnings.push_back(Prefix + "no " + what + "; the file may be truncated");
    }

    // Bytes after the end of the data that are more than padding.
    void IgnoredTail(uintmax_t bytes, bool afterRecord)
    {
        if (Fill)
            Warnings.push_back(Prefix + "ignored " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                               (afterRecord ? " after the end record" : " after the end of the text (a NUL or Ctrl-Z)"));
    }

    void Finish()
    {
        if (ChecksumErrors > MaxChecksumWarnings)
            Warnings.push_back(Prefix + "... and " + std::to_string(ChecksumErrors - MaxChecksumWarnings) +
                               " more lines with a wrong checksum");
    }

private:
    // The first fault stops the storing; no clash can follow it.
    void FailStoring(const std::string& what)
    {
        if (Error.empty()) {
            Error = Prefix + "line " + std::to_string(Index + 1) + ": " + what;
            FFaultLine = Index + 1;
        }
        FStopped = true;
    }

    std::string ClashText(size_t earlierLine) const
    {
        return "the record writes other values over address " + Hex0x(*FClash, 4) + ", which " +
               (earlierLine > 0 ? "line " + std::to_string(earlierLine) : std::string("an earlier line")) + " wrote";
    }

    bool FStopped = false;
    std::optional<uint64_t> FClash;
    size_t FFaultLine = 0;  // the line of the first fault
    std::optional<uint64_t> FLookFor;
    size_t FFoundLine = 0;
};

enum class Step { Next, Stop, Fail };

// One text format: takes the lines one by one, checks each as detection
// does and stores its bytes. Line() answers Fail (with why) for a line the
// format cannot hold, Stop after a record that ends the text.
class Format {
public:
    // endRecord names the record that ends a text of the format (a text
    // without it is read with a warning); none for formats without one.
    explicit Format(const char* endRecord = nullptr) : FEndRecord(endRecord) {}
    virtual ~Format() = default;
    virtual bool TakesEmptyLines() const { return false; }
    virtual Step Line(const LineView& line, Reader& r, Reason& why) = 0;
    // After the last line, when no record stopped the text.
    void End(Reader& r)
    {
        if (FEndRecord && !FEnded)
            r.NoEndRecord(FEndRecord);
    }
    // The file-type id of what was read.
    virtual int Answer() const { return FKind; }

protected:
    int FKind = 0;
    bool FEnded = false; // a record ended the data; later lines are only checked
    const char* FEndRecord;

    static Step Fail(Reason& why, const LineView& line, std::string what)
    {
        why.Line = line.Index + 1;
        why.What = std::move(what);
        return Step::Fail;
    }
    static std::string TooShort(const LineView& line)
    {
        return "record too short (" + std::to_string(line.Length) + " characters)";
    }
    // The record mark in front, and at least the characters of the shortest record.
    static bool Opens(const LineView& line, char mark, size_t shortest, Reason& why)
    {
        if (line.Text[0] != mark)
            Fail(why, line, std::string("the line does not start with '") + mark + "'");
        else if (line.Text.size() < shortest)
            Fail(why, line, TooShort(line));
        else
            return true;
        return false;
    }
    // Checks that body holds an even number of hex digits; col is the column
    // of body[0] in the line as read (counted from 1).
    static bool HexBody(std::string_view body, size_t col, const LineView& line, Reason& why)
    {
        size_t bad = FirstNonHex(body);
        if (bad != std::string_view::npos) {
            Fail(why, line, "bad hex digit " + CharText(body[bad]) + " in column " + std::to_string(col + bad));
            return false;
        }
        if (body.size() % 2 != 0) {
            Fail(why, line, "odd number of hex digits (the record is cut short)");
            return false;
        }
        return true;
    }
    // The pairs of a body of hex digits into bytes (room for MaxRecordBytes)
    // and their sum into sum, in one pass; a body that is no such text is
    // read again for the fault to name.
    static bool PairsOf(std::string_view body, size_t col, const LineView& line, Reason& why, uint8_t* bytes,
                        unsigned& sum)
    {
        if (body.size() <= 2 * MaxRecordBytes && DecodePairs(body, bytes, sum))
            return true;
        if (HexBody(body, col, line, why))
            why = LineTooLong(line);
        return false;
    }
    // A body of hex pairs whose first pair counts the pairs after it, less
    // `extra`, and whose last pair is the checksum of the pairs before it:
    // their sum negated (Intel hex) or inverted (S-records). The pairs go
    // to bytes (PairsOf).
    static bool CountedBody(std::string_view body, size_t col, size_t extra, const char* counted, bool negated,
                            const LineView& line, Reader& r, Reason& why, uint8_t* bytes)
    {
        unsigned sum = 0;
        if (!PairsOf(body, col, line, why, bytes, sum))
            return false;
        const size_t n = body.size() / 2;
        const uint8_t count = bytes[0];
        if (count != n - 1 - extra) {
            Fail(why, line, "byte count " + std::to_string(count) + " does not match the " +
                                std::to_string(n - 1 - extra) + counted + " of the record");
            return false;
        }
        const unsigned found = bytes[n - 1], before = sum - found;
        const unsigned expected = negated ? (256 - before % 256) % 256 : static_cast<uint8_t>(~before);
        return Checksum(found, expected, r, why, line);
    }
    // A wrong checksum: a warning while checksums are ignored, else the
    // line is refused.
    static bool Checksum(unsigned found, unsigned expected, Reader& r, Reason& why, const LineView& line)
    {
        if (found == expected)
            return true;
        if (!TFileLoader::IgnoreChecksums) {
            Fail(why, line, "checksum " + Hex(found, 2) + ", expected " + Hex(expected, 2));
            why.Checksum = true;
            return false;
        }
        r.ChecksumWarning(found, expected);
        return true;
    }
};

class IntelFormat : public Format {
public:
    IntelFormat() : Format("end record") {}
    Step Line(const LineView& line, Reader& r, Reason& why) override
    {
        std::string_view t = line.Text;
        if (!Opens(line, ':', 11, why))
            return Step::Fail;
        std::string_view body = t.substr(1);
        uint8_t bytes[MaxRecordBytes];
        if (!CountedBody(body, line.Lead + 2, 4, " data bytes", true, line, r, why, bytes))
            return Step::Fail;
        const uint8_t count = bytes[0];
        const uint64_t offset = static_cast<uint64_t>(bytes[1]) * 256 + bytes[2];
        const uint8_t type = bytes[3];
        switch (type) {
        case 0x00:
            FKind = std::max(FKind, 1);
            r.StoreRun(FUpper * 65536 + FSegment * 16 + offset, bytes + 4, count);
            return Step::Next;
        case 0x01:
            FKind = std::max(FKind, 1);
            return Step::Stop;
        case 0x02:
        case 0x04:
            FKind = type == 0x02 ? std::max(FKind, 2) : 3;
            if (count != 2)
                r.Fail("an extended address record holds 2 data bytes, not " + std::to_string(count));
            else
                (type == 0x02 ? FSegment : FUpper) = static_cast<uint64_t>(bytes[4]) * 256 + bytes[5];
            return Step::Next;
        case 0x03:
        case 0x05:
            FKind = 3;
            return Step::Next;
        default:
            return Fail(why, line, "record type " + Hex(type, 2) + " is not an Intel hex record type");
        }
    }
private:
    uint64_t FUpper = 0, FSegment = 0;
};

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

class MotorolaFormat : public Format {
public:
    MotorolaFormat() : Format("termination record (S7, S8 or S9)") {}
    Step Line(const LineView& line, Reader& r, Reason& why) override
    {
        std::string_view t = line.Text;
        if (t[0] != 'S' && t[0] != 's')
            return Fail(why, line, "the line does not start with 'S'");
        if (t.size() < 2 || t[1] < '0' || t[1] > '9')
            return Fail(why, line, t.size() < 2 ? TooShort(line) : "the record type is not a digit");
        if (t.size() < 10)
            return Fail(why, line, TooShort(line));
        std::string_view body = t.substr(2);
        uint8_t bytes[MaxRecordBytes];
        if (!CountedBody(body, line.Lead + 3, 0, " bytes", false, line, r, why, bytes))
            return Step::Fail;
        const uint8_t count = bytes[0];
        const char type = t[1];
        const int addrBytes = SRecordAddressBytes(type);
        if (addrBytes == 0)
            return Fail(why, line, std::string("record type S") + type + " is not supported");
        if (static_cast<int>(count) < addrBytes + 1)
            return Fail(why, line, "record too short for its address");
        switch (type) {
        case '0': FKind = std::max(FKind, 4); return Step::Next;
        case '9': FKind = std::max(FKind, 4); return Step::Stop;
        case '2': case '8': FKind = std::max(FKind, 5); break;
        case '3': case '7': FKind = 6; break;
        case '1': FKind = std::max(FKind, 4); break;
        default: return Step::Next; // S5, S6: record counts
        }
        if (type == '7' || type == '8') {
            FEnded = true; // nothing after it is stored; later lines are still checked
            return Step::Next;
        }
        if (FEnded)
            return Step::Next;
        uint64_t addr = 0;
        for (int k = 0; k < addrBytes; ++k)
            addr = addr * 256 + bytes[1 + k];
        r.StoreRun(addr, bytes + 1 + addrBytes, count - static_cast<size_t>(addrBytes) - 1);
        return Step::Next;
    }
};

// Checks that an extended Tektronix body is all hex digits and sums the
// values of its digits except its checksum pair (body characters 3 and 4,
// counted from 0), modulo 256, in one pass. The index of the first
// character that is no hex digit, or npos.
size_t ExtTekDigits(std::string_view body, unsigned& sum)
{
    unsigned total = 0;
    for (size_t k = 0; k < body.size(); ++k) {
        const int d = DigitValue(body[k]);
        if (d < 0)
            return k;
        if (k != 3 && k != 4)
            total += static_cast<unsigned>(d);
    }
    sum = total % 256;
    return std::string_view::npos;
}

class ExtTektronixFormat : public Format {
public:
    ExtTektronixFormat() : Format("termination record") {}
    Step Line(const LineView& line, Reader& r, Reason& why) override
    {
        std::string_view t = line.Text;
        if (!Opens(line, '%', 6, why))
            return Step::Fail;
        const char type = t[3];
        if (type == '3')
            return Step::Next; // a symbol record
        if (type != '6' && type != '8')
            return Fail(why, line, std::string("record type ") + CharText(type) +
                                       " is not a data or termination record");
        std::string_view body = t.substr(1);
        unsigned sum = 0;
        const size_t bad = ExtTekDigits(body, sum);
        if (bad != std::string_view::npos)
            return Fail(why, line, "bad hex digit " + CharText(body[bad]) + " in column " +
                                       std::to_string(line.Lead + bad + 2));
        if (PairAt(body, 0) != body.size())
            return Fail(why, line, "record length " + std::to_string(PairAt(body, 0)) + " does not match the " +
                                       std::to_string(body.size()) + " characters of the record");
        if (!Checksum(PairAt(body, 3), sum, r, why, line))
            return Step::Fail;
        FKind = 7;
        if (type == '8')
            return Step::Stop;
        std::string_view rest = t.substr(6);
        if (rest.empty()) {
            r.Fail("the record has no address");
            return Step::Next;
        }
        const size_t digits = static_cast<size_t>(DigitValue(rest[0]));
        if (1 + digits > rest.size()) {
            r.Fail("the address of " + std::to_string(digits) + " digits runs past the end of the record");
            return Step::Next;
        }
        uint64_t addr = 0;
        for (size_t k = 0; k < digits; ++k)
            addr = addr * 16 + static_cast<uint64_t>(DigitValue(rest[1 + k]));
        std::string_view data = rest.substr(1 + digits);
        data = data.substr(0, data.size() - data.size() % 2); // an odd last digit is no byte
        uint8_t bytes[MaxRecordBytes];
        unsigned ignored = 0;
        DecodePairs(data, bytes, ignored); // all digits: checked above
        r.StoreRun(addr, bytes, data.size() / 2);
        return Step::Next;
    }
};

class TektronixFormat : public Format {
public:
    TektronixFormat() : Format("termination record") {}
    Step Line(const LineView& line, Reader& r, Reason& why) override
    {
        std::string_view t = line.Text;
        if (!Opens(line, '/', 9, why))
            return Step::Fail;
        // The address (two bytes), the byte count, the header checksum, the
        // data and the data checksum, read in one pass.
        std::string_view body = t.substr(1);
        uint8_t bytes[MaxRecordBytes];
        unsigned ignored = 0;
        if (!PairsOf(body, line.Lead + 2, line, why, bytes, ignored))
            return Step::Fail;
        const size_t n = body.size() / 2;
        const unsigned header = hextext::DigitSum(bytes, 3) % 256; // of the address and the count
        if (header != bytes[3]) { // compared whatever IgnoreChecksums says
            Fail(why, line, "header checksum " + Hex(bytes[3], 2) + ", expected " + Hex(header, 2));
            why.Checksum = true;
            return Step::Fail;
        }
        const uint8_t count = bytes[2];
        if (count == 0 && n == 4) {
            FKind = 8;
            return Step::Stop; // the termination record
        }
        if (n < 5 || count != n - 5)
            return Fail(why, line, "byte count " + std::to_string(count) + " does not match the record length");
        if (!Checksum(bytes[n - 1], hextext::DigitSum(bytes + 4, count) % 256, r, why, line))
            return Step::Fail;
        FKind = 8;
        if (count == 0)
            FEnded = true; // a record without data ends reading too
        if (FEnded)
            return Step::Next;
        r.StoreRun(static_cast<uint64_t>(bytes[0]) * 256 + bytes[1], bytes + 4, count);
        return Step::Next;
    }
};

class AtmelGenericFormat : public Format {
public:
    // width: 16 or 8 when the caller fixes it, 0 to take it from the first line.
    explicit AtmelGenericFormat(int width = 0) : FWidth(width), FFixed(width != 0) {}

    Step Line(const LineView& line, Reader& r, Reason& why) override
    {
        std::string_view t = line.Text;
        int w;
        if (t.size() == 11) {
            if (t[6] != ':')
                return Fail(why, line, "the address is not followed by ':'");
            w = 16;
        } else if (t.size() == 7) {
            if (t[4] != ':')
                return Fail(why, line, "the address is not followed by ':'");
            w = 8;
        } else if (FFixed) {
            return Fail(why, line, "a line of " + std::to_string(line.Length) + " characters is not an Atmel generic " +
                                       (FWidth == 16 ? "16-bit" : "8-bit") + " line");
        } else {
            return Fail(why, line, "a line of " + std::to_string(line.Length) +
                                       " characters is not an Atmel generic line");
        }
        if (FWidth == 0)
            FWidth = w;
        else if (w != FWidth)
            return Fail(why, line, FFixed ? "a line of " + std::to_string(line.Length) +
                                                " characters is not an Atmel generic " +
                                                (FWidth == 16 ? "16-bit" : "8-bit") + " line"
                                          : std::string("8-bit and 16-bit lines are mixed"));
        for (char c : t)
            if (!(c == ':' || IsHexDigit(c)))
                return Fail(why, line, "bad hex digit " + CharText(c));
        const size_t colon = w == 16 ? 6 : 4;
        for (size_t k = 0; k < t.size(); ++k)
            if (k != colon && t[k] == ':') {
                r.Fail("bad hex digit ':' in column " + std::to_string(line.Lead + k + 1));
                return Step::Next;
            }
        uint64_t addr = 0;
        for (size_t k = 0; k < colon; ++k)
            addr = addr * 16 + static_cast<uint64_t>(DigitValue(t[k]));
        if (w == 16) {
            r.Store(2 * addr, PairAt(t, 9));
            r.Store(2 * addr + 1, PairAt(t, 7));
        } else {
            r.Store(addr, PairAt(t, 5));
        }
        return Step::Next;
    }
    int Answer() const override { return FWidth == 8 ? ftAtmelGeneric8 : ftAtmelGeneric16; }

private:
    int FWidth;
    bool FFixed;
};

class BSTFormat : public Format {
public:
    bool TakesEmptyLines() const override { return true; }
    Step Line(const LineView& line, Reader& r, Reason& why) override
    {
        if (line.Length != 8)
            return Fail(why, line, "a BST line holds exactly eight bits");
        for (char c : line.Text)
            if (c != '0' && c != '1')
                return Fail(why, line, "bad bit " + CharText(c));
        r.Store(line.Index, BinStrToByte(line.Text));
        return Step::Next;
    }
    int Answer() const override { return ftAtmelBST; }
};

// The formats in the order detection tries them.
constexpr int FormatCount = 6;
const int FormatIds[FormatCount] = {ftIntel8MDS, ftMotorolaS1, ftExtTektronix, ftTektronix, ftAtmelGeneric16, ftAtmelBST};

// The reader of a file-type id (Atmel generic of the width the id names).
std::unique_ptr<Format> MakeFormat(int id)
{
    switch (id) {
    case ftIntel8MDS: case ftIntelMCS86: case ftIntelHex32: return std::make_unique<IntelFormat>();
    case ftMotorolaS1: case ftMotorolaS2: case ftMotorolaS3: return std::make_unique<MotorolaFormat>();
    case ftExtTektronix: return std::make_unique<ExtTektronixFormat>();
    case ftTektronix: return std::make_unique<TektronixFormat>();
    case ftAtmelGeneric16: return std::make_unique<AtmelGenericFormat>(16);
    case ftAtmelGeneric8: return std::make_unique<AtmelGenericFormat>(8);
    case ftAtmelBST: return std::make_unique<BSTFormat>();
    default: return nullptr;
    }
}

// The family of a file-type id: 1 Intel, 4 Motorola, 9 Atmel generic, or the id.
int FamilyOf(int type)
{
    if (type >= ftIntel8MDS && type <= ftIntelHex32)
        return ftIntel8MDS;
    if (type >= ftMotorolaS1 && type <= ftMotorolaS3)
        return ftMotorolaS1;
    if (type == ftAtmelGeneric8)
        return ftAtmelGeneric16;
    return type;
}

// The families whose records carry checksums (no binary data holds a whole
// such record by chance), in the order a cut text tries them.
constexpr int ChecksummedFamilies[] = {ftIntel8MDS, ftMotorolaS1, ftExtTektronix, ftTektronix};

bool HasRecordChecksums(int family)
{
    return std::ranges::find(ChecksummedFamilies, family) != std::end(ChecksummedFamilies);
}

const char* FamilyName(int family)
{
    switch (family) {
    case ftIntel8MDS: return "Intel hex";
    case ftMotorolaS1: return "Motorola S-record";
    case ftExtTektronix: return "Extended Tektronix";
    case ftTektronix: return "Tektronix";
    case ftAtmelGeneric16: return "Atmel generic";
    case ftAtmelBST: return "Atmel BST";
    default: return "image";
    }
}

// The format a record claims by its look: its mark, or the shape of an Atmel
// generic or BST line; 0 for none.
int ClaimedFormat(const LineView& line)
{
    std::string_view t = line.Text;
    switch (t[0]) {
    case ':': return ftIntel8MDS;
    case 'S': case 's': return ftMotorolaS1;
    case '%': return ftExtTektronix;
    case '/': return ftTektronix;
    default: break;
    }
    if ((t.size() == 11 && t[6] == ':') || (t.size() == 7 && t[4] == ':'))
        return ftAtmelGeneric16;
    if (t.size() == 8 && t.find_first_not_of("01") == std::string_view::npos)
        return ftAtmelBST;
    return 0;
}

// A line after the one that chose the format: the empty lines the format has
// no use for are passed over (Next), a line longer than any record is refused.
Step FollowingLine(Format& format, const LineView& line, Reader& r, Reason& why)
{
    if (line.Empty() && !format.TakesEmptyLines())
        return Step::Next;
    if (line.Length > MaxLineChars) {
        why = LineTooLong(line);
        return Step::Fail;
    }
    r.Index = line.Index;
    return format.Line(line, r, why);
}

// Reads the lines with one format up to a line it refuses (Fail, with why),
// a record that ends the text (Stop), the first fault of the bytes, or, for
// a reader looking for a writer, the line found.
Step ReadLinesAs(Format& format, LineSource& lines, Reader& r, Reason& why)
{
    LineView line;
    Step step = Step::Next;
    while (step == Step::Next && r.Error.empty() && r.FoundLine() == 0 && lines.Next(line))
        step = FollowingLine(format, line, r, why);
    return step;
}

// What examining a text found.
struct TextScan {
    int Type = 0;          // a file-type id, 0 (no format) or -2 (no lines)
    int Claimed = 0;       // the format the text's first record claims, when Type is 0
    Reason Why;            // why the text is not in that format, when Type is 0
    bool AnyText = false;  // the text holds a character that is not a blank or a line end
    bool Recognised = false;  // a format took the first record
    bool Stopped = false;     // a record ended the text: later lines were not read
    bool CutRecords = false;  // a NUL or Ctrl-Z cuts the first record, and records follow

    // The text holds records: records of a format, a whole checksummed
    // record at its start (damaged further on), or records after a NUL or
    // Ctrl-Z that cuts the first. Such a file is text, whatever else it holds.
    bool HoldsRecords() const { return (Type > 0 && Recognised) || StartsWithRecord() || CutRecords; }

    // The text starts with a whole record of a format whose records carry
    // checksums: a valid one, or one that is wrong only in its checksum. No
    // binary file starts so; such a file is that format's text, whatever
    // follows.
    bool StartsWithRecord() const
    {
        return HasRecordChecksums(Type > 0 ? FamilyOf(Type) : Claimed) && (Recognised || Why.Checksum);
    }

    // The refusal of a text in no known format, naming the first bad line.
    std::string Refusal() const
    {
        if (Type == ftEmptyOrBinary)
            return "the file is empty";
        std::string text = Claimed ? std::string("damaged ") + FamilyName(Claimed) + " file"
                                   : std::string("not an image file of a known format");
        if (Why.Line > 0)
            text += ": line " + std::to_string(Why.Line) + ": " + Why.What;
        return text;
    }
};

// Detection and reading in one pass: the first record decides the format
// (no record is a record of two formats); every later line must be a line
// of that format. Bytes go to r's image, if it has one.
TextScan ScanText(LineSource& lines, Reader& r)
{
    TextScan scan;
    LineView line;
    if (!lines.Next(line)) {
        scan.Type = ftEmptyOrBinary;
        return scan;
    }
    size_t firstBlank = 0; // the first line of only blanks, counted from 1
    while (line.Empty()) {
        if (line.OnlyBlanks() && firstBlank == 0)
            firstBlank = line.Index + 1;
        if (!lines.Next(line)) {
            // Only empty lines: Atmel generic without data. Only blanks: no records.
            if (firstBlank == 0) {
                scan.Type = ftAtmelGeneric16;
            } else {
                scan.AnyText = true;
                scan.Why = {firstBlank, "the line holds only blanks, and no line holds a record"};
            }
            return scan;
        }
    }
    scan.AnyText = true;
    scan.Claimed = ClaimedFormat(line);
    if (line.Length > MaxLineChars) {
        scan.Why = LineTooLong(line);
        return scan;
    }

    std::unique_ptr<Format> format;
    Step step = Step::Fail;
    for (int id : FormatIds) {
        if (id == ftAtmelBST && line.Index > 0)
            continue; // BST has no empty lines
        // Atmel generic: the first record fixes the width.
        std::unique_ptr<Format> candidate =
            id == ftAtmelGeneric16 ? std::make_unique<AtmelGenericFormat>() : MakeFormat(id);
        Reason why;
        r.Index = line.Index;
        step = candidate->Line(line, r, why);
        if (step != Step::Fail) {
            format = std::move(candidate);
            break;
        }
        if (id == scan.Claimed || (scan.Claimed == 0 && scan.Why.Line == 0))
            scan.Why = why;
    }
    if (!format) {
        if (scan.Claimed == 0)
            scan.Why.What = "the line is no record of Intel hex, S-records, Tektronix, Atmel generic or BST";
        return scan;
    }
    scan.Claimed = FamilyOf(format->Answer());
    scan.Recognised = true;
    while (step == Step::Next && r.FoundLine() == 0 && lines.Next(line)) {
        step = FollowingLine(*format, line, r, scan.Why);
        if (step == Step::Fail)
            return scan;
    }
    if (step == Step::Next)
        format->End(r);
    scan.Stopped = step == Step::Stop;
    scan.Type = format->Answer();
    scan.Claimed = 0;
    return scan;
}

std::string PrefixOf(const std::string& name)
{
    return name.empty() ? std::string() : name + ": ";
}

// The first line of lines whose bytes cover addr (counted from 1; 0 when
// none does): a second reading of a text, run only when a record of it
// wrote other values over an earlier record's.
size_t FirstWriterOf(LineSource& lines, uint64_t addr)
{
    Reader r(nullptr, {});
    r.LookFor(addr);
    ScanText(lines, r);
    return r.FoundLine();
}

// Lines held by a caller, read into Buffer (cleared first) in one pass;
// Buffer changes only when the whole read succeeds.
int LoadText(THexList& Buffer, const std::vector<std::string>& Lines, TLoadReport& rep, const std::string& SourceName)
{
    rep = TLoadReport{};
    const std::string prefix = PrefixOf(SourceName);
    ImageFill fill(Buffer);
    Reader r(&fill, prefix);
    VectorLines lines(Lines);
    TextScan scan = ScanText(lines, r);
    if (scan.Type <= 0) {
        rep.Error = prefix + scan.Refusal();
        return -1;
    }
    if (const std::optional<uint64_t> clash = r.Clash()) {
        VectorLines again(Lines);
        r.NameClash(FirstWriterOf(again, *clash));
    }
    if (!r.Error.empty()) {
        rep.Error = r.Error;
        return -1;
    }
    r.Finish();
    rep.Warnings = std::move(r.Warnings);
    rep.FileType = scan.Type;
    fill.Commit(nullptr);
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

// A file read in blocks from its start; Rewind starts again (a guess about
// what the file is that turns out wrong costs a second reading, never a
// copy of the file). Memory: one block, whatever the file's size.
class FileScan {
public:
    explicit FileScan(const std::string& fileName) : FName(fileName)
    {
        FFd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (FFd < 0)
            throw EFileLoader(fileName + ": cannot open the file: " + ErrnoText(errno));
        struct stat st {};
        if (::fstat(FFd, &st) != 0) {
            int err = errno;
            ::close(FFd);
            throw EFileLoader(fileName + ": cannot open the file: " + ErrnoText(err));
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(FFd);
            throw EFileLoader(fileName + ": is a folder, not a file");
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(FFd);
            throw EFileLoader(fileName + ": is not a regular file");
        }
        if (static_cast<uintmax_t>(st.st_size) > MaxImageFileBytes) {
            ::close(FFd);
            throw EFileLoader(fileName + ": the file holds " + std::to_string(st.st_size) +
                              " bytes, too many for an image file");
        }
        FBlock.resize(static_cast<size_t>(std::clamp<uintmax_t>(static_cast<uintmax_t>(st.st_size), 2, BlockBytes)));
        FOpened = st;
    }
    ~FileScan() { ::close(FFd); }
    FileScan(const FileScan&) = delete;
    FileScan& operator=(const FileScan&) = delete;

    // The next block of the file; false at its end.
    bool More(std::string_view& block)
    {
        if (FRead == 0)
            ++FReading;
        if (ReadHook)
            ReadHook(FName, FReading, FRead);
        const size_t n = ReadSome(FBlock.data(), FBlock.size());
        if (n == 0)
            return false;
        block = std::string_view(FBlock.data(), n);
        FRead += n;
        return true;
    }

    // Reads what is left.
    void Finish()
    {
        std::string_view block;
        while (More(block)) {
        }
    }

    // Back to the start of the file: nothing read.
    void Rewind()
    {
        if (::lseek(FFd, 0, SEEK_SET) != 0)
            throw EFileLoader(FName + ": cannot read the file: " + ErrnoText(errno));
        FRead = 0;
    }

    // The file's first bytes, up to two (fewer in a shorter file); then from the start again.
    std::string_view Head()
    {
        Rewind();
        size_t n = 0;
        while (n < 2) {
            const size_t got = ReadSome(FHead + n, 2 - n);
            if (got == 0)
                break;
            n += got;
        }
        Rewind();
        return {FHead, n};
    }

    // The file's lines from where the reading stands, its bytes passing
    // kinds as they are split.
    TextLines Lines(ByteKinds& kinds)
    {
        return TextLines([this](std::string_view& block) { return More(block); }, kinds);
    }

    // The bytes read since the start.
    uintmax_t Bytes() const { return FRead; }

    // The file's length when it was opened.
    uintmax_t OpenedSize() const { return static_cast<uintmax_t>(FOpened.st_size); }

    // The file is as it was opened: its name still names it (device and
    // inode), and its size and modification time are the same.
    bool Unchanged() const
    {
        struct stat now {}, named {};
        return ::fstat(FFd, &now) == 0 && ::stat(FName.c_str(), &named) == 0 && Same(FOpened, now) &&
               Same(FOpened, named);
    }

    // Refuses a file that changed since it was opened, or whose reading
    // delivered other than expected bytes: what was read is of no one version.
    void CheckUnchanged(uintmax_t expected) const
    {
        if (FRead != expected || !Unchanged())
            throw EFileLoader(FName + ": the file changed while it was read");
    }

    // Called before each block is read (see SetImageFileReadHook).
    static inline std::function<void(const std::string&, int, uintmax_t)> ReadHook;

private:
    // Up to n bytes of the file into to; how many (0 at its end).
    size_t ReadSome(char* to, size_t n)
    {
        while (true) {
            const ssize_t got = ::read(FFd, to, n);
            if (got >= 0)
                return static_cast<size_t>(got);
            if (errno != EINTR) {
                const int err = errno;
                throw EFileLoader(FName + ": cannot read the file: " + ErrnoText(err));
            }
        }
    }

    static bool Same(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }

    static constexpr uintmax_t BlockBytes = 256u * 1024;
    struct stat FOpened {};
    int FReading = 0;  // readings from the start begun (1 for the first)
    std::string FName;
    int FFd = -1;
    uintmax_t FRead = 0;
    std::string FBlock;
    char FHead[2] = {};
};

bool FileMissing(const std::string& FileName)
{
    std::error_code ec;
    return !std::filesystem::exists(FileName, ec);
}

struct Tail {
    uintmax_t Count = 0;
    bool Junk = false;
    std::string Lines[2];
    void Feed(std::string_view bytes)
    {
        static constexpr std::string_view padding("\0\x1A \t\r\n", 6);
        static constexpr std::string_view stops("\0\x1A\r\n", 4);
        Count += bytes.size();
        while (!bytes.empty() && FLine < 2) {
            if (!FInLine) {
                const size_t start = bytes.find_first_not_of(padding);
                if (start == std::string_view::npos)
                    return;
                Junk = true;
                FInLine = true;
                bytes.remove_prefix(start);
            }
            const size_t end = bytes.find_first_of(stops);
            std::string& line = Lines[FLine];
            line.append(bytes.substr(0, std::min(end, 2 * MaxLineChars - line.size())));
            if (end == std::string_view::npos)
                return;
            bytes.remove_prefix(end);
            FInLine = false;
            ++FLine;
        }
    }

private:
    bool FInLine = false;
    int FLine = 0;
};

// What a file is, and its lines read into the image when it is text.
enum class FileKind { Empty, Text, HexText, Binary };

struct FileLoad {
    FileKind Kind = FileKind::Empty;
    TextScan Scan;             // the text's examination (Kind Text or HexText)
    Reader R{nullptr, {}};     // where the text's bytes went
    uintmax_t Size = 0;
    bool NoRecords = false;    // binary because no line holds a record (only line ends)
    uintmax_t HexDigits = 0;   // the digits of a hex text
};

// A text of nothing but line ends (no byte of it is binary, and the scan
// found only empty lines: an Atmel generic text without data, as the scan
// has it). It holds no record of any format.
bool OnlyLineEnds(const TextScan& scan, const ByteKinds& kinds)
{
    return scan.Type == ftAtmelGeneric16 && !scan.Recognised && !kinds.Binary();
}

// Whether text is a record of the format of a file-type id.
bool IsRecordOf(int type, std::string_view text)
{
    std::unique_ptr<Format> format = MakeFormat(type);
    if (!format || text.empty() || text.size() > MaxLineChars)
        return false;
    LineView line;
    MakeLine(line, text, text.size(), 1);
    if (line.Empty())
        return false;
    Reader r(nullptr, {});
    Reason why;
    return format->Line(line, r, why) != Step::Fail || why.Checksum;
}

// Examines the lines of a file's text: its format and, when load has an
// image, its bytes; what follows the text's end goes to tail. A NUL or
// Ctrl-Z with more records after it is no end of the text but damage (a
// line end or a record's first character lost, say): the read fails naming
// its line. After a first record that a format took, the next line must be
// a record of that format; before it (the mark cuts the first record, or
// stands in its place), one of the next two lines must be a whole record of
// a format with record checksums, of the format the cut line claims if it
// claims one (no binary data holds such a record by chance).
void ScanFileText(TextLines& lines, FileLoad& load, Tail& tail)
{
    load.Scan = ScanText(lines, load.R);
    lines.Rest([&tail](std::string_view bytes) { tail.Feed(bytes); });
    if (lines.EndMark() < 0)
        return;
    const std::string cut = std::string("the text is cut by a ") + (lines.EndMark() == 0 ? "NUL" : "Ctrl-Z") +
                            " and records follow it: the file is damaged";
    TextScan& scan = load.Scan;
    if (scan.Type > 0 && !scan.Stopped && IsRecordOf(scan.Type, tail.Lines[0])) {
        load.R.Index = lines.EndMarkLine() - 1;
        load.R.Fail(cut);
        return;
    }
    if (scan.Recognised || scan.StartsWithRecord())
        return; // a text already, refused for its own first fault if damaged
    for (int family : ChecksummedFamilies) {
        if (scan.Claimed != 0 && scan.Claimed != family)
            continue;
        if (IsRecordOf(family, tail.Lines[0]) || IsRecordOf(family, tail.Lines[1])) {
            scan.Type = 0;
            scan.Claimed = family;
            scan.Why = {lines.EndMarkLine(), cut};
            scan.CutRecords = true;
            return;
        }
    }
}

// How a file's bytes are read as text: as they are, or as UTF-16 (LE or BE,
// with a byte-order mark or without one).
struct TextEncoding {
    bool Utf16 = false;
    bool BigEndian = false;
    bool Marked = false;   // a byte-order mark, not part of the text
    // The front of messages about the text's lines.
    std::string Prefix(const std::string& fileName) const
    {
        if (!Utf16)
            return PrefixOf(fileName);
        return fileName + " (" + (BigEndian ? "UTF-16BE" : "UTF-16LE") + " text): ";
    }
};

// How a file may be UTF-16 text, by its first two bytes: a byte-order mark,
// or a printable ASCII character or line end next to a 0 byte. Else the
// file's bytes are its text.
TextEncoding GuessEncoding(std::string_view head)
{
    TextEncoding e;
    if (head.size() < 2)
        return e;
    const auto b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
    e.Marked = (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
    e.BigEndian = e.Marked ? b0 == 0xFE : b0 == 0;
    e.Utf16 = e.Marked || (b1 == 0 && Bytes.Plain[b0]) || (b0 == 0 && Bytes.Plain[b1]);
    if (!e.Utf16)
        e = TextEncoding{};
    return e;
}

// The text of a file read in blocks from its start, handed out a block at
// a time as 8-bit text: the bytes as they are, or UTF-16 text with a unit
// below 80h as that character and any other unit (and half a unit at the
// end) as the byte FFh. The records of image files hold no other
// character: a text that holds one is no such text, whatever else it may be.
class TextPieces {
public:
    TextPieces(FileScan& file, const TextEncoding& encoding)
        : FFile(file), FUtf16(encoding.Utf16), FBigEndian(encoding.BigEndian), FSkip(encoding.Marked ? 2 : 0)
    {
        FFile.Rewind();
    }

    bool More(std::string_view& piece)
    {
        if (!FUtf16)
            return FFile.More(piece);
        FText.clear();
        std::string_view block;
        while (FText.empty() && !FDone) {
            if (FFile.More(block)) {
                Decode(block);
            } else {
                FDone = true;
                if (FOdd >= 0)
                    FText += '\xFF';
            }
        }
        piece = FText;
        return !FText.empty();
    }

    // The lines of the text, its bytes passing kinds as they are split.
    TextLines Lines(ByteKinds& kinds)
    {
        return TextLines([this](std::string_view& piece) { return More(piece); }, kinds);
    }

private:
    void Decode(std::string_view block)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(block.data());
        const size_t n = block.size();
        size_t i = 0;
        for (; FSkip > 0 && i < n; --FSkip)
            ++i;
        if (FOdd >= 0 && i < n) {
            const unsigned first = static_cast<unsigned>(FOdd), second = p[i++];
            Unit(FBigEndian ? first << 8 | second : second << 8 | first);
            FOdd = -1;
        }
        for (; i + 1 < n; i += 2)
            Unit(FBigEndian ? unsigned{p[i]} << 8 | p[i + 1] : unsigned{p[i + 1]} << 8 | p[i]);
        if (i < n)
            FOdd = p[i];
    }

    void Unit(unsigned u) { FText += u < 0x80 ? static_cast<char>(u) : '\xFF'; }

    FileScan& FFile;
    bool FUtf16;
    bool FBigEndian;
    int FSkip;
    int FOdd = -1;  // the first byte of a unit that the next block ends
    bool FDone = false;
    std::string FText;
};

// What a file is, from its text as read in one encoding; the one decision,
// for 8-bit and UTF-16 text alike. A text that starts with a whole record
// of a format with record checksums is that format's text, whatever
// follows or however it is damaged: no binary data starts so by chance.
// Beyond that:
// - 8-bit text: any other text that holds records (of Atmel generic or BST,
//   or records after a NUL or Ctrl-Z that cuts the first) is text too; a
//   file of nothing but line ends holds no record and is binary data;
//   anything else is text unless a byte of it is binary (ByteKinds), and
//   text in no format made of hex digits alone is hex text.
// - UTF-16 text: a text with a byte-order mark that reads whole as Atmel
//   generic or BST (every line, nothing after its end but padding) is that
//   text. Anything else is no UTF-16 text (Binary): short files that start
//   FF FE, tables of 16-bit values, words of '0' and '1' are binary data,
//   and the caller reads the file's bytes as they are.
FileKind KindOf(const TextEncoding& encoding, const FileLoad& load, const ByteKinds& kinds, const Tail& tail)
{
    const TextScan& scan = load.Scan;
    if (scan.StartsWithRecord())
        return FileKind::Text;
    if (encoding.Utf16) {
        const bool whole = scan.Type > 0 && scan.Recognised && !load.R.RecordFault && !tail.Junk;
        return encoding.Marked && whole ? FileKind::Text : FileKind::Binary;
    }
    if (load.Size == 0)
        return FileKind::Empty;
    if (load.NoRecords)
        return FileKind::Binary;
    if (scan.HoldsRecords())
        return FileKind::Text;
    if (kinds.Binary())
        return FileKind::Binary;
    return scan.Type <= 0 && kinds.HexText() ? FileKind::HexText : FileKind::Text;
}

// Reads a file's text in one encoding and finds what the file is; a text's
// bytes go into fill, when given. False when the file is no text of that
// encoding (UTF-16 only: the caller reads it as its bytes). Nothing that is
// not text stays in the image: the bytes of binary data are the caller's to
// read (StoreBinary).
bool ExamineAs(const TextEncoding& encoding, FileScan& file, ImageFill* fill, const std::string& FileName,
               FileLoad& load)
{
    load = FileLoad{};
    load.R = Reader(fill, encoding.Prefix(FileName));
    TextPieces pieces(file, encoding);
    ByteKinds kinds;
    Tail tail;
    TextLines lines = pieces.Lines(kinds);
    ScanFileText(lines, load, tail);
    load.Size = file.Bytes();
    load.HexDigits = kinds.HexDigitCount();
    load.NoRecords = !encoding.Utf16 && load.Size > 0 && OnlyLineEnds(load.Scan, kinds);
    load.Kind = KindOf(encoding, load, kinds, tail);
    if (load.Kind != FileKind::Text) {
        if (fill)
            fill->Undo(); // what a first line stored before the file showed itself binary
        return !encoding.Utf16;
    }
    if (load.Scan.Type > 0 && tail.Junk)
        load.R.IgnoredTail(tail.Count, load.Scan.Stopped);
    if (const std::optional<uint64_t> clash = load.R.Clash(); clash && load.Scan.Type > 0) {
        TextPieces again(file, encoding);
        ByteKinds againKinds;
        TextLines againLines = again.Lines(againKinds);
        load.R.NameClash(FirstWriterOf(againLines, *clash));
    }
    return true;
}

// Reads a file's text (as UTF-16 when it is that, else as its bytes) and
// finds what the file is.
void Examine(FileScan& file, ImageFill* fill, const std::string& FileName, FileLoad& load)
{
    const TextEncoding encoding = GuessEncoding(file.Head());
    if (!ExamineAs(encoding, file, fill, FileName, load))
        ExamineAs(TextEncoding{}, file, fill, FileName, load);
}

// The refusal of binary data longer than the image: -1.
int TooLarge(const std::string& FileName, uintmax_t fileSize, uint64_t imageSize, TLoadReport& rep)
{
    rep.Error = FileName + ": the file holds " + std::to_string(fileSize) + " bytes, more than the " +
                std::to_string(imageSize) + " bytes of the image";
    rep.TooLarge = true;
    return -1;
}

// The bytes of a binary file (raw, or hex text of hexDigits digits), read
// from the file's start straight into the image. Hex text holds two digits
// to a byte: an odd number of digits is a damaged file. The file may be no
// longer than the image (for hex text too: its length, not its bytes);
// knownSize, when the file was read before, says at once whether it is.
int StoreBinary(FileScan& file, ImageFill& fill, const std::string& FileName, bool hex, uintmax_t hexDigits,
                std::optional<uintmax_t> knownSize, TLoadReport& rep)
{
    if (hex && hexDigits % 2 != 0) {
        rep.Error = FileName + ": damaged hex text: line 1: an odd number of hex digits (" +
                    std::to_string(hexDigits) + "): the last digit has no pair";
        return -1;
    }
    fill.Undo();
    const uint64_t size = fill.Size();
    if (knownSize && *knownSize > size)
        return TooLarge(FileName, *knownSize, size, rep);
    file.Rewind();
    uint64_t at = 0;              // the next image address
    uintmax_t digitsLeft = hexDigits;
    std::string pair;             // a digit whose pair the next block holds
    std::vector<uint8_t> bytes;   // a block's hex pairs
    std::string_view block;
    while (file.More(block)) {
        if (file.Bytes() > size)
            continue; // too long: only its length is read on
        if (!hex) {
            fill.Put(at, reinterpret_cast<const uint8_t*>(block.data()), block.size());
            at += block.size();
            continue;
        }
        // The digits come first in a hex text, line ends at most after them.
        // A pair may run across two blocks: its first digit waits in pair.
        std::string_view digits = block.substr(0, static_cast<size_t>(std::min<uintmax_t>(block.size(), digitsLeft)));
        digitsLeft -= digits.size();
        std::string joined;
        if (!pair.empty() && !digits.empty()) {
            joined = pair + digits.front();
            digits.remove_prefix(1);
            pair.clear();
        }
        if (digits.size() % 2 != 0) {
            pair = digits.back();
            digits.remove_suffix(1);
        }
        bytes.resize(digits.size() / 2 + 1);
        unsigned ignored = 0;
        if (!DecodePairs(joined, bytes.data(), ignored) ||
            !DecodePairs(digits, bytes.data() + joined.size() / 2, ignored))
            throw EFileLoader(FileName + ": the file changed while it was read");
        const size_t n = joined.size() / 2 + digits.size() / 2;
        fill.Put(at, bytes.data(), n);
        at += n;
    }
    // This reading must deliver the bytes the first one counted (or the
    // file's length when it was opened, when there was no first one).
    file.CheckUnchanged(knownSize.value_or(file.OpenedSize()));
    if (file.Bytes() > size) {
        fill.Undo();
        return TooLarge(FileName, file.Bytes(), size, rep);
    }
    if (hex && (digitsLeft > 0 || !pair.empty()))
        throw EFileLoader(FileName + ": the file changed while it was read");
    fill.Commit(&FileName);
    rep.FileType = ftBinary;
    return 0;
}

// A text load from an examined file: the text's bytes, already in the
// image, are kept when the whole text was read, else undone.
int StoreText(ImageFill& fill, FileLoad& load, const std::string& FileName, TLoadReport& rep)
{
    if (load.Scan.Type <= 0) {
        rep.Error = load.R.Prefix + load.Scan.Refusal();
        return -1;
    }
    if (!load.R.Error.empty()) {
        rep.Error = load.R.Error;
        rep.FileType = load.Scan.Type;  // the format whose reading failed
        return -1;
    }
    load.R.Finish();
    rep.Warnings = std::move(load.R.Warnings);
    rep.FileType = load.Scan.Type;
    fill.Commit(&FileName);
    return 0;
}

// A user's "Load file": text as StoreText reads it, binary data as
// StoreBinary does; raw: the bytes as they are, whatever they are.
int LoadWholeFile(const std::string& FileName, THexList& Buffer, TLoadReport& rep, bool raw)
{
    rep = TLoadReport{};
    if (FileMissing(FileName)) {
        rep.Error = FileName + ": file not found";
        rep.FileType = ftNotFound;
        return -1;
    }
    try {
        FileScan file(FileName);
        ImageFill fill(Buffer);
        FileLoad load;
        if (raw) {
            load.Kind = FileKind::Binary;
            load.Size = file.Head().size();
        } else {
            Examine(file, &fill, FileName, load);
        }
        if (load.Size == 0) {
            rep.Error = FileName + " is empty";
            rep.FileType = ftNotFound;  // nothing to read
            return -1;
        }
        if (load.Kind == FileKind::Text) {
            file.CheckUnchanged(file.Bytes());
            return StoreText(fill, load, FileName, rep);
        }
        const int result = StoreBinary(file, fill, FileName, load.Kind == FileKind::HexText, load.HexDigits,
                                       raw ? std::nullopt : std::optional<uintmax_t>(load.Size), rep);
        if (result == 0 && load.NoRecords)
            rep.Warnings.push_back(FileName + ": no line holds a record, only line ends: loaded as binary data");
        return result;
    } catch (const EFileLoader& e) {
        rep = TLoadReport{};
        rep.Error = e.Message;
        rep.FileType = ftNotFound;  // not read at all
        return -1;
    }
}

// ---------------------------------------------------------------- writing

// Saves bytes whole (see SaveFileWhole), refusing what its rule refuses;
// EFileLoader names the file. The folder is not flushed: after a crash the old or the new file is there,
// each complete.
void WriteFileSafely(const std::string& FileName, std::string_view bytes)
{
    try {
        SaveFileWhole(FileName, bytes, false);
    } catch (const ESaveError& e) {
        throw EFileLoader(e.Naming(FileName));
    }
}

} // namespace

// ================================================================ readers

void SetImageFileReadHook(std::function<void(const std::string&, int, uintmax_t)> hook)
{
    FileScan::ReadHook = std::move(hook);
}

int ReadImageLinesAs(THexList& Buffer, const std::vector<std::string>& Lines, int FileType, TLoadReport* Report,
                     const std::string& SourceName)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    const std::string prefix = PrefixOf(SourceName);
    std::unique_ptr<Format> format = MakeFormat(FileType);
    if (!format) {
        rep.Error = prefix + "no reader for file type " + std::to_string(FileType);
        return -1;
    }
    ImageFill fill(Buffer);
    Reader r(&fill, prefix);
    VectorLines lines(Lines);
    Reason why;
    const Step step = ReadLinesAs(*format, lines, r, why);
    if (step == Step::Fail) {
        rep.Error = prefix + "line " + std::to_string(why.Line) + ": " + why.What;
        return -1;
    }
    if (const std::optional<uint64_t> clash = r.Clash()) {
        VectorLines again(Lines);
        Reader look(nullptr, {});
        look.LookFor(*clash);
        ReadLinesAs(*MakeFormat(FileType), again, look, why);
        r.NameClash(look.FoundLine());
    }
    if (!r.Error.empty()) {
        rep.Error = r.Error;
        return -1;
    }
    if (step == Step::Next)
        format->End(r);
    r.Finish();
    rep.Warnings = std::move(r.Warnings);
    rep.FileType = FileType;
    fill.Commit(nullptr);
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
    FileScan file(FileName);
    std::string text;
    std::string_view block;
    while (file.More(block))
        text.append(block);
    return SplitLines(text);
}

int TFileLoader::DetectFileType(const std::string& FileName, const std::vector<std::string>* Lines)
{
    Reader r(nullptr, {});
    if (Lines) {
        VectorLines lines(*Lines);
        return ScanText(lines, r).Type;
    }
    std::error_code ec;
    if (FileMissing(FileName) || std::filesystem::is_directory(FileName, ec))
        return ftNotFound;
    FileScan file(FileName);
    FileLoad load;
    Examine(file, nullptr, FileName, load);
    switch (load.Kind) {
    case FileKind::Empty: return ftEmptyOrBinary;
    case FileKind::Binary: return ftAutoDetect;
    default: return std::max(load.Scan.Type, 0);
    }
}

int TFileLoader::LoadFromLines(THexList& Buffer, const std::vector<std::string>& Lines, int FileType,
                               TLoadReport* Report, const std::string& SourceName)
{
    (void)FileType; // every load detects
    TLoadReport local;
    return LoadText(Buffer, Lines, Report ? *Report : local, SourceName);
}

int TFileLoader::LoadFromFile(const std::string& FileName, THexList& Buffer, int FileType, TLoadReport* Report)
{
    (void)FileType;
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    FileScan file(FileName);
    ImageFill fill(Buffer);
    FileLoad load;
    Examine(file, &fill, FileName, load);
    if (load.Kind == FileKind::Binary) {
        rep.Error = FileName + ": the file holds binary data, not text";
        return -1;
    }
    file.CheckUnchanged(file.Bytes());
    return StoreText(fill, load, FileName, rep);
}

int TFileLoader::LoadBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    try {
        FileScan file(FileName);
        ImageFill fill(Buffer);
        FileLoad load;
        Examine(file, &fill, FileName, load);
        if (load.Kind == FileKind::Text) {
            // Text is never taken for binary data: what it is not, is said.
            if (load.Scan.Type > 0)
                rep.Error =
                    FileName + ": the file is " + FamilyName(FamilyOf(load.Scan.Type)) + " text, not binary data";
            else
                rep.Error = FileName + ": " + load.Scan.Refusal();
            return -1;
        }
        return StoreBinary(file, fill, FileName, load.Kind == FileKind::HexText, load.HexDigits, load.Size, rep);
    } catch (const EFileLoader& e) {
        rep = TLoadReport{};
        rep.Error = e.Message;
        return -1;
    }
}

int TFileLoader::LoadImageFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    return LoadWholeFile(FileName, Buffer, Report ? *Report : local, IsBinaryFileName(FileName));
}

int TFileLoader::LoadRawFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    return LoadWholeFile(FileName, Buffer, Report ? *Report : local, true);
}

bool TFileLoader::IsBinaryFileName(const std::string& FileName)
{
    const std::string name = std::filesystem::path(FileName).filename().string();
    if (name.size() <= 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".bin";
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
    const TTextEncoder built = BuildImageText(Buffer, SaveType);
    const std::string_view text = built.Text();
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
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
    // The writers' messages (EFileLoader among them) say what the form
    // cannot hold: the file's name goes in front, as it does before the
    // save's refusals and failures.
    try {
        SaveImageText(FileName, Buffer, SaveType);
    } catch (const ESaveError& e) {
        rep.Error = e.Naming(FileName);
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
