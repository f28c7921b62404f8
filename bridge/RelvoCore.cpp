#include "bridge/RelvoCore.h"
#include "core/base/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("\\/");
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// FNV-1a over the name with ASCII letters in lower case, so that the names
// Windows takes for the same file share their temporaries.
std::uint32_t NameHash(const std::string& name)
{
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

} // namespace

std::string RelvoTemporaryPrefix(const std::string& fileName)
{
    static const char digits[] = "0123456789abcdef";
    std::string prefix = ".relvo-";
    const std::uint32_t hash = NameHash(fileName);
    for (int shift = 28; shift >= 0; shift -= 4)
        prefix += digits[(hash >> shift) & 0xF];
    return prefix + "-";
}

bool IsRelvoTemporaryOf(const std::string& entryName, const std::string& fileName)
{
    const std::string_view entry = entryName;
    const std::string prefix = RelvoTemporaryPrefix(fileName);
    if (entry.size() == prefix.size() + RelvoTemporaryUniqueLength && entry.starts_with(prefix))
        return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), IsAlnum);

    const std::string legacy = "." + fileName + ".tmp";
    if (fileName.empty() || !entry.starts_with(legacy))
        return false;
    const std::string_view rest = entry.substr(legacy.size());
    const std::size_t cut = rest.find('_');
    return cut != std::string_view::npos && AllDigits(rest.substr(0, cut)) && AllDigits(rest.substr(cut + 1));
}

std::string RelvoReadOnlyText()
{
    return "The project file is read-only";
}

std::string RelvoNotRegularText()
{
    return "The project file is not a regular file";
}

std::string RelvoLinkRefusedText(const std::string& why)
{
    return "The project file is not written: " + why;
}

std::string RelvoNoFullPathText(const std::string& why)
{
    const std::string reason = "The build's files cannot be named by their full paths: ";
    return reason + "the folder relvo was started in cannot be read back (" + why + ")";
}

namespace {

// What stands at the project file's place, by its text.
enum class TExisting { Blank, Project, Other };

TExisting LookAt(const std::string& text)
{
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    bool blank = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        const std::string_view line = TrimBlanks(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty())
            continue;
        blank = false;
        const std::size_t close = line.find(']');
        if (line.front() != '[' || close == std::string_view::npos)
            continue;
        std::string name(TrimBlanks(line.substr(1, close - 1)));
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (name == "CONFIG" || name == "PROJECT" || name == "AUTOPROGRAM" || name == "CALIBRATION")
            return TExisting::Project;
    }
    return blank ? TExisting::Blank : TExisting::Other;
}

} // namespace

bool RelvoIsProjectText(const std::string& text)
{
    return LookAt(text) != TExisting::Other;
}

std::string RelvoNotProjectText()
{
    return "The file is not a project file (it has no [CONFIG], [PROJECT] or [AUTOPROGRAM] section) and was left "
           "as it is";
}

std::string RelvoTooLargeText()
{
    return "The file is larger than a project file (" + std::to_string(RelvoProjectCheckLength >> 20)
        + " MiB) and was left as it is";
}

bool RelvoIsHelpRequest(const std::vector<std::string>& args)
{
    return args.size() == 1 && args[0] == "--help";
}

std::string RelvoUsageText()
{
    return "Usage: relvo <programmer application> <device> <project file>\n"
           "\n"
           "Writes the project file for the IDE's build output and runs the programmer\n"
           "application on it, waiting until it ends.\n"
           "\n"
           "  <programmer application>  its program name without \".exe\", in relvo's own\n"
           "                            folder (QUELTA-U)\n"
           "  <device>                  the device as the IDE names it (ATMEGA128)\n"
           "  <project file>            the project file to write (C:\\PROJ\\blink.prj);\n"
           "                            the build output is looked for beside it\n"
           "                            (blink.hex, blink.eep) or in its \"default\" folder.\n"
           "                            An existing project file keeps its settings: only\n"
           "                            HARDWARE, DEVICE, EEPROMFILE and FLASHFILE change.\n"
           "                            An existing file that is not a project file is\n"
           "                            left as it is.\n"
           "\n"
           "Exit status 0 when the programmer application ran and ended by itself, 1 when\n"
           "nothing could be started or it was ended by a signal.\n";
}

std::string RelvoDeviceName(const std::string& ideName)
{
    std::string name = ideName;
    ReplaceAll(name, "MEGA", "mega");
    ReplaceAll(name, "TINY", "tiny");
    while (!name.empty() && (name.back() < '0' || name.back() > '9'))
        name.pop_back();
    return name;
}

std::string RelvoProjectFolder(const std::string& path)
{
    std::size_t last = LastSeparator(path);
    if (last == std::string::npos)
        return {};
    const std::string folder = path.substr(0, last + 1);

    // The plug-in joins a folder that may already end in a separator with
    // one more; make such doubles single but keep a UNC path's leading pair.
    std::string out;
    std::size_t i = 0;
    if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
        out = folder.substr(0, 2);
        i = 2;
    }
    for (; i < folder.size(); ++i) {
        if (IsSeparator(folder[i]) && !out.empty() && IsSeparator(out.back()))
            continue;
        out += folder[i];
    }
    return out;
}

std::string RelvoFileName(const std::string& path)
{
    std::size_t last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string RelvoChangeExtension(const std::string& path, const std::string& ext)
{
    std::size_t nameStart = LastSeparator(path);
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + ext;
    return path.substr(0, dot) + ext;
}

bool RelvoEndedAbnormally(std::uint32_t windowsExitCode)
{
    return windowsExitCode >= 0x80000000u;
}

RelvoPlan PlanRelvoRun(const std::vector<std::string>& args, const RelvoPlatform& platform)
{
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };

    RelvoPlan plan;
    plan.hardware = arg(0);
    plan.projectFile = arg(2);

    // Without a device the IDE's empty name vanishes from the command line
    // and the project path moves into its place; started with an argument
    // vector, the empty name stays as an empty argument.
    if ((args.size() > 1 && args[1].empty()) || arg(1).find('.') != std::string::npos) {
        plan.action = RelvoPlan::Action::NoDevice;
        return plan;
    }

    plan.device = RelvoDeviceName(arg(1));
    plan.projectFolder = RelvoProjectFolder(plan.projectFile);

    plan.hexFile = RelvoChangeExtension(plan.projectFile, ".hex");
    plan.eepromFile = RelvoChangeExtension(plan.projectFile, ".eep");
    if (!platform.FileExists(plan.eepromFile))
        plan.eepromFile.clear();

    if (!platform.FileExists(plan.hexFile)) {
        // The IDE's default build folder.
        const std::string buildFolder = plan.projectFolder + "default" + platform.Separator();
        const std::string name = RelvoFileName(plan.projectFile);
        plan.hexFile = buildFolder + RelvoChangeExtension(name, ".hex");
        plan.eepromFile = buildFolder + RelvoChangeExtension(name, ".eep");
        if (!platform.FileExists(plan.hexFile)) {
            plan.hexFile.clear();
            plan.eepromFile.clear();
        } else if (!platform.FileExists(plan.eepromFile)) {
            plan.eepromFile.clear();
        }
    }

    plan.action = plan.hexFile.empty() ? RelvoPlan::Action::NoHexFile : RelvoPlan::Action::RunProgrammer;
    for (std::string* file : { &plan.hexFile, &plan.eepromFile }) {
        std::string full;
        if (!file->empty() && plan.noFullPath.empty() && platform.FullPath(*file, full, plan.noFullPath))
            *file = full;
    }
    return plan;
}

std::string RelvoProjectText(const RelvoPlan& plan, const std::string& existing)
{
    if (LookAt(existing) == TExisting::Project) {
        // The user's project: what the IDE decides is brought up to date,
        // the rest (fuses, lock byte, serial numbers, steps) stays.
        TIniFile project = TIniFile::FromText(existing);
        project.WriteString("CONFIG", "HARDWARE", plan.hardware);
        project.WriteString("CONFIG", "DEVICE", plan.device);
        project.WriteString("CONFIG", "EEPROMFILE", plan.eepromFile);
        project.WriteString("CONFIG", "FLASHFILE", plan.hexFile);
        return project.Text();
    }
    const bool eeprom = !plan.eepromFile.empty();
    const std::vector<std::string> lines = {
        "[AUTOPROGRAM]",
        "0=True",
        "1=False",
        "2=False",
        "3=True",
        "4=False",
        "5=False",
        "6=True",
        "7=True",
        eeprom ? "8=true" : "8=false",
        eeprom ? "9=true" : "9=false",
        "10=False",
        "11=False",
        "12=True",
        "[CONFIG]",
        "HARDWARE=" + plan.hardware,
        "DEVICE=" + plan.device,
        "EEPROMFILE=" + plan.eepromFile,
        "FLASHFILE=" + plan.hexFile,
        "[PROJECT]",
        "Version=2",
        "PROGSPEED=2",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string RelvoNoDeviceText()
{
    return "QUELTA-U\rNo Device set in AVRStudio\rPlease set device in AVRStudio Project\r \r"
           "Debug -> Select Platform and Device";
}

std::string RelvoNoHexFileText(const RelvoPlan& plan)
{
    return "QUELTA-U\rNo HEX File (" + RelvoChangeExtension(RelvoFileName(plan.projectFile), ".hex")
        + ") found in AVRStudio project folder\r" + plan.projectFolder + " (or Default sub-folder)\r"
        + "Build Project First (F7)";
}

std::string RelvoWriteErrorText(const std::string& systemError, const std::string& projectFile)
{
    return systemError + "\rUnable to create project file\r" + projectFile;
}

std::string RelvoStartErrorText(const std::string& program)
{
    return "QUELTA-U\rUnable to start the programmer application\r" + program;
}

std::string RelvoKilledText(const std::string& program)
{
    return "QUELTA-U\rThe programmer application was ended by a signal\r" + program;
}

std::vector<std::string> RelvoProgrammerCommand(const RelvoPlan& plan, const RelvoPlatform& platform)
{
    return { platform.OwnFolder() + plan.hardware + platform.ExecutableSuffix(), "PROJECT=" + plan.projectFile };
}

bool RelvoPlatform::UpdateFile(const std::string& path, std::size_t limit, const FileUpdate& update,
    std::string& error)
{
    std::string existing, text;
    return ReadFileStart(path, limit, existing, error) && update(existing, text, error)
        && WriteFile(path, text, error);
}

int RunRelvo(const std::vector<std::string>& args, RelvoPlatform& platform)
{
    platform.ShowConsole();

    const RelvoPlan plan = PlanRelvoRun(args, platform);
    switch (plan.action) {
    case RelvoPlan::Action::NoDevice:
        platform.ShowMessage(RelvoPlatform::MessageKind::Warning, RelvoNoDeviceText());
        return 1;
    case RelvoPlan::Action::NoHexFile:
        platform.ShowMessage(RelvoPlatform::MessageKind::Error, RelvoNoHexFileText(plan));
        return 1;
    case RelvoPlan::Action::RunProgrammer:
        break;
    }

    // Only a project file is written over: the IDE's own project or any
    // other file named by mistake is left as it is. A project file is read
    // whole, to be brought up to date.
    auto cannotWrite = [&](const std::string& cause) {
        platform.ShowMessage(RelvoPlatform::MessageKind::Error, RelvoWriteErrorText(cause, plan.projectFile));
        return 1;
    };
    if (!plan.noFullPath.empty())
        return cannotWrite(plan.noFullPath);
    const auto update = [&plan](const std::string& existing, std::string& text, std::string& cause) {
        if (existing.size() > RelvoProjectCheckLength)
            cause = RelvoTooLargeText();
        else if (!RelvoIsProjectText(existing))
            cause = RelvoNotProjectText();
        else
            try {
                text = RelvoProjectText(plan, existing);
                return true;
            } catch (const EIniError& e) {
                cause = e.Message;
            }
        return false;
    };
    std::string error;
    if (!platform.UpdateFile(plan.projectFile, RelvoProjectCheckLength + 1, update, error))
        return cannotWrite(error);

    const std::vector<std::string> command = RelvoProgrammerCommand(plan, platform);
    switch (platform.StartAndWait(command)) {
    case RelvoPlatform::RunEnd::NotStarted:
        platform.ShowMessage(RelvoPlatform::MessageKind::Error, RelvoStartErrorText(command.front()));
        return 1;
    case RelvoPlatform::RunEnd::Killed:
        platform.ShowMessage(RelvoPlatform::MessageKind::Error, RelvoKilledText(command.front()));
        return 1;
    case RelvoPlatform::RunEnd::Ended:
        break;
    }
    return 0;
}
