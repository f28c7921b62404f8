// The text of image files as the readers see it: hex digits and pairs,
// what a byte says about the file it is in (ByteKinds), and the lines of a
// text that arrives in pieces (a file read in blocks) or is held by a caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image/TextEncoder.h"

namespace imagefile {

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
inline constexpr ByteTables Bytes;

// Hex digits in either case.
inline bool IsHexDigit(char c)
{
    return Bytes.Digit[static_cast<unsigned char>(c)] >= 0;
}

// The value of a hex digit (checked by the caller).
inline int DigitValue(char c)
{
    return Bytes.Digit[static_cast<unsigned char>(c)];
}

// The pair at position i of a text of hex digits (checked by the caller).
inline uint8_t PairAt(std::string_view s, size_t i)
{
    return static_cast<uint8_t>(DigitValue(s[i]) * 16 + DigitValue(s[i + 1]));
}

// Index of the first character that is not a hex digit, or npos.
inline size_t FirstNonHex(std::string_view s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (!IsHexDigit(s[i]))
            return i;
    return std::string_view::npos;
}

// The bytes of a text of hex digit pairs, in one pass: each pair into
// bytes (room for size / 2 of them), their sum into sum. False when the
// text holds a character that is no hex digit or an odd number of them.
inline bool DecodePairs(std::string_view s, uint8_t* bytes, unsigned& sum)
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

inline std::string CharText(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return "character " + Hex0x(u);
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An ASCII control character that no text holds: any but tab, line ends,
// form feed and vertical tab; DEL too. NUL and Ctrl-Z are among them; as
// what ends a text, they are the callers' to take first.
inline bool IsStrayControl(unsigned c)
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

// No record of any format is longer than this (an Intel or Tektronix record
// of 255 bytes has 521 characters); longer lines are refused unread.
inline constexpr size_t MaxLineChars = 4096;
// The bytes of the hex pairs of the longest line.
inline constexpr size_t MaxRecordBytes = MaxLineChars / 2 + 1;

// One line of a text, as the readers see it: the blanks in front of a
// record are dropped (and a UTF-8 byte-order mark that begins the text,
// before the line is made).
struct LineView {
    std::string_view Text;  // the line without its leading blanks
    size_t Length = 0;      // Text's full length (Text is cut for lines past MaxLineChars)
    size_t Lead = 0;        // blanks dropped in front
    size_t Index = 0;       // counted from 0
    bool Ended = true;      // a line end (CR or LF) ends it, not the end of the text, a NUL or a Ctrl-Z
    bool Empty() const { return Length == 0; }
    bool OnlyBlanks() const { return Length == 0 && Lead > 0; }
};

// A UTF-8 byte-order mark is one only as the first bytes of a text: it is
// dropped there, and nowhere else. Anywhere else (after blanks, say) its
// bytes are characters of their line, which then holds no record.
inline constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// raw is the line as kept, fullLength the line's length in the text;
// blanksBefore blanks in front of raw were not kept.
inline void MakeLine(LineView& line, std::string_view raw, size_t fullLength, size_t index, size_t blanksBefore = 0)
{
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
        std::string_view raw = FLines[FIndex];
        if (FIndex == 0 && raw.starts_with(Utf8Mark))
            raw.remove_prefix(Utf8Mark.size());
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
                    return EmitCarry(line, false);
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
            const bool ended = stop == '\r' || stop == '\n';
            if (FInCarry) {
                Carry(piece);
                return EmitCarry(line, ended);
            }
            MakeLine(line, piece, piece.size(), FIndex++);
            line.Ended = ended;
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
        if (!FStarted) {
            FStarted = true;
            TakeMark();
        }
        return true;
    }

    // Drops a UTF-8 byte-order mark that begins the text, however the
    // source cuts its first bytes; its bytes pass the byte kinds all the
    // same. The first line has begun then, even if nothing follows.
    void TakeMark()
    {
        if (FPiece.size() < Utf8Mark.size() && Utf8Mark.starts_with(FPiece)) {
            FHead.assign(FPiece);
            std::string_view more;
            while (FHead.size() < Utf8Mark.size() && Utf8Mark.starts_with(FHead)) {
                if (!FMore(more)) {
                    FSourceDone = true;
                    break;
                }
                FHead.append(more);
            }
            FPiece = FHead;
        }
        if (FPiece.starts_with(Utf8Mark)) {
            FKinds.Feed(Utf8Mark);
            FPos = Utf8Mark.size();
            FInCarry = true;
        }
    }

    // Keeps the start of a line that runs across pieces: the blanks in
    // front of its record are counted, not kept (however many there are,
    // the line is then read as one inside a piece is), and of the rest only
    // as much as decides that the line is too long.
    void Carry(std::string_view piece)
    {
        FInCarry = true;
        FCarryLength += piece.size();
        if (FCarry.empty()) {
            const size_t blanks = std::min(piece.find_first_not_of(" \t"), piece.size());
            FCarryBlanks += blanks;
            piece.remove_prefix(blanks);
        }
        if (FCarry.size() < 2 * MaxLineChars)
            FCarry.append(piece.substr(0, 2 * MaxLineChars - FCarry.size()));
    }

    bool EmitCarry(LineView& line, bool ended)
    {
        FLine.swap(FCarry);
        MakeLine(line, FLine, FCarryLength, FIndex++, FCarryBlanks);
        line.Ended = ended;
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
    bool FStarted = false;    // the source's first piece was taken
    bool FInCarry = false;
    std::string FCarry, FLine;
    std::string FHead;        // the first pieces, when they cut a byte-order mark
    size_t FCarryLength = 0;
    size_t FCarryBlanks = 0; // blanks in front of the carried line, not kept
    size_t FIndex = 0;
    int FEndMark = -1;
    size_t FEndMarkLine = 0;
};

} // namespace imagefile
