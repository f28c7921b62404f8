#include "tests/codegen/GenrixTestSupport.h"
#include "tests/base/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

extern char** environ;

namespace genrix_test {

TTempDir::TTempDir() : TTempDir(std::filesystem::temp_directory_path()) {}

TTempDir::TTempDir(const std::filesystem::path& base)
{
    std::random_device rd;
    for (;;) {
        FPath = base / ("genrix_test_" + std::to_string(rd()));
        if (std::filesystem::create_directory(FPath))
            break;
    }
}

TTempDir::~TTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

TWizardRun MakeWizard(uint16_t device, const std::string& folder, bool assembler)
{
    TWizardRun run;
    run.Wizard = std::make_unique<TAVRAPP>();
    TAVRAPP& w = *run.Wizard;
    auto* messages = &run.Messages;
    w.OnMessage = [messages](const std::string& text) { messages->push_back(text); };
    w.SetOutputFile(folder + "/AVROUT.C");
    w.SetOutputType(2);
    w.SetDevice(device);
    w.SetSettingsFile(folder + "/app.set");
    w.showSettings();
    w.FormActivate();
    if (assembler)
        Tick(w, "CorAssembler");
    return run;
}

void Tick(TAVRAPP& w, const std::string& name, bool on)
{
    w.Controls().SetChecked(name, on);
    w.UserClick(name);
}

void Choose(TAVRAPP& w, const std::string& name, int index)
{
    w.Controls().SetIndex(name, index);
    w.UserClick(name);
}

void ChooseList(TAVRAPP& w, const std::string& name, int index)
{
    w.Controls().SetIndex(name, index);
    w.UserChange(name);
}

void Type(TAVRAPP& w, const std::string& name, const std::string& text)
{
    w.Controls().SetText(name, text);
    w.UserChange(name);
}

std::vector<int> RunToFinish(TAVRAPP& w, const std::string& outputFile)
{
    w.OnSaveDialog = [outputFile](const std::string&, const std::string&) {
        return std::optional<std::string>(outputFile);
    };
    std::vector<int> pages;
    for (int guard = 0; guard < 40 && w.ModalResult() == 0; ++guard) {
        int before = w.ActivePage();
        w.TheNextButtonClick();
        if (w.ModalResult() != 0)
            break;
        if (w.ActivePage() == before)
            break; // refused
        pages.push_back(w.ActivePage());
    }
    return pages;
}

TWizardRun RunChoices(uint16_t device, const TTempDir& dir, bool assembler, void (*setup)(TAVRAPP&))
{
    TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
    setup(*run.Wizard);
    RunToFinish(*run.Wizard, dir.File(assembler ? "out.asm" : "out.c"));
    return run;
}

std::string Generate(const TAVRAPP& w)
{
    TCodeGen gen(w);
    gen.Build();
    std::string text;
    for (const std::string& line : gen.Lines)
        text += line + "\r\n";
    return text;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int RunProgram(const std::vector<std::string>& argv, std::string& output)
{
    char tmpl[] = "/tmp/genrix_out_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A build that has not ended in two minutes is stopped and fails.
    const bool ended = rc == 0 && WaitForChild(pid, status, std::chrono::minutes(2));
    close(fd);
    output = ReadFile(tmpl);
    unlink(tmpl);
    if (rc != 0)
        return -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static const char* Mcu(uint16_t device)
{
    return device == devATmega8515 ? "atmega8515" : device == devATmega8535 ? "atmega8535" : "atmega16";
}

std::string BuildC(const std::string& cText, uint16_t device, const TTempDir& dir)
{
    const std::string src = dir.File(std::string("gen_") + Mcu(device) + ".c");
    WriteFile(src, cText);
    std::string out;
    int rc = RunProgram({"avr-gcc", std::string("-mmcu=") + Mcu(device), "-Os", "-std=gnu99", "-Wall", "-Wextra",
                         "-Werror", src, "-o", dir.File("gen.elf")},
                        out);
    return rc == 0 ? std::string() : "avr-gcc failed (" + std::to_string(rc) + "):\n" + out;
}

// The same program in GNU as syntax: avr-libc's register names, 0x for $,
// byte addresses for .org, comments removed.
static std::string ToGnuAs(const std::string& asmText)
{
    std::string out = "#define __SFR_OFFSET 0\n#include <avr/io.h>\n";
    std::istringstream in(asmText);
    std::string line;
    const std::regex org(R"(^\s*\.org\s+\$([0-9A-Fa-f]+)\s*$)");
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find(".include") != std::string::npos)
            continue;
        size_t c = line.find(';');
        if (c != std::string::npos)
            line.erase(c);
        c = line.find("//");
        if (c != std::string::npos)
            line.erase(c);
        std::smatch m;
        if (std::regex_match(line, m, org)) {
            out += "\t.org 2*0x" + m[1].str() + "\n";
            continue;
        }
        out += std::regex_replace(line, std::regex(R"(\$([0-9A-Fa-f]+))"), "0x$1") + "\n";
    }
    return out;
}

std::string BuildAsm(const std::string& asmText, uint16_t device, const TTempDir& dir)
{
    std::string report;
    if (device != devATmega8535) { // avra 1.4 does not know the ATmega8535
        const std::string src = dir.File(std::string("gen_") + Mcu(device) + ".asm");
        WriteFile(src, asmText);
        std::string out;
        int rc = RunProgram({"avra", "-I", "/usr/share/avra", src}, out);
        bool clean = rc == 0 && out.find("Assembly complete with no errors") != std::string::npos &&
                     out.find("Warning") == std::string::npos && out.find("Error") == std::string::npos;
        if (!clean)
            report += "avra failed (" + std::to_string(rc) + "):\n" + out;
    }
    const std::string gsrc = dir.File(std::string("gen_") + Mcu(device) + ".S");
    WriteFile(gsrc, ToGnuAs(asmText));
    std::string out;
    int rc = RunProgram({"avr-gcc", std::string("-mmcu=") + Mcu(device), "-x", "assembler-with-cpp", "-c",
                         "-Wa,--fatal-warnings", gsrc, "-o", dir.File("gen_as.o")},
                        out);
    if (rc != 0)
        report += "avr-as failed (" + std::to_string(rc) + "):\n" + out;
    return report;
}

std::string LinkProgram(const std::string& text, bool assembler, uint16_t device, const TTempDir& dir,
                        std::string& elf, const std::vector<std::string>& linkArgs)
{
    elf = dir.File(std::string("run_") + Mcu(device) + (assembler ? "_asm" : "_c") + ".elf");
    const std::string src = dir.File(std::string("run_") + Mcu(device) + (assembler ? ".S" : ".c"));
    WriteFile(src, assembler ? ToGnuAs(text) : text);
    std::vector<std::string> argv = {"avr-gcc", std::string("-mmcu=") + Mcu(device), "-Os"};
    if (assembler)
        argv.insert(argv.end(), {"-x", "assembler-with-cpp", "-nostartfiles"});
    argv.insert(argv.end(), linkArgs.begin(), linkArgs.end());
    argv.insert(argv.end(), {src, "-o", elf});
    std::string out;
    const int rc = RunProgram(argv, out);
    return rc == 0 ? std::string() : "avr-gcc failed (" + std::to_string(rc) + "):\n" + out;
}

std::filesystem::path DataDir()
{
    return std::filesystem::path(QUELTA_SOURCE_DIR) / "tests/codegen/data";
}

} // namespace genrix_test
