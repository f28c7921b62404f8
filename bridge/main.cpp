// Relvo: the bridge between the IDE plug-in and QUELTA-U.
//
//   relvo <programmer application> <device> <project file>
//   relvo --help
//
// Writes the project file for the IDE's build output and runs the programmer
// application on it, waiting until it ends.

#include "bridge/RelvoSystem.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
// The command line's arguments, without the program name.
int RelvoMain(const std::vector<std::string>& args)
{
    if (RelvoIsHelpRequest(args)) {
        std::fputs(RelvoUsageText().c_str(), stdout);
        return 0;
    }
    return RunRelvo(args, *MakeSystemRelvoPlatform());
}
} // namespace

#ifdef _WIN32
#include <windows.h>

namespace {
std::string Narrow(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Narrow(argv[i]));
    return RelvoMain(args);
}
#else
int main(int argc, char** argv)
{
    return RelvoMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
