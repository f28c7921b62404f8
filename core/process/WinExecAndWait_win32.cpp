#include "core/process/WinExecAndWait.h"
#include "core/process/WindowsCommandLine.h"

#include <windows.h>

namespace {

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

} // namespace

int WinExecAndWait(const std::vector<std::string>& args, int showWindow, int* exitCode)
{
    if (exitCode)
        *exitCode = -1;
    if (args.empty() || args.front().empty())
        return 0;

    // CreateProcess may write into the command line, so it gets its own buffer.
    std::wstring commandLine = Widen(BuildWindowsCommandLine(args));
    commandLine.push_back(L'\0');

    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showWindow);

    PROCESS_INFORMATION process {};
    // Normal priority: the child inherits neither a raised priority class nor
    // the caller's handles.
    const DWORD flags = CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
            &startup, &process))
        return 0;

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (exitCode && GetExitCodeProcess(process.hProcess, &code))
        *exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return -1;
}
