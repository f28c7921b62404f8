#include "core/base/Registry.h"

#include "core/base/Settings.h"
#include "tests/base/TestFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Dump(const TISPSettings& s)
{
    std::vector<std::string> out;
    for (const TSetting& t : s.Items)
        out.push_back(std::to_string(t.Kind) + ":" + t.Section + "/" + t.Key + "=" + SettingToText(t.Value));
    return out;
}

const std::string Global = RegistryRoot + "\\GLOBAL";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { SetRegistryBaseFolder(Base.Path); }
    void TearDown() override { SetRegistryBaseFolder({}); }

    // A file below the base folder, with its folders.
    void Put(const std::string& relative, const std::string& text)
    {
        fs::create_directories((Base.Path / relative).parent_path());
        WriteFile(Base.Path / relative, text);
    }

    TestFolder Base;
};

} // namespace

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
    EXPECT_EQ(RegistryValuesFile(Global), Base.Path / "zarvo/QUELTA/GLOBAL.ini");

    const char* refused[] = {"",
                             "Other\\x",
                             "Software\\..\\x",
                             "Software\\a\\.\\b",
                             "Software\\a\\\\b",
                             "Software\\a/b",
                             "Software\\a\\.hidden",
                             "Software\\a\nb"};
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
        EXPECT_THROW(s.SaveSettings(path, false, 1), EIniError) << path;
        EXPECT_NO_THROW(RegistryKeyFolder(path)) << path;
    }
}

TEST_F(RegistryTest, KeyNamesMatchExistingFoldersWithoutRegardToCase)
{
    fs::create_directories(Base.Path / "zarvo/QUELTA/PROJECTS");
    EXPECT_EQ(RegistryKeyFolder("Software\\Zarvo\\quelta\\projects\\Test"), Base.Path / "zarvo/QUELTA/PROJECTS/Test");
}

TEST_F(RegistryTest, BaseFolderFollowsXdgConfigHome)
{
    SetRegistryBaseFolder({});
    std::string oldXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryKeyFolder(Global), fs::path("/x/config/zarvo/QUELTA/GLOBAL"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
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
    s.WriteSetting("CONFIG", "DEVICE", "project only", 0);
    s.WriteSetting("Environment", "HARDWAREDIAG", true, 1); // same subkey in another spelling
    s.WriteSetting("ENVIRONMENT", "Path", "/home/u/a b=c;d", 1);
    s.SaveSettings(Global, false, 1);

    EXPECT_THAT(TreeOf(Base.Path),
                ElementsAre("zarvo/", "zarvo/QUELTA/", "zarvo/QUELTA/GLOBAL/",
                            "zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini=[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n"
                            "HARDWAREDIAG=True\r\nPath=/home/u/a b=c;d\r\n",
                            "zarvo/QUELTA/GLOBAL/QUELTA-U.ini=[QUELTA-U]\r\nSCKSLOWDOWN=3\r\n"));

    TISPSettings back;
    back.WriteSetting("CONFIG", "DEVICE", "stays", 0);
    back.LoadSettings(Global, false, 1);
    EXPECT_THAT(Dump(back), ElementsAre("0:CONFIG/DEVICE=stays", "1:ENVIRONMENT/LASTDEVICE=ATmega8",
                                        "1:ENVIRONMENT/HARDWAREDIAG=True", "1:ENVIRONMENT/Path=/home/u/a b=c;d",
                                        "1:QUELTA-U/SCKSLOWDOWN=3"));
    EXPECT_TRUE(std::holds_alternative<std::string>(back.ReadSetting("quelta-u", "sckslowdown", 0)));

    // A missing key loads as no settings and creates nothing.
    back.LoadSettings("Software\\nobody\\here", false, 1);
    EXPECT_THAT(Dump(back), ElementsAre("0:CONFIG/DEVICE=stays"));
    EXPECT_FALSE(fs::exists(Base.Path / "nobody"));
}

TEST_F(RegistryTest, SaveErasesEverySubkeyButNotTheKeysOwnValues)
{
    Put("zarvo/QUELTA/GLOBAL/Old.ini", "[Old]\r\nX=1\r\n");
    Put("zarvo/QUELTA/GLOBAL/Nested/Deep.ini", "[Deep]\r\nY=2\r\n");
    Put("zarvo/QUELTA/GLOBAL.ini", "[GLOBAL]\r\nOwn=value\r\n");
    Put("zarvo/QUELTA/OTHER/Keep.ini", "[Keep]\r\nZ=3\r\n");

    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1);
    s.SaveSettings(Global, false, 1);
    EXPECT_THAT(TreeOf(Base.Path / "zarvo/QUELTA"),
                ElementsAre("GLOBAL.ini=[GLOBAL]\r\nOwn=value\r\n", "GLOBAL/",
                            "GLOBAL/ENVIRONMENT.ini=[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n", "OTHER/",
                            "OTHER/Keep.ini=[Keep]\r\nZ=3\r\n"));

    // An empty store leaves the key with no sections.
    TISPSettings().SaveSettings(Global, false, 1);
    EXPECT_TRUE(fs::is_directory(Base.Path / "zarvo/QUELTA/GLOBAL"));
    EXPECT_TRUE(fs::is_empty(Base.Path / "zarvo/QUELTA/GLOBAL"));
    EXPECT_TRUE(RegistrySubKeys(Global).empty());
}

TEST_F(RegistryTest, FailedSaveLeavesOldTree)
{
    Put("zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini", "[ENVIRONMENT]\r\nLASTDEVICE=ATmega8\r\n");
    Put("zarvo/QUELTA/GLOBAL/QUELTA-U.ini", "[QUELTA-U]\r\nSCKSLOWDOWN=3\r\n");
    const auto before = TreeOf(Base.Path);

    TISPSettings s;
    s.WriteSetting("A", "small", "1", 1);
    s.WriteSetting("B", "large", std::string(50000, 'x'), 1); // the second file fails half-way
    {
        FileSizeLimit limit(8192);
        try {
            s.SaveSettings(Global, false, 1);
            ADD_FAILURE() << "save succeeded";
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr((Base.Path / "zarvo/QUELTA/GLOBAL/B.ini").string()));
        }
    }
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
    EXPECT_THROW(s.LoadSettings("Software\\..\\etc", false, 1), EIniError);
    EXPECT_EQ(Dump(s), before);
}

TEST_F(RegistryTest, StoredConfigurationsCanBeListedLoadedAndDeleted)
{
    Put("zarvo/QUELTA/PROJECTS/notes.txt", "not a key");
    TISPSettings config;
    config.WriteSetting("CONFIG", "DEVICE", "ATmega8", 0);
    config.WriteSetting("AUTOPROGRAM", "0", true, 0);
    config.SaveSettings("Software\\Zarvo\\QUELTA\\PROJECTS\\Test", false, 0);
    config.SaveSettings("Software\\Zarvo\\QUELTA\\PROJECTS\\alpha", false, 0);
    config.SaveSettings("Software\\trelba\\PENDIX\\PROJECTS\\Test", false, 0);

    // "Zarvo" and "zarvo" are the same key.
    EXPECT_THAT(RegistrySubKeys(RegistryRoot + "\\PROJECTS\\"), ElementsAre("alpha", "Test"));
    EXPECT_THAT(RegistrySubKeys(RegistryRoot + "\\PROJECTS\\test"), ElementsAre("AUTOPROGRAM", "CONFIG"));
    EXPECT_TRUE(RegistryKeyExists("Software\\Zarvo\\QUELTA\\PROJECTS\\TEST"));

    TISPSettings s;
    s.LoadSettings("Software\\zarvo\\quelta\\projects\\TEST", false, 0);
    EXPECT_THAT(Dump(s), ElementsAre("0:AUTOPROGRAM/0=True", "0:CONFIG/DEVICE=ATmega8"));

    RegistryDeleteKey("Software\\Zarvo\\QUELTA\\PROJECTS\\Test");
    EXPECT_FALSE(RegistryKeyExists("Software\\Zarvo\\QUELTA\\PROJECTS\\Test"));
    EXPECT_THAT(RegistrySubKeys("Software\\Zarvo\\QUELTA\\PROJECTS"), ElementsAre("alpha"));
    EXPECT_THAT(RegistrySubKeys("Software\\trelba\\PENDIX\\PROJECTS"), ElementsAre("Test"));
    RegistryDeleteKey("Software\\Zarvo\\QUELTA\\PROJECTS\\Test"); // gone already: nothing happens
    EXPECT_THAT(TreeOf(Base.Path / "zarvo/QUELTA/PROJECTS"),
                ElementsAre("alpha/", "alpha/AUTOPROGRAM.ini=[AUTOPROGRAM]\r\n0=True\r\n",
                            "alpha/CONFIG.ini=[CONFIG]\r\nDEVICE=ATmega8\r\n", "notes.txt=not a key"));
}
