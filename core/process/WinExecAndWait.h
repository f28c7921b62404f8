#pragma once
// Starting another program and waiting for it.
//
// Programs are started from an argument vector, never through a shell: the
// first element is the program, every further element reaches it as one
// argument exactly as given, blanks and quotes included. On Windows the
// vector is turned into a command line quoted so that the C runtime's parser
// gives the same vector back.

#include <string>
#include <vector>

// Show-window values for the new program's first window (Windows); ignored on
// systems without them.
constexpr int kShowHidden = 0;
constexpr int kShowNormal = 1;

// Starts args[0] with the remaining arguments and blocks until the program has
// ended. A program named without a folder is looked up on the PATH. The child
// runs at normal priority whatever the caller's priority or scheduling.
// Returns -1 when the program was started and has ended (whatever its exit
// code), 0 when it could not be started. When exitCode is given it receives
// the program's exit code (-1 when it was ended by a signal).
int WinExecAndWait(const std::vector<std::string>& args, int showWindow, int* exitCode = nullptr);

#ifndef _WIN32
// As above, with standard input read from /dev/null and standard output and
// standard error both written to outputFile (created, or emptied, with mode
// 0600), so that the caller can show what the program printed.
int WinExecAndWait(const std::vector<std::string>& args, int showWindow, int* exitCode,
                   const std::string& outputFile);
#endif
