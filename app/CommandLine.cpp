#include "app/CommandLine.h"

#include <algorithm>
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

TProjectLookup FindCommandLineProject(const std::string& path, const std::string& startFolder,
                                      const std::string& programDir)
{
    namespace fs = std::filesystem;
    TProjectLookup lookup;
    if (path.empty())
        return lookup;
    const fs::path given(path);
    std::vector<fs::path> places;
    if (given.is_absolute()) {
        places.push_back(given);
    } else {
        places.push_back(fs::path(startFolder) / given);
        if (!given.has_parent_path() && !programDir.empty())
            places.push_back(fs::path(programDir) / given);
    }
    for (const fs::path& place : places) {
        // "./" parts go; ".." stays for the system to follow, through links as cd does.
        fs::path tidy;
        for (const fs::path& part : place)
            if (part != ".")
                tidy /= part;
        std::string looked = tidy.string();
        if (std::find(lookup.Looked.begin(), lookup.Looked.end(), looked) == lookup.Looked.end())
            lookup.Looked.push_back(std::move(looked));
    }
    lookup.Path = lookup.Looked.front();
    for (const std::string& looked : lookup.Looked) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(looked, ec))) {
            lookup.Path = looked;
            break;
        }
    }
    return lookup;
}

std::string CommandLineProjectProblem(const TProjectLookup& lookup)
{
    namespace fs = std::filesystem;
    const std::string& path = lookup.Path;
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
    default: {
        std::string problem = "Project file specified in commandline not found!";
        for (size_t i = 0; i < lookup.Looked.size(); ++i)
            problem += (i == 0 ? "Looked in: " : ", ") + lookup.Looked[i];
        return problem;
    }
    }
    return "Project file specified in commandline: " + path + " is " + what + ", not a project file";
}
