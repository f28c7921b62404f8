#pragma once
// A small check harness for the Windows test programs run under Wine: each
// CHECK prints a line, failures are counted, and the program ends with the
// closing line "N passed, N failed" and exit code 1 when anything failed.

#include <windows.h>

#include <cstdio>
#include <string>

namespace wincheck {

inline int& Passed()
{
    static int n = 0;
    return n;
}
inline int& Failed()
{
    static int n = 0;
    return n;
}

inline void Check(bool ok, const char* what, const std::string& detail, int line)
{
    if (ok) {
        ++Passed();
    } else {
        ++Failed();
        std::printf("FAILED (line %d): %s %s\n", line, what, detail.c_str());
    }
    std::fflush(stdout);
}

inline int Finish()
{
    std::printf("%d passed, %d failed\n", Passed(), Failed());
    std::fflush(stdout);
    return Failed() == 0 ? 0 : 1;
}

inline std::string Narrow(const wchar_t* text, int length = -1)
{
    if (!text || length == 0)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0)
        out.pop_back();
    return out;
}

inline std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline bool ReadWholeFile(const std::string& path, std::string& text)
{
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    text.clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return true;
}

inline bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The stand-in program's record beside program (see probe.cpp): "key=value"
// lines; "arg" lines are collected in order.
struct Record {
    bool present = false;
    std::string args;      // the arguments joined by '|'
    int argc = -1;
    std::string cmdline;
    std::string show;
    std::string priority;
};

inline Record ReadRecord(const std::string& program)
{
    Record record;
    std::string text;
    if (!ReadWholeFile(program + ".args", text))
        return record;
    record.present = true;
    std::size_t start = 0;
    bool firstArg = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "arg") {
            record.args += (firstArg ? "" : "|") + value;
            firstArg = false;
        } else if (key == "argc") {
            record.argc = std::atoi(value.c_str());
        } else if (key == "cmdline") {
            record.cmdline = value;
        } else if (key == "show") {
            record.show = value;
        } else if (key == "priority") {
            record.priority = value;
        }
    }
    return record;
}

} // namespace wincheck

#define CHECK(cond) wincheck::Check((cond), #cond, std::string(), __LINE__)
#define CHECK_EQ(a, b)                                                                                       \
    do {                                                                                                     \
        const auto& check_a_ = (a);                                                                          \
        const auto& check_b_ = (b);                                                                          \
        wincheck::Check(check_a_ == check_b_, #a " == " #b,                                                   \
            "\n    got:      [" + std::string(check_a_) + "]\n    expected: [" + std::string(check_b_) + "]", \
            __LINE__);                                                                                       \
    } while (0)
