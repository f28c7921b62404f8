// Where the settings file and the proposed output go.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codegen/GenrixPaths.h"
#include "core/base/Registry.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

TEST(GenrixPaths, SettingsLiveInTheUsersFolderAndTakeTheOldFileOnce)
{
    struct Case {
        const char* Name;
        const char* OldFile;  // the program folder's app.set (nullptr: none)
        const char* UserFile; // the user's app.set before (nullptr: none)
        const char* Expected; // the user's app.set after (nullptr: none)
    };
    const Case cases[] = {
        {"first run takes the old file", "[start]\r\ntimer0=1\r\n", nullptr, "[start]\r\ntimer0=1\r\n"},
        {"an empty old file is taken too", "", nullptr, ""},
        {"the user's own file wins", "[start]\r\ntimer0=1\r\n", "[start]\r\ntimer1=1\r\n", "[start]\r\ntimer1=1\r\n"},
        {"nothing to take", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        // A program folder path over 80 characters stays whole.
        const std::string program = dir.File(std::string(90, 'p')) + "/";
        const std::string user = dir.File("config/zarvo/Genrix");
        std::filesystem::create_directories(program);
        if (c.OldFile)
            WriteFile(program + "app.set", c.OldFile);
        if (c.UserFile) {
            std::filesystem::create_directories(user);
            WriteFile(user + "/app.set", c.UserFile);
        }
        const TGenrixPaths p = ChooseGenrixPaths(program, user, dir.File("home"));
        EXPECT_EQ(p.Warning, "");
        EXPECT_EQ(p.SettingsPath, user + "/app.set");
        EXPECT_EQ(p.OutputPath, dir.File("home") + "/AVROUT.C");
        EXPECT_TRUE(std::filesystem::is_directory(user));
        if (c.Expected)
            EXPECT_EQ(ReadFile(p.SettingsPath), c.Expected);
        else
            EXPECT_FALSE(std::filesystem::exists(p.SettingsPath));
        if (c.OldFile) {
            EXPECT_EQ(ReadFile(program + "app.set"), c.OldFile) << "the old file is left as it was";
        }
    }
}

TEST(GenrixPaths, SettingsFolderThatCannotBeMadeIsReported)
{
    TTempDir dir;
    WriteFile(dir.File("blocked"), "a file where the folder should be");
    const TGenrixPaths p = ChooseGenrixPaths(dir.File("program"), dir.File("blocked/Genrix"), dir.File("home"));
    EXPECT_NE(p.Warning.find("Cannot create the settings folder " + dir.File("blocked/Genrix")), std::string::npos)
        << p.Warning;
}

TEST(GenrixPaths, OutputFolderLastUsedIsRememberedBesideTheSettings)
{
    TTempDir dir;
    SetRegistryBaseFolder(dir.File("config"));
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", dir.File("home").c_str(), 1);

    EXPECT_EQ(GenrixSettingsFolder(), dir.File("config") + "/zarvo/Genrix/");
    EXPECT_EQ(LastOutputFolder(), dir.File("home") + "/") << "nothing remembered: the home folder";
    std::filesystem::create_directories(dir.File("work/avr"));
    RememberOutputFolder(dir.File("work/avr/blink.c"));
    EXPECT_EQ(LastOutputFolder(), dir.File("work/avr") + "/");
    std::filesystem::remove_all(dir.File("work"));
    EXPECT_EQ(LastOutputFolder(), dir.File("home") + "/") << "a folder since removed: the home folder";

    SetRegistryBaseFolder({});
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(GenrixPaths, AssemblerOutputIsProposedAsOutputAsm)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega8515, dir.Path().string(), true);
    TAVRAPP& w = *run.Wizard;
    EXPECT_EQ(w.GetOutputFile(), dir.Path().string() + "/Avrout.asm");
    w.TheNextButtonClick();
    std::string proposed;
    w.OnSaveDialog = [&](const std::string& p, const std::string& ext) {
        proposed = p + "|" + ext;
        return std::optional<std::string>(p);
    };
    w.TheNextButtonClick();
    EXPECT_EQ(proposed, dir.Path().string() + "/output.asm|asm");
    EXPECT_EQ(w.GetOutputFile(), dir.Path().string() + "/output.asm");
}
