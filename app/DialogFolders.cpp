#include "app/DialogFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string TheLastFolder;

bool IsFolder(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && path.is_absolute() && fs::is_directory(path, ec);
}

}  // namespace

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string DialogStartFolder(std::initializer_list<std::string> files)
{
    for (const std::string& file : files) {
        const fs::path folder = fs::path(file).parent_path();
        if (IsFolder(folder))
            return folder.string();
    }
    if (IsFolder(TheLastFolder))
        return TheLastFolder;
    return HomeFolder();
}

void RememberDialogFolder(const std::string& chosenFile)
{
    const fs::path folder = fs::path(chosenFile).parent_path();
    if (IsFolder(folder))
        TheLastFolder = folder.string();
}

std::string LastDialogFolder()
{
    return TheLastFolder;
}

void ForgetDialogFolder()
{
    TheLastFolder.clear();
}
