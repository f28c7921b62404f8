#include "app/CommandLine.h"

#include <filesystem>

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

std::string CommandLineProjectProblem(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = path.empty() ? fs::file_status(fs::file_type::not_found) : fs::status(path, ec);
    const char* what = nullptr;
    switch (status.type()) {
    case fs::file_type::regular: return {};
    case fs::file_type::directory: what = "a folder"; break;
    case fs::file_type::fifo: what = "a FIFO (named pipe)"; break;
    case fs::file_type::character:
    case fs::file_type::block: what = "a device"; break;
    case fs::file_type::socket: what = "a socket"; break;
    default: return "Project file specified in commandline not found!";
    }
    return "Project file specified in commandline: " + path + " is " + what + ", not a project file";
}
