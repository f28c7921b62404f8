// The reader of Intel hex: data, end, extended segment and linear address records.
#include "core/image/ImageReaders.h"

#include "core/image/HexText.h"

namespace imagefile {

namespace {

// Reads one Intel hex line per call; data records are placed at an address built from the bases
// that earlier extended records left in FUpper and FSegment, so the lines must arrive in file
// order.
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
        // After this, bytes[0] is the data count, bytes[1] and bytes[2] the offset, bytes[3] the
        // record type, and the data starts at bytes[4].
        if (!CountedBody(body, line.Lead + 2, 4, " data bytes", true, line, r, why, bytes))
            return Step::Fail;
        const uint8_t count = bytes[0];
        const uint64_t offset = static_cast<uint64_t>(bytes[1]) * 256 + bytes[2];
        const uint8_t type = bytes[3];
        switch (type) {
        case 0x00:
            FKind = std::max(FKind, 1);
            // Both bases are added: FUpper 0x0001, FSegment 0 and offset 0x0010 give 0x10010.
            r.StoreRun(FUpper * 65536 + FSegment * 16 + offset, bytes + 4, count);
            return Step::Next;
        case 0x01:
            FKind = std::max(FKind, 1);
            return Step::Stop;
        case 0x02:
        case 0x04:
            FKind = type == 0x02 ? std::max(FKind, 2) : 3;
            // A wrong count is reported through r but reading goes on, and the previous base stays
            // in force.
            if (count != 2)
                r.Fail("an extended address record holds 2 data bytes, not " + std::to_string(count));
            else
                (type == 0x02 ? FSegment : FUpper) = static_cast<uint64_t>(bytes[4]) * 256 + bytes[5];
            return Step::Next;
        case 0x03:
        // Start address records store nothing; they only set FKind.
        case 0x05:
            FKind = 3;
            return Step::Next;
        default:
            return Fail(why, line, "record type " + Hex(type, 2) + " is not an Intel hex record type");
        }
    }
private:
    // Both start at 0, so a file without extended records stores data at its plain offsets.
    uint64_t FUpper = 0, FSegment = 0;
};

} // namespace

std::unique_ptr<Format> MakeIntelFormat() { return std::make_unique<IntelFormat>(); }

} // namespace imagefile
