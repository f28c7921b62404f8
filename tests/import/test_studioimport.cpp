// AVR Studio 5 and Atmel Studio 6 projects turned into project files:
// the device name, the build files found, the written file against golden
// files, and the import through the main window's command line.
#include "app/import/StudioImport.h"
#include "../app/WindowFixture.h"
#include "../base/KillLoop.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// A golden file with its folder placeholder filled in.
std::string Golden(const std::string& name, const fs::path& dir)
{
    std::string text = ReadText(fs::path(IMPORT_GOLDEN) / name);
    const std::string mark = "@DIR@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), dir.string());
    return text;
}

std::string IdeProject(const std::string& device)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project>\r\n  <PropertyGroup>\r\n"
           "    <avrdevice>" + device + "</avrdevice>\r\n  </PropertyGroup>\r\n</Project>\r\n";
}

TEST(StudioDeviceName, TakesTheTagsTextUpToItsLastDigit)
{
    struct Case {
        std::vector<std::string> Lines;
        const char* Studio5;
        const char* Studio6;
    } cases[] = {
        {{"<avrdevice>atmega328p</avrdevice>"}, "atmega328", "ATmega328"},
        {{"    <avrdevice>ATtiny2313A</avrdevice>   "}, "ATtiny2313", "ATtiny2313"},
        {{"<x/>", "<avrdevice>atxmega128a1</avrdevice>", "<avrdevice>atmega8</avrdevice>"}, "atxmega128a1",
         "ATxmega128a1"},
        {{"<avrdevice>m8"}, "m8", "m8"},            // no closing tag, shorter than one
        {{"<avrdevice>x</avrdevice>"}, "", ""},      // no digit
        {{"<avrdevice></avrdevice>"}, "", ""},
        {{"<avrdevice>"}, "", ""},
        {{"no device here"}, "", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines.empty() ? std::string("(none)") : c.Lines.back());
        EXPECT_EQ(StudioDeviceName(c.Lines, false), c.Studio5);
        EXPECT_EQ(StudioDeviceName(c.Lines, true), c.Studio6);
    }
}

// A work folder for the IDE projects, and the user's data folder
// (XDG_DATA_HOME) pointed at a folder of the test's own.
class TStudioFolders {
public:
    TStudioFolders()
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        FHadData = old != nullptr;
        FOldData = old ? old : "";
        setenv("XDG_DATA_HOME", FData.path().toUtf8().constData(), 1);
        Dir = FWork.path().toStdString();
    }
    ~TStudioFolders()
    {
        if (FHadData)
            setenv("XDG_DATA_HOME", FOldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    bool Valid() const { return FWork.isValid() && FData.isValid(); }
    fs::path Output(const std::string& name) const
    {
        return fs::path(FData.path().toStdString()) / "zarvo" / "QUELTA-U" / "Studio Projects" / name;
    }
    fs::path Dir;

private:
    QTemporaryDir FWork;
    QTemporaryDir FData;
    bool FHadData = false;
    std::string FOldData;
};

class StudioImportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folders.Valid()); }
    fs::path Output(const std::string& name) const { return folders.Output(name); }

    TStudioFolders folders;
    const fs::path& dir = folders.Dir;
    const fs::path fwIde = dir / "fw" / "fw.avrgccproj";
    const std::string fwProject = Output("fw.prj").string();
};

TEST_F(StudioImportTest, Studio5ProjectsMatchTheGoldenFiles)
{
    // A C project: the build lies in "Debug" (as the IDE spells it).
    const fs::path gcc = dir / "Blink5" / "Blink5.avrgccproj";
    WriteText(gcc, IdeProject("atmega328p"));
    WriteText(dir / "Blink5" / "Debug" / "Blink5.hex", ":00000001FF\r\n");
    WriteText(dir / "Blink5" / "Debug" / "Blink5.eep", ":00000001FF\r\n");
    EXPECT_EQ(StudioProjectsFolder(), Output("").string());
    EXPECT_EQ(ConvertStudioProject(gcc.string()), Output("Blink5.prj").string());
    EXPECT_EQ(ReadText(Output("Blink5.prj")), Golden("studio5_gcc.prj", dir));

    // An assembler project with its hex file beside it and a debug build too:
    // the one beside it counts; no EEPROM file.
    const fs::path asmProject = dir / "Asm5" / "Asm5.AVRASMPROJ";
    WriteText(asmProject, IdeProject("ATtiny2313A"));
    WriteText(dir / "Asm5" / "Asm5.hex", ":00000001FF\r\n");
    WriteText(dir / "Asm5" / "debug" / "Asm5.hex", ":00000001FF\r\n");
    WriteText(dir / "Asm5" / "debug" / "Asm5.eep", ":00000001FF\r\n");
    EXPECT_TRUE(IsStudio5Project(asmProject.string()));
    EXPECT_EQ(ConvertStudioProject(asmProject.string()), Output("Asm5.prj").string());
    EXPECT_EQ(ReadText(Output("Asm5.prj")), Golden("studio5_asm.prj", dir));

    // Without the file beside it, the debug build is taken.
    fs::remove(dir / "Asm5" / "Asm5.hex");
    ConvertStudioProject(asmProject.string());
    const std::string text = ReadText(Output("Asm5.prj"));
    EXPECT_NE(text.find("\r\nEEPROMFILE=" + (dir / "Asm5" / "debug" / "Asm5.eep").string() + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nFLASHFILE=" + (dir / "Asm5" / "debug" / "Asm5.hex").string() + "\r\n"), std::string::npos);

    EXPECT_THROW(ConvertStudioProject((dir / "none.avrgccproj").string()), EStudioImport);
    EXPECT_FALSE(IsStudio5Project((dir / "x.prj").string()));
}

TEST_F(StudioImportTest, Studio6ProjectsTryTheirBuildFolders)
{
    // C project, Debug build only: default, then debug, found in any case.
    const fs::path cproj = dir / "Blink" / "Blink.cproj";
    WriteText(cproj, IdeProject("atmega328p"));
    WriteText(dir / "Blink" / "Debug" / "Blink.hex", ":00000001FF\r\n");
    std::string file = cproj.string(), error;
    ASSERT_TRUE(ImportStudio6Project(file, error)) << error;
    EXPECT_EQ(file, Output("Blink.prj").string());
    EXPECT_EQ(ReadText(Output("Blink.prj")), Golden("studio6_c.prj", dir));

    // A default build comes first, with its EEPROM file (the project file
    // there is brought up to date: the new key follows the others).
    WriteText(dir / "Blink" / "default" / "Blink.hex", ":00000001FF\r\n");
    WriteText(dir / "Blink" / "default" / "Blink.eep", ":00000001FF\r\n");
    file = cproj.string();
    ASSERT_TRUE(ImportStudio6Project(file, error));
    std::string text = ReadText(file);
    EXPECT_NE(text.find("FLASHFILE=" + (dir / "Blink" / "default" / "Blink.hex").string() + "\r\nEEPROMFILE=" +
                        (dir / "Blink" / "default" / "Blink.eep").string() + "\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n8=true\r\n9=true\r\n"), std::string::npos);

    // An assembler project looks in debug and release only.
    const fs::path asmproj = dir / "Tone" / "Tone.asmproj";
    WriteText(asmproj, IdeProject("attiny13a"));
    WriteText(dir / "Tone" / "default" / "Tone.hex", ":00000001FF\r\n");
    file = asmproj.string();
    EXPECT_FALSE(ImportStudio6Project(file, error));
    EXPECT_EQ(file, asmproj.string());
    EXPECT_EQ(error, "Unable to find HEX file " + (dir / "Tone" / "release" / "Tone.hex").string() +
                         "\r\rAre you sure you built it with Hex file output on?\r\rClosing QUELTA-U");
    WriteText(dir / "Tone" / "Release" / "Tone.hex", ":00000001FF\r\n");
    ASSERT_TRUE(ImportStudio6Project(file, error));
    EXPECT_NE(ReadText(file).find("DEVICE=ATtiny13\r\n"), std::string::npos);

    file = (dir / "missing.cproj").string();
    EXPECT_FALSE(ImportStudio6Project(file, error));
    EXPECT_EQ(error, "Unable to open AVRStudio project file\r" + (dir / "missing.cproj").string());
}

// A project file the user has is brought up to date by a conversion: only
// what the IDE's build decides changes, what the user saved stays.
TEST(StudioProjectText, ARebuildChangesOnlyWhatTheBuildDecides)
{
    TStudioProject build;
    build.Device = "atmega88";
    build.HexFile = "/w/fw/debug/fw.hex";
    build.EEPROMFile = "/w/fw/debug/fw.eep";
    build.Studio5 = true;
    const std::string saved = "[CONFIG]\r\n; bench 3\r\nHARDWARE=QUELTA-U\r\nPROGSPEED=1\r\nDEVICE=atmega48\r\n"
                              "FLASHFILE=/w/fw/debug/old.hex\r\nFUSES=11100010\r\nLOCKBITS=11111100\r\n"
                              "SERIALNUMBER=300\r\nSERIALLOC=64\r\nSERIALMODE=1\r\nHARDWAREDIAG=True\r\n"
                              "[AUTOPROGRAM]\r\n5=True\r\n8=false\r\n9=False\r\n[PROJECT]\r\nVersion=2\r\n";
    const std::string expected = "[CONFIG]\r\n; bench 3\r\nHARDWARE=QUELTA-U\r\nPROGSPEED=1\r\nDEVICE=atmega88\r\n"
                                 "FLASHFILE=/w/fw/debug/fw.hex\r\nFUSES=11100010\r\nLOCKBITS=11111100\r\n"
                                 "SERIALNUMBER=300\r\nSERIALLOC=64\r\nSERIALMODE=1\r\nHARDWAREDIAG=True\r\n"
                                 "EEPROMFILE=/w/fw/debug/fw.eep\r\n"
                                 "[AUTOPROGRAM]\r\n5=True\r\n8=true\r\n9=False\r\n[PROJECT]\r\nVersion=2\r\n";
    // Step 8 as a conversion wrote it follows the build; step 9 the user saved stays.
    EXPECT_EQ(StudioProjectText(build, saved), expected);
    // The build without EEPROM data names none.
    TStudioProject noEEPROM = build;
    noEEPROM.EEPROMFile.clear();
    std::string without = expected;
    without.replace(without.find("EEPROMFILE="), std::string("EEPROMFILE=/w/fw/debug/fw.eep\r\n").size(), "");
    without.replace(without.find("8=true"), 6, "8=false");
    EXPECT_EQ(StudioProjectText(noEEPROM, expected), without);
    // Nothing to keep: the converter's lines.
    for (const std::string& existing : {std::string(), std::string("junk\r\n"), std::string("[PROJECT]\r\nVersion=2\r\n")})
        EXPECT_EQ(StudioProjectText(build, existing).rfind("[CONFIG]\r\nHARDWARE=QUELTA-U\r\nPROGSPEED=2\r\n", 0), 0u)
            << existing;
}

TEST_F(StudioImportTest, AKilledImportLeavesTheProjectFileWhole)
{
    // Both converters write their project files again and again in a
    // process that is killed at a random moment: each file is always one
    // whole project file, never empty or cut off.
    const fs::path gcc = dir / "Blink5" / "Blink5.avrgccproj";
    WriteText(gcc, IdeProject("atmega328p"));
    WriteText(dir / "Blink5" / "Debug" / "Blink5.hex", ":00000001FF\r\n");
    WriteText(dir / "Blink5" / "Debug" / "Blink5.eep", ":00000001FF\r\n");
    const fs::path cproj = dir / "Blink" / "Blink.cproj";
    WriteText(cproj, IdeProject("atmega328p"));
    WriteText(dir / "Blink" / "Debug" / "Blink.hex", ":00000001FF\r\n");
    const std::pair<fs::path, std::string> outputs[] = {{Output("Blink5.prj"), Golden("studio5_gcc.prj", dir)},
                                                        {Output("Blink.prj"), Golden("studio6_c.prj", dir)}};
    int seen = 0, torn = 0;
    TKillPlan plan;
    plan.Starts = 60;
    plan.Started = [&] { return fs::exists(outputs[1].first); };
    const TKillFigures figures = KillRepeatedly(
        plan,
        [&] {
            while (true) {
                ConvertStudioProject(gcc.string());
                std::string file = cproj.string(), error;
                if (!ImportStudio6Project(file, error))
                    ::_exit(3);
            }
        },
        [&] {
            for (const auto& [file, text] : outputs) {
                if (!fs::exists(file))
                    continue;
                ++seen;
                torn += ReadText(file) != text;
            }
        });
    std::printf("[ import kill loop ] %d kills, %d project files looked at, %d not whole\n", figures.Kills, seen, torn);
    EXPECT_EQ(figures.Kills, plan.Starts);
    EXPECT_EQ(torn, 0);
    EXPECT_GE(seen, 2 * plan.Starts - 1);
}

// The command line hands an IDE project to the window, which converts it and
// loads the project file written.
class StudioStartTest : public WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.Valid());
        WindowFixture::SetUp();
    }
    fs::path Output(const std::string& name) const { return folders.Output(name); }
    TMain& Start(const std::string& argument) { return StartWindow({argument}); }
    // The AVR Studio 5 project fw with its build, handed to a new window,
    // which holds its converted project file.
    TMain& StartWithFw()
    {
        WriteText(fwIde, IdeProject("atmega88pa"));
        WriteText(dir / "fw" / "debug" / "fw.hex", ":00000001FF\r\n");
        TMain& main = Start(fwIde.string());
        EXPECT_EQ(main.ProjectFileName(), fwProject);
        EXPECT_NE(main.FuseEditor(), nullptr);
        return main;
    }
    // Fuse bits with the first one flipped: an edit in the fuse editor.
    static std::string FirstBitFlipped(const std::string& bits)
    {
        return std::string(1, bits[0] == '1' ? '0' : '1') + bits.substr(1);
    }
    std::string Setting(const char* section, const char* key)
    {
        return SettingToText(window->Settings()->ReadSetting(section, key, TSettingValue(std::string("unset"))));
    }

    TStudioFolders folders;
    const fs::path& dir = folders.Dir;
    const fs::path fwIde = dir / "fw" / "fw.avrgccproj";
    const std::string fwProject = Output("fw.prj").string();
};

TEST_F(StudioStartTest, BothKindsAreLoadedFromTheCommandLine)
{
    const fs::path cproj = dir / "Blink" / "Blink.cproj";
    WriteText(cproj, IdeProject("atmega328p"));
    WriteText(dir / "Blink" / "Debug" / "Blink.hex", ":00000001FF\r\n");
    TMain& six = Start(cproj.string());
    EXPECT_TRUE(prompts.Shown.empty());
    EXPECT_EQ(six.ProjectFileName(), Output("Blink.prj").string());
    EXPECT_EQ(Setting("CONFIG", "DEVICE"), "ATmega328");
    EXPECT_EQ(Setting("CONFIG", "FLASHFILE"), (dir / "Blink" / "Debug" / "Blink.hex").string());
    EXPECT_EQ(Setting("AUTOPROGRAM", "12"), "True");
    CloseWindow();

    const fs::path gcc = dir / "Blink5" / "Blink5.avrgccproj";
    WriteText(gcc, IdeProject("atmega88pa"));
    WriteText(dir / "Blink5" / "debug" / "Blink5.hex", ":00000001FF\r\n");
    TMain& five = Start(gcc.string());
    EXPECT_EQ(five.ProjectFileName(), Output("Blink5.prj").string());
    EXPECT_EQ(Setting("CONFIG", "DEVICE"), "atmega88");
    EXPECT_EQ(Setting("CONFIG", "PROGSPEED"), "2");
    EXPECT_TRUE(prompts.Shown.empty()) << prompts.Shown.join("; ").toStdString();
}

TEST_F(StudioStartTest, AStudio6ProjectWithoutBuildClosesWithTheMessage)
{
    const fs::path cproj = dir / "Empty" / "Empty.cproj";
    WriteText(cproj, IdeProject("atmega328p"));
    window = std::make_unique<TMain>(std::vector<std::string>{cproj.string()}, std::make_unique<FakePrompts>(prompts));
    window->show();
    EXPECT_TRUE(WaitFor([this] { return window->StartUpFinished(); }));
    ASSERT_EQ(prompts.Shown.size(), 1);
    EXPECT_EQ(prompts.Shown[0].toStdString(),
              "Error: Unable to find HEX file " + (dir / "Empty" / "release" / "Empty.hex").string() +
                  "\n\nAre you sure you built it with Hex file output on?\n\nClosing QUELTA-U");
    EXPECT_FALSE(fs::exists(Output("Empty.prj")));
}

// Started again by the IDE with the IDE project while the window holds
// its converted project: the questions come before the conversion is
// written (Cancel leaves the file byte for byte), and the conversion keeps
// what the user saved into the project.
TEST_F(StudioStartTest, AHandOverAsksBeforeTheConversionIsWrittenAndARebuildKeepsWhatTheUserSaved)
{
    const fs::path& gcc = fwIde;
    const std::string& prj = fwProject;
    TMain& main = StartWithFw();
    ASSERT_NE(main.FuseEditor(), nullptr);
    const std::string low = main.FuseEditor()->FuseBits(TFuseByte::Low);

    // The user saves fuse bits and a serial numbering into it.
    main.FuseEditor()->SetFuseBits(TFuseByte::Low, FirstBitFlipped(low));
    TSerialNumbers serial = main.ProjectCommands()->Serial();
    serial.Number = 300;
    serial.Location = 0x40;
    serial.Mode = smFlash;
    main.ProjectCommands()->SetSerial(serial);
    SpeedIndex = 1;
    main.RunGuarded([&] { main.SaveProjectFile(prj); });
    const std::string saved = ReadText(prj);
    const std::string savedLow = main.FuseEditor()->FuseBits(TFuseByte::Low);
    for (const std::string& key : {"FUSES=" + savedLow, std::string("SERIALNUMBER=300"), std::string("SERIALLOC=64"),
                                   std::string("PROGSPEED=1")})
        ASSERT_NE(saved.find("\r\n" + key + "\r\n"), std::string::npos) << key << " in " << saved;

    // An edit not saved; the IDE builds again, now with EEPROM data.
    main.FuseEditor()->SetFuseBits(TFuseByte::Low, low);
    WriteText(dir / "fw" / "debug" / "fw.eep", ":00000001FF\r\n");
    auto handOver = [&] {
        const size_t before = main.StatusLog().size();
        main.ActivationRequested(QString::fromStdString(dir.string()), QString::fromStdString(gcc.string()));
        ASSERT_TRUE(WaitFor([&] { return main.StatusLog().size() > before && !main.Busy(); }));
    };
    const QString question = QString::fromStdString(
        "SaveDiscardCancel: The settings of project " + prj + " have changed since it was loaded or saved (fuse "
        "bits).\n\nSave them to the project file before the project " + prj + " replaces them?");

    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    handOver();
    EXPECT_EQ(prompts.Shown, QStringList{question});
    EXPECT_EQ(ReadText(prj), saved) << "nothing was written";
    EXPECT_EQ(main.StatusText(), "2|Project Load: Cancelled - " + prj + " was not loaded; the window keeps its edits");
    EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), low);

    // Discard: the conversion brings the project up to date, and the
    // settings the user saved come back with it.
    prompts.Shown.clear();
    prompts.SaveAnswer = TSaveAnswer::Discard;
    handOver();
    EXPECT_EQ(prompts.Shown, QStringList{question});
    EXPECT_EQ(main.StatusLog().back().rfind("Workspace loaded successfully", 0), 0u) << main.StatusLog().back();
    const std::string rebuilt = ReadText(prj);
    for (const std::string& key :
         {"FUSES=" + savedLow, std::string("SERIALNUMBER=300"), std::string("SERIALLOC=64"),
          std::string("SERIALMODE=1"), std::string("PROGSPEED=1"),
          "EEPROMFILE=" + (dir / "fw" / "debug" / "fw.eep").string()})
        EXPECT_NE(rebuilt.find("\r\n" + key + "\r\n"), std::string::npos) << key << " in " << rebuilt;
    EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), savedLow);
    EXPECT_EQ(main.ProjectCommands()->Serial().Number, 300u);
    EXPECT_EQ(main.CurrentProject()->EEPROM.FileName, (dir / "fw" / "debug" / "fw.eep").string());
}

// A hand-over whose conversion cannot be written into its project file (a
// read-only file, a read-only folder) is refused before any question, with
// a line that names the file: the window keeps its project and its edit,
// the file stays as it was.
TEST_F(StudioStartTest, AConversionThatCannotBeWrittenIsRefusedBeforeAnyQuestion)
{
    const fs::path& gcc = fwIde;
    const std::string& prj = fwProject;
    TMain& main = StartWithFw();
    ASSERT_NE(main.FuseEditor(), nullptr);
    const std::string low = main.FuseEditor()->FuseBits(TFuseByte::Low);
    const std::string edited = FirstBitFlipped(low);
    main.FuseEditor()->SetFuseBits(TFuseByte::Low, edited);
    const std::string text = ReadText(prj);
    // The IDE builds again, now with EEPROM data: the conversion changes the file.
    WriteText(dir / "fw" / "debug" / "fw.eep", ":00000001FF\r\n");

    struct Case {
        const char* Name;
        fs::path Locked;
        std::string Cause;
    } cases[] = {
        {"a read-only project file", prj, "the file is read-only"},
        {"a read-only folder", fs::path(prj).parent_path(),
         "the folder " + fs::path(prj).parent_path().string() + " is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::perms before = fs::status(c.Locked).permissions();
        fs::permissions(c.Locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        prompts.Shown.clear();
        prompts.SaveAnswer = TSaveAnswer::Save;
        const size_t logged = main.StatusLog().size();
        main.ActivationRequested(QString::fromStdString(dir.string()), QString::fromStdString(gcc.string()));
        ASSERT_TRUE(WaitFor([&] { return main.StatusLog().size() > logged && !main.Busy(); }));
        fs::permissions(c.Locked, before);
        EXPECT_TRUE(prompts.Shown.filter("SaveDiscardCancel").isEmpty()) << prompts.Shown.join("; ").toStdString();
        EXPECT_NE(main.StatusText().find("Unable to create Zarvo project file " + prj + ": " + c.Cause),
                  std::string::npos)
            << main.StatusText();
        EXPECT_EQ(ReadText(prj), text) << "nothing written";
        EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), edited);
        EXPECT_EQ(main.ProjectFileName(), prj);
        EXPECT_EQ(main.CurrentProject()->EEPROM.FileName, "");
    }
    prompts.SaveAnswer = TSaveAnswer::Discard;  // the closing question
}

}  // namespace
