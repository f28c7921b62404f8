// Image file formats: detection, reading, damaged input, binary files,
// file-type names and the writers (with golden files).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include <sys/stat.h>

#include "core/image/FileLoader.h"
#include "core/image/FileReaders.h"
#include "tests/image/ImageTestUtil.h"

using namespace imgtest;

namespace {

// Lets a table row write its lines as L({...}). The brace list becomes the returned vector, so
// rows with different line counts share one field type.
std::vector<std::string> L(std::initializer_list<std::string> lines)
{
    return lines;
}

// Bytes 0, 1, 2, ... from address start on.
std::map<int, uint8_t> Counting(int start, int count)
{
    // Maps address start+i to the low 8 bits of i, so values wrap after 256 bytes. For example,
    // Counting(0xFFF8, 16) maps 0xFFF8 to 0, runs up to 0x10007 mapped to 15, and so crosses the
    // 64 KiB boundary.
    std::map<int, uint8_t> m;
    for (int i = 0; i < count; ++i)
        m[start + i] = static_cast<uint8_t>(i);
    return m;
}

// Passes an empty file name together with the lines. DetectFileType then classifies text already
// in memory and returns the same ids as for a file on disk.
int Detect(const std::vector<std::string>& lines)
{
    return TFileLoader::DetectFileType("", &lines);
}

// Restores IgnoreChecksums after a test that changes it.
struct ChecksumSwitch {
    // Saves the global flag before overwriting it, so the destructor can put it back.
    explicit ChecksumSwitch(bool ignore) : Before(TFileLoader::IgnoreChecksums) { TFileLoader::IgnoreChecksums = ignore; }
    // Runs at scope exit, even when a failed ASSERT returns early. A changed IgnoreChecksums
    // therefore never leaks into later tests.
    ~ChecksumSwitch() { TFileLoader::IgnoreChecksums = Before; }
    bool Before;
};

// The Intel hex end-of-file record: no data bytes, record type 01. Tables append it to mark a
// complete file.
const std::string IntelEnd = ":00000001FF";

} // namespace

// ---------------------------------------------------------------- detection

TEST(FileDetection, TableOfTexts)
{
    // Each row pairs a label, streamed into the failure message, with the input lines and the id
    // that detection must return.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int type;
    } cases[] = {
        {"intel data without end record", L({Intel(0, 0, {1, 2, 3})}), 1},
        {"intel data and end", L({Intel(0, 0, {1, 2}), IntelEnd}), 1},
        {"intel lower case", L({":0300000001020a" "f0", IntelEnd}), 1},
        {"intel segment record", L({Intel(2, 0, {0x10, 0}), Intel(0, 0, {1}), IntelEnd}), 2},
        {"intel linear record", L({Intel(4, 0, {0, 1}), Intel(0, 0, {1}), IntelEnd}), 3},
        {"intel start linear only", L({Intel(0, 0, {1}), Intel(5, 0, {0, 0, 0, 0}), IntelEnd}), 3},
        {"intel lines after the end are not looked at", L({IntelEnd, "garbage"}), 1},
        {"intel with empty lines", L({"", Intel(0, 0, {1}), "", IntelEnd}), 1},
        {"intel trailing blank", L({Intel(0, 0, {1, 2}) + " ", IntelEnd}), 0},
        {"intel unknown record type", L({Intel(6, 0, {}), IntelEnd}), 0},
        {"s1 with header", L({SRec('0', 0, 2, {'h', 'i'}), SRec('1', 0x100, 2, {1, 2}), "S9030000FC"}), 4},
        {"s2", L({SRec('2', 0x10000, 3, {1}), SRec('8', 0, 3, {})}), 5},
        {"s3", L({SRec('3', 0x100, 4, {1}), SRec('7', 0, 4, {})}), 6},
        {"s-records with a record count", L({SRec('1', 0, 2, {1}), SRec('5', 1, 2, {}), "S9030000FC"}), 4},
        {"s4 record", L({SRec('1', 0, 2, {1}), SRec('4', 0, 2, {1})}), 0},
        {"lower-case s mark", L({"s104000001FA"}), 4},
        {"extended tektronix", L({ExtTek(0x100, 4, {1, 2, 3}), "%0E81E800000000"}), 7},
        {"extended tektronix with a symbol record", L({"%123 anything", ExtTek(0, 1, {1})}), 7},
        {"tektronix", L({Tek(0x10, {1, 2, 3}), "/00000000"}), 8},
        {"tektronix wrong header checksum", L({"/0010030500112233" "06"}), 0},
        {"atmel generic 16-bit", L({"000000:1234", "00000a:abcd"}), 9},
        {"atmel generic 8-bit", L({"0000:12", "FFFF:ab"}), 10},
        {"atmel generic mixed widths", L({"000000:1234", "0000:12"}), 0},
        {"only empty lines", L({"", ""}), 9},
        {"bst", L({"10100101", "11111111"}), 11},
        {"bst with an empty line", L({"10100101", ""}), 0},
        {"plain text", L({"hello", "world"}), 0},
        {"no lines", {}, -2},
    };
    // The loop checks each row against DetectFileType. The rows show that empty lines between
    // Intel records are passed over, but a trailing blank on a record makes the whole text
    // unrecognised (0). Lines after the Intel end record are never examined. Text made only of
    // empty lines is given id 9, the same id as the Atmel generic 16-bit rows. No lines at all
    // gives -2, the same id an empty file on disk gets.
    for (const Case& c : cases)
        EXPECT_EQ(Detect(c.lines), c.type) << c.what;
}

TEST(FileDetection, ChecksumsCountUnlessSwitchedOff)
{
    std::string bad = Intel(0, 0, {1, 2, 3});
    // Flips the last checksum digit between '0' and '1'. Choosing the replacement from the current
    // digit guarantees the character really changes.
    bad.back() = bad.back() == '0' ? '1' : '0';
    std::string badS = SRec('1', 0, 2, {1});
    badS.back() = badS.back() == '0' ? '1' : '0';
    // With checksums counting, one bad record makes the text unrecognised (0) for both Intel and
    // S-records. The intact Intel file still gives 1.
    EXPECT_EQ(Detect(L({bad, IntelEnd})), 0);
    EXPECT_EQ(Detect(L({badS})), 0);
    EXPECT_EQ(Detect(L({Intel(0, 0, {1, 2, 3}), IntelEnd})), 1);
    // From here to the end of the test, checksums are ignored. The same bad texts are then
    // detected as Intel (1) and S1 (4).
    ChecksumSwitch lenient(true);
    EXPECT_EQ(Detect(L({bad, IntelEnd})), 1);
    EXPECT_EQ(Detect(L({badS})), 4);
}

TEST(FileDetection, FilesOnDisk)
{
    TempDir dir;
    // A missing path and a directory both give -1, which FileTypeName calls "File not found".
    EXPECT_EQ(TFileLoader::DetectFileType(dir.File("missing.hex")), -1);
    EXPECT_EQ(TFileLoader::DetectFileType(dir.Path), -1); // a folder
    WriteFile(dir.File("empty.bin"), "");
    // A zero-byte file gives -2, the same id as an empty list of lines.
    EXPECT_EQ(TFileLoader::DetectFileType(dir.File("empty.bin")), -2);
    // Lone CR, lone LF and CR LF all end lines; the text ends at a NUL, and
    // what follows it does not change what the text is.
    WriteFile(dir.File("mixed.hex"), Intel(0, 0, {1}) + "\r" + Intel(0, 1, {2}) + "\n" + IntelEnd + "\r\n");
    EXPECT_EQ(TFileLoader::DetectFileType(dir.File("mixed.hex")), 1);
    WriteFile(dir.File("nul.hex"), Intel(0, 0, {1}) + "\r\n" + IntelEnd + std::string("\0\0\x1A", 3));
    EXPECT_EQ(TFileLoader::DetectFileType(dir.File("nul.hex")), 1);
    // Even printable text after the NUL is ignored, so the file is still classified by the Intel
    // records before it.
    WriteFile(dir.File("nul.bin"), Intel(0, 0, {1}) + "\r\n" + IntelEnd + std::string("\0garbage", 8));
    EXPECT_EQ(TFileLoader::DetectFileType(dir.File("nul.bin")), 1);
}

TEST(FileDetection, SplitLines)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(TFileLoader::SplitLines(""), V{});
    EXPECT_EQ(TFileLoader::SplitLines("a"), V{"a"});
    // A final line end does not produce an extra empty line.
    EXPECT_EQ(TFileLoader::SplitLines("a\r\n"), V{"a"});
    // Each lone CR and each lone LF ends a line. So "\r\r" and "\n\n" each leave an empty line
    // between the text around them.
    EXPECT_EQ(TFileLoader::SplitLines("a\r\rb\n\nc"), (V{"a", "", "b", "", "c"}));
    // CR LF counts as one line end, giving a single empty line rather than two.
    EXPECT_EQ(TFileLoader::SplitLines("\r\n"), V{""});
    // Spaces are kept as they are, which is why a record with a trailing blank fails detection
    // later.
    EXPECT_EQ(TFileLoader::SplitLines(" a \r\n"), V{" a "});
    // The length 7 is passed explicitly so the string keeps its embedded NUL. Everything from the
    // NUL on, including "c" and "d", is dropped.
    EXPECT_EQ(TFileLoader::SplitLines(std::string("ab\0c\r\nd", 7)), V{"ab"});
}

TEST(FileDetection, TypeNames)
{
    EXPECT_EQ(TFileLoader::FileTypeName(-2), "File empty or binary");
    EXPECT_EQ(TFileLoader::FileTypeName(-1), "File not found");
    EXPECT_EQ(TFileLoader::FileTypeName(0), "Auto Detect (Intel, Motorola, Tektronix, Atmel) |*.*");
    EXPECT_EQ(TFileLoader::FileTypeName(3), "Intel Hex-32 |*.hex");
    EXPECT_EQ(TFileLoader::FileTypeName(5), "Motorola EXORmacs |*.s");
    EXPECT_EQ(TFileLoader::FileTypeName(7), "Extended Tektronix");
    EXPECT_EQ(TFileLoader::FileTypeName(10), "Atmel Generic 8-Bit |*.gen");
    EXPECT_EQ(TFileLoader::FileTypeName(12), "Binary File |*.bin");
    // Ids outside -2..12 must throw EUnknownFileType. ADD_FAILURE runs only when no exception
    // came, and it reports the offending id.
    for (int id : {13, -3, 100}) {
        try {
            TFileLoader::FileTypeName(id);
            ADD_FAILURE() << id;
        } catch (const EUnknownFileType& e) {
            EXPECT_EQ(e.Message, "Unknown File ID");
        }
    }
}

// ---------------------------------------------------------------- reading

namespace {

// Keeps the return code, the image loaded into and the report together, so table checks can look
// at all three.
struct Loaded {
    int result;
    THexList image;
    TLoadReport report;
};

// Builds a fresh image of the given size with Sized. The default 0x20000 bytes leaves room for
// addresses up to 0x1FFFF, which the S2 and Atmel 16-bit rows use. Messages are prefixed with the
// name "t.hex".
Loaded Load(const std::vector<std::string>& lines, int size = 0x20000)
{
    Loaded l{0, Sized(size), {}};
    l.result = TFileLoader::LoadFromLines(l.image, lines, 0, &l.report, "t.hex");
    return l;
}

} // namespace

TEST(FileReading, TableOfRecordsAndWhereTheirBytesGo)
{
    // Each row lists only the bytes it expects written.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::map<int, uint8_t> bytes; // address -> value; every other byte stays blank
    } cases[] = {
        {"intel plain", L({Intel(0, 0x100, {1, 2}), IntelEnd}), {{0x100, 1}, {0x101, 2}}},
        {"intel linear then segment",
         L({Intel(4, 0, {0, 1}), Intel(0, 0x10, {0xAA}), Intel(2, 0, {0x01, 0x00}), Intel(0, 0x10, {0xBB}), IntelEnd}),
         {{0x10010, 0xAA}, {0x11010, 0xBB}}},
        {"intel record across 64 KiB",
         L({Intel(0, 0xFFF8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})}),
         Counting(0xFFF8, 16)},
        {"intel stops at the end record", L({Intel(0, 0, {1}), IntelEnd, Intel(0, 1, {2})}), {{0, 1}}},
        {"intel start records are passed over", L({Intel(3, 0, {0, 0, 0, 0}), Intel(0, 2, {9})}), {{2, 9}}},
        {"s0 header is not stored", L({SRec('0', 0, 2, {'h', 'd', 'r'}), SRec('1', 0, 2, {0x11, 0x22})}),
         {{0, 0x11}, {1, 0x22}}},
        {"s3 address bytes 00 00 01 00", L({SRec('3', 0x100, 4, {0x33})}), {{0x100, 0x33}}},
        {"s2", L({SRec('2', 0x1FFFE, 3, {1, 2})}), {{0x1FFFE, 1}, {0x1FFFF, 2}}},
        {"s8 ends reading", L({SRec('1', 0, 2, {1}), SRec('8', 0, 3, {}), SRec('1', 1, 2, {2})}), {{0, 1}}},
        {"s5 record count is passed over", L({SRec('1', 4, 2, {7}), SRec('5', 1, 2, {})}), {{4, 7}}},
        {"tektronix", L({Tek(0x20, {0xDE, 0xAD}), "/00000000", Tek(0x40, {1})}), {{0x20, 0xDE}, {0x21, 0xAD}}},
        {"tektronix record without data ends reading", L({Tek(0x20, {1}), Tek(0x30, {}), Tek(0x40, {2})}), {{0x20, 1}}},
        {"extended tektronix", L({ExtTek(0x1234, 4, {5, 6}), "%0E81E800000000"}), {{0x1234, 5}, {0x1235, 6}}},
        {"extended tektronix no address digits", L({ExtTek(0, 0, {9})}), {{0, 9}}},
        {"extended tektronix symbols passed over", L({"%0A3000000", ExtTek(0x7, 1, {4})}), {{7, 4}}},
        {"atmel generic 16-bit", L({"000010:1234", "00ffff:abcd"}),
         {{0x20, 0x34}, {0x21, 0x12}, {0x1FFFE, 0xCD}, {0x1FFFF, 0xAB}}},
        {"atmel generic 8-bit", L({"0010:12", "ffff:ab"}), {{0x10, 0x12}, {0xFFFF, 0xAB}}},
        {"bst", L({"00000001", "10000000", "11111111"}), {{0, 1}, {1, 0x80}}},
        {"only empty lines", L({""}), {}},
    };
    // Example of a row: in "intel linear then segment", linear base 1 gives 0x10000 + 0x10 =
    // 0x10010. The later segment 0x0100 adds 0x1000 to that linear base, giving 0x11010. Atmel
    // 16-bit word 0x10 lands at byte 0x20, low byte first, so 0x34 is stored before 0x12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l = Load(c.lines);
        // ASSERT returns from the whole test body, so a failing row stops all later rows as well.
        ASSERT_EQ(l.result, 0) << l.report.Error;
        EXPECT_EQ(l.report.Error, "");
        // A positive FileType means the load recorded which format it detected.
        EXPECT_GT(l.report.FileType, 0);
        // Walks every address, not just the listed ones. Any stray write, or any status other than
        // ps_normal, fails the row. Unlisted bytes must read 0xFF.
        for (int a = 0; a < l.image.Size(); ++a) {
            auto it = c.bytes.find(a);
            uint8_t want = it == c.bytes.end() ? 0xFF : it->second;
            ASSERT_EQ(l.image.GetValue(a), want) << "address " << a;
            ASSERT_EQ(l.image.GetStatus(a), ps_normal);
        }
    }
}

TEST(FileReading, DamagedInputIsAnErrorNamingFileLineAndFault)
{
    std::string truncated = Intel(0, 0x10, {1, 2, 3, 4, 5, 6, 7, 8});
    // The record is 1+2+4+2+16+2 = 27 characters. Cutting 5 leaves 22 characters, that is 21 hex
    // digits, an odd count.
    truncated.resize(truncated.size() - 5);
    std::string badDigit = Intel(0, 0x10, {1, 2, 3});
    // Index 11 is the first digit of the second data byte. The error reports it as column 12
    // because columns count from 1.
    badDigit[11] = 'G';
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {"short intel record", L({Intel(0, 0, {1}), ":0400000001020304"}),
         "t.hex: damaged Intel hex file: line 2: byte count 4 does not match the 3 data bytes of the record"},
        {"truncated last line", L({Intel(0, 0, {1}), truncated}),
         "t.hex: damaged Intel hex file: line 2: odd number of hex digits (the record is cut short)"},
        {"bad hex digit", L({badDigit, IntelEnd}), "t.hex: damaged Intel hex file: line 1: bad hex digit 'G' in column 12"},
        {"intel record type 06", L({Intel(0, 0, {1}), Intel(6, 0, {})}),
         "t.hex: damaged Intel hex file: line 2: record type 06 is not an Intel hex record type"},
        {"intel too short", L({":000001FF"}), "t.hex: damaged Intel hex file: line 1: record too short (9 characters)"},
        {"intel line of another format", L({Intel(0, 0, {1}), "S9030000FC"}),
         "t.hex: damaged Intel hex file: line 2: the line does not start with ':'"},
        {"intel address beyond the image", L({Intel(0, 0x3F0, {1}), Intel(0, 0x3FE, {1, 2, 3}), IntelEnd}),
         "t.hex: line 2: address 0x0400 lies outside the image (1024 bytes, up to 0x03FF)"},
        {"intel linear address overflow", L({Intel(4, 0, {0xFF, 0xFF}), Intel(0, 0xFFFF, {1, 2})}),
         "t.hex: line 2: address 0xFFFFFFFF lies outside the image (1024 bytes, up to 0x03FF)"},
        {"intel extended record of the wrong size", L({Intel(4, 0, {0}), Intel(0, 0, {1})}),
         "t.hex: line 1: an extended address record holds 2 data bytes, not 1"},
        {"s4 record", L({SRec('1', 0, 2, {1}), SRec('4', 0, 2, {1})}),
         "t.hex: damaged Motorola S-record file: line 2: record type S4 is not supported"},
        {"s-record too short for its address", L({"S2030000FC"}),
         "t.hex: damaged Motorola S-record file: line 1: record too short for its address"},
        {"s-record bad count", L({"S1050000010203F5"}),
         "t.hex: damaged Motorola S-record file: line 1: byte count 5 does not match the 6 bytes of the record"},
        {"s-record address beyond", L({SRec('2', 0x400, 3, {1})}),
         "t.hex: line 1: address 0x0400 lies outside the image (1024 bytes, up to 0x03FF)"},
        {"tektronix header checksum", L({Tek(0, {1}), "/0010030500112233" "06"}),
         "t.hex: damaged Tektronix file: line 2: header checksum 05, expected 04"},
        {"tektronix address beyond", L({Tek(0x3FF, {1, 2})}),
         "t.hex: line 1: address 0x0400 lies outside the image (1024 bytes, up to 0x03FF)"},
        {"extended tektronix bad length", L({"%0F6000012"}),
         "t.hex: damaged Extended Tektronix file: line 1: record length 15 does not match the 9 characters of the "
         "record"},
        {"extended tektronix record type", L({"%0A5000000"}),
         "t.hex: damaged Extended Tektronix file: line 1: record type '5' is not a data or termination record"},
        {"extended tektronix address runs past the record", L({"%0961E9123"}),
         "t.hex: line 1: the address of 9 digits runs past the end of the record"},
        {"extended tektronix huge address", L({ExtTek(0xFFFFFFFFFFFFFFull, 15, {1})}),
         "t.hex: line 1: address 0xFFFFFFFFFFFFFF lies outside the image (1024 bytes, up to 0x03FF)"},
        {"atmel generic colon inside the address", L({"00:000:1234"}),
         "t.hex: line 1: bad hex digit ':' in column 3"},
        {"atmel generic word beyond", L({"000200:1234"}),
         "t.hex: line 1: address 0x0400 lies outside the image (1024 bytes, up to 0x03FF)"},
        {"bst longer than the image", std::vector<std::string>(1025, "00000000"),
         "t.hex: line 1025: address 0x0400 lies outside the image (1024 bytes, up to 0x03FF)"},
        {"plain text", L({"hello"}),
         "t.hex: not an image file of a known format: line 1: the line is no record of Intel hex, S-records, "
         "Tektronix, Atmel generic or BST"},
        {"no lines", {}, "t.hex: the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-blank byte with status ps_verified and a set FileName. These let the checks below
        // prove that a refused load neither clears, rewrites nor renames the image.
        THexList image = Sized(1024);
        image.FileName = "before.hex";
        image.SetValue(5, 0x55);
        image.SetStatus(5, ps_verified);
        TLoadReport report;
        // Every damaged input must return -1 and produce exactly the message in the row.
        EXPECT_EQ(TFileLoader::LoadFromLines(image, c.lines, 0, &report, "t.hex"), -1);
        EXPECT_EQ(report.Error, c.error);
        // The image is exactly as before the load.
        EXPECT_EQ(image.FileName, "before.hex");
        for (int a = 0; a < 1024; ++a) {
            ASSERT_EQ(image.GetValue(a), a == 5 ? 0x55 : 0xFF) << a;
            ASSERT_EQ(image.GetStatus(a), a == 5 ? ps_verified : ps_normal) << a;
        }
    }
}

TEST(FileReading, WrongChecksumsAreRefusedOrWhenSwitchedOnWarned)
{
    ChecksumSwitch lenient(true);
    std::vector<std::string> lines;
    // Fourteen one-byte records, at 0, 16, 32 and so on, each with its last checksum digit
    // flipped.
    for (int i = 0; i < 14; ++i) {
        std::string rec = Intel(0, static_cast<unsigned>(16 * i), {static_cast<uint8_t>(i)});
        rec.back() = rec.back() == '0' ? '1' : '0';
        lines.push_back(rec);
    }
    lines.push_back(IntelEnd);
    Loaded l = Load(lines);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.image.GetValue(16 * 13), 13); // the data are loaded
    // Eleven warnings: ten name single lines, and the last sums up the remaining 14 - 10 = 4
    // lines.
    ASSERT_EQ(l.report.Warnings.size(), 11u);
    EXPECT_EQ(l.report.Warnings[0], "t.hex: line 1: wrong checksum 0xF0, expected 0xFF");
    EXPECT_EQ(l.report.Warnings[10], "t.hex: ... and 4 more lines with a wrong checksum");

    std::string tek = Tek(0, {1, 2});
    tek.back() = tek.back() == '0' ? '1' : '0';
    std::string ext = ExtTek(0, 2, {1});
    ext[4] = ext[4] == '0' ? '1' : '0';
    std::string s = SRec('1', 0, 2, {1});
    s.back() = s.back() == '0' ? '1' : '0';
    for (const auto& bad : {tek, ext, s}) {
        Loaded k = Load(L({bad}));
        ASSERT_EQ(k.result, 0) << bad;
        ASSERT_FALSE(k.report.Warnings.empty()) << bad;
        EXPECT_NE(k.report.Warnings[0].find("line 1: wrong checksum"), std::string::npos) << k.report.Warnings[0];
    }

    // A second switch nested inside the first. Destructors run in reverse order: strict first
    // restores true, then lenient restores the flag the test started with.
    ChecksumSwitch strict(false);
    Loaded k = Load(lines);
    EXPECT_EQ(k.result, -1);
    // In strict mode the first bad record refuses the whole file. Here the sums are written
    // without the 0x prefix that the warning uses.
    EXPECT_EQ(k.report.Error, "t.hex: damaged Intel hex file: line 1: checksum F0, expected FF");
}

TEST(FileReading, MissingEndRecordIsAWarning)
{
    // A file without an end record still loads, and gets exactly one warning that it may be
    // truncated.
    Loaded l = Load(L({Intel(0, 0, {1, 2})}));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.report.Warnings, std::vector<std::string>{"t.hex: no end record; the file may be truncated"});
    Loaded m = Load(L({Intel(0, 0, {1, 2}), IntelEnd}));
    EXPECT_TRUE(m.report.Warnings.empty());
}

namespace {

// srec_cat's name of the format of a file-type id, for the formats it
// reads; nullptr for the others.
const char* SrecCatFormat(int type)
{
    // Relies on the file-type ids forming contiguous ranges for the Intel and Motorola variants.
    // Atmel, BST and binary ids get nullptr.
    if (type >= ftIntel8MDS && type <= ftIntelHex32)
        return "-intel";
    if (type >= ftMotorolaS1 && type <= ftMotorolaS3)
        return "-motorola";
    return type == ftExtTektronix ? "-tektronix-extended" : type == ftTektronix ? "-tektronix" : nullptr;
}

// Whether srec_cat reads the file as that format without an error; nothing
// when srec_cat is not installed or does not read the format.
std::optional<bool> SrecCatReads(const std::string& file, int type)
{
    // Static, so the shell probe runs once per process and its answer is reused by every later
    // call.
    static const bool installed = std::system("command -v srec_cat >/dev/null 2>&1") == 0;
    const char* format = SrecCatFormat(type);
    // No answer means the caller skips the comparison with srec_cat entirely.
    if (!installed || !format)
        return std::nullopt;
    // Only the exit status counts: 0 means srec_cat read the file without error. Its output goes
    // to /dev/null and its messages are discarded.
    return std::system(("srec_cat '" + file + "' " + format + " -o /dev/null -binary 2>/dev/null").c_str()) == 0;
}

} // namespace

// A record that writes other values over bytes an earlier record of the
// same file wrote makes the file refused, naming both lines and the first
// address of the clash; the image stays as it was. Also across extended
// address records, for lines read from a file (whose earlier line is found
// by a second reading) and for UTF-16 text. srec_cat refuses them too.
TEST(FileReading, RecordsThatClashAreRefusedNamingBothLines)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int type;
        std::string error; // after "<source>: "
    } cases[] = {
        // Line 3 writes 0x106 again with the same value, 0x107 with another:
        // line 2 wrote it, not line 1, whose bytes end before it.
        {"Intel hex",
         L({Intel(0, 0x100, {1, 2, 3, 4}), Intel(0, 0x104, {5, 6, 7, 8}), Intel(0, 0x106, {7, 9}), IntelEnd}),
         ftIntel8MDS, "line 3: the record writes other values over address 0x0107, which line 2 wrote"},
        // 0x10010 as extended linear address 1 and offset 0x10, then as
        // linear address 0, segment 0x1000 and offset 0x10.
        {"Intel hex across extended address records",
         L({Intel(4, 0, {0x00, 0x01}), Intel(0, 0x10, {0xAA}), Intel(4, 0, {0x00, 0x00}), Intel(2, 0, {0x10, 0x00}),
            Intel(0, 0x10, {0xBB}), IntelEnd}),
         ftIntelHex32, "line 5: the record writes other values over address 0x10010, which line 2 wrote"},
        {"S-records",
         L({SRec('0', 0, 2, {'h'}), SRec('1', 0x200, 2, {1, 2}), SRec('2', 0x201, 3, {3}), "S9030000FC"}),
         ftMotorolaS2, "line 3: the record writes other values over address 0x0201, which line 2 wrote"},
        {"Tektronix", L({Tek(0x30, {1, 2, 3}), Tek(0x40, {4}), Tek(0x2F, {9, 1, 5}), "/00000000"}), ftTektronix,
         "line 3: the record writes other values over address 0x0031, which line 1 wrote"},
        {"Extended Tektronix", L({ExtTek(0x1234, 4, {5, 6}), ExtTek(0x1235, 5, {7}), "%0E81E800000000"}),
         ftExtTektronix, "line 2: the record writes other values over address 0x1235, which line 1 wrote"},
        {"Atmel generic", L({"000010:1234", "000011:5678", "000010:1235"}), ftAtmelGeneric16,
         "line 3: the record writes other values over address 0x0020, which line 1 wrote"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.File("clash.hex");
        WriteFile(name, Join(c.lines));
        // srec_cat is consulted only when it is installed and reads the format; otherwise this
        // check is skipped.
        if (std::optional<bool> theirs = SrecCatReads(name, c.type)) {
            EXPECT_FALSE(*theirs) << "srec_cat reads " << c.what;
        }
        // Detection must name the same type that ReadImageLinesAs is forced to use below.
        EXPECT_EQ(TFileLoader::DetectFileType(name), c.type);
        THexList image = Sized(0x20000);
        image.FileName = "before.hex";
        // A marked byte at 0x31, plus a full copy of the image. Every comparison of data, status
        // and name is made against this copy.
        image.SetValue(0x31, 0x55);
        image.SetStatus(0x31, ps_verified);
        const THexList before = image;
        const auto unchanged = [&] {
            EXPECT_EQ(image.FileName, before.FileName);
            EXPECT_EQ(image.Data(), before.Data());
            EXPECT_EQ(image.Status(), before.Status());
        };
        TLoadReport report;
        // The same clash is checked three ways: lines with detection, lines with the reader forced
        // to the row's type, and the file on disk. For the file, the path replaces "t.hex" as the
        // message prefix.
        EXPECT_EQ(TFileLoader::LoadFromLines(image, c.lines, 0, &report, "t.hex"), -1);
        EXPECT_EQ(report.Error, "t.hex: " + c.error);
        unchanged();
        EXPECT_EQ(ReadImageLinesAs(image, c.lines, c.type, &report, "t.hex"), -1);
        EXPECT_EQ(report.Error, "t.hex: " + c.error);
        unchanged();
        EXPECT_EQ(TFileLoader::LoadImageFile(name, image, &report), -1);
        EXPECT_EQ(report.Error, name + ": " + c.error);
        unchanged();
        // The UTF-16LE rewrite is skipped for the Atmel generic row. For the others the prefix
        // gains " (UTF-16LE text)".
        if (c.type != ftAtmelGeneric16) {
            WriteFile(name, Utf16(Join(c.lines), false, true));
            EXPECT_EQ(TFileLoader::LoadImageFile(name, image, &report), -1);
            EXPECT_EQ(report.Error, name + " (UTF-16LE text): " + c.error);
            unchanged();
        }
    }
}

// Records that write the same values again load as if written once.
TEST(FileReading, RecordsWritingTheSameValuesAgainLoad)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int type;
    } cases[] = {
        {"Intel hex, a record twice", L({Intel(0, 0x100, {1, 2, 3}), Intel(0, 0x100, {1, 2, 3}), IntelEnd}),
         ftIntel8MDS},
        {"Intel hex, the same bytes through another segment",
         L({Intel(0, 0x101, {2, 3}), Intel(2, 0, {0x00, 0x10}), Intel(0, 0x0, {1, 2}), IntelEnd}), ftIntelMCS86},
        {"S-records", L({SRec('1', 0x100, 2, {1, 2}), SRec('3', 0x101, 4, {2, 3}), "S9030000FC"}), ftMotorolaS3},
        {"Tektronix", L({Tek(0x102, {3}), Tek(0x100, {1, 2, 3}), "/00000000"}), ftTektronix},
        {"Extended Tektronix", L({ExtTek(0x100, 3, {1, 2, 3}), ExtTek(0x101, 4, {2}), "%0E81E800000000"}),
         ftExtTektronix},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.File("again.hex");
        WriteFile(name, Join(c.lines));
        if (std::optional<bool> theirs = SrecCatReads(name, c.type)) {
            EXPECT_TRUE(*theirs) << "srec_cat refuses " << c.what;
        }
        // Every row must end with the same data, 1, 2, 3 from 0x100, whatever order or overlap its
        // records had.
        THexList image = Sized(0x400);
        TLoadReport report;
        ASSERT_EQ(TFileLoader::LoadImageFile(name, image, &report), 0) << report.Error;
        EXPECT_EQ(report.FileType, c.type);
        EXPECT_EQ(image.Data(), DataWith(0x400, 0x100, {1, 2, 3}));
    }
}

TEST(FileReading, LoadFromFileSetsTheNameOnlyOnSuccess)
{
    TempDir dir;
    const std::string good = dir.File("good.hex"), bad = dir.File("bad.hex");
    WriteFile(good, Join({Intel(0, 0, {0x12, 0x34}), IntelEnd}));
    WriteFile(bad, Join({Intel(0, 0, {0x12}), Intel(0, 0x2000, {1})}));
    THexList image = Sized(0x400);
    // Value 0 with ps_failed at 0x300. The successful load must reset this byte, showing that the
    // image is cleared before loading.
    image.SetValue(0x300, 0);
    image.SetStatus(0x300, ps_failed);
    TLoadReport report;
    ASSERT_EQ(TFileLoader::LoadFromFile(good, image, 0, &report), 0);
    EXPECT_EQ(image.FileName, good);
    EXPECT_EQ(report.FileType, 1);
    EXPECT_EQ(image.GetValue(1), 0x34);
    EXPECT_EQ(image.GetValue(0x300), 0xFF); // cleared before the load
    EXPECT_EQ(image.GetStatus(0x300), ps_normal);

    // The refused file leaves both the name and the bytes of the earlier good load in place.
    EXPECT_EQ(TFileLoader::LoadFromFile(bad, image, 0, &report), -1);
    EXPECT_EQ(report.Error, bad + ": line 2: address 0x2000 lies outside the image (1024 bytes, up to 0x03FF)");
    EXPECT_EQ(image.FileName, good);
    EXPECT_EQ(image.GetValue(0), 0x12);
    EXPECT_EQ(image.GetValue(1), 0x34);

    // This call throws EFileLoader for a missing file instead of returning -1.
    EXPECT_THROW(TFileLoader::LoadFromFile(dir.File("missing.hex"), image, 0), EFileLoader);
}

// ---------------------------------------------------------------- binary

TEST(BinaryFiles, LengthsHexTextAndRawBytes)
{
    TempDir dir;
    // Rewrites f.bin on every call, so each load below sees only the bytes just given.
    auto load = [&](const std::string& bytes, int size, THexList& image, TLoadReport& report) {
        const std::string name = dir.File("f.bin");
        WriteFile(name, bytes);
        return TFileLoader::LoadBinaryFile(name, image, &report);
    };
    TLoadReport report;
    THexList image = Sized(16);
    image.SetValue(15, 0x77);

    // Exactly the size loads; one byte more is refused and changes nothing.
    std::string raw(16, '\x00');
    raw[3] = '\x80';
    ASSERT_EQ(load(raw, 16, image, report), 0);
    EXPECT_EQ(image.GetValue(3), 0x80);
    EXPECT_EQ(image.GetValue(15), 0x00);
    EXPECT_EQ(image.FileName, dir.File("f.bin"));
    EXPECT_EQ(report.FileType, ftBinary);
    image.SetValue(15, 0x77);
    image.FileName = "keep";
    // Seventeen bytes exceed the 16-byte image. The load is refused, and byte 15 and the name
    // "keep" survive.
    EXPECT_EQ(load(std::string(17, '\x01'), 16, image, report), -1);
    EXPECT_EQ(report.Error, dir.File("f.bin") + ": the file holds 17 bytes, more than the 16 bytes of the image");
    EXPECT_EQ(image.GetValue(15), 0x77);
    EXPECT_EQ(image.FileName, "keep");

    // Hex text, either case. An odd number of digits is a damaged file: refused, the image kept.
    image.SetValue(0, 0x42);
    // Five hex digits cannot form whole bytes. The error counts them, and the earlier 0x42 at byte
    // 0 stays.
    EXPECT_EQ(load("1A2b3", 16, image, report), -1);
    EXPECT_EQ(report.Error, dir.File("f.bin") + ": damaged hex text: line 1: an odd number of hex digits (5): the last "
                                                "digit has no pair");
    // TooLarge stays false because this refusal is about damage, not size.
    EXPECT_FALSE(report.TooLarge);
    EXPECT_EQ(image.GetValue(0), 0x42);
    EXPECT_EQ(image.FileName, "keep");
    ASSERT_EQ(load("1A2b", 16, image, report), 0);
    EXPECT_EQ(image.GetValue(0), 0x1A);
    EXPECT_EQ(image.GetValue(1), 0x2B);
    // Two digit pairs fill bytes 0 and 1. Byte 2 reads 0xFF, so the rest of the image was cleared.
    EXPECT_EQ(image.GetValue(2), 0xFF);
    // Hex text may end with a line end (it is plainly the same text).
    ASSERT_EQ(load("1A2B\r\n", 16, image, report), 0);
    EXPECT_EQ(image.GetValue(0), 0x1A);
    EXPECT_EQ(image.GetValue(1), 0x2B);
    EXPECT_EQ(image.GetValue(2), 0xFF);
    // An empty file loads nothing and clears the image.
    ASSERT_EQ(load("", 16, image, report), 0);
    EXPECT_EQ(image.GetValue(0), 0xFF);
    // Raw bytes that happen to start with an S-record mark are still raw.
    ASSERT_EQ(load(std::string("S1\x00\xC0", 4), 16, image, report), 0);
    EXPECT_EQ(image.GetValue(3), 0xC0);

    // A missing file gives -1 with a "cannot open the file" message from this loader, rather than
    // an exception.
    EXPECT_EQ(TFileLoader::LoadBinaryFile(dir.File("missing.bin"), image, &report), -1);
    EXPECT_NE(report.Error.find("missing.bin: cannot open the file"), std::string::npos) << report.Error;
}

TEST(BinaryFiles, DamagedTextImagesAreNotLoadedAsBinary)
{
    TempDir dir;
    // The record without the blank is 1+2+4+2+4+2 = 15 characters, so the added space is column 16
    // in the error.
    std::string badIntel = Intel(0, 0, {1, 2}) + " ";
    struct Case {
        std::string text, error;
    } cases[] = {
        {Join({badIntel, IntelEnd}), "damaged Intel hex file: line 1: bad hex digit ' ' in column 16"},
        {Join({SRec('1', 0, 2, {1}), "S1"}), "damaged Motorola S-record file: line 2: record too short (2 characters)"},
        {Join({"%0F6000012"}), "damaged Extended Tektronix file: line 1: record length 15 does not match the 9 "
                               "characters of the record"},
        {Join({"/0000"}), "damaged Tektronix file: line 1: record too short (5 characters)"},
        {Join({"", SRec('1', 0, 2, {1}), "  x"}), "damaged Motorola S-record file: line 3: the line does not start with 'S'"},
    };
    for (const Case& c : cases) {
        const std::string name = dir.File("d.hex");
        WriteFile(name, c.text);
        THexList image = Sized(0x10000);
        image.SetValue(0, 0x42);
        TLoadReport report;
        // Each text is damaged, so detection finds no format (0).
        EXPECT_EQ(TFileLoader::DetectFileType(name), 0) << c.text;
        // The binary loader still recognises damaged text of a known format and refuses it instead
        // of storing its characters. The marked byte 0 proves nothing was written.
        EXPECT_EQ(TFileLoader::LoadBinaryFile(name, image, &report), -1) << c.text;
        EXPECT_EQ(report.Error, name + ": " + c.error);
        EXPECT_EQ(image.GetValue(0), 0x42);
        // LoadImageFile reports the same damage with the same message.
        EXPECT_EQ(TFileLoader::LoadImageFile(name, image, &report), -1);
        EXPECT_EQ(report.Error, name + ": " + c.error);
    }
}

TEST(ImageFiles, LoadImageFileRunsTheWholeSequence)
{
    TempDir dir;
    THexList image = Sized(0x100);
    TLoadReport report;
    // A missing file gives -1, the message "file not found" and FileType -1.
    EXPECT_EQ(TFileLoader::LoadImageFile(dir.File("none.hex"), image, &report), -1);
    EXPECT_EQ(report.Error, dir.File("none.hex") + ": file not found");
    EXPECT_EQ(report.FileType, -1);

    // An S2 record followed by an S8 end record is detected as type 5 and loaded at 0x10.
    WriteFile(dir.File("a.s"), Join({SRec('2', 0x10, 3, {9}), "S804000000FB"}));
    ASSERT_EQ(TFileLoader::LoadImageFile(dir.File("a.s"), image, &report), 0) << report.Error;
    EXPECT_EQ(report.FileType, 5);
    EXPECT_EQ(image.GetValue(0x10), 9);
    EXPECT_EQ(image.FileName, dir.File("a.s"));

    // These four bytes include a NUL, so the file is taken as binary and byte 3 becomes 3.
    WriteFile(dir.File("a.bin"), std::string("\x01\x02\x00\x03", 4));
    ASSERT_EQ(TFileLoader::LoadImageFile(dir.File("a.bin"), image, &report), 0);
    EXPECT_EQ(report.FileType, ftBinary);
    EXPECT_EQ(image.GetValue(3), 3);

    // A pipe is not read (it could never end).
    const std::string fifo = dir.File("pipe");
    // Creates a named pipe. The loader must refuse it as not a regular file, with FileType
    // ftNotFound, and leave byte 3 as it was.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TFileLoader::LoadImageFile(fifo, image, &report), -1);
    EXPECT_EQ(report.Error, fifo + ": is not a regular file");
    EXPECT_EQ(report.FileType, ftNotFound);
    EXPECT_EQ(image.GetValue(3), 3);
}

// A read that fails is refused naming the file, in the text read and the raw
// one alike (the process's own memory at address 0 answers an I/O error).
TEST(ImageFiles, AFailedReadNamesTheFile)
{
    // The process's own memory file, which the existing comment explains answers with an I/O
    // error.
    const std::string mem = "/proc/self/mem";
    THexList image = Sized(0x100);
    image.SetValue(0, 0x42);
    TLoadReport report;
    EXPECT_EQ(TFileLoader::LoadImageFile(mem, image, &report), -1);
    // The message holds the path and strerror's text for EIO.
    EXPECT_EQ(report.Error, mem + ": cannot read the file: " + std::strerror(EIO));
    // The raw reader fails with the identical message, and byte 0 keeps 0x42 after both calls.
    EXPECT_EQ(TFileLoader::LoadRawFile(mem, image, &report), -1);
    EXPECT_EQ(report.Error, mem + ": cannot read the file: " + std::strerror(EIO));
    EXPECT_EQ(image.GetValue(0), 0x42);
}

// The readers run on their own (without detection) must refuse foreign or
// damaged text safely and leave the image alone.
TEST(FileReading, ReadersAloneRefuseForeignText)
{
    struct Case {
        int type;
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {ftIntel8MDS, L({SRec('1', 0, 2, {1})}), "line 1: the line does not start with ':'"},
        {ftIntel8MDS, L({":"}), "line 1: record too short (1 characters)"},
        {ftMotorolaS1, L({"S"}), "line 1: record too short (1 characters)"},
        {ftMotorolaS1, L({"S1"}), "line 1: record too short (2 characters)"},
        {ftMotorolaS1, L({"S102"}), "line 1: record too short (4 characters)"},
        {ftMotorolaS1, L({"S3030000FC"}), "line 1: record too short for its address"},
        {ftExtTektronix, L({"%00"}), "line 1: record too short (3 characters)"},
        {ftExtTektronix, L({"%076000"}), "line 1: record length 7 does not match the 6 characters of the record"},
        {ftTektronix, L({"/00"}), "line 1: record too short (3 characters)"},
        {ftTektronix, L({"/000001010"}), "line 1: odd number of hex digits (the record is cut short)"},
        {ftAtmelGeneric16, L({"0000:12"}), "line 1: a line of 7 characters is not an Atmel generic 16-bit line"},
        {ftAtmelGeneric8, L({"000000:1234"}), "line 1: a line of 11 characters is not an Atmel generic 8-bit line"},
        {ftAtmelBST, L({"0101010"}), "line 1: a BST line holds exactly eight bits"},
        {ftAtmelBST, L({"0101010x"}), "line 1: bad bit 'x'"},
        {0, L({"anything"}), "no reader for file type 0"},
    };
    // An empty source name means messages carry no prefix. The row's expected error is used as the
    // trace label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        THexList image = Sized(64);
        // Byte 1 is marked and byte 0 is checked as still blank, showing the refused reader wrote
        // nothing, not even at the first address.
        image.SetValue(1, 0x11);
        TLoadReport report;
        // A 16-bit Atmel line is 6 address digits, a colon and 4 data digits (11 characters), and
        // an 8-bit line is 4+1+2 = 7. A line of the other width is refused. Type 0 has no reader
        // at all.
        EXPECT_EQ(ReadImageLinesAs(image, c.lines, c.type, &report, ""), -1);
        EXPECT_EQ(report.Error, c.error);
        EXPECT_EQ(image.GetValue(1), 0x11);
        EXPECT_EQ(image.GetValue(0), 0xFF);
    }
}
