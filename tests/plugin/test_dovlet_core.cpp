// Dovlet's logic with fakes for the IDE host, the registry and process start.

#include "plugin/DovletCore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// A registry of keys (lower-cased full paths, as Windows compares them) and text values.
class FakeRegistry : public DovletRegistry {
public:
    std::set<std::string> keys;
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> log; // "create <key>", "set <key>|<name>", "delete <key>"

    static std::string Full(Root root, const std::string& key)
    {
        std::string full = (root == Root::ClassesRoot ? "HKCR\\" : "HKCU\\") + key;
        for (char& c : full)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return full;
    }
    void AddKey(const std::string& full)
    {
        for (std::size_t at = full.find('\\'); at != std::string::npos; at = full.find('\\', at + 1))
            keys.insert(full.substr(0, at));
        keys.insert(full);
    }
    bool CreateKey(Root root, const std::string& key) override
    {
        log.push_back("create " + key);
        AddKey(Full(root, key));
        return true;
    }
    bool SetText(Root root, const std::string& key, const std::string& name, const std::string& value) override
    {
        log.push_back("set " + key + "|" + name);
        AddKey(Full(root, key));
        values[{ Full(root, key), name }] = value;
        return true;
    }
    bool DeleteTree(Root root, const std::string& key) override
    {
        log.push_back("delete " + key);
        const std::string full = Full(root, key);
        std::erase_if(keys, [&](const std::string& k) { return k == full || k.rfind(full + "\\", 0) == 0; });
        std::erase_if(values, [&](const auto& v) {
            return v.first.first == full || v.first.first.rfind(full + "\\", 0) == 0;
        });
        return true;
    }
    ReadResult ReadText(Root root, const std::string& key, const std::string& name, std::size_t bufferChars,
        std::string& value) override
    {
        auto it = values.find({ Full(root, key), name });
        if (it == values.end())
            return ReadResult::Missing;
        if (it->second.size() + 1 > bufferChars)
            return ReadResult::TooLong;
        value = it->second;
        return ReadResult::Ok;
    }
    std::string Value(const std::string& fullKey, const std::string& name = "")
    {
        auto it = values.find({ fullKey, name });
        return it == values.end() ? "<none>" : it->second;
    }
};

class FakeHost : public DovletHost {
public:
    std::optional<std::string> device = "ATmega16";
    std::optional<std::string> name = "Blink";
    std::optional<std::string> folder = "C:\\Projects\\Blink";
    std::optional<std::string> DeviceName() override { return device; }
    std::optional<std::string> ProjectName() override { return name; }
    std::optional<std::string> ProjectFolder() override { return folder; }
};

class FakeSystem : public DovletSystem {
public:
    std::map<std::string, std::string> shortForms = { { "C:\\Projects\\Blink", "C:\\PROJEC~1\\Blink" } };
    std::vector<std::string> asked;
    std::vector<DovletBridgeCommand> started;
    std::optional<std::string> ShortPath(const std::string& folder) override
    {
        asked.push_back(folder);
        auto it = shortForms.find(folder);
        if (it == shortForms.end())
            return std::nullopt;
        return it->second;
    }
    bool StartHidden(const DovletBridgeCommand& command) override
    {
        started.push_back(command);
        return true;
    }
};

TEST(DovletSetup, IsTheExactMenuText)
{
    const std::string& xml = DovletSetupXml();
    EXPECT_EQ(xml.size(), 424u);
    EXPECT_EQ(xml,
        "<GUI_PLUGIN><FRAMEWORK><NAME>ZarvoTools</NAME><COMMAND_LIST>[QUELTA-U:OPTIONS]</COMMAND_LIST></FRAMEWORK>"
        "<MENUS><MENU_NAMES>[TOOLS]</MENU_NAMES><TOOLS><MENU_TEXT>ZarvoTools</MENU_TEXT><SUB_MENU>TRUE</SUB_MENU>"
        "<MENU_NAMES>[QUELTA-U]</MENU_NAMES><PENDIX><MENU_TEXT>QUELTA-U</MENU_TEXT><SUB_MENU>FALSE</SUB_MENU>"
        "<TOOLTIP_HELP>Show ZarvoTools</TOOLTIP_HELP><COMMAND_ID>QUELTA-U</COMMAND_ID></PENDIX></TOOLS></MENUS>"
        "</GUI_PLUGIN>");
}

TEST(DovletRegistration, WritesEveryKeyAndRemovesThemAgain)
{
    FakeRegistry registry;
    // Left over from an older registration: removed with the class key.
    registry.SetText(DovletRegistry::Root::ClassesRoot,
        "CLSID\\{ECBC048B-6ECA-426E-9A33-59FB0E852137}\\InprocServer32", "", "C:\\old\\dovlet.dll");
    registry.SetText(DovletRegistry::Root::ClassesRoot,
        "CLSID\\{ECBC048B-6ECA-426E-9A33-59FB0E852137}\\Stale", "", "x");
    registry.CreateKey(DovletRegistry::Root::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-000000000001}");
    registry.log.clear();

    ASSERT_TRUE(DovletRegisterClass(registry, "C:\\Program Files\\Dovlet\\dovlet.dll"));
    EXPECT_EQ(registry.log.front(), "delete CLSID\\{ECBC048B-6ECA-426E-9A33-59FB0E852137}");

    const std::string cls = "hkcr\\clsid\\{ecbc048b-6eca-426e-9a33-59fb0e852137}";
    EXPECT_EQ(registry.Value("hkcr\\dovlet.pendix.1"), "pendix Class");
    EXPECT_EQ(registry.Value("hkcr\\dovlet.pendix.1\\clsid"), "{ECBC048B-6ECA-426E-9A33-59FB0E852137}");
    EXPECT_EQ(registry.Value("hkcr\\dovlet.pendix"), "pendix Class");
    EXPECT_EQ(registry.Value("hkcr\\dovlet.pendix\\clsid"), "{ECBC048B-6ECA-426E-9A33-59FB0E852137}");
    EXPECT_EQ(registry.Value("hkcr\\dovlet.pendix\\curver"), "Dovlet.pendix.1");
    EXPECT_EQ(registry.Value(cls), "pendix");
    EXPECT_EQ(registry.Value(cls + "\\progid"), "Dovlet.pendix.1");
    EXPECT_EQ(registry.Value(cls + "\\versionindependentprogid"), "Dovlet");
    EXPECT_TRUE(registry.keys.count(cls + "\\programmable"));
    EXPECT_EQ(registry.Value(cls + "\\programmable"), "<none>");
    EXPECT_EQ(registry.Value(cls + "\\inprocserver32"), "C:\\Program Files\\Dovlet\\dovlet.dll");
    EXPECT_EQ(registry.Value(cls + "\\inprocserver32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(registry.Value(cls + "\\typelib"), "{27E2349E-7F06-4ECF-96D1-3722D28956D3}");
    EXPECT_FALSE(registry.keys.count(cls + "\\stale"));
    EXPECT_EQ(registry.values.size(), 11u);

    // Registering twice gives the same result.
    auto before = registry.values;
    ASSERT_TRUE(DovletRegisterClass(registry, "C:\\Program Files\\Dovlet\\dovlet.dll"));
    EXPECT_EQ(registry.values, before);

    ASSERT_TRUE(DovletUnregisterClass(registry));
    EXPECT_TRUE(registry.values.empty());
    EXPECT_EQ(registry.keys, (std::set<std::string> { "hkcr", "hkcr\\clsid", "hkcr\\clsid\\{00000000-0000-0000-0000-000000000001}" }));
}

TEST(DovletCommand, BridgeCommandLineQuotesOnlyWhatHoldsBlanks)
{
    struct Case {
        const char* installPath;
        const char* device;
        const char* project;
        const char* commandLine;
    };
    const Case cases[] = {
        { "C:\\Tools", "ATmega16", "C:\\PROJEC~1\\Blink\\Blink.prj",
            "C:\\Tools\\relvo.exe QUELTA-U ATmega16 C:\\PROJEC~1\\Blink\\Blink.prj" },
        { "C:\\Program Files\\QUELTA-U", "ATmega16", "C:\\My Projects\\Blink\\Blink.prj",
            "\"C:\\Program Files\\QUELTA-U\\relvo.exe\" QUELTA-U ATmega16 \"C:\\My Projects\\Blink\\Blink.prj\"" },
        // No device: left out, so Relvo finds the project file in its place.
        { "C:\\Tools", "", "C:\\P\\B.prj", "C:\\Tools\\relvo.exe QUELTA-U  C:\\P\\B.prj" },
    };
    for (const Case& c : cases) {
        DovletBridgeCommand command = DovletBuildBridgeCommand(c.installPath, c.device, c.project);
        EXPECT_EQ(command.program, std::string(c.installPath) + "\\relvo.exe");
        EXPECT_EQ(command.commandLine, c.commandLine);
    }
}

class DovletExecute : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry.SetText(DovletRegistry::Root::CurrentUser, "Software\\trelba\\QUELTA-U", "InstallPath", "C:\\Tools");
    }
    FakeRegistry registry;
    FakeHost host;
    FakeSystem system;
};

TEST_F(DovletExecute, StartsTheBridgeWithTheShortProjectPath)
{
    DovletExecuteCommand(0, &host, system, registry);
    ASSERT_EQ(system.started.size(), 1u);
    EXPECT_EQ(system.started[0].program, "C:\\Tools\\relvo.exe");
    EXPECT_EQ(system.started[0].commandLine, "C:\\Tools\\relvo.exe QUELTA-U ATmega16 C:\\PROJEC~1\\Blink\\Blink.prj");
    EXPECT_EQ(system.asked, std::vector<std::string> { "C:\\Projects\\Blink" });
}

TEST_F(DovletExecute, StartsNothingWithoutCommandZeroProjectHostOrInstallPath)
{
    DovletExecuteCommand(1, &host, system, registry); // another command: asks, starts nothing
    EXPECT_EQ(system.asked.size(), 1u);

    host.name = std::nullopt;
    DovletExecuteCommand(0, &host, system, registry);
    host.name = "";
    DovletExecuteCommand(0, &host, system, registry);
    host.name = "Blink";

    DovletExecuteCommand(0, nullptr, system, registry); // before Init

    FakeRegistry empty;
    DovletExecuteCommand(0, &host, system, empty);

    EXPECT_TRUE(system.started.empty());
}

TEST_F(DovletExecute, InstallPathMustFitItsBuffer)
{
    const std::string fits(249, 'x');
    registry.SetText(DovletRegistry::Root::CurrentUser, "Software\\trelba\\QUELTA-U", "InstallPath", fits);
    DovletExecuteCommand(0, &host, system, registry);
    ASSERT_EQ(system.started.size(), 1u);
    EXPECT_EQ(system.started[0].program, fits + "\\relvo.exe");

    registry.SetText(DovletRegistry::Root::CurrentUser, "Software\\trelba\\QUELTA-U", "InstallPath", fits + "y");
    DovletExecuteCommand(0, &host, system, registry);
    EXPECT_EQ(system.started.size(), 1u);
}

TEST_F(DovletExecute, MissingTextsAndShortPathLeaveTheirPartsEmpty)
{
    // No short form: the project file starts at the separator, as before.
    host.folder = "C:\\Unknown";
    host.device = std::nullopt;
    DovletExecuteCommand(0, &host, system, registry);
    ASSERT_EQ(system.started.size(), 1u);
    EXPECT_EQ(system.started[0].commandLine, "C:\\Tools\\relvo.exe QUELTA-U  \\Blink.prj");
}

} // namespace
