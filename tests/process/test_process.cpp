#include "core/process/WinExecAndWait.h"
#include "core/process/WindowsCommandLine.h"
#include "tests/process/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sched.h>

using testfiles::ProbeRecord;
using testfiles::ReadProbeRecord;
using testfiles::TempDir;

namespace {

struct QuoteCase {
    const char* arg;
    const char* quoted;
};

TEST(WindowsCommandLine, QuotesOnlyWhereTheRuntimeWouldSplitOrUnescape)
{
    const QuoteCase cases[] = {
        { "plain", "plain" },
        { "C:\\Tools\\relvo.exe", "C:\\Tools\\relvo.exe" },
        { "", "\"\"" },
        { "C:\\Program Files\\QUELTA-U.exe", "\"C:\\Program Files\\QUELTA-U.exe\"" },
        { "PROJECT=C:\\My Projects\\a.prj", "\"PROJECT=C:\\My Projects\\a.prj\"" },
        { "tab\there", "\"tab\there\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "a\\\"b", "\"a\\\\\\\"b\"" },             // a\"b -> "a\\\"b"
        { "C:\\dir with blank\\", "\"C:\\dir with blank\\\\\"" }, // trailing backslash doubled
        { "back\\slash\\only", "back\\slash\\only" }, // no quotes needed, backslashes kept
    };
    for (const QuoteCase& c : cases)
        EXPECT_EQ(QuoteWindowsArgument(c.arg), c.quoted) << "argument: " << c.arg;
}

TEST(WindowsCommandLine, JoinsQuotedArgumentsWithSingleBlanks)
{
    EXPECT_EQ(BuildWindowsCommandLine({ "C:\\A B\\x.exe", "PROJECT=C:\\P\\t.prj", "" }),
        "\"C:\\A B\\x.exe\" PROJECT=C:\\P\\t.prj \"\"");
    EXPECT_EQ(BuildWindowsCommandLine({}), "");
}

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe_ = dir_.path() / "bin dir.with dots" / "stand in";
        testfiles::CopyProgram(QUELTA_PROBE_PATH, probe_);
        unsetenv("PROBE_EXIT_CODE");
    }
    void TearDown() override { unsetenv("PROBE_EXIT_CODE"); }

    TempDir dir_ { "quelta process" };
    std::filesystem::path probe_;
};

TEST_F(ProcessStart, PassesEveryArgumentUnchangedWithoutAShell)
{
    const std::vector<std::string> args = {
        "two words", "", "$HOME", "a;b|c&&d", "'single'", "\"double\"", "back\\slash\\", "*", "ümlaut",
    };
    std::vector<std::string> command = { probe_.string() };
    command.insert(command.end(), args.begin(), args.end());

    int exitCode = 99;
    EXPECT_EQ(WinExecAndWait(command, kShowNormal, &exitCode), -1);
    EXPECT_EQ(exitCode, 0);
    ProbeRecord record = ReadProbeRecord(probe_);
    ASSERT_TRUE(record.present);
    EXPECT_EQ(record.values["argc"], std::to_string(args.size()));
    EXPECT_EQ(record.args, args);
}

TEST_F(ProcessStart, ProgramThatFailsStillCountsAsRun)
{
    setenv("PROBE_EXIT_CODE", "3", 1);
    int exitCode = 0;
    EXPECT_EQ(WinExecAndWait({ probe_.string() }, kShowHidden, &exitCode), -1);
    EXPECT_EQ(exitCode, 3);
    EXPECT_EQ(WinExecAndWait({ probe_.string() }, kShowHidden), -1);
}

TEST_F(ProcessStart, MissingOrUnstartableProgramGivesZero)
{
    int exitCode = 0;
    EXPECT_EQ(WinExecAndWait({ (dir_.path() / "no such program").string() }, kShowNormal, &exitCode), 0);
    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(WinExecAndWait({ "quelta-no-such-program-on-path" }, kShowNormal), 0);
    EXPECT_EQ(WinExecAndWait({}, kShowNormal), 0);
    EXPECT_EQ(WinExecAndWait({ "" }, kShowNormal), 0);
    // A folder is not a program.
    EXPECT_EQ(WinExecAndWait({ dir_.str() }, kShowNormal), 0);
    // Nothing was started by any of them.
    EXPECT_FALSE(ReadProbeRecord(probe_).present);
}

TEST_F(ProcessStart, BareProgramNameIsFoundOnThePath)
{
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (probe_.parent_path().string() + ":" + oldPath).c_str(), 1);
    EXPECT_EQ(WinExecAndWait({ "stand in", "x" }, kShowNormal), -1);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(ReadProbeRecord(probe_).args, std::vector<std::string> { "x" });
}

TEST_F(ProcessStart, ChildRunsAtNormalSchedulingWhenCallerIsRealtime)
{
    sched_param rt {};
    rt.sched_priority = 1;
    int oldPolicy = 0;
    sched_param oldParam {};
    pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) != 0)
        GTEST_SKIP() << "real-time scheduling is not permitted here";

    int result = WinExecAndWait({ probe_.string() }, kShowNormal);
    pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadProbeRecord(probe_).values["sched"], "normal");
}

TEST(ProcessOutput, BothOutputStreamsGoToTheFileAndInputIsEmpty)
{
    TempDir dir { "quelta process output" };
    const std::filesystem::path output = dir.path() / "said.txt";
    std::ofstream(output) << "stale text of an earlier run that is longer than the new one\n";
    int exitCode = 0;
    EXPECT_EQ(WinExecAndWait({ "/bin/sh", "-c", "echo out; echo err >&2; cat; exit 4" }, kShowHidden, &exitCode,
                  output.string()),
        -1);
    EXPECT_EQ(exitCode, 4);
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "out\nerr\n");

    EXPECT_EQ(WinExecAndWait({ (dir.path() / "missing").string() }, kShowHidden, &exitCode, output.string()), 0);
    EXPECT_EQ(WinExecAndWait({ "/bin/true" }, kShowHidden, nullptr, (dir.path() / "no folder" / "x").string()), 0);
}

} // namespace
