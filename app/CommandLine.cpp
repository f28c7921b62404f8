#include "app/CommandLine.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    TCommandLine cl;
    if (arguments.empty())
        return cl;
    cl.P1 = arguments.front();
    if (auto eq = cl.P1.find('='); eq != std::string::npos) {
        cl.HasEquals = true;
        cl.Project = cl.P1.substr(eq + 1);
    } else {
        cl.Project = cl.P1;
        cl.Studio6 = IsStudio6Call(cl.P1);
    }
    return cl;
}

bool IsStudio6Call(const std::string& path)
{
    return path.find(".asmproj") != std::string::npos || path.find(".cproj") != std::string::npos;
}

std::string ResolveProjectPath(const std::string& path, const std::string& programDir)
{
    if (path.empty() || path.find('/') != std::string::npos || programDir.empty())
        return path;
    return programDir.back() == '/' ? programDir + path : programDir + "/" + path;
}
