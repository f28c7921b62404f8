// The "registry" of this platform: a folder tree of INI files below the
// user's config folder.
//
// Layout. A registry path below HKEY_CURRENT_USER such as
// "Software\zarvo\QUELTA\GLOBAL" must begin with "Software"; that component
// stands for the base folder ($XDG_CONFIG_HOME, else ~/.config), and every
// further component is one folder level below it:
//     Software\zarvo\QUELTA\GLOBAL  ->  ~/.config/zarvo/QUELTA/GLOBAL/
// The string values of a key live in one INI file beside its folder, named
// after the key and holding one section headed by the key's name:
//     values of ...\GLOBAL\ENVIRONMENT  ->  ~/.config/zarvo/QUELTA/GLOBAL/ENVIRONMENT.ini
//                                            [ENVIRONMENT]
//                                            LASTDEVICE=ATmega8
// So the sections of a settings key are the *.ini files of its folder, and
// the subkeys of a key are the sub-folders and *.ini files of its folder.
// Key names are matched without regard to case, as the registry does: an
// existing folder or file spelled in another case is used. Names beginning
// with '.' are kept for the store's temporary folders and never listed.
//
// A path's components are separated by backslashes (a leading or trailing
// one is ignored); an empty component, ".", "..", a component holding '/',
// a NUL, CR or LF or beginning with '.' is refused with EIniError naming the
// path, and so is one ending in ".ini" (in any case) when the key is
// written; an existing key of such a name is read and deleted.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/IniFile.h"

// The folder that stands for HKEY_CURRENT_USER\Software: the folder set by
// SetRegistryBaseFolder, else $XDG_CONFIG_HOME (when absolute), else
// $HOME/.config (the password database's home when HOME is unset).
std::filesystem::path RegistryBaseFolder();
// Points the registry somewhere else (tests); an empty path returns to the default.
void SetRegistryBaseFolder(const std::filesystem::path& folder);

// The folder of a registry key (the folder of its subkeys); it need not exist.
std::filesystem::path RegistryKeyFolder(const std::string& keyPath);
// The file that holds a key's own string values; it need not exist.
std::filesystem::path RegistryValuesFile(const std::string& keyPath);

// Names of the subkeys of a key, sorted without regard to case; empty when
// the key does not exist.
std::vector<std::string> RegistrySubKeys(const std::string& keyPath);
// The subkeys of a key as they are spelled on disk: folders whose names
// differ only in letter case are each listed; a values file is listed only
// when no folder bears its name in any case. Sorted as RegistrySubKeys.
std::vector<std::string> RegistrySubKeysAsStored(const std::string& keyPath);
// True when the key exists (its folder or its values file).
bool RegistryKeyExists(const std::string& keyPath);
// Removes a key with all its subkeys and values; nothing when it does not exist.
void RegistryDeleteKey(const std::string& keyPath);

// One subkey with its string values in order.
struct TRegistrySection {
    std::string Name;
    std::vector<TIniFile::TKeyValue> Values;
};

// Reads every subkey of a key with its string values, subkeys sorted without
// regard to case, values in file order (a name given twice: its first value).
// A missing key gives an empty list. First it tidies up after saves of the
// key that were killed (see core/base/SafeFile.h): a key folder that is
// missing while the old tree of an interrupted save lies aside
// (".<name>.old-XXXXXX") gets that tree back, and stale temporary folders of
// the key go.
std::vector<TRegistrySection> RegistryReadSubKeys(const std::string& keyPath);
// Replaces every subkey of a key (and everything below them) by the given
// sections. The new tree is built in a temporary folder beside the key and
// swapped in by rename, so a failure leaves the old tree as it was; EIniError
// names the file or folder at fault. Creates the key when it is missing.
// After a successful save, stale temporary folders of the key are removed.
void RegistryReplaceSubKeys(const std::string& keyPath, const std::vector<TRegistrySection>& sections);
