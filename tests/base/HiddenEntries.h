// The names in a folder that start with a dot: the temporaries of saves and
// other hidden entries, to show that a save left none behind.
#pragma once

#include <filesystem>
#include <set>
#include <string>

inline std::set<std::string> HiddenEntries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.insert(entry.path().filename().string());
    return names;
}
