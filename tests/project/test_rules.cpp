// The rules behind projects and production runs, without a window: step
// numbering, the project file in the settings store, serial numbers and
// calibration-byte placement.
#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "app/project/ProjectFile.h"
#include "app/project/SerialNumbers.h"
#include "bridge/RelvoCore.h"
#include "core/base/IniFile.h"
#include "core/base/IniMerge.h"
#include "core/base/SafeFile.h"
#include "core/base/Settings.h"
#include "core/image/Hexlist2.h"
#include "StepsOf.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Renders count bytes of the image, starting at address from, as two uppercase hex digits each,
// joined without spaces; bytes 0x12 and 0x34 give "1234". The tests compare stamped bytes through
// this text.
std::string Hex(const THexList& image, int from, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", image.GetValue(from + i));
        text += b;
    }
    return text;
}

// The store's settings, one line each, in order.
std::vector<std::string> Dump(const TISPSettings& store)
{
    // The kind comes first on each line, so two dumps differ whenever a value, section, key, kind
    // or the order of the settings changes. The refusal test relies on this to prove that a failed
    // load touched nothing.
    std::vector<std::string> lines;
    for (const TSetting& s : store.Items)
        lines.push_back(std::to_string(s.Kind) + " " + s.Section + "/" + s.Key + "=" + SettingToText(s.Value));
    return lines;
}

THexList Image(int size)
{
    // The tests take a fresh image like this one to have no used bytes and to read FFh everywhere.
    // The serial and calibration checks use this to prove that nothing was written.
    THexList image;
    image.SetSize(size);
    return image;
}

}  // namespace

// ---------------------------------------------------------------- step numbering

TEST(AutoProgramSteps, OldNumberingIsReadThroughTheOldKeys)
{
    // Old keys 0..11 set one at a time: the step each lands on.
    const std::pair<int, int> table[] = {{0, apsReloadFiles},   {1, apsReadEEPROM},    {2, apsErase},
                                         {3, apsProgramFlash},  {4, apsVerifyFlash},   {5, apsProgramEEPROM},
                                         {6, apsVerifyEEPROM},  {7, apsProgramFuses},  {8, apsProgramLockBits},
                                         {9, apsSerialNumber},  {10, apsCalibration},  {11, apsRun}};
    // An empty version means the store gets no PROJECT/Version key at all. "0", "1" and "3" are
    // written as text, and each of them must still keep the old numbering.
    for (const char* version : {"", "0", "1", "3"}) {
        for (auto [oldKey, step] : table) {
            SCOPED_TRACE(std::string("Version=") + version + " old key " + std::to_string(oldKey));
            // A fresh store for each case keeps one old key from leaking into the next case.
            TISPSettings store;
            if (*version)
                store.WriteSetting("PROJECT", "Version", TSettingValue(std::string(version)), 1);
            // The value is the text "true" in lower case, which reading a step must accept as
            // true.
            store.WriteSetting("AUTOPROGRAM", std::to_string(oldKey), TSettingValue(std::string("true")), 1);
            EXPECT_FALSE(CurrentStepNumbering(store));
            // Each old key must give exactly its one step and no other.
            EXPECT_EQ(LoadAutoProgramSteps(store), StepsOf({step}));
        }
    }
    // "Program fuses first" never comes from the old numbering.
    TISPSettings store;
    // Key 12 has no entry in the old table. Setting it together with all the others must still not
    // turn on the fuses-first step.
    for (int k = 0; k <= 12; ++k)
        store.WriteSetting("AUTOPROGRAM", std::to_string(k), TSettingValue(true), 1);
    EXPECT_FALSE(LoadAutoProgramSteps(store)[apsFusesFirst]);
}

TEST(AutoProgramSteps, ConvertingWritesTheCurrentNumberingUnderVersion2)
{
    TISPSettings store;
    // Here the version is stored as a number rather than as text, and it still reads as the old
    // numbering.
    store.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(1)), 1);
    // Under the old numbering these keys stand for reload, erase, program Flash, verify Flash,
    // program lock bits and run, as the next check spells out.
    for (int key : {0, 2, 3, 4, 8, 11})
        store.WriteSetting("AUTOPROGRAM", std::to_string(key), TSettingValue(true), 0);
    const TAutoProgramSteps before = LoadAutoProgramSteps(store);
    EXPECT_EQ(before, StepsOf({apsReloadFiles, apsErase, apsProgramFlash, apsVerifyFlash, apsProgramLockBits, apsRun}));
    // Conversion rewrites the keys into the current numbering and marks the store as current, so
    // the same set of steps must come back afterwards.
    ConvertAutoProgramSteps(store);
    EXPECT_TRUE(CurrentStepNumbering(store));
    EXPECT_EQ(LoadAutoProgramSteps(store), before);
    // Converting twice shifts nothing.
    ConvertAutoProgramSteps(store);
    EXPECT_EQ(LoadAutoProgramSteps(store), before);
    // Old key 8 held the lock-bit step. After conversion that key is clear and key 11, where the
    // lock-bit step now lives, is set.
    EXPECT_EQ(SettingToText(store.ReadSetting("AUTOPROGRAM", "8", TSettingValue(std::string()))), "False");
    EXPECT_EQ(SettingToText(store.ReadSetting("AUTOPROGRAM", "11", TSettingValue(std::string()))), "True");
}

// ---------------------------------------------------------------- project file in the store

TEST(ProjectFileRules, LoadVersionRuleAndEnvironmentSteps)
{
    TestFolder folder;
    // There is one row per load. A Version line in the file decides the numbering when present;
    // only without it does the Version the store held before count.
    struct Case {
        const char* versionLine;  // nullptr: no Version key
        const char* storeBefore;  // the store's Version before the load
        bool current;             // steps read in the current numbering
    };
    // Key 3 is erase in the current numbering and program Flash in the old one, so the single step
    // read back shows which numbering was used. A file Version of 0 or 1 overrides a store at 2,
    // and a file Version of 2 overrides a store at 1.
    const Case cases[] = {
        {"Version=2", "1", true}, {"Version=0", "2", false}, {"Version=1", "2", false},
        {nullptr, "2", true},     {nullptr, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.versionLine ? c.versionLine : "no Version") + ", store " + c.storeBefore);
        std::string text = "[CONFIG]\r\nDEVICE=ATmega8\r\n[AUTOPROGRAM]\r\n3=True\r\n";
        if (c.versionLine)
            text += std::string("[PROJECT]\r\n") + c.versionLine + "\r\n";
        WriteFile(folder / "p.prj", text);
        TISPSettings store;
        store.WriteSetting("PROJECT", "Version", TSettingValue(std::string(c.storeBefore)), 1);
        // Key 12 is set before the load and the expected steps leave it out, so the load must drop
        // the environment's steps and keep only the file's.
        store.WriteSetting("AUTOPROGRAM", "12", TSettingValue(true), 1);  // the environment's steps go
        LoadProjectSettings(store, (folder / "p.prj").string());
        EXPECT_EQ(LoadAutoProgramSteps(store), StepsOf({c.current ? apsErase : apsProgramFlash}));
        // After a load, every AUTOPROGRAM and PROJECT setting must carry the environment kind,
        // whatever kind it had before.
        for (const TSetting& s : store.Items) {
            if (IniSameName(s.Section, "AUTOPROGRAM") || IniSameName(s.Section, "PROJECT")) {
                EXPECT_EQ(s.Kind, SettingKindEnvironment) << s.Section << "/" << s.Key;
            }
        }
    }
}

TEST(ProjectFileRules, MissingFileIsAnErrorNamingIt)
{
    TestFolder folder;
    TISPSettings store;
    // The store starts at version 2 with step 6 set from the environment, so index 6 below is read
    // in the current numbering.
    store.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(2)), 1);
    store.WriteSetting("AUTOPROGRAM", "6", TSettingValue(true), 1);
    const std::string missing = (folder / "gone.prj").string();
    try {
        LoadProjectSettings(store, missing);
        FAIL() << "no error";
    } catch (const EISPException& e) {
        // The message names the path exactly as it was passed in.
        EXPECT_EQ(e.Message, "Project file not found: " + missing);
    }
    // The store's Version stays 2 because the load failed, so index 6 is still read in the current
    // numbering.
    EXPECT_TRUE(LoadAutoProgramSteps(store)[6]) << "a failed load leaves the environment's steps";
}

TEST(ProjectFileRules, DamagedFilesAndBadValuesAreRefusedBeforeTheStoreChanges)
{
    TestFolder folder;
    // The store after a good project, with steps of the environment since.
    TISPSettings store;
    WriteFile(folder / "good.prj", "[CONFIG]\r\nDEVICE=ATmega8\r\nFUSES=11100001\r\n"
                                   "[Calibration]\r\nLocated=3\r\nLocation=256\r\n[PROJECT]\r\nVersion=2\r\n");
    LoadProjectSettings(store, (folder / "good.prj").string());
    store.WriteSetting("AUTOPROGRAM", "6", TSettingValue(true), 1);
    const std::vector<std::string> before = Dump(store);

    const std::string config = "[CONFIG]\r\nDEVICE=ATmega16\r\n";
    const std::pair<std::string, const char*> cases[] = {
        // Not a project at all, or one cut off.
        {"", "no [CONFIG] section"},
        {":0400000001020304F2\r\n:00000001FF\r\n", "no [CONFIG] section"},
        {std::string("\x7F" "ELF\x02\x01\x01\0\0\0\r\nDEVICE=ATmega8\r\n", 28), "no [CONFIG] section"},
        {"[AUTOPROGRAM]\r\n0=True\r\n[CONFIG", "no DEVICE in [CONFIG]"},
        {"[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n[CONF", "no [CONFIG] section"},
        {"[AUTOPROGRAM]\r\n0=True\r\n[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=ATmeg",
         "CONFIG DEVICE=ATmeg is not a device of the device table"},
        {"[AUTOPROGRAM]\r\n0=True\r\n[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEV", "no DEVICE in [CONFIG]"},
        {"[CONFIG]\r\n", "no DEVICE in [CONFIG]"},
        {"[CONFIG]\r\nDEVICE=\r\n", "CONFIG DEVICE= is not a device of the device table"},
        {"[CONFIG]\r\nDEVICE=ATxmega128\r\n", "CONFIG DEVICE=ATxmega128 is not a device of the device table"},
        // Values that are not of their kind.
        {config + "SERIALNUMBER=twelve", "CONFIG SERIALNUMBER=twelve is not a number"},
        {config + "FUSES=1111", "CONFIG FUSES=1111 is not eight binary digits"},
        {config + "AUTOSPEED=maybe", "CONFIG AUTOSPEED=maybe is not True or False"},
        {config + "PROGSPEED=9", "CONFIG PROGSPEED=9 is not a speed from 0 to 7"},
        {config + "SERIALSIZE=3", "CONFIG SERIALSIZE=3 is not 0, 1 or 2"},
        {config + "[Calibration]\r\nLocated=5\r\nLocation=9223372036854775807",
         "Calibration Location=9223372036854775807 is not -1 or an address of at most six hex digits"},
        {config + "[Calibration]\r\nLocated=3\r\nLocation=-2",
         "Calibration Location=-2 is not -1 or an address of at most six hex digits"},
        {config + "[Calibration]\r\nLocated=3\r\nLocation=16777216",
         "Calibration Location=16777216 is not -1 or an address of at most six hex digits"},
        {config + "[Calibration]\r\nLocation=0x100", "Calibration Location=0x100 is not a number"},
        {config + "[Calibration]\r\nLocated=4294967297\r\nLocation=0",
         "Calibration Located=4294967297 is not a placement from 0 to 5"},
        {config + "[Calibration]\r\nLocated=7", "Calibration Located=7 is not a placement from 0 to 5"},
        {config + "[Calibration]\r\nLocated=-1", "Calibration Located=-1 is not a placement from 0 to 5"},
        {config + "[Calibration]\r\nLocated=flash", "Calibration Located=flash is not a number"},
    };
    const std::string file = (folder / "bad.prj").string();
    // In the Location rows, 9223372036854775807 is the largest int64 value. 16777216 is 0x1000000,
    // one above 0xFFFFFF, the largest six-digit address, which does load in the next test. 0x100
    // is refused because only decimal is read. Located 4294967297 is 2^32+1, which a cut to 32
    // bits would turn into the valid 1; it must still be refused.
    for (const auto& [text, what] : cases) {
        SCOPED_TRACE(what);
        // The same bad.prj is rewritten for each case.
        WriteFile(folder / "bad.prj", text);
        try {
            LoadProjectSettings(store, file);
            // ADD_FAILURE rather than FAIL lets the remaining cases and the dump check below still
            // run when an error is missing.
            ADD_FAILURE() << "no error";
        } catch (const EISPException& e) {
            // The message joins the fixed prefix, the full path and the reason.
            EXPECT_EQ(e.Message, "Project Load: " + file + ": " + what);
        }
        // This check runs after every case, so a partial load by any earlier case would show up in
        // a later one as well.
        EXPECT_EQ(Dump(store), before) << "the project, its placement and the environment's steps stay";
    }
}

TEST(ProjectFileRules, DeviceNamesAndPlacementsOfTheirKindLoad)
{
    TestFolder folder;
    // Section and key names match regardless of case, yet the device name comes back exactly as
    // written. A file without a Calibration section reads as {cmNone, -1}. Located=5 with 16777215
    // (0xFFFFFF) is the largest location accepted. A Calibration section before CONFIG is fine,
    // and a second [CONFIG] header after DEVICE does not lose it.
    const std::tuple<const char*, const char*, TCalibrationPlacement> cases[] = {
        {"[config]\r\ndevice=atMEGA8\r\n", "atMEGA8", {cmNone, -1}},
        {"[CONFIG]\r\nDEVICE=AT90PWM2/3\r\n[Calibration]\r\nLocated=0\r\nLocation=-1\r\n", "AT90PWM2/3",
         {cmNone, -1}},
        {"[CONFIG]\r\nDEVICE=ATtiny28\r\n[Calibration]\r\nLocated=5\r\nLocation=16777215\r\n", "ATtiny28",
         {cmLoadInstruction, 0xFFFFFF}},
        {"[Calibration]\r\nLocated=4\r\nLocation=0\r\n[CONFIG]\r\nDEVICE=ATmega2561\r\n[CONFIG]\r\n",
         "ATmega2561", {cmCustomEEPROM, 0}},
    };
    for (const auto& [text, device, placement] : cases) {
        SCOPED_TRACE(text);
        WriteFile(folder / "p.prj", text);
        // A fresh store for each row, so nothing from the previous row remains.
        TISPSettings store;
        LoadProjectSettings(store, (folder / "p.prj").string());
        EXPECT_EQ(ReadProjectValues(store).Device, device);
        EXPECT_EQ(ReadCalibrationPlacement(store).Located, placement.Located);
        EXPECT_EQ(ReadCalibrationPlacement(store).Location, placement.Location);
    }
}

TEST(ProjectFileRules, BlanksAndTabsAroundTheEqualsSignReadAsMeant)
{
    // Written by hand as people write INI files: each value reads as without the blanks.
    TestFolder folder;
    // The first file uses CRLF with single blanks around each equals sign. The second uses bare
    // LF, tabs, blanks inside the section brackets and leading blanks before keys. Both must read
    // the same.
    const char* const files[] = {
        "[CONFIG]\r\nDEVICE = ATmega128\r\nFUSES = 11100001\r\nSERIALNUMBER = 1234\r\nAUTOSPEED = False\r\n"
        "PROGSPEED = 3\r\nFLASHFILE = /home/u/my blink.hex\r\n[Calibration]\r\nLocated = 5\r\nLocation = 256\r\n"
        "[AUTOPROGRAM]\r\n3 = True\r\n[PROJECT]\r\nVersion = 2\r\n",
        "[ CONFIG ]\n\tDEVICE\t=\tATmega128\t\nFUSES\t= 11100001 \nSERIALNUMBER=\t1234\nAUTOSPEED =False\n"
        "PROGSPEED= 3\n  FLASHFILE  =  /home/u/my blink.hex  \n[Calibration]\nLocated\t=5\nLocation= 256 \n"
        "[AUTOPROGRAM]\n 3\t= True \n[PROJECT]\nVersion =2\n",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        WriteFile(folder / "p.prj", text);
        TISPSettings store;
        LoadProjectSettings(store, (folder / "p.prj").string());
        const TProjectValues values = ReadProjectValues(store);
        EXPECT_EQ(values.Device, "ATmega128");
        EXPECT_EQ(values.LowFuse, "11100001");
        EXPECT_EQ(values.Serial.Number, 1234u);
        EXPECT_FALSE(values.AutoSpeed);
        EXPECT_EQ(values.ProgSpeed, 3);
        // Blanks inside a value stay; only the blanks around the value go.
        EXPECT_EQ(values.FlashFile, "/home/u/my blink.hex");
        EXPECT_EQ(ReadCalibrationPlacement(store).Located, cmLoadInstruction);
        EXPECT_EQ(ReadCalibrationPlacement(store).Location, 256);
        // Key 3 reading as erase shows that "Version = 2" was read through the blanks.
        EXPECT_EQ(LoadAutoProgramSteps(store), StepsOf({apsErase}));
    }
}

TEST(ProjectFileRules, SaveKeepsUnknownKeysConvertsStepsAndWritesVersion2)
{
    TestFolder folder;
    const std::string file = (folder / "old.prj").string();
    // The file has a comment line, an unknown CONFIG key and an unknown section. It has no
    // Version, so its steps are in the old numbering.
    WriteFile(folder / "old.prj",
              "; made by hand\r\n[CONFIG]\r\nDEVICE=ATmega88\r\nNOTE=keep me\r\nPROGSPEED=3\r\n"
              "[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n8=True\r\n[Tester]\r\nStation=4\r\n");
    TISPSettings store;
    LoadProjectSettings(store, file);
    TProjectValues values = ReadProjectValues(store);
    EXPECT_EQ(values.Device, "ATmega88");
    EXPECT_EQ(values.ProgSpeed, 3);
    // AutoSpeed is absent from the file and reads as true; the lock bits are absent too and read
    // as all ones.
    EXPECT_EQ(values.AutoSpeed, true);
    EXPECT_EQ(values.LockBits, "11111111");
    // A default save scope; the fuse check below shows that it writes no fuses.
    SaveProjectFile(store, file, values, TProjectSaveScope{});

    TIniFile saved{std::filesystem::path(file)};
    EXPECT_EQ(saved.ReadString("CONFIG", "NOTE"), "keep me");
    EXPECT_EQ(saved.ReadString("Tester", "Station"), "4");
    // The save writes the steps in the current numbering and marks that with Version 2. The loop
    // that follows checks every step index, so no key beyond the three may be set.
    EXPECT_EQ(saved.ReadString("PROJECT", "Version"), "2");
    // Old key 3 was "Program Flash Memory", old 8 "Program Lockbits": now keys 6 and 11.
    for (int i = 0; i < AutoProgramStepCount; ++i)
        EXPECT_EQ(saved.ReadBool("AUTOPROGRAM", std::to_string(i), false),
                  i == apsReloadFiles || i == apsProgramFlash || i == apsProgramLockBits)
            << "step " << i;
    EXPECT_FALSE(saved.ValueExists("CONFIG", "FUSES")) << "no fuse editor, no fuse written";

    // Loaded again: the same steps, read in the current numbering.
    TISPSettings again;
    // The saved file carries Version 2, so a new load takes its keys in the current numbering.
    LoadProjectSettings(again, file);
    EXPECT_EQ(LoadAutoProgramSteps(again), StepsOf({apsReloadFiles, apsProgramFlash, apsProgramLockBits}));
}

// Save Project Settings onto the project loaded in the window: what a person
// wrote around the keys stays byte for byte, only the values that changed
// change. Onto another project (the question answered Yes) the file is
// replaced.
TEST(ProjectFileRules, SavingTheLoadedProjectChangesOnlyTheKeysItWrites)
{
    TestFolder folder;
    const std::string file = (folder / "bench.prj").string();
    // The CONFIG section carries comments, a blank line and blanks around some equals signs; an
    // in-place save must keep all of them.
    const std::string config = "[CONFIG]\n; the board on the bench\nDEVICE = ATmega88\nHARDWARE = QUELTA-U\n"
                               "NOTE=keep me\nPROGSPEED = 3\n\n; numbering of the boards\nSERIALNUMBER=7\n"
                               "SERIALLOC=0\nSERIALMODE=0\nSERIALSIZE=0\nSERIALBASE=0\n"
                               "HARDWAREDIAG=False\nAUTOSPEED=True\nAUTODETECT=False\n";
    const std::string steps = "[AUTOPROGRAM]\n; erase, program, verify\n0=False\n1=False\n2=True\n3=False\n"
                              "4=False\n5=False\n6=True\n7=True\n8=False\n9=False\n10=False\n11=False\n12=False\n";
    // The file opens with three non-ASCII bytes and a '#' comment, and its sections are not in the
    // usual order.
    const std::string written =
        "\xEF\xBB\xBF# made by hand\n[Tester]\nStation = 4\n\n" + steps + "\n[PROJECT]\nVersion = 2\n\n" + config;
    WriteFile(folder / "bench.prj", written);
    TISPSettings store;
    LoadProjectSettings(store, file);
    TProjectValues values = ReadProjectValues(store);

    // Saving unchanged values in place must reproduce the file byte for byte.
    SaveProjectFile(store, file, values, TProjectSaveScope{}, TProjectWrite::InPlace);
    EXPECT_EQ(ReadFile(folder / "bench.prj"), written);

    values.ProgSpeed = 5;
    values.Serial.Number = 8;
    SaveProjectFile(store, file, values, TProjectSaveScope{}, TProjectWrite::InPlace);
    std::string changed = written;
    // 13 and 14 are the lengths of "PROGSPEED = 3" and "SERIALNUMBER=7". Only the digits change,
    // and the blanks around PROGSPEED's equals sign stay.
    changed.replace(changed.find("PROGSPEED = 3"), 13, "PROGSPEED = 5");
    changed.replace(changed.find("SERIALNUMBER=7"), 14, "SERIALNUMBER=8");
    EXPECT_EQ(ReadFile(folder / "bench.prj"), changed);

    // Replaced: the sections as the store holds them, without the comments in them.
    SaveProjectFile(store, file, values, TProjectSaveScope{});
    // The default write rebuilds the file from the store: comments go, keys are written without
    // blanks, and an unknown key such as NOTE stays.
    const std::string replaced = ReadFile(folder / "bench.prj");
    EXPECT_EQ(replaced.find("; the board on the bench"), std::string::npos);
    EXPECT_NE(replaced.find("\nPROGSPEED=5\n"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("\nNOTE=keep me\n"), std::string::npos) << replaced;
}

TEST(ProjectFileRules, FilesOfTheIDEBridgeLoadAsWritten)
{
    TestFolder folder;
    // A plan as the bridge builds it for a programmer run, with no EEPROM file.
    RelvoPlan plan;
    plan.action = RelvoPlan::Action::RunProgrammer;
    plan.hardware = "QUELTA-U";
    plan.device = "ATmega16";
    plan.hexFile = (folder / "TEST.hex").string();
    plan.eepromFile = "";
    // The project file is exactly the text the bridge produces for this plan.
    WriteFile(folder / "TEST.prj", RelvoProjectText(plan));
    TISPSettings store;
    LoadProjectSettings(store, (folder / "TEST.prj").string());
    TProjectValues values = ReadProjectValues(store);
    EXPECT_EQ(values.Device, "ATmega16");
    EXPECT_EQ(values.Hardware, "QUELTA-U");
    EXPECT_EQ(values.FlashFile, plan.hexFile);
    EXPECT_EQ(values.EEPROMFile, "");
    EXPECT_EQ(values.ProgSpeed, 0) << "the bridge writes PROGSPEED under PROJECT, where it is not read";
    // The steps the bridge writes are reload, erase, program and verify Flash, then run.
    EXPECT_EQ(LoadAutoProgramSteps(store),
              StepsOf({apsReloadFiles, apsErase, apsProgramFlash, apsVerifyFlash, apsRun}));

    // The AVR Studio converters write PROGSPEED under CONFIG.
    WriteFile(folder / "studio.prj",
              "\r\n[AUTOPROGRAM]\r\n0=True\r\n3=True\r\n6=True\r\n7=True\r\n8=true\r\n9=true\r\n12=True\r\n"
              "[CONFIG]\r\nHARDWARE=QUELTA-U\r\nPROGSPEED=2\r\nDEVICE=ATmega128\r\nEEPROMFILE=a.eep\r\nFLASHFILE=a.hex\r\n"
              "\r\n[PROJECT]\r\nVersion=2\r\n");
    // The store is reused, and the second load's PROGSPEED and EEPROM file replace the first's.
    // Lower-case "true" counts for keys 8 and 9, and with Version=2 the seven keys give the seven
    // steps listed below.
    LoadProjectSettings(store, (folder / "studio.prj").string());
    values = ReadProjectValues(store);
    EXPECT_EQ(values.ProgSpeed, 2);
    EXPECT_EQ(values.EEPROMFile, "a.eep");
    EXPECT_EQ(LoadAutoProgramSteps(store), StepsOf({apsReloadFiles, apsErase, apsProgramFlash, apsVerifyFlash,
                                                    apsProgramEEPROM, apsVerifyEEPROM, apsRun}));
}

TEST(ProjectFileRules, ImageNamesAreRelativeToTheProjectsFolder)
{
    // A relative project path is resolved against the working directory, so the expected text is
    // built from it.
    const std::string cwd = std::filesystem::current_path().string();
    // Each row gives the project file and the name written in it, then the expected full path.
    // "./" is dropped and ".." is kept as written. An absolute name passes unchanged and an empty
    // name stays empty.
    const std::pair<std::string, std::string> paths[][2] = {
        {{"/p/a/board.prj", "rel.hex"}, {"", "/p/a/rel.hex"}},
        {{"/p/a/board.prj", "./build/x.hex"}, {"", "/p/a/build/x.hex"}},
        {{"/p/a/board.prj", "../hex/x.hex"}, {"", "/p/a/../hex/x.hex"}},  // ".." is the system's to follow
        {{"/p/a/board.prj", "/abs/x.hex"}, {"", "/abs/x.hex"}},
        {{"/p/a/board.prj", ""}, {"", ""}},
        {{"sub/board.prj", "rel.hex"}, {"", cwd + "/sub/rel.hex"}},  // a relative project: its folder from here
    };
    for (const auto& c : paths)
        EXPECT_EQ(ProjectImagePath(c[0].first, c[0].second), c[1].second) << c[0].first << " " << c[0].second;

    // What a save writes for the image's file: the user's words while the
    // image holds the file the project named, else the file's full path.
    const TProjectImageName relative{"/p/a/board.prj", "rel.hex", "/p/a/rel.hex"};
    const TProjectImageName dotted{"/p/a/board.prj", "./rel.hex", "/p/a/rel.hex"};
    const TProjectImageName absolute{"/p/a/board.prj", "/abs/x.hex", "/abs/x.hex"};
    // Each case gives the project being saved, the image's current path, how the loaded project
    // named it, and the name the save must write.
    struct Case {
        const char* what;
        std::string target, path;
        TProjectImageName named;
        std::string written;
    } cases[] = {
        {"the same project", "/p/a/board.prj", "/p/a/rel.hex", relative, "rel.hex"},
        {"another project beside it", "/p/a/copy.prj", "/p/a/rel.hex", relative, "rel.hex"},
        {"as written, to the letter", "/p/a/copy.prj", "/p/a/rel.hex", dotted, "./rel.hex"},
        {"a project in another folder", "/p/b/board.prj", "/p/a/rel.hex", relative, "../a/rel.hex"},
        {"a project in a folder below", "/p/a/sub/board.prj", "/p/a/rel.hex", relative, "../rel.hex"},
        {"an absolute name", "/p/b/z.prj", "/abs/x.hex", absolute, "/abs/x.hex"},
        {"a file loaded since", "/p/a/board.prj", "/q/other.hex", relative, "/q/other.hex"},
        {"a file loaded since by a relative name", "/p/a/board.prj", "other.hex", relative, cwd + "/other.hex"},
        {"no project named it", "/p/a/board.prj", "/q/other.hex", {}, "/q/other.hex"},
        {"no file", "/p/a/board.prj", "", relative, ""},
    };
    // Saving to /p/b/board.prj turns /p/a/rel.hex into ../a/rel.hex, and saving to
    // /p/a/sub/board.prj turns it into ../rel.hex. Once the image holds another file, or no
    // project named it, the full path is written. A relative current path is first completed from
    // the working directory.
    for (const Case& c : cases)
        EXPECT_EQ(ProjectImageName(c.target, c.path, c.named), c.written) << c.what;
}

// ---------------------------------------------------------------- serial numbers

TEST(SerialNumbers, WrittenMostSignificantByteFirstAtTheLocation)
{
    // size is the index 0, 1 or 2 for two, three or four bytes, as the trace line shows by adding
    // 2.
    struct Case {
        int size;
        uint32_t number;
        int64_t location;
        int imageSize;
        const char* bytes;  // nullptr: refused, nothing written
    };
    // 0x1FC plus four bytes ends exactly at 0x200, so it fits, while starting at 0x1FD would need
    // address 0x200 itself. Two bytes from 0x1FF run past the end. 0x10000 needs three bytes and
    // 0x1000000 needs four, more than sizes 0 and 1 hold. A negative location is refused.
    const Case cases[] = {
        {0, 0x1234, 0x100, 0x200, "1234"},
        {1, 0xABCDEF, 0x10, 0x200, "ABCDEF"},
        {2, 1, 0x0, 0x200, "00000001"},
        {2, 0xFFFFFFFF, 0x1FC, 0x200, "FFFFFFFF"},  // the 4-byte limit, at the image's end
        {0, 0x00FF, 0x1FE, 0x200, "00FF"},          // 2 bytes at the second-last byte
        {0, 0x00FF, 0x1FF, 0x200, nullptr},         // ... at the last byte: no room
        {2, 7, 0x1FD, 0x200, nullptr},
        {0, 0x10000, 0x0, 0x200, nullptr},          // no longer fits 2 bytes
        {1, 0x1000000, 0x0, 0x200, nullptr},        // no longer fits 3 bytes
        {0, 1, -1, 0x200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexNumber(c.number) + " size " + std::to_string(c.size + 2) + " at " + std::to_string(c.location));
        TSerialNumbers serial;
        serial.Mode = smFlash;
        serial.SizeIndex = c.size;
        serial.Number = c.number;
        serial.Location = c.location;
        THexList image = Image(c.imageSize);
        // The location is clamped to 0 so the -1 row still marks a valid address. The verified
        // status set here must survive the write.
        image.SetStatus(static_cast<int>(std::max<int64_t>(c.location, 0)), ps_verified);
        if (c.bytes) {
            serial.WriteSerialNumber(image);
            // The bytes read most significant first from the location, so 0xABCDEF in three bytes
            // reads back as "ABCDEF".
            EXPECT_EQ(Hex(image, static_cast<int>(c.location), serial.ByteCount()), c.bytes);
            EXPECT_EQ(image.GetStatus(static_cast<int>(c.location)), ps_verified) << "status bytes stay";
        } else {
            EXPECT_THROW(serial.WriteSerialNumber(image), ESerialNumber);
            // A refused write leaves the fresh image with no used bytes.
            EXPECT_EQ(image.UsedSize(), 0) << "nothing written";
        }
    }
}

TEST(SerialNumbers, BasesShowTheSameNumber)
{
    // Each row gives a number, a base and the text that number has in that base.
    const std::tuple<uint32_t, int, const char*> table[] = {
        {0x1F, sbDecimal, "31"},      {0x1F, sbHexadecimal, "1F"}, {0x1F, sbOctal, "37"},
        {0x1F, sbBinary, "11111"},    {0, sbBinary, "0"},          {0xFFFFFFFF, sbDecimal, "4294967295"},
    };
    for (auto [number, base, text] : table) {
        EXPECT_EQ(SerialNumberText(number, base), text);
        // back starts at a value none of the rows expect, so a parse that did not write its result
        // would show.
        uint32_t back = 12345;
        EXPECT_TRUE(ParseSerialNumber(text, base, back));
        EXPECT_EQ(back, number);
    }
    uint32_t n = 0;
    // "2" is not a binary digit, "100000000" in hex is 2^32, one past the 32-bit range, and "G" is
    // not a hex digit; each parse must return false.
    EXPECT_FALSE(ParseSerialNumber("102", sbBinary, n));
    EXPECT_FALSE(ParseSerialNumber("100000000", sbHexadecimal, n));
    EXPECT_FALSE(ParseSerialNumber("1G", sbHexadecimal, n));
}

TEST(SerialNumbers, EEPROMModeChecksTheEEPROMImage)
{
    TSerialNumbers serial;
    serial.Mode = smEEPROM;
    serial.Location = 0x300;  // inside the Flash image, beyond the EEPROM image
    THexList flash = Image(0x1000), eeprom = Image(0x200);
    // In EEPROM mode the EEPROM image is chosen even though the location would fit the Flash
    // image.
    THexList* target = serial.TargetImage(flash, eeprom);
    ASSERT_EQ(target, &eeprom);
    // LocationValid judges against the chosen image's size, 0x200 here, so 0x300 is outside.
    EXPECT_FALSE(serial.LocationValid(target->Size()));
    serial.Mode = smDisabled;
    // With numbering disabled there is no target image.
    EXPECT_EQ(serial.TargetImage(flash, eeprom), nullptr);
    // Of images that may be missing.
    EXPECT_EQ(serial.TargetImage(&flash, &eeprom), nullptr);
    // The pointer form returns null while disabled, and returns the Flash image in Flash mode.
    serial.Mode = smFlash;
    EXPECT_EQ(serial.TargetImage(&flash, &eeprom), &flash);
    serial.Mode = smEEPROM;
    // EEPROM mode with no EEPROM image has no target.
    EXPECT_EQ(serial.TargetImage(&flash, nullptr), nullptr);
}

TEST(SerialNumbers, ABoardsNumberIsStoredBeforeTheBoardGetsIt)
{
    struct Case {
        const char* name;
        uint32_t number;
        int size;
        int64_t location;
        bool storeFails;
        const char* bytes;  // the image at the location afterwards
        bool counted;       // the number went up and was stored
    };
    // Counting up stores the next number first and writes it into the image only then. A failing
    // store, or a number that no longer fits its two bytes (0xFFFF + 1 = 0x10000), leaves both the
    // number and the image as they were. A location with no room writes nothing at all.
    const Case cases[] = {
        {"counted up", 0x0100, 0, 0x10, false, "0101", true},
        {"4 bytes, at the image's end", 0x12345677, 2, 0x1FC, false, "12345678", true},
        {"the store fails", 0x0100, 0, 0x10, true, "0100", false},
        {"no longer fits", 0xFFFF, 0, 0x10, false, "0100", false},
        {"no room at the location", 0x0100, 0, 0x1FF, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSerialNumbers serial;
        serial.Mode = smFlash;
        serial.Number = c.number;
        serial.SizeIndex = c.size;
        serial.Location = c.location;
        THexList image = Image(0x200);
        // Bytes 0x10 and 0x11 hold 0x0100 beforehand, so reading "0100" afterwards means the image
        // was left alone.
        image.SetValue(0x10, 0x01);  // the number the previous board got
        image.SetValue(0x11, 0x00);
        std::vector<uint32_t> stored;
        // The callback stands for keeping the number. A throw of ESerialNumber from it must stop
        // the count.
        auto store = [&](uint32_t number) {
            if (c.storeFails)
                throw ESerialNumber("disk full");
            stored.push_back(number);
        };
        if (c.counted) {
            CountSerialNumberUp(serial, &image, store);
            EXPECT_EQ(serial.Number, c.number + 1);
            // The new number is the one stored, and it is stored exactly once.
            EXPECT_EQ(stored, std::vector<uint32_t>{c.number + 1});
        } else {
            EXPECT_THROW(CountSerialNumberUp(serial, &image, store), ESerialNumber);
            EXPECT_EQ(serial.Number, c.number) << "nothing changed";
            EXPECT_TRUE(stored.empty());
        }
        // For the row with no room (two bytes at 0x1FF), the last two bytes must still read FFh,
        // the value of unwritten bytes.
        if (c.bytes)
            EXPECT_EQ(Hex(image, static_cast<int>(c.location), serial.ByteCount()), c.bytes);
        else
            EXPECT_EQ(Hex(image, 0x1FE, 2), "FFFF");
    }

    // A failed board gives its number back, and that is stored too; a store
    // that fails then leaves the stored number ahead, which skips a number.
    TSerialNumbers serial;
    serial.Mode = smFlash;
    serial.Number = 0x0101;
    serial.Location = 0x10;
    THexList image = Image(0x200);
    std::vector<uint32_t> stored;
    // Counting down writes the lower number into the image and stores it, and returns true because
    // the store succeeded.
    EXPECT_TRUE(CountSerialNumberDown(serial, &image, [&](uint32_t n) { stored.push_back(n); }));
    EXPECT_EQ(serial.Number, 0x0100u);
    EXPECT_EQ(Hex(image, 0x10, 2), "0100");
    EXPECT_EQ(stored, std::vector<uint32_t>{0x0100});
    // A store that throws makes it return false, yet the number has already gone down to 0x00FF.
    EXPECT_FALSE(CountSerialNumberDown(serial, &image, [](uint32_t) { throw ESerialNumber("disk full"); }));
    EXPECT_EQ(serial.Number, 0x00FFu);
    // At 0, counting down stays at 0 and still stores; a null image is accepted here.
    serial.Number = 0;
    EXPECT_TRUE(CountSerialNumberDown(serial, nullptr, [&](uint32_t n) { stored.push_back(n); }));
    EXPECT_EQ(stored.back(), 0u) << "never below 0";
}

TEST(SerialNumbers, StoringInTheProjectFileChangesOnlyItsNumber)
{
    TestFolder folder;
    // The file name contains a blank.
    const std::filesystem::path file = folder / "line 3.prj";
    // The section and key are in mixed case, and NOTE's value has blanks and a second equals sign;
    // all of this must survive a store.
    const std::string head = "; station 3\r\n[config]\r\nDEVICE=ATmega128\r\nSerialNumber=";
    const std::string tail = "\r\nSERIALLOC=4096\r\nNOTE= keep = me \r\n\r\n[AUTOPROGRAM]\r\n5=True\r\n"
                             "[Tester]\r\nStation=4\r\n[PROJECT]\r\nVersion=2\r\n";
    WriteFile(file, head + "256" + tail);
    // Only the digits change. The key keeps its case and every line around it stays byte for byte.
    StoreProjectSerialNumber(file.string(), 257);
    EXPECT_EQ(ReadFile(file), head + "257" + tail);

    // The largest number is written as earlier editions read it, and loads back.
    StoreProjectSerialNumber(file.string(), 0xFFFFFFFF);
    // 0xFFFFFFFF is written as "-1", its value as a signed 32-bit number, and a load reads it back
    // as 0xFFFFFFFF.
    EXPECT_EQ(ReadFile(file), head + "-1" + tail);
    TISPSettings store;
    LoadProjectSettings(store, file.string());
    EXPECT_EQ(ReadProjectValues(store).Serial.Number, 0xFFFFFFFFu);

    // A file without the key gets it in its CONFIG section.
    WriteFile(folder / "new.prj", "[CONFIG]\r\nDEVICE=ATmega8\r\n[PROJECT]\r\nVersion=2\r\n");
    // A missing key is added at the end of the CONFIG section, before the next section header,
    // with the file's CRLF line ends.
    StoreProjectSerialNumber((folder / "new.prj").string(), 7);
    EXPECT_EQ(ReadFile(folder / "new.prj"),
              "[CONFIG]\r\nDEVICE=ATmega8\r\nSERIALNUMBER=7\r\n[PROJECT]\r\nVersion=2\r\n");

    // A project file that is gone is not made anew; one that cannot be
    // replaced stays as it was. Either error names the file.
    const std::string gone = (folder / "gone.prj").string();
    try {
        StoreProjectSerialNumber(gone, 5);
        ADD_FAILURE() << "no error";
    } catch (const ESerialNumber& e) {
        // The number appears in hex, 0x5, followed by the reason.
        EXPECT_EQ(e.Message, "Serial Number: 0x5 could not be stored in the project file " + gone + ": the file is gone");
    }
    EXPECT_FALSE(std::filesystem::exists(gone));
    {
        // While this limit is in scope the store is expected to fail and its error must name the
        // file. After the scope the file still holds "-1".
        FileSizeLimit full(16);
        try {
            StoreProjectSerialNumber(file.string(), 9);
            ADD_FAILURE() << "no error";
        } catch (const ESerialNumber& e) {
            EXPECT_NE(e.Message.find(file.string()), std::string::npos) << e.Message;
        }
    }
    EXPECT_EQ(ReadFile(file), head + "-1" + tail);
    EXPECT_EQ(TreeOf(folder.Path).size(), 2u) << "no temporary file left";
}

TEST(SerialNumbers, WithoutAProjectTheEnvironmentKeepsTheNumber)
{
    TISPSettings store;
    // An empty store has no environment number.
    EXPECT_EQ(ReadEnvironmentSerialNumber(store), std::nullopt);
    // The numbers lie on both sides of 0x80000000, where a signed 32-bit reading turns negative.
    for (uint32_t number : {0u, 0x1234u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        WriteEnvironmentSerialNumber(store, number);
        EXPECT_EQ(ReadEnvironmentSerialNumber(store), number);
    }
    const TSetting& setting = store.Items.back();
    // The last write, 0xFFFFFFFF, sits under ENVIRONMENT/SERIALNUMBER as "-1".
    EXPECT_EQ(setting.Section + "/" + setting.Key + "=" + SettingToText(setting.Value), "ENVIRONMENT/SERIALNUMBER=-1");
    EXPECT_EQ(setting.Kind, SettingKindEnvironment);

    // As read back from the registry: text.
    const std::pair<const char*, std::optional<uint32_t>> texts[] = {
        {"258", 258u}, {"-1", 0xFFFFFFFFu}, {"4294967295", 0xFFFFFFFFu}, {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt},
    };
    // Each row writes its text under a differently cased key. "-1" and "4294967295" both mean
    // 0xFFFFFFFF. 4294967296 is past 32 bits and -2147483649 is below the signed 32-bit range; a
    // stray letter or empty text also give no number.
    for (auto [text, number] : texts) {
        store.WriteSetting("ENVIRONMENT", "SerialNumber", TSettingValue(std::string(text)), SettingKindEnvironment);
        EXPECT_EQ(ReadEnvironmentSerialNumber(store), number) << text;
    }
}

// ---------------------------------------------------------------- calibration bytes

TEST(CalibrationPlacement, Table)
{
    // several and one say whether the device has four calibration bytes or a single one; memory
    // and from tell where the expected bytes start.
    struct Case {
        const char* what;
        int located;
        int64_t location;
        bool several, one;
        int flashSize, eepromSize;
        const char* memory;  // "F" or "E"
        int from;
        const char* bytes;  // nullptr: refused, nothing stored
    };
    // The end modes use the current part's size, whatever location was stored. A custom EEPROM
    // location names the last of the four bytes, so 0x10 gives 0x0D to 0x10, and 1 is raised to 3
    // so the bytes start at 0. A custom Flash location of 1 is refused instead, while 3 places the
    // bytes from 0. A location outside the part, -1, or INT64_MAX is refused, and the instruction
    // word needs both of its bytes inside the Flash.
    const Case cases[] = {
        {"four bytes, end of a 128 KiB Flash", cmEndOfFlash, -1, true, false, 0x20000, 4096, "F", 0x1FFFC, "A1A2A3A4"},
        {"four bytes, custom EEPROM 0x10", cmCustomEEPROM, 0x10, true, false, 0x20000, 4096, "E", 0x0D, "A1A2A3A4"},
        {"four bytes, custom EEPROM 1: raised to 3", cmCustomEEPROM, 1, true, false, 0x20000, 4096, "E", 0, "A1A2A3A4"},
        {"four bytes, custom Flash 1: never over the reset vector", cmCustomFlash, 1, true, false, 0x20000, 4096, "F", 0,
         nullptr},
        {"four bytes, custom Flash 3: chosen by the user", cmCustomFlash, 3, true, false, 0x20000, 4096, "F", 0,
         "A1A2A3A4"},
        {"one byte, end of a 512-byte EEPROM", cmEndOfEEPROM, -1, false, true, 0x2000, 512, "E", 0x1FF, "5A"},
        {"instruction word at 0x100", cmLoadInstruction, 0x100, false, true, 0x2000, 512, "F", 0x100, "07EA"},
        {"end of Flash chosen on a 128 KiB part, placed on an 8 KiB one", cmEndOfFlash, 0x1FFFF, false, true, 0x2000,
         512, "F", 0x1FFF, "5A"},
        {"custom Flash location of a bigger part", cmCustomFlash, 0x1F000, false, true, 0x2000, 512, "F", 0, nullptr},
        {"custom EEPROM location on a part without EEPROM", cmCustomEEPROM, 0x10, false, true, 0x2000, 0, "E", 0,
         nullptr},
        {"custom location never chosen", cmCustomFlash, -1, false, true, 0x2000, 512, "F", 0, nullptr},
        {"instruction word in the last two bytes", cmLoadInstruction, 0x1FFE, false, true, 0x2000, 512, "F", 0x1FFE,
         "07EA"},
        {"instruction word at the last byte", cmLoadInstruction, 0x1FFF, false, true, 0x2000, 512, "F", 0, nullptr},
        {"instruction word at the largest location", cmLoadInstruction, INT64_MAX, false, true, 0x2000, 512, "F", 0,
         nullptr},
        {"custom Flash at the largest location", cmCustomFlash, INT64_MAX, true, false, 0x2000, 512, "F", 0, nullptr},
        {"no placement", cmNone, 0x10, true, true, 0x2000, 512, "F", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both images start empty, so their used sizes show exactly what the placement wrote.
        THexList flash = Image(c.flashSize), eeprom = Image(c.eepromSize);
        // Calibration byte 0..3 read A1..A4; the single byte reads 5A, or A7 for the instruction.
        TCalibrationReader reader{[&] { return uint8_t(c.located == cmLoadInstruction ? 0xA7 : 0x5A); },
                                  [](int count) { return std::string("A1A2A3A4").substr(0, 2 * count); }};
        TCalibrationPlacement placement{c.located, c.location};
        if (!c.bytes) {
            // A refusal throws ECalibration and must store nothing in either image.
            EXPECT_THROW(PlaceCalibrationBytes(placement, c.several, c.one, flash, eeprom, reader, "ATtest"),
                         ECalibration);
            EXPECT_EQ(flash.UsedSize() + eeprom.UsedSize(), 0);
            continue;
        }
        PlaceCalibrationBytes(placement, c.several, c.one, flash, eeprom, reader, "ATtest");
        const THexList& image = *c.memory == 'F' ? flash : eeprom;
        // There are two hex digits per byte; the empty text of the cmNone row gives n = 0.
        const int n = static_cast<int>(std::strlen(c.bytes)) / 2;
        EXPECT_EQ(Hex(image, c.from, n), c.bytes);
        // The check treats used size as one past the highest stored byte. The EEPROM row at 0x0D
        // with four bytes must leave 0x11 in use and nothing in the Flash image; with n = 0 both
        // images must stay empty.
        EXPECT_EQ(flash.UsedSize() + eeprom.UsedSize() - (c.from + n) * (n > 0), 0) << "nothing else stored";
    }
    // The bytes asked about before a placement are the bytes it takes.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("range: ") + c.what);
        TStampRange range;
        // The empty bytes of cmNone count as not placed, just like a refusal.
        const bool placed = c.bytes && *c.bytes;
        // The range comes from the sizes alone, before any byte is read, and it must agree with
        // what the placement then writes.
        ASSERT_EQ(CalibrationStampRange({c.located, c.location}, c.several, c.one, c.flashSize, c.eepromSize, range),
                  placed);
        if (placed) {
            EXPECT_EQ(range.EEPROM, *c.memory == 'E');
            EXPECT_EQ(range.First, c.from);
            EXPECT_EQ(range.Count, static_cast<int>(std::strlen(c.bytes)) / 2);
        }
    }
}

// A serial number or the calibration bytes go over data of the loaded image
// (anything but FFh) only after a question that names the addresses and the
// bytes; what the numbering or placement itself wrote there last is no data.
TEST(ImageStamps, DataUnderAStampIsAskedAbout)
{
    THexList flash = Image(0x2000);
    // Bytes 0 and 1 hold data, 0x101 holds 00h and the last byte 0x1FFF holds A5h; everything else
    // stays FFh.
    flash.SetValue(0, 0x0C);
    flash.SetValue(1, 0x94);
    flash.SetValue(0x101, 0x00);
    flash.SetValue(0x1FFF, 0xA5);
    // A default stamp is unset. ownAt100 matches the Flash bytes at 0x100 (FF 00), ownElsewhere
    // sits at 0x102, and ownInEEPROM has the same address and bytes but in the other memory.
    TImageStamp none, ownAt100, ownElsewhere, ownInEEPROM;
    ownAt100.Set = ownElsewhere.Set = ownInEEPROM.Set = true;
    ownAt100.First = ownInEEPROM.First = 0x100;
    ownAt100.Bytes = ownInEEPROM.Bytes = {0xFF, 0x00};
    ownInEEPROM.EEPROM = true;
    ownElsewhere.First = 0x102;
    ownElsewhere.Bytes = {0x00, 0x01};
    struct Case {
        const char* Name;
        TStampRange Range;
        const TImageStamp& Own;
        std::string Question;  // empty: none
    };
    // The question uses "\r\r" as its paragraph break.
    const std::string over = ", where the serial number would be written.\r\rWrite the serial number over it?";
    // A range holding any byte other than FFh is asked about, and the question lists every byte in
    // the range, FFh ones included, as "0x.. to 0x.." or as a single address. A range reaching
    // past either end of the image gets no question here. The numbering's own stamp silences the
    // question only when memory, address and bytes all match.
    const Case cases[] = {
        {"the reset vector", {false, 0, 2}, none, "The Flash image holds data at 0x0 to 0x1 (0C 94)" + over},
        {"erased bytes", {false, 0x10, 4}, none, ""},
        {"one byte of data among FFh", {false, 0x100, 3}, none,
         "The Flash image holds data at 0x100 to 0x102 (FF 00 FF)" + over},
        {"the last byte", {false, 0x1FFF, 1}, none, "The Flash image holds data at 0x1FFF (A5)" + over},
        {"what the numbering wrote there", {false, 0x100, 2}, ownAt100, ""},
        {"what the numbering wrote elsewhere", {false, 0x100, 2}, ownElsewhere,
         "The Flash image holds data at 0x100 to 0x101 (FF 00)" + over},
        {"what the numbering wrote in the EEPROM", {false, 0x100, 2}, ownInEEPROM,
         "The Flash image holds data at 0x100 to 0x101 (FF 00)" + over},
        {"beyond the image (its own checks refuse it)", {false, 0x1FFF, 2}, none, ""},
        {"before the image", {false, -1, 2}, none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(StampOverwriteQuestion("the serial number", flash, c.Range, c.Own), c.Question);
    }
    // What the numbering took after writing is its own from then on.
    TImageStamp taken;
    // Take records Flash bytes 0 and 1 as they now stand (0C 94) as the numbering's own.
    taken.Take(false, flash, 0, 2);
    EXPECT_EQ(StampOverwriteQuestion("the serial number", flash, {false, 0, 2}, taken), "");
    // A wider range holding the recorded bytes plus one FFh byte asks nothing.
    EXPECT_EQ(StampOverwriteQuestion("the calibration bytes", flash, {false, 0, 3}, taken), "");
    // Once byte 0 differs from what was recorded, the stamp no longer matches and the data is
    // asked about again.
    flash.SetValue(0, 0x00);
    EXPECT_EQ(StampOverwriteQuestion("the calibration bytes", flash, {false, 0, 2}, taken),
              "The Flash image holds data at 0x0 to 0x1 (00 94), where the calibration bytes would be written.\r\r"
              "Write the calibration bytes over it?");
}

TEST(CalibrationPlacement, OutsideLocationMessageNamesDeviceAndRange)
{
    THexList flash = Image(0x2000), eeprom = Image(512);
    TCalibrationReader reader{[] { return uint8_t(1); }, [](int) { return std::string("01"); }};
    try {
        // Location 0x1F000 lies beyond the 8 KiB Flash, whose last address is 0x1FFF.
        PlaceCalibrationBytes({cmCustomFlash, 0x1F000}, false, true, flash, eeprom, reader, "ATmega88");
        FAIL();
    } catch (const ECalibration& e) {
        EXPECT_EQ(e.Message, "Calibration bytes: location 0x1F000 is outside the Flash of the ATmega88 (0x0 to 0x1FFF) "
                             "- choose another with Copy RC Calibration Byte");
    }
}

TEST(CalibrationDialogRules, ChoicesFollowTheCurrentDevice)
{
    // End of Flash stored with the last address of a bigger part: the current end is shown.
    TCalibrationChoice c = CalibrationDialogStart(0x2000, 512, {cmEndOfFlash, 0x1FFFF});
    EXPECT_EQ(c.Mode, cmEndOfFlash);
    EXPECT_EQ(c.Value, 0x1FFF);
    EXPECT_FALSE(c.EditEnabled);
    // A custom location is shown, limited to the current part.
    c = CalibrationDialogStart(0x2000, 512, {cmCustomFlash, 0x1F000});
    EXPECT_EQ(c.Mode, cmCustomFlash);
    // The custom address 0x1F000 is clamped to the part's last Flash address.
    EXPECT_EQ(c.Value, 0x1FFF);
    EXPECT_TRUE(c.EditEnabled);
    c = CalibrationDialogStart(0x2000, 512, {cmCustomEEPROM, 0x10});
    EXPECT_EQ(c.Value, 0x10);
    // The maximum for an EEPROM choice is the EEPROM size less one, 512 - 1 = 0x1FF.
    EXPECT_EQ(c.Maximum, 0x1FF);
    // No EEPROM: an EEPROM choice falls back to the end of Flash and only Flash is offered.
    c = CalibrationDialogStart(0x800, 0, {cmCustomEEPROM, 0x10});
    EXPECT_EQ(c.Mode, cmEndOfFlash);
    EXPECT_FALSE(c.EEPROMChoices);
    // The fallback shows the end of the 0x800-byte Flash, 0x7FF.
    EXPECT_EQ(c.Value, 0x7FF);
    // Nothing chosen yet: End of Flash.
    EXPECT_EQ(CalibrationDialogStart(0x2000, 512, {}).Mode, cmEndOfFlash);
}

TEST(SerialNumbers, AReadOnlyProjectFileKeepsNoNumber)
{
    TestFolder folder;
    const std::filesystem::path file = folder / "line.prj";
    const std::string text = "[CONFIG]\r\nDEVICE=ATmega128\r\nSERIALNUMBER=256\r\n";
    WriteFile(file, text);
    // None of these modes gives the owner write permission.
    for (mode_t mode : {0400, 0444, 0440}) {
        SCOPED_TRACE(mode);
        ::chmod(file.c_str(), mode);
        try {
            StoreProjectSerialNumber(file.string(), 257);
            ADD_FAILURE() << "no error";
        } catch (const ESerialNumber& e) {
            EXPECT_EQ(e.Message, "Serial Number: 0x101 could not be stored in the project file " + file.string() +
                                     ": the file is read-only");
        }
        // A refused store leaves the text exactly as it was.
        EXPECT_EQ(ReadFile(file), text);
        EXPECT_TRUE(ReadOnlyForUser(file.string()));
    }
    // Writable for its owner again: stored.
    ::chmod(file.c_str(), 0644);
    // Mode 0644 gives the owner write permission again.
    EXPECT_FALSE(ReadOnlyForUser(file.string()));
    StoreProjectSerialNumber(file.string(), 257);
    EXPECT_NE(ReadFile(file).find("SERIALNUMBER=257"), std::string::npos);
}

// A number someone else wrote into the project file since the window
// loaded it (another station, a person) is not written over: the store
// refuses, naming the file and both numbers, and writes nothing. What the
// window itself stored, and a file that holds the very number, are no
// such change.
TEST(SerialNumbers, AStoreDoesNotWriteOverANumberSomeoneElseWrote)
{
    TestFolder folder;
    const std::filesystem::path file = folder / "job.prj";
    // Builds the file with the given SERIALNUMBER line between DEVICE and SERIALLOC; an empty
    // argument leaves the key out.
    auto textWith = [](const std::string& line) {
        return "[CONFIG]\r\nDEVICE=ATmega128\r\n" + line + "SERIALLOC=4096\r\n[PROJECT]\r\nVersion=2\r\n";
    };
    const std::string loaded = textWith("SERIALNUMBER=256\r\n");
    // The parsed values of the file as it was loaded, used as the base below.
    const TIniValues values = TIniValues::Of(TIniFile::FromText(loaded));
    // A refusal is this prefix, then the number found in the file, then the closing words in
    // since.
    const std::string refused = "Serial Number: 0x101 could not be stored in the project file " + file.string() +
                                ": its serial number was changed elsewhere to ";
    const std::string since = " since it was loaded or saved here";
    struct Case {
        const char* Name;
        std::string Line;   // the SERIALNUMBER line someone else left, before the store of 257
        std::string Error;  // empty: stored
    } cases[] = {
        {"unchanged", "SERIALNUMBER=256\r\n", ""},
        {"another station's number", "SERIALNUMBER=500\r\n", refused + "0x1F4" + since},
        {"the same number", "SERIALNUMBER=257\r\n", ""},
        {"the key removed", "", refused + "nothing (the key was removed)" + since},
        {"not a number", "SERIALNUMBER=abc\r\n", refused + "\"abc\"" + since},
        {"the largest number", "SERIALNUMBER=-1\r\n", refused + "0xFFFFFFFF" + since},
    };
    // A store of 257 goes through over a file still at 256 or already at 257. Any other number, a
    // removed key or text that is no number is refused and shown in the message, "-1" as
    // 0xFFFFFFFF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The base stands for the file as loaded, with SERIALNUMBER=256.
        const TSaveBase base = TSaveBase::Loaded(values, values);
        const std::string before = textWith(c.Line);
        WriteFile(file, before);
        // The problem text is taken before the store. It must be empty when the store goes
        // through, and otherwise it must equal the refusal's text after its fixed prefix.
        const std::string problem = ProjectFileStoreProblem(file.string(), 257, &base);
        try {
            StoreProjectSerialNumber(file.string(), 257, &base);
            EXPECT_EQ(c.Error, "") << "stored";
            EXPECT_EQ(ReadFile(file), textWith("SERIALNUMBER=257\r\n"));
            EXPECT_EQ(problem, "");
        } catch (const ESerialNumber& e) {
            EXPECT_EQ(e.Message, c.Error);
            EXPECT_EQ(ReadFile(file), before) << "nothing written";
            EXPECT_EQ("Serial Number: 0x101 could not be stored in the project file " + file.string() + ": " + problem,
                      c.Error) << "the run's check finds it before the chip";
        }
        // Without a base (no load to compare with) the number is stored.
        WriteFile(file, before);
        // Without a base pointer no comparison is made, and 257 is written whatever the file held.
        StoreProjectSerialNumber(file.string(), 257);
        EXPECT_NE(ReadFile(file).find("SERIALNUMBER=257\r\n"), std::string::npos);
    }

    // The window's own stores move the base on: the next board's store goes.
    TSaveBase base = TSaveBase::Loaded(values, values);
    WriteFile(file, loaded);
    StoreProjectSerialNumber(file.string(), 257, &base);
    // Stored records 257 as the file's known value. Without it, the store of 258 would find 257
    // where the base expects 256 and be refused.
    base.Stored("CONFIG", "SERIALNUMBER", "257");
    StoreProjectSerialNumber(file.string(), 258, &base);
    EXPECT_EQ(ReadFile(file), textWith("SERIALNUMBER=258\r\n"));
}

TEST(ProjectFileRules, SerialNumberBaseIsSavedAndOlderFilesKeepTheShownOne)
{
    TestFolder folder;
    const std::string file = (folder / "base.prj").string();
    TISPSettings store;
    // Apart from the device and the serial number and base, the values keep their defaults.
    TProjectValues values;
    values.Device = "ATmega128";
    values.Serial.Number = 1003;
    values.Serial.Base = sbDecimal;
    // Saved with no project loaded, to a file that does not yet exist.
    SaveProjectFile(store, file, values, TProjectSaveScope{});
    TISPSettings loaded;
    LoadProjectSettings(loaded, file);
    TProjectValues back = ReadProjectValues(loaded);
    // SerialBaseStored records that the file carried a base, which the older file below lacks.
    EXPECT_TRUE(back.SerialBaseStored);
    EXPECT_EQ(back.Serial.Base, sbDecimal);
    EXPECT_EQ(back.Serial.Number, 1003u);

    // A file of an earlier edition has no base; one out of range is refused.
    WriteFile(folder / "old.prj", "[CONFIG]\r\nDEVICE=ATmega128\r\nSERIALNUMBER=1003\r\n");
    TISPSettings old;
    LoadProjectSettings(old, (folder / "old.prj").string());
    // Without SERIALBASE the flag stays false, so the base that is shown is kept.
    EXPECT_FALSE(ReadProjectValues(old).SerialBaseStored);
    WriteFile(folder / "bad.prj", "[CONFIG]\r\nDEVICE=ATmega128\r\nSERIALBASE=4\r\n");
    TISPSettings bad;
    try {
        LoadProjectSettings(bad, (folder / "bad.prj").string());
        ADD_FAILURE() << "no error";
    } catch (const EISPException& e) {
        // The base allows 0 to 3, one more value than SERIALSIZE's 0 to 2.
        EXPECT_EQ(e.Message, "Project Load: " + (folder / "bad.prj").string() + ": CONFIG SERIALBASE=4 is not 0, 1, 2 or 3");
    }
}
