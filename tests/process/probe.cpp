// A stand-in program for tests: it writes what it was started with into a
// file beside itself (its own path followed by ".args") and ends with the exit
// code given in PROBE_EXIT_CODE (0 when unset).
//
// Lines written, UTF-8, each ending in '\n':
//   argc=<number of arguments after the program name>
//   arg=<argument>                    one line per argument
//   sched=<normal|realtime>           (POSIX) scheduling of the process
//   cmdline=<whole command line>      (Windows)
//   show=<wShowWindow, or -1 without STARTF_USESHOWWINDOW>   (Windows)
//   priority=<normal|high|realtime|other>                    (Windows)
//
// The record is written to a temporary name and renamed, so a reader that
// polls for the file never sees half of it.

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <sched.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string Narrow(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

std::string OwnPath()
{
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    buffer[n < 32768 ? n : 32767] = L'\0';
    return Narrow(buffer);
}
#else
std::string OwnPath()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0)
        return "probe";
    buffer[n] = '\0';
    return buffer;
}
#endif

bool WriteRecord(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".tmp";
#ifdef _WIN32
    FILE* f = _wfopen(Widen(temp).c_str(), L"wb");
#else
    FILE* f = std::fopen(temp.c_str(), "wb");
#endif
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
#ifdef _WIN32
    return ok && MoveFileExW(Widen(temp).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING);
#else
    return ok && std::rename(temp.c_str(), path.c_str()) == 0;
#endif
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    std::string record = "argc=" + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i) {
#ifdef _WIN32
        record += "arg=" + Narrow(argv[i]) + "\n";
#else
        record += "arg=" + std::string(argv[i]) + "\n";
#endif
    }
#ifdef _WIN32
    record += "cmdline=" + Narrow(GetCommandLineW()) + "\n";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    record += "show=" + std::to_string(show) + "\n";
    DWORD cls = GetPriorityClass(GetCurrentProcess());
    record += std::string("priority=")
        + (cls == NORMAL_PRIORITY_CLASS ? "normal"
              : cls == HIGH_PRIORITY_CLASS ? "high"
              : cls == REALTIME_PRIORITY_CLASS ? "realtime"
                                               : "other")
        + "\n";
#else
    int policy = sched_getscheduler(0);
    record += std::string("sched=") + (policy == SCHED_FIFO || policy == SCHED_RR ? "realtime" : "normal") + "\n";
#endif
    if (!WriteRecord(OwnPath() + ".args", record))
        return 125;
    const char* code = std::getenv("PROBE_EXIT_CODE");
    return code ? std::atoi(code) : 0;
}
