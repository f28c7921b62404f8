// Where the settings file and the proposed output go.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "codegen/GenrixPaths.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

TEST(GenrixPaths, BesideTheProgramWhenWritable)
{
    TTempDir dir;
    const std::string program = dir.File(std::string(90, 'p')) + "/";
    std::filesystem::create_directories(program);
    TGenrixPaths p = ChooseGenrixPaths(program, dir.File("config"), dir.File("docs"));
    EXPECT_EQ(p.SettingsPath, program + "app.set"); // a folder path over 80 characters stays whole
    EXPECT_EQ(p.OutputPath, program + "AVROUT.C");
    EXPECT_FALSE(std::filesystem::exists(dir.File("config")));
}

TEST(GenrixPaths, UserFoldersWhenTheProgramFolderIsReadOnly)
{
    TTempDir dir;
    auto notWritable = [&](const std::string& folder) { return folder.rfind("/usr", 0) != 0; };
    TGenrixPaths p = ChooseGenrixPaths("/usr/bin/", dir.File("config/genrix"), dir.File("Documents"), notWritable);
    EXPECT_EQ(p.SettingsPath, dir.File("config/genrix") + "/app.set");
    EXPECT_EQ(p.OutputPath, dir.File("Documents") + "/AVROUT.C");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("config/genrix")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("Documents")));

    if (geteuid() != 0) { // the real access check, on a folder made read-only
        const std::string ro = dir.File("ro");
        std::filesystem::create_directory(ro);
        chmod(ro.c_str(), 0555);
        TGenrixPaths q = ChooseGenrixPaths(ro, dir.File("cfg"), dir.File("doc"));
        EXPECT_EQ(q.SettingsPath, dir.File("cfg") + "/app.set");
        chmod(ro.c_str(), 0755);
    }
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
