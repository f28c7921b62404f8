#include "app/CommandLine.h"
#include "app/ProgramStart.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Asked for the command line: print it and end, before the application
    // object (which needs a display), the settings or a running instance
    // are touched.
    if (IsHelpRequest(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    QueltaApplication app(argc, argv);
    return RunQuelta(app);
}
