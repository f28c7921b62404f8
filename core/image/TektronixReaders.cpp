// The readers of Tektronix hex and extended Tektronix hex.
#include "core/image/ImageReaders.h"

#include "core/image/HexText.h"

namespace imagefile {

namespace {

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

} // namespace

std::unique_ptr<Format> MakeExtTektronixFormat() { return std::make_unique<ExtTektronixFormat>(); }
std::unique_ptr<Format> MakeTektronixFormat() { return std::make_unique<TektronixFormat>(); }

} // namespace imagefile
