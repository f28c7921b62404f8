// What a file is: text in a known format (with the leniencies users' files
// need), text in no known format (refused, naming the line), or binary data
// (loaded raw), and the order in which a load finds out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>

#include "core/image/FileLoader.h"
#include "core/image/FileReaders.h"
#include "core/image/TextEncoder.h"
#include "tests/image/ImageTestUtil.h"

using namespace imgtest;
using hextext::Hex0x;

namespace {

const std::string IntelEnd = ":00000001FF";
const std::string Bom = "\xEF\xBB\xBF";

} // namespace

// Text that is plainly a known format loads as that format, through the
// whole sequence the main window runs and through LoadImageFile.
TEST(TextFiles, PlainlyKnownFormatsLoadAsThatFormat)
{
    const std::string intel = Intel(0, 0x10, {0xAB, 0xCD});
    const std::string s1 = SRec('1', 0x10, 2, {0xAB, 0xCD});
    std::string lowerS1 = s1;
    lowerS1[0] = 's';
    struct Case {
        const char* what;
        std::string text;
        int type;
    } cases[] = {
        {"byte-order mark before Intel hex", Bom + Join({intel, IntelEnd}), 1},
        {"a blank before the first record", Join({" " + intel, IntelEnd}), 1},
        {"tabs and blanks before every record", Join({"\t" + intel, "  " + IntelEnd}), 1},
        {"a line of blanks before the first record", Join({"   ", intel, IntelEnd}), 1},
        {"lower-case s", Join({lowerS1, "s9030000FC"}), 4},
        {"byte-order mark and lower-case s", Bom + Join({lowerS1}), 4},
        {"byte-order mark before Atmel generic", Bom + Join({"000008:CDAB"}), 9},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.File("t.hex");
        WriteFile(name, c.text);
        EXPECT_EQ(TFileLoader::DetectFileType(name), c.type);
        THexList image = Sized(0x100);
        TLoadReport report;
        ASSERT_EQ(TFileLoader::LoadFromFile(name, image, 0, &report), 0) << report.Error;
        EXPECT_EQ(report.FileType, c.type);
        EXPECT_EQ(image.GetValue(0x10), 0xAB);
        EXPECT_EQ(image.GetValue(0x11), 0xCD);
        THexList again = Sized(0x100);
        ASSERT_EQ(TFileLoader::LoadImageFile(name, again, &report), 0) << report.Error;
        EXPECT_EQ(report.FileType, c.type);
        EXPECT_EQ(again.Data(), image.Data());
    }
}

// Text in no known format is refused with the first line that is not a
// record; it is never loaded as binary data, however large or small.
TEST(TextFiles, TextInNoKnownFormatIsRefusedNamingTheLine)
{
    std::vector<std::string> atmel(30, "000010:1234");
    atmel[17] = "000011:12345";
    std::vector<std::string> intel = {Intel(0, 0, {1}), Intel(0, 1, {2})};
    intel.push_back("; built by make");
    intel.push_back(IntelEnd);
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"Atmel generic with one stray line", Join(atmel),
         "damaged Atmel generic file: line 18: a line of 12 characters is not an Atmel generic line"},
        {"a file of only blanks", "      ",
         "not an image file of a known format: line 1: the line holds only blanks, and no line holds a record"},
        {"blank lines and line ends", "\r\n  \r\n\t\r\n",
         "not an image file of a known format: line 2: the line holds only blanks, and no line holds a record"},
        {"Intel hex with a comment", Join(intel), "damaged Intel hex file: line 3: the line does not start with ':'"},
        {"a note", "Flash image of the board\nrev 2\n",
         "not an image file of a known format: line 1: the line is no record of Intel hex, S-records, Tektronix, "
         "Atmel generic or BST"},
        {"UTF-8 text", "Größe: 12\n",
         "not an image file of a known format: line 1: the line is no record of Intel hex, S-records, Tektronix, "
         "Atmel generic or BST"},
        {"a byte-order mark and a blank before a bad record", Bom + " :10zz\n",
         "damaged Intel hex file: line 1: record too short (5 characters)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.File("t.hex");
        WriteFile(name, c.text);
        EXPECT_EQ(TFileLoader::DetectFileType(name), 0);
        // Small image and large image: the text is what is wrong, not its size.
        for (int size : {4, 0x10000}) {
            THexList image = Sized(size);
            image.SetValue(0, 0x42);
            image.FileName = "before";
            TLoadReport report;
            EXPECT_EQ(TFileLoader::LoadBinaryFile(name, image, &report), -1);
            EXPECT_EQ(report.Error, name + ": " + c.error);
            EXPECT_FALSE(report.TooLarge);
            EXPECT_EQ(TFileLoader::LoadImageFile(name, image, &report), -1);
            EXPECT_EQ(report.Error, name + ": " + c.error);
            EXPECT_EQ(TFileLoader::LoadFromFile(name, image, 0, &report), -1);
            EXPECT_EQ(report.Error, name + ": " + c.error);
            EXPECT_EQ(image.GetValue(0), 0x42);
            EXPECT_EQ(image.FileName, "before");
        }
    }
}

// UTF-16 text of every format with record checksums is read as that text,
// in either byte order, with a byte-order mark or without, with any line
// ends, and with NUL padding after it.
TEST(TextFiles, Utf16TextOfChecksummedRecordsIsReadAsText)
{
    struct Format {
        const char* what;
        std::vector<std::string> lines;
        int type;
    } formats[] = {
        {"Intel hex", {Intel(0, 0x10, {0xAB, 0xCD}), Intel(0, 0x12, {0xEF}), IntelEnd}, ftIntel8MDS},
        {"S-records", {SRec('0', 0, 2, {'h'}), SRec('1', 0x10, 2, {0xAB, 0xCD}), SRec('1', 0x12, 2, {0xEF}), "S9030000FC"},
         ftMotorolaS1},
        {"Extended Tektronix", {ExtTek(0x10, 4, {0xAB, 0xCD}), ExtTek(0x12, 2, {0xEF}), "%0E81E800000000"},
         ftExtTektronix},
        {"Tektronix", {Tek(0x10, {0xAB, 0xCD}), Tek(0x12, {0xEF}), "/00000000"}, ftTektronix},
    };
    TempDir dir;
    const std::string name = dir.File("u.hex");
    for (const Format& f : formats)
        for (bool bigEndian : {false, true})
            for (bool mark : {false, true})
                for (const char* eol : {"\r\n", "\n", "\r"})
                    for (size_t padding : {size_t{0}, size_t{6}}) {
                        SCOPED_TRACE(std::string(f.what) + (bigEndian ? " BE" : " LE") + (mark ? " with a mark" : "") +
                                     (eol[0] == '\n' ? " LF" : eol[1] ? " CR LF" : " CR") +
                                     (padding ? " NUL padding" : ""));
                        WriteFile(name, Utf16(Join(f.lines, eol), bigEndian, mark) + std::string(padding, '\0'));
                        EXPECT_EQ(TFileLoader::DetectFileType(name), f.type);
                        THexList image = Sized(0x100);
                        TLoadReport report;
                        ASSERT_EQ(TFileLoader::LoadImageFile(name, image, &report), 0) << report.Error;
                        EXPECT_EQ(report.FileType, f.type);
                        EXPECT_EQ(report.Warnings, std::vector<std::string>{});
                        EXPECT_EQ(image.Data(), DataWith(0x100, 0x10, {0xAB, 0xCD, 0xEF}));
                    }
}

// A file that begins like UTF-16 (a byte-order mark, or an ASCII character
// next to a 0 byte) is the binary data it holds unless its text starts with
// a whole checksummed record, or holds a byte-order mark and its first line
// opens like a record (printable, a line end after it) or it reads whole as
// Atmel generic or BST: EEPROM images of every short length that start with
// FF FE or FE FF, 16-bit tables, 16-bit characters that only start like a
// record, and Atmel generic or BST text without a mark.
TEST(BinaryFiles, FilesThatBeginLikeUtf16AreBinaryUnlessTheyReadAsText)
{
    struct Case {
        std::string what;
        std::string bytes;
    };
    std::vector<Case> cases;
    std::mt19937 rng(20240611);
    for (const char* mark : {"\xFF\xFE", "\xFE\xFF"})
        for (size_t length = 2; length <= 64; length += 2) {
            std::string bytes(mark, 2);
            while (bytes.size() < length)
                bytes += static_cast<char>(rng());
            cases.push_back({Hex0x(static_cast<uint8_t>(mark[0])) + " mark and random bytes, " +
                                 std::to_string(length) + " bytes",
                             bytes});
        }
    std::vector<unsigned> table;  // a 16-bit table: 1000, 2000, ... 20000
    for (unsigned k = 1; k <= 20; ++k)
        table.push_back(1000 * k);
    cases.push_back({"FF FE then a 16-bit table", Words({0xFEFF}, false) + Words(table, false)});
    cases.push_back({"FE FF then a 16-bit table", Words({0xFEFF}, true) + Words(table, true)});
    // An EEPROM image (avr-gcc, little-endian) whose first word is 0xFEFF,
    // then 16-bit values that start like a record: no line end after them,
    // a unit no ASCII character, a control character in the first line.
    cases.push_back({"first word 0xFEFF, then 16-bit characters without a line end",
                     Utf16(":10010000000102030405060708090A0B0C0D0EGF77", false, true)});
    cases.push_back({"first word 0xFEFF, then ':' and a unit no ASCII character",
                     Words({0xFEFF, ':', '1', 0x2030, '0', 0x000A}, false)});
    cases.push_back({"first word 0xFEFF, then 'S' and a control character",
                     Utf16(std::string("S1\x02" "0\r\n"), false, true)});
    // Words '0' and '1' and a line end: no byte-order mark, and no BST text.
    const std::vector<unsigned> bits = {'0', '1', '0', '1', '0', '1', '0', '1', 0x000A};
    cases.push_back({"16-bit words 0 and 1 and 0x000A", Words(bits, false)});
    cases.push_back({"16-bit words 0 and 1 and 0x000A, big-endian", Words(bits, true)});
    for (bool bigEndian : {false, true}) {
        const std::string order = bigEndian ? ", big-endian" : "";
        cases.push_back({"UTF-16 Atmel generic text without a mark" + order,
                         Utf16(Join({"000010:1234", "000011:5678"}), bigEndian, false)});
        cases.push_back({"UTF-16 BST text without a mark" + order,
                         Utf16(Join({"01010101", "11110000"}), bigEndian, false)});
    }
    // With a mark, but a first line of no format.
    cases.push_back({"UTF-16 Atmel generic text with a mark, the first line too long",
                     Utf16(Join({"000010:12345", "000011:5678"}), false, true)});

    TempDir dir;
    const std::string name = dir.File("e.eep");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(name, c.bytes);
        EXPECT_LE(TFileLoader::DetectFileType(name), 0);
        const std::vector<uint8_t> want = DataWith(256, 0, {c.bytes.begin(), c.bytes.end()});
        for (auto load : {TFileLoader::LoadImageFile, TFileLoader::LoadBinaryFile}) {
            THexList image = Sized(256);
            TLoadReport report;
            ASSERT_EQ(load(name, image, &report), 0) << report.Error;
            EXPECT_EQ(report.FileType, ftBinary);
            EXPECT_EQ(image.Data(), want);
            EXPECT_EQ(image.FileName, name);
        }
    }
}

// UTF-16 text is read by the rules of its 8-bit twin: once it starts with a
// whole checksummed record it is that text, refused naming the line of its
// first fault or loaded with the same warnings; with a byte-order mark, so is
// text whose first line opens like a record, and whole Atmel generic and BST
// text. tail8 and tail16 follow the text in the 8-bit file and the UTF-16
// file: a lone byte after UTF-16 text is half a character, read as the byte
// FFh, no character of any text.
TEST(TextFiles, Utf16TextIsReadByTheRulesOf8BitText)
{
    const std::vector<std::string> records = {Intel(0, 0x10, {0xAB, 0xCD}), Intel(0, 0x12, {0xEF}),
                                              Intel(0, 0x20, {0x01, 0x02}), IntelEnd};
    auto with = [&records](size_t line, size_t column, char c) {
        std::vector<std::string> lines = records;
        lines[line][column] = c;
        return Join(lines);
    };
    std::vector<std::string> many;  // far more bytes than the image holds
    for (unsigned i = 0; i < 3000; ++i)
        many.push_back(Intel(0, (i % 16) * 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    many.back()[20] = 'Z';
    struct Case {
        std::string what;
        std::string text;
        std::string tail8, tail16;
        bool markOnly = false;  // no UTF-16 text without a byte-order mark
    } cases[] = {
        {"a bad checksum in line 3", with(2, 14, '0'), "", ""},
        {"a bad digit in line 2", with(1, 5, 'G'), "", ""},
        {"a character no ASCII one in line 2", with(1, 9, '\xFF'), "", ""},
        {"a bad digit in the last of 3000 lines, longer than the image", Join(many), "", ""},
        {"a stray byte after the end record", Join(records), "\xFF", "x"},
        {"a stray Ctrl-Z byte after the end record", Join(records), "\xFF", "\x1A"},
        {"a stray line-end byte after the end record", Join(records), "\xFF", "\n"},
        {"a Ctrl-Z after the end record", Join(records) + "\x1A", "", ""},
        {"text after the end record", Join(records) + "built by make\r\n", "", ""},
        {"no end record", Join({records[0], records[1], records[2]}), "", ""},
        {"records after a NUL in line 3", Join({records[0], records[1]}) + std::string(1, '\0') + Join(records), "",
         ""},
        {"S-records, a bad checksum in line 2",
         Join({SRec('1', 0x10, 2, {0xAB}), SRec('1', 0x11, 2, {0xCD}).substr(0, 10) + "00", "S9030000FC"}), "", ""},
        {"Atmel generic", Join({"000010:1234", "000011:5678"}), "", "", true},
        {"Atmel generic 8-bit", Join({"0010:12", "0011:34"}), "", "", true},
        {"Atmel generic, an address outside the image in line 2", Join({"000010:1234", "000900:5678"}), "", "",
         true},
        {"BST", Join({"01010101", "11110000"}), "", "", true},
        {"BST with NUL padding", Join({"01010101", "11110000"}) + std::string(4, '\0'), "", "", true},
        {"Atmel generic, one line too long", Join({"000010:1234", "000011:56789"}), "", "", true},
        {"BST, then other text after a NUL", Join({"01010101", "11110000"}) + std::string("\0ab", 3), "", "", true},
        {"lines that start like S-records", "S1 ready\r\nS2 busy\r\n", "", "", true},
    };
    TempDir dir;
    const std::string name = dir.File("u.hex");
    const auto before = [] {
        THexList image = Sized(256);
        image.SetValue(3, 0x42);
        image.FileName = "before";
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(name, c.text + c.tail8);
        THexList twin = before();
        TLoadReport want;
        const int result = TFileLoader::LoadImageFile(name, twin, &want);
        const int wantType = TFileLoader::DetectFileType(name);
        ASSERT_NE(want.FileType, ftBinary) << "the 8-bit twin is text";
        for (bool bigEndian : {false, true})
            for (bool mark : {false, true}) {
                SCOPED_TRACE(std::string(bigEndian ? "BE" : "LE") + (mark ? " with a mark" : ""));
                const std::string bytes = Utf16(c.text, bigEndian, mark) + c.tail16;
                WriteFile(name, bytes);
                const std::string prefix = name + (bigEndian ? " (UTF-16BE text)" : " (UTF-16LE text)");
                auto named = [&](std::string message) { return message.replace(0, name.size(), prefix); };
                THexList image = before();
                TLoadReport report;
                const int got = TFileLoader::LoadImageFile(name, image, &report);
                if (c.markOnly && !mark) {
                    EXPECT_EQ(got, 0) << report.Error;
                    EXPECT_EQ(report.FileType, ftBinary);
                    EXPECT_EQ(image.Data(), DataWith(256, 0, {bytes.begin(), bytes.end()}));
                    continue;
                }
                EXPECT_EQ(got, result);
                EXPECT_EQ(report.FileType, want.FileType);
                EXPECT_EQ(report.Error, want.Error.empty() ? "" : named(want.Error));
                std::vector<std::string> warnings;
                for (const std::string& w : want.Warnings)
                    warnings.push_back(named(w));
                EXPECT_EQ(report.Warnings, warnings);
                EXPECT_EQ(image.Data(), twin.Data());
                EXPECT_EQ(image.FileName, twin.FileName);
                EXPECT_EQ(TFileLoader::DetectFileType(name), wantType);
            }
    }
}

// A UTF-16 text with a byte-order mark whose first record is damaged is
// text all the same, refused naming line 1 as its 8-bit twin is: every fault
// a record of any format can have, in either byte order, and the image left
// as it was.
TEST(TextFiles, Utf16TextWithADamagedFirstRecordIsRefusedAsIts8BitTwin)
{
    const std::string badDigit = ":10010000000102030405060708090A0B0C0D0EGF77";
    std::string cut = Intel(0, 0x10, {1, 2, 3, 4, 5, 6, 7, 8});
    cut.resize(cut.size() - 5);
    const std::vector<std::string> intel = {Intel(0, 0x20, {1, 2}), Intel(0, 0x30, {3}), IntelEnd};
    const std::vector<std::string> srec = {SRec('1', 0x20, 2, {1, 2}), SRec('1', 0x30, 2, {3}), "S9030000FC"};
    const std::vector<std::string> tek = {Tek(0x20, {1, 2}), Tek(0x30, {3}), "/00000000"};
    const std::vector<std::string> extTek = {ExtTek(0x20, 4, {1, 2}), ExtTek(0x30, 4, {3}), "%0E81E800000000"};
    const std::vector<std::string> atmel = {"000010:1234", "000011:5678"};
    struct Case {
        const char* what;
        std::string first;  // the damaged first record
        const std::vector<std::string>& rest;
    } cases[] = {
        {"Intel hex, a bad hex digit", badDigit, intel},
        {"Intel hex, a byte count that does not match", ":0400000001020304", intel},
        {"Intel hex, cut short", cut, intel},
        {"Intel hex, record type 06", Intel(6, 0, {}), intel},
        {"Intel hex, too short", ":000001FF", intel},
        {"Intel hex, an extended address record of the wrong size", Intel(4, 0, {0}), intel},
        {"Intel hex, an address beyond the image", Intel(0, 0x3FE, {1, 2, 3}), intel},
        {"Intel hex, a trailing blank", Intel(0, 0, {1, 2}) + " ", intel},
        {"S-records, type S4", SRec('4', 0, 2, {1}), srec},
        {"S-records, too short for its address", "S2030000FC", srec},
        {"S-records, a byte count that does not match", "S1050000010203F5", srec},
        {"S-records, an address beyond the image", SRec('2', 0x400, 3, {1}), srec},
        {"Tektronix, a wrong header checksum", "/0010030500112233" "06", tek},
        {"Tektronix, too short", "/0000", tek},
        {"Tektronix, an address beyond the image", Tek(0x3FF, {1, 2}), tek},
        {"Extended Tektronix, a length that does not match", "%0F6000012", extTek},
        {"Extended Tektronix, record type 5", "%0A5000000", extTek},
        {"Extended Tektronix, an address running past the record", "%0961E9123", extTek},
        {"Extended Tektronix, a huge address", ExtTek(0xFFFFFFFFFFFFFFull, 15, {1}), extTek},
        {"Atmel generic, a colon inside the address", "00:000:1234", atmel},
        {"Atmel generic, a word beyond the image", "000200:1234", atmel},
    };
    TempDir dir;
    const std::string name = dir.File("u.hex");
    const auto before = [] {
        THexList image = Sized(1024);
        image.SetValue(3, 0x42);
        image.SetStatus(3, ps_verified);
        image.FileName = "before";
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = {c.first};
        lines.insert(lines.end(), c.rest.begin(), c.rest.end());
        const std::string text = Join(lines);
        WriteFile(name, text);
        // The 8-bit twin as a load and as a binary load take it.
        const auto loads = {TFileLoader::LoadImageFile, TFileLoader::LoadBinaryFile};
        std::vector<std::string> want;
        for (auto load : loads) {
            THexList twin = before();
            TLoadReport report;
            ASSERT_EQ(load(name, twin, &report), -1);
            want.push_back(report.Error);
        }
        ASSERT_NE(want[0].find(": line 1: "), std::string::npos) << want[0];
        if (c.first == badDigit)
            EXPECT_EQ(want[0], name + ": damaged Intel hex file: line 1: bad hex digit 'G' in column 40");
        const int wantType = TFileLoader::DetectFileType(name);
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
            WriteFile(name, Utf16(text, bigEndian, true));
            const std::string prefix = name + (bigEndian ? " (UTF-16BE text)" : " (UTF-16LE text)");
            size_t k = 0;
            for (auto load : loads) {
                THexList image = before();
                const THexList was = image;
                TLoadReport report;
                EXPECT_EQ(load(name, image, &report), -1);
                EXPECT_EQ(report.Error, std::string(want[k++]).replace(0, name.size(), prefix));
                EXPECT_EQ(image.Data(), was.Data());
                EXPECT_EQ(image.Status(), was.Status());
                EXPECT_EQ(image.FileName, "before");
            }
            EXPECT_EQ(TFileLoader::DetectFileType(name), wantType);
        }
    }
}

// A UTF-8 byte-order mark is one only as a file's first bytes; after blanks
// it is characters of its line, which then holds no record. Whether the
// line lies inside the first block a file is read in or runs across its
// end, the mark itself too, and however short the reads are that deliver
// the file (a pipe, a network file system), the line is read alike.
TEST(TextFiles, AByteOrderMarkIsOneOnlyAtTheStartOfTheFile)
{
    const size_t block = 256 * 1024;
    const std::string records = Join({Intel(0, 0x10, {0xAB, 0xCD}), Intel(0, 0x12, {0xEF}), IntelEnd});
    const std::string noRecord = "not an image file of a known format: line 1: the line is no record of Intel hex, "
                                 "S-records, Tektronix, Atmel generic or BST";
    // Reads of 4093 bytes, but of `step` bytes from a little before the
    // mark's first byte (at markAt) to a little after it: the mark is cut
    // into pieces. None: reads as the system gives.
    struct Reads {
        const char* what;
        size_t step, shift;
    } reads[] = {
        {"reads as the system gives", 0, 0},
        {"one byte a read across the mark", 1, 0},
        {"two bytes a read across the mark", 2, 0},
        {"two bytes a read across the mark, one byte on", 2, 1},
    };
    TempDir dir;
    const std::string name = dir.File("m.hex");
    // Blanks in front: inside the first block, ending just before its end,
    // with the mark across it or just after it, and past it.
    for (size_t blanks : {size_t{0}, size_t{100}, block - 4, block - 2, block - 1, block, block + 6}) {
        for (bool markFirst : {true, false}) {
            if (blanks == 0 && !markFirst)
                continue;
            const std::string text = markFirst ? Bom + std::string(blanks, ' ') + records
                                               : std::string(blanks, ' ') + Bom + records;
            const size_t markAt = markFirst ? 0 : blanks;
            WriteFile(name, text);
            for (const Reads& r : reads) {
                SCOPED_TRACE(std::to_string(blanks) + (markFirst ? " blanks after the mark, " : " blanks, then the mark, ") +
                             r.what);
                const uintmax_t from = markAt >= 4 + r.shift ? markAt - 4 - r.shift : 0, to = markAt + 8;
                if (r.step > 0)
                    SetImageFileReadSize([&](uintmax_t at) {
                        return at < from ? static_cast<size_t>(std::min<uintmax_t>(4093, from - at))
                                         : at < to ? r.step : size_t{4093};
                    });
                THexList image = Sized(256);
                TLoadReport report;
                const int result = TFileLoader::LoadImageFile(name, image, &report);
                const int type = TFileLoader::DetectFileType(name);
                SetImageFileReadSize(nullptr);
                if (markFirst) {
                    EXPECT_EQ(result, 0) << report.Error;
                    EXPECT_EQ(report.FileType, ftIntel8MDS);
                    EXPECT_EQ(type, ftIntel8MDS);
                    EXPECT_EQ(image.Data(), DataWith(256, 0x10, {0xAB, 0xCD, 0xEF}));
                } else {
                    EXPECT_EQ(result, -1);
                    EXPECT_EQ(report.Error, name + ": " + noRecord);
                    EXPECT_EQ(type, 0);
                }
            }
        }
    }
}

// A binary file that changes between the reading that finds what it is and
// the one that stores it, or during either, is refused and the image stays
// as it was: replaced by another file, rewritten in place, truncated, cut
// short or grown. So is a text file cut short while it is read.
TEST(BinaryFiles, AFileThatChangesWhileItIsReadIsRefused)
{
    TempDir dir;
    const std::string name = dir.File("e.eep");
    std::mt19937 rng(7);
    std::string data(300 * 1024, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    data[0] = '\x01';
    std::string text;
    for (unsigned i = 0; text.size() < 300 * 1024; ++i)
        text += Intel(0, (i % 16) * 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) + "\r\n";
    text += IntelEnd + "\r\n";
    using Change = std::function<void()>;
    const Change replaced = [&] {
        WriteFile(name + ".new", Join({Intel(0, 0, {0x12}), IntelEnd}));
        std::filesystem::rename(name + ".new", name);
    };
    const Change rewritten = [&] {  // in place: the same file and size
        std::string other = data;
        other[5] ^= 0x55;
        std::fstream out(name, std::ios::in | std::ios::out | std::ios::binary);
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
    };
    const Change emptied = [&] { std::filesystem::resize_file(name, 0); };
    const Change cut = [&] { std::filesystem::resize_file(name, 100 * 1024); };
    const Change grown = [&] { std::filesystem::resize_file(name, 400 * 1024); };
    struct Case {
        const char* what;
        bool isText;
        int reading;      // the reading of the file at whose block the change comes
        uintmax_t at;     // the block's offset
        const Change* change;
        bool raw;         // loaded as binary whatever it is ("Binary" chosen)
    } cases[] = {
        {"replaced between the readings", false, 2, 0, &replaced, false},
        {"rewritten in place between the readings", false, 2, 0, &rewritten, false},
        {"truncated to nothing between the readings", false, 2, 0, &emptied, false},
        {"cut short during the second reading", false, 2, 256 * 1024, &cut, false},
        {"grown during the second reading", false, 2, 256 * 1024, &grown, false},
        {"cut short during the first reading", false, 1, 256 * 1024, &cut, false},
        {"truncated to nothing before its one reading as binary", false, 1, 0, &emptied, true},
        {"cut short during its one reading as binary", false, 1, 256 * 1024, &cut, true},
        {"a text cut short while it is read", true, 1, 256 * 1024, &cut, false},
        {"a text replaced while it is read", true, 1, 256 * 1024, &replaced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto loads = c.raw ? std::vector{TFileLoader::LoadRawFile}
                                 : std::vector{TFileLoader::LoadImageFile, TFileLoader::LoadBinaryFile};
        for (auto load : loads) {
            if (c.isText && load == TFileLoader::LoadBinaryFile)
                continue;
            WriteFile(name, c.isText ? text : data);
            // Written a while ago: a change now gives it another time.
            const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
            std::filesystem::last_write_time(name, anHourAgo);
            bool changed = false;
            SetImageFileReadHook([&](const std::string& file, int reading, uintmax_t at) {
                if (file == name && reading == c.reading && at == c.at && !changed) {
                    changed = true;
                    (*c.change)();
                }
            });
            THexList image = Sized(512 * 1024);
            image.SetValue(3, 0x42);
            image.SetStatus(3, ps_verified);
            image.FileName = "before";
            const THexList was = image;
            TLoadReport report;
            const int result = load(name, image, &report);
            SetImageFileReadHook(nullptr);
            EXPECT_TRUE(changed);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(report.Error, name + ": the file changed while it was read");
            EXPECT_EQ(image.Data(), was.Data());
            EXPECT_EQ(image.Status(), was.Status());
            EXPECT_EQ(image.FileName, "before");
        }
    }
    // Unchanged, the same file loads.
    WriteFile(name, data);
    THexList image = Sized(512 * 1024);
    TLoadReport report;
    ASSERT_EQ(TFileLoader::LoadImageFile(name, image, &report), 0) << report.Error;
    EXPECT_EQ(image.Data(), DataWith(512 * 1024, 0, {data.begin(), data.end()}));
}

// Binary files load raw, also when they start with what text formats
// accept, and bytes after a NUL make a file binary: an EEPROM image whose
// first word is 10 or 13 is not an empty text file.
TEST(BinaryFiles, BytesThatNoTextHoldsMakeAFileBinary)
{
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"first word 10", std::string("\x0A\x00\x01\x02\xFF\xFF", 6)},
        {"first word 13", std::string("\x0D\x00\x01\x02\xFF\xFF", 6)},
        {"line end and NUL padding only", std::string("\x0A\x00\x00\x00\x00\x00", 6)},
        {"byte-order mark then binary", Bom + "\x01\x80\xFE"},
        {"a blank then binary", std::string(" \x01\x02\x03", 4)},
        {"lower-case s then binary", std::string("s1\x00\xC0", 4)},
        {"colon then 0xFF", std::string(":\xFF\xFF\xFF", 4)},
        {"bytes that are not UTF-8", "abc\xC0\xC1"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.File("e.bin");
        WriteFile(name, c.bytes);
        EXPECT_LE(TFileLoader::DetectFileType(name), 0);
        THexList image = Sized(64);
        TLoadReport report;
        ASSERT_EQ(TFileLoader::LoadBinaryFile(name, image, &report), 0) << report.Error;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            ASSERT_EQ(image.GetValue(static_cast<int>(i)), static_cast<uint8_t>(c.bytes[i])) << i;
        EXPECT_EQ(image.GetValue(static_cast<int>(c.bytes.size())), 0xFF);
        THexList again = Sized(64);
        ASSERT_EQ(TFileLoader::LoadImageFile(name, again, &report), 0) << report.Error;
        EXPECT_EQ(report.FileType, ftBinary);
        EXPECT_EQ(again.Data(), image.Data());
        // A text load refuses binary data.
        EXPECT_EQ(TFileLoader::LoadFromFile(name, again, 0, &report), -1);
        EXPECT_EQ(report.Error, name + ": the file holds binary data, not text");
    }
}

// A binary file larger than the image is refused for its size, a text file
// for what is wrong with its text, whatever its size.
TEST(BinaryFiles, WhatAFileIsIsFoundBeforeItsSize)
{
    TempDir dir;
    const std::string eeprom = dir.File("big.eep");
    std::string bytes(600, '\xFF');
    bytes[0] = '\x0A';
    bytes[1] = '\x00';
    WriteFile(eeprom, bytes);
    THexList image = Sized(512);
    TLoadReport report;
    EXPECT_EQ(TFileLoader::LoadImageFile(eeprom, image, &report), -1);
    EXPECT_EQ(report.Error, eeprom + ": the file holds 600 bytes, more than the 512 bytes of the image");
    EXPECT_TRUE(report.TooLarge);
    EXPECT_EQ(TFileLoader::LoadBinaryFile(eeprom, image, &report), -1);
    EXPECT_TRUE(report.TooLarge);

    // A text of 258 lines, far longer than the image, with one bad line.
    std::vector<std::string> lines;
    for (unsigned i = 0; i < 300; ++i)
        lines.push_back(Intel(0, (i % 32) * 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    lines[257] += "X";
    const std::string hex = dir.File("x.hex");
    WriteFile(hex, Join(lines));
    for (auto load : {TFileLoader::LoadImageFile, TFileLoader::LoadBinaryFile}) {
        EXPECT_EQ(load(hex, image, &report), -1);
        EXPECT_EQ(report.Error, hex + ": damaged Intel hex file: line 258: bad hex digit 'X' in column 44");
        EXPECT_FALSE(report.TooLarge);
    }
}

// A file of nothing but line ends is read line by line without keeping the
// lines. It holds no record of any format: it is binary data, here longer
// than the image.
TEST(TextFiles, ManyLineEndsAreReadWithoutKeepingLines)
{
    TempDir dir;
    const std::string name = dir.File("ends.hex");
    std::string text(3u * 1024 * 1024 / 2, '\n');
    text[1024 * 1024] = '\r'; // a CR LF pair
    WriteFile(name, text);
    EXPECT_EQ(TFileLoader::DetectFileType(name), ftAutoDetect);
    THexList image = Sized(0x100);
    TLoadReport report;
    ASSERT_EQ(TFileLoader::LoadImageFile(name, image, &report), -1);
    EXPECT_TRUE(report.TooLarge) << report.Error;

    // A record after them still counts, with its line number.
    WriteFile(name, text + "0000:12\r\n000010:1234\r\n");
    EXPECT_EQ(TFileLoader::LoadImageFile(name, image, &report), -1);
    EXPECT_EQ(report.Error, name + ": damaged Atmel generic file: line " + std::to_string(text.size() + 1) +
                                ": 8-bit and 16-bit lines are mixed");
}

// Lines that run across the blocks a file is read in, CR LF pairs split
// between two blocks, and lines far longer than any record.
TEST(TextFiles, LinesAcrossReadBlocks)
{
    TempDir dir;
    const std::string name = dir.File("blocks.s");
    THexList image = Sized(0x80000);
    for (int a = 0; a < image.Size(); ++a)
        image.SetValue(a, static_cast<uint8_t>(a * 7 + a / 251));
    ASSERT_EQ(TFileLoader::SaveToFile(name, image, stMotorola), 0);
    const std::string text = ReadFile(name);
    // Files are read in blocks of 256 KiB: blanks in front of the first record
    // move a CR to the last byte of the first block, then to the first of the
    // second (its LF follows in the next block, or the CR LF pair is split).
    const size_t block = 1u << 18;
    ASSERT_GT(text.size(), block + 100);
    const size_t cr = text.rfind('\r', block - 1);
    const size_t pad = block - 1 - cr;
    for (size_t blanks : {size_t{0}, pad, pad + 1, pad + 2}) {
        WriteFile(name, std::string(blanks, ' ') + text);
        THexList back = Sized(0x80000);
        TLoadReport report;
        ASSERT_EQ(TFileLoader::LoadImageFile(name, back, &report), 0) << report.Error;
        EXPECT_EQ(back.Data(), image.Data()) << blanks;
    }
    // A line of 5000 characters is refused at once, by any format.
    WriteFile(name, Join({SRec('1', 0, 2, {1}), "S1" + std::string(5000, '0')}));
    THexList back = Sized(0x100);
    TLoadReport report;
    EXPECT_EQ(TFileLoader::LoadImageFile(name, back, &report), -1);
    EXPECT_EQ(report.Error, name + ": damaged Motorola S-record file: line 2: a line of 5002 characters is no record");
}

// A line is read the same wherever the blocks a file is read in fall: a
// BST line of thousands of blanks and eight bits that crosses the end of the
// first block (in its blanks, at its first bit, in its bits) loads as the
// same line inside a block does, and with a ninth bit it is refused alike;
// in 8-bit text and in UTF-16 text.
TEST(TextFiles, ALongLineIsReadTheSameWhereverTheBlocksFall)
{
    TempDir dir;
    const std::string name = dir.File("long.bst");
    const size_t block = 256 * 1024;
    auto load = [&](const std::string& bytes) {
        WriteFile(name, bytes);
        THexList image = Sized(256);
        TLoadReport report;
        const int result = TFileLoader::LoadImageFile(name, image, &report);
        return std::tuple(result, report.Error, report.FileType, image.Data());
    };
    for (bool utf16 : {false, true})
        for (size_t blanks : {size_t{8192}, size_t{9000}, size_t{20000}})
            for (const char* bits : {"11111111", "111111110"}) {
                if (utf16 && bits[8] != '\0')
                    continue;  // UTF-16 text that is not whole BST is binary data
                SCOPED_TRACE(std::to_string(blanks) + " blanks and " + bits + (utf16 ? ", UTF-16" : ""));
                const std::string longLine = std::string(blanks, ' ') + bits + "\r\n";
                // A first line of pad blanks moves the long line (line 102).
                auto file = [&](size_t pad) {
                    std::string text = std::string(pad, ' ') + "00000000\r\n";
                    for (int k = 0; k < 100; ++k)
                        text += "00000000\r\n";
                    text += longLine + "01010101\r\n";
                    return utf16 ? Utf16(text, false, true) : text;
                };
                const auto inside = load(file(0));
                ASSERT_LT(file(0).size(), block);
                if (bits[8] == '\0') {
                    ASSERT_EQ(std::get<0>(inside), 0) << std::get<1>(inside);
                    EXPECT_EQ(std::get<3>(inside)[101], 0xFF);
                    EXPECT_EQ(std::get<3>(inside)[102], 0x55);
                } else {
                    EXPECT_EQ(std::get<0>(inside), -1);
                    EXPECT_NE(std::get<1>(inside).find("line 102: a BST line holds exactly eight bits"),
                              std::string::npos)
                        << std::get<1>(inside);
                }
                // The first block ends this far into the long line.
                const size_t before = 1010;  // the lines in front, less the pad
                const size_t chars = utf16 ? (block - 2) / 2 : block;
                for (size_t at : {size_t{1}, blanks / 2, blanks, blanks + 4}) {
                    SCOPED_TRACE("the block ends " + std::to_string(at) + " characters into the line");
                    const std::string bytes = file(chars - before - at);
                    ASSERT_GT(bytes.size(), block);
                    EXPECT_EQ(load(bytes), inside);
                }
            }
}

// The cases of a user's "Load file": what a file is decides how it is read,
// not what follows the end of its text, and a damaged record is refused.
// Every failed load leaves the image as it was.
TEST(ImageFiles, TableOfFilesAsALoadReadsThem)
{
    const std::string intel = Intel(0, 0, {0x12}) + "\r\n" + IntelEnd + "\r\n";  // ":0100000012ED"
    const std::string srec = Join({SRec('1', 0, 2, {0x12}), "S9030000FC"});
    std::string badIntel = intel;
    badIntel.replace(11, 2, "EE");
    std::string badS = SRec('1', 0x10, 2, {0x34});
    const std::string badSum = badS.substr(badS.size() - 2);
    badS.replace(badS.size() - 2, 2, "00");
    std::string badTek = Tek(0, {0x12, 0x34});
    const std::string tekSum = badTek.substr(badTek.size() - 2);
    badTek.replace(badTek.size() - 2, 2, "FF");
    std::string badExt = ExtTek(0, 2, {0x12});
    const std::string extSum = badExt.substr(4, 2);
    badExt.replace(4, 2, "00");
    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        bool raw;                  // read with LoadRawFile (the user chose Binary)
        int type;                  // the format read; 0: the load fails
        std::vector<uint8_t> data; // the image's first bytes after the load
        std::string outcome;       // the error, or the warnings joined by "|"
    } cases[] = {
        {"Intel hex, then Ctrl-Z and a line end", "a.hex", intel + "\x1A\r\n", false, 1, {0x12, 0xFF}, ""},
        {"Intel hex, then NUL padding", "a.hex", intel + std::string(40, '\0'), false, 1, {0x12, 0xFF}, ""},
        {"Intel hex, then NUL padding and other bytes", "a.hex", intel + nul + nul + "garbage", false, 1, {0x12, 0xFF},
         "ignored 9 bytes after the end record"},
        {"Intel hex, then a control character", "a.hex", intel + "\x01", false, 1, {0x12, 0xFF},
         "ignored 1 byte after the end record"},
        {"Intel hex, then bytes that are not UTF-8", "a.hex", intel + "\xC0\xFF\xFE", false, 1, {0x12, 0xFF},
         "ignored 3 bytes after the end record"},
        {"Intel hex without end record, then NUL and other bytes", "a.hex", Intel(0, 0, {0x12}) + "\r\n" + nul + "\x05",
         false, 1, {0x12, 0xFF},
         "no end record; the file may be truncated|ignored 2 bytes after the end of the text (a NUL or Ctrl-Z)"},
        {"S-records, then Ctrl-Z and a line end", "a.s", srec + "\x1A\r\n", false, 4, {0x12, 0xFF}, ""},
        {"S-records, then text after S9", "a.s", srec + "; end\r\n", false, 4, {0x12, 0xFF},
         "ignored 7 bytes after the end record"},
        {"Intel hex with a wrong checksum, then Ctrl-Z", "a.hex", badIntel + "\x1A\r\n", false, 0, {0x42, 0xFF},
         "damaged Intel hex file: line 1: checksum EE, expected ED"},
        {"S-records with a wrong checksum in line 2", "a.s", Join({SRec('1', 0, 2, {0x12}), badS, "S9030000FC"}), false,
         0, {0x42, 0xFF}, "damaged Motorola S-record file: line 2: checksum 00, expected " + badSum},
        {"Tektronix with a wrong data checksum", "a.tek", Join({badTek, "/00000000"}), false, 0, {0x42, 0xFF},
         "damaged Tektronix file: line 1: checksum FF, expected " + tekSum},
        {"Extended Tektronix with a wrong checksum", "a.tek", Join({badExt, "%0E81E800000000"}), false, 0, {0x42, 0xFF},
         "damaged Extended Tektronix file: line 1: checksum 00, expected " + extSum},
        {"printable bytes, chosen as Binary", "strings.eep", "ON\r\nOFF\r\n", true, ftBinary, {'O', 'N', '\r', '\n'},
         ""},
        {"printable bytes in a .bin file", "strings.BIN", "ON\r\nOFF\r\n", false, ftBinary, {'O', 'N', '\r', '\n'}, ""},
        {"hex text in a .bin file", "hex.bin", "1A2B", false, ftBinary, {'1', 'A', '2', 'B'}, ""},
        {"Intel hex in a .bin file", "a.bin", intel, false, ftBinary, {':', '0', '1'}, ""},
        {"Intel hex, chosen as Binary", "a.hex", intel, true, ftBinary, {':', '0', '1'}, ""},
        {"hex text", "hex.txt", "1A2B", false, ftBinary, {0x1A, 0x2B, 0xFF}, ""},
        {"an EEPROM image whose first word is 10", "e.eep", std::string("\x0A\x00\x01", 3), false, ftBinary,
         {0x0A, 0x00, 0x01, 0xFF}, ""},
        // A NUL or Ctrl-Z that cuts the first record, with records after it:
        // damaged, not binary. Binary data whose NUL no record follows stays binary.
        {"a NUL inside the first S-record", "a.s", srec.substr(0, 6) + nul + srec.substr(7), false, 0, {0x42, 0xFF},
         "damaged Motorola S-record file: line 1: the text is cut by a NUL and records follow it: the file is damaged"},
        {"a Ctrl-Z for the first record's ':', a blank line, then records", "a.hex", "\x1A" + intel.substr(1, 12) + "\r\n" + intel.substr(13),
         false, 0, {0x42, 0xFF},
         "damaged Intel hex file: line 1: the text is cut by a Ctrl-Z and records follow it: the file is damaged"},
        {"a colon, a NUL and no record after it", "e.eep", std::string(":1\0\x01\x02:0\r\n", 9), false, ftBinary,
         {':', '1', 0x00, 0x01}, ""},
        // A byte-order mark alone makes no text.
        {"a byte-order mark and only line ends", "e.eep", std::string("\xFF\xFE\x0D\x00\x0A\x00", 6), false, ftBinary,
         {0xFF, 0xFE, 0x0D, 0x00, 0x0A}, ""},
    };
    ASSERT_FALSE(TFileLoader::IgnoreChecksums);
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.File(c.name);
        WriteFile(name, c.bytes);
        THexList image = Sized(0x100);
        image.SetValue(0, 0x42);
        image.FileName = "before";
        TLoadReport report;
        const int result = c.raw ? TFileLoader::LoadRawFile(name, image, &report)
                                 : TFileLoader::LoadImageFile(name, image, &report);
        for (size_t i = 0; i < c.data.size(); ++i)
            EXPECT_EQ(image.GetValue(static_cast<int>(i)), c.data[i]) << "byte " << i;
        if (c.type == 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(report.Error, name + ": " + c.outcome);
            EXPECT_EQ(image.FileName, "before");
            continue;
        }
        ASSERT_EQ(result, 0) << report.Error;
        EXPECT_EQ(report.FileType, c.type);
        EXPECT_EQ(image.FileName, name);
        std::string warnings;
        for (const std::string& w : report.Warnings)
            warnings += (warnings.empty() ? "" : "|") + w.substr(name.size() + 2);
        EXPECT_EQ(warnings, c.outcome);
        if (c.type != ftBinary && !c.raw) {
            // Detection, which callers run before a text load, names the format too.
            EXPECT_EQ(TFileLoader::DetectFileType(name), c.type);
        }
    }
}
