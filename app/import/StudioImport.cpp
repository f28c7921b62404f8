#include "app/import/StudioImport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "core/base/IniFile.h"
#include "core/base/SafeFile.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The lines of a text file (CR, LF or CR LF), or nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& fileName)
{
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec))
        return std::nullopt;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The entry of a folder whose name matches in any letter case (the exact
// name first); nothing when the folder has none.
std::optional<fs::path> FindEntry(const fs::path& folder, const std::string& name, bool wantFolder)
{
    std::error_code ec;
    auto fits = [&](const fs::path& p) { return wantFolder ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec); };
    if (fits(folder / name))
        return folder / name;
    const std::string wanted = Lower(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (Lower(it->path().filename().string()) == wanted && fits(it->path()))
            return it->path();
    return std::nullopt;
}

// The build output in one folder: "<sub>/<name>", found in any letter case;
// the path as written when it does not exist.
struct TBuildFile {
    std::string Path;
    bool Exists = false;
};

TBuildFile FindBuildFile(const fs::path& projectFolder, const std::string& sub, const std::string& name)
{
    fs::path folder = projectFolder;
    if (!sub.empty()) {
        std::optional<fs::path> found = FindEntry(projectFolder, sub, true);
        if (!found)
            return {(projectFolder / sub / name).string(), false};
        folder = *found;
    }
    if (std::optional<fs::path> file = FindEntry(folder, name, false))
        return {file->string(), true};
    return {(folder / name).string(), false};
}

// The lines of a new project file; Studio 5 files have an empty line
// before [AUTOPROGRAM] and before [PROJECT].
std::vector<std::string> ProjectLines(const TStudioProject& project)
{
    const bool eeprom = !project.EEPROMFile.empty();
    std::vector<std::string> lines = {"[CONFIG]", "HARDWARE=QUELTA-U", "PROGSPEED=2", "DEVICE=" + project.Device};
    if (eeprom)
        lines.push_back("EEPROMFILE=" + project.EEPROMFile);
    lines.push_back("FLASHFILE=" + project.HexFile);
    if (project.Studio5)
        lines.push_back("");
    for (const char* line : {"[AUTOPROGRAM]", "0=True", "1=False", "2=False", "3=True", "4=False", "5=False",
                             "6=True", "7=True"})
        lines.push_back(line);
    lines.push_back(eeprom ? "8=true" : "8=false");
    lines.push_back(eeprom ? "9=true" : "9=false");
    for (const char* line : {"10=False", "11=False", "12=True"})
        lines.push_back(line);
    if (project.Studio5)
        lines.push_back("");
    lines.push_back("[PROJECT]");
    lines.push_back("Version=2");
    return lines;
}

std::string OutputFileName(const std::string& ideProject)
{
    return StudioProjectsFolder() + fs::path(ideProject).stem().string() + ".prj";
}

}  // namespace

std::string StudioProjectsFolder()
{
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
    }
    return (base / "zarvo" / "QUELTA-U" / "Studio Projects").string() + "/";
}

std::string StudioDeviceName(const std::vector<std::string>& lines, bool studio6)
{
    static const std::string open = "<avrdevice>";
    static const std::string close = "</avrdevice>";
    std::string name;
    for (const std::string& line : lines) {
        const size_t at = line.find(open);
        if (at == std::string::npos)
            continue;
        name = line.substr(at + open.size());
        name = name.substr(0, name.find(close));
        break;
    }
    const size_t lastDigit = name.find_last_of("0123456789");
    name = lastDigit == std::string::npos ? std::string() : name.substr(0, lastDigit + 1);
    if (studio6)
        for (size_t at = name.find("at"); at != std::string::npos; at = name.find("at", at + 2))
            name.replace(at, 2, "AT");
    return name;
}

bool IsStudio5Project(const std::string& fileName)
{
    const std::string lower = Lower(fileName);
    return Contains(lower, ".avrasmproj") || Contains(lower, ".avrgccproj");
}

TStudioProject Studio5Project(const std::string& fileName)
{
    std::optional<std::vector<std::string>> lines = ReadTextLines(fileName);
    if (!lines)
        throw EStudioImport("Unable to open AVRStudio project file " + fileName);
    TStudioProject project;
    project.Studio5 = true;
    project.Device = StudioDeviceName(*lines, false);

    const fs::path folder = fs::path(fileName).parent_path();
    const std::string stem = fs::path(fileName).stem().string();
    std::string sub = "debug";
    if (Contains(Lower(fileName), ".avrasmproj")) {
        // An assembler build may leave its files beside the project.
        if (FindBuildFile(folder, "", stem + ".hex").Exists || !FindBuildFile(folder, sub, stem + ".hex").Exists)
            sub.clear();
    }
    project.HexFile = FindBuildFile(folder, sub, stem + ".hex").Path;
    const TBuildFile eeprom = FindBuildFile(folder, sub, stem + ".eep");
    if (eeprom.Exists)
        project.EEPROMFile = eeprom.Path;
    project.ProjectFile = OutputFileName(fileName);
    return project;
}

bool Studio6Project(const std::string& fileName, TStudioProject& project, std::string& error)
{
    std::optional<std::vector<std::string>> lines = ReadTextLines(fileName);
    if (!lines) {
        error = "Unable to open AVRStudio project file\r" + fileName;
        return false;
    }
    TStudioProject converted;
    converted.Device = StudioDeviceName(*lines, true);

    const fs::path folder = fs::path(fileName).parent_path();
    const std::string stem = fs::path(fileName).stem().string();
    const std::vector<std::string> subs = Contains(fileName, ".asmproj")
                                              ? std::vector<std::string>{"debug", "release"}
                                              : std::vector<std::string>{"default", "debug", "release"};
    TBuildFile hex;
    std::string chosen;
    for (const std::string& sub : subs) {
        hex = FindBuildFile(folder, sub, stem + ".hex");
        chosen = sub;
        if (hex.Exists)
            break;
    }
    if (!hex.Exists) {
        error = "Unable to find HEX file " + hex.Path + "\r\rAre you sure you built it with Hex file output on?\r\r" +
                "Closing QUELTA-U";
        return false;
    }
    converted.HexFile = hex.Path;
    const TBuildFile eeprom = FindBuildFile(folder, chosen, stem + ".eep");
    if (eeprom.Exists)
        converted.EEPROMFile = eeprom.Path;
    converted.ProjectFile = OutputFileName(fileName);
    project = converted;
    return true;
}

std::string StudioProjectText(const TStudioProject& project, const std::string& existing)
{
    TIniFile file = TIniFile::FromText(existing);
    if (!file.SectionExists("CONFIG")) {
        std::string text;
        for (const std::string& line : ProjectLines(project))
            text += line + "\r\n";
        return text;
    }
    // The user's project: what the IDE's build decides is brought up to
    // date, the rest stays as the user saved it.
    file.WriteString("CONFIG", "HARDWARE", "QUELTA-U");
    file.WriteString("CONFIG", "DEVICE", project.Device);
    if (project.EEPROMFile.empty())
        file.DeleteKey("CONFIG", "EEPROMFILE");
    else
        file.WriteString("CONFIG", "EEPROMFILE", project.EEPROMFile);
    file.WriteString("CONFIG", "FLASHFILE", project.HexFile);
    const bool eeprom = !project.EEPROMFile.empty();
    for (const char* step : {"8", "9"}) {
        const std::string now = file.ReadString("AUTOPROGRAM", step, "?");
        if (now == "true" || now == "false")
            file.WriteString("AUTOPROGRAM", step, eeprom ? "true" : "false");
    }
    return file.Text();
}

std::string CheckStudioProjectWritable(const TStudioProject& project)
{
    const std::string& path = project.ProjectFile;
    const std::string failed = "Unable to create Zarvo project file " + path + ": ";
    std::string existing;
    try {
        CheckSaveTarget(path);
        // As the write reads it: through the folder the save would hold.
        TIniFileEdit{fs::path(path)}.Read(existing);
    } catch (const ESaveError& e) {
        throw EStudioImport(failed + e.Cause());
    } catch (const std::exception& e) {
        throw EStudioImport(failed + e.what());
    }
    std::string converted = StudioProjectText(project, existing);
    if (converted == existing)
        return converted;
    // The new file is made beside the old one and renamed over it.
    fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path())
        folder = folder.parent_path();
    if (ReadOnlyForUser(folder.string()))
        throw EStudioImport(failed + "the folder " + folder.string() + " is read-only");
    return converted;
}

void WriteStudioProject(const TStudioProject& project)
{
    const std::string& path = project.ProjectFile;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    try {
        // Read from the folder the save writes into (one walk of the path).
        TIniFileEdit edit{fs::path(path)};
        std::string existing;
        edit.Read(existing);
        const std::string text = StudioProjectText(project, existing);
        if (text != existing)
            edit.Write(text);
    } catch (const std::exception&) {
        throw EStudioImport("Unable to create Zarvo project file " + path);
    }
}

std::string ConvertStudioProject(const std::string& fileName)
{
    const TStudioProject project = Studio5Project(fileName);
    WriteStudioProject(project);
    return project.ProjectFile;
}

bool ImportStudio6Project(std::string& fileName, std::string& error)
{
    TStudioProject project;
    if (!Studio6Project(fileName, project, error))
        return false;
    try {
        WriteStudioProject(project);
    } catch (const EStudioImport& e) {
        error = e.what();
        return false;
    }
    fileName = project.ProjectFile;
    return true;
}
