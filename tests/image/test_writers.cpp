// Image file writers: golden files, the forms' limits, save types and safe
// replacement of the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>

#include "core/image/FileLoader.h"
#include "core/image/FileWriters.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/FileSizeLimit.h"
#include "tests/image/ImageTestUtil.h"

using namespace imgtest;

namespace {

const std::string DataDir = IMAGE_TEST_DATA;

// A memory figure of this process from /proc/self/status ("VmRSS:",
// "VmHWM:"), in KiB; -1 when it is not there.
[[maybe_unused]] long MemoryLine(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    const std::string format = std::string(key) + " %ld kB";
    while (f && kib < 0 && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kib) != 1)
            kib = -1;
    if (f)
        std::fclose(f);
    return kib;
}

// 1 KiB: a line with one 0x00 byte, a line with 0x00 at both ends, the
// single byte 0x12 at 0x20, a full line, and the very last byte.
THexList SmallImage()
{
    THexList h = Sized(1024);
    h.SetValue(0x00, 0x00);
    h.SetValue(0x10, 0x00);
    h.SetValue(0x1F, 0x00);
    h.SetValue(0x20, 0x12);
    for (int i = 0; i < 16; ++i)
        h.SetValue(0x50 + i, static_cast<uint8_t>(i * 17));
    h.SetValue(0x3FF, 0xA5);
    return h;
}

// No 0xFF byte: every line is a record, every byte a generic line (the
// longest texts).
THexList NoBlankByte(int size)
{
    THexList h = Sized(size);
    for (int a = 0; a < h.Size(); ++a)
        h.SetValue(a, static_cast<uint8_t>(a % 255));
    return h;
}

// 128 KiB used above 64 KiB: a record across the 64 KiB line and the end.
THexList LargeImage()
{
    THexList h = Sized(0x20000);
    h.SetValue(0, 1);
    h.SetValue(1, 2);
    h.SetValue(2, 3);
    for (int i = 0; i < 16; ++i)
        h.SetValue(0xFFF8 + i, static_cast<uint8_t>(0xC0 + i));
    h.SetValue(0x1FFF3, 0x7E);
    return h;
}

std::string Saved(THexList& image, int type, TLoadReport* report = nullptr)
{
    TempDir dir;
    const std::string name = dir.File("out");
    TLoadReport local;
    int r = TFileLoader::SaveToFile(name, image, type, report ? report : &local);
    EXPECT_EQ(r, 0) << (report ? report : &local)->Error;
    return ReadFile(name);
}

void CheckGolden(const std::string& text, const std::string& golden)
{
    const std::string path = DataDir + "/" + golden;
    if (std::getenv("QUELTA_UPDATE_GOLDEN")) {
        WriteFile(path, text);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(text, ReadFile(path)) << golden;
}

} // namespace

TEST(FileWriters, GoldenFiles)
{
    struct Case {
        int type;
        const char* small;
        const char* large; // nullptr: not written for the large image
    } cases[] = {
        {stIntel, "small.hex", "large.hex"},
        {stMotorola, "small.s", "large.s"},
        {stExtTektronix, "small.etek", "large.etek"},
        {stTektronix, "small.tek", nullptr},
        {stAtmelGeneric16, "small.gen16", "large.gen16"},
        {stAtmelGeneric8, "small.gen8", nullptr},
        {stAtmelBST, "small.bst", nullptr},
    };
    THexList small = SmallImage(), large = LargeImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.small);
        CheckGolden(Saved(small, c.type), c.small);
        if (c.large)
            CheckGolden(Saved(large, c.type), c.large);
    }
}

TEST(FileWriters, RecordsOfTheDocumentedCases)
{
    THexList blank = Sized(256);
    EXPECT_EQ(Saved(blank, stIntel), ":00000001FF\r\n");
    std::string bst;
    for (int i = 0; i < 256; ++i)
        bst += "11111111\r\n";
    EXPECT_EQ(Saved(blank, stAtmelBST), bst);
    EXPECT_EQ(Saved(blank, stMotorola), "S9030000FC\r\n");
    EXPECT_EQ(Saved(blank, stExtTektronix), "%0E81E800000000\r\n");
    EXPECT_EQ(Saved(blank, stTektronix), "/00000000\r\n");
    EXPECT_EQ(Saved(blank, stAtmelGeneric16), "");
    EXPECT_EQ(Saved(blank, stEmpty), "");

    THexList one = Sized(256);
    one.SetValue(0x20, 0x12);
    EXPECT_EQ(Saved(one, stIntel), ":0100200012CD\r\n:00000001FF\r\n");
    EXPECT_EQ(Saved(one, stMotorola), "S104002012C9\r\nS9030000FC\r\n");
    EXPECT_EQ(Saved(one, stTektronix), "/002001031203\r\n/00000000\r\n");
    EXPECT_EQ(Saved(one, stAtmelGeneric8), "0020:12\r\n");
    EXPECT_EQ(Saved(one, stAtmelGeneric16), "000010:FF12\r\n");

    THexList large = LargeImage();
    std::vector<std::string> intel = TFileLoader::SplitLines(Saved(large, stIntel));
    ASSERT_GE(intel.size(), 4u);
    EXPECT_EQ(intel.front(), ":020000040000FA");
    EXPECT_EQ(intel.back(), ":00000001FF");
    auto page1 = std::find(intel.begin(), intel.end(), ":020000040001F9");
    ASSERT_NE(page1, intel.end());
    EXPECT_EQ(page1[-1].substr(0, 9), ":10FFF000"); // the line below 64 KiB, its leading 0xFF bytes kept
    EXPECT_EQ(page1[1].substr(0, 9), ":08000000"); // addresses start from 0000 again
    EXPECT_EQ(Saved(large, stIntel), Saved(large, stIntelFull));

    std::vector<std::string> s = TFileLoader::SplitLines(Saved(large, stMotorola));
    EXPECT_EQ(s.front().substr(0, 2), "S1");
    EXPECT_EQ(s.back(), "S9030000FC");
    EXPECT_EQ(s[s.size() - 2].substr(0, 10), "S20801FFF0");
}

// The text of every form, on images with every shape of line (blank lines,
// trailing and inner 0xFF bytes, data above 64 KiB, a size that is no
// multiple of 16, a blank value other than 0xFF), byte for byte as the
// writers have written it since these lengths and FNV-1a hashes were taken.
TEST(FileWriters, EveryFormKeepsItsTextByteForByte)
{
    struct Case {
        int image;
        int type;
        size_t size;
        uint64_t hash;
    } cases[] = {
        {0, stIntel, 156464, 0x9164CE60B6B5C7A4ull},
        {0, stMotorola, 152838, 0x49CDA3B1FDAF7009ull},
        {0, stExtTektronix, 160093, 0xAC5D5FB21D23CDCEull},
        {0, stTektronix, 156462, 0x6536064F46EEB6ACull},
        {0, stAtmelGeneric16, 358462, 0x534AC37B79C46069ull},
        {0, stAtmelGeneric8, 467847, 0x99BDA1032DC3C7F0ull},
        {0, stAtmelBST, 655360, 0xDA80F77D7C343EE2ull},
        {1, stIntel, 2464435, 0xBCA3414BE6CB054Dull},
        {1, stMotorola, 2514248, 0x0B1B3199840C7D59ull},
        {1, stExtTektronix, 2521473, 0xADFEED8F4C2EA5D3ull},
        {1, stAtmelGeneric16, 5639452, 0x85A23A605E2C3721ull},
        {1, stAtmelBST, 10485760, 0xB830C31F74F32BB7ull},
        {2, stIntel, 2369, 0x394FBCFFED5BE3A1ull},
        {2, stMotorola, 2312, 0x2D03D300509A6CB0ull},
        {2, stExtTektronix, 2429, 0x1322AD69BC1B0F43ull},
        {2, stTektronix, 2367, 0x8FFC91AA7130A6AEull},
        {2, stAtmelGeneric16, 5304, 0x3FBC04FC61984625ull},
        {2, stAtmelGeneric8, 6876, 0x6C192367B09B1017ull},
        {2, stAtmelBST, 10000, 0x41154EBF65695834ull},
        {3, stIntel, 19297, 0xE87243F2E7C0E8E7ull},
        {3, stMotorola, 18850, 0xE643247F891B015Dull},
        {3, stExtTektronix, 19747, 0xCA0A6DCB2E019AC5ull},
        {3, stTektronix, 19295, 0x37E618A76F991DCCull},
        {3, stAtmelGeneric16, 44291, 0x1D0F1DA0282554F9ull},
        {3, stAtmelGeneric8, 57159, 0x45B2AAB361931FFDull},
        {3, stAtmelBST, 81920, 0xC1BBE3D16BE673C5ull},
    };
    THexList images[] = {PatternImage(0x10000, 3), PatternImage(0x100000, 4), PatternImage(1000, 5),
                         PatternImage(0x2000, 6)};
    images[3].Blank = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("image " + std::to_string(c.image) + " type " + std::to_string(c.type));
        const std::string text = Saved(images[c.image], c.type);
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char b : text)
            hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(text.size(), c.size);
        EXPECT_EQ(hash, c.hash);
    }
}

// Each writer reserves what its text needs at most and fills that buffer
// once: no text is copied into a bigger buffer on the way, also for images
// whose every line or byte is a record (the longest texts).
TEST(FileWriters, EveryFormFillsOneBufferWithoutMovingIt)
{
    THexList full = NoBlankByte(0x10000);
    THexList images[] = {std::move(full), PatternImage(0x10000, 7), PatternImage(1000, 8), LargeImage(), Sized(64)};
    const int forms[] = {stIntel,          stMotorola,      stExtTektronix, stTektronix,
                         stAtmelGeneric16, stAtmelGeneric8, stAtmelBST};
    for (int i = 0; i < 5; ++i)
        for (int type : forms) {
            if (i == 3 && (type == stTektronix || type == stAtmelGeneric8))
                continue; // above 64 KiB: refused
            SCOPED_TRACE("image " + std::to_string(i) + " type " + std::to_string(type));
            EXPECT_EQ(BuildImageText(images[i], type).Moves(), 0);
        }
}

// A save hands its text on in pieces of a bounded size: they are the whole
// text in order, whichever record a piece ends before.
TEST(FileWriters, EveryFormStreamsItsTextInBoundedPieces)
{
    THexList full = NoBlankByte(0x10000);
    THexList images[] = {std::move(full), PatternImage(0x10000, 9), PatternImage(1000, 10), LargeImage(), Sized(64)};
    const int forms[] = {stIntel,          stMotorola,      stExtTektronix, stTektronix,
                         stAtmelGeneric16, stAtmelGeneric8, stAtmelBST,     stEmpty};
    for (size_t pieceChars : {size_t{100}, size_t{4099}, TTextEncoder::PieceChars})
        for (int i = 0; i < 5; ++i)
            for (int type : forms) {
                if (i == 3 && (type == stTektronix || type == stAtmelGeneric8))
                    continue; // above 64 KiB: refused
                SCOPED_TRACE("pieces of " + std::to_string(pieceChars) + ", image " + std::to_string(i) + " type " +
                             std::to_string(type));
                std::string streamed;
                size_t largest = 0, pieces = 0;
                TTextEncoder out(
                    [&](std::string_view piece) {
                        streamed += piece;
                        largest = std::max(largest, piece.size());
                        pieces += !piece.empty();
                    },
                    pieceChars);
                WriteImageText(images[i], type, out);
                out.Flush();
                const TTextEncoder built = BuildImageText(images[i], type);
                const std::string_view whole = built.Text();
                EXPECT_TRUE(streamed == whole) << streamed.size() << " characters streamed of " << whole.size();
                EXPECT_LE(largest, pieceChars);
                EXPECT_GE(pieces, whole.size() / pieceChars);
            }
}

// Each form's address field has a reach; data beyond it is refused before a
// character is written, naming the first record that would not fit (the
// start of its 16-byte line; the byte, or the word's first byte, for the
// Atmel generic forms). Data up to the reach, and blank lines beyond it, are
// written.
TEST(FileWriters, EveryFormRefusesDataBeyondItsAddressField)
{
    struct Case {
        int type;
        int reach;       // the highest address the field holds
        int beyond;      // a data byte past it
        std::string error;
    } cases[] = {
        {stTektronix, 0xFFFF, 0x10013,
         "Tektronix files hold addresses up to 0xFFFF only; the image holds data at 0x10010"},
        {stAtmelGeneric8, 0xFFFF, 0x10013,
         "Atmel Generic 8-bit files hold addresses up to 0xFFFF only; the image holds data at 0x10013"},
        {stExtTektronix, 0xFFFFF, 0x100025,
         "Extended Tektronix files hold addresses up to 0xFFFFF only; the image holds data at 0x100020"},
        {stMotorola, 0xFFFFFF, 0x100001A,
         "Motorola S2 files hold addresses up to 0xFFFFFF only; the image holds data at 0x1000010"},
        {stAtmelGeneric16, 0x1FFFFFF, 0x2000005,
         "Atmel Generic 16-bit files hold addresses up to word 0xFFFFFF only; the image holds data at 0x2000004"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        THexList image = Sized(c.beyond + 0x30);
        image.SetValue(c.reach, 0x00);
        image.SetValue(c.beyond + 0x20, 0xFF); // beyond, but blank: no record
        TLoadReport report;
        const std::string name = dir.File("image");
        ASSERT_EQ(TFileLoader::SaveToFile(name, image, c.type, &report), 0) << report.Error;
        image.SetValue(c.beyond, 0x00);
        image.SetValue(c.beyond + 1, 0x00);
        EXPECT_EQ(TFileLoader::SaveToFile(name, image, c.type, &report), 1);
        EXPECT_EQ(report.Error, name + ": " + c.error);
        TTextEncoder out([](std::string_view) { ADD_FAILURE() << "text written"; });
        EXPECT_THROW(WriteImageText(image, c.type, out), EFileLoader);
        EXPECT_EQ(out.Text(), "");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1); // no temporaries
}

// A disk that fills half-way through a long text: the old file stays.
TEST(FileWriters, ASaveThatCannotBeWrittenWhollyLeavesTheOldFile)
{
    TempDir dir;
    const std::string name = dir.File("flash.hex");
    WriteFile(name, "the old file");
    THexList image = PatternImage(0x40000, 11); // some 700,000 characters of Intel hex
    TLoadReport report;
    {
        FileSizeLimit full(300000);
        EXPECT_EQ(TFileLoader::SaveToFile(name, image, stIntel, &report), 1);
    }
    EXPECT_EQ(report.Error, name + ": cannot write the file: File too large");
    EXPECT_EQ(ReadFile(name), "the old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1); // no temporaries
}

// Saving a large image adds a bounded amount to the process's memory, not
// its text (some 5.6 MiB of Intel hex here), measured in a child process
// whose peak is reset before the save.
TEST(FileWriters, ASaveHoldsOnlyAPieceOfItsTextAtATime)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory aside and maps shadow memory: "
                    "the optimised build measures this";
#else
    TempDir dir;
    const std::string name = dir.File("flash.hex");
    const std::string grown = RunInChild([&] {
        THexList image = Sized(2 << 20);
        std::mt19937 rng(12);
        for (uint8_t& b : std::span(image.DataPtr(0, image.Size()), static_cast<size_t>(image.Size())))
            b = static_cast<uint8_t>(rng());
        THexList small = PatternImage(0x1000);
        TLoadReport report;
        if (TFileLoader::SaveToFile(name, small, stIntel, &report) != 0) // the code of a save, paged in
            return report.Error;
        FILE* refs = std::fopen("/proc/self/clear_refs", "w");
        if (!refs || std::fputs("5", refs) < 0 || std::fclose(refs) != 0)
            return std::string("cannot reset the peak");
        const long before = MemoryLine("VmRSS:");
        if (TFileLoader::SaveToFile(name, image, stIntel, &report) != 0)
            return report.Error;
        return std::to_string(MemoryLine("VmHWM:") - before);
    });
    if (grown == "cannot reset the peak")
        GTEST_SKIP() << "the peak memory of a process cannot be reset here";
    ASSERT_TRUE(!grown.empty() && std::isdigit(static_cast<unsigned char>(grown.back()))) << grown;
    EXPECT_GT(std::filesystem::file_size(name), 5u << 20);
    EXPECT_LT(std::stol(grown), 2048) << "KiB more at the save's peak";
#endif
}

TEST(FileWriters, EveryFormReadsBackToTheSameImage)
{
    for (int size : {1024, 0x10000}) {
        THexList image = PatternImage(size, static_cast<unsigned>(size));
        for (int type : {stIntel, stMotorola, stExtTektronix, stTektronix, stAtmelGeneric16, stAtmelGeneric8, stAtmelBST}) {
            SCOPED_TRACE(std::to_string(size) + " type " + std::to_string(type));
            THexList back = Sized(size);
            TLoadReport report;
            ASSERT_EQ(TFileLoader::LoadFromLines(back, TFileLoader::BuildLines(image, type), 0, &report), 0)
                << report.Error;
            EXPECT_TRUE(report.Warnings.empty() || type == stAtmelGeneric16) << report.Warnings[0];
            EXPECT_EQ(back.Data(), image.Data());
        }
    }
}

TEST(FileWriters, FormsThatCannotHoldTheImageAreRefused)
{
    TempDir dir;
    THexList large = LargeImage();
    struct Case {
        int type;
        std::string error;
    } cases[] = {
        {stTektronix, "Tektronix files hold addresses up to 0xFFFF only; the image holds data at 0x10000"},
        {stAtmelGeneric8, "Atmel Generic 8-bit files hold addresses up to 0xFFFF only; the image holds data at 0x10000"},
        {10, "unknown save type 10"},
        {-1, "unknown save type -1"},
    };
    for (const Case& c : cases) {
        const std::string name = dir.File("old.file");
        WriteFile(name, "the old file");
        TLoadReport report;
        EXPECT_EQ(TFileLoader::SaveToFile(name, large, c.type, &report), 1);
        EXPECT_EQ(report.Error, name + ": " + c.error);
        EXPECT_EQ(ReadFile(name), "the old file");
        const std::string fresh = dir.File("new.file");
        EXPECT_EQ(TFileLoader::SaveToFile(fresh, large, c.type, &report), 1);
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    // Nothing but the old file is left in the folder (no temporary files).
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    // Blank lines above 64 KiB are no reason to refuse.
    THexList low = Sized(0x20000);
    low.SetValue(0x10, 1);
    EXPECT_EQ(TFileLoader::SaveToFile(dir.File("low.tek"), low, stTektronix), 0);
}

// The refusal names the file in front whatever the name is: also a name
// the writer's message starts with, and an empty one.
TEST(FileWriters, ARefusalNamesTheFileWhateverItsName)
{
    TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path); // the relative names below land here
    THexList large = LargeImage();
    const std::string tek = "Tektronix files hold addresses up to 0xFFFF only; the image holds data at 0x10000";
    const std::string gen8 =
        "Atmel Generic 8-bit files hold addresses up to 0xFFFF only; the image holds data at 0x10000";
    struct Case {
        const char* name;
        int type;
        std::string error;
    } cases[] = {
        {"Tek.hex", stTektronix, "Tek.hex: " + tek},
        {"Tektronix", stTektronix, "Tektronix: " + tek},
        {"Tektronix files", stTektronix, "Tektronix files: " + tek},
        {"", stTektronix, ": " + tek},
        {"Atmel", stAtmelGeneric8, "Atmel: " + gen8},
        {"unknown", 10, "unknown: unknown save type 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoadReport report;
        EXPECT_EQ(TFileLoader::SaveToFile(c.name, large, c.type, &report), 1);
        EXPECT_EQ(report.Error, c.error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
    std::filesystem::current_path(before);
}

TEST(FileWriters, BinaryFiles)
{
    TempDir dir;
    THexList image = Sized(64);
    image.SetValue(63, 0x00);
    image.FileName = "before";
    TLoadReport report;
    ASSERT_EQ(TFileLoader::SaveToFile(dir.File("a.bin"), image, stBinary, &report), 0);
    EXPECT_EQ(ReadFile(dir.File("a.bin")), std::string(63, '\xFF') + std::string(1, '\0'));
    EXPECT_EQ(image.FileName, dir.File("a.bin"));

    image.FileName = "before";
    const std::string nowhere = dir.File("no/such/folder/a.bin");
    EXPECT_EQ(TFileLoader::SaveBinaryFile(nowhere, image, &report), 1);
    EXPECT_EQ(report.Error.substr(0, nowhere.size() + 26), nowhere + ": cannot create the file: ");
    EXPECT_EQ(image.FileName, "before");
    EXPECT_EQ(TFileLoader::SaveToFile(dir.Path, image, stIntel, &report), 1); // a folder
    EXPECT_EQ(report.Error, dir.Path + " is not a regular file");
    // Text saves keep the image's file name.
    ASSERT_EQ(TFileLoader::SaveToFile(dir.File("a.hex"), image, stIntel, &report), 0);
    EXPECT_EQ(image.FileName, "before");
}

TEST(FileWriters, SavedFilesReplaceOldOnesWholly)
{
    TempDir dir;
    const std::string name = dir.File("x.hex");
    WriteFile(name, std::string(100000, 'x'));
    THexList image = Sized(16);
    image.SetValue(0, 0);
    std::filesystem::permissions(name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(TFileLoader::SaveToFile(name, image, stIntel), 0);
    EXPECT_EQ(ReadFile(name), ":0100000000FF\r\n:00000001FF\r\n");
    EXPECT_EQ(std::filesystem::status(name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Through a link the file it points to is replaced and the link stays.
    const std::string link = dir.File("link.hex");
    std::filesystem::create_symlink(name, link);
    image.SetValue(0, 1);
    ASSERT_EQ(TFileLoader::SaveToFile(link, image, stIntel), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(name), ":0100000001FE\r\n:00000001FF\r\n");
}

// Temporary files of earlier saves of the same file that were killed go
// when a save succeeds, in both forms of name; a failed save leaves them.
TEST(FileWriters, ASuccessfulSaveRemovesTemporariesOfKilledSaves)
{
    TempDir dir;
    const std::string name = dir.File("flash.hex");
    const std::vector<std::string> stale = {".flash.hex.tmp1234_0", ".flash.hex.tmp99_3", ".flash.hex.tmp-Ab12Cd"};
    for (const auto& s : stale)
        WriteFile(dir.File(s), ":10000000");
    WriteFile(dir.File(".eeprom.hex.tmp-Ab12Cd"), "another file's");
    THexList image = Sized(0x100);
    image.SetValue(0, 0x12);
    TLoadReport report;
    for (int type : {stIntel, stBinary}) {
        ASSERT_EQ(TFileLoader::SaveToFile(name, image, type, &report), 0) << report.Error;
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir.Path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".eeprom.hex.tmp-Ab12Cd", "flash.hex"}));
        for (const auto& s : stale)
            WriteFile(dir.File(s), ":10000000");
    }
}
