/*
 * Tests the mapping of backslash-separated registry key paths onto folders below a configurable
 * base folder, where each section of a settings store becomes one .ini values file inside its
 * key's folder. The fixture points the base folder at a fresh test folder in SetUp and resets it
 * in TearDown, so each fixture test starts from an empty tree that it fills with Put. Most tests
 * save or load through TISPSettings and then compare the whole tree (TreeOf) or a flattened dump
 * of the store with a snapshot, which checks both the written bytes and that failed operations
 * change nothing. Some cases run in a child process, and some need the superuser and skip
 * themselves without it.
 */
#include "core/base/Registry.h"

#include "core/base/Settings.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/HiddenEntries.h"
#include "tests/base/TestFolder.h"

#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Flattens a store into "kind:section/key=text" strings in Items order, so one ElementsAre checks
// kind, spelling, order and value at once; an item of kind 1 in section ENVIRONMENT with key Path
// gives "1:ENVIRONMENT/Path=..." followed by its text.
std::vector<std::string> Dump(const TISPSettings& s)
{
    std::vector<std::string> out;
    for (const TSetting& t : s.Items)
        out.push_back(std::to_string(t.Kind) + ":" + t.Section + "/" + t.Key + "=" + SettingToText(t.Value));
    return out;
}

// Key path of the GLOBAL key below RegistryRoot; the first test shows that it maps to
// zarvo/QUELTA/GLOBAL below the base folder.
const std::string Global = RegistryRoot + "\\GLOBAL";

// Redirects the registry base folder to a temporary folder for each test; Base is constructed with
// the fixture, before SetUp runs, so its Path is ready there.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { SetRegistryBaseFolder(Base.Path); }
    // An empty path undoes the redirection; the XDG test below shows the base folder then comes
    // from the environment again.
    void TearDown() override { SetRegistryBaseFolder({}); }

    // A file below the base folder, with its folders.
    void Put(const std::string& relative, const std::string& text)
    {
        // create_directories accepts folders that already exist, so several Put calls can share a
        // key folder.
        fs::create_directories((Base.Path / relative).parent_path());
        WriteFile(Base.Path / relative, text);
    }

    // Temporary folder used as the registry base; it lives exactly as long as the test.
    TestFolder Base;
};

} // namespace

// The "Software" prefix is matched in any case, leading and trailing backslashes are ignored, and
// the remaining parts become nested folders; "Software" alone maps to the base folder itself.
TEST_F(RegistryTest, PathsMapToFoldersBelowTheConfigFolder)
{
    struct Case {
        std::string path, folder;
    } cases[] = {
        {Global, "zarvo/QUELTA/GLOBAL"},
        {"\\Software\\trelba\\PENDIX\\PROJECTS\\", "trelba/PENDIX/PROJECTS"},
        {"software\\A b", "A b"},
        {"Software", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(RegistryKeyFolder(c.path), c.folder.empty() ? Base.Path : Base.Path / c.folder) << c.path;
    // The values of a key live in a file beside its folder, named after the last part with ".ini"
    // appended, not inside the folder.
    EXPECT_EQ(RegistryValuesFile(Global), Base.Path / "zarvo/QUELTA/GLOBAL.ini");

    // The refused paths are empty, lie outside the Software prefix, hold a ".." or "." part, an
    // empty part, a forward slash, a part starting with a dot or a control character.
    const char* refused[] = {"",
                             "Other\\x",
                             "Software\\..\\x",
                             "Software\\a\\.\\b",
                             "Software\\a\\\\b",
                             "Software\\a/b",
                             "Software\\a\\.hidden",
                             "Software\\a\nb"};
    // Passes only when RegistryKeyFolder throws EIniError with the offending path quoted in its
    // message; any other exception type escapes and fails the test.
    for (const char* path : refused) {
        try {
            RegistryKeyFolder(path);
            ADD_FAILURE() << "accepted " << path;
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr(std::string("\"") + path + "\""));
        }
    }
    // A key name ending in ".ini" in any case would stand beside a values
    // file: no such key is written, but an existing one (older editions'
    // names may end so) is found.
    for (const char* path : {"Software\\x.INI", "Software\\a\\y.ini"}) {
        TISPSettings s;
        s.WriteSetting("A", "X", std::string("1"), 1);
        // The ending is matched without regard to case: "x.INI" is refused just as "y.ini" is.
        EXPECT_THROW(s.SaveSettings(path, false, 1), EIniError) << path;
        EXPECT_NO_THROW(RegistryKeyFolder(path)) << path;
    }
}

TEST_F(RegistryTest, KeyNamesMatchExistingFoldersWithoutRegardToCase)
{
    fs::create_directories(Base.Path / "zarvo/QUELTA/PROJECTS");
    // Existing folders decide the spelling: Zarvo, quelta and projects resolve to the folders
    // already on disk, while the last part Test keeps the spelling asked for because no folder
    // matches it.
    EXPECT_EQ(RegistryKeyFolder("Software\\Zarvo\\quelta\\projects\\Test"), Base.Path / "zarvo/QUELTA/PROJECTS/Test");
}

TEST_F(RegistryTest, BaseFolderFollowsXdgConfigHome)
{
    // Drops the fixture's base folder so the value comes from the environment again.
    SetRegistryBaseFolder({});
    // Both variables are saved here and restored at the end because setenv changes the whole
    // process, and later tests in the same run would otherwise see the made-up values.
    std::string oldXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    ::setenv("HOME", "/home/someone", 1);
    // With an absolute XDG_CONFIG_HOME the key folder is built directly below it, without HOME
    // being consulted.
    EXPECT_EQ(RegistryKeyFolder(Global), fs::path("/x/config/zarvo/QUELTA/GLOBAL"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the base falls back to HOME/.config, the same as
    // when the variable is unset.
    EXPECT_EQ(RegistryBaseFolder(), fs::path("/home/someone/.config"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryBaseFolder(), fs::path("/home/someone/.config"));
    if (!oldXdg.empty())
        ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    oldHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(RegistryTest, SaveAndLoadRoundTrip)
{
    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1);
    s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", 3, 1);
    // This item has kind 0 while the save passes 1, and the tree below has no CONFIG.ini: only
    // items of the kind given to SaveSettings are written.
    s.WriteSetting("CONFIG", "DEVICE", "project only", 0);
    s.WriteSetting("Environment", "HARDWAREDIAG", true, 1); // same subkey in another spelling
    s.WriteSetting("ENVIRONMENT", "Path", "/home/u/a b=c;d", 1);
    s.SaveSettings(Global, false, 1);

    // Each section becomes its own file in the key folder, lines end in CRLF, true is written as
    // True, and the "=" and ";" inside the Path value stay as they are, since the reload below
    // still splits that line at its first "=".
    EXPECT_THAT(TreeOf(Base.Path),
                ElementsAre("zarvo/", "zarvo/QUELTA/", "zarvo/QUELTA/GLOBAL/",
                            "zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini=[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n"
                            "HARDWAREDIAG=True\r\nPath=/home/u/a b=c;d\r\n",
                            "zarvo/QUELTA/GLOBAL/QUELTA-U.ini=[QUELTA-U]\r\nSCKSLOWDOWN=3\r\n"));

    TISPSettings back;
    back.WriteSetting("CONFIG", "DEVICE", "stays", 0);
    // The kind-0 item already in the store survives a kind-1 load, and the loaded items follow it,
    // sections in the order ENVIRONMENT then QUELTA-U and keys in file order.
    back.LoadSettings(Global, false, 1);
    EXPECT_THAT(Dump(back), ElementsAre("0:CONFIG/DEVICE=stays", "1:ENVIRONMENT/LASTDEVICE=ATmega8",
                                        "1:ENVIRONMENT/HARDWAREDIAG=True", "1:ENVIRONMENT/Path=/home/u/a b=c;d",
                                        "1:QUELTA-U/SCKSLOWDOWN=3"));
    // Values come back as text, so the 3 written as a number reads as a string, and the lookup
    // ignores case in both section and key.
    EXPECT_TRUE(std::holds_alternative<std::string>(back.ReadSetting("quelta-u", "sckslowdown", 0)));

    // A missing key loads as no settings and creates nothing.
    back.LoadSettings("Software\\nobody\\here", false, 1);
    // Loading a missing key still drops the kind-1 items loaded before, so a load replaces the
    // items of its kind rather than merging with them.
    EXPECT_THAT(Dump(back), ElementsAre("0:CONFIG/DEVICE=stays"));
    EXPECT_FALSE(fs::exists(Base.Path / "nobody"));
}

TEST_F(RegistryTest, SaveErasesTheSectionsItNoLongerHasButNoFolderNorTheKeysOwnValues)
{
    // Old.ini is a section the store lacks, Nested is a subkey folder, QUELTA.ini holds the values
    // of the key above GLOBAL, and OTHER is a sibling key; of these only Old.ini should go.
    Put("zarvo/QUELTA/GLOBAL/Old.ini", "[Old]\r\nX=1\r\n");
    Put("zarvo/QUELTA/GLOBAL/Nested/Deep.ini", "[Deep]\r\nY=2\r\n");
    Put("zarvo/QUELTA.ini", "[QUELTA]\r\nOwn=value\r\n");
    Put("zarvo/QUELTA/OTHER/Keep.ini", "[Keep]\r\nZ=3\r\n");

    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1);
    s.SaveSettings(Global, false, 1);
    // The listing starts at the zarvo folder, so QUELTA.ini beside the QUELTA folder shows that
    // the values file of the parent key survived.
    EXPECT_THAT(TreeOf(Base.Path / "zarvo"),
                ElementsAre("QUELTA.ini=[QUELTA]\r\nOwn=value\r\n", "QUELTA/", "QUELTA/GLOBAL/",
                            "QUELTA/GLOBAL/ENVIRONMENT.ini=[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n",
                            "QUELTA/GLOBAL/Nested/", "QUELTA/GLOBAL/Nested/Deep.ini=[Deep]\r\nY=2\r\n",
                            "QUELTA/OTHER/", "QUELTA/OTHER/Keep.ini=[Keep]\r\nZ=3\r\n"));

    // An empty store leaves the key with no sections of its own; a subkey
    // folder (the program writes none) stays.
    TISPSettings().SaveSettings(Global, false, 1);
    EXPECT_THAT(TreeOf(Base.Path / "zarvo/QUELTA/GLOBAL"), ElementsAre("Nested/", "Nested/Deep.ini=[Deep]\r\nY=2\r\n"));
    // Sections count as subkeys when listing, as the PROJECTS test shows, so after an empty save
    // only the folder is left to list.
    EXPECT_THAT(RegistrySubKeys(Global), ElementsAre("Nested"));

    // Saving the key above them keeps the stored keys below it.
    TISPSettings up;
    up.WriteSetting("A", "B", "1", 1);
    // RegistryRoot's folder is zarvo/QUELTA, where the GLOBAL and OTHER key folders also live; the
    // save writes A.ini there and leaves the key folders and their files alone.
    up.SaveSettings(RegistryRoot, false, 1);
    EXPECT_TRUE(fs::exists(Base.Path / "zarvo/QUELTA/GLOBAL/Nested/Deep.ini"));
    EXPECT_TRUE(fs::exists(Base.Path / "zarvo/QUELTA/OTHER/Keep.ini"));
    EXPECT_EQ(ReadFile(Base.Path / "zarvo/QUELTA/A.ini"), "[A]\r\nB=1\r\n");
}

TEST_F(RegistryTest, FailedSaveLeavesOldTree)
{
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n");
    Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", "[QUELTA-U]\r\nSCKSLOWDOWN=3\r\n");
    // Snapshot of the whole tree; each check below compares against it to show that a failed or
    // refused save leaves no new, changed or half-written entry.
    const auto before = TreeOf(Base.Path);

    TISPSettings s;
    s.WriteSetting("A", "small", "1", 1);
    s.WriteSetting("B", "large", std::string(50000, 'x'), 1); // the second file fails half-way
    {
        // The limit lives only in this block and ends before the tree is compared; A.ini fits
        // under 8192 bytes, but B.ini with its 50000-byte value does not.
        FileSizeLimit limit(8192);
        try {
            s.SaveSettings(Global, false, 1);
            ADD_FAILURE() << "save succeeded";
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr((Base.Path / "zarvo/QUELTA/GLOBAL/B.ini").string()));
        }
    }
    // A.ini, which was small enough to write, is absent too, and the old ENVIRONMENT and QUELTA-U
    // files are unchanged: nothing of the failed save remains.
    EXPECT_EQ(TreeOf(Base.Path), before);

    // Sections that cannot be subkey names are refused before anything is written.
    for (const char* section : {"a/b", ".hidden", "x.ini", "..", "a\\b"}) {
        TISPSettings bad;
        bad.Items.push_back(TSetting{section, "K", 1, std::string("v")});
        try {
            bad.SaveSettings(Global, false, 1);
            ADD_FAILURE() << "accepted " << section;
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr(std::string("\"") + section + "\""));
        }
        EXPECT_EQ(TreeOf(Base.Path), before);
    }
}

TEST_F(RegistryTest, FailedLoadLeavesStoreUnchanged)
{
    Put("zarvo/QUELTA/GLOBAL/A.ini", "[A]\r\nX=1\r\n");
    // A.ini reads fine before B.ini, so the test shows that a load failing part-way throws away
    // what it had already read.
    fs::create_symlink("/proc/self/mem", Base.Path / "zarvo/QUELTA/GLOBAL/B.ini"); // reading it fails
    TISPSettings s;
    s.WriteSetting("A", "X", "mine", 1);
    s.WriteSetting("CONFIG", "DEVICE", "a", 0);
    const auto before = Dump(s);
    try {
        s.LoadSettings(Global, false, 1);
        ADD_FAILURE() << "load succeeded";
    } catch (const EIniError& e) {
        EXPECT_THAT(e.Message, HasSubstr("B.ini"));
    }
    EXPECT_EQ(Dump(s), before);
    // A refused key path throws before any file is read, and the store again stays as it was.
    EXPECT_THROW(s.LoadSettings("Software\\..\\etc", false, 1), EIniError);
    EXPECT_EQ(Dump(s), before);
}

TEST_F(RegistryTest, StoredConfigurationsCanBeListedLoadedAndDeleted)
{
    // A plain file in the PROJECTS folder is neither a subkey nor a section, so it must not show
    // up when listing and must survive the deletes below.
    Put("zarvo/QUELTA/PROJECTS/notes.txt", "not a key");
    TISPSettings config;
    config.WriteSetting("CONFIG", "DEVICE", "ATmega8", 0);
    config.WriteSetting("AUTOPROGRAM", "0", true, 0);
    // Kind-0 items are saved with kind 0 here, the reverse of the GLOBAL tests.
    config.SaveSettings("Software\\Zarvo\\QUELTA\\PROJECTS\\Test", false, 0);
    config.SaveSettings("Software\\Zarvo\\QUELTA\\PROJECTS\\alpha", false, 0);
    config.SaveSettings("Software\\trelba\\PENDIX\\PROJECTS\\Test", false, 0);

    // "Zarvo" and "zarvo" are the same key.
    EXPECT_THAT(RegistrySubKeys(RegistryRoot + "\\PROJECTS\\"), ElementsAre("alpha", "Test"));
    // Below a stored configuration its sections are the subkeys, reached here through the
    // lower-case name "test".
    EXPECT_THAT(RegistrySubKeys(RegistryRoot + "\\PROJECTS\\test"), ElementsAre("AUTOPROGRAM", "CONFIG"));
    EXPECT_TRUE(RegistryKeyExists("Software\\Zarvo\\QUELTA\\PROJECTS\\TEST"));

    TISPSettings s;
    s.LoadSettings("Software\\zarvo\\quelta\\projects\\TEST", false, 0);
    // The key "0" under AUTOPROGRAM shows that digit key names survive the round trip, and the
    // boolean comes back as True.
    EXPECT_THAT(Dump(s), ElementsAre("0:AUTOPROGRAM/0=True", "0:CONFIG/DEVICE=ATmega8"));

    RegistryDeleteKey("Software\\Zarvo\\QUELTA\\PROJECTS\\Test");
    EXPECT_FALSE(RegistryKeyExists("Software\\Zarvo\\QUELTA\\PROJECTS\\Test"));
    // Deleting goes by the key folder on disk, so the Test below trelba, which has a different
    // path, stays.
    EXPECT_THAT(RegistrySubKeys("Software\\Zarvo\\QUELTA\\PROJECTS"), ElementsAre("alpha"));
    EXPECT_THAT(RegistrySubKeys("Software\\trelba\\PENDIX\\PROJECTS"), ElementsAre("Test"));
    RegistryDeleteKey("Software\\Zarvo\\QUELTA\\PROJECTS\\Test"); // gone already: nothing happens
    // Only the alpha configuration and the unrelated notes.txt remain in the PROJECTS folder.
    EXPECT_THAT(TreeOf(Base.Path / "zarvo/QUELTA/PROJECTS"),
                ElementsAre("alpha/", "alpha/AUTOPROGRAM.ini=[AUTOPROGRAM]\r\n0=True\r\n",
                            "alpha/CONFIG.ini=[CONFIG]\r\nDEVICE=ATmega8\r\n", "notes.txt=not a key"));
}

// ---------------------------------------------------------------- damaged settings files

namespace {

// 4096 bytes of noise, the same for the same seed.
std::string Junk(uint32_t seed)
{
    std::string junk(4096, '\0');
    // Each character takes the top byte of the next linear-congruential state, so the same seed
    // always gives the same bytes and a failing case can be rerun.
    for (char& c : junk)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return junk;
}

} // namespace

TEST(SettingsFileDamage, FilesAPersonWritesAreReadBrokenOnesAreNot)
{
    // Each valid text exercises one tolerance: empty text, CR, LF or CRLF ends, no final line end,
    // a byte-order mark, comments starting ";" or "#", blank and whitespace-only lines, blanks or
    // tabs around names, an empty value, non-ASCII text in UTF-8 or Latin-1, and a section that
    // appears twice.
    const std::string valid[] = {
        "",
        "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n",
        "[ENVIRONMENT]\nLASTDEVICE=ATmega8",                         // LF, no line end at the end
        "[ENVIRONMENT]\rLASTDEVICE=ATmega8\r",                        // CR only
        "\xEF\xBB\xBF[environment]\r\n",                               // byte-order mark, lower case
        "; my settings\r\n# tried ATmega16\r\n\r\n  \t\r\n[ENVIRONMENT]  ; note\r\n  LASTDEVICE = ATmega8 \r\n",
        "[ENVIRONMENT]\r\nEMPTY=\r\nPATH=/home/u/a b=c;d #e\r\nNAME=Jürgen\r\nLATIN=J\xFCrgen\r\n",
        "[ENVIRONMENT]\r\nA=1\r\n[OTHER]\r\nB=2\r\n[ENVIRONMENT]\r\nC=3\r\n",
        "[ENVIRONMENT]\r\n\tKEY\t=\tTAB\r\n",
    };
    // An empty answer from RegistryValuesFileDamage means the text is whole; otherwise it returns
    // the reason as a phrase.
    for (const std::string& text : valid)
        EXPECT_EQ(RegistryValuesFileDamage(text), "") << text;

    const std::string junk = Junk(12345);
    std::string large;
    // Appends whole sections until the size passes RegistryValuesFileLimit, so the text is
    // well-formed and only the size rule can trip.
    while (large.size() <= RegistryValuesFileLimit)
        large += "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n";
    const std::pair<std::string, std::string> damaged[] = {
        {junk, "it holds bytes that are not text"},
        {"[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\nLASTHARDW", "line 3 is not a section, a key or a comment"},
        {"[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n[QUELT", "line 3 is cut short"},
        {std::string("[ENVIRONMENT]\r\nLASTDEVICE=ATme\0\0\0\0", 33), "it holds bytes that are not text"},
        {"LASTDEVICE=ATmega8\r\n[ENVIRONMENT]\r\n", "line 1 stands before the first section"},
        {"[ENVIRONMENT]\r\n=ATmega8\r\n", "line 2 is not a section, a key or a comment"},
        {large, "it is larger than 1 MiB"},
    };
    for (const auto& [text, why] : damaged)
        EXPECT_EQ(RegistryValuesFileDamage(text), why) << text.substr(0, 60);
}

TEST_F(RegistryTest, ADamagedValuesFileGivesDefaultsSaysSoAndIsKeptBesideTheNewOne)
{
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    const std::string junk = Junk(99);
    const std::string cut = "[QUELTA-U]\r\nSCKSLOWDOWN=3\r\nLATEN";
    const std::string odd = "; kept by hand\n[OTHER]\n  X = 1 ";
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", junk);
    Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", cut);
    Put("zarvo/QUELTA/GLOBAL/OTHER.ini", odd);
    ::chmod((global / "ENVIRONMENT.ini").c_str(), 0600);

    // ReadSettingsTarget reads every values file of the key without a store and reports one entry
    // per section, sorted by name rather than in the order the files were put.
    const std::vector<TRegistrySection> read = ReadSettingsTarget(Global, false);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].Name, "ENVIRONMENT");
    EXPECT_TRUE(read[0].Values.empty());
    // Damaged holds the whole message for the user: the file, the reason phrase from the damage
    // check and the .damaged name under which the next save keeps the file.
    EXPECT_EQ(read[0].Damaged, "Settings file " + (global / "ENVIRONMENT.ini").string() +
                                   " could not be read (it holds bytes that are not text); defaults are used, and "
                                   "the damaged file is kept as ENVIRONMENT.ini.damaged beside the new one");
    EXPECT_EQ(read[1].Name, "OTHER");
    EXPECT_EQ(read[1].Damaged, "");
    // A file with LF ends, a comment and blanks around "=" is whole, and its one key comes back
    // trimmed.
    EXPECT_EQ(read[1].Values, (std::vector<TIniFile::TKeyValue>{{"X", "1"}}));
    EXPECT_EQ(read[2].Name, "QUELTA-U");
    EXPECT_TRUE(read[2].Values.empty()) << "nothing of a cut file is taken";
    EXPECT_THAT(read[2].Damaged, HasSubstr("QUELTA-U.ini could not be read (line 3 is not a section, a key or a "
                                           "comment); defaults are used"));

    // The next save writes new files and keeps the damaged ones beside them,
    // byte for byte and with their permissions; the valid one gets no copy.
    TISPSettings s;
    // LoadSections fills the store from the sections just read, without reading the files again.
    s.LoadSections(read, 1);
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1);
    s.SaveSettings(Global, false, 1);
    EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini.damaged"), junk);
    EXPECT_EQ(fs::status(global / "ENVIRONMENT.ini.damaged").permissions(), fs::perms(0600));
    // The rewritten ENVIRONMENT.ini keeps the 0600 mode of the damaged file it replaces.
    EXPECT_EQ(fs::status(global / "ENVIRONMENT.ini").permissions(), fs::perms(0600));
    EXPECT_EQ(ReadFile(global / "QUELTA-U.ini.damaged"), cut);
    EXPECT_FALSE(fs::exists(global / "OTHER.ini.damaged"));

    // Saved again, from files that are whole now: the copies stay, nothing is said.
    TISPSettings again;
    again.LoadSettings(Global, false, 1);
    EXPECT_THAT(Dump(again), ElementsAre("1:ENVIRONMENT/LASTDEVICE=ATmega8", "1:OTHER/X=1"));
    again.SaveSettings(Global, false, 1);
    for (const TRegistrySection& section : ReadSettingsTarget(Global, false))
        EXPECT_EQ(section.Damaged, "") << section.Name;
    EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini.damaged"), junk);
    EXPECT_EQ(ReadFile(global / "QUELTA-U.ini.damaged"), cut);
    // QUELTA-U had no values left after its damage, so no file was written for it, and the
    // .damaged copies are not listed as subkeys.
    EXPECT_EQ(RegistrySubKeys(Global), (std::vector<std::string>{"ENVIRONMENT", "OTHER"}));

    // A 10 MB file is not read at all.
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", std::string(10 << 20, 'x'));
    EXPECT_THAT(ReadSettingsTarget(Global, false)[0].Damaged, HasSubstr("(it is larger than 1 MiB)"));
    again.SaveSettings(Global, false, 1);
    // The oversized file is kept whole under the .damaged name, replacing the junk copy kept
    // before.
    EXPECT_EQ(fs::file_size(global / "ENVIRONMENT.ini.damaged"), 10u << 20);
}

namespace {

// Saves an environment setting; answers "saved" or why not.
std::string SaveEnvironment()
{
    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega16", 1);
    try {
        s.SaveSettings(Global, false, 1);
    } catch (const EIniError& e) {
        return e.Message;
    }
    return "saved";
}

} // namespace

TEST_F(RegistryTest, ValuesFilesTheRuleOfEverySaveRefusesStopTheSaveAndStayAsTheyAre)
{
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    Put("zarvo/QUELTA/GLOBAL/OTHER.ini", "[OTHER]\r\nX=1\r\n");
    // Each case puts an ENVIRONMENT.ini the save must not replace, a read-only file or a FIFO,
    // paired with the exact refusal expected.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] {
             Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n");
             ::chmod((global / "ENVIRONMENT.ini").c_str(), 0400);
         },
         "\"" + (global / "ENVIRONMENT.ini").string() + "\": the file is read-only"},
        {[&] { ASSERT_EQ(::mkfifo((global / "ENVIRONMENT.ini").c_str(), 0600), 0); },
         "\"" + (global / "ENVIRONMENT.ini").string() + "\" is not a regular file"},
    };
    for (const auto& [make, refusal] : cases) {
        SCOPED_TRACE(refusal);
        // Removes what the previous case left, so mkfifo does not fail on an existing name.
        fs::remove(global / "ENVIRONMENT.ini");
        make();
        const auto before = TreeOf(Base.Path);
        EXPECT_EQ(RunInChild(SaveEnvironment), "Cannot save the settings: " + refusal);
        // OTHER.ini, which a successful save would erase since the store lacks that section, must
        // be untouched too: the refusal comes before anything changes.
        EXPECT_EQ(TreeOf(Base.Path), before);
    }
}

TEST_F(RegistryTest, AValuesFileTheUserMayNotReadIsNeitherTakenNorWrittenOver)
{
    // As the superuser: the file of another user that nobody may write but
    // not read, in folders anyone may change; else a file of one's own so.
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n");
    const bool root = ::geteuid() == 0;
    for (const fs::path& folder : {Base.Path, Base.Path / "zarvo", Base.Path / "zarvo/QUELTA", global})
        ::chmod(folder.c_str(), 0777);
    // For the superuser WhyNobodyCannotWriteIn gives a reason when the setup does not hold, and
    // the test skips with it; other users need no such check.
    if (const std::string why = root ? WhyNobodyCannotWriteIn(global) : std::string(); !why.empty())
        GTEST_SKIP() << why;
    ::chmod((global / "ENVIRONMENT.ini").c_str(), root ? 0622 : 0200);
    const auto before = TreeOf(Base.Path / "zarvo");
    // The same open failure is expected from both the read and the save, showing that neither
    // treats the file as missing or damaged.
    const std::string cannot = "Cannot open \"" + (global / "ENVIRONMENT.ini").string() + "\": Permission denied";

    // The read's error reaches the parent as thrown, hence the "exception: " prefix on the
    // expected text.
    EXPECT_EQ(RunInChild(
                  [] {
                      ReadSettingsTarget(Global, false);
                      return std::string("read");
                  },
                  root),
              "exception: " + cannot);
    EXPECT_EQ(RunInChild(SaveEnvironment, root), cannot);
    ::chmod((global / "ENVIRONMENT.ini").c_str(), 0600);
    EXPECT_EQ(TreeOf(Base.Path / "zarvo"), before);
}

TEST_F(RegistryTest, TheSuperuserSavingAUsersSettingsLeavesThemTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser: only it can save the settings of another user";
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n");
    // GLOBAL and ENVIRONMENT.ini belong to nobody first, so the checks below show that owner and
    // group survive a rewrite by the superuser and that the new QUELTA-U.ini takes the same owner.
    for (const fs::path& entry : {global, global / "ENVIRONMENT.ini"})
        ASSERT_EQ(::chown(entry.c_str(), NobodyUser, NobodyGroup), 0);
    ::chmod((global / "ENVIRONMENT.ini").c_str(), 0640);

    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega16", 1);
    s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", "3", 1);
    s.SaveSettings(Global, false, 1);

    EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nLASTDEVICE=ATmega16\r\n");
    for (const fs::path& entry : {global, global / "ENVIRONMENT.ini", global / "QUELTA-U.ini"}) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, NobodyUser) << entry;
        EXPECT_EQ(st.st_gid, NobodyGroup) << entry;
    }
    // The rewritten file keeps its 0640 mode.
    EXPECT_EQ(fs::status(global / "ENVIRONMENT.ini").permissions(), fs::perms(0640));
}

// ---------------------------------------------------------------- files a person writes or links

TEST_F(RegistryTest, SettingsFilesWrittenByHandAreReadAsMeant)
{
    // The texts vary line ends, blanks and tabs around "=", blanks inside the brackets and the
    // case of section and key; the last shows that blanks inside a value stay while those around
    // it go.
    const std::pair<const char*, const char*> files[] = {
        {"[ENVIRONMENT]\r\nLASTDEVICE = ATmega128\r\n", "ATmega128"},
        {"[ENVIRONMENT]\nLASTDEVICE\t=\tATmega128\n", "ATmega128"},
        {"; mine\n[ ENVIRONMENT ]\n   LASTDEVICE =ATmega128  \t\n", "ATmega128"},
        {"[environment]\r\nlastdevice= My Board 2 \r\n", "My Board 2"},
    };
    for (const auto& [text, device] : files) {
        SCOPED_TRACE(text);
        Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", text);
        TISPSettings s;
        s.LoadSettings(Global, false, 1);
        // The default "none" would come back only when the key was not found.
        EXPECT_EQ(SettingToText(s.ReadSetting("ENVIRONMENT", "LASTDEVICE", std::string("none"))), device);
    }
}

// Settings files a person edited: a plain start and Exit write them back
// byte for byte; a changed value changes its line only (the blanks around
// its "=" kept), a key the program deleted goes, and comments, blank lines,
// line ends, a byte-order mark, a key the program does not know and another
// section in the file stay.
TEST_F(RegistryTest, SettingsFilesAPersonEditedKeepTheirCommentsAndOrder)
{
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    const std::string environment = "\xEF\xBB\xBF# my default chip\n[ENVIRONMENT]\nLASTDEVICE = ATmega128\n\n"
                                    "; set by hand\nMYKEY=mine\n[Notes]\nx = 1\n";
    const std::string programmer = "[QUELTA-U]\r\n; no latency box please\r\nSHOWLATENCY = False\r\n"
                                   "\r\nSCKSLOWDOWN=2";
    const std::string steps = "[AUTOPROGRAM]\n; my steps\n0=True\n1 = False\n2=True\n";
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", environment);
    Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", programmer);
    Put("zarvo/QUELTA/GLOBAL/AUTOPROGRAM.ini", steps);

    TISPSettings s;
    s.LoadSettings(Global, false, 1);
    EXPECT_EQ(SettingToText(s.ReadSetting("QUELTA-U", "SHOWLATENCY", std::string())), "False");
    s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", "2", 1); // written again as it was
    s.SaveSettings(Global, false, 1);
    // A save that changes no value writes each file back exactly, with its byte-order mark, mixed
    // line ends and missing final line end.
    EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"), environment);
    EXPECT_EQ(ReadFile(global / "QUELTA-U.ini"), programmer);
    EXPECT_EQ(ReadFile(global / "AUTOPROGRAM.ini"), steps);

    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega16", 1);
    // Numbers written as int64_t are stored as their decimal text, the same as the string "2" was
    // above.
    s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", int64_t{4}, 1);
    s.WriteSetting("QUELTA-U", "USBLATENCY", int64_t{16}, 1);
    s.DeleteSettings(1, "AUTOPROGRAM"); // a project without the step "2" loaded
    s.WriteSetting("AUTOPROGRAM", "0", true, 1);
    s.WriteSetting("AUTOPROGRAM", "1", false, 1);
    s.SaveSettings(Global, false, 1);
    EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"), "\xEF\xBB\xBF# my default chip\n[ENVIRONMENT]\n"
                                                    "LASTDEVICE = ATmega16\n\n; set by hand\nMYKEY=mine\n"
                                                    "[Notes]\nx = 1\n");
    // The changed line is rewritten in place, and the new key is appended after the last key with
    // the file's CRLF ends, which also ends the formerly unterminated last line.
    EXPECT_EQ(ReadFile(global / "QUELTA-U.ini"), "[QUELTA-U]\r\n; no latency box please\r\n"
                                                 "SHOWLATENCY = False\r\n\r\nSCKSLOWDOWN=4\r\nUSBLATENCY=16\r\n");
    // Only the line of the deleted step goes; the 0 and 1 lines keep their spacing and the comment
    // keeps its place.
    EXPECT_EQ(ReadFile(global / "AUTOPROGRAM.ini"), "[AUTOPROGRAM]\n; my steps\n0=True\n1 = False\n");
    // No hidden entries are left in the key folder after the saves.
    EXPECT_EQ(HiddenEntries(global), std::set<std::string>{});
}

TEST_F(RegistryTest, ALinkedSettingsFileIsWrittenThroughItsLink)
{
    // Kept by a dotfile manager: relative and absolute links into another folder.
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL", dotfiles = Base.Path / "dotfiles";
    Put("dotfiles/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE = ATmega8\r\n");
    Put("dotfiles/QUELTA-U.ini", "[QUELTA-U]\r\nSCKSLOWDOWN=1\r\n");
    Put("dotfiles/OLD.ini", "[OLD]\r\nX=1\r\n");
    ::chmod((dotfiles / "ENVIRONMENT.ini").c_str(), 0640);
    fs::create_directories(global);
    // A relative target is resolved from the link's folder, so three levels up reaches the base
    // folder, where dotfiles lives.
    fs::create_symlink("../../../dotfiles/ENVIRONMENT.ini", global / "ENVIRONMENT.ini");
    fs::create_symlink(dotfiles / "QUELTA-U.ini", global / "QUELTA-U.ini");
    fs::create_symlink(dotfiles / "OLD.ini", global / "OLD.ini");

    TISPSettings s;
    s.LoadSettings(Global, false, 1);
    EXPECT_EQ(SettingToText(s.ReadSetting("ENVIRONMENT", "LASTDEVICE", std::string("none"))), "ATmega8");
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega128", 1);
    s.DeleteSettings(1, "OLD");
    s.SaveSettings(Global, false, 1);

    // The links stay links with their targets unchanged, relative or absolute, and the new text
    // goes into the files they point to.
    EXPECT_EQ(fs::read_symlink(global / "ENVIRONMENT.ini"), "../../../dotfiles/ENVIRONMENT.ini");
    EXPECT_EQ(fs::read_symlink(global / "QUELTA-U.ini"), dotfiles / "QUELTA-U.ini");
    EXPECT_EQ(ReadFile(dotfiles / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nLASTDEVICE = ATmega128\r\n");
    // The target file keeps its 0640 mode.
    EXPECT_EQ(fs::status(dotfiles / "ENVIRONMENT.ini").permissions(), fs::perms(0640));
    // QUELTA-U did not change in the store, so its target file is left byte for byte.
    EXPECT_EQ(ReadFile(dotfiles / "QUELTA-U.ini"), "[QUELTA-U]\r\nSCKSLOWDOWN=1\r\n");
    // A link whose section is gone is not the program's to remove.
    EXPECT_EQ(fs::read_symlink(global / "OLD.ini"), dotfiles / "OLD.ini");
    EXPECT_EQ(ReadFile(dotfiles / "OLD.ini"), "[OLD]\r\nX=1\r\n");
    // Neither the key folder nor the target folder holds leftover hidden entries.
    EXPECT_EQ(HiddenEntries(global), std::set<std::string>{});
    EXPECT_EQ(HiddenEntries(dotfiles), std::set<std::string>{});
}

// The settings save follows links by the rule of every save: in a settings
// folder everyone may write to (XDG_CONFIG_HOME in the temporary folder),
// another user's link is not followed and the save stops before anything
// changes; a link to a file that does not exist yet is written through and
// stays a link, one into a missing folder stops the save.
TEST_F(RegistryTest, SettingsFileLinksFollowTheRuleOfEverySave)
{
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL", dotfiles = Base.Path / "dotfiles";
    fs::create_directories(global);
    fs::create_directories(dotfiles);
    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega128", 1);
    // Gives "saved" or the refusal text, so each case compares one string.
    auto save = [&] {
        try {
            s.SaveSettings(Global, false, 1);
        } catch (const EIniError& e) {
            return e.Message;
        }
        return std::string("saved");
    };
    const fs::path link = global / "ENVIRONMENT.ini";

    // Dangling: written through, the link kept.
    fs::create_symlink("../../../dotfiles/ENVIRONMENT.ini", link);
    // The target file does not exist yet, but its folder does, so the save creates it through the
    // link.
    EXPECT_EQ(save(), "saved");
    EXPECT_EQ(fs::read_symlink(link), "../../../dotfiles/ENVIRONMENT.ini");
    EXPECT_EQ(ReadFile(dotfiles / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nLASTDEVICE=ATmega128\r\n");

    // Into a folder that is not there: refused, the link kept.
    fs::remove(link);
    fs::create_symlink("../../../gone/ENVIRONMENT.ini", link);
    // The message names the link and its target as written, and the save stops before writing.
    EXPECT_EQ(save(), "Cannot save the settings: \"" + link.string() + "\": the link " + link.string() +
                          " points to ../../../gone/ENVIRONMENT.ini, whose folder does not exist");
    EXPECT_EQ(fs::read_symlink(link), "../../../gone/ENVIRONMENT.ini");
    EXPECT_FALSE(fs::exists(Base.Path / "gone"));
    EXPECT_EQ(HiddenEntries(global), std::set<std::string>{});

    if (::geteuid() != 0)
        GTEST_SKIP() << "the rest needs the superuser to give a link to another user";
    fs::remove(link);
    fs::create_symlink(dotfiles / "ENVIRONMENT.ini", link);
    // AT_SYMLINK_NOFOLLOW changes the owner of the link itself, not of the file it points to.
    ASSERT_EQ(::fchownat(AT_FDCWD, link.c_str(), NobodyUser, NobodyGroup, AT_SYMLINK_NOFOLLOW), 0);
    ::chmod(global.c_str(), 01777);
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega16", 1);
    // QUELTA-U is added so the check below can show that the refusal came before any file of the
    // save was written.
    s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", "4", 1);
    EXPECT_EQ(save(), "Cannot save the settings: \"" + link.string() + "\": the link " + link.string() +
                          " belongs to the user nobody in " + global.string() +
                          ", a folder everyone may write to: it is not followed");
    // The target still holds what the first save wrote.
    EXPECT_EQ(ReadFile(dotfiles / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nLASTDEVICE=ATmega128\r\n");
    EXPECT_FALSE(fs::exists(global / "QUELTA-U.ini")); // nothing of the save was written
    EXPECT_EQ(HiddenEntries(global), std::set<std::string>{});
    ::chmod(global.c_str(), 0700);
}

TEST_F(RegistryTest, AFolderWhereASettingsFileBelongsIsNeverDeletedAndStopsTheSave)
{
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", "[QUELTA-U]\r\nSCKSLOWDOWN=3\r\n");
    // A folder sits where ENVIRONMENT.ini, the values file of a section in the store, belongs.
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini/notes.txt", "my notes");
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini/deeper/more.txt", "more");
    const auto before = TreeOf(Base.Path);

    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega128", 1);
    s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", "4", 1);
    try {
        s.SaveSettings(Global, false, 1);
        ADD_FAILURE() << "save succeeded";
    } catch (const EIniError& e) {
        EXPECT_EQ(e.Message,
                  "Cannot save the settings: \"" + (global / "ENVIRONMENT.ini").string() + "\" is not a regular file");
    }
    // Even QUELTA-U.ini, which could be written, keeps its old value.
    EXPECT_EQ(TreeOf(Base.Path), before);

    // Where no section belongs, a folder, a FIFO and a file that is no
    // values file stay as they are; the save goes on.
    Put("zarvo/QUELTA/GLOBAL/Old.ini/notes.txt", "old notes");
    Put("zarvo/QUELTA/GLOBAL/README", "mine");
    ASSERT_EQ(::mkfifo((global / "Pipe.ini").c_str(), 0600), 0);
    // Renaming moves the folder out of the way so ENVIRONMENT.ini can be written; Kept.ini,
    // Old.ini and Pipe.ini are named like values files of sections the store lacks, yet they are
    // no regular files and stay.
    fs::rename(global / "ENVIRONMENT.ini", global / "Kept.ini");
    s.SaveSettings(Global, false, 1);
    EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nLASTDEVICE=ATmega128\r\n");
    EXPECT_EQ(ReadFile(global / "QUELTA-U.ini"), "[QUELTA-U]\r\nSCKSLOWDOWN=4\r\n");
    EXPECT_EQ(ReadFile(global / "Old.ini/notes.txt"), "old notes");
    EXPECT_EQ(ReadFile(global / "Kept.ini/notes.txt"), "my notes");
    EXPECT_EQ(ReadFile(global / "Kept.ini/deeper/more.txt"), "more");
    EXPECT_EQ(ReadFile(global / "README"), "mine");
    EXPECT_EQ(fs::status(global / "Pipe.ini").type(), fs::file_type::fifo);
}

// The environment saved into the settings it was loaded from: what changed
// in the store since is written, what a person wrote into the settings
// files since stays (a key, a settings file of their own, a value), and a
// key changed on both sides is asked about.
TEST_F(RegistryTest, ASaveKeepsWhatOthersWroteIntoTheSettingsSinceTheLoad)
{
    const fs::path global = Base.Path / "zarvo/QUELTA/GLOBAL";
    // Runs twice, once answering the question with yes and once with no, each pass starting from a
    // fresh GLOBAL folder.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        fs::remove_all(global);
        Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\nLASTHARDWARE=QUELTA-U\r\n");
        Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", "[QUELTA-U]\r\nBASEPORT=0\r\nUSBLATENCY=16\r\n");
        Put("zarvo/QUELTA/GLOBAL/AUTOPROGRAM.ini", "[AUTOPROGRAM]\r\n0=True\r\n");
        TISPSettings s;
        s.LoadSettings(Global, false, 1);
        std::vector<std::string> questions;
        // OnSaveQuestion is asked when a key changed on both sides, and its answer decides whose
        // value is written.
        s.OnSaveQuestion = [&](const std::string& question) {
            questions.push_back(question);
            return yes;
        };

        // While the program runs, a person edits the settings files.
        Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini",
            "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\nLASTHARDWARE=QUELTA-U\r\nMYKEY=1\r\n");
        Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", "[QUELTA-U]\r\nBASEPORT=2\r\nUSBLATENCY=16\r\n");
        Put("zarvo/QUELTA/GLOBAL/Notes.ini", "[Notes]\r\nbench=3\r\n");
        // The program changes a value and drops the steps.
        s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega16", 1);
        s.DeleteSettings(1, "AUTOPROGRAM");
        s.SaveSettings(Global, false, 1);
        // The save merges key by key: LASTDEVICE, changed only in the store, takes the store's
        // value; MYKEY, added only in the file, stays; and BASEPORT=2 from the file wins over the
        // 0 the store still holds.
        EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"),
                  "[ENVIRONMENT]\r\nLASTDEVICE=ATmega16\r\nLASTHARDWARE=QUELTA-U\r\nMYKEY=1\r\n");
        EXPECT_EQ(ReadFile(global / "QUELTA-U.ini"), "[QUELTA-U]\r\nBASEPORT=2\r\nUSBLATENCY=16\r\n");
        EXPECT_EQ(ReadFile(global / "Notes.ini"), "[Notes]\r\nbench=3\r\n");
        EXPECT_FALSE(fs::exists(global / "AUTOPROGRAM.ini")) << "the program's own section went";
        // No key changed on both sides, so nothing was asked.
        EXPECT_TRUE(questions.empty());

        // The same key changed on both sides since that save.
        Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini",
            "[ENVIRONMENT]\r\nLASTDEVICE=ATmega32\r\nLASTHARDWARE=QUELTA-U\r\nMYKEY=1\r\n");
        s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega64", 1);
        s.WriteSetting("ENVIRONMENT", "ECRregister", "0", 1);
        s.SaveSettings(Global, false, 1);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_THAT(questions[0], HasSubstr("[ENVIRONMENT] LASTDEVICE: \"ATmega64\" here, \"ATmega32\" in the file"));
        // A yes writes the store's value and a no keeps the file's; either way ECRregister, new
        // only in the store, is appended after the file's keys.
        EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nLASTDEVICE=" +
                                                            std::string(yes ? "ATmega64" : "ATmega32") +
                                                            "\r\nLASTHARDWARE=QUELTA-U\r\nMYKEY=1\r\nECRregister=0\r\n");
        // A store loaded afresh has every key.
        TISPSettings again;
        again.LoadSettings(Global, false, 1);
        EXPECT_EQ(SettingToText(again.ReadSetting("ENVIRONMENT", "MYKEY", std::string())), "1");
        EXPECT_EQ(SettingToText(again.ReadSetting("Notes", "bench", std::string())), "3");

        // A settings file that is gone, or was damaged, is written whole again.
        for (const char* damage : {"", "LASTDEVICE=ATm\x01"}) {
            fs::remove(global / "ENVIRONMENT.ini");
            if (*damage)
                Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", damage);
            s.SaveSettings(Global, false, 1);
            // With no file to merge against, only the store's keys are written and MYKEY, known
            // from the file alone, is gone; LASTDEVICE is the store's value in both passes, since
            // a no answer above kept the file's value in the file only.
            EXPECT_EQ(ReadFile(global / "ENVIRONMENT.ini"),
                      "[ENVIRONMENT]\r\nLASTDEVICE=ATmega64\r\nLASTHARDWARE=QUELTA-U\r\nECRregister=0\r\n");
        }
    }
}
