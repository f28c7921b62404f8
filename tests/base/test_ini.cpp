#include "core/base/IniFile.h"

#include <sys/stat.h>

#include "tests/base/TestFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using KV = TIniFile::TKeyValue;

namespace {

// A hand-edited file: three kinds of line end, comments, blanks, a section
// given twice in another case, a key given twice, blanks around keys and
// values, a value with blanks and "=" in it, a line without "=", text before
// any section.
const std::string HandEdited =
    "; written by hand\n"
    "stray=before any section\r\n"
    "[CONFIG]\r\n"
    "  DEVICE  =ATmega8\r\n"
    "# a comment=not a key\n"
    "FLASHFILE=/home/u/My Files/a=b.hex  \r"
    "\r\n"
    "not a key line\n"
    "[ Calibration ]\n"
    "Located=1\n"
    "located=2\n"
    "[config]\n"
    "LOCKBITS=11111100\n";

} // namespace

TEST(IniDialect, ReadsHandEditedFile)
{
    TIniFile ini = TIniFile::FromText(HandEdited);
    EXPECT_THAT(ini.ReadSections(), ElementsAre("CONFIG", "Calibration"));
    EXPECT_THAT(ini.ReadSectionValues("config"),
                ElementsAre(KV{"DEVICE", "ATmega8"}, KV{"FLASHFILE", "/home/u/My Files/a=b.hex"},
                            KV{"LOCKBITS", "11111100"}));
    EXPECT_THAT(ini.ReadSectionValues("CALIBRATION"), ElementsAre(KV{"Located", "1"}));
    EXPECT_THAT(ini.ReadSection("Calibration"), ElementsAre("Located"));

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"config", "device", "ATmega8"},
        {"Config", "FlashFile", "/home/u/My Files/a=b.hex"},
        {"CONFIG", "lockbits", "11111100"},      // from the repeated section
        {"calibration", "LOCATED", "1"},         // first of two
        {"CONFIG", "# a comment", "default"},    // comments carry no keys
        {"CONFIG", "not a key line", "default"},
        {"", "stray", "default"},                // nothing before the first section
        {"Missing", "DEVICE", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
    EXPECT_TRUE(ini.ValueExists("calibration", "located"));
    EXPECT_FALSE(ini.ValueExists("calibration", "Location"));
}

TEST(IniDialect, BlanksAndTabsAroundKeysAndValuesAreReadAsMeant)
{
    // As people write INI files; what lies between the outer blanks stays.
    const std::pair<const char*, const char*> lines[] = {
        {"LASTDEVICE=ATmega128", "ATmega128"},
        {"LASTDEVICE = ATmega128", "ATmega128"},
        {"LASTDEVICE\t=\tATmega128", "ATmega128"},
        {"  LASTDEVICE =ATmega128 \t ", "ATmega128"},
        {"LASTDEVICE = ", ""},
        {"LASTDEVICE = a = b  c ", "a = b  c"},
        {"LASTDEVICE= \"  quoted  \" ", "  quoted  "},
        {"LASTDEVICE='ATmega128'", "ATmega128"},
        {"LASTDEVICE=\"ATmega128'", "\"ATmega128'"},
        {"LASTDEVICE=\"", "\""},
    };
    for (const auto& [line, value] : lines) {
        SCOPED_TRACE(line);
        const std::string text = std::string("[ENVIRONMENT]\r\n") + line + "\r\n";
        TIniFile ini = TIniFile::FromText(text);
        EXPECT_EQ(ini.ReadString("environment", "lastdevice", "none"), value);
        EXPECT_THAT(ini.ReadSectionValues("ENVIRONMENT"), ElementsAre(KV{"LASTDEVICE", value}));
        EXPECT_EQ(ini.Text(), text) << "a line nobody changed is written back as it was";
    }

    // What the program writes reads back as it was written.
    const std::pair<const char*, const char*> values[] = {
        {"ATmega128", "ATmega128"},
        {" spaces kept ", "\" spaces kept \""},
        {"\tx", "\"\tx\""},
        {"\"quoted\"", "\"\"quoted\"\""},
        {"'a'", "\"'a'\""},
        {"\"a'", "\"a'"},
        {"a \"b\" c", "a \"b\" c"},
        {"", ""},
    };
    for (const auto& [value, written] : values) {
        SCOPED_TRACE(value);
        TIniFile ini;
        ini.WriteString("ENVIRONMENT", "LASTDEVICE", value);
        EXPECT_EQ(ini.Text(), std::string("[ENVIRONMENT]\r\nLASTDEVICE=") + written + "\r\n");
        EXPECT_EQ(TIniFile::FromText(ini.Text()).ReadString("ENVIRONMENT", "LASTDEVICE", "none"), value);
    }
}

TEST(IniDialect, UnchangedFileIsWrittenBackLineForLineWithItsLineEnds)
{
    TIniFile ini = TIniFile::FromText(HandEdited);
    EXPECT_EQ(ini.Text(),
              "; written by hand\n"
              "stray=before any section\r\n"
              "[CONFIG]\r\n"
              "  DEVICE  =ATmega8\r\n"
              "# a comment=not a key\n"
              "FLASHFILE=/home/u/My Files/a=b.hex  \r"
              "\r\n"
              "not a key line\n"
              "LOCKBITS=11111100\n" // the repeated section's lines join the first
              "[ Calibration ]\n"
              "Located=1\n"
              "located=2\n");
}

TEST(IniDialect, WritesKeepUnknownKeysAndOrder)
{
    TIniFile ini = TIniFile::FromText("\xEF\xBB\xBF[Setup]\nPort=888\nOther=x\n\n[start]\ntimer0=0\n");
    ini.WriteString("setup", "PORT", "889");          // replaced in place, spelling kept
    ini.WriteString("SETUP", "New", "1");             // after the last key, before the blank line
    ini.WriteString("Timer8", "Compare Value", "255"); // new section at the end
    ini.WriteBool("Timer8", "Flag", true);
    ini.WriteInteger("start", "timer0", -1);
    EXPECT_EQ(ini.Text(), // new lines end as the file's lines do
              "\xEF\xBB\xBF[Setup]\nPort=889\nOther=x\nNew=1\n\n"
              "[start]\ntimer0=-1\n\n"
              "[Timer8]\nCompare Value=255\nFlag=True\n");

    TIniFile empty;
    empty.WriteString("A", "k", "v");
    empty.WriteString("B", "k", "");
    EXPECT_EQ(empty.Text(), "[A]\r\nk=v\r\n\r\n[B]\r\nk=\r\n");
}

// A write changes only the line of its key: a value written again as it is
// leaves the line as it was read, a new value keeps the key's spelling and
// the blanks around "=", a line without a line end at the end of the file
// keeps none while it stays the last. SetSectionValues removes only the
// section's keys that are not among the values.
TEST(IniDialect, WritesChangeOnlyTheLinesOfTheirKeys)
{
    TIniFile ini = TIniFile::FromText("[s]\n  Device = ATmega8 \t\nmode= \"x\"\n; kept\nold=1\n[t]\nz=9");
    ini.WriteString("S", "DEVICE", "ATmega8");
    ini.WriteString("s", "MODE", "x");
    EXPECT_EQ(ini.Text(), "[s]\n  Device = ATmega8 \t\nmode= \"x\"\n; kept\nold=1\n[t]\nz=9");
    ini.WriteString("s", "device", "ATmega128");
    ini.WriteString("s", "mode", " y ");
    EXPECT_EQ(ini.Text(), "[s]\n  Device = ATmega128\nmode= \" y \"\n; kept\nold=1\n[t]\nz=9");
    ini.SetSectionValues("S", {{"DEVICE", "ATmega16"}, {"mode", " y "}, {"new", "2"}});
    ini.SetSectionValues("t", {{"z", "9"}});
    EXPECT_EQ(ini.Text(), "[s]\n  Device = ATmega16\nmode= \" y \"\nnew=2\n; kept\n[t]\nz=9");
    ini.SetSectionValues("t", {{"z", "9"}, {"w", "8"}});
    EXPECT_EQ(ini.Text(), "[s]\n  Device = ATmega16\nmode= \" y \"\nnew=2\n; kept\n[t]\nz=9\nw=8\n");
    ini.SetSectionValues("s", {});
    ini.EraseSectionIfBlank("s"); // its comment stays, and so does the section
    ini.SetSectionValues("t", {});
    ini.EraseSectionIfBlank("t");
    EXPECT_EQ(ini.Text(), "[s]\n; kept\n");
}

TEST(IniDialect, DeleteKeyAndEraseSection)
{
    TIniFile ini = TIniFile::FromText("[a]\nx=1\nX=2\ny=3\n[b]\nz=4\n[A]\nx=5\n");
    ini.DeleteKey("A", "x"); // every occurrence, in both spellings and both parts
    EXPECT_THAT(ini.ReadSectionValues("a"), ElementsAre(KV{"y", "3"}));
    ini.EraseSection("B");
    ini.DeleteKey("missing", "x");
    ini.EraseSection("missing");
    EXPECT_EQ(ini.Text(), "[a]\ny=3\n");
    ini.EraseAllSections();
    EXPECT_EQ(ini.Text(), "");
}

TEST(IniDialect, NumbersAndBooleans)
{
    TIniFile ini = TIniFile::FromText("[s]\nn1= 42 \nn2=-7\nn3=+5\nn4=12abc\nn5=\n"
                                      "b1=True\nb2=false\nb3=TRUE\nb4=0\nb5=3\nb6=yes\n");
    struct IntCase {
        const char* key;
        int64_t expected;
    } ints[] = {{"n1", 42}, {"n2", -7}, {"n3", 5}, {"n4", 99}, {"n5", 99}, {"missing", 99}};
    for (auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("s", c.key, 99), c.expected) << c.key;
    struct BoolCase {
        const char* key;
        bool def;
        bool expected;
    } bools[] = {{"b1", false, true}, {"b2", true, false}, {"b3", false, true}, {"b4", true, false},
                 {"b5", false, true}, {"b6", true, true},  {"b6", false, false}, {"missing", true, true}};
    for (auto& c : bools)
        EXPECT_EQ(ini.ReadBool("s", c.key, c.def), c.expected) << c.key;
}

TEST(IniDialect, RefusesTextThatWouldInjectLines)
{
    struct Case {
        std::string section, key, value, message;
    } cases[] = {
        {"CONFIG]\r\n[X", "K", "v", "section \"CONFIG]\\r\\n[X\" holds a line break"},
        {"A]B", "K", "v", "section \"A]B\" holds \"]\""},
        {"", "K", "v", "empty section"},
        {" A", "K", "v", "section \" A\" begins or ends with a blank"},
        {"A", "K=V", "v", "key \"K=V\" holds \"=\""},
        {"A", "K\nX", "v", "key \"K\\nX\" holds a line break"},
        {"A", "[B]", "v", "key \"[B]\" begins with"},
        {"A", ";K", "v", "key \";K\" begins with"},
        {"A", "", "v", "empty key"},
        {"A", "K ", "v", "key \"K \" begins or ends with a blank"},
        {"A", "K", "1\r\n[Evil]\r\nX=2", "value \"1\\r\\n[Evil]\\r\\nX=2\" holds a line break"},
        {"A", "K", "a\rb", "value \"a\\rb\" holds a line break"},
    };
    for (const Case& c : cases) {
        TIniFile ini = TIniFile::FromText("[A]\nK=old\n");
        try {
            ini.WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "accepted " << c.section << "/" << c.key;
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr(c.message));
        }
        EXPECT_EQ(ini.Text(), "[A]\nK=old\n");
    }
    // Allowed: "=" and "]" in values, "[" inside a section name, blanks inside names.
    TIniFile ini;
    ini.WriteString("[A", "Out Pin", "x=]y");
    EXPECT_EQ(TIniFile::FromText(ini.Text()).ReadString("[a", "OUT PIN"), "x=]y");
}

TEST(IniFileOnDisk, MissingFileIsEmptyAndSaveCreatesIt)
{
    TestFolder dir;
    TIniFile ini(dir / "app.set");
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteString("Setup", "Port", "0");
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "app.set"), "[Setup]\r\nPort=0\r\n");
    EXPECT_EQ(TIniFile(dir / "app.set").ReadString("SETUP", "port"), "0");

    TIniFile unnamed;
    EXPECT_THROW(unnamed.Save(), EIniError);
    unnamed.WriteString("a", "b", "c");
    unnamed.SaveAs(dir / "other.ini");
    EXPECT_EQ(unnamed.FileName(), dir / "other.ini");
    EXPECT_EQ(ReadFile(dir / "other.ini"), "[a]\r\nb=c\r\n");
}

TEST(IniFileOnDisk, SaveKeepsPermissionsAndFollowsLinks)
{
    TestFolder dir;
    WriteFile(dir / "real.prj", "[CONFIG]\nDEVICE=a\n");
    ::chmod((dir / "real.prj").c_str(), 0640);
    std::filesystem::create_symlink(dir / "real.prj", dir / "link.prj");
    TIniFile ini(dir / "link.prj");
    ini.WriteString("CONFIG", "DEVICE", "b");
    ini.Save();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.prj"));
    EXPECT_EQ(ReadFile(dir / "real.prj"), "[CONFIG]\nDEVICE=b\n");
    struct stat st {};
    ::stat((dir / "real.prj").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(IniFileOnDisk, FailedSaveLeavesOldFileAndNoTemporary)
{
    TestFolder dir;
    const std::string old = "[CONFIG]\r\nDEVICE=ATmega8\r\n";
    WriteFile(dir / "p.prj", old);
    TIniFile ini(dir / "p.prj");
    ini.WriteString("CONFIG", "FLASHFILE", std::string(20000, 'x'));
    {
        FileSizeLimit limit(4096); // the write stops half-way through
        try {
            ini.Save();
            ADD_FAILURE() << "save succeeded";
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr((dir / "p.prj").string()));
        }
    }
    EXPECT_THAT(TreeOf(dir.Path), ElementsAre("p.prj=" + old));

    // A folder that does not exist, and a folder in place of the file.
    try {
        ini.SaveAs(dir / "none" / "p.prj");
        ADD_FAILURE() << "save succeeded";
    } catch (const EIniError& e) {
        EXPECT_THAT(e.Message, HasSubstr((dir / "none" / "p.prj").string()));
    }
    std::filesystem::create_directory(dir / "folder.prj");
    EXPECT_THROW(ini.SaveAs(dir / "folder.prj"), EIniError);
    EXPECT_THROW(TIniFile(dir / "folder.prj"), EIniError);
}
