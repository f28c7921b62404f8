// Configurations of older editions: projects those editions kept as keys of
// the settings registry (core/base/Registry.h) instead of project files. Each
// is a key named by the user directly under one of five roots; its subkeys
// are the sections of a project and their values its keys. No window here.
#pragma once

#include <string>
#include <vector>

// The roots, in the order they are searched.
inline const std::vector<std::string> OldConfigurationRoots = {
    "Software\\trelba\\PENDIX\\PROJECTS\\",  "Software\\trelba\\QUELTA\\PROJECTS\\",
    "Software\\Zarvo\\QUELTA34B\\PROJECTS\\", "Software\\Zarvo\\PENDIX\\PROJECTS\\",
    "Software\\Zarvo\\QUELTA\\PROJECTS\\",
};

struct TOldConfiguration {
    std::string Name;     // as the list shows it
    std::string KeyPath;  // root + name
};

// The configurations under the roots, root by root, each root's in the
// registry's order. Each is listed as it is spelled on disk, so two whose
// names differ only in letter case are two lines, each loading and deleting
// its own key. Listing reads only: a missing root lists nothing and is not
// made.
std::vector<TOldConfiguration> ListOldConfigurations(const std::vector<std::string>& roots);

// Removes one configuration with everything below it.
void DeleteOldConfiguration(const std::string& keyPath);
