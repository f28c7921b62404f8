// Configurations of older editions: listing (which never makes keys),
// Delete (which asks first), the dialog, and loading one through the main
// window with its failures reported.
#include "app/import/LoadConfigForm.h"
#include "app/import/OldConfigurations.h"
#include "app/project/AutoProgramSteps.h"
#include "app/project/ProjectFile.h"
#include "../app/WindowFixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::string& Root(int i)
{
    return OldConfigurationRoots.at(static_cast<size_t>(i));
}

// One stored configuration: CONFIG values, the steps under the keys given,
// and a [PROJECT] Version when one is given.
void StoreConfiguration(const std::string& keyPath, const std::vector<std::pair<std::string, std::string>>& config,
                        std::initializer_list<int> stepKeys = {0, 6}, const char* version = nullptr)
{
    TISPSettings settings;
    for (const auto& [key, value] : config)
        settings.WriteSetting("CONFIG", key, TSettingValue(value), 0);
    for (int key : stepKeys)
        settings.WriteSetting("AUTOPROGRAM", std::to_string(key), TSettingValue(std::string("True")), 0);
    if (version)
        settings.WriteSetting("PROJECT", "Version", TSettingValue(std::string(version)), 0);
    settings.SaveSettings(keyPath, false, 0);
}

// The store's settings, one line each, in order.
std::vector<std::string> Dump(const TISPSettings& store)
{
    std::vector<std::string> lines;
    for (const TSetting& s : store.Items)
        lines.push_back(std::to_string(s.Kind) + " " + s.Section + "/" + s.Key + "=" + SettingToText(s.Value));
    return lines;
}

class OldConfigTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(files.isValid());
    }

    TMain& Start()
    {
        TMain& main = StartWindow({}, "ATmega128");
        prompts.Shown.clear();
        return main;
    }

    std::string File(const std::string& name, const std::string& text)
    {
        const fs::path path = fs::path(files.path().toStdString()) / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static QStringList Items(const TLoadConfigForm& form)
    {
        QStringList items;
        for (int i = 0; i < form.lbselect->count(); ++i)
            items << form.lbselect->item(i)->text();
        return items;
    }

    QTemporaryDir files;
};

TEST_F(OldConfigTest, ListingReadsEveryRootInOrderAndMakesNothing)
{
    EXPECT_TRUE(ListOldConfigurations(OldConfigurationRoots).empty());
    EXPECT_TRUE(fs::is_empty(config.path().toStdString()));

    StoreConfiguration(Root(4) + "Test", {{"DEVICE", "ATmega8"}});
    StoreConfiguration(Root(0) + "Test", {{"DEVICE", "ATmega16"}});
    StoreConfiguration(Root(0) + "Board", {{"DEVICE", "ATmega32"}});
    StoreConfiguration(Root(2) + "Other", {{"DEVICE", "ATmega64"}});
    const std::vector<TOldConfiguration> list = ListOldConfigurations(OldConfigurationRoots);
    std::vector<std::string> keys;
    for (const TOldConfiguration& entry : list)
        keys.push_back(entry.KeyPath);
    EXPECT_EQ(keys, (std::vector<std::string>{Root(0) + "Board", Root(0) + "Test", Root(2) + "Other", Root(4) + "Test"}));
    EXPECT_EQ(list[1].Name, "Test");
    // The roots without configurations are still not made.
    EXPECT_FALSE(RegistryKeyExists(Root(1)));
    EXPECT_FALSE(RegistryKeyExists(Root(3)));
}

TEST_F(OldConfigTest, NothingFoundSaysWhereItLooked)
{
    TMain& main = Start();
    TLoadConfigForm& form = *main.LoadConfigForm();
    QString note;
    bool listShown = true, okEnabled = true;
    prompts.OnModal = [&](QDialog& dialog) {
        auto* label = dialog.findChild<QLabel*>("NothingFound");
        ASSERT_NE(label, nullptr);
        note = label->isVisibleTo(&dialog) ? label->text() : QString();
        listShown = form.lbselect->isVisibleTo(&dialog);
        okEnabled = form.bOK->isEnabled();
        if (QByteArray folder = qgetenv("QUELTA_SCREENSHOTS"); !folder.isEmpty()) {
            dialog.show();
            QCoreApplication::processEvents();
            QDir().mkpath(QString::fromLocal8Bit(folder));
            dialog.grab().save(QString::fromLocal8Bit(folder) + "/load-configuration-" +
                               (listShown ? "list" : "none") + ".png");
        }
    };
    main.Command("ImportoldQUELTAprojects1")->trigger();
    QString expected = "No configurations of older editions were found.\nLooked in:";
    for (const std::string& root : OldConfigurationRoots)
        expected += "\n" + QString::fromStdString(RegistryKeyFolder(root).string());
    EXPECT_EQ(note, expected);
    EXPECT_FALSE(listShown);
    EXPECT_FALSE(okEnabled);

    // With one configuration stored the list is back.
    StoreConfiguration(Root(1) + "Board", {{"DEVICE", "ATmega32"}});
    main.Command("ImportoldQUELTAprojects1")->trigger();
    EXPECT_EQ(note, "");
    EXPECT_TRUE(listShown);
    EXPECT_EQ(Items(form), QStringList{"Board"});
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("\n").toStdString();
}

TEST_F(OldConfigTest, DeleteAsksFirstAndListsWhatIsLeft)
{
    TMain& main = Start();
    StoreConfiguration(Root(0) + "Test", {{"DEVICE", "ATmega16"}});
    StoreConfiguration(Root(4) + "Test", {{"DEVICE", "ATmega8"}});
    StoreConfiguration(Root(2) + "Other", {{"DEVICE", "ATmega64"}});
    TLoadConfigForm& form = *main.LoadConfigForm();

    std::vector<QStringList> seen;
    std::vector<std::pair<bool, bool>> buttons;  // OK, Delete enabled
    prompts.OnModal = [&](QDialog&) {
        seen.push_back(Items(form));
        buttons.emplace_back(form.bOK->isEnabled(), form.Delete->isEnabled());
        form.lbselect->setCurrentRow(0);
        EXPECT_EQ(form.Edit1->text(), "Test");
        EXPECT_TRUE(form.Edit1->isReadOnly());
        buttons.emplace_back(form.bOK->isEnabled(), form.Delete->isEnabled());
        prompts.YesNoAnswer = false;
        form.Delete->click();  // answered No: nothing goes
        seen.push_back(Items(form));
        prompts.YesNoAnswer = true;
        form.Delete->click();
        seen.push_back(Items(form));
        form.bCancel->click();
    };
    std::string selected = "unchanged";
    EXPECT_FALSE(form.Execute(OldConfigurationRoots, selected, 0));
    EXPECT_EQ(selected, "unchanged");
    EXPECT_EQ(form.windowTitle(), "Load Configuration");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (QStringList{"Test", "Other", "Test"}));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], (QStringList{"Other", "Test"}));
    EXPECT_EQ(buttons, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
    EXPECT_EQ(prompts.Shown, (QStringList{"YesNo: Delete the configuration \"Test\" with all its settings?",
                                          "YesNo: Delete the configuration \"Test\" with all its settings?"}));
    EXPECT_FALSE(RegistryKeyExists(Root(0) + "Test"));
    EXPECT_TRUE(RegistryKeyExists(Root(4) + "Test"));
    EXPECT_EQ(form.KeyPaths, (std::vector<std::string>{Root(2) + "Other", Root(4) + "Test"}));

    // Grabbed for a look when a folder for pictures is given.
    if (const char* shots = std::getenv("QUELTA_SCREENSHOTS")) {
        prompts.OnModal = [&](QDialog&) {
            form.lbselect->setCurrentRow(1);
            form.grab().save(QString(shots) + "/LoadConfigForm.png");
        };
        form.Execute(OldConfigurationRoots, selected, 0);
    }
}

TEST_F(OldConfigTest, TheLineTheFieldShowsIsTheOneOKLoads)
{
    TMain& main = Start();
    StoreConfiguration(Root(0) + "Board", {{"DEVICE", "ATmega16"}});
    StoreConfiguration(Root(4) + "Test", {{"DEVICE", "ATmega8"}});
    TLoadConfigForm& form = *main.LoadConfigForm();

    // Keyboard focus on the list makes its first line current without
    // selecting it; the field names that line, so Enter must load it.
    prompts.OnModal = [&](QDialog&) {
        form.lbselect->selectionModel()->setCurrentIndex(form.lbselect->model()->index(0, 0),
                                                         QItemSelectionModel::NoUpdate);
        EXPECT_EQ(form.Edit1->text(), "Board");
        EXPECT_TRUE(form.bOK->isEnabled());
        EXPECT_TRUE(form.Delete->isEnabled());
        form.bOK->click();
    };
    std::string selected;
    EXPECT_TRUE(form.Execute(OldConfigurationRoots, selected, 0));
    EXPECT_EQ(selected, Root(0) + "Board");

    // Moving on selects the next line alone.
    prompts.OnModal = [&](QDialog&) {
        form.lbselect->setCurrentRow(0);
        form.lbselect->selectionModel()->setCurrentIndex(form.lbselect->model()->index(1, 0),
                                                         QItemSelectionModel::NoUpdate);
        EXPECT_EQ(form.Edit1->text(), "Test");
        EXPECT_EQ(form.lbselect->selectedItems().size(), 1);
        form.bOK->click();
    };
    EXPECT_TRUE(form.Execute(OldConfigurationRoots, selected, 0));
    EXPECT_EQ(selected, Root(4) + "Test");
}

TEST_F(OldConfigTest, TheChosenConfigurationLoadsLikeAProject)
{
    TMain& main = Start();
    const std::string hex = File("board.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    StoreConfiguration(Root(0) + "Test", {{"DEVICE", "ATmega16"}});
    StoreConfiguration(Root(4) + "Test", {{"DEVICE", "ATmega8"}, {"HARDWARE", "QUELTA-U"}, {"FLASHFILE", hex},
                                          {"FUSES", "11100001"}, {"LOCKBITS", "11111100"}});
    // The second "Test" is chosen with a double click.
    prompts.OnModal = [&](QDialog&) {
        TLoadConfigForm& form = *main.LoadConfigForm();
        form.lbselect->setCurrentRow(1);
        emit form.lbselect->itemDoubleClicked(form.lbselect->item(1));
    };
    script.Calls.clear();
    main.Command("ImportoldQUELTAprojects1")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !main.Busy(); }));

    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega8");
    EXPECT_EQ(main.CurrentProject()->Flash.GetValue(3), 4);
    EXPECT_EQ(main.CurrentProject()->Flash.FileName, hex);
    EXPECT_EQ(main.ProjectFileName(), Root(4) + "Test");
    EXPECT_TRUE(prompts.Shown.empty()) << prompts.Shown.join("; ").toStdString();  // no EEPROM file: no message
    EXPECT_EQ(SettingToText(main.Settings()->ReadSetting("CONFIG", "FUSES", TSettingValue(std::string()))), "11100001");
    EXPECT_EQ(SettingToText(main.Settings()->ReadSetting("AUTOPROGRAM", "6", TSettingValue(std::string()))), "True");
    EXPECT_EQ(script.Count("Connect"), 1);
    EXPECT_EQ(script.Count("DetectDevice"), 1);
    EXPECT_TRUE(LogHas("ISP Initialized; Detected Device: "));
    EXPECT_TRUE(LogHas("Project Load Complete"));
    EXPECT_EQ(main.StatusText().rfind("0|Workspace loaded successfully", 0), 0u) << main.StatusText();
}

TEST_F(OldConfigTest, ImageFailuresAreReportedAndNeverEndInSuccess)
{
    TMain& main = Start();
    const std::string missing = File("gone.hex", "") + ".missing";
    // Data beyond the ATmega8's 8 KiB of Flash.
    const std::string bad = File("big.hex", ":020000021000EC\r\n:0100000001FE\r\n:00000001FF\r\n");
    struct Case {
        const char* Name;
        std::string Flash;
        QStringList Boxes;
    } cases[] = {
        {"missing file", missing, {"Error: Flash: Could not open " + QString::fromStdString(missing)}},
        {"file larger than the device", bad, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        prompts.Shown.clear();
        StoreConfiguration(Root(1) + "Broken", {{"DEVICE", "ATmega8"}, {"FLASHFILE", c.Flash}});
        main.ClearStatus1Click();
        bool loaded = true;
        main.RunGuarded([&] { loaded = main.OldConfigImport()->LoadConfiguration(Root(1) + "Broken"); });
        EXPECT_FALSE(loaded);
        EXPECT_EQ(prompts.Shown, c.Boxes);
        EXPECT_EQ(main.StatusText().rfind("2|Project Load: image files not loaded", 0), 0u) << main.StatusText();
        EXPECT_TRUE(LogHas(c.Flash));
        EXPECT_FALSE(LogHas("Workspace loaded successfully"));
        EXPECT_FALSE(LogHas("Project Load Complete"));
    }
}

TEST_F(OldConfigTest, NamesDifferingInCaseAreEachListedLoadedAndDeleted)
{
    TMain& main = Start();
    // Two folders only the letter case tells apart, as a copied registry tree may hold them.
    StoreConfiguration(Root(0) + "TEST", {{"DEVICE", "ATmega16"}});
    const fs::path root = RegistryKeyFolder(Root(0));
    fs::create_directories(root / "Test");
    std::ofstream(root / "Test" / "CONFIG.ini", std::ios::binary) << "[CONFIG]\r\nDEVICE=ATmega8\r\n";
    StoreConfiguration(Root(0) + "Other", {{"DEVICE", "ATmega64"}});

    const std::vector<TOldConfiguration> list = ListOldConfigurations(OldConfigurationRoots);
    std::vector<std::string> keys;
    for (const TOldConfiguration& entry : list)
        keys.push_back(entry.KeyPath);
    EXPECT_EQ(keys, (std::vector<std::string>{Root(0) + "Other", Root(0) + "TEST", Root(0) + "Test"}));
    for (auto [key, device] : {std::pair{Root(0) + "TEST", "ATmega16"}, std::pair{Root(0) + "Test", "ATmega8"}}) {
        main.RunGuarded([&] { main.OldConfigImport()->LoadConfiguration(key); });
        EXPECT_EQ(main.CurrentProject()->Device->Name, device) << key;
    }

    // Deleting "Test" removes that folder alone; the list then shows the other two.
    TLoadConfigForm& form = *main.LoadConfigForm();
    QStringList after;
    prompts.YesNoAnswer = true;
    prompts.OnModal = [&](QDialog&) {
        form.lbselect->setCurrentRow(2);
        if (const char* shots = std::getenv("QUELTA_SCREENSHOTS"))
            form.grab().save(QString(shots) + "/LoadConfigFormCase.png");
        form.Delete->click();
        after = Items(form);
        form.bCancel->click();
    };
    std::string selected;
    form.Execute(OldConfigurationRoots, selected, 0);
    EXPECT_EQ(after, (QStringList{"Other", "TEST"}));
    EXPECT_FALSE(fs::exists(root / "Test"));
    ASSERT_TRUE(fs::exists(root / "TEST" / "CONFIG.ini"));
    EXPECT_EQ(TIniFile(root / "TEST" / "CONFIG.ini").ReadString("CONFIG", "DEVICE"), "ATmega16");
}

TEST_F(OldConfigTest, NamesEndingInIniInAnyCaseAreListedLoadedAndDeleted)
{
    TMain& main = Start();
    // Earlier editions let a configuration be named "Board.INI"; the list shows it as it is spelled.
    const fs::path root = RegistryKeyFolder(Root(1));
    const std::pair<const char*, const char*> named[] = {{"Board.INI", "ATmega16"}, {"spare.ini", "ATmega8"}};
    for (const auto& [name, device] : named) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "CONFIG.ini", std::ios::binary) << "[CONFIG]\r\nDEVICE=" << device << "\r\n";
    }
    std::vector<std::string> keys;
    for (const TOldConfiguration& entry : ListOldConfigurations(OldConfigurationRoots))
        keys.push_back(entry.KeyPath);
    EXPECT_EQ(keys, (std::vector<std::string>{Root(1) + "Board.INI", Root(1) + "spare.ini"}));
    for (const auto& [name, device] : named) {
        SCOPED_TRACE(name);
        main.RunGuarded([&] { main.OldConfigImport()->LoadConfiguration(Root(1) + name); });
        EXPECT_EQ(main.StatusText(), "0|Workspace loaded successfully - 00:00");
        EXPECT_EQ(main.CurrentProject()->Device->Name, device);
        DeleteOldConfiguration(Root(1) + name);
        EXPECT_FALSE(fs::exists(root / name));
    }
    EXPECT_TRUE(ListOldConfigurations(OldConfigurationRoots).empty());
}

TEST_F(OldConfigTest, StepsAreReadInTheNumberingTheConfigurationWasWrittenIn)
{
    // Old key 3 was "Program Flash Memory"; in the current numbering key 3 is "Erase Device".
    struct Case {
        const char* version;   // the configuration's own; nullptr: none, as earlier editions wrote them
        int storeBefore;       // the environment's, 2 after any OK in Auto Program Options
        int step;
    };
    const Case cases[] = {
        {nullptr, 2, apsProgramFlash}, {nullptr, 1, apsProgramFlash}, {"0", 2, apsProgramFlash},
        {"1", 2, apsProgramFlash},     {"2", 1, apsErase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Version ") + (c.version ? c.version : "none") + ", store " +
                     std::to_string(c.storeBefore));
        StoreConfiguration(Root(1) + "Steps", {{"DEVICE", "ATmega8"}}, {3}, c.version);
        TISPSettings store;
        store.WriteSetting("PROJECT", "Version", TSettingValue(int64_t(c.storeBefore)), 1);
        store.WriteSetting("AUTOPROGRAM", "12", TSettingValue(true), 1);
        LoadOldConfigurationSettings(store, Root(1) + "Steps");
        TAutoProgramSteps expected{};
        expected[static_cast<size_t>(c.step)] = true;
        EXPECT_EQ(LoadAutoProgramSteps(store), expected);
        for (const TSetting& s : store.Items) {
            if (IniSameName(s.Section, "AUTOPROGRAM") || IniSameName(s.Section, "PROJECT")) {
                EXPECT_EQ(s.Kind, SettingKindEnvironment) << s.Section << "/" << s.Key;
            }
        }
        // Saved as a project, the steps stay where they were.
        ConvertAutoProgramSteps(store);
        EXPECT_EQ(LoadAutoProgramSteps(store), expected);
    }
}

TEST_F(OldConfigTest, BadFuseValuesAreRefusedBeforeAnythingChanges)
{
    TMain& main = Start();
    StoreConfiguration(Root(4) + "Good", {{"DEVICE", "ATmega16"}, {"FUSES", "11100001"}, {"LOCKBITS", "11111100"}});
    ASSERT_TRUE(main.OldConfigImport()->LoadConfiguration(Root(4) + "Good"));
    ASSERT_NE(main.FuseEditor(), nullptr);
    const std::vector<std::string> store = Dump(*main.Settings());

    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"FUSES", "zz"}, "CONFIG FUSES=zz is not eight binary digits"},
        {{"FUSES", "0"}, "CONFIG FUSES=0 is not eight binary digits"},
        {{"FUSES", ""}, "CONFIG FUSES= is not eight binary digits"},
        {{"EXTFUSES", "111111111"}, "CONFIG EXTFUSES=111111111 is not eight binary digits"},
        {{"HIGHFUSES", "1101 1001"}, "CONFIG HIGHFUSES=1101 1001 is not eight binary digits"},
        {{"LOCKBITS", "1111110x"}, "CONFIG LOCKBITS=1111110x is not eight binary digits"},
    };
    for (const auto& [value, what] : cases) {
        SCOPED_TRACE(what);
        StoreConfiguration(Root(1) + "Bad", {{"DEVICE", "ATmega8"}, {value.first, value.second}}, {3});
        main.ClearStatus1Click();
        main.RunGuarded([&] { main.OldConfigImport()->LoadConfiguration(Root(1) + "Bad"); });
        EXPECT_EQ(main.StatusText().rfind("2|Project Load: " + Root(1) + "Bad: " + what, 0), 0u) << main.StatusText();
        EXPECT_EQ(Dump(*main.Settings()), store);
        EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega16");
        EXPECT_EQ(main.ProjectFileName(), Root(4) + "Good");
        EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Low), "11100001");
        EXPECT_EQ(main.FuseEditor()->FuseBits(TFuseByte::Lock), "11111100");
    }
}

}  // namespace
