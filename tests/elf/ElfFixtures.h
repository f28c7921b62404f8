// The ELF files of the tests, built from the C sources in fixtures/ with
// avr-gcc when a test program starts, and what avr-objcopy itself makes of
// them as raw binary files: the reference the loaded images are compared with.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/process/WinExecAndWait.h"

namespace elftest {

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a tool; a failure fails the test with what the tool printed.
inline void Run(const std::vector<std::string>& args, const fs::path& folder)
{
    const fs::path messages = folder / "tool-messages.txt";
    int exitCode = -1;
    const int started = WinExecAndWait(args, kShowHidden, &exitCode, messages.string());
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    ASSERT_EQ(started, -1) << "could not start " << line;
    ASSERT_EQ(exitCode, 0) << line << "\n" << ReadText(messages);
}

struct TFixture {
    fs::path Elf;
    std::vector<uint8_t> Flash;   // avr-objcopy -O binary of the program memory, from its lowest address on
    std::vector<uint8_t> EEPROM;  // of the .eeprom section; empty when none
    std::vector<uint8_t> Fuses;   // of the .fuse section; empty when none
    std::vector<uint8_t> Lock;    // of the .lock section; empty when none
};

// Builds fixtures/<source>.c for a device into Folder/<name>.elf.
inline TFixture Build(const fs::path& folder, const std::string& name, const std::string& source,
                      const std::string& mcu, const std::vector<std::string>& extra = {})
{
    TFixture fixture;
    fixture.Elf = folder / (name + ".elf");
    std::vector<std::string> gcc = {"avr-gcc", "-mmcu=" + mcu, "-Os"};
    gcc.insert(gcc.end(), extra.begin(), extra.end());
    gcc.insert(gcc.end(), {"-o", fixture.Elf.string(), std::string(ELF_FIXTURES) + "/" + source + ".c"});
    Run(gcc, folder);
    const fs::path flash = folder / (name + ".flash.bin");
    Run({"avr-objcopy", "-O", "binary", "--gap-fill", "0xff", "-R", ".eeprom", "-R", ".fuse", "-R", ".lock", "-R",
         ".signature", "-R", ".user_signatures", fixture.Elf.string(), flash.string()},
        folder);
    fixture.Flash = ReadBytes(flash);
    const fs::path eeprom = folder / (name + ".eeprom.bin");
    Run({"avr-objcopy", "-O", "binary", "-j", ".eeprom", fixture.Elf.string(), eeprom.string()}, folder);
    fixture.EEPROM = ReadBytes(eeprom);
    for (auto [section, bytes] : {std::pair{".fuse", &fixture.Fuses}, std::pair{".lock", &fixture.Lock}}) {
        const fs::path file = folder / (name + section + ".bin");
        Run({"avr-objcopy", "-O", "binary", "-j", section, fixture.Elf.string(), file.string()}, folder);
        *bytes = ReadBytes(file);
    }
    return fixture;
}

// A folder of its own for one test program, removed at its end.
class TTempFolder {
public:
    TTempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quelta-elftest-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~TTempFolder()
    {
        std::error_code ec;
        if (!FPath.empty())
            fs::remove_all(FPath, ec);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// Replaces PATH for its lifetime.
class TPathOverride {
public:
    explicit TPathOverride(const std::string& path)
    {
        const char* old = std::getenv("PATH");
        FHad = old != nullptr;
        if (old)
            FOld = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~TPathOverride()
    {
        if (FHad)
            setenv("PATH", FOld.c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    bool FHad = false;
    std::string FOld;
};

// A stand-in for the converter: a shell script named avr-objcopy in Folder
// that prints Message to standard error and ends with ExitCode.
inline void FakeConverter(const fs::path& folder, const std::string& message, int exitCode)
{
    fs::create_directories(folder);
    const fs::path script = folder / "avr-objcopy";
    WriteText(script, "#!/bin/sh\necho '" + message + "' >&2\nexit " + std::to_string(exitCode) + "\n");
    fs::permissions(script, fs::perms::owner_all);
}

}  // namespace elftest
