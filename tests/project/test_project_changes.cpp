// The rules of a loaded project against its file, without a window: a
// project is only loaded for a device its programmer can select, what
// differs from the file is named in the user's words, a production run's
// stored serial number is no change, and a later start names "the same
// project" only while its file and image files are what the window holds.
#include "app/project/ProjectChanges.h"
#include "app/project/ProjectFile.h"
#include "core/base/Settings.h"
#include "core/prog/Hardware.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Names = std::vector<std::string>;

// A state as the window holds it after loading an ATmega128 project.
TProjectState Mega128State()
{
    TProjectState state;
    state.Values.Device = "ATmega128";
    state.Values.Hardware = "QUELTA-U";
    state.Values.FlashFile = "/work/blink.hex";
    state.Values.EEPROMFile = "/work/blink.eep";
    state.Values.LowFuse = "11100001";
    state.Values.HighFuse = "10011001";
    state.Values.ExtFuse = "11111101";
    state.Values.ProgSpeed = 2;
    state.Scope = {true, true, true, true, true, true};
    state.Steps[apsErase] = state.Steps[apsProgramFlash] = true;
    return state;
}

class ProgrammerTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearHardware();
        RegisterHardware("QUELTA-U", 0x40, nullptr, true);
        RegisterHardware("PARALLEL", 0x02, nullptr, true);
    }
    void TearDown() override { ClearHardware(); }
    TestFolder folder;
};

}  // namespace

TEST_F(ProgrammerTypes, AProjectIsRefusedForADeviceItsProgrammerCannotSelect)
{
    const std::string config = "[AUTOPROGRAM]\r\n10=True\r\n[PROJECT]\r\nVersion=2\r\n[CONFIG]\r\n";
    struct Case {
        const char* Lines;    // of [CONFIG]
        const char* Current;  // the programmer type in use
        const char* Refused;  // empty: loaded
    } cases[] = {
        {"DEVICE=ATtiny28\r\nHARDWARE=QUELTA-U\r\nFUSES=11111111\r\n", "QUELTA-U",
         "the device ATtiny28 cannot be selected with the programmer QUELTA-U"},
        {"DEVICE=ATtiny15\r\nHARDWARE=QUELTA-U\r\nFUSES=11111111\r\n", "QUELTA-U", ""},
        // Without HARDWARE the project keeps the programmer in use.
        {"DEVICE=ATtiny15\r\n", "PARALLEL", ""},
        {"DEVICE=AT90S2333\r\n", "PARALLEL", "the device AT90S2333 cannot be selected with the programmer PARALLEL"},
        // A type that is not registered stands for the first one.
        {"DEVICE=ATtiny28\r\nHARDWARE=STK500\r\n", "PARALLEL",
         "the device ATtiny28 cannot be selected with the programmer QUELTA-U"},
        {"DEVICE=atmega16\r\nHARDWARE=quelta-u\r\n", "PARALLEL", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines);
        const std::string file = (folder / "p.prj").string();
        WriteFile(file, config + c.Lines);
        TISPSettings store;
        store.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(2)), SettingKindEnvironment);
        store.WriteSetting("AUTOPROGRAM", "3", TSettingValue(true), SettingKindEnvironment);
        const size_t before = store.Items.size();
        if (!*c.Refused) {
            LoadProjectSettings(store, file, std::string(c.Current));
            EXPECT_TRUE(LoadAutoProgramSteps(store)[apsProgramFuses]);
            continue;
        }
        try {
            LoadProjectSettings(store, file, std::string(c.Current));
            ADD_FAILURE() << "loaded";
        } catch (const EISPException& e) {
            EXPECT_EQ(e.Message, "Project Load: " + file + ": " + c.Refused);
        }
        EXPECT_EQ(store.Items.size(), before) << "the store stays as it was";
        EXPECT_TRUE(LoadAutoProgramSteps(store)[apsErase]);
        // Loaded without a programmer in view (no check asked for), as before.
        EXPECT_NO_THROW(LoadProjectSettings(store, file));
    }
}

TEST(ProjectChanges, WhatDiffersFromTheFileIsNamedOnce)
{
    struct Case {
        const char* What;
        std::function<void(TProjectState&)> Change;
        Names Named;
    } cases[] = {
        {"nothing", [](TProjectState&) {}, {}},
        {"low fuse", [](TProjectState& s) { s.Values.LowFuse = "11011111"; }, {"fuse bits"}},
        {"high and extended fuse",
         [](TProjectState& s) {
             s.Values.HighFuse = "00011001";
             s.Values.ExtFuse = "11111111";
         },
         {"fuse bits"}},
        {"lock bits", [](TProjectState& s) { s.Values.LockBits = "11111100"; }, {"lock bits"}},
        {"a step", [](TProjectState& s) { s.Steps[apsProgramFuses] = true; }, {"auto-program steps"}},
        {"steps and fuses",
         [](TProjectState& s) {
             s.Steps[apsErase] = false;
             s.Values.LowFuse = "00000000";
         },
         {"fuse bits", "auto-program steps"}},
        {"serial location", [](TProjectState& s) { s.Values.Serial.Location = 0x10; }, {"serial numbers"}},
        {"serial number", [](TProjectState& s) { s.Values.Serial.Number = 7; }, {"serial numbers"}},
        {"another Flash file", [](TProjectState& s) { s.Values.FlashFile = "/work/other.hex"; }, {"Flash file"}},
        // A device without EEPROM: the save would leave EEPROMFILE out.
        {"no EEPROM", [](TProjectState& s) { s.Scope.EEPROMFile = false; }, {"EEPROM file"}},
        {"device",
         [](TProjectState& s) {
             s.Values.Device = "ATmega64";
             s.Values.LowFuse = "11100001";
         },
         {"device"}},
        {"View toggle", [](TProjectState& s) { s.Values.AutoDetect = true; }, {"View menu options"}},
        {"calibration", [](TProjectState& s) { s.Calibration = {cmCustomFlash, 0x100}; },
         {"calibration byte location"}},
        // With automatic speed setting on, each detection sets the speed.
        {"speed found by a detection", [](TProjectState& s) { s.Values.ProgSpeed = 5; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TProjectChanges changes;
        TProjectState now = Mega128State();
        changes.Loaded("/work/blink.prj", "text", ProjectSettingsOf(now));
        c.Change(now);
        EXPECT_EQ(changes.Changes(ProjectSettingsOf(now)), c.Named);
        EXPECT_EQ(TProjectChanges().Changes(ProjectSettingsOf(now)), Names{}) << "no project file held";
    }

    // With it off, the speed is the user's choice.
    TProjectState manual = Mega128State();
    manual.Values.AutoSpeed = false;
    TProjectChanges changes;
    changes.Loaded("/work/blink.prj", "text", ProjectSettingsOf(manual));
    manual.Values.ProgSpeed = 5;
    EXPECT_EQ(changes.Changes(ProjectSettingsOf(manual)), Names{"programmer speed"});
}

TEST(ProjectChanges, ARunsStoredSerialNumberIsNoChange)
{
    TestFolder folder;
    const std::string file = (folder / "run.prj").string();
    TProjectChanges changes;
    TProjectState now = Mega128State();
    now.Values.Serial.Number = 41;
    const std::string loaded = "[CONFIG]\r\nDEVICE=ATmega128\r\nFLASHFILE=old.hex\r\nSERIALNUMBER=41\r\n";
    changes.Loaded(file, loaded, ProjectSettingsOf(now));
    now.Values.Serial.Number = 42;
    // Stored into another file: the held one still says 41.
    changes.SerialNumberStored((folder / "other.prj").string(), 42);
    EXPECT_EQ(changes.Changes(ProjectSettingsOf(now)), Names{"serial numbers"});
    changes.SerialNumberStored(file, 42);
    EXPECT_EQ(changes.Changes(ProjectSettingsOf(now)), Names{});
    // The file as the store left it is the project held; one that someone
    // else changed before or after the store is not.
    auto stored = [&](const std::string& flash, const std::string& number) {
        return "[CONFIG]\r\nDEVICE=ATmega128\r\nFLASHFILE=" + flash + "\r\nSERIALNUMBER=" + number + "\r\n";
    };
    EXPECT_TRUE(changes.SameProjectAsHeld(file, stored("old.hex", "42"), ProjectSettingsOf(now)));
    EXPECT_FALSE(changes.SameProjectAsHeld(file, stored("new.hex", "42"), ProjectSettingsOf(now)))
        << "the IDE's build names stand in the file, not the window";
    // A number past 31 bits, which the file holds as a negative number.
    now.Values.Serial.Number = 0x80000000;
    changes.SerialNumberStored(file, 0x80000000);
    EXPECT_EQ(changes.Changes(ProjectSettingsOf(now)), Names{});
    EXPECT_TRUE(changes.SameProjectAsHeld(file, stored("old.hex", "-2147483648"), ProjectSettingsOf(now)));
}

TEST(ProjectChanges, TheSameProjectOnlyWhileItsFileAndImageFilesAreTheWindows)
{
    TestFolder folder;
    const std::string file = (folder / "blink.prj").string();
    WriteFile(file, "[CONFIG]\r\nDEVICE=ATmega128\r\n");
    std::filesystem::create_directory(folder / "sub");
    const std::string text = ProjectFileText(file);
    EXPECT_EQ(text, "[CONFIG]\r\nDEVICE=ATmega128\r\n");
    EXPECT_EQ(ProjectFileText((folder / "sub").string()), "") << "a folder has no text";
    EXPECT_EQ(ProjectFileText((folder / "gone.prj").string()), "");
    const std::string fifo = (folder / "fifo.prj").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ProjectFileText(fifo), "") << "a FIFO without a writer is not waited for";

    TProjectChanges changes;
    TProjectState now = Mega128State();
    changes.Loaded(file, text, ProjectSettingsOf(now));
    now.Values.LowFuse = "00000000";  // edits of the window's own do not matter
    EXPECT_TRUE(changes.SameProjectAsHeld(file, text, ProjectSettingsOf(now)));
    EXPECT_TRUE(changes.SameProjectAsHeld((folder / "sub" / ".." / "blink.prj").string(), text,
                                          ProjectSettingsOf(now)))
        << "another path to the same file";
    EXPECT_FALSE(changes.SameProjectAsHeld(file, text + "HIGHFUSES=00000000\r\n", ProjectSettingsOf(now)))
        << "the file was written again with other settings";
    EXPECT_FALSE(changes.SameProjectAsHeld((folder / "other.prj").string(), text, ProjectSettingsOf(now)));
    TProjectState otherFlash = now;
    otherFlash.Values.FlashFile = "/work/test.hex";
    EXPECT_FALSE(changes.SameProjectAsHeld(file, text, ProjectSettingsOf(otherFlash)))
        << "another Flash file was loaded since";
    TProjectState otherEEPROM = now;
    otherEEPROM.Values.EEPROMFile = "/work/test.eep";
    EXPECT_FALSE(changes.SameProjectAsHeld(file, text, ProjectSettingsOf(otherEEPROM)))
        << "another EEPROM file was loaded since";
    changes.Forget();
    EXPECT_FALSE(changes.SameProjectAsHeld(file, text, ProjectSettingsOf(now)));
    EXPECT_FALSE(changes.Tracking());
}

TEST(ProjectChanges, SameFileIsOneFileHoweverItIsNamed)
{
    TestFolder folder;
    const std::string file = (folder / "blink.prj").string();
    WriteFile(file, "[CONFIG]\r\n");
    WriteFile(folder / "copy.prj", "[CONFIG]\r\n");
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink(file, folder / "link.prj");
    std::filesystem::create_hard_link(file, folder / "hard.prj");
    const struct {
        std::string Other;
        bool Same;
    } cases[] = {
        {file, true},
        {(folder / "sub" / ".." / "blink.prj").string(), true},
        {(folder / "link.prj").string(), true},
        {(folder / "hard.prj").string(), true},
        {(folder / "copy.prj").string(), false},  // the same text in another file
        {(folder / "gone.prj").string(), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameFile(file, c.Other), c.Same) << c.Other;
}

TEST(ProjectChanges, QuestionAndMark)
{
    EXPECT_EQ(TProjectChanges::Question("/work/blink.prj", {"fuse bits", "auto-program steps"}),
              "The settings of project /work/blink.prj have changed since it was loaded or saved (fuse bits, "
              "auto-program steps).\n\nSave them to the project file before exiting?");
    EXPECT_EQ(TProjectChanges::Question("/work/blink.prj", {"lock bits"}, "Load Project Settings"),
              "The settings of project /work/blink.prj have changed since it was loaded or saved (lock bits).\n\n"
              "Save them to the project file before Load Project Settings replaces them?");
    EXPECT_EQ(TProjectChanges::Mark("/work/blink.prj"), "Project blink.prj: edited, not saved");
}
