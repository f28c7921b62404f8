// Converting and splitting ELF files without a window: the split of the
// converter's Intel hex by its section markers, and the converter's failures.
#include "app/elf/ElfImage.h"
#include "app/elf/ElfLoad.h"
#include "core/devices/DeviceObj.h"
#include "ElfFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace elftest;

// One Intel hex record.
std::string Record(unsigned type, unsigned offset, const std::vector<uint8_t>& data)
{
    std::vector<unsigned> bytes{static_cast<unsigned>(data.size()), (offset >> 8) & 0xFF, offset & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    char buf[3];
    for (unsigned b : bytes) {
        sum += b;
        snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    snprintf(buf, sizeof buf, "%02X", (256 - sum % 256) % 256);
    return line + buf;
}

TEST(ElfSplit, SectionsGoWhereTheirMarkersSay)
{
    const std::string code = Record(0, 0, {0x0C, 0x94});
    const std::string segment = Record(2, 0, {0x10, 0x00});  // Flash above 64 KiB
    const std::string high = Record(0, 0x10, {0xAA});
    const std::string unsegment = Record(2, 0, {0x00, 0x00});
    const std::string ee = Record(0, 4, {1, 2});
    const std::vector<std::string> lines = {
        code, segment, high, unsegment,
        ElfEEPROMMarker, ee,
        ElfFuseMarker, Record(0, 0, {0xE4, 0x89, 0xFD}),
        ElfLockMarker, Record(0, 0, {0xFC}),
        ElfSignatureMarker, Record(0, 0, {0x02, 0x97, 0x1E}),
        ElfUserSignatureMarker, Record(0, 0, {9, 9, 9}),
        ElfEndRecord,
        Record(0, 0, {7}),  // after the end record: not read
    };
    const TElfParts parts = SplitElfHex(lines, "x.elf");
    EXPECT_EQ(parts.Flash, (std::vector<std::string>{code, segment, high, unsegment, ElfEndRecord}));
    EXPECT_EQ(parts.EEPROM, (std::vector<std::string>{ee, ElfEndRecord}));
    EXPECT_EQ(parts.Fuses, (std::vector<uint8_t>{0xE4, 0x89, 0xFD}));
    ASSERT_TRUE(parts.Lock.has_value());
    EXPECT_EQ(*parts.Lock, 0xFC);
    EXPECT_EQ(parts.Signature, "1E9702");
    EXPECT_EQ(parts.LeftOut, std::vector<std::string>{"ELF FILE LOAD: the user signature section (.user_signatures, 3 "
                                                      "bytes) of x.elf is left out: it is not loaded or programmed"});
}

TEST(ElfSplit, SmallSectionsOfEverySize)
{
    struct Case {
        std::vector<std::string> Fuse;
        std::vector<uint8_t> Fuses;
    } cases[] = {
        {{Record(0, 0, {0x62})}, {0x62}},
        {{Record(0, 0, {0x7A, 0xFE})}, {0x7A, 0xFE}},                         // ATtiny13
        {{Record(0, 0, {0xE4}), Record(0, 1, {0x89, 0xFD})}, {0xE4, 0x89, 0xFD}},  // split records
        {{Record(0, 1, {0x89})}, {}},                                          // no low fuse: nothing
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {Record(0, 0, {1}), ElfFuseMarker};
        lines.insert(lines.end(), c.Fuse.begin(), c.Fuse.end());
        lines.push_back(ElfEndRecord);
        const TElfParts parts = SplitElfHex(lines, "x.elf");
        EXPECT_EQ(parts.Fuses, c.Fuses) << c.Fuse.size();
        EXPECT_FALSE(parts.Lock.has_value());
        EXPECT_TRUE(parts.Signature.empty());
        EXPECT_TRUE(parts.EEPROM.empty());
    }
    // A part with address records only is no part.
    EXPECT_TRUE(SplitElfHex({Record(2, 0, {0, 0}), ElfEndRecord}, "x.elf").Flash.empty());
}

TEST(ElfSplit, AStartAddressBelongsToNoSection)
{
    // The converter writes the entry point (type 03, or 05) after the last
    // section, whichever that is.
    const std::string code = Record(0, 0, {0x0C, 0x94});
    const std::string ee = Record(0, 0, {1, 2});
    for (const std::string& start : {Record(3, 0, {0x00, 0x00, 0x7E, 0x00}), Record(5, 0, {0x00, 0x03, 0xE0, 0x00})}) {
        SCOPED_TRACE(start);
        const struct {
            const char* Last;
            std::vector<std::string> Lines;
        } cases[] = {
            {"Flash", {code, start, ElfEndRecord}},
            {"EEPROM", {code, ElfEEPROMMarker, ee, start, ElfEndRecord}},
            {"fuses", {code, ElfFuseMarker, Record(0, 0, {0xFF, 0xD8, 0xFD}), start, ElfEndRecord}},
            {"lock", {code, ElfLockMarker, Record(0, 0, {0xEF}), start, ElfEndRecord}},
            {"signature", {code, ElfSignatureMarker, Record(0, 0, {0x0F, 0x95, 0x1E}), start, ElfEndRecord}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Last);
            const TElfParts parts = SplitElfHex(c.Lines, "boot.elf");
            EXPECT_EQ(parts.Flash, (std::vector<std::string>{code, ElfEndRecord}));
            if (std::string(c.Last) == "EEPROM")
                EXPECT_EQ(parts.EEPROM, (std::vector<std::string>{ee, ElfEndRecord}));
            else
                EXPECT_TRUE(parts.EEPROM.empty());
        }
        EXPECT_EQ(SplitElfHex(cases[3].Lines, "boot.elf").Lock, std::optional<uint8_t>(0xEF));
        EXPECT_EQ(SplitElfHex(cases[2].Lines, "boot.elf").Fuses, (std::vector<uint8_t>{0xFF, 0xD8, 0xFD}));
    }
}

TEST(ElfSplit, ADamagedSmallRecordNamesFileAndLine)
{
    for (const std::string& bad : {std::string(":0300000002971E47"), std::string(":02000000"),
                                   Record(2, 0, {0x10, 0x00}), Record(3, 0, {0x7E, 0x00}), std::string("garbage")}) {
        try {
            SplitElfHex({Record(0, 0, {1}), ElfSignatureMarker, bad, ElfEndRecord}, "/w/prog.elf");
            ADD_FAILURE() << bad;
        } catch (const EElfError& e) {
            EXPECT_EQ(e.Status, ElfOutputUnreadable);
            EXPECT_NE(e.Detail.find("/w/prog.elf: line 3"), std::string::npos) << e.Detail;
        }
    }
}

class ElfConvert : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTempFolder;
        Mega128 = new TFixture(Build(Folder->Path(), "mega128", "mega128", "atmega128"));
    }
    static void TearDownTestSuite()
    {
        delete Mega128;
        delete Folder;
    }
    static inline TTempFolder* Folder = nullptr;
    static inline TFixture* Mega128 = nullptr;
};

TEST_F(ElfConvert, TheRealConverterGivesEveryPart)
{
    const fs::path tmp = Folder->Path() / "tmp";
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keep = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::vector<std::string> lines = ConvertElfFile(Mega128->Elf.string());
    if (oldTmp)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // The conversion's private folder is gone again.
    EXPECT_TRUE(fs::is_empty(tmp));

    const TElfParts parts = SplitElfHex(lines, Mega128->Elf.string());
    EXPECT_FALSE(parts.Flash.empty());
    EXPECT_FALSE(parts.EEPROM.empty());
    EXPECT_EQ(parts.Fuses, (std::vector<uint8_t>{0xE4, 0x89, 0xFD}));
    EXPECT_EQ(parts.Lock.value_or(0), 0xFC);
    EXPECT_EQ(parts.Signature, "1E9702");
}

TEST_F(ElfConvert, FailuresNameTheFileAndTheConvertersMessage)
{
    const fs::path folder = Folder->Path();
    const std::string elf = Mega128->Elf.string();
    const std::string corrupt = (folder / "corrupt.elf").string();
    WriteText(corrupt, ReadText(Mega128->Elf).substr(0, 200));
    const fs::path empty = folder / "empty-bin";
    fs::create_directories(empty);
    FakeConverter(folder / "failing", "simulated converter trouble", 3);
    FakeConverter(folder / "silent", "", 0);
    // A build that still writes the file while it is converted.
    const std::string rewritten = (folder / "rewritten.elf").string();
    WriteText(rewritten, ReadText(Mega128->Elf));
    fs::create_directories(folder / "rewriting");
    WriteText(folder / "rewriting" / "avr-objcopy", "#!/bin/sh\n/usr/bin/avr-objcopy \"$@\" || exit $?\nprintf x >> \"$3\"\n");
    fs::permissions(folder / "rewriting" / "avr-objcopy", fs::perms::owner_all);

    struct Case {
        const char* Name;
        std::string Path;  // PATH while converting; empty keeps it
        std::string File;
        const char* Status;
        std::vector<std::string> Detail;  // parts of the detail
    } cases[] = {
        {"tool missing", empty.string(), elf, ElfConvertFailed, {"avr-objcopy could not be started", elf, "PATH"}},
        {"tool failing", (folder / "failing").string(), elf, ElfConvertFailed,
         {"avr-objcopy failed on " + elf + " (exit code 3): simulated converter trouble"}},
        {"tool writes nothing", (folder / "silent").string(), elf, ElfOutputUnreadable,
         {"avr-objcopy wrote no output for " + elf}},
        {"corrupt ELF", "", corrupt, ElfConvertFailed, {"avr-objcopy failed on " + corrupt + " (exit code 1): ", "File truncated"}},
        {"file missing", "", (folder / "none.elf").string(), ElfConvertFailed, {"none.elf: file not found"}},
        {"a folder", "", folder.string(), ElfConvertFailed, {": is not a file"}},
        {"file changed while converted", (folder / "rewriting").string(), rewritten, ElfConvertFailed,
         {rewritten + ": the file changed while it was read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TPathOverride> path;
        if (!c.Path.empty())
            path = std::make_unique<TPathOverride>(c.Path);
        try {
            ConvertElfFile(c.File);
            ADD_FAILURE() << "no error";
        } catch (const EElfError& e) {
            EXPECT_EQ(e.Status, c.Status);
            for (const std::string& part : c.Detail)
                EXPECT_NE(e.Detail.find(part), std::string::npos) << e.Detail;
        }
    }
}

// The chip the usual build names without a signature section: the device
// name the start-up files write into their device-info note. A file without
// the note, or with a damaged one, names none.
TEST_F(ElfConvert, TheDeviceInfoNoteNamesTheChip)
{
    const fs::path folder = Folder->Path();
    const TFixture mega88 = Build(folder, "builtfor88", "built_for", "atmega88");
    const TFixture mega328p = Build(folder, "builtfor328p", "built_for", "atmega328p");
    const fs::path stripped = folder / "stripped.elf";
    elftest::Run({"avr-objcopy", "--remove-section", ".note.gnu.avr.deviceinfo", mega88.Elf.string(), stripped.string()},
        folder);
    // The note's offset of the device name, pointed past its strings.
    const fs::path damaged = folder / "damaged.elf";
    std::string bytes = ReadText(mega88.Elf);
    const size_t owner = bytes.find(std::string("AVR\0", 4));
    ASSERT_NE(owner, std::string::npos);
    bytes.replace(owner + 4 + 28, 4, std::string("\xFF\xFF\x00\x00", 4));
    WriteText(damaged, bytes);
    const fs::path cut = folder / "cut.elf";
    WriteText(cut, ReadText(mega88.Elf).substr(0, 300));

    struct Case {
        fs::path File;
        std::string Name;
    } cases[] = {
        {Mega128->Elf, "atmega128"},
        {mega88.Elf, "atmega88"},
        {mega328p.Elf, "atmega328p"},
        {stripped, ""},
        {damaged, ""},
        {cut, ""},
        {ELF_FIXTURES "/built_for.c", ""},
        {folder / "missing.elf", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File.string());
        EXPECT_EQ(ElfDeviceName(c.File.string()), c.Name);
    }
}

// The toolchain's name of a chip gives the database's device; the variants
// the database keeps under their base device give that device.
TEST(ElfDevice, ToolchainNamesGiveTheirDevice)
{
    const std::pair<const char*, const char*> cases[] = {
        {"atmega128", "ATmega128"}, {"ATMEGA88", "ATmega88"},    {"atmega328p", "ATmega328"},
        {"atmega88pa", "ATmega88"}, {"atmega32u4", "ATmega32U4"}, {"attiny2313a", "ATtiny2313"},
        {"atmega8a", "ATmega8"},    {"atmega8hva", nullptr},      {"atxmega128a1", nullptr},
        {"p", nullptr},             {"", nullptr},
    };
    for (auto [name, device] : cases) {
        SCOPED_TRACE(name);
        const TDevice* found = DeviceOfToolchainName(name);
        EXPECT_EQ(found ? found->Name : "none", device ? device : "none");
    }
}

TEST_F(ElfConvert, AFileNamedLikeAnOptionIsStillAFile)
{
    const fs::path dashed = Folder->Path() / "-O";
    fs::copy_file(Mega128->Elf, dashed, fs::copy_options::overwrite_existing);
    const fs::path here = fs::current_path();
    fs::current_path(Folder->Path());
    std::vector<std::string> lines;
    EXPECT_NO_THROW(lines = ConvertElfFile("-O"));
    fs::current_path(here);
    EXPECT_EQ(SplitElfHex(lines, "-O").Signature, "1E9702");
}

}  // namespace
