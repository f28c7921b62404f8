#include "bridge/RelvoSystem.h"
#include "core/process/WinExecAndWait.h"

#include <windows.h>

namespace {

std::wstring Widen(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

std::string Narrow(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string SystemErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? Narrow(buffer) : "System error " + std::to_string(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

class WindowsRelvoPlatform : public RelvoPlatform {
public:
    char Separator() const override { return '\\'; }
    std::string ExecutableSuffix() const override { return ".exe"; }

    std::string OwnFolder() const override
    {
        std::wstring buffer(32768, L'\0');
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0 || n >= buffer.size())
            return {};
        buffer.resize(n);
        std::string path = Narrow(buffer.c_str());
        return path.substr(0, path.find_last_of("\\/") + 1);
    }

    void ShowConsole() override
    {
        if (HWND console = GetConsoleWindow())
            ShowWindow(console, SW_SHOW);
    }

    bool FileExists(const std::string& path) const override
    {
        if (path.empty())
            return false;
        DWORD attributes = GetFileAttributesW(Widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    // In one piece, as the programmer application saves its files: a
    // temporary file beside the target is written, flushed and moved over it,
    // so a kill during the write leaves the old file or none.
    bool WriteFile(const std::string& path, const std::string& text, std::string& error) override
    {
        const std::wstring target = Widen(path);
        const std::size_t cut = target.find_last_of(L"\\/");
        const std::wstring folder = cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
        const std::wstring name = cut == std::wstring::npos ? target : target.substr(cut + 1);
        if (name.empty()) {
            error = SystemErrorText(ERROR_INVALID_NAME);
            return false;
        }
        DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = SystemErrorText(ERROR_ACCESS_DENIED);
            return false;
        }

        std::wstring temporary;
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD code = 0;
        for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
            temporary = folder + L"." + name + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_"
                + std::to_wstring(attempt);
            file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                FILE_ATTRIBUTE_NORMAL, nullptr);
            code = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
                break;
        }
        if (file == INVALID_HANDLE_VALUE) {
            error = SystemErrorText(code);
            return false;
        }
        DWORD written = 0;
        bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
            && written == text.size() && FlushFileBuffers(file);
        code = ok ? 0 : GetLastError();
        if (!CloseHandle(file) && ok) {
            ok = false;
            code = GetLastError();
        }
        if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            ok = false;
            code = GetLastError();
        }
        if (!ok) {
            DeleteFileW(temporary.c_str());
            error = SystemErrorText(code);
        }
        return ok;
    }

    void ShowMessage(MessageKind kind, const std::string& text) override
    {
        const bool warning = kind == MessageKind::Warning;
        MessageBoxW(nullptr, Widen(text).c_str(), warning ? L"Warning" : L"Error",
            MB_OK | (warning ? MB_ICONWARNING : MB_ICONERROR));
    }

    int StartAndWait(const std::vector<std::string>& args) override
    {
        return WinExecAndWait(args, kShowNormal);
    }
};

} // namespace

std::unique_ptr<RelvoPlatform> MakeSystemRelvoPlatform()
{
    return std::make_unique<WindowsRelvoPlatform>();
}
