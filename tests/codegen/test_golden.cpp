// Generated files for a handful of wizard settings, compared byte for byte
// with files checked by hand, and built by the real AVR toolchains.
#include <gtest/gtest.h>

#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

void TickIfEnabled(TAVRAPP& w, const std::string& name)
{
    if (w.Controls().Enabled(name))
        Tick(w, name);
}

// Nothing ticked: only the frame, the comparator and nothing else.
void Bare(TAVRAPP&) {}

// Timers, external and timer interrupts, watchdog, ports B and D.
void Timers(TAVRAPP& w)
{
    w.Controls().SetText("Author", "Test Author");
    w.Controls().SetText("Company", "Zarvo");
    w.Controls().SetText("Comment", "timers");
    Tick(w, "WDTEnable");
    ChooseList(w, "WDTPeriod", 5);
    Tick(w, "CheckBox1");
    Tick(w, "Timer1");
    Tick(w, "CheckBox2");
    Tick(w, "Ports2");
    Tick(w, "PortD");
    w.TheNextButtonClick(); // Timer 0 page
    Choose(w, "T8operation", 3);
    Choose(w, "T8pwmOut", 1);
    ChooseList(w, "PrescalerT8", 3);
    w.Controls().SetValue("T8compareVal", 0x80);
    w.Controls().SetValue("T8InitValue", 0x10);
    w.TheNextButtonClick(); // Timer 1 page
    Choose(w, "Operation16", 1);
    ChooseList(w, "prescaler16", 2);
    w.Controls().SetValue("timer16Init", 0);
    w.TheNextButtonClick(); // Timer 1 second page
    ChooseList(w, "waveforms16", 8);
    Choose(w, "outA16", 2);
    Choose(w, "AltOutB16", 2);
    Tick(w, "useOcr1b");
    w.Controls().SetValue("icr16val", 0x03FF);
    w.Controls().SetValue("ocr1b16", 0x0100);
    w.TheNextButtonClick(); // Interrupts
    Tick(w, "Interrupt1");
    Choose(w, "Int0LevelMega", 2);
    Tick(w, "Interrupt6");
    Tick(w, "Interrupt7");
    w.TheNextButtonClick(); // Interrupts page 2
    Choose(w, "IntVectors", 0);
    w.TheNextButtonClick(); // Port B
    Tick(w, "PortB4");
    Tick(w, "CheckBox35"); // PB0 initial value
    Tick(w, "CheckBox20"); // PB7 pull-up
    w.TheNextButtonClick(); // Port D
    Tick(w, "PortD7");
    Tick(w, "CheckBox60"); // PD7 initial value
    Tick(w, "CheckBox51"); // PD0 pull-up (RXD is not in use here)
}

// USART, SPI, TWI, ADC, timer 2, external SRAM, vectors in the boot block,
// code written straight into AVR_INIT.
void Comms(TAVRAPP& w)
{
    w.Controls().SetText("Author", "A. N. Other");
    w.Controls().SetText("Company", "Zarvo");
    w.Controls().SetText("Comment", "comms");
    Tick(w, "CheckBox3");
    Tick(w, "spiChecked");
    Tick(w, "CheckBox2");
    TickIfEnabled(w, "twi");
    TickIfEnabled(w, "A2D");
    TickIfEnabled(w, "Timer2");
    TickIfEnabled(w, "SRamAccess");
    w.TheNextButtonClick(); // Interrupts
    Tick(w, "Interrupt9");
    Tick(w, "Interrupt8");
    if (w.Controls().Enabled("Interrupt20"))
        Tick(w, "Interrupt20");
    w.TheNextButtonClick(); // Interrupts page 2
    Choose(w, "IntVectors", 3);
    Choose(w, "bootsize", 1);
    w.TheNextButtonClick(); // USART
    ChooseList(w, "UdataBits", 3);
    Choose(w, "Uparity", 1);
    Choose(w, "Ustopbits", 1);
    w.TheNextButtonClick(); // SPI
    Tick(w, "spi1");
    Tick(w, "spi3");
    ChooseList(w, "ClockRate", 1);
    Tick(w, "doubleSPI");
    while (w.ActivePage() != pgFinal) {
        int page = w.ActivePage();
        if (page == pgTwoWire) {
            Tick(w, "ackenable");
            w.Controls().SetValue("bitRate", 0x20);
            w.Controls().SetValue("slaveAddress", 0x21);
            Choose(w, "TWIPrescaler", 1);
        } else if (page == pgTimer3) {
            Tick(w, "outCompareT2");
            Choose(w, "outT2", 1);
            Tick(w, "clearT2");
            Tick(w, "Async");
            w.Controls().SetText("CompValueT2", "80");
            ChooseList(w, "pRESCALERt2", 5);
        } else if (page == pgA2D) {
            ChooseList(w, "adcChannel2", 3);
            Choose(w, "VoltageRef", 1);
            Tick(w, "LeftAdjust");
            Choose(w, "ADCPrescaler", 7);
        } else if (page == pgExtMem) {
            ChooseList(w, "SectorLimits", 2);
            ChooseList(w, "upperWait", 3);
            ChooseList(w, "lowerWait", 1);
            Tick(w, "BusKeeper");
            ChooseList(w, "portcUsed", 4);
        }
        w.TheNextButtonClick();
        ASSERT_NE(w.ActivePage(), page) << "refused on page " << page;
    }
    Choose(w, "OptimizeC", 1);
    Tick(w, "DisablePullups");
}

struct TGoldenCase {
    const char* Name;
    void (*Setup)(TAVRAPP&);
};

const TGoldenCase kCases[] = {{"bare", Bare}, {"timers", Timers}, {"comms", Comms}};
const uint16_t kDevices[] = {devATmega8515, devATmega8535, devATmega16};

std::string DeviceName(uint16_t d)
{
    return d == devATmega8515 ? "m8515" : d == devATmega8535 ? "m8535" : "m16";
}

class GoldenTest : public ::testing::TestWithParam<std::tuple<int, uint16_t, bool>> {};

TEST_P(GoldenTest, MatchesFileAndBuilds)
{
    const auto [caseIndex, device, assembler] = GetParam();
    const TGoldenCase& c = kCases[caseIndex];
    TTempDir dir;
    TWizardRun run = RunChoices(device, dir, assembler, c.Setup);
    TAVRAPP& w = *run.Wizard;
    ASSERT_EQ(w.ModalResult(), 1) << "wizard did not finish";

    const std::string name = std::string(c.Name) + "_" + DeviceName(device) + (assembler ? ".asm" : ".c");
    const std::string actual = Generate(w);
    const std::string expected = ReadFile(DataDir() / "golden" / name);
    if (actual != expected)
        WriteFile(std::filesystem::current_path() / (name + ".actual"), actual);
    EXPECT_EQ(actual, expected) << "golden file " << name << " differs; output left in " << name << ".actual";

    const std::string report = assembler ? BuildAsm(actual, device, dir) : BuildC(actual, device, dir);
    EXPECT_EQ(report, "") << name;
}

INSTANTIATE_TEST_SUITE_P(Genrix, GoldenTest,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::ValuesIn(kDevices),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(kCases[std::get<0>(info.param)].Name) + "_" +
                                    DeviceName(std::get<1>(info.param)) + (std::get<2>(info.param) ? "_asm" : "_c");
                         });

} // namespace
