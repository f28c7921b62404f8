#include "codegen/GenrixPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool FolderWritable(const std::string& folder)
{
    return !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

TGenrixPaths ChooseGenrixPaths(const std::string& programFolder, const std::string& configFolder,
                               const std::string& documentsFolder,
                               const std::function<bool(const std::string&)>& isWritable)
{
    auto writable = isWritable ? isWritable : FolderWritable;
    TGenrixPaths paths;
    std::string settingsFolder = programFolder, outputFolder = programFolder;
    if (!writable(programFolder)) {
        settingsFolder = configFolder;
        outputFolder = documentsFolder;
        std::error_code ec;
        std::filesystem::create_directories(configFolder, ec);
        std::filesystem::create_directories(documentsFolder, ec);
    }
    paths.OutputPath = WithSlash(outputFolder) + "AVROUT.C";
    paths.SettingsPath = WithSlash(settingsFolder) + "app.set";
    return paths;
}

std::string ProgramFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    return WithSlash(exe.parent_path().string());
}

static std::string Home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

std::string DefaultConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base = xdg && *xdg ? xdg : Home() + "/.config";
    return WithSlash(base) + "genrix/";
}

std::string DefaultDocumentsFolder()
{
    std::error_code ec;
    std::string docs = Home() + "/Documents";
    if (std::filesystem::is_directory(docs, ec))
        return WithSlash(docs);
    return WithSlash(Home());
}
