// The project file (".prj", INI text) and the settings store: what a load
// puts into the store and reads back out of it, and what a save writes.
// Every key of a loaded file enters the store as a project setting, so keys
// and sections this program does not know survive a load and a save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/project/SerialNumbers.h"
#include "core/base/Settings.h"

class TISPSettings;

// The values of section CONFIG that a load applies and a save writes.
struct TProjectValues {
    std::string Device;
    std::string Hardware;
    std::string FlashFile;
    std::string EEPROMFile;
    // Eight '0'/'1' characters, bit 7 first.
    std::string LowFuse = "11111111";
    std::string ExtFuse = "11111111";
    std::string HighFuse = "11111111";
    std::string LockBits = "11111111";
    TSerialNumbers Serial;
    // The file has SERIALBASE (Serial.Base); files of earlier editions
    // lack it and leave the base the dialog shows as it is.
    bool SerialBaseStored = false;
    // The file has SERIALNUMBER: it keeps a running number of its own.
    bool SerialNumberStored = false;
    int ProgSpeed = 0;
    bool HardwareDiag = false;
    bool AutoSpeed = true;
    bool AutoDetect = false;
};

// The file exists and is a file; else EISPException naming it.
void CheckProjectFile(const std::string& fileName);

// The programmer type a project selects by its HARDWARE: the type named
// when it is registered; the current type (currentType) when HARDWARE is
// empty; else the first registered type. Its name and mode byte.
struct TProgrammerType {
    std::string Name;
    uint8_t Modes = 0;
};
TProgrammerType ProjectProgrammerType(const std::string& hardware, const std::string& currentType);

// Loads the file into the store: the environment's steps go, the file's
// settings come in as project settings (replacing any earlier project), and
// AUTOPROGRAM and PROJECT become environment settings. A file's Version=0
// is stored as 1; a file without Version leaves the store's version alone.
// The file is read once and checked before the store changes: it must have
// a [CONFIG] section whose DEVICE names a device of the device table, and
// every value ReadProjectValues and ReadCalibrationPlacement read must be of
// its kind. Otherwise EISPException "Project Load: <file>: <what is wrong>"
// and the store stays as it was; a missing file raises EISPException too.
// Given the current programmer type, the device must also be one that the
// type the project selects (ProjectProgrammerType) can program: a project's
// fuse and lock bytes are never applied to a device it does not name
// ("... the device ATtiny28 cannot be selected with the programmer
// QUELTA-U").
void LoadProjectSettings(TISPSettings& settings, const std::string& fileName,
                         const std::optional<std::string>& currentType = std::nullopt);
// LoadProjectSettings of the file's text as read (or as it is to be written).
void LoadProjectText(TISPSettings& settings, const std::string& fileName, const std::string& text,
                     const std::optional<std::string>& currentType = std::nullopt);

// Loads a configuration of an older edition (a registry key, see
// app/import/OldConfigurations.h) into the store as LoadProjectSettings
// loads a file. Those editions wrote the steps in the old numbering: a
// configuration without a [PROJECT] Version of its own is read in it
// (PROJECT/Version 1); one with a Version is read by it, 0 stored as 1. Its
// values (fuse and lock bytes, serial numbering ...) are checked as a
// project's are, before the store changes; a bad one raises EISPException
// "Project Load: <key>: <what is wrong>" and the store stays as it was. Given the current programmer type,
// its device is checked as a project's is.
void LoadOldConfigurationSettings(TISPSettings& settings, const std::string& keyPath,
                                  const std::optional<std::string>& currentType = std::nullopt);

// The values of CONFIG as the store holds them, with the defaults of absent
// keys. A value that is not a number, a Boolean or eight binary digits where
// one is expected raises EISPException naming the key and the value
// ("CONFIG PROGSPEED=9 is not a speed from 0 to 7").
TProjectValues ReadProjectValues(const TISPSettings& settings);

// FUSES, EXTFUSES, HIGHFUSES and LOCKBITS of CONFIG into values, checked
// as ReadProjectValues checks them.
void ReadFuseValues(const TISPSettings& settings, TProjectValues& values);

// What the current state lets a save write besides the keys always written.
struct TProjectSaveScope {
    bool FlashFile = false;   // the Flash image has a file name
    bool EEPROMFile = false;  // the device has EEPROM and the image a file name
    bool LowFuse = false;     // the device has the fuse and an editor shows it
    bool ExtFuse = false;
    bool HighFuse = false;
    bool LockBits = false;    // an editor shows the lock byte
};

// The keys of CONFIG a save writes, in the order it writes them, each with
// its value as stored: DEVICE and HARDWARE, the files and fuse bytes Scope
// lets it write, the serial numbering, PROGSPEED and the View options.
struct TProjectConfigEntry {
    const char* Key;
    TSettingValue Value;
};
std::vector<TProjectConfigEntry> ProjectConfigEntries(const TProjectValues& values, const TProjectSaveScope& scope);

// Image file names in a project file. A relative name is relative to the
// folder of the project file that holds it, wherever the program was
// started: the file beside the project, as a project kept in version control
// or written by an IDE's build means it. An absolute name is taken as it is;
// an empty one names no file.
std::string ProjectImagePath(const std::string& projectFile, const std::string& name);

// The name a project file gave an image file, and the file it stands for.
struct TProjectImageName {
    std::string ProjectFile;  // the project file that holds the name
    std::string Written;      // as that file writes it
    std::string Path;         // ProjectImagePath(ProjectFile, Written)
};

// The name a save into ProjectFile writes for the image's file Path. While
// the image holds the file the project named (Path is Named.Path), it is the
// name the user wrote: an absolute one as it is, a relative one relative to
// ProjectFile's folder (unchanged when that is the folder it was written
// for). Any other file is written as an absolute path, so that the project
// names it wherever it is loaded from. Empty for an empty Path.
std::string ProjectImageName(const std::string& projectFile, const std::string& path, const TProjectImageName& named);

// How a save treats the file that is there.
enum class TProjectWrite {
    Replace, // another project: its sections go, the store's are written
    InPlace, // the project loaded in the window: see SaveProjectFile
};

// The settings a save of the values writes into the file (nothing in the
// store changes).
TIniValues ProjectSaveValues(const TISPSettings& settings, const TProjectValues& values,
                             const TProjectSaveScope& scope);

// Writes the values into the store (project settings; ENVIRONMENT
// LASTPROJECT as an environment setting) and saves the store's project
// settings into the file with the steps in the current numbering and
// [PROJECT] Version=2. Replace: the file's sections are replaced. InPlace
// with the Base of the project's load (or last save): the rule of
// core/base/IniMerge.h, so only what changed in the window since is
// written, what others wrote into the file since stays, and a key changed
// on both sides is asked about with Ask (No keeps the file's). InPlace
// without a base: every setting is written in place and every other key
// of the file goes (SaveIniChanges without a base). In place, what a
// person wrote around the keys stays. The file is replaced atomically. A
// file that is there but is not a regular file (a FIFO, a device, a
// folder) or is read-only for the user is refused before anything is
// opened or changed: EISPException
// "Project Save: <file> is not a regular file" or "Project Save: <file>:
// the file is read-only". Returns what the save wrote.
struct TProjectSaved {
    TSaveBase Base;     // the base after the save
    TIniValues Values;  // the settings the save wrote (as ProjectSaveValues)
    std::string Text;   // the file's text as the save left it
};
TProjectSaved SaveProjectFile(TISPSettings& settings, const std::string& fileName, const TProjectValues& values,
                              const TProjectSaveScope& scope, TProjectWrite write = TProjectWrite::Replace,
                              const TSaveBase* base = nullptr, const TSaveQuestion& ask = {});
