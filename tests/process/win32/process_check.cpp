// WinExecAndWait on Windows (run under Wine): arguments reach the program
// exactly, through the quoted command line and the C runtime's parser; exit
// codes; missing programs; the child's priority class.
//
//   process_check <stand-in program> <scratch folder>

#include "core/process/WinExecAndWait.h"
#include "tests/process/win32/WinCheck.h"

#include <cstdlib>

using wincheck::Narrow;
using wincheck::ReadRecord;
using wincheck::Widen;

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::printf("usage: process_check <stand-in program> <scratch folder>\n");
        return 2;
    }
    const std::string probe = Narrow(argv[1]);
    const std::string folder = Narrow(argv[2]) + "\\bin dir.with dots";
    CreateDirectoryW(Widen(folder).c_str(), nullptr);
    const std::string program = folder + "\\stand in.exe";
    CHECK(CopyFileW(Widen(probe).c_str(), Widen(program).c_str(), FALSE));

    // Arguments that a naive command line would split, merge or unescape.
    const std::vector<std::string> args = {
        "two words", "", "a\"quote", "trailing\\", "C:\\dir with blank\\", "\\\\server\\share", "%PATH%", "ümlaut",
    };
    std::vector<std::string> command = { program };
    command.insert(command.end(), args.begin(), args.end());
    int exitCode = 99;
    // The caller's raised priority is not passed on.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    CHECK(WinExecAndWait(command, kShowHidden, &exitCode) == -1);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    CHECK(exitCode == 0);
    wincheck::Record record = ReadRecord(program);
    CHECK(record.present);
    CHECK(record.argc == static_cast<int>(args.size()));
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i)
        joined += (i ? "|" : "") + args[i];
    CHECK_EQ(record.args, joined);
    CHECK_EQ(record.show, "0");
    CHECK_EQ(record.priority, "normal");

    // A program that fails still ran.
    DeleteFileW(Widen(program + ".args").c_str());
    SetEnvironmentVariableW(L"PROBE_EXIT_CODE", L"3");
    CHECK(WinExecAndWait({ program }, kShowNormal, &exitCode) == -1);
    SetEnvironmentVariableW(L"PROBE_EXIT_CODE", nullptr);
    CHECK(exitCode == 3);
    CHECK_EQ(ReadRecord(program).show, "1");

    // Nothing to start.
    CHECK(WinExecAndWait({ folder + "\\missing.exe" }, kShowNormal, &exitCode) == 0);
    CHECK(exitCode == -1);
    CHECK(WinExecAndWait({ folder }, kShowNormal) == 0);
    CHECK(WinExecAndWait({}, kShowNormal) == 0);

    return wincheck::Finish();
}
