// Status lines, elapsed time, the error lines of the exception handler and
// the command-line forms: the plain logic under the main window.
#include "app/CommandLine.h"
#include "app/ErrorLines.h"
#include "app/StatusMessage.h"
#include "app/UnsavedEdits.h"
#include "core/base/ISPDefs.h"
#include "core/usb/Pendix_d.h"
#include "tests/base/UnreadableFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of the status table: the message and kinds given to ParseStatusMessage, then the
// status-bar text with its kind prefix, the log line and the error flag expected back. Busy has no
// column because it is checked against the skBusy bit of the kinds.
struct StatusCase {
    const char* msg;
    TStatusKinds kinds;
    const char* text;
    const char* log;
    bool error;
};

// The status text keeps only the first line, cut at the first "\r", and ends at the first "!". The
// log line joins the part before and the part after that "!" with " - ". For "a!b!c" the status
// shows "a" and the log gets "a - b!c". For "first line\r\nsecond!detail" the bang sits in the
// dropped second line, so no detail reaches the log.
TEST(StatusMessage, CutsAtLineEndAndSplitsAtBang)
{
    // The prefix digit follows the kind: 0 for info, 1 for busy, 2 for error. A kinds value of 0
    // gives no prefix at all. A mixed set takes the lowest kind's digit and error flag, so info
    // with error reads "0|x" and is not an error.
    const StatusCase cases[] = {
        {"Flash: Programming", skBusy, "1|Flash: Programming", "Flash: Programming", false},
        {"Erase: Complete - 00:03", skInfo, "0|Erase: Complete - 00:03", "Erase: Complete - 00:03", false},
        {"first line\rsecond line", skInfo, "0|first line", "first line", false},
        {"first line\r\nsecond!detail", skInfo, "0|first line", "first line", false},
        {"No USB devices found!", skError, "2|No USB devices found", "No USB devices found", true},
        {"Status part!log detail", skInfo, "0|Status part", "Status part - log detail", false},
        {"a!b!c", skError, "2|a", "a - b!c", true},
        {"!only detail", skInfo, "0|", "", false},  // nothing before "!": no log line
        {"", skBusy, "1|", "", false},
        {"", 0, "", "", false},
        {"plain text", 0, "plain text", "plain text", false},  // no kind: logged whole
        // the lowest kind decides the prefix
        {"x", skInfo | skError, "0|x", "x", false},
        {"x", skBusy | skError, "1|x", "x", false},
    };
    for (const auto& c : cases) {
        // Labels a failing expectation with the message, so a failure points at the row that
        // broke.
        SCOPED_TRACE(c.msg);
        TStatusLine line = ParseStatusMessage(c.msg, c.kinds);
        EXPECT_EQ(line.Text, c.text);
        EXPECT_EQ(line.LogLine, c.log);
        EXPECT_EQ(line.Error, c.error);
        // Busy reads the skBusy bit alone rather than the kind that won the prefix, so busy with
        // error is Busy and not Error.
        EXPECT_EQ(line.Busy, (c.kinds & skBusy) != 0);
    }
}

// The colour of a logged line comes from the same lowest-kind choice as the prefix. With no kind
// at all the colour is None.
TEST(StatusMessage, ALogLineTakesTheColourTheIndicatorGivesItsKind)
{
    // The kind the status bar shows decides, a mixed set by its lowest kind.
    const std::pair<TStatusKinds, TStatusColour> kinds[] = {
        {skInfo, TStatusColour::Green},         {skBusy, TStatusColour::Orange},
        {skError, TStatusColour::Red},          {skInfo | skError, TStatusColour::Green},
        {skBusy | skError, TStatusColour::Orange}, {0, TStatusColour::None},
    };
    for (auto [kind, colour] : kinds) {
        SCOPED_TRACE(kind);
        // The message is the same for every kind, so only the kind can change the colour.
        EXPECT_EQ(ParseStatusMessage("a line!detail", kind).Colour, colour);
    }
    // Lines written without a status line: a failed byte is a failure, the
    // rest are notes.
    EXPECT_EQ(LogNoteColour("Verify Failed at 0010h: Read 00h - Should have been 92h"), TStatusColour::Red);
    // A fuse read-back line, a save failure and a device-ID mismatch in a loaded file are all
    // notes, so each is Orange.
    for (const char* note : {"bt=11100100 fs=11100100", "Settings not saved: disk full",
                             "ELF FILE LOAD: Device ID 1E9999 in ELF file matches no known device"})
        EXPECT_EQ(LogNoteColour(note), TStatusColour::Orange) << note;
}

// Unlike the status line, BoxText keeps every line, turning "\r" and "\r\n" alike into "\n". The
// first "!" that has text after it becomes a line break, and the space before it is dropped. A "!"
// that ends the text, or has only a space after it, stays as written.
TEST(StatusMessage, BoxesShowTheDetailOnItsOwnLine)
{
    // "a!b!c" breaks at its first bang only, giving "a\nb!c". A leading bang leaves an empty first
    // part, so no line break comes before "only detail".
    const std::pair<const char*, const char*> cases[] = {
        {"Flash File Load - Warning: file larger than device !x.hex: line 258: bad record",
         "Flash File Load - Warning: file larger than device\nx.hex: line 258: bad record"},
        {"QUELTA-U: LeaveProgMode failed!", "QUELTA-U: LeaveProgMode failed!"},  // punctuation stays
        {"No USB devices found! ", "No USB devices found! "},
        {"a!b!c", "a\nb!c"},
        {"!only detail", "only detail"},
        {"first\rsecond\r\nthird", "first\nsecond\nthird"},
        {"Error in Project Load Syntax.p.apj\rAVRStudio", "Error in Project Load Syntax.p.apj\nAVRStudio"},
        {"", ""},
    };
    for (const auto& [msg, shown] : cases)
        EXPECT_EQ(BoxText(msg), shown) << msg;
}

// Whole seconds become minutes and seconds, each with at least two digits. The minutes are not
// wrapped into hours, so 6059 s is 100 min 59 s, shown as "100:59".
TEST(StatusMessage, ElapsedText)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00"}, {3, "00:03"}, {59, "00:59"}, {60, "01:00"}, {65, "01:05"},
        {605, "10:05"}, {6000, "100:00"}, {6059, "100:59"},
    };
    for (auto [seconds, text] : cases)
        EXPECT_EQ(ElapsedText(seconds), text) << seconds;
}

// Start and End take millisecond ticks, and End returns the time between them cut down to whole
// seconds. 999 ms shows "00:00", and 65 400 ms is 65 s, shown as "01:05".
TEST(OperationTimer, SingleOperationsShowTheirOwnWholeSeconds)
{
    TOperationTimer timer;
    timer.Start(1000);
    // A second End with no Start before it gives "00:00", not a time counted from the earlier
    // start.
    EXPECT_EQ(timer.End(1999), "00:00");  // under a second
    timer.Start(5000);
    EXPECT_EQ(timer.End(5000 + 65'400), "01:05");
    timer.Start(0);
    EXPECT_EQ(timer.End(6'000'000), "100:00");
    // an end without a start (the empty EndOp of a failure) shows nothing new
    EXPECT_EQ(timer.End(10), "00:00");
}

// The tick passes 0xFFFFFFFF between Start and End. The difference is still taken modulo 2^32,
// giving 12 192 ms, which is cut to 12 s.
TEST(OperationTimer, SurvivesTheTickCountWrappingRound)
{
    TOperationTimer timer;
    timer.Start(0xFFFFF000u);
    EXPECT_EQ(timer.End(0x00001000u + 4000), "00:12");  // 4096 + 4096 + 4000 ms
}

// With AccumulateTime set, each End adds its own whole seconds to a running total. With
// ShowTotalTime set, End reports that total.
TEST(OperationTimer, RunAddsTheWholeSecondsOfEachStep)
{
    TOperationTimer timer;
    timer.AccumulateTime = true;
    timer.Start(0);
    EXPECT_EQ(timer.End(2900), "00:02");
    timer.Start(10'000);
    EXPECT_EQ(timer.End(13'900), "00:03");
    timer.Start(20'000);
    EXPECT_EQ(timer.End(20'500), "00:00");
    timer.ShowTotalTime = true;
    // Summing the raw steps would give 2900 + 3900 + 500 = 7300 ms, which is 7 s. Cutting each
    // step first gives 5 s.
    EXPECT_EQ(timer.End(0), "00:05");  // 2 + 3 + 0: each step already cut to seconds
    timer.ShowTotalTime = false;
    timer.AccumulateTime = false;
    timer.Start(0);
    // Clearing both flags and starting again drops the earlier total, so only this one second
    // shows.
    EXPECT_EQ(timer.End(1000), "00:01");  // the next run starts from zero
}

// One row per exception class: a name for the trace, the thrown object, and the status text, hint
// and follow-up expected back from ErrorLineFor.
struct ErrorCase {
    const char* name;
    std::exception_ptr error;
    const char* text;
    const char* hint;
    TErrorFollowUp followUp;
};

// A driver error with a programmer name gets "name: " before its text and keeps its hint. EAbortOp
// becomes a fixed "cancelled by user" text. EVerifyError carries VerifyErrorHint.
// EFirmwareMisMatch becomes "Firmware Update Required" and asks the firmware question. EBadPort
// and std::runtime_error get "Error: " and an error box. EAbort gives nothing at all. A thrown int
// gives "Error: Unknown error".
TEST(ErrorLines, ByClassOfTheException)
{
    const ErrorCase cases[] = {
        {"driver error", std::make_exception_ptr(EISPException("No USB devices found!", "QUELTA-U", "Plug it in")),
         "QUELTA-U: No USB devices found!", "Plug it in", TErrorFollowUp::None},
        {"image error", std::make_exception_ptr(EISPException("Get Status of Address: 0x10000 out of range")),
         "Get Status of Address: 0x10000 out of range", "", TErrorFollowUp::None},
        {"abort", std::make_exception_ptr(EAbortOp("Operation Aborted")), "Operation Cancelled by user", "",
         TErrorFollowUp::None},
        {"verify", std::make_exception_ptr(EVerifyError("Flash: Verification Failed")),
         "Flash: Verification Failed", VerifyErrorHint.c_str(), TErrorFollowUp::None},
        {"target", std::make_exception_ptr(ETargetNotFound("Your target device is not responding")),
         "Your target device is not responding", "", TErrorFollowUp::None},
        {"firmware", std::make_exception_ptr(EFirmwareMisMatch("Your ISP needs a firmware update")),
         "Firmware Update Required", "", TErrorFollowUp::FirmwareQuestion},
        {"bad port", std::make_exception_ptr(EBadPort("Bad Port")), "Error: Bad Port", "", TErrorFollowUp::ErrorBox},
        {"file error", std::make_exception_ptr(std::runtime_error("Cannot open x.hex")), "Error: Cannot open x.hex",
         "", TErrorFollowUp::ErrorBox},
        {"silent abort", std::make_exception_ptr(EAbort("Cancelled")), "", "", TErrorFollowUp::Silent},
        {"not an exception class", std::make_exception_ptr(42), "Error: Unknown error", "",
         TErrorFollowUp::ErrorBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ErrorLineFor takes the exception_ptr and works out the class of what was thrown.
        TErrorLine line = ErrorLineFor(c.error);
        EXPECT_EQ(line.Text, c.text);
        EXPECT_EQ(line.Hint, c.hint);
        EXPECT_EQ(line.FollowUp, c.followUp);
    }
}

// ErrorLineFor keeps the driver text's "!", and ParseStatusMessage then removes it when the line
// is shown.
TEST(ErrorLines, DriverErrorShowsWithoutItsBang)
{
    // The status line drops a "!" and what follows it.
    TErrorLine line =
        ErrorLineFor(std::make_exception_ptr(EISPException("No USB devices found!", "QUELTA-U", "advice")));
    // Passing skError gives the "2|" prefix. Nothing follows the bang here, so the log line is the
    // same text without it.
    TStatusLine status = ParseStatusMessage(line.Text, skError);
    EXPECT_EQ(status.Text, "2|QUELTA-U: No USB devices found");
    EXPECT_EQ(status.LogLine, "QUELTA-U: No USB devices found");
}

// One command-line row: the arguments, then the project path, the equals-form flag and the Studio6
// flag expected back.
struct CommandCase {
    std::vector<std::string> args;
    const char* project;
    bool hasEquals;
    bool studio6;
};

// An argument holding "=" is split at its first "=", with any key in any case, and HasEquals is
// set. A bare ".cproj" or ".asmproj" name sets Studio6, but only with that exact lower case. Only
// the first argument counts.
TEST(CommandLine, Forms)
{
    const CommandCase cases[] = {
        {{}, "", false, false},
        {{"PROJECT=/home/ann/Work/Blink.prj"}, "/home/ann/Work/Blink.prj", true, false},
        {{"project=/tmp/My Project/x.PRJ"}, "/tmp/My Project/x.PRJ", true, false},
        {{"X=/a=b/c.prj"}, "/a=b/c.prj", true, false},  // after the first "=" only
        {{"PROJECT="}, "", true, false},
        {{"/home/ann/Blink/Blink.cproj"}, "/home/ann/Blink/Blink.cproj", false, true},
        {{"/home/ann/Blink/Blink.asmproj"}, "/home/ann/Blink/Blink.asmproj", false, true},
        {{"/home/ann/Blink/Blink.CPROJ"}, "/home/ann/Blink/Blink.CPROJ", false, false},  // exact case only
        {{"Blink.prj", "PROJECT=/ignored.prj"}, "Blink.prj", false, false},             // first argument only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
        // Neither folder exists, so no argument can name a real file and only the text forms
        // decide the result.
        TCommandLine cl = ParseCommandLine(c.args, "/nonexistent/work", "/nonexistent/bin");
        EXPECT_EQ(cl.Project, c.project);
        EXPECT_EQ(cl.HasEquals, c.hasEquals);
        EXPECT_EQ(cl.Studio6, c.studio6);
        // Empty depends only on whether arguments were given: "PROJECT=" yields no project but is
        // not empty.
        EXPECT_EQ(cl.Empty(), c.args.empty());
    }
}

// An argument is taken whole, with HasEquals false, when it names an existing regular file. It is
// looked for as given, then relative to the start folder, then beside the program. Only when no
// such file exists is it split at its first "=".
TEST(CommandLine, AnArgumentNamingAFileIsThatFileWhateverItsEqualsSigns)
{
    // mkdtemp replaces the XXXXXX in place, so the array afterwards holds the new folder's path.
    char folder[] = "/tmp/quelta-cl-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string started = std::string(folder) + "/work", program = std::string(folder) + "/bin";
    // A folder whose name holds "=": splitting "R=1k Teiler/..." would leave "1k Teiler/...".
    const std::string divider = started + "/R=1k Teiler";
    for (const std::string& dir : {divider, started + "/1k Teiler", program, started + "/X=folder"})
        std::filesystem::create_directories(dir);
    // "1k Teiler/mess.prj" is there as well: the split would load that one.
    for (const std::string& file : {divider + "/mess.prj", started + "/1k Teiler/mess.prj", program + "/a=b.prj",
                                    started + "/x.cproj=old.cproj"})
        std::ofstream(file) << "[CONFIG]\r\n";
    // Given is the argument passed in, and Project, HasEquals and Studio6 are what
    // ParseCommandLine should return for it.
    struct Case {
        std::string Given, Project;
        bool HasEquals, Studio6;
    } cases[] = {
        {divider + "/mess.prj", divider + "/mess.prj", false, false},
        {"R=1k Teiler/mess.prj", "R=1k Teiler/mess.prj", false, false},  // relative to the start folder
        {"a=b.prj", "a=b.prj", false, false},                            // beside the program
        {"x.cproj=old.cproj", "x.cproj=old.cproj", false, true},
        // Nothing of that name: split at the first "=", as before.
        {"PROJECT=" + divider + "/mess.prj", divider + "/mess.prj", true, false},
        {divider + "/gone.prj", "1k Teiler/gone.prj", true, false},
        {"X=folder", "folder", true, false},  // a folder is no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        const TCommandLine cl = ParseCommandLine({c.Given}, started, program);
        // P1 always keeps the argument as given, whichever way the project was found.
        EXPECT_EQ(cl.P1, c.Given);
        EXPECT_EQ(cl.Project, c.Project);
        EXPECT_EQ(cl.HasEquals, c.HasEquals);
        EXPECT_EQ(cl.Studio6, c.Studio6);
    }
    // Removes the whole temporary tree, files included.
    std::filesystem::remove_all(folder);
}

// CommandLineProjectProblem returns an empty string for a regular file. For anything else it
// returns a sentence saying what the path is instead, or that it was not found, followed by
// "Looked in:" and the places tried. Had this text gone through ParseStatusMessage, the status bar
// would show only the part before its "!".
TEST(CommandLine, AProjectPathThatIsNoFileSaysWhatItIs)
{
    char folder[] = "/tmp/quelta-cl-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder, fifo = dir + "/pipe.prj", file = dir + "/Blink.prj";
    // Mode 0600 makes a named pipe only the owner can read and write.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(file) << "[CONFIG]\r\n"; }
    const std::pair<std::string, std::string> cases[] = {
        {file, ""},
        {dir, "Project file specified in commandline: " + dir + " is a folder, not a project file"},
        {fifo, "Project file specified in commandline: " + fifo + " is a FIFO (named pipe), not a project file"},
        {"/dev/null", "Project file specified in commandline: /dev/null is a device, not a project file"},
        {dir + "/missing.prj", "Project file specified in commandline not found!Looked in: " + dir + "/missing.prj"},
    };
    // Each lookup is built by hand with the path as its only looked-in place, so the message names
    // just that path.
    for (const auto& [path, problem] : cases)
        EXPECT_EQ(CommandLineProjectProblem(TProjectLookup{path, {path}}), problem) << path;
    // An empty name gives the bare not-found text with no "Looked in" part.
    EXPECT_EQ(CommandLineProjectProblem(FindCommandLineProject("", dir, dir)),
              "Project file specified in commandline not found!");
    std::filesystem::remove_all(dir);
}

// A bare name is tried in the start folder, then beside the program, and the first existing file
// wins. A name with a folder part, "./" included, is tried in the start folder only. A full path
// is tried as it is.
TEST(CommandLine, ARelativeProjectIsLookedForWhereTheProgramWasStartedThenBesideIt)
{
    char folder[] = "/tmp/quelta-cl-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string started = std::string(folder) + "/work", program = std::string(folder) + "/bin";
    for (const std::string& dir : {started, program, program + "/sub"})
        std::filesystem::create_directories(dir);
    for (const std::string& file : {started + "/both.prj", program + "/both.prj", program + "/beside.prj",
                                    program + "/sub/deep.prj", program + "/dot.prj"})
        std::ofstream(file) << "[CONFIG]\r\n";
    struct Case {
        std::string Given, Found;
        std::vector<std::string> Looked;
    } cases[] = {
        {"both.prj", started + "/both.prj", {started + "/both.prj", program + "/both.prj"}},
        {"beside.prj", program + "/beside.prj", {started + "/beside.prj", program + "/beside.prj"}},
        {"none.prj", started + "/none.prj", {started + "/none.prj", program + "/none.prj"}},
        // A folder part, "./" included, means the folder it was started in only.
        {"sub/deep.prj", started + "/sub/deep.prj", {started + "/sub/deep.prj"}},
        {"./dot.prj", started + "/dot.prj", {started + "/dot.prj"}},
        {program + "/beside.prj", program + "/beside.prj", {program + "/beside.prj"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        // When nothing is found, Path is still the first candidate and Looked lists every place
        // tried, in order.
        const TProjectLookup lookup = FindCommandLineProject(c.Given, started, program);
        EXPECT_EQ(lookup.Path, c.Found);
        EXPECT_EQ(lookup.Looked, c.Looked);
    }
    // The looked-in places are joined with ", " after "Looked in: ".
    EXPECT_EQ(CommandLineProjectProblem(FindCommandLineProject("none.prj", started, program)),
              "Project file specified in commandline not found!Looked in: " + started + "/none.prj, " + program +
                  "/none.prj");
    std::filesystem::remove_all(folder);
}

// ReadCurrentFolder gives the current folder's path, or an empty path and a reason when the path
// cannot be read back.
TEST(CommandLine, TheStartFolderIsOnlyWhatCanBeReadBack)
{
    char folder[] = "/tmp/quelta-cl-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // Keeps a descriptor of the folder the test started in, so fchdir can return there at the end.
    // Without it, later tests would run inside a removed temporary folder.
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(::chdir(folder), 0);
    const TCurrentFolder live = ReadCurrentFolder();
    // Comparing with the canonical form resolves any symbolic link in the temporary path, which
    // the value read back from the system already has resolved.
    EXPECT_EQ(live.Path, std::filesystem::canonical(folder).string());
    EXPECT_EQ(live.Problem, "");
    const std::pair<TUnreadableFolder::TKind, std::string> cases[] = {
        {TUnreadableFolder::TKind::Deleted, "it was deleted"},
        {TUnreadableFolder::TKind::TooLong, "its path is longer than the system takes"},
    };
    for (const auto& [kind, problem] : cases) {
        SCOPED_TRACE(problem);
        // Builds a folder holding a project file that can be entered by descriptor but whose path
        // cannot be read back, in the way named by the kind.
        const TUnreadableFolder unreadable(kind, folder, {"Blink.prj"});
        ASSERT_TRUE(unreadable.Made());
        ASSERT_EQ(::fchdir(unreadable.Fd()), 0);
        const TCurrentFolder read = ReadCurrentFolder();
        // Returns to the temporary folder right after reading, before the checks and the next
        // case, so the process does not stay in the unreadable folder.
        ASSERT_EQ(::chdir(folder), 0);
        EXPECT_EQ(read.Path, "");
        EXPECT_EQ(read.Problem, problem);
    }
    // Restores the starting folder before the temporary tree is removed.
    EXPECT_EQ(::fchdir(back), 0);
    ::close(back);
    std::filesystem::remove_all(folder);
}

// ArgumentToHandOver turns a second start's argument into one for the running window. It resolves
// a relative name the same way a first start would and passes it on as a full path, keeping any
// "KEY=" part. A full path passes unchanged, even when the start folder cannot be read. Without a
// readable folder, a relative name is refused with a reason.
TEST(CommandLine, ALaterStartNamesItsProjectByItsFullPathOrNotAtAll)
{
    char folder[] = "/tmp/quelta-cl-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string started = std::string(folder) + "/work", program = std::string(folder) + "/bin";
    const std::string divider = std::string(folder) + "/R=1k Teiler";
    for (const std::string& dir : {started, program, divider})
        std::filesystem::create_directories(dir);
    for (const std::string& file : {started + "/Blink.prj", program + "/beside.prj", started + "/Blink.cproj"})
        std::ofstream(file) << "[CONFIG]\r\n";
    // Three start folders: one that can be read, one that cannot (with its reason), and one whose
    // path holds "=".
    const TCurrentFolder here{started, {}}, gone{{}, "it was deleted"}, split{divider, {}};
    // Builds the expected refusal for an argument when the start folder reads as deleted.
    const auto refused = [](const std::string& argument) {
        return "The project \"" + argument +
               "\" is named by a relative path, and the folder QUELTA-U was started in cannot be read back (it was "
               "deleted): nothing was handed over to the running QUELTA-U";
    };
    struct Case {
        std::string Given;
        // A reference to one of the three named folders, which outlive the case table.
        const TCurrentFolder& Folder;
        std::string Handed, Problem;
    } cases[] = {
        {"Blink.prj", here, started + "/Blink.prj", ""},
        {"PROJECT=./Blink.prj", here, "PROJECT=" + started + "/Blink.prj", ""},
        {"beside.prj", here, program + "/beside.prj", ""},  // found as a first start finds it
        {"Blink.cproj", here, started + "/Blink.cproj", ""},
        {"missing.prj", here, started + "/missing.prj", ""},  // the window says it is missing
        {"/home/ann/Blink.prj", gone, "/home/ann/Blink.prj", ""},  // a full path needs no folder
        {"PROJECT=/home/ann/Blink.prj", gone, "PROJECT=/home/ann/Blink.prj", ""},
        {"", gone, "", ""},
        // Not looked for anywhere: not in this process's folder, not beside the program.
        {"Blink.prj", gone, "", refused("Blink.prj")},
        {"PROJECT=Blink.prj", gone, "", refused("PROJECT=Blink.prj")},
        {"beside.prj", gone, "", refused("beside.prj")},
        {"Blink.cproj", gone, "", refused("Blink.cproj")},
        // Its full path would be split at its "=" by the running window.
        {"missing.prj", split, "",
         "The project \"missing.prj\" cannot be handed over to the running QUELTA-U: its full path " + divider +
             "/missing.prj would be read as another name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given + " in \"" + c.Folder.Path + "\"");
        // The program folder is passed in so "beside.prj" can be found there, as a first start
        // would find it.
        const THandOver handOver = ArgumentToHandOver(c.Given, c.Folder, program);
        EXPECT_EQ(handOver.Argument, c.Handed);
        EXPECT_EQ(handOver.Problem, c.Problem);
    }

    // The running window, given a relative name without a folder to read it
    // in, looks nowhere and says why.
    const TProjectLookup lookup = FindCommandLineProject("beside.prj", "", program);
    EXPECT_EQ(lookup.Path, "");
    EXPECT_TRUE(lookup.Looked.empty());
    EXPECT_EQ(CommandLineProjectProblem(lookup), "Project file specified in commandline: beside.prj is a relative "
                                                 "path, and the folder QUELTA-U was started in cannot be read back");
    std::filesystem::remove_all(folder);
}

// Title joins the caption, the edit marks and the project mark with " - ". A buffer's mark has no
// label when the caption already names that buffer (an "ELF File" caption counts as the Flash one)
// and comes first. Otherwise the mark carries a "Flash:" or "EEPROM:" label, Flash before EEPROM.
// Empty parts are left out, so all-empty gives "".
TEST(UnsavedEditsTitle, EachBuffersEditsAreMarkedAsThatBuffers)
{
    // A caption that names the EEPROM, used to show that Flash edits then need their own label.
    const std::string read = "EEPROM: buffer holds data read from the chip - Shift+R reloads prog.elf";
    const std::string mark = "Project blink.prj: edited, not saved";
    struct Case {
        std::string Caption;
        bool Flash, EEPROM;
        std::string Project, Title;
    } cases[] = {
        {"Flash: prog.hex", false, false, "", "Flash: prog.hex"},
        {"Flash: prog.hex", true, false, "", "Flash: prog.hex - edited, not saved"},
        {"ELF File: prog.elf", true, false, "", "ELF File: prog.elf - edited, not saved"},
        // The caption speaks of the EEPROM; the edits are the Flash buffer's.
        {read, true, false, "", read + " - Flash: edited, not saved"},
        {read, true, true, "", read + " - edited, not saved - Flash: edited, not saved"},
        {"Flash: prog.hex", false, true, mark, "Flash: prog.hex - EEPROM: edited, not saved - " + mark},
        {"", true, true, "", "Flash: edited, not saved - EEPROM: edited, not saved"},
        {"", false, false, mark, mark},
        {"", false, false, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TUnsavedEdits::Title(c.Caption, c.Flash, c.EEPROM, c.Project), c.Title) << c.Caption;
}

}  // namespace
