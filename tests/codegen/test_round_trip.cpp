// The settings file keeps what the user chose: for every choice the pages
// offer, a run that saves it and a run that loads it and finishes at once
// write the same file, byte for byte.
#include <gtest/gtest.h>

#include "core/base/IniFile.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

// Every peripheral and port the device offers, so that each page's choices
// reach the output.
void TickEverything(TAVRAPP& w)
{
    for (const char* n : {"CheckBox1", "CheckBox2", "CheckBox3", "Ports", "Ports2", "Timer1", "PortC", "PortD",
                          "Timer2", "A2D", "portE", "spiChecked", "twi", "SRamAccess", "WDTEnable"})
        if (w.Controls().Enabled(n))
            Tick(w, n);
}

// One choice a user can make on a page: a control and how it is set.
struct TChoice {
    std::string Control;
    std::string Label; // for the report
    std::function<void(TAVRAPP&)> Make;
};

std::vector<TChoice> EveryChoice(const TAVRAPP& w)
{
    std::vector<TChoice> choices;
    for (const TWizardControl& c : w.Controls().Controls()) {
        const std::string n = c.Name;
        // Pages the flow never shows, the output type (the test's own axis)
        // and "Save Settings" (unticked, nothing is saved).
        // A Start-page box the device does not offer cannot be ticked either.
        if (c.Page == pgTimer || c.Page == pgTimer2 || c.Page == pgTimer2b || c.Page == pgUART ||
            n == "CorAssembler" || n == "SaveSettings" || n == "SSInput" || (c.Page == pgStart && !c.Enabled))
            continue;
        switch (c.Kind) {
        case TControlKind::Check:
            choices.push_back({n, n + " toggled", [n](TAVRAPP& x) { Tick(x, n, !x.Controls().Checked(n)); }});
            break;
        case TControlKind::Radio:
            for (int i = 0; i < static_cast<int>(c.Items.size()); ++i)
                choices.push_back({n, n + " item " + std::to_string(i), [n, i](TAVRAPP& x) { Choose(x, n, i); }});
            break;
        case TControlKind::Combo:
            for (int i = 0; i < static_cast<int>(c.Items.size()); ++i)
                choices.push_back({n, n + " entry " + std::to_string(i), [n, i](TAVRAPP& x) { ChooseList(x, n, i); }});
            break;
        case TControlKind::Number:
            choices.push_back({n, n + " = 2A", [n](TAVRAPP& x) { x.Controls().SetValue(n, 0x2A); }});
            break;
        case TControlKind::Edit:
            choices.push_back({n, n + " typed", [n](TAVRAPP& x) {
                                   x.Controls().SetText(n, n == "CompValueT2" ? "3C" : "typed text");
                               }});
            break;
        case TControlKind::Label:
            break;
        }
    }
    // Texts typed into the editable lists.
    auto typed = [&](const std::string& n, const std::string& text) {
        choices.push_back({n, n + " typed " + text, [n, text](TAVRAPP& x) {
                               TWizardControl& c = x.Controls()[n];
                               c.Text = text;
                               c.Index = -1;
                               x.UserChange(n);
                           }});
    };
    typed("Ubaudrate", "31250");
    typed("Ucrystal", "16 MHz");
    typed("Ucrystal", "12");
    typed("StackPointer", "0300");
    typed("StackPointer", "");
    // SS of an SPI master made an input on purpose on the Port B page.
    choices.push_back({"PortB4", "SS made an input", [](TAVRAPP& x) {
                           Tick(x, "spi3");
                           Tick(x, "PortB4", false);
                       }});
    return choices;
}

// Each run saves the settings twice: a folder in memory where there is one.
std::filesystem::path FastFolder()
{
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

class SettingsRoundTrip : public ::testing::TestWithParam<std::tuple<uint16_t, bool>> {};

TEST_P(SettingsRoundTrip, SaveLoadFinishWritesTheSameFile)
{
    const auto [device, assembler] = GetParam();
    std::vector<TChoice> choices;
    {
        TTempDir dir(FastFolder());
        TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
        TickEverything(*run.Wizard);
        choices = EveryChoice(*run.Wizard);
    }
    std::vector<std::string> lost;
    for (const TChoice& choice : choices) {
        TTempDir dir(FastFolder());
        std::string saved;
        {
            TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
            TAVRAPP& w = *run.Wizard;
            TickEverything(w);
            choice.Make(w);
            RunToFinish(w, dir.File("first.out"));
            if (w.ModalResult() != 1) {
                lost.push_back(choice.Label + ": first run refused");
                continue;
            }
            saved = Generate(w);
        }
        TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
        RunToFinish(*run.Wizard, dir.File("second.out"));
        if (run.Wizard->ModalResult() != 1)
            lost.push_back(choice.Label + ": second run refused");
        else if (Generate(*run.Wizard) != saved)
            lost.push_back(choice.Label);
    }
    EXPECT_GT(choices.size(), 300u);
    std::string report;
    for (size_t i = 0; i < lost.size() && i < 40; ++i)
        report += "  " + lost[i] + "\n";
    EXPECT_TRUE(lost.empty()) << lost.size() << " choices come back different:\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Genrix, SettingsRoundTrip,
                         ::testing::Combine(::testing::Values(devATmega8515, devATmega8535, devATmega16),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             const uint16_t d = std::get<0>(info.param);
                             return std::string(d == devATmega8515 ? "m8515" : d == devATmega8535 ? "m8535" : "m16") +
                                    (std::get<1>(info.param) ? "_asm" : "_c");
                         });

// A file written before the typed texts, the CTC source and the other new
// keys were stored loads as it always did: list indices, defaults for the rest.
TEST(SettingsRoundTrip, OlderFileLoadsAsBefore)
{
    TTempDir dir;
    WriteFile(dir.Path() / "app.set",
              "[start]\r\ntimer1=1\r\ncheckbox3=1\r\n[Usart]\r\nUCrystal=13\r\nUBaudRate=-1\r\n"
              "[Timer16]\r\noperation16=2\r\n");
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    const TWizardModel& m = run.Wizard->Controls();
    EXPECT_EQ(m.Text("Ucrystal"), "16 MHz");
    EXPECT_EQ(m.Index("Ubaudrate"), 4);
    EXPECT_EQ(m.Text("Ubaudrate"), "19200");
    EXPECT_EQ(m.Index("ctc16"), 0);
    EXPECT_EQ(m.Text("StackPointer"), "045F");
    EXPECT_FALSE(m.Checked("PortC0"));
    EXPECT_TRUE(run.Messages.empty());
}

} // namespace
