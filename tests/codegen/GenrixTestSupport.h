// Helpers of Genrix's tests: a wizard run without windows, and the AVR
// toolchains that must accept the generated files.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codegen/Gencode.h"
#include "codegen/Newfrom.h"

namespace genrix_test {

// A fresh temporary folder, removed by the destructor.
class TTempDir {
public:
    TTempDir();
    // In base instead of the system's temporary folder (a memory-backed
    // folder keeps tests that save many small files fast).
    explicit TTempDir(const std::filesystem::path& base);
    ~TTempDir();
    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// A prepared wizard as the run sequence leaves it before it is shown.
struct TWizardRun {
    std::unique_ptr<TAVRAPP> Wizard;
    std::vector<std::string> Messages;
};

TWizardRun MakeWizard(uint16_t device, const std::string& folder, bool assembler = false);

// Sets a control as a user would and runs its handler.
void Tick(TAVRAPP& w, const std::string& name, bool on = true);
void Choose(TAVRAPP& w, const std::string& name, int index);
void ChooseList(TAVRAPP& w, const std::string& name, int index);
void Type(TAVRAPP& w, const std::string& name, const std::string& text);

// Next from the start page through every page to Finish; the save dialog
// answers outputFile. Returns the pages visited, the final page last.
std::vector<int> RunToFinish(TAVRAPP& w, const std::string& outputFile);

// A wizard for the device with its settings in dir, the choices setup makes,
// then Next to Finish with the output saved as out.c or out.asm in dir.
TWizardRun RunChoices(uint16_t device, const TTempDir& dir, bool assembler, void (*setup)(TAVRAPP&));

// Generated text with CR LF line ends.
std::string Generate(const TAVRAPP& w);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Runs a program (no shell) and returns its exit code; output collects
// stdout and stderr.
int RunProgram(const std::vector<std::string>& argv, std::string& output);

// Builds C text for the device with avr-gcc and avr-libc, warnings as errors.
// Returns "" on success, else the compiler's output.
std::string BuildC(const std::string& cText, uint16_t device, const TTempDir& dir);
// Assembles with avra (ATmega8515, ATmega16) -- any error or warning fails --
// and, for every device, with GNU avr-as on the same source turned into GNU
// syntax. Returns "" on success, else the tools' output.
std::string BuildAsm(const std::string& asmText, uint16_t device, const TTempDir& dir);

// Links the generated text into a program for the device (C with avr-libc's
// start-up, assembler as it stands from address 0), with linkArgs added to
// the compiler's command line. Returns "" on success, else the tools'
// output; elf receives the program's path.
std::string LinkProgram(const std::string& text, bool assembler, uint16_t device, const TTempDir& dir,
                        std::string& elf, const std::vector<std::string>& linkArgs = {});

// Folder of the test data.
std::filesystem::path DataDir();

} // namespace genrix_test
