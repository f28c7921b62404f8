#pragma once
// Windows command lines from argument vectors.
//
// Windows hands a program one command line; the C runtime splits it into
// arguments at blanks, with double quotes grouping and backslashes escaping
// quotes. These helpers quote each argument so that the split gives back
// exactly the argument that was meant.

#include <string>
#include <vector>

// One argument quoted for a Windows command line: left as it is when it is
// not empty and holds no blank, tab, newline or double quote; otherwise
// wrapped in double quotes, with the backslashes before a quote (and at the
// end) doubled and every quote escaped.
std::string QuoteWindowsArgument(const std::string& arg);

// The arguments quoted and joined by single blanks.
std::string BuildWindowsCommandLine(const std::vector<std::string>& args);

