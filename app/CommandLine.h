// The command line of QUELTA-U: only the first argument is read.
//   "PROJECT=<path>" (or any text with "="): the project file after the first "="
//   a path holding ".asmproj" or ".cproj": an Atmel Studio 6 project to import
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

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// An Atmel Studio 6 project: the name holds ".asmproj" or ".cproj" (exact case).
bool IsStudio6Call(const std::string& path);

// A project path without a folder part is looked up in the program's folder.
std::string ResolveProjectPath(const std::string& path, const std::string& programDir);

// Why the project named on the command line cannot be loaded: empty for a
// regular file (or a link to one); "Project file specified in commandline
// not found!" when there is nothing of that name; else the path and what it
// is ("... <path> is a folder, not a project file"; a FIFO, a device, a
// socket alike).
std::string CommandLineProjectProblem(const std::string& path);
