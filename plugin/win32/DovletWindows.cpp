#include "plugin/win32/DovletWindows.h"

#include <vector>

std::wstring DovletWiden(const std::string& text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string DovletNarrow(const wchar_t* text, int length)
{
    if (!text || length == 0)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty())
        out.pop_back(); // the terminating zero
    return out;
}

namespace {

HKEY RootKey(DovletRegistry::Root root)
{
    return root == DovletRegistry::Root::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

} // namespace

bool WindowsDovletRegistry::CreateKey(Root root, const std::string& key)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(RootKey(root), DovletWiden(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
            nullptr, &handle, nullptr)
        != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool WindowsDovletRegistry::SetText(Root root, const std::string& key, const std::string& name, const std::string& value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(RootKey(root), DovletWiden(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
            nullptr, &handle, nullptr)
        != ERROR_SUCCESS)
        return false;
    const std::wstring data = DovletWiden(value);
    const std::wstring valueName = DovletWiden(name);
    LONG rc = RegSetValueExW(handle, name.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

bool WindowsDovletRegistry::DeleteTree(Root root, const std::string& key)
{
    LONG rc = RegDeleteTreeW(RootKey(root), DovletWiden(key).c_str());
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    // RegDeleteTree empties the key; the key itself goes here.
    rc = RegDeleteKeyW(RootKey(root), DovletWiden(key).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

DovletRegistry::ReadResult WindowsDovletRegistry::ReadText(
    Root root, const std::string& key, const std::string& name, std::size_t bufferChars, std::string& value)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(RootKey(root), DovletWiden(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return ReadResult::Missing;
    std::vector<wchar_t> buffer(bufferChars, L'\0');
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    LONG rc = RegQueryValueExW(handle, DovletWiden(name).c_str(), nullptr, &type,
        reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    RegCloseKey(handle);
    if (rc == ERROR_MORE_DATA)
        return ReadResult::TooLong;
    if (rc != ERROR_SUCCESS)
        return ReadResult::Missing;
    if (type != REG_SZ)
        return ReadResult::NotText;
    // The stored text need not end in a zero: it must leave room for one.
    std::size_t chars = bytes / sizeof(wchar_t);
    if (chars > 0 && buffer[chars - 1] == L'\0')
        --chars;
    if (chars >= buffer.size())
        return ReadResult::TooLong;
    value = DovletNarrow(buffer.data(), static_cast<int>(chars));
    return ReadResult::Ok;
}

std::optional<std::string> WindowsDovletSystem::ShortPath(const std::string& folder)
{
    wchar_t buffer[MAX_PATH];
    DWORD n = GetShortPathNameW(DovletWiden(folder).c_str(), buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::nullopt;
    return DovletNarrow(buffer, static_cast<int>(n));
}

bool WindowsDovletSystem::StartHidden(const DovletBridgeCommand& command)
{
    std::wstring program = DovletWiden(command.program);
    std::wstring commandLine = DovletWiden(command.commandLine);
    commandLine.push_back(L'\0');

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process {};
    // The program is named explicitly, so nothing on the command line can
    // make another program start; default flags keep normal priority.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
            &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
