#include "bridge/RelvoSystem.h"
#include "core/process/WinExecAndWait.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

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

// Six characters for a temporary's name, different for each process and
// attempt (lower case: Windows names ignore case).
std::wstring UniqueCharacters(unsigned attempt)
{
    LARGE_INTEGER counter {};
    QueryPerformanceCounter(&counter);
    std::uint64_t x = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32)
        ^ static_cast<std::uint64_t>(counter.QuadPart) ^ (attempt * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const wchar_t alphabet[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring out;
    for (std::size_t i = 0; i < RelvoTemporaryUniqueLength; ++i, x /= 36)
        out += alphabet[x % 36];
    return out;
}

// The temporary is opened for writing and shared only for the move over the
// project file: while this process runs, nobody else can open it, which is
// how the next run tells a leftover from another run's save in progress. The
// handle stays open until the temporary has its final name.
bool Save(const std::wstring& target, const std::wstring& folder, const std::string& name,
    const std::string& text, std::string& error)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = RelvoNotRegularText();
        return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = RelvoReadOnlyText();
        return false;
    }

    std::wstring prefix = folder;
    prefix += Widen(RelvoTemporaryPrefix(name));
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = prefix;
        temporary += UniqueCharacters(attempt);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        code = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS
            && code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(code);
        return false;
    }
    DWORD written = 0;
    bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
        && written == text.size() && FlushFileBuffers(file)
        && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    code = ok ? 0 : GetLastError();
    if (!ok) {
        // Gone with the handle; the temporary is still ours alone.
        FILE_DISPOSITION_INFO dispose { TRUE };
        SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
    }
    if (!CloseHandle(file) && ok) {
        ok = false;
        code = GetLastError();
    }
    if (!ok)
        error = SystemErrorText(code);
    return ok;
}

// Removes the temporaries of the file name in folder that earlier runs left
// behind when they were killed: only files named exactly as this program
// names them, and only those nobody holds open. Opening one without sharing
// fails while the save that writes it runs; once open, it is deleted when
// the handle closes. Failures are ignored.
void RemoveLeftovers(const std::wstring& folder, const std::string& name)
{
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileW((folder + L".*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (!IsRelvoTemporaryOf(Narrow(found.cFileName), name))
            continue;
        HANDLE leftover = CreateFileW((folder + found.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (leftover != INVALID_HANDLE_VALUE)
            CloseHandle(leftover);
    } while (FindNextFileW(search, &found));
    FindClose(search);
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

    bool FullPath(const std::string& path, std::string& full, std::string& error) const override
    {
        const std::wstring name = Widen(path);
        DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
        std::wstring buffer(n, L'\0');
        if (n != 0)
            n = GetFullPathNameW(name.c_str(), n, buffer.data(), nullptr);
        if (n == 0 || n >= buffer.size()) {
            error = RelvoNoFullPathText(SystemErrorText(n == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW));
            return false;
        }
        buffer.resize(n);
        full = Narrow(buffer.c_str());
        return true;
    }

    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text,
        std::string& error) const override
    {
        text.clear();
        if (path.empty())
            return true;
        const std::wstring name = Widen(path);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                return true;
            error = SystemErrorText(code);
            return false;
        }
        bool ok = true;
        if (GetFileType(file) == FILE_TYPE_DISK) {
            text.resize(limit);
            std::size_t got = 0;
            while (got < limit) {
                DWORD n = 0;
                const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1 << 16));
                if (!::ReadFile(file, text.data() + got, ask, &n, nullptr)) {
                    error = SystemErrorText(GetLastError());
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                got += n;
            }
            text.resize(ok ? got : 0);
        }
        CloseHandle(file);
        return ok;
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
        const bool saved = Save(target, folder, Narrow(name.c_str()), text, error);
        RemoveLeftovers(folder, Narrow(name.c_str()));
        return saved;
    }

    void ShowMessage(MessageKind kind, const std::string& text) override
    {
        const bool warning = kind == MessageKind::Warning;
        MessageBoxW(nullptr, Widen(text).c_str(), warning ? L"Warning" : L"Error",
            MB_OK | (warning ? MB_ICONWARNING : MB_ICONERROR));
    }

    RunEnd StartAndWait(const std::vector<std::string>& args) override
    {
        int exitCode = 0;
        if (WinExecAndWait(args, kShowNormal, &exitCode) == 0)
            return RunEnd::NotStarted;
        return RelvoEndedAbnormally(static_cast<std::uint32_t>(exitCode)) ? RunEnd::Killed : RunEnd::Ended;
    }
};

} // namespace

std::unique_ptr<RelvoPlatform> MakeSystemRelvoPlatform()
{
    return std::make_unique<WindowsRelvoPlatform>();
}
