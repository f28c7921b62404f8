// Relvo's Windows platform (run under Wine), through a whole run of Relvo
// with the programmer's start and the message boxes recorded: a project file
// with the read-only attribute is refused and left as it was, and so is a
// file that is not a project file; a save removes the temporaries that
// killed runs left beside its file, but neither a save in progress (its
// temporary held open) nor anything that is not ours; and the platform tells
// a program that ended by itself from one ended by an unhandled exception;
// a project named relative to Relvo's folder names its build by full path.
//
//   relvo_check <scratch folder> <stand-in program>

#include "bridge/RelvoSystem.h"
#include "tests/process/win32/WinCheck.h"

#include <set>

using wincheck::Narrow;
using wincheck::ReadWholeFile;
using wincheck::Widen;

namespace {

// The system's platform with message boxes and the programmer's start
// recorded instead.
class RecordingPlatform : public RelvoPlatform {
public:
    std::unique_ptr<RelvoPlatform> system = MakeSystemRelvoPlatform();
    std::vector<std::string> messages;
    int starts = 0;

    char Separator() const override { return system->Separator(); }
    std::string ExecutableSuffix() const override { return system->ExecutableSuffix(); }
    std::string OwnFolder() const override { return system->OwnFolder(); }
    void ShowConsole() override {}
    bool FileExists(const std::string& path) const override { return system->FileExists(path); }
    bool FullPath(const std::string& path, std::string& full, std::string& error) const override
    {
        return system->FullPath(path, full, error);
    }
    bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text,
        std::string& error) const override
    {
        return system->ReadFileStart(path, limit, text, error);
    }
    bool WriteFile(const std::string& path, const std::string& text, std::string& error) override
    {
        return system->WriteFile(path, text, error);
    }
    void ShowMessage(MessageKind, const std::string& text) override { messages.push_back(text); }
    RunEnd StartAndWait(const std::vector<std::string>&) override
    {
        ++starts;
        return RunEnd::Ended;
    }
};

void WriteWholeFile(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    CHECK(file != INVALID_HANDLE_VALUE && ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(file);
}

// The names in folder that start with a dot (temporaries and other hidden entries).
std::set<std::string> HiddenEntries(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileW(Widen(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != ".." && name.front() == '.')
            names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += name + " ";
    return out;
}

void ReadOnlyProjectFileIsLeftAsItIs(const std::string& folder)
{
    const std::string prj = folder + "\\Blink.prj";
    WriteWholeFile(folder + "\\Blink.hex", ":00000001FF\r\n");
    WriteWholeFile(prj, "[CONFIG]\r\nthe user's own project\r\n");
    CHECK(SetFileAttributesW(Widen(prj).c_str(), FILE_ATTRIBUTE_READONLY));

    RecordingPlatform platform;
    CHECK(RunRelvo({ "QUELTA-U", "ATMEGA16", prj }, platform) == 1);
    CHECK(platform.messages.size() == 1);
    if (!platform.messages.empty())
        CHECK_EQ(platform.messages[0], "The project file is read-only\rUnable to create project file\r" + prj);
    CHECK(platform.starts == 0);
    std::string text;
    CHECK(ReadWholeFile(prj, text));
    CHECK_EQ(text, "[CONFIG]\r\nthe user's own project\r\n");
    CHECK(GetFileAttributesW(Widen(prj).c_str()) & FILE_ATTRIBUTE_READONLY);
    CHECK_EQ(Joined(HiddenEntries(folder)), "");
}

void AFileThatIsNotAProjectFileIsLeftAsItIs(const std::string& folder)
{
    // The IDE's own project named in place of the project file.
    const std::string aps = folder + "\\Blink.aps";
    const std::string ideProject = "<?xml version=\"1.0\"?>\r\n<AVRStudio><MANAGEMENT><ProjectName>Blink"
                                   "</ProjectName></MANAGEMENT></AVRStudio>\r\n";
    WriteWholeFile(folder + "\\Blink.hex", ":00000001FF\r\n");
    WriteWholeFile(aps, ideProject);

    RecordingPlatform platform;
    CHECK(RunRelvo({ "QUELTA-U", "ATmega128", aps }, platform) == 1);
    CHECK(platform.messages.size() == 1);
    if (!platform.messages.empty())
        CHECK_EQ(platform.messages[0], RelvoNotProjectText() + "\rUnable to create project file\r" + aps);
    CHECK(platform.starts == 0);
    std::string text;
    CHECK(ReadWholeFile(aps, text));
    CHECK_EQ(text, ideProject);
    CHECK_EQ(Joined(HiddenEntries(folder)), "");
}

void StaleTemporariesGoLiveOnesAndOthersStay(const std::string& folder)
{
    const std::string prj = folder + "\\Blink.prj";
    WriteWholeFile(folder + "\\Blink.hex", ":00000001FF\r\n");
    const std::string prefix = RelvoTemporaryPrefix("Blink.prj");
    for (const std::string& stale : { prefix + "ab12z9", std::string(".Blink.prj.tmp312_0") })
        WriteWholeFile(folder + "\\" + stale, "left behind");
    const std::set<std::string> kept = {
        RelvoTemporaryPrefix("Other.prj") + "ab12z9",
        prefix + "ab12z",
        prefix + "ab12z9.bak",
        ".Blink.prj.tmp312_0.keep",
        prefix + "live01",
        prefix + "folder",
    };
    for (const std::string& name : kept)
        if (name != prefix + "live01" && name != prefix + "folder")
            WriteWholeFile(folder + "\\" + name, "keep me");
    CHECK(CreateDirectoryW(Widen(folder + "\\" + prefix + "folder").c_str(), nullptr));
    // Opened as a running save opens its temporary.
    HANDLE live = CreateFileW(Widen(folder + "\\" + prefix + "live01").c_str(), GENERIC_WRITE | DELETE,
        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(live != INVALID_HANDLE_VALUE);

    RecordingPlatform platform;
    CHECK(RunRelvo({ "QUELTA-U", "ATMEGA16", prj }, platform) == 0);
    CloseHandle(live);
    CHECK(platform.messages.empty());
    CHECK(platform.starts == 1);
    CHECK(wincheck::FileExists(prj));
    CHECK_EQ(Joined(HiddenEntries(folder)), Joined(kept));
}

// A project named relative to the folder Relvo runs in names its build by
// the build's full path, "." and doubled separators gone.
void ARelativeProjectNamesItsBuildByItsFullPath(const std::string& folder)
{
    CHECK(CreateDirectoryW(Widen(folder + "\\rel").c_str(), nullptr));
    WriteWholeFile(folder + "\\rel\\Blink.hex", ":00000001FF\r\n");
    wchar_t before[MAX_PATH];
    CHECK(GetCurrentDirectoryW(MAX_PATH, before) > 0);
    CHECK(SetCurrentDirectoryW(Widen(folder).c_str()));

    RecordingPlatform platform;
    CHECK(RunRelvo({ "QUELTA-U", "ATMEGA16", ".\\rel\\\\Blink.prj" }, platform) == 0);
    SetCurrentDirectoryW(before);
    CHECK(platform.messages.empty());
    CHECK(platform.starts == 1);
    std::string text;
    CHECK(ReadWholeFile(folder + "\\rel\\Blink.prj", text));
    const std::string line = "\r\nFLASHFILE=" + folder + "\\rel\\Blink.hex\r\n";
    if (text.find(line) == std::string::npos)
        std::printf("project file without%s:\n%s\n", line.c_str(), text.c_str());
    CHECK(text.find(line) != std::string::npos);
}

// The stand-in ends with the exit code in PROBE_EXIT_CODE.
void HowAProgramEndedIsTold(const std::string& probe)
{
    using RunEnd = RelvoPlatform::RunEnd;
    std::unique_ptr<RelvoPlatform> system = MakeSystemRelvoPlatform();
    const std::pair<const wchar_t*, RunEnd> cases[] = {
        { L"0", RunEnd::Ended },
        { L"3", RunEnd::Ended },
        { L"-1073741819", RunEnd::Killed }, // 0xC0000005, an access violation
        { L"-1073741510", RunEnd::Killed }, // 0xC000013A, Ctrl+C
    };
    for (const auto& [code, end] : cases) {
        CHECK(SetEnvironmentVariableW(L"PROBE_EXIT_CODE", code));
        const RunEnd got = system->StartAndWait({ probe });
        if (got != end)
            std::printf("PROBE_EXIT_CODE=%ls: ended as %d\n", code, static_cast<int>(got));
        CHECK(got == end);
    }
    SetEnvironmentVariableW(L"PROBE_EXIT_CODE", nullptr);
    CHECK(system->StartAndWait({ probe + ".missing.exe" }) == RunEnd::NotStarted);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::printf("usage: relvo_check <scratch folder> <stand-in program>\n");
        return 2;
    }
    const std::string scratch = Narrow(argv[1]);
    const std::string readOnly = scratch + "\\read only", stale = scratch + "\\stale temporaries";
    const std::string notProject = scratch + "\\not a project", relative = scratch + "\\relative";
    CHECK(CreateDirectoryW(Widen(readOnly).c_str(), nullptr));
    CHECK(CreateDirectoryW(Widen(stale).c_str(), nullptr));
    CHECK(CreateDirectoryW(Widen(notProject).c_str(), nullptr));
    CHECK(CreateDirectoryW(Widen(relative).c_str(), nullptr));
    ReadOnlyProjectFileIsLeftAsItIs(readOnly);
    AFileThatIsNotAProjectFileIsLeftAsItIs(notProject);
    StaleTemporariesGoLiveOnesAndOthersStay(stale);
    ARelativeProjectNamesItsBuildByItsFullPath(relative);
    HowAProgramEndedIsTold(Narrow(argv[2]));
    return wincheck::Finish();
}
