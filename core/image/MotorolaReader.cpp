// The reader of Motorola S-records (S0 to S3, S5 to S9; S4 is refused).
#include "core/image/ImageReaders.h"

#include "core/image/HexText.h"

namespace imagefile {

namespace {

// S-record type digit -> number of address bytes; 0 for a type we refuse.
int SRecordAddressBytes(char type)
{
    // S4 and any other character map to 0, which Line refuses.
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
        // The count covers the address, the data and the checksum byte, so it must be at least one
        // more than the address bytes: an S3 record needs a count of 5 or more.
        if (static_cast<int>(count) < addrBytes + 1)
            return Fail(why, line, "record too short for its address");
        switch (type) {
        // FKind only rises through std::max, except for S3 and S7, which set it to 6 outright.
        case '0': FKind = std::max(FKind, 4); return Step::Next;
        case '9': FKind = std::max(FKind, 4); return Step::Stop;
        case '2': case '8': FKind = std::max(FKind, 5); break;
        case '3': case '7': FKind = 6; break;
        case '1': FKind = std::max(FKind, 4); break;
        // Only S5 and S6 reach this point, because every other type has returned or been refused
        // already; they store nothing.
        default: return Step::Next; // S5, S6: record counts
        }
        // Unlike S9, which stops reading, S7 and S8 only set FEnded.
        if (type == '7' || type == '8') {
            FEnded = true; // nothing after it is stored; later lines are still checked
            return Step::Next;
        }
        // After an S7 or S8, data records are still decoded and checked by CountedBody but not
        // stored.
        if (FEnded)
            return Step::Next;
        uint64_t addr = 0;
        // The address is big-endian: the S2 bytes 01 02 03 give 0x010203.
        for (int k = 0; k < addrBytes; ++k)
            addr = addr * 256 + bytes[1 + k];
        // The data length is count minus the address bytes minus the checksum: an S1 with count 19
        // holds 16 data bytes.
        r.StoreRun(addr, bytes + 1 + addrBytes, count - static_cast<size_t>(addrBytes) - 1);
        return Step::Next;
    }
};

} // namespace

std::unique_ptr<Format> MakeMotorolaFormat() { return std::make_unique<MotorolaFormat>(); }

} // namespace imagefile
