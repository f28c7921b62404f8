// Relvo's logic against a recording platform with Windows paths.

#include "bridge/RelvoCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

// Stands in for the operating system with Windows conventions: nothing touches the disk, and every
// write, message and program start is recorded in the public fields so the tests can inspect them
// after RunRelvo returns. Each test builds a fresh instance, so no state is shared between cases.
class FakePlatform : public RelvoPlatform {
public:
    // FileExists answers from this set by exact string match, so a path with a doubled separator,
    // another case or a relative form counts as a different file.
    std::set<std::string> files;
    std::map<std::string, std::string> existing; // what stands at a project file's place
    // Only takes effect for paths that are in existing; a path missing from that map still reads
    // successfully.
    std::string readError;                       // set: reading an existing file fails
    // Holds the last text written to each path; a second run with the same instance replaces the
    // earlier entry.
    std::map<std::string, std::string> written;
    // Keeps every message in the order it was shown; most failure tests expect exactly one.
    std::vector<std::pair<MessageKind, std::string>> messages;
    // One entry per StartAndWait call; the tests expect element 0 to be the programmer's
    // executable and element 1 to be "PROJECT=" followed by the project path as it was given.
    std::vector<std::vector<std::string>> started;
    // Relative paths are joined to this by plain concatenation, so it has to end with a separator.
    std::string runFolder = "C:\\WORK\\"; // empty: the folder Relvo runs in cannot be read back
    bool consoleShown = false;
    // When set, WriteFile fails with a fixed error text, which the tests then expect at the start
    // of the message shown.
    bool failWrite = false;
    // Returned by every StartAndWait call; the exit-status test expects status 0 only with Ended.
    RunEnd startResult = RunEnd::Ended;

    char Separator() const override { return '\\'; }
    std::string ExecutableSuffix() const override { return ".exe"; }
    // The tests expect the started executable to be this folder followed by QUELTA-U.exe, with
    // ".exe" coming from ExecutableSuffix.
    std::string OwnFolder() const override { return "C:\\Program Files\\QUELTA-U\\"; }
    void ShowConsole() override { consoleShown = true; }
    bool FileExists(const std::string& path) const override { return files.count(path) > 0; }
    // Treats a path as already full when it starts with two backslashes or has a colon as its
    // second character with more after it. Anything else is joined to runFolder; for example,
    // "default\\X.hex" becomes "C:\\WORK\\default\\X.hex". A bare "C:" counts as relative because
    // of the size check.
    bool FullPath(const std::string& path, std::string& full, std::string& error) const override
    {
        if (path.starts_with("\\\\") || (path.size() > 2 && path[1] == ':')) {
            full = path;
            return true;
        }
        // An empty runFolder simulates a working folder that cannot be resolved. The error comes
        // from RelvoNoFullPathText, so the test can compare the complete joined message.
        if (runFolder.empty()) {
            error = RelvoNoFullPathText("it was deleted");
            return false;
        }
        full = runFolder + path;
        return true;
    }
    // A path absent from existing reads as empty text and succeeds, so "no file yet" looks like an
    // empty file. A path that is present returns at most limit characters and fails only when
    // readError is set. error is assigned on every call, even when the call succeeds.
    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text,
        std::string& error) const override
    {
        const auto it = existing.find(path);
        // Cutting at limit lets a test check that only the start of a large file is inspected.
        text = it == existing.end() ? std::string() : it->second.substr(0, limit);
        error = readError;
        return it == existing.end() || readError.empty();
    }
    // Nothing is recorded on failure, so written stays empty whenever failWrite is set.
    bool WriteFile(const std::string& path, const std::string& text, std::string& error) override
    {
        if (failWrite) {
            error = "Access is denied.";
            return false;
        }
        written[path] = text;
        return true;
    }
    void ShowMessage(MessageKind kind, const std::string& text) override { messages.emplace_back(kind, text); }
    // The arguments are recorded before the result is returned, so a start that fails still
    // appears in started.
    RunEnd StartAndWait(const std::vector<std::string>& args) override
    {
        started.push_back(args);
        return startResult;
    }
};

// Builds the exact text expected for a freshly written project, with CRLF line ends and fixed step
// values. Steps 8 and 9 are the only ones that depend on the input. For example,
// ProjectText("ATmega16", "", "C:\\PROJ\\TEST.hex") gives 8=false, 9=false and an empty
// EEPROMFILE= line.
std::string ProjectText(const std::string& device, const std::string& eeprom, const std::string& flash)
{
    // Steps 8 and 9 use lower-case true/false while the other steps use True/False. The comparison
    // is byte for byte, so this case difference matters.
    const char* steps89 = eeprom.empty() ? "8=false\r\n9=false\r\n" : "8=true\r\n9=true\r\n";
    return std::string("[AUTOPROGRAM]\r\n0=True\r\n1=False\r\n2=False\r\n3=True\r\n4=False\r\n5=False\r\n"
                       "6=True\r\n7=True\r\n")
        + steps89 + "10=False\r\n11=False\r\n12=True\r\n[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=" + device
        + "\r\nEEPROMFILE=" + eeprom + "\r\nFLASHFILE=" + flash + "\r\n[PROJECT]\r\nVersion=2\r\nPROGSPEED=2\r\n";
}

// Across these cases, any letters after the last digit are dropped (ATMEGA128L gives ATmega128,
// ATXMEGA128A3U gives ATXmega128A3), and only upper-case MEGA and TINY are lowered. A name with no
// digit at all gives an empty result.
TEST(RelvoNames, DeviceNameKeepsTheProgrammerApplicationsSpelling)
{
    const std::pair<const char*, const char*> cases[] = {
        { "ATMEGA128L", "ATmega128" },
        { "ATMEGA16L", "ATmega16" },
        { "ATmega16L", "ATmega16" },
        { "ATTINY2313V", "ATtiny2313" },
        { "AT90S8515", "AT90S8515" },
        { "ATMEGA2560", "ATmega2560" },
        { "Atmega8", "Atmega8" },       // only upper-case MEGA is changed
        { "ATXMEGA128A3U", "ATXmega128A3" },
        { "ATMEGA", "" },               // no digit left
        { "", "" },
    };
    // Streaming the input into the expectation names the failing case in the test output.
    for (const auto& [ide, expected] : cases)
        EXPECT_EQ(RelvoDeviceName(ide), expected) << ide;
}

// The folder keeps its trailing separator. A doubled separator is reduced to one, forward slashes
// count as separators, and a bare file name has an empty folder.
TEST(RelvoNames, ProjectFolderAndExtensionsRespectFolderDotsDoublesAndUnc)
{
    const std::pair<const char*, const char*> folders[] = {
        { "C:\\PROJ\\TEST.prj", "C:\\PROJ\\" },
        { "C:\\PROJ\\\\TEST.prj", "C:\\PROJ\\" },       // the plug-in's doubled separator
        { "C:\\A\\\\B\\TEST.prj", "C:\\A\\B\\" },        // inner double: nothing dropped
        { "\\\\server\\share\\p\\TEST.prj", "\\\\server\\share\\p\\" },
        { "/home/u/my proj.v2/t.prj", "/home/u/my proj.v2/" },
        { "TEST.prj", "" },
        { "", "" },
    };
    for (const auto& [path, folder] : folders)
        EXPECT_EQ(RelvoProjectFolder(path), folder) << path;

    // Only a dot after the last separator starts an extension, so dots in folder names are left
    // alone. A name without an extension simply gets one appended; an empty path gives ".hex".
    const std::pair<const char*, const char*> hexNames[] = {
        { "C:\\PROJ\\TEST.prj", "C:\\PROJ\\TEST.hex" },
        { "C:\\my.projects\\v1.2\\TEST.prj", "C:\\my.projects\\v1.2\\TEST.hex" },
        { "C:\\my.projects\\TEST", "C:\\my.projects\\TEST.hex" },
        { "C:\\PROJ\\blink.v2.prj", "C:\\PROJ\\blink.v2.hex" },
        { "\\\\srv.lan\\share\\T.prj", "\\\\srv.lan\\share\\T.hex" },
        { "TEST", "TEST.hex" },
        { "", ".hex" },
    };
    for (const auto& [path, hex] : hexNames)
        EXPECT_EQ(RelvoChangeExtension(path, ".hex"), hex) << path;
}

TEST(RelvoNames, TemporaryNamesAreShortAndOnlyOursAreRecognised)
{
    // Short and of one length whatever the project's name, so that a name
    // of the file system's full length still leaves room.
    const std::string longName = std::string(251, 'B') + ".prj";
    const std::string prefix = RelvoTemporaryPrefix("Blink.prj");
    EXPECT_EQ(prefix.size(), RelvoTemporaryPrefix(longName).size());
    // The prefix plus the unique part must fit in 32 characters, whatever the project's name.
    EXPECT_LE(prefix.size() + RelvoTemporaryUniqueLength, 32u);
    EXPECT_EQ(prefix.front(), '.');
    // Windows names ignore case: one file, one set of temporaries.
    EXPECT_EQ(RelvoTemporaryPrefix("BLINK.PRJ"), prefix);
    EXPECT_NE(RelvoTemporaryPrefix("Blink2.prj"), prefix);

    // In these cases only a tail of exactly six letters and digits after the prefix is accepted.
    // The older form needs digits on both sides of the underscore after ".tmp", and it must name
    // the same project file.
    const std::pair<std::string, bool> entries[] = {
        { prefix + "Ab12Z9", true },
        { RelvoTemporaryPrefix(longName) + "zzzzzz", false }, // another file's
        { prefix + "Ab12Z", false },
        { prefix + "Ab12Z98", false },
        { prefix + "Ab12Z.", false },
        { prefix + "Ab12Z9.bak", false },
        { prefix.substr(1) + "Ab12Z9", false },
        { ".Blink.prj.tmp312_0", true }, // an earlier Windows edition's
        { ".Blink.prj.tmp312_", false },
        { ".Blink.prj.tmp_0", false },
        { ".Blink.prj.tmp312_0x", false },
        { ".Blink.prj.tmp", false },
        { ".Other.prj.tmp312_0", false },
        { "Blink.prj", false },
        { "", false },
    };
    for (const auto& [entry, ours] : entries)
        EXPECT_EQ(IsRelvoTemporaryOf(entry, "Blink.prj"), ours) << entry;
    // An empty project name is never matched, even by a name of the older form.
    EXPECT_FALSE(IsRelvoTemporaryOf(".tmp1_0", ""));
}

// With only a hex file beside the project, the EEPROM steps are off and EEPROMFILE is empty. The
// programmer is started once, with the project path.
TEST(RelvoRun, WritesProjectAndRunsProgrammerWhenHexIsBesideTheProject)
{
    FakePlatform platform;
    platform.files = { "C:\\PROJ\\TEST.hex" };

    // The arguments are the programmer's name, the device as the IDE spells it, and the project
    // path; status 0 means the programmer ran and ended.
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA16L", "C:\\PROJ\\TEST.prj" }, platform), 0);

    EXPECT_TRUE(platform.consoleShown);
    EXPECT_TRUE(platform.messages.empty());
    ASSERT_EQ(platform.written.size(), 1u);
    EXPECT_EQ(platform.written["C:\\PROJ\\TEST.prj"], ProjectText("ATmega16", "", "C:\\PROJ\\TEST.hex"));
    ASSERT_EQ(platform.started.size(), 1u);
    EXPECT_EQ(platform.started[0],
        (std::vector<std::string> { "C:\\Program Files\\QUELTA-U\\QUELTA-U.exe", "PROJECT=C:\\PROJ\\TEST.prj" }));
}

// EEPROM files exist both beside the project and in default. The one beside the project is used,
// because the hex file was also found there.
TEST(RelvoRun, EepromBesideTheProjectSwitchesTheEepromSteps)
{
    FakePlatform platform;
    platform.files = { "C:\\PROJ\\TEST.hex", "C:\\PROJ\\TEST.eep", "C:\\PROJ\\default\\TEST.eep" };
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATTINY2313V", "C:\\PROJ\\TEST.prj" }, platform), 0);
    EXPECT_EQ(platform.written["C:\\PROJ\\TEST.prj"],
        ProjectText("ATtiny2313", "C:\\PROJ\\TEST.eep", "C:\\PROJ\\TEST.hex"));
}

// Once the hex file comes from the default folder, the EEPROM file is looked for only in that
// folder.
TEST(RelvoRun, DefaultBuildFolderIsUsedForHexAndEeprom)
{
    struct Case {
        std::set<std::string> files;
        std::string eeprom;
    };
    const Case cases[] = {
        { { "C:\\PROJ\\default\\TEST.hex", "C:\\PROJ\\default\\TEST.eep" }, "C:\\PROJ\\default\\TEST.eep" },
        // An EEPROM file beside the project does not count once the hex comes from the build folder.
        { { "C:\\PROJ\\default\\TEST.hex", "C:\\PROJ\\TEST.eep" }, "" },
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        platform.files = c.files;
        // The plug-in's doubled separator must not change the build folder.
        EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA128", "C:\\PROJ\\\\TEST.prj" }, platform), 0);
        // The project is written under the path exactly as given, doubled separator included,
        // while FLASHFILE uses the folder with the double removed.
        EXPECT_EQ(platform.written["C:\\PROJ\\\\TEST.prj"],
            ProjectText("ATmega128", c.eeprom, "C:\\PROJ\\default\\TEST.hex"));
        EXPECT_EQ(platform.started.size(), 1u);
    }
}

// Dots in folder names and UNC server paths must not disturb how the default build folder is
// derived.
TEST(RelvoRun, DottedFoldersAndUncPathsFindTheirHexFiles)
{
    const std::pair<const char*, const char*> cases[] = {
        { "C:\\my.projects\\v1.2\\TEST.prj", "C:\\my.projects\\v1.2\\default\\TEST.hex" },
        { "\\\\server\\share\\blink\\BLINK.prj", "\\\\server\\share\\blink\\default\\BLINK.hex" },
    };
    for (const auto& [project, hex] : cases) {
        FakePlatform platform;
        platform.files = { hex };
        EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA8", project }, platform), 0);
        EXPECT_EQ(platform.written[project], ProjectText("ATmega8", "", hex)) << project;
    }
}

// Existence checks use the relative names (files holds relative paths), but the FLASHFILE and
// EEPROMFILE values written are the full paths obtained from FullPath with runFolder. The written
// key and the PROJECT= argument stay relative.
TEST(RelvoRun, ARelativeProjectPathNamesTheBuildFromTheFolderRelvoRunsIn)
{
    // The project is opened later from another folder, or through a link
    // elsewhere: only a full path names the same build then.
    const std::string board = "Platine v3 (\u00fc)\\Gr\u00f6\u00dfen test.prj", bare = "Gr\u00f6\u00dfen test.prj";
    struct Case {
        std::string project;
        std::set<std::string> files;
        std::string eeprom, flash;
    };
    const Case cases[] = {
        { board, { "Platine v3 (\u00fc)\\Gr\u00f6\u00dfen test.hex" }, "",
            "C:\\WORK\\Platine v3 (\u00fc)\\Gr\u00f6\u00dfen test.hex" },
        { bare, { "default\\Gr\u00f6\u00dfen test.hex", "default\\Gr\u00f6\u00dfen test.eep" },
            "C:\\WORK\\default\\Gr\u00f6\u00dfen test.eep", "C:\\WORK\\default\\Gr\u00f6\u00dfen test.hex" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        FakePlatform platform;
        platform.files = c.files;
        EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA128", c.project }, platform), 0);
        EXPECT_EQ(platform.written[c.project], ProjectText("ATmega128", c.eeprom, c.flash));
        ASSERT_EQ(platform.started.size(), 1u);
        EXPECT_EQ(platform.started[0].at(1), "PROJECT=" + c.project);
    }

    // Without a folder to name them from, no project file and no start.
    FakePlatform nowhere;
    nowhere.files = { "Gr\u00f6\u00dfen test.hex" };
    nowhere.runFolder.clear();
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA128", bare }, nowhere), 1);
    ASSERT_EQ(nowhere.messages.size(), 1u);
    EXPECT_EQ(nowhere.messages[0].second,
        "The build's files cannot be named by their full paths: the folder relvo was started in cannot be read back "
        "(it was deleted)\rUnable to create project file\r"
            + bare);
    EXPECT_TRUE(nowhere.written.empty());
    EXPECT_TRUE(nowhere.started.empty());
}

// A device name with no digit yields an empty DEVICE value, yet the run still writes the project
// and starts the programmer.
TEST(RelvoRun, LettersOnlyDeviceGivesEmptyDeviceName)
{
    FakePlatform platform;
    platform.files = { "C:\\PROJ\\TEST.hex" };
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "UNKNOWN", "C:\\PROJ\\TEST.prj" }, platform), 0);
    EXPECT_EQ(platform.written["C:\\PROJ\\TEST.prj"], ProjectText("", "", "C:\\PROJ\\TEST.hex"));
}

// With the device argument missing, the project path shifts to the second position; the test
// expects a warning, not an error, and nothing written or started.
TEST(RelvoRun, NoDeviceSetShowsWarningAndDoesNothingElse)
{
    FakePlatform platform;
    platform.files = { "C:\\PROJ\\TEST.hex" };
    // The plug-in's empty device name: the project path arrives as argument 2.
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "C:\\PROJ\\TEST.prj" }, platform), 1);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].first, RelvoPlatform::MessageKind::Warning);
    EXPECT_EQ(platform.messages[0].second,
        "QUELTA-U\rNo Device set in AVRStudio\rPlease set device in AVRStudio Project\r \r"
        "Debug -> Select Platform and Device");
    EXPECT_TRUE(platform.written.empty());
    EXPECT_TRUE(platform.started.empty());
}

// The message names the expected hex file and the project folder. With no arguments at all, both
// are empty, giving "(.hex)" and an empty folder line.
TEST(RelvoRun, NoHexFileShowsErrorAndWritesNothing)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        { { "QUELTA-U", "ATMEGA16", "C:\\PROJ\\TEST.prj" },
            "QUELTA-U\rNo HEX File (TEST.hex) found in AVRStudio project folder\rC:\\PROJ\\ (or Default "
            "sub-folder)\rBuild Project First (F7)" },
        // An EEPROM file alone is not enough.
        { { "QUELTA-U", "ATMEGA16", "C:\\PROJ\\EEONLY.prj" },
            "QUELTA-U\rNo HEX File (EEONLY.hex) found in AVRStudio project folder\rC:\\PROJ\\ (or Default "
            "sub-folder)\rBuild Project First (F7)" },
        // No arguments at all.
        { {}, "QUELTA-U\rNo HEX File (.hex) found in AVRStudio project folder\r (or Default sub-folder)\r"
              "Build Project First (F7)" },
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        // EEONLY.eep exists beside the project and in default, but no hex file exists for either
        // project.
        platform.files = { "C:\\PROJ\\EEONLY.eep", "C:\\PROJ\\default\\EEONLY.eep" };
        EXPECT_EQ(RunRelvo(c.args, platform), 1);
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0].first, RelvoPlatform::MessageKind::Error);
        EXPECT_EQ(platform.messages[0].second, c.message);
        EXPECT_TRUE(platform.written.empty());
        EXPECT_TRUE(platform.started.empty());
    }
}

// A write failure puts the platform's error text first. Start is then never attempted.
TEST(RelvoRun, FailuresToWriteOrStartAreReportedAndEndNonZero)
{
    FakePlatform cannotWrite;
    cannotWrite.files = { "C:\\PROJ\\TEST.hex" };
    cannotWrite.failWrite = true;
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA16", "C:\\PROJ\\TEST.prj" }, cannotWrite), 1);
    ASSERT_EQ(cannotWrite.messages.size(), 1u);
    EXPECT_EQ(cannotWrite.messages[0].second, "Access is denied.\rUnable to create project file\rC:\\PROJ\\TEST.prj");
    EXPECT_TRUE(cannotWrite.started.empty());

    // Here the project file has already been written before the start fails, and the message names
    // the executable.
    FakePlatform cannotStart;
    cannotStart.files = { "C:\\PROJ\\TEST.hex" };
    cannotStart.startResult = RelvoPlatform::RunEnd::NotStarted;
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA16", "C:\\PROJ\\TEST.prj" }, cannotStart), 1);
    ASSERT_EQ(cannotStart.messages.size(), 1u);
    EXPECT_EQ(cannotStart.messages[0].first, RelvoPlatform::MessageKind::Error);
    EXPECT_NE(cannotStart.messages[0].second.find("C:\\Program Files\\QUELTA-U\\QUELTA-U.exe"), std::string::npos);
    EXPECT_EQ(cannotStart.written.size(), 1u);
}

// Each case is checked twice: RelvoIsProjectText alone and a full run must agree. The tests expect
// section headers to be matched as whole lines, case-insensitively, with blanks trimmed and a
// byte-order mark skipped. Empty or blank-only text counts as a project, as does a lone
// calibration section; headers of other programs or with extra text do not.
TEST(RelvoRun, OnlyAProjectFileIsWrittenOver)
{
    const std::string prj = "C:\\PROJ\\TEST.prj";
    const std::string ideProject = "<?xml version=\"1.0\"?>\r\n<AVRStudio><MANAGEMENT><ProjectName>TEST"
                                   "</ProjectName></MANAGEMENT></AVRStudio>\r\n";
    const std::string notProject = "The file is not a project file (it has no [CONFIG], [PROJECT] or [AUTOPROGRAM] "
                                   "section) and was left as it is\rUnable to create project file\r" + prj;
    struct Case {
        const char* what;
        std::string before;
        bool written;
    };
    const Case cases[] = {
        { "Relvo's own project file", ProjectText("ATmega16", "", "C:\\PROJ\\TEST.hex"), true },
        { "saved by the programmer application, sections in its own order",
            "[CONFIG]\r\nDEVICE=ATmega16\r\n[Calibration]\r\nLocated=1\r\n", true },
        { "edited by hand: lower case, blanks, LF line ends, a byte-order mark",
            "\xEF\xBB\xBF; mine\n  [ autoprogram ]  \n0=True\n", true },
        { "only a calibration section", "[calibration]\r\nLocation=100\r\n", true },
        { "empty", "", true },
        { "blank lines only", " \r\n\t\r\n", true },
        { "the IDE's project", ideProject, false },
        { "another program's INI file", "[Settings]\r\nCONFIG=1\r\n", false },
        { "a section name inside a line", "int a = b[CONFIG];\n", false },
        { "a section name with more to it", "[CONFIG.OLD]\r\nDEVICE=ATmega16\r\n", false },
        { "binary data", std::string("\0\x01\xFF[", 4), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RelvoIsProjectText(c.before), c.written);
        FakePlatform platform;
        platform.files = { "C:\\PROJ\\TEST.hex" };
        platform.existing[prj] = c.before;
        // A refused file gives status 1 and one error message, and leaves written and started
        // empty.
        EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA16", prj }, platform), c.written ? 0 : 1);
        EXPECT_EQ(platform.written.count(prj), c.written ? 1u : 0u);
        EXPECT_EQ(platform.started.size(), c.written ? 1u : 0u);
        if (!c.written) {
            ASSERT_EQ(platform.messages.size(), 1u);
            EXPECT_EQ(platform.messages[0].first, RelvoPlatform::MessageKind::Error);
            EXPECT_EQ(platform.messages[0].second, notProject);
        }
    }

    // A project section only beyond the part looked at: not a project file.
    EXPECT_FALSE(RelvoIsProjectText(std::string(RelvoProjectCheckLength, 'x')));

    // A file that is there but cannot be read is not written over either.
    FakePlatform unreadable;
    unreadable.files = { "C:\\PROJ\\TEST.hex" };
    unreadable.existing[prj] = "[CONFIG]\r\n";
    unreadable.readError = "Access is denied.";
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA16", prj }, unreadable), 1);
    ASSERT_EQ(unreadable.messages.size(), 1u);
    EXPECT_EQ(unreadable.messages[0].second, "Access is denied.\rUnable to create project file\r" + prj);
    EXPECT_TRUE(unreadable.written.empty());
    EXPECT_TRUE(unreadable.started.empty());
}

// ---------------------------------------------------------------- an existing project

// A project as the programmer application saves it after a day of use: fuse
// bits ticked, the lock byte set, serial numbers, a step switched off, a note
// and a key of the user's own. Its build has since moved to the "default"
// folder, and the EEPROM file it names is gone.
const std::string UserProject =
    "[AUTOPROGRAM]\r\n0=True\r\n1=False\r\n2=False\r\n3=True\r\n4=False\r\n5=False\r\n6=True\r\n7=False\r\n"
    "8=true\r\n9=true\r\n10=True\r\n11=True\r\n12=True\r\n"
    "\r\n[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nEEPROMFILE=C:\\PROJ\\TEST.eep\r\n"
    "FLASHFILE=C:\\PROJ\\TEST.hex\r\nFUSES=11100001\r\nEXTFUSES=11111101\r\nHIGHFUSES=11011001\r\n"
    "LOCKBITS=11111100\r\nSERIALNUMBER=1234\r\nSERIALLOC=512\r\nSERIALMODE=1\r\nSERIALSIZE=2\r\n"
    "SERIALBASE=1\r\nPROGSPEED=3\r\nHARDWAREDIAG=False\r\nAUTOSPEED=True\r\nAUTODETECT=False\r\n"
    "; board 4 of the bench\r\nSTATION=4\r\n"
    "\r\n[PROJECT]\r\nVersion=2\r\nPROGSPEED=2\r\n\r\n[Calibration]\r\nLocated=3\r\nLocation=256\r\n";

// Replaces the first occurrence only. A missing pattern is recorded as a test failure, but the
// text is returned unchanged so the test can go on.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The four keys are HARDWARE, DEVICE, EEPROMFILE and FLASHFILE. Everything else in the user's
// file, including comments, step values and the calibration section, must survive byte for byte.
TEST(RelvoExistingProject, KeepsEverythingTheUserSavedAndUpdatesTheFourKeys)
{
    FakePlatform platform;
    platform.files = { "C:\\PROJ\\default\\TEST.hex" };
    platform.existing["C:\\PROJ\\TEST.prj"] = UserProject;

    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA128", "C:\\PROJ\\TEST.prj" }, platform), 0);

    // Byte for byte but the build's file names; the EEPROM steps stay as the
    // user left them although no EEPROM file was built.
    std::string expected = Replaced(UserProject, "EEPROMFILE=C:\\PROJ\\TEST.eep\r\n", "EEPROMFILE=\r\n");
    expected = Replaced(expected, "FLASHFILE=C:\\PROJ\\TEST.hex", "FLASHFILE=C:\\PROJ\\default\\TEST.hex");
    EXPECT_EQ(platform.written["C:\\PROJ\\TEST.prj"], expected);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(platform.started.size(), 1u);

    // The next build for another device, with EEPROM output beside the project.
    platform.files = { "C:\\PROJ\\TEST.hex", "C:\\PROJ\\TEST.eep" };
    platform.existing["C:\\PROJ\\TEST.prj"] = expected;
    EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA1281V", "C:\\PROJ\\TEST.prj" }, platform), 0);
    EXPECT_EQ(platform.written["C:\\PROJ\\TEST.prj"],
        Replaced(UserProject, "DEVICE=ATmega128\r\n", "DEVICE=ATmega1281\r\n"));
}

// Missing keys go after the last key of [CONFIG], before its trailing blank line, in the order
// HARDWARE, EEPROMFILE, FLASHFILE. Without a [CONFIG] section, a blank line and a new section with
// all four keys are appended. Existing keys keep their spelling and the blanks before the value,
// lose trailing blanks, and added lines use the file's own line ends.
TEST(RelvoExistingProject, TheFourKeysTakeTheirPlaceInWhatTheFileHolds)
{
    const std::string eep = "EEPROMFILE=C:\\PROJ\\TEST.eep\r\n", hex = "FLASHFILE=C:\\PROJ\\TEST.hex\r\n";
    struct Case {
        const char* what;
        std::string before, after;
    };
    const Case cases[] = {
        { "keys missing: added after the last key of [CONFIG]",
            "[CONFIG]\r\nDEVICE=ATmega8\r\nFUSES=11100001\r\n\r\n[PROJECT]\r\nVersion=2\r\n",
            "[CONFIG]\r\nDEVICE=ATmega16\r\nFUSES=11100001\r\nHARDWARE=QUELTA-U\r\n" + eep + hex
                + "\r\n[PROJECT]\r\nVersion=2\r\n" },
        { "no [CONFIG]: added at the end", "[Calibration]\r\nLocated=1\r\n",
            "[Calibration]\r\nLocated=1\r\n\r\n[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=ATmega16\r\n" + eep + hex },
        { "written by hand: names in any case, blanks, LF line ends, a byte-order mark, all kept",
            "\xEF\xBB\xBF; mine\n[ config ]\n  device = ATmega8 \nFUSES = 11100001\nflashfile\t=\told.hex\n"
            "[autoprogram]\n3 = True\n",
            "\xEF\xBB\xBF; mine\n[ config ]\n  device = ATmega16\nFUSES = 11100001\nflashfile\t=\tC:\\PROJ\\TEST.hex\n"
            "HARDWARE=QUELTA-U\nEEPROMFILE=C:\\PROJ\\TEST.eep\n[autoprogram]\n3 = True\n" },
        { "empty: Relvo's own lines", "", ProjectText("ATmega16", "C:\\PROJ\\TEST.eep", "C:\\PROJ\\TEST.hex") },
        { "blank lines only: Relvo's own lines", " \r\n\t\n",
            ProjectText("ATmega16", "C:\\PROJ\\TEST.eep", "C:\\PROJ\\TEST.hex") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.files = { "C:\\PROJ\\TEST.hex", "C:\\PROJ\\TEST.eep" };
        platform.existing["C:\\PROJ\\TEST.prj"] = c.before;
        EXPECT_EQ(RunRelvo({ "QUELTA-U", "ATMEGA16", "C:\\PROJ\\TEST.prj" }, platform), 0);
        EXPECT_EQ(platform.written["C:\\PROJ\\TEST.prj"], c.after);
    }
}

// Each case bends one thing in an otherwise successful run, then checks the status and the start
// of the one message shown.
TEST(RelvoExitStatus, ZeroOnlyWhenTheProgrammerRanAndEndedByItself)
{
    using RunEnd = RelvoPlatform::RunEnd;
    const std::string prj = "C:\\PROJ\\TEST.prj";
    struct Case {
        const char* what;
        // Changes the platform or the arguments before the run; the default args name ATMEGA16 and
        // C:\\PROJ\\TEST.prj.
        std::function<void(FakePlatform&, std::vector<std::string>&)> make;
        int status;
        std::string message; // the start of the one message shown; none for 0
    };
    const Case cases[] = {
        { "no device set in the IDE", [&](FakePlatform&, auto& args) { args = { "QUELTA-U", prj }; }, 1,
            "QUELTA-U\rNo Device set in AVRStudio" },
        { "an empty device argument", [&](FakePlatform&, auto& args) { args[1].clear(); }, 1,
            "QUELTA-U\rNo Device set in AVRStudio" },
        { "no hex file", [](FakePlatform& p, auto&) { p.files.clear(); }, 1, "QUELTA-U\rNo HEX File (TEST.hex)" },
        { "not a project file", [&](FakePlatform& p, auto&) { p.existing[prj] = "<AVRStudio/>"; }, 1,
            RelvoNotProjectText() },
        { "larger than a project file",
            [&](FakePlatform& p, auto&) { p.existing[prj] = "[CONFIG]" + std::string(RelvoProjectCheckLength, ' '); },
            1, RelvoTooLargeText() },
        { "a path with a line break",
            [](FakePlatform& p, auto& args) {
                // A line break in a value would split an INI line. The expected message shows it
                // escaped as a backslash followed by n, and the file exists as a project so the
                // run gets as far as writing.
                args[2] = "C:\\PROJ\\A\nB.prj";
                p.files = { "C:\\PROJ\\A\nB.hex" };
                p.existing[args[2]] = "[CONFIG]\r\n";
            },
            1, "value \"C:\\PROJ\\A\\nB.hex\" holds a line break" },
        { "project file not written", [](FakePlatform& p, auto&) { p.failWrite = true; }, 1, "Access is denied." },
        { "QUELTA-U not started", [](FakePlatform& p, auto&) { p.startResult = RunEnd::NotStarted; }, 1,
            "QUELTA-U\rUnable to start the programmer application\r" },
        { "QUELTA-U ended by a signal", [](FakePlatform& p, auto&) { p.startResult = RunEnd::Killed; }, 1,
            "QUELTA-U\rThe programmer application was ended by a signal\rC:\\Program Files\\QUELTA-U\\QUELTA-U.exe" },
        { "QUELTA-U ran and ended", [](FakePlatform&, auto&) {}, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.files = { "C:\\PROJ\\TEST.hex" };
        std::vector<std::string> args = { "QUELTA-U", "ATMEGA16", prj };
        c.make(platform, args);
        EXPECT_EQ(RunRelvo(args, platform), c.status);
        if (c.status == 0) {
            EXPECT_TRUE(platform.messages.empty());
            continue;
        }
        ASSERT_EQ(platform.messages.size(), 1u);
        // rfind with position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(platform.messages[0].second.rfind(c.message, 0), 0u) << platform.messages[0].second;
    }

    // How Windows tells a program that did not end by itself.
    const std::pair<std::uint32_t, bool> windowsCodes[] = {
        { 0, false }, { 1, false }, { 259, false }, { 0x7FFFFFFF, false },
        { 0xC0000005, true }, { 0xC000013A, true }, { 0x80000003, true }, { 0xFFFFFFFF, true },
    };
    // In this table every code counted as abnormal has its highest bit set, and every normal one,
    // up to 0x7FFFFFFF, has it clear. std::hex prints a failing code in hexadecimal.
    for (const auto& [code, abnormal] : windowsCodes)
        EXPECT_EQ(RelvoEndedAbnormally(code), abnormal) << std::hex << code;
}

} // namespace
