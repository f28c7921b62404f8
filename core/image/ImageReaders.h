// The readers of the image-file text formats: where a read stores its bytes
// (ImageFill, Reader), the interface of one format's reader (Format), and
// the scan that detects a text's format and reads it in one pass
// (ScanText). The readers themselves are one a family: IntelReader.cpp,
// MotorolaReader.cpp, TektronixReaders.cpp, AtmelReaders.cpp.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/FileLoader.h"
#include "core/image/ImageText.h"

namespace imagefile {

// Why a format refused a text: the line (counted from 1) and the fault.
struct Reason {
    size_t Line = 0;
    std::string What;
    bool Checksum = false;  // the line is a whole record but for its checksum
};

// The refusal of a line longer than any record.
inline Reason LineTooLong(const LineView& line)
{
    return {line.Index + 1, "a line of " + std::to_string(line.Length) + " characters is no record"};
}

inline constexpr int MaxChecksumWarnings = 10;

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

// The file-type id's family: 1 Intel, 4 Motorola, 9 Atmel generic, or the id.
int FamilyOf(int type);

// The families whose records carry checksums (no binary data holds a whole
// such record by chance), in the order a cut text tries them.
inline constexpr int ChecksummedFamilies[] = {ftIntel8MDS, ftMotorolaS1, ftExtTektronix, ftTektronix};

bool HasRecordChecksums(int family);

// The name of a family in messages ("Intel hex").
const char* FamilyName(int family);

// The reader of a file-type id (Atmel generic of the width the id names);
// none for an id without one. One reader a family, each in its own file.
std::unique_ptr<Format> MakeFormat(int id);
std::unique_ptr<Format> MakeIntelFormat();
std::unique_ptr<Format> MakeMotorolaFormat();
std::unique_ptr<Format> MakeExtTektronixFormat();
std::unique_ptr<Format> MakeTektronixFormat();
// width: 16 or 8 when the caller fixes it, 0 to take it from the first line.
std::unique_ptr<Format> MakeAtmelGenericFormat(int width);
std::unique_ptr<Format> MakeBSTFormat();

// Reads the lines with one format up to a line it refuses (Fail, with why),
// a record that ends the text (Stop), the first fault of the bytes, or, for
// a reader looking for a writer, the line found.
Step ReadLinesAs(Format& format, LineSource& lines, Reader& r, Reason& why);

// Whether text is a whole record of the format of a file-type id (one
// wrong only in its checksum counts).
bool IsRecordOf(int type, std::string_view text);

// What examining a text found.
struct TextScan {
    int Type = 0;          // a file-type id, 0 (no format) or -2 (no lines)
    int Claimed = 0;       // the format the text's first record claims, when Type is 0
    Reason Why;            // why the text is not in that format, when Type is 0
    bool AnyText = false;  // the text holds a character that is not a blank or a line end
    bool Recognised = false;  // a format took the first record
    bool Stopped = false;     // a record ended the text: later lines were not read
    bool CutRecords = false;  // a NUL or Ctrl-Z cuts the first record, and records follow
    // The first line that holds text looks like a record (its mark, or the
    // shape of an Atmel generic or BST line), is printable ASCII and ends in
    // a line end: the start of a text, whole or damaged.
    bool OpensLikeRecord = false;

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
TextScan ScanText(LineSource& lines, Reader& r);

// "name: ", or nothing for no name: the front of messages.
std::string PrefixOf(const std::string& name);

// The first line of lines whose bytes cover addr (counted from 1; 0 when
// none does): a second reading of a text, run only when a record of it
// wrote other values over an earlier record's.
size_t FirstWriterOf(LineSource& lines, uint64_t addr);

} // namespace imagefile
