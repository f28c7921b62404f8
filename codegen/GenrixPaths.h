// Where Genrix keeps its settings file and proposes its output: the settings
// in the user's configuration folder, beside QUELTA-U's own settings; the
// output in the folder the user saved to last (the home folder at first).
#pragma once

#include <string>

struct TGenrixPaths {
    std::string OutputPath;   // folder + "AVROUT.C"
    std::string SettingsPath; // folder + "app.set"
    // A failure to report (with the warning icon); empty when all went well.
    std::string Warning;
};

// Genrix's key in the settings tree QUELTA-U keeps its settings in: the key's
// folder holds "app.set", its values the output folder last used.
inline const std::string GenrixRegistryKey = "Software\\zarvo\\Genrix";

// settingsFolder: where the user's "app.set" lives (created when missing).
// When the user has no "app.set" yet, the program folder's one is taken over
// once, copied whole. outputFolder: where the save dialog starts.
TGenrixPaths ChooseGenrixPaths(const std::string& programFolder, const std::string& settingsFolder,
                               const std::string& outputFolder);

// The folder of the running program (from /proc/self/exe), ending in '/'.
std::string ProgramFolder();
// The folder of GenrixRegistryKey, ending in '/'. Throws EIniError when the
// user's configuration folder cannot be found.
std::string GenrixSettingsFolder();
// The user's home folder, ending in '/'.
std::string HomeFolder();
// The folder the user last saved the output to, when it still exists;
// else the home folder. Ends in '/'.
std::string LastOutputFolder();
// Remembers the folder of outputFile for the next run; throws EIniError or
// ESaveError naming the file that could not be written.
void RememberOutputFolder(const std::string& outputFile);
