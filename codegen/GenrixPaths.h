// Where Genrix keeps its settings file and proposes its output: beside the
// program when that folder is writable, otherwise in the user's own folders.
#pragma once

#include <functional>
#include <string>

struct TGenrixPaths {
    std::string OutputPath;   // folder + "AVROUT.C"
    std::string SettingsPath; // folder + "app.set"
};

// programFolder: the running program's folder. configFolder: the user's
// configuration folder for Genrix; documentsFolder: the user's documents
// folder. isWritable decides whether a folder may be written (by default,
// access(W_OK)). Missing user folders are created.
TGenrixPaths ChooseGenrixPaths(const std::string& programFolder, const std::string& configFolder,
                               const std::string& documentsFolder,
                               const std::function<bool(const std::string&)>& isWritable = {});

// The folder of the running program (from /proc/self/exe), ending in '/'.
std::string ProgramFolder();
// $XDG_CONFIG_HOME/genrix or ~/.config/genrix.
std::string DefaultConfigFolder();
// ~/Documents when it exists, else the home folder.
std::string DefaultDocumentsFolder();
