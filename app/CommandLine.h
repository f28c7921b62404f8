// The command line of QUELTA-U: only the first argument is read.
//   a path of an existing file: that file (a folder's name may hold "=")
//   "PROJECT=<path>" (or any other text with "="): the project file after the first "="
//   a path holding ".asmproj" or ".cproj": an Atmel Studio 6 project to import
//   "--help" or "-h": print the command line and end
//   any other path: a project file
// Paths are taken exactly as given: never upper-cased, trimmed or cut.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
    std::string P1;          // the first argument, as given; empty without one
    std::string Project;     // the project file (or IDE project) it names
    bool HasEquals = false;  // the "PROJECT=" form
    bool Studio6 = false;    // names an Atmel Studio 6 project
    bool Empty() const { return P1.empty(); }
};

// StartFolder and ProgramDir: where the argument is looked for
// (FindCommandLineProject). Only an argument that names no existing file
// there is split at its first "=".
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& startFolder,
                              const std::string& programDir);

// True when the first argument asks for the command line ("--help" or
// "-h"); the text that answers it, for stdout.
bool IsHelpRequest(const std::vector<std::string>& arguments);
std::string UsageText();

// An Atmel Studio 6 project: the name holds ".asmproj" or ".cproj" (exact case).
bool IsStudio6Call(const std::string& path);

// The folder this process runs in, as the system gives it back: an absolute
// path that leads to this very folder. Path is empty, and Problem says why,
// when it cannot be had: the folder was deleted (or lies outside what this
// process can reach), or its path is longer than the system takes.
struct TCurrentFolder {
    std::string Path;
    std::string Problem;
};
TCurrentFolder ReadCurrentFolder();

// Where a project named on the command line is. A relative path is looked
// for in the folder the program was started in first, then, when it has no
// folder part, in the program's own folder; an absolute path only where it
// says. Path is the first place where something of that name exists (made
// absolute), else the first place looked; Looked lists every place tried.
// A relative path is read against StartFolder only, never against this
// process's own folder: when StartFolder is not an absolute path (it could
// not be read back), nothing is looked at, Path is empty and Unresolved says
// why.
struct TProjectLookup {
    std::string Path;
    std::vector<std::string> Looked;
    std::string Unresolved{};
};
TProjectLookup FindCommandLineProject(const std::string& path, const std::string& startFolder,
                                      const std::string& programDir);

// A later start's first argument as the running window is to read it: the
// project it names by its full path, found as a first start finds it, in the
// argument's own form ("PROJECT=<full path>" for "PROJECT=<path>"). Problem
// says why that cannot be done (a relative path, and the start folder could
// not be read back); the argument is then not to be handed over.
struct THandOver {
    std::string Argument;
    std::string Problem;
};
THandOver ArgumentToHandOver(const std::string& argument, const TCurrentFolder& startFolder,
                             const std::string& programDir);

// Why the project named on the command line cannot be loaded: empty for a
// regular file (or a link to one); "Project file specified in commandline
// not found!Looked in: <each place tried>" when there is nothing of that
// name (the status line ends at the "!", the log and the box name the
// places); "Project file specified in commandline: <path> is a relative
// path, ..." when it could not be looked for; else the path and what it is
// ("... <path> is a folder, not a project file"; a FIFO, a device, a socket
// alike).
std::string CommandLineProjectProblem(const TProjectLookup& lookup);
