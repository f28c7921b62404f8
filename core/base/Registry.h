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

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/IniFile.h"
#include "core/base/IniMerge.h"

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
    // Read: when the values file is damaged (see RegistryValuesFileDamage),
    // what to tell the user: "Settings file <file> could not be read (<why>);
    // defaults are used, and the damaged file is kept as <file>.damaged".
    // Values is then empty. Not used by a save.
    std::string Damaged;
};

// The largest values file that is taken for a settings file.
inline constexpr std::size_t RegistryValuesFileLimit = 1 << 20;

// Why the text of a values file cannot be a settings file this program or a
// person wrote, or "" when it can. Damaged: a byte no text holds (a control
// character other than tab, CR and LF: junk, a NUL from a torn write), a
// line that is neither blank, a comment (';' or '#'), a section line
// "[name]" nor a key line "key=value" (a line cut short), or a key line
// before the first section. Anything else a person may write is not damage:
// blanks around names and values, comments, blank lines, any line ends, no
// line end at the end, a byte-order mark, names in any case, other sections,
// keys without value, text that is not UTF-8.
std::string RegistryValuesFileDamage(std::string_view text);

// The suffix of the copy of a damaged values file that a save keeps beside
// the new one: ENVIRONMENT.ini -> ENVIRONMENT.ini.damaged.
inline constexpr std::string_view DamagedFileSuffix = ".damaged";

// Reads every subkey of a key with its string values, subkeys sorted without
// regard to case, values in file order (a name given twice: its first value).
// A missing key gives an empty list. A values file larger than
// RegistryValuesFileLimit or damaged (RegistryValuesFileDamage) gives no
// values and says so in the section's Damaged; one that cannot be read
// raises EIniError naming it. First it tidies up after saves of the
// key that were killed (see core/base/SafeFile.h): a key folder that is
// missing while the old tree of an interrupted save lies aside
// (".<name>.old-XXXXXX") gets that tree back, and stale temporary folders of
// the key go.
std::vector<TRegistrySection> RegistryReadSubKeys(const std::string& keyPath);
// Replaces the sections of a key by the given ones: each becomes its values
// file, written whole (a file save's temporary beside it, then renamed over
// it), and the values file of a section no longer there goes. A values file
// that is there (and not damaged) is changed in place: only the keys of its
// section change (a key the section no longer has goes, the others take
// their values, new ones follow its last key); comments, blank lines, line
// ends, a byte-order mark, the order and other sections a person wrote into
// it stay byte for byte. Only regular
// values files are the program's: a values file that is a symbolic link is
// written through it (the link stays; a link whose section is gone stays as
// it is), and folders (subkeys of the key, or a folder named "<name>.ini"),
// other files and links are never removed. Every file is written before any
// replaces its old one, so a failure while writing leaves the old files as
// they were; EIniError names the file or folder at fault. The rule of every
// save (CheckSaveTarget) holds for each values file the save replaces or
// removes: one that is not a regular file (a folder where a section's file
// belongs, a FIFO) or is read-only for this user stops the save before
// anything changes, and the error names it. Creates the key when it is
// missing; a key folder that is a link to a folder is followed. A replaced
// or removed values file that is damaged is kept beside as
// "<name>.ini.damaged", and such copies of earlier saves stay; replaced
// files keep their owner, group and permissions, new ones take the key
// folder's owner and group, where the process may set them. After a
// successful save, stale temporaries of the key and of its files are removed.
void RegistryReplaceSubKeys(const std::string& keyPath, const std::vector<TRegistrySection>& sections);
// RegistryReplaceSubKeys for the key the sections were loaded from, by the
// rule of core/base/IniMerge.h: Base is what the key held at the load (or
// the last save); only the keys that changed in the sections since are
// written or deleted, a key someone else changed in a values file since
// keeps its value, and the values files of sections neither the sections
// nor the base have (a person's) stay. A values file whose section the
// sections no longer have loses the keys the base had, and goes when
// nothing else is left in it; a values file that is gone or damaged is
// written whole.
// Keys changed on both sides are asked about with Ask (No, or no question,
// keeps the file's). Returns the base after the save.
TSaveBase RegistryUpdateSubKeys(const std::string& keyPath, const std::vector<TRegistrySection>& sections,
                                const TSaveBase& base, const TSaveQuestion& ask);
