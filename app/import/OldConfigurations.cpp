#include "app/import/OldConfigurations.h"

#include "core/base/Registry.h"

std::vector<TOldConfiguration> ListOldConfigurations(const std::vector<std::string>& roots)
{
    std::vector<TOldConfiguration> list;
    for (const std::string& root : roots)
        for (const std::string& name : RegistrySubKeysAsStored(root))
            list.push_back({name, root + name});
    return list;
}

void DeleteOldConfiguration(const std::string& keyPath)
{
    RegistryDeleteKey(keyPath);
}
