// Generated code that does what the user chose: for each choice, the
// register values of the C and the assembler output on every device that
// offers it, read from the text and, built and run on a simulated AVR, from
// the registers the set-up code leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

// A register and the bits of it that the choice decides. Wide: a 16-bit
// register (C "REG = 0xHHHH", assembler REGH and REGL). ResetCounts: the
// register may be left unwritten, its reset value 0 standing.
struct TRegCheck {
    std::string Reg;
    unsigned Value;
    unsigned Mask = 0xFF;
    bool Wide = false;
    bool ResetCounts = false;
};

TRegCheck Wide(const std::string& reg, unsigned value) { return {reg, value, 0xFFFF, true}; }
// The bits of mask are clear: not set, or the register left at its reset value.
TRegCheck Clear(const std::string& reg, unsigned mask) { return {reg, 0, mask, false, true}; }

struct TChoiceCase {
    const char* Name;
    std::vector<uint16_t> Devices;
    void (*Setup)(TAVRAPP&);
    std::vector<TRegCheck> (*Expect)(uint16_t device);
    bool C = true, Asm = true;
    std::vector<std::string> Contains = {}, Absent = {};
};

const std::vector<uint16_t> kAll = {devATmega8515, devATmega8535, devATmega16};
const std::vector<uint16_t> kMega = {devATmega8535, devATmega16};

bool Is8515(uint16_t d) { return d == devATmega8515; }

const TChoiceCase kCases[] = {
    {"Timer0FastPwmDrivesOC0", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox1");
         Choose(w, "T8operation", 3);
         Choose(w, "T8pwmOut", 1);
     },
     [](uint16_t d) {
         const unsigned oc0 = Is8515(d) ? 0x01 : 0x08;
         return std::vector<TRegCheck>{{"TCCR0", 0x69}, {"DDRB", oc0, oc0}};
     }},
    {"SpiMasterDrivesMosiSckAndSs", kAll,
     [](TAVRAPP& w) {
         Tick(w, "spiChecked");
         Tick(w, "spi1");
         Tick(w, "spi3");
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"SPCR", 0x50}, {"DDRB", 0xB0, 0xB0}}; }},
    {"Timer2PwmDrivesOC2", kMega,
     [](TAVRAPP& w) {
         Tick(w, "Timer2");
         Tick(w, "pwmT2");
         Choose(w, "pwmOutputT2", 1);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"TCCR2", 0x61}, {"DDRD", 0x80, 0x80}}; }},
    {"Timer1FastPwmDrivesOC1B", kAll,
     [](TAVRAPP& w) {
         Tick(w, "Timer1");
         Tick(w, "PortD");
         Choose(w, "Operation16", 1);
         ChooseList(w, "waveforms16", 5);
         Choose(w, "AltOutB16", 1);
         Tick(w, "useOcr1b");
     },
     [](uint16_t d) {
         std::vector<TRegCheck> r{{"TCCR1A", 0x21}, {"TCCR1B", 0x09}};
         r.push_back(Is8515(d) ? TRegCheck{"DDRE", 0x04, 0x04} : TRegCheck{"DDRD", 0x10, 0x10});
         return r;
     }},
    {"Timer1CountsRisingT1Edges", kAll,
     [](TAVRAPP& w) {
         Tick(w, "Timer1");
         Choose(w, "Source16", 1);
         Choose(w, "Edge16", 0);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"TCCR1B", 0x07}}; }},
    {"Timer1CountsFallingT1Edges", kAll,
     [](TAVRAPP& w) {
         Tick(w, "Timer1");
         Choose(w, "Source16", 1);
         Choose(w, "Edge16", 1);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"TCCR1B", 0x06}}; }},
    {"UsartSynchronousMasterTxOnFallingXck", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         Choose(w, "UmodeSelect", 1);
         Choose(w, "UClockSource", 0);
         Choose(w, "UClkPolarity", 0);
     },
     [](uint16_t d) {
         std::vector<TRegCheck> r{{"UCSRC", 0xC1}};
         // TxD and, as master, XCK.
         if (Is8515(d))
             r.push_back({"DDRD", 0x12, 0x12});
         else
             r.insert(r.end(), {{"DDRD", 0x02, 0x02}, {"DDRB", 0x01, 0x01}});
         return r;
     }},
    {"UsartSynchronousTxOnRisingXck", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         Choose(w, "UmodeSelect", 1);
         Choose(w, "UClockSource", 1);
         Choose(w, "UClkPolarity", 1);
         ChooseList(w, "UdataBits", 3);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"UCSRC", 0xC6}}; }},
    {"ComparatorBandGap", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox2");
         Tick(w, "Interrupt12");
         Tick(w, "AnaDisable", false);
         Tick(w, "bandGap");
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"ACSR", 0x48}}; }},
    {"AdcChannel23", kMega,
     [](TAVRAPP& w) {
         Tick(w, "A2D");
         ChooseList(w, "adcChannel2", 23);
         Choose(w, "VoltageRef", 2);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"ADMUX", 0xD7}}; }, true, true,
     {"+ ADC7 - ADC1, Gain x1"}, {"ADC7 - ADC2", "Gain x1Internal"}},
    {"StackPointerAtRamEnd", kAll, [](TAVRAPP&) {},
     [](uint16_t d) {
         return std::vector<TRegCheck>{{"SPH", Is8515(d) || d == devATmega8535 ? 0x02u : 0x04u}, {"SPL", 0x5F}};
     },
     false, true},
    {"StackPointerEmptyEntryIsRamEnd", kAll,
     [](TAVRAPP& w) { Type(w, "StackPointer", ""); },
     [](uint16_t d) {
         return std::vector<TRegCheck>{{"SPH", Is8515(d) || d == devATmega8535 ? 0x02u : 0x04u}, {"SPL", 0x5F}};
     },
     false, true},
    // Clear on Compare with ICR1 as TOP (mode 12): ICR1 holds the page's value.
    {"Timer1CtcIcr1TopIsWritten", kAll,
     [](TAVRAPP& w) {
         Tick(w, "Timer1");
         Choose(w, "Operation16", 2);
         ChooseList(w, "ctc16", 1);
         ChooseList(w, "prescaler16", 2);
         w.Controls().SetValue("icr16val", 5000);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"TCCR1B", 0x1A}, Wide("ICR1", 5000)}; }},
    // The USART drives TxD only while it transmits, XCK only while it runs,
    // SPI its pins only once it is enabled: otherwise they stay inputs.
    {"UsartReceiveOnlyLeavesTxdAnInput", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         Tick(w, "Utxen", false);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"UCSRB", 0x10, 0x18}, Clear("DDRD", 0x02)}; }},
    {"UsartOffLeavesXckAnInput", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         Choose(w, "UmodeSelect", 1);
         Choose(w, "UClockSource", 0);
         Tick(w, "Urxen", false);
         Tick(w, "Utxen", false);
     },
     [](uint16_t d) {
         return std::vector<TRegCheck>{{"UCSRB", 0x00, 0x18}, Is8515(d) ? Clear("DDRD", 0x12) : Clear("DDRB", 0x01)};
     }},
    {"SpiMasterNotEnabledLeavesItsPinsInputs", kAll,
     [](TAVRAPP& w) {
         Tick(w, "spiChecked");
         Tick(w, "spi3");
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"SPCR", 0x10}, Clear("DDRB", 0xF0)}; }},
    // Free running starts with one ADSC write beside ADEN.
    {"AdcFreeRunStartsTheFirstConversion", kMega, [](TAVRAPP& w) { Tick(w, "A2D"); },
     [](uint16_t) { return std::vector<TRegCheck>{{"ADCSRA", 0xE0, 0xE8}}; }},
    {"UsartSynchronousWritesU2XZero", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         Tick(w, "UdoubleRate");
         Choose(w, "UmodeSelect", 1);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"UCSRA", 0x20, 0x23}, {"UCSRC", 0xC0, 0xC0}}; },
     true, true, {}, {"Double Speed"}},
    // External SRAM: SRE and SRW10 as chosen, never SE (sleep enable).
    {"ExtSramWithoutWaitStates", {devATmega8515}, [](TAVRAPP& w) { Tick(w, "SRamAccess"); },
     [](uint16_t) { return std::vector<TRegCheck>{{"MCUCR", 0x80}}; }},
    {"ExtSramUpperSectorWaitState", {devATmega8515},
     [](TAVRAPP& w) {
         Tick(w, "SRamAccess");
         ChooseList(w, "upperWait", 1);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"MCUCR", 0xC0}}; }},
    // The interrupt of a disabled comparator stays off: chosen so, or forced
    // by timer 0's OC0 on the comparator's pin.
    {"ComparatorDisabledKeepsItsInterruptOff", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox2");
         Tick(w, "Interrupt12");
         Tick(w, "AnaDisable");
         Choose(w, "AnComp", 2);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"ACSR", 0x80}}; }},
    {"ComparatorDisabledForOC0KeepsItsInterruptOff", kMega,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox1");
         Choose(w, "T8outputPin", 1);
         Tick(w, "CheckBox2");
         Tick(w, "Interrupt12");
         Tick(w, "AnaDisable", false); // refused: OC0 holds PB3
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"ACSR", 0x80}, {"TCCR0", 0x10, 0x30}}; }},
    // A running watchdog is reset on every pass of the loop.
    {"WatchdogIsResetInTheLoopC", kAll, [](TAVRAPP& w) { Tick(w, "WDTEnable"); },
     [](uint16_t) { return std::vector<TRegCheck>{}; }, true, false,
     {"#include <avr/wdt.h>", "\tfor (;;) {\t\t\t/* loop forever */\r\n\t\twdt_reset();"}},
    {"WatchdogIsResetInTheLoopAsm", kAll, [](TAVRAPP& w) { Tick(w, "WDTEnable"); },
     [](uint16_t) { return std::vector<TRegCheck>{}; }, false, true,
     {"Loop:    wdr\t", "\r\n\t\trjmp Loop "}},
    // The frame comment names the data bits.
    {"UsartCommentNamesTheDataBits", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         ChooseList(w, "UdataBits", 3);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"UCSRC", 0x86}}; }, true, true,
     {"8 Data Bits, No Parity, 1 Stop Bit"}},
    {"UsartCommentNamesNineDataBits", kAll,
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         ChooseList(w, "UdataBits", 4);
         Choose(w, "Uparity", 1);
         Choose(w, "Ustopbits", 1);
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"UCSRC", 0xAE}}; }, true, true,
     {"9 Data Bits, Even Parity, 2 Stop Bits"}},
    {"CMainLoopsForever", kAll, [](TAVRAPP&) {}, [](uint16_t) { return std::vector<TRegCheck>{}; }, true, false,
     {"\tAVR_INIT();   \r\n\tfor (;;) {"}},
    // Double speed cannot make 300 baud from 16 MHz (divisor 6665): normal
    // speed's divisor 3332 is written, with U2X clear.
    {"UsartDoubleRateOutOfReachRunsAtNormalSpeed", {devATmega16},
     [](TAVRAPP& w) {
         Tick(w, "CheckBox3");
         ChooseList(w, "Ucrystal", 13);
         Type(w, "Ubaudrate", "300");
         Tick(w, "UdoubleRate");
     },
     [](uint16_t) { return std::vector<TRegCheck>{{"UCSRA", 0x20, 0x03}, {"UBRRH", 0x0D}, {"UBRRL", 0x04}}; },
     true, true, {"Normal Speed (Double Speed cannot make this baud rate)"}, {"Not Possible"}},
};

std::string DeviceName(uint16_t d) { return Is8515(d) ? "m8515" : d == devATmega8535 ? "m8535" : "m16"; }

// The last value the text writes to reg (-1 for none): C "REG = 0xHH;",
// assembler "ldi r16,$HH" followed by "out REG,r16". A wide register is
// read from C "REG = 0xHHHH;" or from its two assembler halves.
int WrittenValue(const std::string& text, const std::string& reg, bool assembler, bool wide = false)
{
    if (wide && assembler) {
        const int high = WrittenValue(text, reg + "H", true), low = WrittenValue(text, reg + "L", true);
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }
    std::istringstream in(text);
    std::string line;
    int value = -1, loaded = -1;
    while (std::getline(in, line)) {
        if (!assembler) {
            const std::string head = "\t" + reg + " = 0x";
            if (line.compare(0, head.size(), head) == 0)
                value = std::stoi(line.substr(head.size(), wide ? 4 : 2), nullptr, 16);
            continue;
        }
        const size_t ldi = line.find("r16,$");
        if (line.find("ldi") != std::string::npos && ldi != std::string::npos)
            loaded = std::stoi(line.substr(ldi + 5, 2), nullptr, 16);
        if (line.rfind("\t\tout " + reg + ",r16", 0) == 0)
            value = loaded;
    }
    return value;
}

std::string Hex(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// The wizard run of one case, in a folder of its own (no settings of an
// earlier run): the choices made, then Next to Finish.
std::string RunCase(const TChoiceCase& c, uint16_t device, bool assembler)
{
    TTempDir dir;
    TWizardRun run = RunChoices(device, dir, assembler, c.Setup);
    TAVRAPP& w = *run.Wizard;
    EXPECT_EQ(w.ModalResult(), 1) << "wizard did not finish";
    return Generate(w);
}

class ChosenOutput : public ::testing::TestWithParam<bool> {};

TEST_P(ChosenOutput, RegistersMatchTheChoice)
{
    const bool assembler = GetParam();
    for (const TChoiceCase& c : kCases) {
        if (assembler ? !c.Asm : !c.C)
            continue;
        for (uint16_t device : c.Devices) {
            SCOPED_TRACE(std::string(c.Name) + " on " + DeviceName(device));
            const std::string text = RunCase(c, device, assembler);
            for (const TRegCheck& r : c.Expect(device)) {
                int v = WrittenValue(text, r.Reg, assembler, r.Wide);
                if (v == -1 && r.ResetCounts)
                    v = 0;
                if (v == -1) {
                    ADD_FAILURE() << r.Reg << " not written";
                    continue;
                }
                EXPECT_EQ(Hex(v & static_cast<int>(r.Mask)), Hex(static_cast<int>(r.Value & r.Mask))) << r.Reg;
            }
            for (const std::string& s : c.Contains)
                EXPECT_NE(text.find(s), std::string::npos) << "missing: " << s;
            for (const std::string& s : c.Absent)
                EXPECT_EQ(text.find(s), std::string::npos) << "present: " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Genrix, ChosenOutput, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "asm" : "c"; });

// ---------------------------------------------------------------- simulated AVR

// Data-space addresses of the registers checked. The simulator offers no
// ATmega8515 or ATmega8535 core: all three run on its ATmega16, whose map the
// ATmega8535 shares; the ATmega8515's registers are taken at its own
// addresses (port E where the ATmega16 has its ADC).
unsigned DataAddress(const std::string& reg, uint16_t device)
{
    static const std::map<std::string, unsigned> mega = {
        {"DDRB", 0x37},  {"DDRD", 0x31},  {"TCCR0", 0x53}, {"TCCR1A", 0x4F}, {"TCCR1B", 0x4E},
        {"TCCR2", 0x45}, {"UCSRA", 0x2B}, {"UCSRB", 0x2A}, {"UCSRC", 0x40},  {"SPCR", 0x2D},
        {"ACSR", 0x28},  {"ADMUX", 0x27}, {"ADCSRA", 0x26}, {"MCUCR", 0x55}, {"SPH", 0x5E},
        {"SPL", 0x5D},   {"ICR1H", 0x47}, {"ICR1L", 0x46}, {"UBRRH", 0x40}, {"UBRRL", 0x29}};
    static const std::map<std::string, unsigned> own8515 = {{"DDRE", 0x26}, {"ICR1H", 0x45}, {"ICR1L", 0x44}};
    if (Is8515(device) && own8515.count(reg))
        return own8515.at(reg);
    return mega.at(reg);
}

#ifdef GENRIX_SIMRUN
TEST(ChosenOutputSimulated, InitLeavesTheChosenRegisters)
{
    TTempDir dir;
    int runs = 0;
    for (const TChoiceCase& c : kCases) {
        for (const bool assembler : {false, true}) {
            if (assembler ? !c.Asm : !c.C)
                continue;
            for (uint16_t device : c.Devices) {
                // A wide register is watched as its two halves.
                std::vector<TRegCheck> checks;
                for (const TRegCheck& r : c.Expect(device)) {
                    if (!r.Wide) {
                        checks.push_back(r);
                        continue;
                    }
                    checks.push_back({r.Reg + "H", r.Value >> 8, 0xFF});
                    checks.push_back({r.Reg + "L", r.Value & 0xFF, 0xFF});
                }
                if (checks.empty())
                    continue;
                SCOPED_TRACE(std::string(c.Name) + " on " + DeviceName(device) + (assembler ? " (asm)" : " (C)"));
                const std::string text = RunCase(c, device, assembler);
                std::string elf;
                const std::string linked = LinkProgram(text, assembler, device, dir, elf);
                if (!linked.empty()) {
                    ADD_FAILURE() << linked;
                    continue;
                }
                std::vector<std::string> argv = {GENRIX_SIMRUN, "atmega16", elf, "200000"};
                for (const TRegCheck& r : checks)
                    argv.push_back(Hex(static_cast<int>(DataAddress(r.Reg, device))));
                std::string out;
                if (RunProgram(argv, out) != 0) {
                    ADD_FAILURE() << "simulation failed\n" << out;
                    continue;
                }
                ++runs;
                // "0xAA: v1 v2 ..." per address, the values in the order written.
                std::map<unsigned, std::vector<int>> writes;
                std::istringstream in(out);
                std::string line;
                while (std::getline(in, line)) {
                    if (line.rfind("0x", 0) != 0)
                        continue;
                    std::istringstream fields(line);
                    std::string addr;
                    fields >> addr;
                    std::vector<int>& values = writes[static_cast<unsigned>(std::stoul(addr, nullptr, 16))];
                    std::string v;
                    while (fields >> v)
                        values.push_back(std::stoi(v, nullptr, 16));
                }
                for (const TRegCheck& r : checks) {
                    std::vector<int> values = writes[DataAddress(r.Reg, device)];
                    // UCSRC shares its address with UBRRH: its writes carry URSEL.
                    if (r.Reg == "UCSRC")
                        std::erase_if(values, [](int v) { return (v & 0x80) == 0; });
                    if (r.Reg == "UBRRH")
                        std::erase_if(values, [](int v) { return (v & 0x80) != 0; });
                    if (values.empty() && r.ResetCounts)
                        values.push_back(0);
                    if (values.empty()) {
                        ADD_FAILURE() << r.Reg << " never written\n" << out;
                        continue;
                    }
                    EXPECT_EQ(Hex(values.back() & static_cast<int>(r.Mask)), Hex(static_cast<int>(r.Value & r.Mask)))
                        << r.Reg << "\n" << out;
                }
            }
        }
    }
    EXPECT_GT(runs, 40);
}

// Interrupt vectors in the boot section, each output built as its file says
// and run with the boot section where the chosen Boot Size puts it (the
// BOOTSZ fuses) and, for "Reset BRA", reset there (BOOTRST): timer 0's
// overflow interrupt, every 256 cycles, must reach its handler every time.
// C that moves the vectors is built at the level its build line names and
// without -O as well (avr-gcc's default): IVSEL must follow IVCE within
// four cycles either way, with external interrupt 0's enable kept.
TEST(ChosenOutputSimulated, VectorsInTheBootSectionServeInterrupts)
{
    struct Case {
        int Vectors;  // "Interrupt Vectors" item
        int BootSize; // "Boot Size" item
        bool Assembler;
        bool Ex0;     // "EX0 Interrupt" ticked: its enable goes with the IVCE and IVSEL writes
    };
    const Case cases[] = {{1, 0, false, false}, {3, 2, false, false}, {3, 1, false, true},
                          {1, 0, true, false},  {3, 2, true, false},  {1, 1, true, true}};
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE("vector choice " + std::to_string(c.Vectors) + (c.Assembler ? " (asm)" : " (C)") +
                     (c.Ex0 ? " with EX0" : ""));
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string(), c.Assembler);
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox1"); // timer 0, no prescaler
        Tick(w, "CheckBox2");
        Tick(w, "Interrupt7"); // its overflow interrupt
        Tick(w, "Interrupt1", c.Ex0); // whatever the last case left in the settings
        Choose(w, "IntVectors", c.Vectors);
        Choose(w, "bootsize", c.BootSize);
        RunToFinish(w, dir.File(c.Assembler ? "boot.asm" : "boot.c"));
        ASSERT_EQ(w.ModalResult(), 1);
        std::string text = Generate(w);

        // The handler counts on port A.
        const std::string head = c.Assembler ? "TIM0_OVF:\t\t\t\t\t; Timer 0 Overflow interrupt code here \r\n"
                                             : "ISR(TIMER0_OVF_vect)\r\n{        // ISR \r\n";
        const size_t at = text.find(head);
        ASSERT_NE(at, std::string::npos) << text;
        text.insert(at + head.size(), c.Assembler ? "\t\tin r17,PORTA\r\n\t\tinc r17\r\n\t\tout PORTA,r17\r\n"
                                                  : "\tPORTA++;\r\n");
        // C in the boot section is linked there, by the option its file
        // names, at the level it names and at none (the options come after
        // the helper's own -Os, so they win).
        std::vector<std::vector<std::string>> builds = {{}};
        std::smatch line;
        if (std::regex_search(text, line,
                              std::regex(R"(Build it there: +avr-gcc -mmcu=atmega16 (-O\S*) \.\.\. (\S+))")))
            builds = {{line[1].str(), line[2].str()}, {"-O0", line[2].str()}};
        EXPECT_EQ(builds.size(), !c.Assembler && c.Vectors == 3 ? 2u : 1u) << text;

        for (const std::vector<std::string>& linkArgs : builds) {
            SCOPED_TRACE(linkArgs.empty() ? std::string("as it stands") : "built with " + linkArgs[0]);
            std::string elf;
            const std::string linked = LinkProgram(text, c.Assembler, devATmega16, dir, elf, linkArgs);
            ASSERT_EQ(linked, "") << text;
            std::vector<std::string> argv = {GENRIX_SIMRUN, "--boot", Hex(2 * w.BootResetAddress(c.BootSize))};
            if (c.Vectors == 3)
                argv.push_back("--bootrst");
            argv.insert(argv.end(), {"atmega16", elf, "20000", "0x3B", "0x5B"});
            std::string out;
            EXPECT_EQ(RunProgram(argv, out), 0) << out;
            const size_t served = out.find("0x3B:");
            ASSERT_NE(served, std::string::npos) << out;
            std::istringstream counts(out.substr(served + 5, out.find('\n', served) - served - 5));
            int count = 0;
            for (std::string v; counts >> v;)
                ++count;
            EXPECT_GE(count, 50) << out; // 20000 cycles: about 75 overflows, 64 listed
            // GICR as the program left it: IVSEL, and INT0's enable when chosen.
            const size_t gicr = out.find("0x5B:");
            ASSERT_NE(gicr, std::string::npos) << out;
            std::istringstream writes(out.substr(gicr + 5, out.find('\n', gicr) - gicr - 5));
            std::string last;
            for (std::string v; writes >> v;)
                last = v;
            const bool moves = c.Assembler || c.Vectors == 3;
            EXPECT_EQ(last.empty() ? 0 : std::stoi(last, nullptr, 16), (moves ? 0x02 : 0) | (c.Ex0 ? 0x40 : 0)) << out;
        }
        if (c.Vectors == 3 && !c.Ex0) {
            std::string elf;
            ASSERT_EQ(LinkProgram(text, c.Assembler, devATmega16, dir, elf, builds.front()), "");
            // A boot section past the end of Flash is refused, named by its address.
            std::string refused;
            EXPECT_EQ(RunProgram({GENRIX_SIMRUN, "--boot", "0x4000", "--bootrst", "atmega16", elf, "20000", "0x3B"},
                                 refused),
                      2);
            EXPECT_NE(refused.find("boot section beyond Flash: 0x4000\n"), std::string::npos) << refused;
        }
    }
}
#else
TEST(ChosenOutputSimulated, InitLeavesTheChosenRegisters)
{
    GTEST_SKIP() << "libsimavr was not found when building (scripts/deps.sh test installs it)";
}

TEST(ChosenOutputSimulated, VectorsInTheBootSectionServeInterrupts)
{
    GTEST_SKIP() << "libsimavr was not found when building (scripts/deps.sh test installs it)";
}
#endif

} // namespace
