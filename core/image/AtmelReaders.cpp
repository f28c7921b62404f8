// The readers of Atmel generic (8- and 16-bit) and Atmel BST text.
#include "core/image/ImageReaders.h"

#include "core/image/HexText.h"

namespace imagefile {

namespace {

// Reads Atmel generic lines of one width per file: 11 characters (six address digits, ':' at
// offset 6, four data digits) are 16-bit, and 7 characters (four address digits, ':' at offset 4,
// two data digits) are 8-bit.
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
        // An unfixed width is taken from the first line, and every later line must have that same
        // width.
        if (FWidth == 0)
            FWidth = w;
        else if (w != FWidth)
            return Fail(why, line, FFixed ? "a line of " + std::to_string(line.Length) +
                                                " characters is not an Atmel generic " +
                                                (FWidth == 16 ? "16-bit" : "8-bit") + " line"
                                          : std::string("8-bit and 16-bit lines are mixed"));
        // Only hex digits and ':' pass this check, so a ':' elsewhere than the address column is
        // caught just below.
        for (char c : t)
            if (!(c == ':' || IsHexDigit(c)))
                return Fail(why, line, "bad hex digit " + CharText(c));
        const size_t colon = w == 16 ? 6 : 4;
        // A stray ':' is recorded through the reader with its 1-based column, and the line is
        // skipped instead of failing the format.
        for (size_t k = 0; k < t.size(); ++k)
            if (k != colon && t[k] == ':') {
                r.Fail("bad hex digit ':' in column " + std::to_string(line.Lead + k + 1));
                return Step::Next;
            }
        uint64_t addr = 0;
        for (size_t k = 0; k < colon; ++k)
            addr = addr * 16 + static_cast<uint64_t>(DigitValue(t[k]));
        // 16-bit addresses count words. For "000010:1234", byte 0x20 takes the pair at offset 9
        // (34) and byte 0x21 the pair at offset 7 (12).
        if (w == 16) {
            r.Store(2 * addr, PairAt(t, 9));
            r.Store(2 * addr + 1, PairAt(t, 7));
        } else {
            r.Store(addr, PairAt(t, 5));
        }
        return Step::Next;
    }
    // When no line was read, FWidth is still 0 and the answer is the 16-bit type.
    int Answer() const override { return FWidth == 8 ? ftAtmelGeneric8 : ftAtmelGeneric16; }

private:
    int FWidth;
    bool FFixed;
};

class BSTFormat : public Format {
public:
    bool TakesEmptyLines() const override { return true; }
    // Each line must be exactly eight '0' or '1' characters, and its byte is stored at the line's
    // Index, so a line's position gives its address.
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

} // namespace

// A width of 0 makes the reader take the width from the first line.
std::unique_ptr<Format> MakeAtmelGenericFormat(int width) { return std::make_unique<AtmelGenericFormat>(width); }
std::unique_ptr<Format> MakeBSTFormat() { return std::make_unique<BSTFormat>(); }

} // namespace imagefile
