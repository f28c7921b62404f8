// The real relvo program in temporary folders, with a stand-in QUELTA-U that
// records how it was started.

#include "bridge/RelvoSystem.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/HiddenEntries.h"
#include "tests/base/KillLoop.h"
#include "tests/base/SaveRace.h"
#include "tests/base/UnreadableFolder.h"
#include "tests/process/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Runs the built relvo program end to end in a temporary folder whose names hold blanks and dots.
// A probe program sits beside relvo as QUELTA-U and records how it was started. Each run goes
// through RunProgram as a child process, with standard error and standard output captured in
// files, and the tests then check the project file, the hidden entries left beside it and the
// probe's record. The probe's record file, programmer_ plus ".args", outlives a run, so a test
// that starts the probe twice removes it in between. The last two tests call relvo's library
// directly: one kills a writing process again and again, and one races a files-only platform
// against a folder swapped for a link. environ is passed to posix_spawn so variables a test sets
// with setenv reach relvo.
extern char** environ;

using testfiles::ReadFile;
using testfiles::ReadProbeRecord;
using testfiles::TempDir;
using testfiles::WriteFile;
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the spawn fails, when the child is still running after 60 seconds, or
// when it ends by a signal, so only a real exit gives 0 to 255.
struct RunResult {
    int exitCode = -1;
    std::string errors;
    std::string output;
};

// Runs program with args, standard error and standard output into files
// beside errorFile; in the folder open as startFolder when one is given.
RunResult RunProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& errorFile,
    int startFolder = -1)
{
    // For an error file ".../stderr.txt", standard output goes to ".../stderr.txt.out" beside it.
    const fs::path outputFile = errorFile.string() + ".out";
    std::vector<std::string> all = { program.string() };
    all.insert(all.end(), args.begin(), args.end());
    // The pointers point into the strings held in all, so all must outlive posix_spawn; data()
    // gives the non-const char* that the spawn interface takes.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    // The argument vector must end in a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both captured files are truncated on every open, so a second run in the same test never
    // shows text left by the first.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child changes to the folder open as this descriptor before it runs the program, so a
    // relative project name resolves from there even when that folder cannot be named by a path;
    // the descriptor must stay open until posix_spawn returns.
    if (startFolder >= 0)
        posix_spawn_file_actions_addfchdir_np(&actions, startFolder);
    pid_t pid = 0;
    RunResult result;
    // The program is started by its exact path, with no search of PATH, and it inherits this
    // process's environment.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // WIFEXITED is false for a child ended by a signal, so that case also gives -1, as does a
        // child that has not ended when the wait times out.
        const bool ended = WaitForChild(pid, status, std::chrono::seconds(60));
        result.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.errors = ReadFile(errorFile);
    result.output = ReadFile(outputFile);
    return result;
}

std::string ProjectText(const std::string& device, const std::string& eeprom, const std::string& flash)
{
    const char* steps89 = eeprom.empty() ? "8=false\r\n9=false\r\n" : "8=true\r\n9=true\r\n";
    return std::string("[AUTOPROGRAM]\r\n0=True\r\n1=False\r\n2=False\r\n3=True\r\n4=False\r\n5=False\r\n"
                       "6=True\r\n7=True\r\n")
        + steps89 + "10=False\r\n11=False\r\n12=True\r\n[CONFIG]\r\nHARDWARE=QUELTA-U\r\nDEVICE=" + device
        + "\r\nEEPROMFILE=" + eeprom + "\r\nFLASHFILE=" + flash + "\r\n[PROJECT]\r\nVersion=2\r\nPROGSPEED=2\r\n";
}

// Each test gets a fresh temporary folder holding copies of relvo and the probe; project_ is
// created empty.
class RelvoProgram : public ::testing::Test {
protected:
    // relvo and the probe go into the same folder, and the missing-programmer message names
    // programmer_, which shows relvo looks for the application beside itself.
    void SetUp() override
    {
        // Relvo and the programmer application share a folder with a blank and dots in its name.
        binDir_ = dir_.path() / "Program Files.d" / "QUELTA U 1.0";
        relvo_ = binDir_ / "relvo";
        programmer_ = binDir_ / "QUELTA-U";
        testfiles::CopyProgram(QUELTA_RELVO_PATH, relvo_);
        testfiles::CopyProgram(QUELTA_PROBE_PATH, programmer_);
        project_ = dir_.path() / "my projects.v1.2" / "blink test";
        fs::create_directories(project_);
    }

    // Every run in a test reuses the same stderr.txt, which is truncated each time.
    RunResult RunRelvo(const std::vector<std::string>& args) { return RunProgram(relvo_, args, dir_.path() / "stderr.txt"); }

    TempDir dir_ { "quelta relvo" };
    fs::path binDir_, relvo_, programmer_, project_;
};

// No project file exists beforehand, so the whole text is written. The device ATMEGA16L is
// expected as ATmega16 in the file: the L is dropped and the case changed. The probe gets exactly
// one argument, PROJECT= followed by the path as given.
TEST_F(RelvoProgram, WritesExactProjectFileAndWaitsForTheProgrammer)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");

    RunResult result = RunRelvo({ "QUELTA-U", "ATMEGA16L", prj.string() });

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(ReadFile(prj), ProjectText("ATmega16", "", (project_ / "Blink.hex").string()));
    auto record = ReadProbeRecord(programmer_);
    ASSERT_TRUE(record.present) << "QUELTA-U was not started";
    EXPECT_EQ(record.args, std::vector<std::string> { "PROJECT=" + prj.string() });
}

TEST_F(RelvoProgram, ARelativeProjectPathNamesTheBuildByItsFullPath)
{
    // Started in the folder above the project's, the project named from there.
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    // The "./" in the name is kept in what the probe receives, while the project file names the
    // build by its canonical full path.
    const std::string named = "my projects.v1.2/blink test/./Blink.prj";
    const int above = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(above, 0);
    RunResult result = RunProgram(relvo_, { "QUELTA-U", "ATMEGA16", named }, dir_.path() / "stderr.txt", above);
    ::close(above);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The temporary folder's own path may pass through a link, so the expected full path is built
    // from its canonical form.
    const fs::path built = fs::canonical(dir_.path()) / "my projects.v1.2" / "blink test" / "Blink.hex";
    EXPECT_EQ(ReadFile(project_ / "Blink.prj"), ProjectText("ATmega16", "", built.string()));
    auto record = ReadProbeRecord(programmer_);
    ASSERT_TRUE(record.present) << "QUELTA-U was not started";
    EXPECT_EQ(record.args, std::vector<std::string> { "PROJECT=" + named });
    // The record is removed so that the absence checked after the second run can only come from
    // that run.
    fs::remove(fs::path(programmer_.string() + ".args"));

    // Started in a folder whose path is longer than the system takes: its
    // build is there, but it has no full path. Nothing is written or started.
    const TUnreadableFolder deep(TUnreadableFolder::TKind::TooLong, dir_.path(), { "Blink.hex" });
    ASSERT_TRUE(deep.Made());
    RunResult tooLong
        = RunProgram(relvo_, { "QUELTA-U", "ATMEGA16", "Blink.prj" }, dir_.path() / "stderr.txt", deep.Fd());
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_NE(tooLong.errors.find("The build's files cannot be named by their full paths: the folder relvo was started "
                                  "in cannot be read back (its path is longer than the system takes)\n"
                                  "Unable to create project file\nBlink.prj"),
        std::string::npos)
        << tooLong.errors;
    // The folder cannot be named by its path, so the absence of Blink.prj is checked relative to
    // the descriptor.
    EXPECT_NE(::faccessat(deep.Fd(), "Blink.prj", F_OK, 0), 0);
    EXPECT_FALSE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, FindsEepromAndTheDefaultBuildFolder)
{
    // Output only in the IDE's default build folder, EEPROM included.
    const fs::path prj = project_ / "Blink.v2.prj";
    // The output lies only in "default", so relvo has to look there after the project's own
    // folder. The EEPROM file is present, so steps 8 and 9 are expected true.
    WriteFile(project_ / "default" / "Blink.v2.hex", ":00000001FF\r\n");
    WriteFile(project_ / "default" / "Blink.v2.eep", ":00000001FF\r\n");

    // ATTINY2313V is expected as ATtiny2313 in the file: the trailing V is dropped.
    RunResult result = RunRelvo({ "QUELTA-U", "ATTINY2313V", prj.string() });

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(ReadFile(prj),
        ProjectText("ATtiny2313", (project_ / "default" / "Blink.v2.eep").string(),
            (project_ / "default" / "Blink.v2.hex").string()));
    EXPECT_TRUE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, WithoutHexFileOrDeviceNothingIsWrittenOrStarted)
{
    const fs::path prj = project_ / "Blink.prj";
    // Only an EEPROM file is present, so the first run fails for lack of the HEX file.
    WriteFile(project_ / "Blink.eep", ":00000001FF\r\n");

    RunResult noHex = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });
    EXPECT_EQ(noHex.exitCode, 1);
    // The message names the project folder with a trailing separator and the HEX name built from
    // the project's stem.
    EXPECT_NE(noHex.errors.find("No HEX File (Blink.hex) found in AVRStudio project folder\n"
                                + project_.string() + "/ (or Default sub-folder)\nBuild Project First (F7)"),
        std::string::npos)
        << noHex.errors;

    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    RunResult noDevice = RunRelvo({ "QUELTA-U", prj.string() });
    EXPECT_EQ(noDevice.exitCode, 1);
    EXPECT_NE(noDevice.errors.find("No Device set in AVRStudio"), std::string::npos) << noDevice.errors;

    // With no arguments there is no project stem, so the HEX name in the message is just ".hex".
    RunResult noArgs = RunRelvo({});
    EXPECT_EQ(noArgs.exitCode, 1);
    EXPECT_NE(noArgs.errors.find("No HEX File (.hex)"), std::string::npos) << noArgs.errors;

    // All three refusals together created no project file and started nothing.
    EXPECT_FALSE(fs::exists(prj));
    EXPECT_FALSE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, MissingProgrammerOrUnwritableProjectEndsNonZero)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    // relvo reports the missing programmer application with exit status 1 and its full path.
    fs::remove(programmer_);

    RunResult noProgrammer = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });
    EXPECT_EQ(noProgrammer.exitCode, 1);
    EXPECT_NE(noProgrammer.errors.find("Unable to start the programmer application\n" + programmer_.string()),
        std::string::npos)
        << noProgrammer.errors;

    // A folder where the project file should be: it cannot be written.
    testfiles::CopyProgram(QUELTA_PROBE_PATH, programmer_);
    const fs::path blocked = project_ / "Busy.prj";
    fs::create_directories(blocked);
    WriteFile(project_ / "Busy.hex", ":00000001FF\r\n");
    RunResult cannotWrite = RunRelvo({ "QUELTA-U", "ATMEGA16", blocked.string() });
    EXPECT_EQ(cannotWrite.exitCode, 1);
    EXPECT_NE(cannotWrite.errors.find("Unable to create project file\n" + blocked.string()), std::string::npos)
        << cannotWrite.errors;
    // Neither run started the probe: the first had no programmer to start, and the second stopped
    // before starting it.
    EXPECT_FALSE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, ReadOnlyProjectFileIsLeftAsItIsAndNothingStarts)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    // Neither mode gives the owner write permission. SCOPED_TRACE prints them as decimals: 0444
    // shows as 292 and 0500 as 320.
    for (const fs::perms mode : { fs::perms(0444), fs::perms(0500) }) {
        SCOPED_TRACE(static_cast<int>(mode));
        WriteFile(prj, "[CONFIG]\r\n; the user's own project\r\n");
        fs::permissions(prj, mode);

        RunResult result = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errors.find("The project file is read-only\nUnable to create project file\n" + prj.string()),
            std::string::npos)
            << result.errors;
        // Text, mode and folder are checked: the refusal must not change the file or its mode, or
        // leave a temporary behind.
        EXPECT_EQ(ReadFile(prj), "[CONFIG]\r\n; the user's own project\r\n");
        EXPECT_EQ(fs::status(prj).permissions(), mode);
        EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
        EXPECT_FALSE(ReadProbeRecord(programmer_).present);
        // Write permission comes back so that the next pass's WriteFile can replace the text.
        fs::permissions(prj, fs::perms(0644));
    }
}

// The project file named is a link: one whose file does not exist yet is
// written through and stays a link; one into a missing folder, and another
// user's link in a folder everyone may write to, are refused and nothing
// starts.
TEST_F(RelvoProgram, ProjectFileLinksFollowTheRuleOfEverySave)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    fs::create_directories(project_ / "kept");
    // Builds the message every refusal in this test shares, with only its reason differing.
    auto refused = [&](const std::string& why) {
        return "The project file is not written: " + why + "\nUnable to create project file\n" + prj.string();
    };

    // The build beside the link, where the IDE made it, is named by its full
    // path: the project opened as kept/Blink.prj names it too, not the older
    // build that lies beside the file the link leads to.
    WriteFile(project_ / "kept" / "Blink.hex", ":0100000055AA\r\n:00000001FF\r\n");
    // A relative link target resolves from the link's own folder, here project_/kept/Blink.prj,
    // which does not exist yet.
    fs::create_symlink("kept/Blink.prj", prj);
    RunResult through = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });
    EXPECT_EQ(through.exitCode, 0) << through.errors;
    // Writing through the link must leave the link itself in place, with the same target.
    EXPECT_EQ(fs::read_symlink(prj), "kept/Blink.prj");
    EXPECT_EQ(ReadFile(project_ / "kept" / "Blink.prj"),
        ProjectText("ATmega16", "", (project_ / "Blink.hex").string()));
    EXPECT_TRUE(ReadProbeRecord(programmer_).present);
    fs::remove(fs::path(programmer_.string() + ".args"));

    fs::remove(prj);
    // The link's target folder "gone" does not exist: relvo refuses and must not create that
    // folder.
    fs::create_symlink("gone/Blink.prj", prj);
    RunResult nowhere = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_NE(nowhere.errors.find(refused("the link " + prj.string()
                  + " points to gone/Blink.prj, whose folder does not exist")),
        std::string::npos)
        << nowhere.errors;
    EXPECT_EQ(fs::read_symlink(prj), "gone/Blink.prj");
    EXPECT_FALSE(fs::exists(project_ / "gone"));
    EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
    EXPECT_FALSE(ReadProbeRecord(programmer_).present);

    // Giving a link to another user needs chown, so without the superuser the rest is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rest needs the superuser to give a link to another user";
    const fs::path secret = dir_.path() / "private" / "secret.prj";
    fs::create_directories(secret.parent_path());
    // Only the superuser may enter the folder holding secret.prj.
    fs::permissions(secret.parent_path(), fs::perms(0700));
    const std::string secretText = "[CONFIG]\r\nDEVICE=ATmega128\r\n; root's own\r\n";
    WriteFile(secret, secretText);
    fs::remove(prj);
    fs::create_symlink(secret, prj);
    // AT_SYMLINK_NOFOLLOW makes the link itself belong to nobody; secret.prj keeps its owner.
    ASSERT_EQ(::fchownat(AT_FDCWD, prj.c_str(), NobodyUser, NobodyGroup, AT_SYMLINK_NOFOLLOW), 0);
    // Mode 01777 lets everyone write to the folder, with the sticky bit set. It is set back to
    // 0755 right after the run, before any check.
    fs::permissions(project_, fs::perms(01777));
    RunResult foreign = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });
    fs::permissions(project_, fs::perms(0755));
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_NE(foreign.errors.find(refused("the link " + prj.string() + " belongs to the user nobody in "
                  + project_.string() + ", a folder everyone may write to: it is not followed")),
        std::string::npos)
        << foreign.errors;
    // The secret text must be untouched and the link unchanged.
    EXPECT_EQ(ReadFile(secret), secretText);
    EXPECT_EQ(fs::read_symlink(prj), secret);
    EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
    EXPECT_FALSE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, AFileThatIsNotAProjectFileIsLeftByteForByte)
{
    // The IDE's own project named by mistake, a binary file, and what is not
    // a regular file: each left as it is, nothing started.
    const fs::path aps = project_ / "Blink.aps", bin = project_ / "Blink.bin", fifo = project_ / "Blink.pipe";
    const std::string ideProject = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AVRStudio><MANAGEMENT>"
                                   "<ProjectName>Blink</ProjectName></MANAGEMENT></AVRStudio>\r\n";
    // The length is given because the text holds zero bytes, which would end a C string.
    const std::string binary("\x0C\x94\x00\x00[CONFIG]\xFF\xFF", 12);
    WriteFile(aps, ideProject);
    WriteFile(bin, binary);
    // A FIFO is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        fs::path file;
        std::string text; // empty: the FIFO
        std::string cause;
    };
    const Case cases[] = {
        { aps, ideProject, "is not a project file" },
        { bin, binary, "is not a project file" },
        { fifo, "", "The project file is not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // All three files have the stem Blink, so each pass rewrites the same Blink.hex, and the
        // refusal cannot come from a missing build.
        WriteFile(project_ / (c.file.stem().string() + ".hex"), ":00000001FF\r\n");
        // Mode and modification time are fixed before the run, so the checks below show relvo did
        // not touch even the file's metadata.
        fs::permissions(c.file, fs::perms(0640));
        const auto modified = fs::last_write_time(c.file);

        // The device is given in mixed case, "ATmega128", unlike the other tests.
        RunResult result = RunRelvo({ "QUELTA-U", "ATmega128", c.file.string() });

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errors.find(c.cause), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("Unable to create project file\n" + c.file.string()), std::string::npos)
            << result.errors;
        // Reading a FIFO that no one writes to would block, so for the FIFO only its type is
        // checked.
        if (c.text.empty())
            EXPECT_EQ(fs::status(c.file).type(), fs::file_type::fifo);
        else
            EXPECT_EQ(ReadFile(c.file), c.text);
        EXPECT_EQ(fs::status(c.file).permissions(), fs::perms(0640));
        EXPECT_EQ(fs::last_write_time(c.file), modified);
        EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
        EXPECT_FALSE(ReadProbeRecord(programmer_).present);
    }
}

// --help must print the usage line and neither write nor start anything.
TEST_F(RelvoProgram, HelpPrintsTheCommandLineAndDoesNothingElse)
{
    RunResult result = RunRelvo({ "--help" });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    // rfind from position 0 returns 0 only when the output begins with the usage line.
    EXPECT_EQ(result.output.rfind("Usage: relvo <programmer application> <device> <project file>\n", 0), 0u)
        << result.output;
    EXPECT_TRUE(fs::is_empty(project_));
    EXPECT_FALSE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, LongestProjectNamesAreWrittenWhole)
{
    // Up to the file system's 255 characters for the name.
    for (const std::size_t length : { 250u, 255u }) {
        SCOPED_TRACE(length);
        // Four characters are left for ".prj": for 255 the stem has 251 B's, and the HEX file's
        // name is just as long.
        const std::string stem(length - 4, 'B');
        const fs::path prj = project_ / (stem + ".prj");
        WriteFile(project_ / (stem + ".hex"), ":00000001FF\r\n");
        // At 255 an older project file already exists, so that pass takes the update path instead
        // of writing a new file.
        if (length == 255)
            WriteFile(prj, "[CONFIG]\r\nDEVICE=an older project file\r\n");

        RunResult result = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });

        EXPECT_EQ(result.exitCode, 0) << result.errors;
        const std::string hex = (project_ / (stem + ".hex")).string();
        // For the update, DEVICE is replaced in place, and HARDWARE, EEPROMFILE and FLASHFILE
        // follow in that order. No AUTOPROGRAM or PROJECT section is added.
        EXPECT_EQ(ReadFile(prj), length == 255
                ? "[CONFIG]\r\nDEVICE=ATmega16\r\nHARDWARE=QUELTA-U\r\nEEPROMFILE=\r\nFLASHFILE=" + hex + "\r\n"
                : ProjectText("ATmega16", "", hex));
        auto record = ReadProbeRecord(programmer_);
        ASSERT_TRUE(record.present) << "QUELTA-U was not started";
        EXPECT_EQ(record.args, std::vector<std::string> { "PROJECT=" + prj.string() });
        EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
        // The record is removed so that the next length's check sees only its own start.
        fs::remove(fs::path(programmer_.string() + ".args"));
    }
}

TEST_F(RelvoProgram, NextRunRemovesStaleTemporariesOfItsFileOnly)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    // The hidden name prefix relvo uses for temporaries of Blink.prj; a stale one is that prefix
    // followed by exactly six characters.
    const std::string prefix = RelvoTemporaryPrefix("Blink.prj");
    // Left by killed runs: this edition's, the programmer application's and
    // the earlier Windows edition's names.
    const std::set<std::string> stale = { prefix + "Ab12Z9", ".Blink.prj.tmp-x7Yq2W", ".Blink.prj.tmp312_0" };
    // Not leftovers of this file, or not ours.
    const std::set<std::string> kept = {
        RelvoTemporaryPrefix("Other.prj") + "Ab12Z9", // another project's
        prefix + "Ab12Z",                            // one character short
        prefix + "Ab12Z9.bak",
        ".Blink.prj.tmp312_0.keep",
        ".Blink.prj.tmp",
        prefix + "live01", // a save in progress: locked
        prefix + "folder", // a folder
    };
    for (const std::string& name : stale)
        WriteFile(project_ / name, "left behind");
    for (const std::string& name : kept)
        if (name != prefix + "folder")
            WriteFile(project_ / name, "keep me");
    fs::create_directory(project_ / (prefix + "folder"));
    // flock needs only an open descriptor, so opening read-only is enough to hold the exclusive
    // lock.
    const int live = ::open((project_ / (prefix + "live01")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // The lock is held for the whole run and released afterwards, standing for another save still
    // in progress.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    RunResult result = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });
    ::close(live);

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(ReadFile(prj), ProjectText("ATmega16", "", (project_ / "Blink.hex").string()));
    // An exact match means all three stale names are gone, every kept name is still there, and
    // this run left no temporary of its own.
    EXPECT_EQ(HiddenEntries(project_), kept);
    EXPECT_EQ(ReadFile(project_ / (prefix + "live01")), "keep me");
}

TEST_F(RelvoProgram, ARefusedSaveStillRemovesStaleTemporaries)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    WriteFile(prj, "[CONFIG]\r\n; the user's own project\r\n");
    // The project file is read-only, so the save is refused, yet the cleanup before it must still
    // happen.
    fs::permissions(prj, fs::perms(0444));
    // Left by killed runs: this edition's and the programmer application's.
    WriteFile(project_ / (RelvoTemporaryPrefix("Blink.prj") + "Ab12Z9"), "left behind");
    WriteFile(project_ / ".Blink.prj.tmp-x7Yq2W", "left behind");

    RunResult result = RunRelvo({ "QUELTA-U", "ATMEGA16", prj.string() });

    EXPECT_EQ(result.exitCode, 1) << result.errors;
    EXPECT_EQ(ReadFile(prj), "[CONFIG]\r\n; the user's own project\r\n");
    // Both leftovers are gone even though the exit status is 1.
    EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
    fs::permissions(prj, fs::perms(0644));
}

TEST_F(RelvoProgram, AProjectTheUserSavedKeepsItsSettingsAcrossBuilds)
{
    // Saved by the programmer application after the user's changes; the
    // build has since moved its output to the "default" folder.
    const fs::path prj = project_ / "Blink.prj";
    const std::string hex = (project_ / "Blink.hex").string(), eep = (project_ / "Blink.eep").string();
    // A project holding the user's fuses, serial settings, step 7=False, a comment, blank lines
    // and a [Calibration] section, all of which relvo must keep.
    const std::string saved = "[AUTOPROGRAM]\r\n0=True\r\n1=False\r\n2=False\r\n3=True\r\n4=False\r\n5=False\r\n"
                              "6=True\r\n7=False\r\n8=true\r\n9=true\r\n10=True\r\n11=True\r\n12=True\r\n\r\n"
                              "[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\nEEPROMFILE=" + eep + "\r\n"
                              "FLASHFILE=" + hex + "\r\nFUSES=11100001\r\nEXTFUSES=11111101\r\n"
                              "HIGHFUSES=11011001\r\nLOCKBITS=11111100\r\nSERIALNUMBER=1234\r\nSERIALLOC=512\r\n"
                              "SERIALMODE=1\r\nSERIALSIZE=2\r\nPROGSPEED=3\r\n; board 4 of the bench\r\n\r\n"
                              "[PROJECT]\r\nVersion=2\r\n\r\n[Calibration]\r\nLocated=3\r\nLocation=256\r\n";
    WriteFile(prj, saved);
    fs::permissions(prj, fs::perms(0640));
    // There is no Blink.eep anywhere, and the HEX file now exists only in "default".
    WriteFile(project_ / "default" / "Blink.hex", ":00000001FF\r\n");

    RunResult result = RunRelvo({ "QUELTA-U", "ATMEGA128", prj.string() });

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::string expected = saved;
    // 11 is the length of "EEPROMFILE=" and 10 that of "FLASHFILE=". Only these two values change,
    // and EEPROMFILE becomes empty; steps 8 and 9 stay true and the rest stays byte for byte.
    expected.replace(expected.find("EEPROMFILE=" + eep), 11 + eep.size(), "EEPROMFILE=");
    expected.replace(expected.find("FLASHFILE=" + hex), 10 + hex.size(),
        "FLASHFILE=" + (project_ / "default" / "Blink.hex").string());
    EXPECT_EQ(ReadFile(prj), expected);
    // The saved file keeps its 0640 mode.
    EXPECT_EQ(fs::status(prj).permissions(), fs::perms(0640));
    EXPECT_EQ(HiddenEntries(project_), std::set<std::string> {});
    EXPECT_TRUE(ReadProbeRecord(programmer_).present);
}

TEST_F(RelvoProgram, TheExitStatusSaysWhetherTheProgrammerEndedByItself)
{
    const fs::path prj = project_ / "Blink.prj";
    WriteFile(project_ / "Blink.hex", ":00000001FF\r\n");
    // A stand-in that is killed, and the probe ending with its own codes.
    const fs::path killed = binDir_ / "KILLED";
    // A script that kills itself with SIGKILL, so relvo sees a programmer ended by a signal.
    WriteFile(killed, "#!/bin/sh\nkill -KILL $$\n");
    fs::permissions(killed, fs::perms(0755));
    struct Case {
        const char* program;
        const char* probeExitCode;
        int status;
    };
    const Case cases[] = {
        { "QUELTA-U", "0", 0 },
        { "QUELTA-U", "3", 0 }, // the programmer application's own status is its own
        { "KILLED", nullptr, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.probeExitCode ? c.probeExitCode : ""));
        // PROBE_EXIT_CODE is passed down through the environment and unset after each run, so a
        // later case never inherits it.
        if (c.probeExitCode)
            ::setenv("PROBE_EXIT_CODE", c.probeExitCode, 1);
        RunResult result = RunRelvo({ c.program, "ATMEGA16", prj.string() });
        ::unsetenv("PROBE_EXIT_CODE");
        EXPECT_EQ(result.exitCode, c.status) << result.errors;
        if (c.status == 0)
            EXPECT_EQ(result.errors, "");
        else
            EXPECT_NE(result.errors.find("The programmer application was ended by a signal\n" + killed.string()),
                std::string::npos)
                << result.errors;
    }
}

// Each started process writes the file for as long as it runs; after each kill the text read must
// be one of the two whole texts.
TEST(RelvoSystem, AKilledWriteLeavesTheProjectFileWhole)
{
    // The project file written again and again, in turn for two builds, by
    // a process killed at a random moment: always one whole file.
    TempDir dir { "quelta relvo kill" };
    const fs::path prj = dir.path() / "Blink.prj";
    RelvoPlan plan;
    plan.hardware = "QUELTA-U";
    plan.device = "ATmega16";
    plan.hexFile = (dir.path() / "Blink.hex").string();
    // The two texts differ in EEPROMFILE and in steps 8 and 9, so every write changes the file.
    const std::string withoutEeprom = RelvoProjectText(plan);
    plan.eepromFile = (dir.path() / "Blink.eep").string();
    const std::string withEeprom = RelvoProjectText(plan);
    // The file starts as one whole text, so a read before the first write is not counted as torn.
    WriteFile(prj, withoutEeprom);

    int torn = 0;
    TKillPlan kills;
    kills.Starts = 60;
    const TKillFigures figures = KillRepeatedly(
        kills,
        [&] {
            std::unique_ptr<RelvoPlatform> platform = MakeSystemRelvoPlatform();
            std::string error;
            while (platform->WriteFile(prj.string(), withEeprom, error)
                && platform->WriteFile(prj.string(), withoutEeprom, error)) {
            }
            ::_exit(3);
        },
        [&] {
            const std::string text = ReadFile(prj);
            // The comparison is a bool, so each read adds 0 or 1 to torn.
            torn += text != withEeprom && text != withoutEeprom;
        });
    std::printf("[ relvo kill loop ] %d kills, %d project files not whole\n", figures.Kills, torn);
    // Every planned start must have ended in a kill, so none stopped by itself.
    EXPECT_EQ(figures.Kills, kills.Starts);
    EXPECT_EQ(torn, 0);
}

// Relvo's own steps on the system's files, with every file of the build
// taken as there and no programmer application started.
class FilesOnlyPlatform : public RelvoPlatform {
public:
    char Separator() const override { return FSystem->Separator(); }
    std::string ExecutableSuffix() const override { return FSystem->ExecutableSuffix(); }
    std::string OwnFolder() const override { return FSystem->OwnFolder(); }
    void ShowConsole() override {}
    // Every build file counts as present, so no HEX file is needed beside the project.
    bool FileExists(const std::string&) const override { return true; }
    bool FullPath(const std::string& path, std::string& full, std::string& error) const override
    {
        return FSystem->FullPath(path, full, error);
    }
    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text,
        std::string& error) const override
    {
        return FSystem->ReadFileStart(path, limit, text, error);
    }
    bool WriteFile(const std::string& path, const std::string& text, std::string& error) override
    {
        return FSystem->WriteFile(path, text, error);
    }
    bool UpdateFile(const std::string& path, std::size_t limit, const FileUpdate& update,
        std::string& error) override
    {
        return FSystem->UpdateFile(path, limit, update, error);
    }
    // Keeps only the latest message, which the race returns as the outcome of a refused edit.
    void ShowMessage(MessageKind, const std::string& text) override { Message = text; }
    // Starts nothing and reports a programmer that ended by itself.
    RunEnd StartAndWait(const std::vector<std::string>&) override { return RunEnd::Ended; }

    std::string Message;

private:
    // Each FilesOnlyPlatform makes its own system platform when it is constructed.
    std::unique_ptr<RelvoPlatform> FSystem = MakeSystemRelvoPlatform();
};

// Relvo bringing an existing project up to date reads it from the folder it
// writes it into: run by the superuser on a project in another user's
// folder while that user exchanges the folder for a link to a folder only
// the superuser may enter, it never reads the superuser's project there, so
// none of its text ever reaches the other user's folder (see
// saverace::RunEditRace).
TEST(RelvoSystem, AnExistingProjectIsNeverReadThroughALinkPutInPlaceMeanwhile)
{
    // Exchanging another user's folder needs the superuser.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, and another user for the exchanges";
    const saverace::Edit edit {"Relvo's update of the project",
        [](const fs::path& file, int n) {
            FilesOnlyPlatform platform;
            // This is the library's RunRelvo taking a platform, not the fixture's method. For n =
            // 6 the device ATMEGA16 is expected as the line "DEVICE=ATmega16".
            const int ended = RunRelvo({ "QUELTA-U", "ATMEGA1" + std::to_string(n), file.string() }, platform);
            // 0 reports "saved"; any other status reports relvo's last message.
            return ended == 0 ? std::string("saved") : platform.Message;
        },
        [](int n) { return "DEVICE=ATmega1" + std::to_string(n) + "\r\n"; }};
    // The race uses a file named blink.prj and a secret text with a CONFIG section; the edit above
    // is what runs against it.
    saverace::RunEditRace("blink.prj", saverace::SecretIniText("CONFIG"), edit);
}

} // namespace
