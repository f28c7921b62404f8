#include "codegen/GenrixPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/IniFile.h"
#include "core/base/Registry.h"
#include "core/base/SafeFile.h"

namespace fs = std::filesystem;

namespace {

const char* const kSettingsName = "app.set";
const char* const kLastFolderKey = "LastOutputFolder";

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The section of the key's values file is named after the key's last part.
std::string ValuesSection() { return GenrixRegistryKey.substr(GenrixRegistryKey.rfind('\\') + 1); }

} // namespace

TGenrixPaths ChooseGenrixPaths(const std::string& programFolder, const std::string& settingsFolder,
                               const std::string& outputFolder)
{
    TGenrixPaths paths;
    paths.OutputPath = WithSlash(outputFolder) + "AVROUT.C";
    paths.SettingsPath = WithSlash(settingsFolder) + kSettingsName;

    std::error_code ec;
    fs::create_directories(settingsFolder, ec);
    if (ec) {
        paths.Warning = "Cannot create the settings folder " + settingsFolder + ": " + ec.message();
        return paths;
    }
    const fs::path own(paths.SettingsPath), old = fs::path(WithSlash(programFolder) + kSettingsName);
    if (fs::exists(own, ec) || !fs::is_regular_file(old, ec) || fs::equivalent(own.parent_path(), old.parent_path(), ec))
        return paths;
    // The settings of an earlier edition beside the program: taken over once.
    std::ifstream in(old, std::ios::binary);
    std::string text;
    if (in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        paths.Warning = "Cannot read the settings file " + old.string();
        return paths;
    }
    try {
        SaveFileWhole(own, text);
    } catch (const std::exception& e) {
        paths.Warning = std::string("Settings of ") + old.string() + " not taken over: " + e.what();
    }
    return paths;
}

std::string ProgramFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    return WithSlash(exe.parent_path().string());
}

std::string GenrixSettingsFolder() { return WithSlash(RegistryKeyFolder(GenrixRegistryKey).string()); }

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return WithSlash(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return WithSlash(pw->pw_dir);
    return "/";
}

std::string LastOutputFolder()
{
    try {
        const TIniFile values{RegistryValuesFile(GenrixRegistryKey)};
        const std::string folder = values.ReadString(ValuesSection(), kLastFolderKey, "");
        std::error_code ec;
        if (!folder.empty() && folder[0] == '/' && fs::is_directory(folder, ec))
            return WithSlash(folder);
    } catch (const std::exception&) {
        // Nothing remembered that can be read: start at home.
    }
    return HomeFolder();
}

void RememberOutputFolder(const std::string& outputFile)
{
    const std::string folder = fs::path(outputFile).parent_path().string();
    if (folder.empty())
        return;
    const fs::path file = RegistryValuesFile(GenrixRegistryKey);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    TIniFileEdit edit{file};
    TIniFile values = edit.ReadIni();
    values.WriteString(ValuesSection(), kLastFolderKey, folder);
    edit.Write(values.Text());
}
