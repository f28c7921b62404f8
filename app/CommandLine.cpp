#include "app/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Why a relative path names nothing: there is no folder to read it in.
const std::string FolderUnknown = "the folder QUELTA-U was started in cannot be read back";
}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& startFolder,
                              const std::string& programDir)
{
    TCommandLine cl;
    if (arguments.empty())
        return cl;
    cl.P1 = arguments.front();
    // "/home/ann/R=1k Teiler/mess.prj" is that file, not "1k Teiler/mess.prj".
    const auto namesFile = [&] {
        std::error_code ec;
        return std::filesystem::is_regular_file(FindCommandLineProject(cl.P1, startFolder, programDir).Path, ec);
    };
    if (auto eq = cl.P1.find('='); eq != std::string::npos && !namesFile()) {
        cl.HasEquals = true;
        cl.Project = cl.P1.substr(eq + 1);
    } else {
        cl.Project = cl.P1;
        cl.Studio6 = IsStudio6Call(cl.P1);
    }
    return cl;
}

bool IsHelpRequest(const std::vector<std::string>& arguments)
{
    return !arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h");
}

std::string UsageText()
{
    return "Usage: QUELTA-U [PROJECT=<project file> | <project file> | <IDE project>]\n"
           "       QUELTA-U --help\n"
           "\n"
           "Programs AVR microcontrollers in circuit through the USB programmer.\n"
           "\n"
           "  PROJECT=<project file>  load the project file at start (the text after the\n"
           "                          first \"=\" is taken as its name)\n"
           "  <project file>          the same, without \"PROJECT=\"\n"
           "  <IDE project>           an AVR Studio 5 (.avrasmproj, .avrgccproj) or Atmel\n"
           "                          Studio 6 (.asmproj, .cproj) project: turned into a\n"
           "                          project file, which is then loaded; it is written\n"
           "                          under ~/.local/share/zarvo/QUELTA-U/Studio Projects/\n"
           "                          ($XDG_DATA_HOME for ~/.local/share when it is set)\n"
           "  -h, --help              print this text and end\n"
           "\n"
           "Only the first argument is read. A relative path is looked for in the folder\n"
           "the program is started in, then beside the program; a path of an existing\n"
           "file is that file, even when it holds \"=\". Image files that a project names\n"
           "by relative paths are looked for beside the project. Without a project the\n"
           "last programmer type and device are selected and the target is detected.\n"
           "While QUELTA-U runs, a new start hands its project to the running window by\n"
           "its full path and ends; started in a folder that was deleted, it cannot hand\n"
           "over a relative path.\n"
           "\n"
           "Environment:\n"
           "  QUELTA_SIMULATOR=<device>  a simulated programmer and target (ATmega128, for\n"
           "                             one) in place of the USB programmer\n";
}

bool IsStudio6Call(const std::string& path)
{
    return path.find(".asmproj") != std::string::npos || path.find(".cproj") != std::string::npos;
}

TCurrentFolder ReadCurrentFolder()
{
    TCurrentFolder folder;
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) {
        const int error = errno;
        if (error == ENOENT)
            folder.Problem = "it was deleted";
        else if (error == ENAMETOOLONG || error == ERANGE)
            folder.Problem = "its path is longer than the system takes";
        else
            folder.Problem = std::strerror(error);
        return folder;
    }
    const std::string path = buffer;
    // Not "(unreachable)/..." or the like: a path that leads to this folder.
    struct stat here {}, named {};
    if (path.empty() || path.front() != '/')
        folder.Problem = "it cannot be reached from the root folder";
    else if (::stat(".", &here) != 0 || ::stat(path.c_str(), &named) != 0)
        folder.Problem = path + " cannot be read: " + std::strerror(errno);
    else if (here.st_dev != named.st_dev || here.st_ino != named.st_ino)
        folder.Problem = path + " leads to another folder now";
    else
        folder.Path = path;
    return folder;
}

THandOver ArgumentToHandOver(const std::string& argument, const TCurrentFolder& startFolder,
                             const std::string& programDir)
{
    const TCommandLine given = ParseCommandLine({argument}, startFolder.Path, programDir);
    if (given.Project.empty())
        return {argument, {}};
    const TProjectLookup lookup = FindCommandLineProject(given.Project, startFolder.Path, programDir);
    const std::string project = "The project \"" + argument + "\"";
    if (lookup.Path.empty())
        return {{}, project + " is named by a relative path, and " + FolderUnknown +
                        (startFolder.Problem.empty() ? "" : " (" + startFolder.Problem + ")") +
                        ": nothing was handed over to the running QUELTA-U"};
    const std::string handed =
        given.HasEquals ? argument.substr(0, argument.find('=') + 1) + lookup.Path : lookup.Path;
    // The running window reads it as a first start reads its argument: it
    // must come to the same file, in the same way.
    const TCommandLine reread = ParseCommandLine({handed}, startFolder.Path, programDir);
    if (reread.HasEquals != given.HasEquals || reread.Studio6 != given.Studio6 ||
        FindCommandLineProject(reread.Project, startFolder.Path, programDir).Path != lookup.Path)
        return {{}, project + " cannot be handed over to the running QUELTA-U: its full path " + lookup.Path +
                        " would be read as another name"};
    return {handed, {}};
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
    } else if (!fs::path(startFolder).is_absolute()) {
        // Read against this process's own folder it would name another file.
        lookup.Unresolved =
            "Project file specified in commandline: " + path + " is a relative path, and " + FolderUnknown;
        return lookup;
    } else {
        places.push_back(fs::path(startFolder) / given);
        if (!given.has_parent_path() && fs::path(programDir).is_absolute())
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
    if (!lookup.Unresolved.empty())
        return lookup.Unresolved;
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
