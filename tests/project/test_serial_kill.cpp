// A production line killed with SIGKILL at random moments and restarted,
// again and again, in real processes: every start reads the stored number as
// the program does, counts it up board after board (a few boards fail and
// give their number back), and some starts end on their own without saving
// the project. No number may reach two boards, whether the number lives in a
// project file or, without a project, in the environment settings.
#include "app/project/ProjectFile.h"
#include "app/project/SerialNumbers.h"
#include "core/base/IniFile.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "core/image/Hexlist2.h"
#include "KillLoop.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string Global = RegistryRoot + "\\GLOBAL";

enum class TKeptIn { ProjectFile, Environment };

struct TLoopFigures {
    int Starts = 0;
    int Kills = 0;
    int Exits = 0;  // starts that ended on their own, without a save
    int Boards = 0;
    int Failed = 0;  // boards that gave their number back
    int Kept = 0;    // boards that keep their number
    int Distinct = 0;
    std::vector<uint32_t> Twice;
    uint32_t Highest = 0;
};

// One start of the production line; ends with _exit(0) after some boards,
// as an Exit without Save Project.
void ProductionLine(TKeptIn keptIn, const fs::path& project, const fs::path& boardLog)
{
    // The start: the number as the program reads it.
    TISPSettings settings;
    TSerialNumbers serial;
    TSerialNumberStore store;
    if (keptIn == TKeptIn::ProjectFile) {
        LoadProjectSettings(settings, project.string());
        serial = ReadProjectValues(settings).Serial;
        store = [&](uint32_t number) { StoreProjectSerialNumber(project.string(), number); };
    } else {
        settings.LoadSettings(Global, false, SettingKindEnvironment);
        serial.Mode = smFlash;
        serial.SizeIndex = 2;
        serial.Location = 0x10;
        serial.Number = ReadEnvironmentSerialNumber(settings).value_or(0);
        store = [&](uint32_t number) {
            WriteEnvironmentSerialNumber(settings, number);
            settings.SaveSettings(Global, false, SettingKindEnvironment);
        };
    }
    THexList flash;
    flash.SetSize(0x100);
    const int fd = ::open(boardLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // One write per line: a kill never leaves half a line.
    auto log = [fd](char kind, uint32_t number) {
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%c %u\n", kind, number);
        if (::write(fd, line, static_cast<size_t>(n)) != n)
            ::_exit(3);
    };
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    const int boards = 5 + static_cast<int>(random() % 20);
    for (int board = 0; board < boards; ++board) {
        CountSerialNumberUp(serial, &flash, store);
        // The board is programmed with the number the image holds.
        uint32_t programmed = 0;
        for (int i = 0; i < serial.ByteCount(); ++i)
            programmed = programmed << 8 | flash.GetValue(static_cast<int>(serial.Location) + i);
        log('B', programmed);
        // Programming the board takes a while; most kills land here, after
        // the number is stored and before the board is complete.
        std::this_thread::sleep_for(std::chrono::microseconds(150 + random() % 200));
        if (random() % 8 == 0) {
            // Its verify fails: the run's roll-back gives the number back.
            log('F', programmed);
            CountSerialNumberDown(serial, &flash, store);
        }
    }
}

// Starts the line again and again, each start killed at a random moment
// once it is at work (every tenth one ends on its own); then reads what the
// boards got.
TLoopFigures KillLoop(TKeptIn keptIn, const fs::path& project, const fs::path& boardLog)
{
    std::error_code ec;
    uintmax_t logSize = 0;
    TKillPlan plan;
    plan.Starts = 200;
    plan.MaxWait = std::chrono::microseconds(2000);
    plan.LetFinishEvery = 10;
    // At work: its first board has its number.
    plan.Started = [&] {
        const uintmax_t size = fs::file_size(boardLog, ec);
        return !ec && size > logSize;
    };
    const TKillFigures kills = KillRepeatedly(
        plan, [&] { ProductionLine(keptIn, project, boardLog); },
        [&] { logSize = fs::exists(boardLog, ec) ? fs::file_size(boardLog, ec) : 0; });
    EXPECT_EQ(kills.Errors, 0) << "starts that failed";
    TLoopFigures figures;
    figures.Starts = kills.Starts;
    figures.Kills = kills.Kills;
    figures.Exits = kills.Exits;

    // Each failed board's number goes back to the line; every other board
    // keeps its number, killed half-way or not.
    std::map<uint32_t, int> kept;
    std::istringstream lines(ReadFile(boardLog));
    char kind = 0;
    uint32_t number = 0;
    while (lines >> kind >> number) {
        if (kind == 'B') {
            ++figures.Boards;
            ++kept[number];
        } else {
            ++figures.Failed;
            --kept[number];
        }
    }
    for (auto [n, count] : kept) {
        figures.Kept += count;
        figures.Distinct += count > 0;
        if (count > 1)
            figures.Twice.push_back(n);
        if (count > 0)
            figures.Highest = std::max(figures.Highest, n);
    }
    return figures;
}

void Report(const char* keptIn, const TLoopFigures& f)
{
    std::printf("[ serial kill loop, %s ] %d boards (%d failed and gave their number back), %d kept numbers, "
                "%d distinct; %d starts: %d killed, %d exited without saving\n",
                keptIn, f.Boards, f.Failed, f.Kept, f.Distinct, f.Starts, f.Kills, f.Exits);
    std::fflush(stdout);
}

void ExpectSound(const TLoopFigures& f)
{
    EXPECT_TRUE(f.Twice.empty()) << f.Twice.size() << " numbers went to two boards, the first "
                                 << (f.Twice.empty() ? 0 : f.Twice.front());
    EXPECT_EQ(f.Distinct, f.Kept);
    // The loop must have done its job: many kills, many boards.
    EXPECT_GE(f.Kills, f.Starts / 2);
    EXPECT_GE(f.Exits, f.Starts / 10);
    EXPECT_GE(f.Boards, f.Starts);
}

// The loops work in memory when they can: a kill loses nothing that was
// written, and the disk's flushes would make each board take far longer.
fs::path LoopFolder()
{
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                              : fs::temp_directory_path();
}

TEST(SerialNumberKillLoop, NoNumberTwiceWithTheNumberInTheProjectFile)
{
    TestFolder folder(LoopFolder());
    const fs::path project = folder / "line.prj";
    const std::string head = "; production line 3\r\n[CONFIG]\r\nDEVICE=ATmega128\r\nHARDWARE=QUELTA-U\r\n"
                             "FLASHFILE=/srv/line/board.hex\r\nSERIALNUMBER=";
    const std::string tail = "\r\nSERIALLOC=16\r\nSERIALMODE=1\r\nSERIALSIZE=2\r\n"
                             "[AUTOPROGRAM]\r\n0=True\r\n5=True\r\n6=True\r\n[Tester]\r\nStation=4\r\n"
                             "[PROJECT]\r\nVersion=2\r\n";
    WriteFile(project, head + "1000" + tail);

    const TLoopFigures f = KillLoop(TKeptIn::ProjectFile, project, folder / "boards.log");
    Report("project file", f);
    ExpectSound(f);

    // The file is whole, with the rest as it was, and the next board gets a new number.
    const std::string text = ReadFile(project);
    ASSERT_EQ(text.substr(0, head.size()), head);
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    uint32_t stored = 0;
    ASSERT_TRUE(ParseSerialNumber(text.substr(head.size(), text.size() - head.size() - tail.size()), sbDecimal, stored));
    EXPECT_GE(stored, f.Highest);
    EXPECT_GT(f.Highest, 1000u);
}

TEST(SerialNumberKillLoop, NoNumberTwiceWithTheNumberInTheEnvironment)
{
    TestFolder folder(LoopFolder());
    SetRegistryBaseFolder(folder / "config");
    {
        TISPSettings settings;
        settings.WriteSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(std::string("ATmega128")),
                              SettingKindEnvironment);
        WriteEnvironmentSerialNumber(settings, 5000);
        settings.SaveSettings(Global, false, SettingKindEnvironment);
    }

    const TLoopFigures f = KillLoop(TKeptIn::Environment, {}, folder / "boards.log");
    Report("environment", f);
    ExpectSound(f);

    TISPSettings settings;
    settings.LoadSettings(Global, false, SettingKindEnvironment);
    EXPECT_EQ(SettingToText(settings.ReadSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(std::string()))),
              "ATmega128");
    EXPECT_GE(ReadEnvironmentSerialNumber(settings).value_or(0), f.Highest);
    EXPECT_GT(f.Highest, 5000u);
    SetRegistryBaseFolder({});
}

}  // namespace
