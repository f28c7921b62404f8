#include "core/image/FileKind.h"

namespace imagefile {

namespace {

// What follows the end of a text: how many bytes, whether any of them is
// more than padding, and the first two lines of them (for records after a
// NUL or Ctrl-Z).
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

// A text of nothing but line ends (no byte of it is binary, and the scan
// found only empty lines: an Atmel generic text without data, as the scan
// has it). It holds no record of any format.
bool OnlyLineEnds(const TextScan& scan, const ByteKinds& kinds)
{
    return scan.Type == ftAtmelGeneric16 && !scan.Recognised && !kinds.Binary();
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
// - UTF-16 text with a byte-order mark: a text whose first line opens like
//   a record (printable, a record's mark or an Atmel generic or BST line's
//   shape, a line end after it) is text, read and refused as 8-bit text is,
//   its first record damaged or not; so is a text that reads whole as Atmel
//   generic or BST (every line, nothing after its end but padding).
//   Anything else is no UTF-16 text (Binary): short files that start FF FE,
//   tables of 16-bit values, words of '0' and '1' are binary data, and the
//   caller reads the file's bytes as they are.
FileKind KindOf(const TextEncoding& encoding, const FileLoad& load, const ByteKinds& kinds, const Tail& tail)
{
    const TextScan& scan = load.Scan;
    if (scan.StartsWithRecord())
        return FileKind::Text;
    if (encoding.Utf16) {
        const bool whole = scan.Type > 0 && scan.Recognised && !load.R.RecordFault && !tail.Junk;
        return encoding.Marked && (scan.OpensLikeRecord || whole) ? FileKind::Text : FileKind::Binary;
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

} // namespace

void Examine(FileScan& file, ImageFill* fill, const std::string& FileName, FileLoad& load)
{
    const TextEncoding encoding = GuessEncoding(file.Head());
    if (!ExamineAs(encoding, file, fill, FileName, load))
        ExamineAs(TextEncoding{}, file, fill, FileName, load);
}


} // namespace imagefile
