// ELF files loaded through the main window: every memory as avr-objcopy
// itself writes it, the fuse and lock bytes where they go, the signature
// question, Reload, and the failures.
#include "app/StatusLog.h"
#include "app/elf/ElfImage.h"
#include "app/project/AutoProgramSteps.h"
#include "app/viewer/hexview2.h"
#include "core/devices/DeviceObj.h"
#include "../app/WindowFixture.h"
#include "ElfFixtures.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace elftest;

// The fuse editor as the window reaches it: records what it is given.
class RecordingFuseEditor : public TFuseEditorAccess {
public:
    std::vector<std::pair<TFuseByte, std::string>> Given;
    std::string FuseBits(TFuseByte) const override { return "11111111"; }
    void SetFuseBits(TFuseByte which, const std::string& bits) override { Given.emplace_back(which, bits); }
};

// The main window with a docked fuse editor (while a test gives it one).
class TMainWithEditor : public TMain {
public:
    using TMain::TMain;
    TFuseEditorAccess* FuseEditor() const override { return Editor; }
    RecordingFuseEditor* Editor = nullptr;
};

class ElfWindowTest : public WindowFixture {
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTempFolder;
        const fs::path f = Folder->Path();
        Mega128 = new TFixture(Build(f, "mega128", "mega128", "atmega128"));
        Mega128v2 = new TFixture(Build(f, "mega128v2", "mega128", "atmega128", {"-DVARIANT=2"}));
        Tiny13 = new TFixture(Build(f, "tiny13", "tiny13", "attiny13"));
        Mega2560 = new TFixture(
            Build(f, "mega2560", "mega2560", "atmega2560", {"-Wl,--section-start=.hidata=0x30000"}));
        Unknown = new TFixture(Build(f, "unknown", "unknown_signature", "atmega128"));
        Boot328 = new TFixture(Build(f, "boot328", "boot328", "atmega328p", {"-Wl,--section-start=.text=0x7E00"}));
        Boot2560 =
            new TFixture(Build(f, "boot2560", "boot2560", "atmega2560", {"-Wl,--section-start=.text=0x3E000"}));
        BuiltFor88 = new TFixture(Build(f, "builtfor88", "built_for", "atmega88"));
        BuiltFor8hva = new TFixture(Build(f, "builtfor8hva", "built_for", "atmega8hva"));
    }
    static void TearDownTestSuite()
    {
        for (TFixture* fixture : {Mega128, Mega128v2, Tiny13, Mega2560, Unknown, Boot328, Boot2560, BuiltFor88,
                                  BuiltFor8hva})
            delete fixture;
        delete Folder;
    }

    TMainWithEditor& Start(const std::string& device, bool withEditor = false)
    {
        TMainWithEditor& main = StartWindow<TMainWithEditor>({}, device);
        if (withEditor)
            main.Editor = &editor;
        EXPECT_EQ(main.CurrentProject()->Device->Name, device);
        prompts.Shown.clear();
        return main;
    }

    // File > Load > "ELF File..." with the file chosen.
    bool Load(const fs::path& elf)
    {
        bool loaded = false;
        window->ElfLoader()->LoadElfD.FileName = elf.string();
        window->RunGuarded([&] { loaded = window->ElfLoader()->LoadElfFile(); });
        return loaded;
    }

    std::string Setting(const char* key)
    {
        return SettingToText(window->Settings()->ReadSetting("CONFIG", key, TSettingValue(std::string("unset"))));
    }

    bool Enabled(const char* command)
    {
        window->UpdateActions();
        QAction* action = window->Command(command);
        EXPECT_NE(action, nullptr) << command;
        return action && action->isEnabled();
    }

    // The image holds the reference bytes from base on, and blank bytes around them.
    static void ExpectImage(const THexList& image, const std::vector<uint8_t>& reference, size_t base = 0)
    {
        ASSERT_GE(static_cast<size_t>(image.Size()), base + reference.size());
        const std::vector<uint8_t>& data = image.Data();
        const auto blank = [](uint8_t b) { return b == 0xFF; };
        EXPECT_TRUE(std::all_of(data.begin(), data.begin() + static_cast<long>(base), blank));
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), data.begin() + static_cast<long>(base)));
        EXPECT_TRUE(std::all_of(data.begin() + static_cast<long>(base + reference.size()), data.end(), blank));
    }

    static std::string Bits(uint8_t byte)
    {
        std::string bits;
        for (int b = 7; b >= 0; --b)
            bits += (byte >> b) & 1 ? '1' : '0';
        return bits;
    }

    static inline TTempFolder* Folder = nullptr;
    static inline TFixture* Mega128 = nullptr;
    static inline TFixture* Mega128v2 = nullptr;
    static inline TFixture* Tiny13 = nullptr;
    static inline TFixture* Mega2560 = nullptr;
    static inline TFixture* Unknown = nullptr;
    static inline TFixture* Boot328 = nullptr;
    static inline TFixture* Boot2560 = nullptr;
    static inline TFixture* BuiltFor88 = nullptr;
    static inline TFixture* BuiltFor8hva = nullptr;

    RecordingFuseEditor editor;
};

TEST_F(ElfWindowTest, Mega128FileFillsEveryMemoryAsTheConverterWritesIt)
{
    TMain& main = Start("ATmega128", true);
    const std::string elf = Mega128->Elf.string();
    ASSERT_TRUE(Load(Mega128->Elf));
    TZarvoProject& project = *main.CurrentProject();

    ASSERT_FALSE(Mega128->EEPROM.empty());
    ExpectImage(project.Flash, Mega128->Flash);
    ExpectImage(project.EEPROM, Mega128->EEPROM);
    EXPECT_EQ(project.Flash.FileName, elf);
    EXPECT_EQ(project.EEPROM.FileName, elf);
    EXPECT_TRUE(prompts.Shown.empty()) << prompts.Shown.join("; ").toStdString();

    // Fuse and lock bytes: project settings, and into the editor.
    EXPECT_EQ(Setting("FUSES"), "11100100");
    EXPECT_EQ(Setting("HIGHFUSES"), "10001001");
    EXPECT_EQ(Setting("EXTFUSES"), "11111101");
    EXPECT_EQ(Setting("LOCKBITS"), "11111100");
    EXPECT_EQ(editor.Given, (std::vector<std::pair<TFuseByte, std::string>>{{TFuseByte::Low, "11100100"},
                                                                            {TFuseByte::High, "10001001"},
                                                                            {TFuseByte::Extended, "11111101"},
                                                                            {TFuseByte::Lock, "11111100"}}));

    EXPECT_EQ(main.StatusText().rfind("0|ELF File Loaded", 0), 0u) << main.StatusText();
    EXPECT_TRUE(LogHas("Flash Loaded from ELF File"));
    EXPECT_TRUE(LogHas("EEPROM Loaded from ELF File"));
    EXPECT_EQ(main.CaptionFile().rfind("ELF File: ", 0), 0u) << main.CaptionFile();
    EXPECT_EQ(main.Pages()->currentWidget()->objectName(), "FlashTab");

    // Reload goes through the ELF file now.
    EXPECT_FALSE(Enabled("ReloadFlash"));
    EXPECT_FALSE(Enabled("ReloadEEPROM"));
    EXPECT_TRUE(Enabled("ReloadElf"));
    EXPECT_EQ(main.Command("ReloadElf")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_R));
    EXPECT_EQ(main.Command("ELF1")->text(), "E&LF File...");

    // Grabbed for a look when a folder for pictures is given.
    if (const char* shots = std::getenv("QUELTA_SCREENSHOTS")) {
        main.grab().save(QString(shots) + "/ElfLoaded.png");
        for (QAction* command : {main.Command("ELF1"), main.Command("ReloadElf")}) {
            QMenu* menu = qobject_cast<QMenu*>(command->parent());
            if (!menu)
                for (QObject* object : command->associatedObjects())
                    if ((menu = qobject_cast<QMenu*>(object)))
                        break;
            if (menu) {
                menu->adjustSize();
                menu->grab().save(QString(shots) + "/Menu-" + command->objectName() + ".png");
            }
        }
    }
}

TEST_F(ElfWindowTest, Tiny13FileGivesItsTwoFuseBytes)
{
    TMain& main = Start("ATtiny13", true);
    TZarvoProject& project = *main.CurrentProject();
    // No EEPROM data in the file: the EEPROM image keeps contents and name.
    project.EEPROM.SetValue(0, 0x42);
    project.EEPROM.FileName = "/w/data.eep";
    ASSERT_TRUE(Load(Tiny13->Elf));

    ExpectImage(project.Flash, Tiny13->Flash);
    EXPECT_TRUE(Tiny13->EEPROM.empty());
    EXPECT_EQ(project.EEPROM.GetValue(0), 0x42);
    EXPECT_EQ(project.EEPROM.FileName, "/w/data.eep");
    EXPECT_EQ(Setting("FUSES"), "01111010");
    EXPECT_EQ(Setting("HIGHFUSES"), "11111110");
    EXPECT_EQ(Setting("EXTFUSES"), "unset");
    EXPECT_EQ(Setting("LOCKBITS"), "unset");
    EXPECT_EQ(editor.Given, (std::vector<std::pair<TFuseByte, std::string>>{{TFuseByte::Low, "01111010"},
                                                                            {TFuseByte::High, "11111110"}}));
    EXPECT_TRUE(prompts.Shown.empty()) << prompts.Shown.join("; ").toStdString();
    EXPECT_FALSE(Enabled("ReloadFlash"));
    EXPECT_TRUE(Enabled("ReloadEEPROM"));
}

TEST_F(ElfWindowTest, Mega2560FileBringsFlashDataAbove128KiBAndNamesWhatIsLeftOut)
{
    TMain& main = Start("ATmega2560");
    ASSERT_TRUE(Load(Mega2560->Elf));
    const THexList& flash = main.CurrentProject()->Flash;
    ASSERT_GT(Mega2560->Flash.size(), 0x30000u);
    ExpectImage(flash, Mega2560->Flash);
    const std::string text = "data above 128 KiB";
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(flash.GetValue(0x30000 + static_cast<int>(i)), static_cast<uint8_t>(text[i])) << i;
    // Without a fuse editor the bytes only go into the project settings;
    // the file has none here.
    EXPECT_EQ(Setting("FUSES"), "unset");
    // The user signature is not loaded anywhere, and the log says so.
    EXPECT_TRUE(LogHas("ELF FILE LOAD: the user signature section (.user_signatures, 8 bytes) of " +
                       Mega2560->Elf.string() + " is left out: it is not loaded or programmed"));
}

TEST_F(ElfWindowTest, BootLoadersWithAStartAddressLoadWhole)
{
    // Linked into the boot section, their entry point is not 0: the converter
    // ends the file with a start-address record, which is no memory's data.
    struct Case {
        const char* Device;
        const TFixture* Fixture;
        size_t Base;
    };
    for (const Case& c : {Case{"ATmega328", Boot328, 0x7E00}, Case{"ATmega2560", Boot2560, 0x3E000}}) {
        SCOPED_TRACE(c.Device);
        TMain& main = Start(c.Device, true);
        TZarvoProject& project = *main.CurrentProject();
        project.EEPROM.SetValue(0, 0x42);
        editor.Given.clear();
        ASSERT_TRUE(Load(c.Fixture->Elf)) << main.StatusText();
        EXPECT_EQ(main.StatusText().rfind("0|ELF File Loaded", 0), 0u) << main.StatusText();

        ExpectImage(project.Flash, c.Fixture->Flash, c.Base);
        if (c.Fixture->EEPROM.empty())
            EXPECT_EQ(project.EEPROM.GetValue(0), 0x42);
        else
            ExpectImage(project.EEPROM, c.Fixture->EEPROM);
        std::vector<std::pair<TFuseByte, std::string>> given;
        const TFuseByte order[] = {TFuseByte::Low, TFuseByte::High, TFuseByte::Extended};
        const char* const keys[] = {"FUSES", "HIGHFUSES", "EXTFUSES"};
        for (size_t k = 0; k < 3; ++k) {
            const bool has = k < c.Fixture->Fuses.size();
            EXPECT_EQ(Setting(keys[k]), has ? Bits(c.Fixture->Fuses[k]) : "unset") << keys[k];
            if (has)
                given.emplace_back(order[k], Bits(c.Fixture->Fuses[k]));
        }
        ASSERT_EQ(c.Fixture->Lock.size(), 1u);
        EXPECT_EQ(Setting("LOCKBITS"), Bits(c.Fixture->Lock[0]));
        given.emplace_back(TFuseByte::Lock, Bits(c.Fixture->Lock[0]));
        EXPECT_EQ(editor.Given, given);
        CloseWindow();
    }
    EXPECT_EQ(Boot2560->Fuses, (std::vector<uint8_t>{0xFF, 0xD8, 0xFD}));
    EXPECT_FALSE(Boot2560->EEPROM.empty());
}

TEST_F(ElfWindowTest, ReloadReadsTheChangedFile)
{
    TMain& main = Start("ATmega128");
    const fs::path elf = Folder->Path() / "changing.elf";
    fs::copy_file(Mega128->Elf, elf, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Load(elf));
    TZarvoProject& project = *main.CurrentProject();
    ExpectImage(project.Flash, Mega128->Flash);

    // The file is built again with other contents; Shift+R reads it.
    fs::copy_file(Mega128v2->Elf, elf, fs::copy_options::overwrite_existing);
    ASSERT_NE(Mega128->Flash, Mega128v2->Flash);
    ASSERT_NE(Mega128->EEPROM, Mega128v2->EEPROM);
    main.Command("ReloadElf")->trigger();
    ExpectImage(project.Flash, Mega128v2->Flash);
    ExpectImage(project.EEPROM, Mega128v2->EEPROM);
    EXPECT_EQ(main.StatusText().rfind("0|ELF File Loaded", 0), 0u) << main.StatusText();

    // The auto-program run's reload step: the ELF file again, and a failure
    // answers false with the images as they were.
    fs::copy_file(Mega128->Elf, elf, fs::copy_options::overwrite_existing);
    main.SetAutoProgramming(true);
    EXPECT_TRUE(main.ImageFiles()->ReloadFlashExecute());
    EXPECT_TRUE(main.ImageFiles()->ReloadEEPROMExecute());
    ExpectImage(project.Flash, Mega128->Flash);
    ExpectImage(project.EEPROM, Mega128->EEPROM);
    WriteText(elf, "not an ELF file any more");
    EXPECT_FALSE(main.ImageFiles()->ReloadFlashExecute());
    main.SetAutoProgramming(false);
    ExpectImage(project.Flash, Mega128->Flash);
    EXPECT_TRUE(prompts.Shown.empty()) << prompts.Shown.join("; ").toStdString();

    // Outside a run, Reload Flash (a later start's broadcast) refuses.
    main.ReloadFlashExecute();
    EXPECT_EQ(prompts.Shown, QStringList{"Error: ELF File Loaded\nReload ELF file instead"});
}

TEST_F(ElfWindowTest, AnElfFileNamedByLoadFlashOrAProjectIsLoadedAsOne)
{
    // Under any name: the file's first bytes tell.
    TMain& main = Start("ATmega128");
    const fs::path renamed = Folder->Path() / "firmware.bin";
    fs::copy_file(Mega128->Elf, renamed, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(TImageFiles::IsElfFile(renamed.string()));
    EXPECT_FALSE(TImageFiles::IsElfFile(ELF_FIXTURES "/mega128.c"));
    bool loaded = false;
    main.RunGuarded([&] { loaded = main.ImageFiles()->LoadFlashFile(renamed.string()); });
    EXPECT_TRUE(loaded);
    ExpectImage(main.CurrentProject()->Flash, Mega128->Flash);
    ExpectImage(main.CurrentProject()->EEPROM, Mega128->EEPROM);
    EXPECT_TRUE(main.ImageFiles()->ElfDerived(false));
    EXPECT_EQ(main.ElfLoader()->LoadElfD.FileName, renamed.string());
    EXPECT_EQ(Setting("LOCKBITS"), "11111100");
}

TEST_F(ElfWindowTest, FailuresLeaveTheImagesAsTheyWere)
{
    TMain& main = Start("ATmega128");
    TZarvoProject& project = *main.CurrentProject();
    ASSERT_TRUE(Load(Mega128->Elf));
    const std::vector<uint8_t> flash = project.Flash.Data();
    const std::vector<uint8_t> eeprom = project.EEPROM.Data();

    const fs::path folder = Folder->Path();
    const fs::path corrupt = folder / "corrupt.elf";
    WriteText(corrupt, ReadText(Mega128->Elf).substr(0, 300));
    const fs::path empty = folder / "no-tools";
    fs::create_directories(empty);
    FakeConverter(folder / "failing-tool", "simulated converter trouble", 2);
    struct Case {
        const char* Name;
        std::string Path;
        fs::path File;
        std::string Status;
        std::string Detail;
    } cases[] = {
        {"tool missing", empty.string(), Mega128->Elf, ElfConvertFailed, "avr-objcopy could not be started"},
        {"tool failing", (folder / "failing-tool").string(), Mega128->Elf, ElfConvertFailed,
         "(exit code 2): simulated converter trouble"},
        {"corrupt ELF", "", corrupt, ElfConvertFailed, "avr-objcopy failed on " + corrupt.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TPathOverride> path;
        if (!c.Path.empty())
            path = std::make_unique<TPathOverride>(c.Path);
        EXPECT_FALSE(Load(c.File));
        path.reset();
        EXPECT_EQ(main.StatusText(), "2|" + c.Status);
        EXPECT_TRUE(LogHas(c.Detail));
        EXPECT_EQ(project.Flash.Data(), flash);
        EXPECT_EQ(project.EEPROM.Data(), eeprom);
        // Not marked failed either.
        EXPECT_EQ(std::count(project.Flash.Status().begin(), project.Flash.Status().end(),
                             project.Flash.Status().front()),
                  static_cast<long>(project.Flash.Status().size()));
        EXPECT_EQ(project.Flash.FileName, Mega128->Elf.string());
        EXPECT_TRUE(prompts.Shown.empty());
    }
}

TEST_F(ElfWindowTest, FileForAnotherDeviceAsksBeforeSwitching)
{
    TMain& main = Start("ATtiny13");
    const std::string question = "YesNo: ELF FILE LOAD\nDevice ID in ELF file is ATmega128\n"
                                 "This Does Not Match Selected Device ATtiny13\nDo you want to change device?";

    // No: the images of the selected device are loaded anyway.
    prompts.YesNoAnswer = false;
    Load(Mega128->Elf);
    EXPECT_EQ(prompts.Shown, QStringList{QString::fromStdString(question)});
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATtiny13");
    ExpectImage(main.CurrentProject()->Flash, Mega128->Flash);

    // Yes: the window switches (without connecting) and loads for the new device.
    prompts.Shown.clear();
    prompts.YesNoAnswer = true;
    script.Calls.clear();
    ASSERT_TRUE(Load(Mega128->Elf));
    EXPECT_EQ(prompts.Shown, QStringList{QString::fromStdString(question)});
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    EXPECT_EQ(main.Programmer()->Device->Name, "ATmega128");
    EXPECT_EQ(script.Count("Connect"), 0);
    EXPECT_TRUE(LogHas("Device Changed to ATmega128"));
    ExpectImage(main.CurrentProject()->Flash, Mega128->Flash);
    ExpectImage(main.CurrentProject()->EEPROM, Mega128->EEPROM);

    // A signature no device has offers no device: nothing switches.
    prompts.Shown.clear();
    ASSERT_TRUE(Load(Unknown->Elf));
    EXPECT_TRUE(prompts.Shown.empty()) << prompts.Shown.join("; ").toStdString();
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    EXPECT_TRUE(LogHas("Device ID 1E4455 in ELF file matches no known device"));
    ExpectImage(main.CurrentProject()->Flash, Unknown->Flash);
}

// Yes to the device question switches the device, which replaces the fuse
// editor and with it an unsaved edit of the project's settings: the switch
// asks about it first, as every switch does. Cancel keeps the device, the
// edit and the images; Save writes the edit into the project, then
// switches and loads.
TEST_F(ElfWindowTest, ASwitchOverAnEditedFuseAsksAboutItFirst)
{
    QTemporaryDir projects;
    ASSERT_TRUE(projects.isValid());
    const fs::path prj = fs::path(projects.path().toStdString()) / "job.prj";
    const std::string text =
        "[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=ATtiny13\r\nFUSES=01101010\r\n[PROJECT]\r\nVersion=2\r\n";
    const QString deviceQuestion = "YesNo: ELF FILE LOAD\nDevice ID in ELF file is ATmega128\n"
                                   "This Does Not Match Selected Device ATtiny13\nDo you want to change device?";
    const QString settingsQuestion = QString::fromStdString(
        "SaveDiscardCancel: The settings of project " + prj.string() +
        " have changed since it was loaded or saved (fuse bits).\n\nSave them to the project file before the "
        "device switch replaces them?");
    for (const TSaveAnswer answer : {TSaveAnswer::Cancel, TSaveAnswer::Save}) {
        const bool save = answer == TSaveAnswer::Save;
        SCOPED_TRACE(save ? "Save" : "Cancel");
        prompts.SaveAnswer = TSaveAnswer::Discard;  // the closing question
        CloseWindow();
        WriteText(prj, text);
        TMain& main = StartWindow<TMain>({"PROJECT=" + prj.string()}, "ATtiny13");
        ASSERT_EQ(main.CurrentProject()->Device->Name, "ATtiny13");
        ASSERT_NE(main.FuseEditor(), nullptr);
        ASSERT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), "01101010");
        main.FuseEditor()->SetFuseBits(TFuseByte::Low, "01101011");
        const std::vector<uint8_t> flash = main.CurrentProject()->Flash.Data();

        prompts.Shown.clear();
        prompts.YesNoAnswer = true;
        prompts.SaveAnswer = answer;
        EXPECT_EQ(Load(Mega128->Elf), save) << main.StatusText();
        EXPECT_EQ(prompts.Shown, (QStringList{deviceQuestion, settingsQuestion}))
            << prompts.Shown.join("; ").toStdString();
        EXPECT_NE(ReadText(prj).find(save ? "FUSES=01101011" : "FUSES=01101010"), std::string::npos) << ReadText(prj);
        if (save) {
            EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
            ExpectImage(main.CurrentProject()->Flash, Mega128->Flash);
        } else {
            EXPECT_EQ(main.StatusText(), "2|ELF File Load: Cancelled - " + Mega128->Elf.string() +
                                             " was not loaded; the device and the window's edits stay as they were");
            EXPECT_EQ(main.CurrentProject()->Device->Name, "ATtiny13");
            EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), "01101011");
            EXPECT_EQ(main.CurrentProject()->Flash.Data(), flash) << "nothing loaded";
            EXPECT_TRUE(main.windowTitle().contains("edited, not saved")) << main.windowTitle().toStdString();
        }
    }
    prompts.SaveAnswer = TSaveAnswer::Discard;  // the closing question
}

// An auto-program run's Reload Files step finds the ELF file rebuilt for
// another chip, and the user answers Yes to the device question: the
// programmer and the device the run holds are not replaced under it. The
// run stops before its next step, and the device switches once it has
// unwound.
TEST_F(ElfWindowTest, ARunWhoseReloadAsksForAnotherDeviceStopsAndSwitchesAfterIt)
{
    TMain& main = Start("ATmega128");
    const fs::path elf = Folder->Path() / "run.elf";
    fs::copy_file(Mega128->Elf, elf, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Load(elf));
    TAutoProgramSteps steps{};
    steps[apsReloadFiles] = steps[apsProgramFlash] = true;
    SaveAutoProgramSteps(*main.Settings(), steps);
    // Rebuilt for an ATmega2560.
    fs::copy_file(Mega2560->Elf, elf, fs::copy_options::overwrite_existing);
    prompts.YesNoAnswer = true;
    prompts.Shown.clear();
    script.Calls.clear();
    const int created = script.Created;

    main.UpdateActions();
    ASSERT_TRUE(main.Command("AutoProgram")->isEnabled());
    main.Command("AutoProgram")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !main.Busy() && !main.DeviceSwitchPending(); }));

    EXPECT_TRUE(prompts.Shown.contains("YesNo: ELF FILE LOAD\nDevice ID in ELF file is ATmega2560\n"
                                       "This Does Not Match Selected Device ATmega128\nDo you want to change device?"))
        << prompts.Shown.join("; ").toStdString();
    EXPECT_EQ(script.Count("ProgramFlash"), 0) << "a step ran after the switch was asked for";
    EXPECT_EQ(script.Count("DetectDevice"), 0) << "the run went on to the chip";
    EXPECT_TRUE(LogHas("Auto Program: stopped - the device changes to the ATmega2560 once the run has ended"));
    EXPECT_FALSE(LogHas("Auto Program: Complete"));
    EXPECT_FALSE(main.AutoProgramming());
    // Switched once the run had ended, as the ELF load switches: a new
    // programmer object, not connected.
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega2560");
    EXPECT_EQ(main.Programmer()->Device->Name, "ATmega2560");
    EXPECT_EQ(script.Created, created + 1);
    EXPECT_EQ(script.Count("Connect"), 0);
    EXPECT_TRUE(LogHas("Device Changed to ATmega2560"));
}

// The same switch asked for by a run's Reload Files step waits for the
// run's end, and is asked about then: Cancel keeps the device and the
// edited fuse.
TEST_F(ElfWindowTest, ASwitchARunAskedForAsksAboutAnEditedFuseOnceTheRunHasEnded)
{
    QTemporaryDir projects;
    ASSERT_TRUE(projects.isValid());
    const fs::path prj = fs::path(projects.path().toStdString()) / "job.prj";
    WriteText(prj, "[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=ATmega128\r\n[PROJECT]\r\nVersion=2\r\n");
    TMain& main = StartWindow<TMain>({"PROJECT=" + prj.string()}, "ATmega128");
    const fs::path elf = fs::path(projects.path().toStdString()) / "run.elf";
    fs::copy_file(Mega128->Elf, elf, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Load(elf));
    TAutoProgramSteps steps{};
    steps[apsReloadFiles] = steps[apsProgramFlash] = true;
    SaveAutoProgramSteps(*main.Settings(), steps);
    ASSERT_NE(main.FuseEditor(), nullptr);
    main.FuseEditor()->SetFuseBits(TFuseByte::Low, "10100100");
    fs::copy_file(Mega2560->Elf, elf, fs::copy_options::overwrite_existing);
    prompts.Shown.clear();
    prompts.YesNoAnswer = true;
    prompts.SaveAnswer = TSaveAnswer::Cancel;

    main.UpdateActions();
    ASSERT_TRUE(main.Command("AutoProgram")->isEnabled());
    main.Command("AutoProgram")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !main.Busy() && !main.DeviceSwitchPending(); }));

    EXPECT_TRUE(LogHas("Auto Program: stopped - the device changes to the ATmega2560 once the run has ended"));
    const QStringList asked = prompts.Shown.filter("SaveDiscardCancel");
    ASSERT_EQ(asked.size(), 1) << prompts.Shown.join("; ").toStdString();
    EXPECT_TRUE(asked[0].endsWith("Save them to the project file before the device switch replaces them?"))
        << asked[0].toStdString();
    EXPECT_EQ(main.StatusText(), "2|Device switch to ATmega2560 cancelled - the window keeps its edits");
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), "10100100");
    prompts.SaveAnswer = TSaveAnswer::Discard;  // the closing question
}

// The usual build has no signature section: the chip is the one the
// build's device-info note names. Another chip is asked about as a signature
// is; on No the program and EEPROM data load, but the fuse and lock bytes,
// another chip's bits, are not applied, and the log says so as a warning.
TEST_F(ElfWindowTest, AFileBuiltForAnotherChipWithoutASignatureIsAskedAbout)
{
    const QString question = "YesNo: ELF FILE LOAD\nDevice ID in ELF file is ATmega88\n"
                             "This Does Not Match Selected Device ATmega128\nDo you want to change device?";
    const std::string notApplied = "ELF FILE LOAD: fuse and lock bytes not applied - they are for the ";
    ASSERT_EQ(BuiltFor88->Fuses, (std::vector<uint8_t>{0x62, 0xDF, 0xF9}));
    TMain& main = Start("ATmega128", true);
    // The project's own fuse values, as a project load leaves them.
    const std::pair<const char*, const char*> own[] = {
        {"FUSES", "11100001"}, {"HIGHFUSES", "10011001"}, {"EXTFUSES", "11111111"}, {"LOCKBITS", "11111111"}};
    for (auto [key, bits] : own)
        main.Settings()->WriteSetting("CONFIG", key, TSettingValue(std::string(bits)), SettingKindProject);

    prompts.YesNoAnswer = false;
    ASSERT_TRUE(Load(BuiltFor88->Elf)) << main.StatusText();
    EXPECT_EQ(prompts.Shown, QStringList{question});
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    ExpectImage(main.CurrentProject()->Flash, BuiltFor88->Flash);
    ExpectImage(main.CurrentProject()->EEPROM, BuiltFor88->EEPROM);
    for (auto [key, bits] : own)
        EXPECT_EQ(Setting(key), bits) << key;
    EXPECT_TRUE(editor.Given.empty());
    auto* log = main.findChild<TStatusLog*>("ListBox1");
    ASSERT_NE(log, nullptr);
    const auto rows =
        log->findItems(QString::fromStdString(notApplied + "ATmega88, not the ATmega128"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(log->LineColour(log->row(rows[0])), TStatusColour::Orange);
    if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty()) {
        main.resize(1000, 500);
        main.ViewStatusExecute();
        main.grab().save(QString::fromLocal8Bit(folder) + "/elf-for-another-chip.png");
    }

    // A chip the database does not know: nothing to switch to, the bytes not applied either.
    prompts.Shown.clear();
    ASSERT_TRUE(Load(BuiltFor8hva->Elf)) << main.StatusText();
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("; ").toStdString();
    EXPECT_TRUE(LogHas("ELF FILE LOAD: Device atmega8hva in ELF file matches no known device; loading for ATmega128"));
    EXPECT_TRUE(LogHas(notApplied + "atmega8hva, not the ATmega128"));
    for (auto [key, bits] : own)
        EXPECT_EQ(Setting(key), bits) << key;
    EXPECT_TRUE(editor.Given.empty());

    // Yes: the device the file was built for, and its fuse bytes with it.
    prompts.Shown.clear();
    prompts.YesNoAnswer = true;
    ASSERT_TRUE(Load(BuiltFor88->Elf)) << main.StatusText();
    EXPECT_EQ(prompts.Shown, QStringList{question});
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega88");
    EXPECT_EQ(Setting("FUSES"), "01100010");
    EXPECT_EQ(Setting("HIGHFUSES"), "11011111");
    EXPECT_EQ(Setting("EXTFUSES"), "11111001");
    EXPECT_EQ(Setting("LOCKBITS"), "11111100");
    CloseWindow();

    // The chip the file names: loaded as ever (a variant's name, atmega328p
    // for the ATmega328, is the boot loader test's).
    TMain& same = Start("ATmega88", true);
    editor.Given.clear();
    ASSERT_TRUE(Load(BuiltFor88->Elf)) << same.StatusText();
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("; ").toStdString();
    EXPECT_EQ(Setting("FUSES"), "01100010");
    EXPECT_EQ(editor.Given.size(), 4u);
    EXPECT_FALSE(LogHas(notApplied));
}

}  // namespace
