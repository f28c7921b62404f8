// Many wizard settings drawn at random (fixed seeds): every generated file
// must build with the real toolchains, and in assembler every register write
// must follow a load of r16.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "codegen/basePld.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

void Randomise(TAVRAPP& w, std::mt19937& rng)
{
    TWizardModel& m = w.Controls();
    auto coin = [&] { return rng() % 2 == 0; };
    for (const char* n : {"CheckBox1", "CheckBox2", "CheckBox3", "Ports", "Ports2", "Timer1", "PortC", "PortD", "Timer2",
                          "A2D", "portE", "spiChecked", "twi", "SRamAccess", "WDTEnable", "DisablePullups", "UseDelay"})
        if (m.Enabled(n) && coin())
            Tick(w, n);
    // Every page's choices, whether or not the page is visited.
    for (TWizardControl& c : m.Controls()) {
        if (c.Page < pgTimer8 || c.Page > pgPortE || !c.Visible)
            continue;
        switch (c.Kind) {
        case TControlKind::Check:
            if (coin())
                Tick(w, c.Name, !c.Index);
            break;
        case TControlKind::Radio:
            if (!c.Items.empty())
                Choose(w, c.Name, static_cast<int>(rng() % c.Items.size()));
            break;
        case TControlKind::Combo:
            if (!c.Items.empty() && c.Name != "Ucrystal" && c.Name != "Ubaudrate")
                ChooseList(w, c.Name, static_cast<int>(rng() % c.Items.size()));
            break;
        case TControlKind::Number:
            m.SetValue(c.Name, static_cast<int>(rng() % (static_cast<unsigned>(c.Rules.MaxValue) + 1)));
            break;
        default:
            break;
        }
    }
    ChooseList(w, "Ucrystal", static_cast<int>(rng() % 17));
    ChooseList(w, "Ubaudrate", static_cast<int>(rng() % 12));
    m.SetText("CompValueT2", HexDigits(rng() % 256, 1 + rng() % 2));
    Choose(w, "OptimizeC", static_cast<int>(rng() % 2));
}

// Lines "out X,r16" whose previous instruction does not load r16.
std::vector<std::string> WritesWithoutLoad(const std::string& text)
{
    std::vector<std::string> bad;
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line)) {
        std::string code = line.substr(0, line.find(';'));
        size_t b = code.find_first_not_of(" \t\r");
        if (b == std::string::npos)
            continue;
        code = code.substr(b);
        if (code.back() == ':' || code.find(':') != std::string::npos)
            last.clear(); // a label: the value of r16 is unknown here
        if (code.rfind("out ", 0) == 0 && code.find(",r16") != std::string::npos) {
            if (last.rfind("ldi", 0) != 0 && last.rfind("ori", 0) != 0)
                bad.push_back(line);
        }
        if (code.find(':') == std::string::npos)
            last = code;
    }
    return bad;
}

TEST(RandomBuildChecker, FindsAWriteWithoutLoad)
{
    EXPECT_EQ(WritesWithoutLoad("\t\tldi r16,$01\r\n\t\tout TWCR,r16\r\n\t\tout TWBR,r16\t\t; x\r\n"),
              std::vector<std::string>{"\t\tout TWBR,r16\t\t; x\r"});
    EXPECT_EQ(WritesWithoutLoad("Reset:\r\n\t\tout SPH,r16\r\n").size(), 1u);
    EXPECT_TRUE(WritesWithoutLoad("\t\tin r16,MCUCSR\r\n\t\tori r16,$40\r\n\t\tout MCUCSR,r16\r\n").empty());
}

class RandomBuild : public ::testing::TestWithParam<int> {};

TEST_P(RandomBuild, GeneratedFilesBuild)
{
    const int seed = GetParam();
    for (uint16_t device : {devATmega8515, devATmega8535, devATmega16}) {
        for (bool assembler : {false, true}) {
            std::mt19937 rng(static_cast<unsigned>(seed * 31 + device));
            TTempDir dir;
            TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
            TAVRAPP& w = *run.Wizard;
            Randomise(w, rng);
            RunToFinish(w, dir.File("out"));
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " device " << device << (assembler ? " asm" : " C"));
            ASSERT_EQ(w.ModalResult(), 1) << "page " << w.ActivePage();
            const std::string text = Generate(w);
            if (assembler) {
                EXPECT_EQ(WritesWithoutLoad(text), std::vector<std::string>{});
                EXPECT_EQ(BuildAsm(text, device, dir), "") << text;
            } else {
                EXPECT_EQ(BuildC(text, device, dir), "") << text;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Genrix, RandomBuild, ::testing::Range(1, 13));

} // namespace
