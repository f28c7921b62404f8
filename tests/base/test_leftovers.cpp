// Temporaries of saves that were killed: removed by the next save of the
// same file and by the start's reading of the settings, never while a save
// that is still running holds them; a settings folder that a killed save
// left moved aside is put back.
#include "core/base/IniFile.h"
#include "core/base/Registry.h"
#include "core/base/SafeFile.h"
#include "core/base/Settings.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TestFolder.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// Names of the entries of a folder (not below it), sorted.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save that is still running elsewhere: holds the lock on its temporary.
class RunningSave {
public:
    explicit RunningSave(const fs::path& entry) : FLock(LockEntry(entry)) {}

private:
    TEntryLock FLock;
};

// A child process that creates a temporary the way a save does and then
// waits to be killed, as a save killed half-way.
class SavingChild {
public:
    SavingChild(const fs::path& folder, const std::string& prefix, bool isFolder)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t parent = ::getpid();
        FPid = ::fork();
        if (FPid == 0) {
            EndWithParent(parent);
            ::close(fds[0]);
            fs::path path;
            TEntryLock lock = CreateLockedTemporary(folder, prefix, isFolder, path);
            std::string name = path.string();
            if (::write(fds[1], name.data(), name.size()) < 0)
                ::_exit(1);
            ::close(fds[1]);
            while (true)
                ::pause();
        }
        ::close(fds[1]);
        // The name, complete once the child has closed its end.
        Path = ReadToEnd(fds[0], std::chrono::steady_clock::now() + ChildTimeLimit).value_or("");
        ::close(fds[0]);
    }
    void Kill()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }
    ~SavingChild() { Kill(); }

    fs::path Path;

private:
    pid_t FPid = -1;
};

const std::string Global = RegistryRoot + "\\GLOBAL";

} // namespace

TEST(Leftovers, TheNextSaveOfAFileRemovesItsStaleTemporariesOnly)
{
    TestFolder dir;
    const fs::path file = dir / "p.prj";
    // What killed saves left: our two forms of name, a file and a stray folder.
    WriteFile(dir / ".p.prj.tmp-a1B2c3", "half");
    WriteFile(dir / ".p.prj.tmp-Zz9Yy8", "");
    WriteFile(dir / ".p.prj.tmp4242_0", "half");
    // Not ours, or not stale: a user's file, another file's temporary,
    // a link, and the temporary of a save that is still running.
    WriteFile(dir / ".p.prj.tmp-notes", "mine");
    WriteFile(dir / ".q.prj.tmp-a1B2c3", "other file");
    fs::create_symlink(dir / "p.prj", dir / ".p.prj.tmp-link00");
    WriteFile(dir / ".p.prj.tmp-runnin", "busy");
    RunningSave running(dir / ".p.prj.tmp-runnin");

    TIniFile ini;
    ini.WriteString("PROJECT", "Device", "ATmega128");
    ini.SaveAs(file);
    EXPECT_THAT(Entries(dir.Path), ElementsAre(".p.prj.tmp-link00", ".p.prj.tmp-notes", ".p.prj.tmp-runnin",
                                               ".q.prj.tmp-a1B2c3", "p.prj"));
}

TEST(Leftovers, ATemporaryIsStaleOnlyOnceItsSaveIsDead)
{
    TestFolder dir;
    const fs::path file = dir / "flash.hex";
    SavingChild child(dir.Path, ".flash.hex.tmp-", false);
    ASSERT_TRUE(fs::exists(child.Path)) << child.Path;

    SaveFileWhole(file, "new");
    EXPECT_TRUE(fs::exists(child.Path)); // the child's save runs on

    child.Kill();
    SaveFileWhole(file, "newer");
    EXPECT_FALSE(fs::exists(child.Path));
    EXPECT_THAT(Entries(dir.Path), ElementsAre("flash.hex"));
    EXPECT_EQ(ReadFile(file), "newer");
}

class LeftoverRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetRegistryBaseFolder(Base.Path);
        Folder = Base.Path / "zarvo" / "QUELTA";
        fs::create_directories(Folder);
    }
    void TearDown() override { SetRegistryBaseFolder({}); }

    // A tree as a killed save of GLOBAL leaves it, with one section.
    void Tree(const std::string& name, const std::string& device)
    {
        fs::create_directories(Folder / name);
        WriteFile(Folder / name / "ENVIRONMENT.ini", "[ENVIRONMENT]\r\nDevice=" + device + "\r\n");
    }

    TestFolder Base;
    fs::path Folder;
};

TEST_F(LeftoverRegistry, SavingTheSettingsRemovesStaleTreesOfTheKey)
{
    Tree("GLOBAL", "ATmega8");
    Tree(".GLOBAL.new-x1y2z3", "ATmega16");
    Tree(".GLOBAL.old-abcdef", "ATmega32");
    Tree(".GLOBAL.del-000000", "ATmega64");
    Tree(".GLOBAL.new-runnin", "ATmega88");
    RunningSave running(Folder / ".GLOBAL.new-runnin");
    // Killed children of real saves, as folders.
    SavingChild killed(Folder, ".GLOBAL.new-", true);
    killed.Kill();

    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "Device", std::string("ATmega128"), SettingKindEnvironment);
    s.SaveSettings(Global, false, SettingKindEnvironment);
    EXPECT_THAT(Entries(Folder), ElementsAre(".GLOBAL.new-runnin", "GLOBAL"));
    EXPECT_EQ(ReadFile(Folder / "GLOBAL" / "ENVIRONMENT.ini"), "[ENVIRONMENT]\r\nDevice=ATmega128\r\n");
}

TEST_F(LeftoverRegistry, AStartPutsBackTheSettingsAKilledSaveLeftAside)
{
    // A save without an atomic exchange was killed between moving the old
    // tree aside and moving the new one in.
    Tree(".GLOBAL.old-k1ll3d", "ATmega2560");
    Tree(".GLOBAL.new-k1ll3d", "ATmega88");
    TISPSettings s;
    s.LoadSettings(Global, false, SettingKindEnvironment);
    EXPECT_EQ(SettingToText(s.ReadSetting("ENVIRONMENT", "Device", std::string("none"))), "ATmega2560");
    EXPECT_THAT(Entries(Folder), ElementsAre("GLOBAL"));

    // With the folder in place, a start only tidies up.
    Tree(".GLOBAL.old-0ld0ld", "ATmega16");
    Tree(".GLOBAL.del-d3l3t3", "ATmega16");
    s.LoadSettings(Global, false, SettingKindEnvironment);
    EXPECT_EQ(SettingToText(s.ReadSetting("ENVIRONMENT", "Device", std::string("none"))), "ATmega2560");
    EXPECT_THAT(Entries(Folder), ElementsAre("GLOBAL"));
}

TEST_F(LeftoverRegistry, AnAsideCopyThatARunningSaveHoldsIsLeftAlone)
{
    Tree(".GLOBAL.old-busy00", "ATmega128");
    RunningSave running(Folder / ".GLOBAL.old-busy00");
    TISPSettings s;
    s.LoadSettings(Global, false, SettingKindEnvironment);
    EXPECT_TRUE(s.Items.empty());
    EXPECT_THAT(Entries(Folder), ElementsAre(".GLOBAL.old-busy00"));
}
