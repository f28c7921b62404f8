#include "core/image/ImageReaders.h"

#include <algorithm>

namespace imagefile {

namespace {

// The formats in the order detection tries them.
constexpr int FormatCount = 6;
const int FormatIds[FormatCount] = {ftIntel8MDS, ftMotorolaS1, ftExtTektronix, ftTektronix, ftAtmelGeneric16, ftAtmelBST};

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

// Printable ASCII and tabs only.
bool Printable(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return Bytes.PlainInLine[static_cast<unsigned char>(c)]; });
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

} // namespace

std::unique_ptr<Format> MakeFormat(int id)
{
    switch (id) {
    case ftIntel8MDS: case ftIntelMCS86: case ftIntelHex32: return MakeIntelFormat();
    case ftMotorolaS1: case ftMotorolaS2: case ftMotorolaS3: return MakeMotorolaFormat();
    case ftExtTektronix: return MakeExtTektronixFormat();
    case ftTektronix: return MakeTektronixFormat();
    case ftAtmelGeneric16: return MakeAtmelGenericFormat(16);
    case ftAtmelGeneric8: return MakeAtmelGenericFormat(8);
    case ftAtmelBST: return MakeBSTFormat();
    default: return nullptr;
    }
}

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

Step ReadLinesAs(Format& format, LineSource& lines, Reader& r, Reason& why)
{
    LineView line;
    Step step = Step::Next;
    while (step == Step::Next && r.Error.empty() && r.FoundLine() == 0 && lines.Next(line))
        step = FollowingLine(format, line, r, why);
    return step;
}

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
    scan.OpensLikeRecord = scan.Claimed != 0 && line.Ended && Printable(line.Text);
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
            id == ftAtmelGeneric16 ? MakeAtmelGenericFormat(0) : MakeFormat(id);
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

size_t FirstWriterOf(LineSource& lines, uint64_t addr)
{
    Reader r(nullptr, {});
    r.LookFor(addr);
    ScanText(lines, r);
    return r.FoundLine();
}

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

} // namespace imagefile
