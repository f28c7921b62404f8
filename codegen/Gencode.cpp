#include "codegen/Gencode.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "codegen/DecimalText.h"
#include "codegen/Newfrom.h"
#include "codegen/basePld.h"
#include "core/base/SafeFile.h"

namespace {

const char* const kResetLabel = "Reset:                ";
const char* const kSpaces16 = "                ";

struct TVectorRow {
    const char* Label;
    bool TwoTabs;
    const char* Comment;
};

// Vector table rows of the ATmega8535 and ATmega16, in vector order.
const TVectorRow kVectorsMega16[] = {
    {"EXT_INT0", true, "; External 0 interrupt  Vector "},
    {"EXT_INT1", true, "; External 1 interrupt  Vector "},
    {"TIM2_COMP", false, "; Timer 2 Compare interrupt  Vector "},
    {"TIM2_OVF", true, "; Timer 2 Overflow interrupt  Vector "},
    {"TIM1_CAPT", false, "; Timer 1 Capture interrupt  Vector "},
    {"TIM1_COMPA", false, "; Timer 1 CompareA interrupt  Vector "},
    {"TIM1_COMPB", false, "; Timer 1 CompareB interrupt  Vector "},
    {"TIM1_OVF", true, "; Timer 1 Overflow interrupt  Vector "},
    {"TIM0_OVF", true, "; Timer 0 Overflow interrupt  Vector "},
    {"SPI_HANDLE", false, "; SPI Transmit interrupt  Vector "},
    {"UART_RXC", false, "; UART RX Complete interrupt  Vector "},
    {"UART_DRE", false, "; UDR Empty interrupt  Vector "},
    {"UART_TXC", false, "; UART TX Complete interrupt  Vector "},
    {"ADC_COMP", false, "; ADC Conversion Complete interrupt  Vector "},
    {"EE_RDY", true, "; EEPROM Ready interrupt  Vector "},
    {"ANA_COMP", false, "; Analogue Comparator interrupt  Vector "},
    {"TWI", true, "; TWI interrupt  Vector "},
    {"EXT_INT2", true, "; External 2 interrupt  Vector "},
    {"TIMER0_COMP", true, "; Timer 0 Compare Match  Vector "},
    {"SPM_RDY", true, "; Store Program Memory Ready interrupt  Vector "},
};

const char* const kVectorOrder8515[] = {"EXT_INT0",   "EXT_INT1", "TIM1_CAPT", "TIM1_COMPA", "TIM1_COMPB",
                                        "TIM1_OVF",   "TIM0_OVF", "SPI_HANDLE", "UART_RXC",  "UART_DRE",
                                        "UART_TXC",   "ANA_COMP", "EXT_INT2",   "TIMER0_COMP", "EE_RDY",
                                        "SPM_RDY"};

// Handler stubs: label, comment, the box that chooses it, whether the box
// need only be ticked (not also enabled), and whether the ATmega8515 has it.
struct TStubRow {
    const char* Label;
    const char* Comment;
    const char* Box;
    bool TickedOnly;
    bool On8515;
};

const TStubRow kStubs[] = {
    {"EXT_INT0", "; External 0 interrupt  code here ", "Interrupt1", false, true},
    {"EXT_INT1", "; External 1 interrupt code here", "Interrupt2", false, true},
    {"TIM2_COMP", "; Timer 2 Compare interrupt code here", "Interrupt13", true, false},
    {"TIM2_OVF", "; Timer 2 Overflow interrupt code here", "interrupt14", true, false},
    {"TIM1_CAPT", "; Timer 1 Capture interrupt code here ", "Interrupt3", false, true},
    {"TIM1_COMPA", "; Timer 1 CompareA interrupt code here ", "Interrupt4", false, true},
    {"TIM1_COMPB", "; Timer 1 CompareB interrupt code here ", "Interrupt5", false, true},
    {"TIM1_OVF", "; Timer 1 Overflow interrupt code here ", "Interrupt6", false, true},
    {"TIM0_OVF", "; Timer 0 Overflow interrupt code here ", "Interrupt7", false, true},
    {"SPI_HANDLE", "; SPI Transmit interrupt code here ", "Interrupt8", false, true},
    {"UART_RXC", "; UART RX Complete interrupt code here ", "Interrupt9", false, true},
    {"UART_DRE", "; UDR Empty interrupt code here ", "Interrupt10", false, true},
    {"UART_TXC", "; UART TX Complete interrupt code here ", "Interrupt11", false, true},
    {"ADC_COMP", "; ADC Conversion Complete interrupt code here", "interrupt15", true, false},
    {"EE_RDY", nullptr, "Interrupt16", true, false}, // ATmega8535/ATmega16 place
    {"ANA_COMP", "; Analogue Comparator interrupt code here ", "Interrupt12", false, true},
    {"TWI", "; TWI interrupt  code here ", "Interrupt20", false, false},
    {"EXT_INT2", "; External 2 interrupt  code here ", "interrupt18", false, true},
    {"TIMER0_COMP", "; Timer0 Compare Match interrupt  code here ", "Interrupt17", false, true},
    {"EE_RDY", nullptr, "Interrupt16", true, true}, // ATmega8515 place
    {"SPM_RDY", "; SPM ready code here ", "interrupt19", false, true},
};

// C interrupt skeletons: box and vector name; the USART names differ by device.
struct TIsrRow {
    const char* Box;
    const char* Name;
    bool On8515;
    bool OnMega8535;
};

const TIsrRow kIsrs[] = {
    {"Interrupt1", "INT0_vect", true, true},
    {"Interrupt2", "INT1_vect", true, true},
    {"Interrupt3", "TIMER1_CAPT_vect", true, true},
    {"Interrupt4", "TIMER1_COMPA_vect", true, true},
    {"Interrupt5", "TIMER1_COMPB_vect", true, true},
    {"Interrupt6", "TIMER1_OVF_vect", true, true},
    {"Interrupt7", "TIMER0_OVF_vect", true, true},
    {"Interrupt8", "SPI_STC_vect", true, true},
    {"Interrupt9", nullptr, true, true},  // USART receive complete
    {"Interrupt10", "USART_UDRE_vect", true, true},
    {"Interrupt11", nullptr, true, true}, // USART transmit complete
    {"Interrupt12", "ANA_COMP_vect", true, true},
    {"Interrupt13", "TIMER2_COMP_vect", false, true},
    {"interrupt14", "TIMER2_OVF_vect", false, true},
    {"interrupt15", "ADC_vect", false, true},
    {"Interrupt16", "EE_RDY_vect", true, true},
    {"Interrupt17", "TIMER0_COMP_vect", true, true},
    {"interrupt18", "INT2_vect", true, true},
    {"Interrupt20", "TWI_vect", false, true},
};

const char* const kWdtText[] = {"WDT Enabled - 16 mS ",   "WDT Enabled - 32 mS  ",  "WDT Enabled - 64 mS  ",
                                "WDT Enabled - 128 mS  ", "WDT Enabled - 256 mS  ", "WDT Enabled - 512 mS  ",
                                "WDT Enabled - 1024 mS  ", "WDT Enabled - 2048 mS  "};

std::string Hex3(unsigned value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03X", value);
    return buf;
}

// Comment fragments joined with ", ": each without the blanks and commas
// at its ends, empty ones left out, so that no two run into each other.
std::string JoinComment(std::initializer_list<std::string> parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        const size_t first = part.find_first_not_of(" ,");
        if (first == std::string::npos)
            continue;
        const size_t last = part.find_last_not_of(" ,");
        if (!joined.empty())
            joined += ", ";
        joined += part.substr(first, last - first + 1);
    }
    return joined;
}

} // namespace

// ---------------------------------------------------------------- frame

int TCodeGen::VectorChoice() const { return Index("IntVectors"); }

bool TCodeGen::MovesVectors() const
{
    return InterruptsChosen() && (VectorChoice() == 3 || (VectorChoice() == 1 && !IsC));
}

uint16_t TCodeGen::BootAddress() const
{
    if (!Form.Controls().Visible("bootsize"))
        return 0xFFF;
    return Form.BootResetAddress(Index("bootsize"));
}

int TCodeGen::DeviceSlot() const { return Device() == devATmega8515 ? 0 : Device() == devATmega8535 ? 1 : 2; }

int TCodeGen::VectorWords() const { return Device() == devATmega16 ? 2 : 1; }

std::string TCodeGen::JumpToReset() const
{
    // jmp is a two-word instruction the 8K devices do not have.
    return Device() == devATmega16 ? "\t\tjmp Reset" : "\t\trjmp Reset";
}

void TCodeGen::Build()
{
    Lines.clear();
    EmittedFunctions.clear();
    const bool ints = InterruptsChosen();

    if (IsC)
        GenCHeader();
    else
        GenAsmHeader();
    GenVectors();
    if (!IsC)
        Add(kSpaces16);
    if (IsC && Index("OptimizeC") == 1 && Enabled("OptimizeC")) {
        Add("  ");
        Add("void AVR_INIT(void)");
        Add("{   /* Setup Code */");
    }
    if (!IsC)
        GenStackPointer();
    if (Checked("WDTEnable"))
        GenWatchdog();
    const bool exInts = ints && (Checked("Interrupt1") || Checked("Interrupt2") || Checked("interrupt18"));
    if (Checked("SRamAccess") || exInts || MovesVectors() || Checked("DisablePullups"))
        GenSramInterrupts();
    if (Checked("CheckBox1"))
        GenTimer0();
    if (Checked("Timer1") && Enabled("Timer1"))
        GenTimer1();
    if (Checked("Timer2") && Enabled("Timer2"))
        GenTimer2();
    if (ints)
        GenTimerInterrupts();
    GenAnalogComparator();
    if (Device() != devATmega8515 && (Checked("A2D") || (Checked("interrupt15") && ints)))
        GenAdc();
    if (Checked("CheckBox3") ||
        (ints && (Checked("Interrupt9") || Checked("Interrupt10") || Checked("Interrupt11"))))
        GenUart();
    if (Checked("spiChecked") && Checked("UseSPI"))
        GenSpi();
    if (Checked("twi") && Device() != devATmega8515)
        GenTwi();
    GenPorts();
    GenMainLoop();
    if (!IsC && ints && VectorChoice() == 1) {
        Add(".org $" + Hex3(static_cast<unsigned>(BootAddress() + VectorWords())));
        GenVectorTable();
        GenInterruptHandlers();
    }
}

void TCodeGen::Generate()
{
    Build();
    Save(Form.GetOutputFile());
}

bool TCodeGen::Save(const std::string& fileName)
{
    std::string text;
    for (const std::string& line : Lines)
        text += line + "\r\n";
    // The box names the file and why it could not be written.
    try {
        SaveFileWhole(fileName, text);
    } catch (const ESaveError& e) {
        Message("ERROR SAVING TO FILE\n" + e.Naming(fileName), "File Error");
        return false;
    } catch (const std::exception& e) {
        Message("ERROR SAVING TO FILE\n" + fileName + ": " + e.what(), "File Error");
        return false;
    }
    return true;
}

void TCodeGen::GenVectors()
{
    if (!InterruptsChosen()) {
        if (!IsC) {
            Add(JumpToReset());
            Add(kResetLabel);
        }
        return;
    }
    if (IsC) {
        GenVectorNote();
        GenIsrSkeletons();
        return;
    }
    const uint16_t b = BootAddress();
    switch (VectorChoice()) {
    case 1:
        Add(kResetLabel);
        break;
    case 2:
        Add(".org $" + Hex3(static_cast<unsigned>(VectorWords())));
        GenVectorTable();
        GenInterruptHandlers();
        Add(".org $" + Hex3(b));
        Add(kResetLabel);
        break;
    case 3:
        Add(".org $" + Hex3(b));
        Add(JumpToReset());
        GenVectorTable();
        GenInterruptHandlers();
        Add(kResetLabel);
        break;
    default:
        Add(JumpToReset());
        GenVectorTable();
        GenInterruptHandlers();
        Add(kResetLabel);
        break;
    }
}

void TCodeGen::GenVectorNote()
{
    static const char* const mcu[] = {"atmega8515", "atmega8535", "atmega16"};
    if (VectorChoice() == 1) {
        Add("    // Interrupt vectors: a C program linked at $0000 has its vector table");
        Add("    // at $0000, so they stay there (IVSEL is not set).");
    } else if (VectorChoice() == 2) {
        Add("    // Reset BRA, I. V. $0000: the programmed BOOTRST fuse starts the chip at the boot");
        Add("    // reset address $" + Hex3(BootAddress()) + " (words), but this program is linked at $0000 with its");
        Add("    // vectors: the chip reaches it only by running through erased Flash to the end");
        Add("    // and round to $0000. Leave BOOTRST unprogrammed, or put the program in the boot");
        Add("    // section (Reset BRA, I. V. BRA).");
    } else if (VectorChoice() == 3) {
        const unsigned bootBytes = 2u * (Form.FlashWords() - BootAddress());
        Add("    // Reset BRA, I. V. BRA: this program runs from the boot section at $" + Hex3(BootAddress()) +
            " (words).");
        Add("    // Build it there:  avr-gcc -mmcu=" + std::string(mcu[DeviceSlot()]) + " -Os ... " +
            Form.BootLinkOption());
        Add("    // Program the BOOTRST fuse and BOOTSZ1/0 for the " + std::to_string(bootBytes) +
            "-byte boot section;");
        Add("    // the program must fit in it (the linker says when it does not).");
    }
}

void TCodeGen::GenAsmHeader()
{
    static const char* banner[] = {"; **  ATmega8515 Assembly Language File **", "; **  ATmega8535 Assembly Language File **",
                                   "; **  ATmega16 Assembly Language File **"};
    static const char* part[] = {"m8515", "m8535", "m16"};
    Add(banner[DeviceSlot()]);
    Add("");
    Add(std::string(15, ' ') + ".include \"" + part[DeviceSlot()] + "def.inc\"");
    Add("\t\t   ");
    AddAuthorLines("\t; ", "");
    Add("\t\t   ");
}

void TCodeGen::GenCHeader()
{
    static const char* banner[] = {"/* **  ATmega8515 C Language File **/", "/* **  ATmega8535 C Language File **/",
                                   "/* **  ATmega16 C Language File **/"};
    Add(banner[DeviceSlot()]);
    Add("");
    Add("#include <avr/io.h> ");
    if (Checked("WDTEnable"))
        Add("#include <avr/wdt.h>");
    if (InterruptsChosen())
        Add("#include <avr/interrupt.h>");
    Add("");
    if (Checked("CheckBox3") || Checked("UseDelay"))
        Add(CpuClockLine());
    if (Checked("UseDelay")) {
        Add("#include <util/delay.h>");
        Add("         // Example Delay is: _delay_ms(100);    ");
    }
    Add("          ");
    AddAuthorLines("/* ", " */");
    Add("             ");
}

std::string TCodeGen::CpuClockLine() const
{
    // The USART's divisor is computed for the crystal on its page: F_CPU is
    // that crystal, so that the delay routines keep the same time.
    const std::optional<double> hz = Form.CrystalHz();
    if (!Checked("CheckBox3") || !Form.UsartMakesBaudRate() || !hz)
        return "#define F_CPU 8000000UL  // 8 MHz, change to match clock frequency";
    const long long value = std::llround(*hz);
    std::string text = FixedText(static_cast<double>(value) / 1e6, 6);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return "#define F_CPU " + std::to_string(value) + "UL  // " + text + " MHz, the crystal chosen for the USART";
}

void TCodeGen::AddAuthorLines(const std::string& open, const std::string& close)
{
    // A field of several lines goes on as comment lines of its own, under its first.
    static const std::pair<const char*, const char*> fields[] = {
        {"Author  : ", "Author"}, {"Company : ", "Company"}, {"Comment : ", "Comment"}};
    for (const auto& [label, control] : fields) {
        std::string lead = label;
        for (const std::string& line : CommentLines(Form.Controls().Text(control))) {
            Add(open + lead + line + close);
            lead.assign(lead.size(), ' ');
        }
    }
}

void TCodeGen::GenIsrSkeletons()
{
    Add(" ");
    Add("    // If you change device, check vector names in AVRStudio Help");
    Add("    // avr-libc reference > Library Reference > avr-interrupt.h");
    const bool is8515 = Device() == devATmega8515;
    const bool m16 = Device() == devATmega16;
    for (const TIsrRow& row : kIsrs) {
        if (!Checked(row.Box) || (is8515 && !row.On8515))
            continue;
        std::string name = row.Name ? row.Name : "";
        if (std::string(row.Box) == "Interrupt9")
            name = m16 ? "USART_RXC_vect" : "USART_RX_vect";
        if (std::string(row.Box) == "Interrupt11")
            name = m16 ? "USART_TXC_vect" : "USART_TX_vect";
        Add("       ");
        Add("ISR(" + name + ")");
        Add("{        // ISR ");
        Add("}        ");
    }
}

void TCodeGen::GenVectorTable()
{
    const std::string jump = Device() == devATmega16 ? "jmp  " : "rjmp  ";
    auto row = [&](const TVectorRow& r) {
        Add("\t\t" + jump + "  " + r.Label + (r.TwoTabs ? "\t\t" : "\t") + r.Comment);
    };
    if (Device() == devATmega8515) {
        for (const char* label : kVectorOrder8515)
            for (const TVectorRow& r : kVectorsMega16)
                if (std::string(r.Label) == label)
                    row(r);
    } else {
        for (const TVectorRow& r : kVectorsMega16)
            row(r);
    }
    Add(kSpaces16);
}

void TCodeGen::GenInterruptHandlers()
{
    const bool is8515 = Device() == devATmega8515;
    bool eeSeen = false;
    for (const TStubRow& s : kStubs) {
        const std::string label = s.Label;
        if (label == "EE_RDY") {
            // The EEPROM-ready stub sits in a different place for the ATmega8515.
            const bool place8515 = eeSeen;
            eeSeen = true;
            if (place8515 != is8515)
                continue;
            const bool chosen = Checked("Interrupt16");
            if (is8515) {
                Add("EE_RDY:\t\treti\t\t\t; EEPROM Ready interrupt code here");
                if (chosen)
                    Add("\t\t;NOTE: EEPROM Ready interrupt Bit NOT SET (EECR.3) - See Data Book");
            } else if (chosen) {
                Add("EE_RDY:\t\t\t\t\t\t; EEPROM Ready interrupt code here");
                Add("\t\t\t;NOTE: EEPROM Ready interrupt Bit NOT SET (EECR.3) - See Datasheet");
                Add("\t\treti");
            } else {
                Add("EE_RDY:\t\treti\t\t\t; EEPROM Ready interrupt code here");
            }
            continue;
        }
        if (is8515 && !s.On8515)
            continue;
        const bool chosen = Checked(s.Box) && (s.TickedOnly || Enabled(s.Box));
        if (chosen) {
            Add(label + ":\t\t\t\t\t" + s.Comment);
            Add("\t\treti");
        } else {
            Add(label + ":\t\treti\t\t" + s.Comment);
        }
    }
    Add(kSpaces16);
}

void TCodeGen::GenStackPointer()
{
    // The stack must lie in SRAM: between the register and I/O space (up to
    // 0x005F) and the top of the internal SRAM, or, with the ATmega8515's
    // external memory interface on, anywhere above.
    const uint16_t ramEnd = Form.RamEnd();
    const bool external = Device() == devATmega8515 && Checked("SRamAccess");
    std::string sp = Form.Controls().Text("StackPointer");
    std::string padded = sp;
    PadHex(padded, 4);
    bool ok = IsStrictHex(sp, 4);
    if (ok) {
        try {
            const uint16_t value = HexToWord(padded);
            ok = value >= 0x0060 && (value <= ramEnd || external);
        } catch (const ERangeError&) {
            ok = false;
        }
    }
    if (!ok) {
        // An empty entry means the top of SRAM; anything else is reported.
        if (!sp.empty())
            Message("Invalid stackPointer - Selecting Default Value");
        padded = HexDigits(ramEnd, 4);
    }
    for (char& ch : padded)
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 'a' + 'A');
    Add("\t\t;        Stack Pointer Setup Code   ");
    Add("\t\tldi r16,$" + padded.substr(0, 2) + "\t\t; Stack Pointer Setup ");
    Add("\t\tout SPH,r16\t\t; Stack Pointer High Byte ");
    Add("\t\tldi r16,$" + padded.substr(2, 2) + "\t\t; Stack Pointer Setup ");
    Add("\t\tout SPL,r16\t\t; Stack Pointer Low Byte ");
}

void TCodeGen::GenMainLoop()
{
    if (IsC) {
        Add("            ");
        if (SeparateFunctions()) {
            Add("void AVR_INIT(void)");
            Add("{   /* Setup Code */");
            GenInitCalls();
        }
        if (InterruptsChosen())
            Add("\tsei();\t\t\t\t/*  Enable All Interrupts */");
        Add("}    /* End Setup Code */");
        Add("               ");
        Add("int main(void)");
        Add("{   /* Call Init Code */");
        Add("\tAVR_INIT();   ");
        Add("\tfor (;;) {\t\t\t/* loop forever */");
        // A running watchdog resets the chip unless the loop resets it.
        if (Checked("WDTEnable"))
            Add("\t\twdt_reset();\t\t/* Watchdog on: reset it on every pass */");
        Add("\t}");
        Add("                     ");
        Add("}   ");
    } else {
        Add(InterruptsChosen() ? "\t\tsei\t\t\t; Enable All Interrupts " : "           ");
        Add("Main:\t\t");
        Add("                   ");
        if (Checked("WDTEnable")) {
            Add("Loop:    wdr\t\t\t; Watchdog on: reset it on every pass");
            Add("\t\trjmp Loop    ; loop forever ");
        } else {
            Add("Loop:    rjmp Loop    ; loop forever ");
        }
    }
}

void TCodeGen::GenInitCalls()
{
    static const std::pair<const char*, const char*> calls[] = {
        {"set_WDT", "\tset_WDT();\t\t\t/* Watchdog Timer Setup */"},
        {"set_sram", "\tset_sram();\t\t\t/* SRAM Setup */"},
        {"set_timer0", "\tset_timer0();\t\t\t/* Timer 0 Setup */"},
        {"set_timer1", "\tset_timer1();\t\t\t/* Timer 1 Setup */"},
        {"set_timer2", "\tset_timer2();\t\t\t/* Timer 2 Setup */"},
        {"set_timer_Interrupts", "\tset_timer_Interrupts();\t\t/* Timer Interrupts Setup */"},
        {"set_Ana_comp", "\tset_Ana_comp();\t\t\t/* Analog Comparator Disabled to save power */"},
        {"set_adc", "\tset_adc();\t\t\t/* ADC Setup */"},
        {"set_uart", "\tset_uart();\t\t\t/* UART Setup */"},
        {"set_spi", "\tset_spi();\t\t\t/* SPI Port Setup */"},
        {"set_twi", "\tset_twi();\t\t\t/* TWI Port Setup */"},
        {"set_porta", "\tset_porta();\t\t\t/* Port A Setup */"},
        {"set_portb", "\tset_portb();\t\t\t/* Port B Setup */"},
        {"set_portc", "\tset_portc();\t\t\t/* Port C Setup */"},
        {"set_portd", "\tset_portd();\t\t\t/* Port D Setup */"},
        {"set_porte", "\tset_porte();\t\t\t/* Port E Setup */"},
    };
    for (const auto& [name, line] : calls)
        if (EmittedFunctions.count(name))
            Add(line);
}

// ---------------------------------------------------------------- peripherals

void TCodeGen::GenWatchdog()
{
    int idx = Index("WDTPeriod");
    if (idx < 0 || idx > 8)
        idx = 8;
    const unsigned wdtcr = 0x08u | static_cast<unsigned>(idx);
    const std::string text = idx < 8 ? kWdtText[idx] : "";
    if (IsC) {
        OpenFunction("set_WDT", "{   /* Watchdog Timer Setup Code */");
        Add("\tWDTCR = 0x" + Hex2(wdtcr) + ";\t/* " + text + "  */");
        CloseFunction("}   ");
    } else {
        AsmSection("Watchdog Timer");
        Add("\t\tldi  r16,$" + Hex2(wdtcr) + "\t\t; WDT Setup ");
        Add("\t\tout WDTCR,r16\t\t; " + text);
    }
}

void TCodeGen::GenSramInterrupts()
{
    const bool is8515 = Device() == devATmega8515;
    unsigned mcucr = 0, gicr = 0, sfior = 0, emcucr = 0;
    bool isc2Rising = false; // ATmega8535/ATmega16: ISC2 lives in MCUCSR
    std::string tM = "; ", tS = "; ", tE = "; ", tEdge, tEnables;

    tS = TickBit("DisablePullups", sfior, 0x04, " Pullups Disabled", " Pullups Enabled");
    if (Checked("SRamAccess")) {
        mcucr |= 0x80;
        tM = "SRE bit";
        emcucr |= 16u * static_cast<unsigned>(Index("SectorLimits") & 7);
        tE = "Wait States";
        switch (Index("upperWait")) {
        case 1: mcucr |= 0x40; break;
        case 2: emcucr |= 0x02; break;
        case 3: mcucr |= 0x40; emcucr |= 0x02; break;
        default: break;
        }
        if (mcucr & 0x40)
            tM = "SRE,SRW10 bits";
        if (Enabled("lowerWait"))
            emcucr |= 4u * static_cast<unsigned>(Index("lowerWait") & 3);
        if (Checked("BusKeeper")) {
            sfior |= 0x40;
            tS += " Bus Keeper enabled";
        }
        sfior |= 8u * static_cast<unsigned>(Index("portcUsed") & 7);
    }
    if (MovesVectors())
        gicr |= 0x01;
    if (InterruptsChosen()) {
        if (Checked("Interrupt1")) {
            gicr |= 0x40;
            tEnables = "INT0 Enabled ";
            mcucr |= static_cast<unsigned>(Index("Int0LevelMega") & 3);
        }
        if (Checked("Interrupt2")) {
            gicr |= 0x80;
            tEnables += "INT1 Enabled ";
            mcucr |= 4u * static_cast<unsigned>(Index("Int1LevelMega") & 3);
        }
        if (Checked("interrupt18")) {
            gicr |= 0x20;
            tEnables += "INT2 Enabled ";
            if (Index("Int2Level") == 1) {
                tEdge += "INT2 - Falling Edge ";
            } else {
                tEdge += "INT2 - Rising Edge ";
                if (is8515)
                    emcucr |= 0x01;
                else
                    isc2Rising = true;
            }
        }
    }

    if (IsC)
        OpenFunction("set_sram", "{   /* SRAM and Interrupt Setup Code */", "        ");
    auto write = [&](const char* reg, unsigned value, const std::string& comment) {
        if (IsC) {
            Add(std::string("\t") + reg + " = 0x" + Hex2(value) + ";\t/* " + comment + "  */");
        } else {
            Add("\t\tldi r16,$" + Hex2(value) + "\t\t");
            Add(std::string("\t\tout ") + reg + ",r16\t\t; " + comment);
        }
    };
    if (mcucr)
        write("MCUCR", mcucr, tM);
    if (sfior)
        write("SFIOR", sfior, tS);
    if (emcucr)
        write("EMCUCR", emcucr, tE);
    if (isc2Rising) {
        if (IsC) {
            Add("\tMCUCSR |= 0x40;\t/* ISC2 Bit : INT2 Rising Edge  */");
        } else {
            Add("\t\tin r16,MCUCSR\t\t");
            Add("\t\tori r16,$40\t\t; ISC2 Bit : INT2 Rising Edge");
            Add("\t\tout MCUCSR,r16\t\t; ISC2 Bit : INT2 Rising Edge");
        }
    }
    // The interrupts are enabled last, once every edge is chosen. Changing
    // ISC2 may set INTF2: it is cleared before INT2 is enabled.
    if ((gicr & 0x20) && Index("Int2Level") != 1)
        write("GIFR", 0x20, "INTF2 cleared: choosing the INT2 edge may have set it");
    if (gicr) {
        const std::string comment = JoinComment({tEdge, tEnables});
        const unsigned second = (gicr & ~0x01u) | 0x02u;
        if (!(gicr & 0x01)) {
            write("GICR", gicr, comment);
        } else if (IsC) {
            // IVSEL must be written within four cycles of IVCE. Two assignments
            // compiled without optimisation are six cycles apart; the two out
            // instructions of one asm statement are one apart at every level.
            Add("\t/* GICR = 0x" + Hex2(gicr) + ", then 0x" + Hex2(second) + ": " + JoinComment({comment, "IVSEL Bit"}) +
                " */");
            Add("\t/* IVSEL within four cycles of IVCE: one asm statement, timed right at any optimisation level */");
            Add("\t__asm__ __volatile__ (\"out %0,%1\\n\\tout %0,%2\"");
            Add("\t\t: : \"I\" (_SFR_IO_ADDR(GICR)), \"r\" ((uint8_t)0x" + Hex2(gicr) + "), \"r\" ((uint8_t)0x" +
                Hex2(second) + "));");
        } else {
            write("GICR", gicr, comment);
            Add("\t\tldi r16,$" + Hex2(second) + "\t\t");
            Add("\t\tout GICR,r16\t\t; IVSEL bit");
        }
    }
    if (IsC)
        CloseFunction("}   ");
}

void TCodeGen::GenTimer0()
{
    unsigned tccr0 = 0;
    std::string tClk;
    if (Index("sourceT8") == 1) {
        if (Index("edgeT8") == 1) {
            tccr0 = 0x06;
            tClk = "Counter - Falling Edge T0 ";
        } else {
            tccr0 = 0x07;
            tClk = "Counter - Rising Edge T0 ";
        }
    } else {
        static const char* clk[] = {"Timer Stopped ", "Timer - CK ", "Timer - CK/8 ", "Timer - CK/64 ",
                                    "Timer - CK/256 ", "Timer - CK/1024 "};
        int p = Index("PrescalerT8");
        if (p < 0 || p > 5)
            p = 0;
        tccr0 = static_cast<unsigned>(p);
        tClk = clk[p];
    }
    const int m = Index("T8operation");
    if (m == 1) tccr0 |= 0x40;
    if (m == 2) tccr0 |= 0x08;
    if (m == 3) tccr0 |= 0x48;
    std::string tMode = ItemText("T8operation");
    if (m == 1 || m == 3) {
        tMode += ", " + ItemText("T8pwmOut");
        const int o = Index("T8pwmOut");
        if (o == 1) tccr0 |= 0x20;
        if (o == 2) tccr0 |= 0x30;
    } else {
        tMode += ", " + ItemText("T8outputPin");
        const int o = Index("T8outputPin");
        if (o == 1) tccr0 |= 0x10;
        if (o == 2) tccr0 |= 0x20;
        if (o == 3) tccr0 |= 0x30;
    }
    const std::string init = Hex2(static_cast<unsigned>(Value("T8InitValue")));
    const std::string cmp = Hex2(static_cast<unsigned>(Value("T8compareVal")));
    if (IsC) {
        OpenFunction("set_timer0", "{   /* Timer 0 Setup Code */");
        Add("\tTCCR0 = 0x" + Hex2(tccr0) + ";\t/* " + tClk + " " + tMode + " */");
        Add("\tTCNT0 = 0x" + init + ";\t/* Timer 0 Initial Value */");
        Add("\tOCR0 = 0x" + cmp + ";\t/* Timer 0 Compare Value */");
        CloseFunction("}       ");
    } else {
        AsmSection("Timer0");
        Add("\t\tldi  r16,$" + Hex2(tccr0) + "\t\t;  " + tMode);
        Add("\t\tout TCCR0,r16\t\t; " + tClk);
        Add("\t\tldi  r16,$" + init + "\t\t; Timer 0 Initial Value");
        Add("\t\tout TCNT0,r16\t\t; ");
        Add("\t\tldi  r16,$" + cmp + "\t\t; Output Compare Value");
        Add("\t\tout OCR0,r16\t\t; ");
    }
}

void TCodeGen::GenTimer1()
{
    unsigned a = 0, b = 0;
    const int op = Index("Operation16");
    const int wave = Index("waveforms16");
    const int ctc = Index("ctc16");
    if (op != 0) {
        a |= 64u * static_cast<unsigned>(Index("outA16") & 3);
        if (op == 1) {
            if (Index("AltOutB16") == 1) a |= 0x20;
            if (Index("AltOutB16") == 2) a |= 0x30;
        } else {
            a |= 16u * static_cast<unsigned>(Index("outB16") & 3);
        }
        if (Enabled("waveforms16")) {
            static const unsigned wa[12] = {1, 2, 3, 2, 3, 1, 2, 3, 2, 3, 0, 1};
            static const unsigned wb[12] = {0, 0, 0, 0x10, 0x10, 0x08, 0x08, 0x08, 0x18, 0x18, 0x10, 0x10};
            if (wave >= 0 && wave < 12) {
                a |= wa[wave];
                b |= wb[wave];
            }
        }
        if (Enabled("ctc16")) {
            if (ctc == 0) b |= 0x08;
            if (ctc == 1) b |= 0x18;
        }
    }
    const std::string tOp = op == 0 ? "Normal Operation" : op == 1 ? ItemText("waveforms16") : ItemText("ctc16");
    const bool capture = Checked("InputCapture16");
    if (capture) {
        if (Checked("InputCaptureNoise")) b |= 0x80;
        if (Index("CaptureEdge16") == 0) b |= 0x40;
    }
    if (Index("Source16") == 1) {
        // Counting T1's edges: external clock source, falling or rising.
        b |= Index("Edge16") == 1 ? 0x06u : 0x07u;
    } else {
        int p = Index("prescaler16");
        if (p >= 0 && p <= 5)
            b |= static_cast<unsigned>(p);
    }

    // ICR1 is the TOP of the PWM modes and of Clear on Compare "source is
    // ICR1" (mode 12): without it the counter's TOP stays 0.
    const bool icrTop = (op == 1 && Enabled("waveforms16") && (wave == 3 || wave == 8 || wave == 10)) ||
                        (op == 2 && Enabled("ctc16") && ctc == 1);
    const unsigned icr = (capture || icrTop) ? static_cast<unsigned>(Value("icr16val")) : 0;
    const unsigned ocra = (ctc == 0 || wave == 4 || wave == 9 || wave == 11) ? static_cast<unsigned>(Value("ocr1a16")) : 0;
    const unsigned ocrb = Checked("useOcr1b") ? static_cast<unsigned>(Value("ocr1b16")) : 0;
    const unsigned tcnt = static_cast<unsigned>(Value("timer16Init"));

    if (IsC) {
        OpenFunction("set_timer1", "{   /* Timer1 Setup Code */");
        Add("\tTCNT1 = 0x" + Hex4(tcnt) + ";\t/* Timer 1 Initial Value */");
        Add("\tTCCR1A = 0x" + Hex2(a) + ";\t/* " + tOp + "*/");
        Add("\tTCCR1B = 0x" + Hex2(b) + ";\t/* " + tOp + "*/");
        if (ocrb) Add("\tOCR1B = 0x" + Hex4(ocrb) + ";\t/* Output Compare B Value */");
        if (ocra) Add("\tOCR1A = 0x" + Hex4(ocra) + ";\t/* Output Compare A Value */");
        if (icr) Add("\tICR1 = 0x" + Hex4(icr) + ";\t/* Input Capture Value */");
        CloseFunction("}       ");
    } else {
        auto pair16 = [&](unsigned v, const std::string& comment, const std::string& reg) {
            Add("\t\tldi  r16,$" + Hex2(v >> 8) + "\t\t" + comment);
            Add("\t\tout " + reg + "H,r16\t\t; High Byte");
            Add("\t\tldi  r16,$" + Hex2(v) + "\t\t" + comment);
            Add("\t\tout " + reg + "L,r16\t\t; Low Byte");
        };
        AsmSection("Timer1");
        pair16(tcnt, "; Timer 1 Initial Value", "TCNT1");
        Add("\t\tldi  r16,$" + Hex2(a) + "\t\t; First Control Register Value");
        Add("\t\tout TCCR1A,r16\t\t; " + tOp);
        Add("\t\tldi  r16,$" + Hex2(b) + "\t\t; Second Control Register Value");
        Add("\t\tout TCCR1B,r16\t\t; " + tOp);
        if (ocrb) pair16(ocrb, "; Output Compare B Value", "OCR1B");
        if (ocra) pair16(ocra, "; Output Compare A Value", "OCR1A");
        if (icr) pair16(icr, "; Input Capture Value", "ICR1");
    }
}

void TCodeGen::GenTimer2()
{
    unsigned tccr2 = 0;
    std::string tMode, tClk;
    if (Checked("pwmT2")) {
        tccr2 = 0x40;
        tMode = "PWM Enabled, ";
        switch (Index("pwmOutputT2")) {
        case 1: tMode += "O/P Non-Inverted "; tccr2 |= 0x20; break;
        case 2: tMode += "O/P Inverted "; tccr2 |= 0x30; break;
        default: tMode += "O/P Disconnected "; break;
        }
    } else if (Checked("outCompareT2")) {
        tMode = "O/P Compare Enabled, ";
        switch (Index("outT2")) {
        case 1: tMode += "O/P Toggle "; tccr2 |= 0x10; break;
        case 2: tMode += "O/P Clear "; tccr2 |= 0x20; break;
        case 3: tMode += "O/P Set "; tccr2 |= 0x30; break;
        default: tMode += "O/P Disconnected "; break;
        }
        if (Checked("clearT2")) {
            tccr2 |= 0x08;
            tMode = JoinComment({tMode, "Clear Timer After Match"});
        }
    }
    static const char* clk[] = {"Timer 2 Stopped",     "Prescaler : TCK2",     "Prescaler : TCK2/8",
                                "Prescaler : TCK2/32", "Prescaler : TCK2/64",  "Prescaler : TCK2/128",
                                "Prescaler : TCK2/256", "Prescaler : TCK2/1024"};
    int p = Index("pRESCALERt2");
    if (p < 0 || p > 7)
        p = 0;
    tccr2 |= static_cast<unsigned>(p);
    tClk = clk[p];
    const bool useCompare = Enabled("CompValueT2");
    const std::string compare =
        useCompare ? Form.ParseCompareValue(Form.Controls().Text("CompValueT2")) : "";
    const std::string init = Hex2(static_cast<unsigned>(Value("timer2init")));
    const bool async = Checked("Async");
    // AS2 is set first: changing it may corrupt TCNT2, OCR2 and TCCR2.
    if (IsC) {
        OpenFunction("set_timer2", "{   /* Timer2 Setup Code */");
        if (async) Add("\tASSR = 0x08;\t/* AS2 Bit : Count from TOSC1 */");
        Add("\tTCCR2 = 0x" + Hex2(tccr2) + ";\t/* " + JoinComment({tMode, tClk}) + "  */");
        Add("\tTCNT2 = 0x" + init + ";\t/* Timer 2 Initial Value  */");
        if (useCompare) Add("\tOCR2 = 0x" + compare + ";\t/* O/P Compare Register */");
        CloseFunction("}       ");
    } else {
        AsmSection("Timer2");
        if (async) {
            Add("\t\tldi r16,$08\t\t; AS2 Bit : Count from TOSC1");
            Add("\t\tout ASSR,r16\t\t; AS2 Bit : Count from TOSC1");
        }
        Add("\t\tldi r16,$" + Hex2(tccr2) + "\t\t; " + tMode);
        Add("\t\tout TCCR2,r16\t\t; " + tClk);
        Add("\t\tldi  r16,$" + init + "\t\t; Timer 2 Initial Value");
        Add("\t\tout TCNT2,r16\t\t; ");
        if (useCompare) {
            Add("\t\tldi r16,$" + compare.substr(2, 2) + "\t\t; Compare Value");
            Add("\t\tout OCR2,r16\t\t; O/P Compare Register");
        }
    }
}

void TCodeGen::GenTimerInterrupts()
{
    // Bit positions in TIMSK differ between the ATmega8515 and the other two.
    const bool is8515 = Device() == devATmega8515;
    const unsigned bCapt = is8515 ? 0x08 : 0x20, bCompA = is8515 ? 0x40 : 0x10, bCompB = is8515 ? 0x20 : 0x08,
                   bOvf1 = is8515 ? 0x80 : 0x04, bOvf0 = is8515 ? 0x02 : 0x01, bComp0 = is8515 ? 0x01 : 0x02;
    unsigned timsk = 0;
    std::string t = " Timer 1: ";
    bool any1 = false;
    if (Checked("Interrupt3")) { timsk |= bCapt; t += "Capture, "; any1 = true; }
    if (Checked("Interrupt4")) { timsk |= bCompA; t += "CompareA, "; any1 = true; }
    if (Checked("Interrupt5") && Enabled("Interrupt5")) { timsk |= bCompB; t += "CompareB, "; any1 = true; }
    if (Checked("Interrupt6")) { timsk |= bOvf1; t += "Overflow, "; any1 = true; }
    if (!any1) t = " ";
    if (Checked("Interrupt7")) { timsk |= bOvf0; t += "Timer 0: Overflow "; }
    if (Checked("Interrupt17")) { timsk |= bComp0; t += "Timer 0: Compare "; }
    if (!is8515) {
        if (Checked("interrupt14")) { timsk |= 0x40; t += "Timer 2: Overflow "; }
        if (Checked("Interrupt13")) { timsk |= 0x80; t += "Timer 2: Compare "; }
    }
    if (timsk == 0)
        return;
    if (IsC) {
        OpenFunction("set_timer_Interrupts", "{   /* Timer Interrupt Setup Code */");
        Add("\tTIMSK = 0x" + Hex2(timsk) + ";\t/* " + t + " */");
        CloseFunction("}       ");
    } else {
        Add("\t\tldi r16,$" + Hex2(timsk) + "\t\t; Timer Interrupt Enables ");
        Add("\t\tout TIMSK,r16\t\t; " + t);
    }
}

void TCodeGen::GenAnalogComparator()
{
    unsigned acsr = 0;
    std::string tInt, tState;
    const bool compInt = InterruptsChosen() && Checked("Interrupt12");
    // A disabled comparator keeps its interrupt off.
    if (compInt && Checked("AnaDisable")) {
        acsr = 0x80;
        tInt = "Interrupt Disabled";
        tState = "Comparator Disabled, ";
    } else if (compInt) {
        acsr = 0x08;
        tState = "Comparator Enabled, ";
        switch (Index("AnComp")) {
        case 1: acsr |= 0x02; tInt = "Interrupt Enabled on Falling O/P Edge"; break;
        case 2: acsr |= 0x03; tInt = "Interrupt Enabled on Rising O/P Edge"; break;
        default: tInt = "Interrupt Enabled on O/P Toggle"; break;
        }
        if (Checked("bandGap")) {
            acsr |= 0x40;
            tState += "Band Gap on AIN0, ";
        }
    }
    const bool capture = Checked("Timer1") && Checked("useACpin16");
    if (capture) {
        acsr |= 0x04;
        tState += "ACO connected to Timer1 Input Capture ";
    }
    if (!compInt && !capture) {
        // Nothing uses the comparator: switch it off to save power.
        acsr |= 0x80;
        tState = "Comparator Disabled, ";
    }
    if (IsC) {
        OpenFunction("set_Ana_comp", "{   /* Analog Comparator Setup Code */");
        Add("\tACSR = 0x" + Hex2(acsr) + ";\t/* " + JoinComment({tInt, tState}) + " */");
        CloseFunction("}   ");
    } else {
        AsmSection("Comparator");
        Add("\t\tldi r16,$" + Hex2(acsr) + "\t\t; " + tInt);
        Add("\t\tout ACSR,r16\t\t; " + tState);
    }
}

void TCodeGen::GenAdc()
{
    unsigned adcsra = 0, admux = 0;
    std::string tA, tB, tCh, tRef;
    tA = TickBit("interrupt15", adcsra, 0x08, "ADC Interrupt Enabled, ", "ADC Interrupt Disabled, ");
    tA += TickBit("AdcEnable", adcsra, 0x80, "ADC Enabled", "ADC Disabled");
    tB = TickBit("ADCFreeRun", adcsra, 0x20, "ADC Free Run Mode, ", "ADC Single Conversion Mode, ");
    // Free running starts with one conversion started by hand (ADSC).
    if (Checked("ADCFreeRun") && Checked("AdcEnable")) {
        adcsra |= 0x40;
        tA += ", First Conversion Started";
    }
    int i = Index("ADCPrescaler");
    if (i < 0 || i > 7)
        i = 0;
    adcsra |= static_cast<unsigned>(i);
    tB += "Prescaler:" + Form.Controls()["ADCPrescaler"].Items[static_cast<size_t>(i)];
    int c = Index("adcChannel2");
    if (c < 0 || c > 31)
        c = 0;
    admux = static_cast<unsigned>(c);
    tCh = HexDigits(static_cast<unsigned>(c), 5) + " " + Form.Controls()["adcChannel2"].Items[static_cast<size_t>(c)];
    if (Checked("LeftAdjust")) {
        admux |= 0x20;
        tRef = " Left Adjust, ";
    }
    if (Index("VoltageRef") == 1) admux |= 0x40;
    if (Index("VoltageRef") == 2) admux |= 0xC0;
    tRef += ItemText("VoltageRef");
    if (IsC) {
        OpenFunction("set_adc", "{   /* ADC Setup Code */");
        Add("\tADCSRA = 0x" + Hex2(adcsra) + ";\t/* " + tA + " */");
        Add("\tADMUX = 0x" + Hex2(admux) + ";\t/* " + JoinComment({tCh, tRef}) + " */");
        CloseFunction("}       ");
    } else {
        AsmSection("ADC");
        Add("\t\tldi r16,$" + Hex2(adcsra) + "\t\t; " + tA);
        Add("\t\tout ADCSRA,r16\t\t; " + tB);
        Add("\t\tldi r16,$" + Hex2(admux) + "    ;" + tRef);
        Add("\t\tout ADMUX,r16\t\t; " + tCh);
    }
}

void TCodeGen::GenUart()
{
    unsigned ucsrb = 0, ucsra = 0x20, ucsrc = 0x80;
    std::string tInt, tA, tRx, tMode, tFrame;
    if (InterruptsChosen()) {
        if (Checked("Interrupt9") || Checked("Interrupt10") || Checked("Interrupt11"))
            tInt = "Interrupts: ";
        if (Checked("Interrupt9")) { tInt += "RX Complete, "; ucsrb |= 0x80; }
        if (Checked("Interrupt10")) { tInt += "UDR Empty, "; ucsrb |= 0x20; }
        if (Checked("Interrupt11")) { tInt += "TX Complete, "; ucsrb |= 0x40; }
    } else {
        tInt = "No Interrupts";
    }
    const bool sync = Index("UmodeSelect") == 1;
    // U2X must be written 0 in synchronous operation.
    tA = "Normal Speed";
    if (Checked("UdoubleRate") && !sync) {
        if (Form.NormalSpeedFallback()) {
            tA = "Normal Speed (Double Speed cannot make this baud rate)";
        } else {
            ucsra |= 0x02;
            tA = "Double Speed";
        }
    }
    tA += TickBit("Umultiprocessor", ucsra, 0x01, " Multiprocessor Mode", " Single Mode");
    tRx = TickBit("Urxen", ucsrb, 0x10, "RXEN enabled", " RXEN disabled");
    tRx += TickBit("Utxen", ucsrb, 0x08, " TXEN enabled", " TXEN disabled");
    int d = Index("UdataBits");
    if (d < 0) d = 0;
    if (d > 3) d = 7;
    if (d & 4) ucsrb |= 0x04;
    ucsrc |= 2u * static_cast<unsigned>(d & 3);
    if (sync) { ucsrc |= 0x40; tMode = "Synchronous"; } else { tMode = "Asynchronous"; }
    tFrame = std::to_string(d == 7 ? 9 : d + 5) + " Data Bits, ";
    switch (Index("Uparity")) {
    case 1: ucsrc |= 0x20; tFrame += "Even Parity"; break;
    case 2: ucsrc |= 0x30; tFrame += "Odd Parity"; break;
    default: tFrame += "No Parity"; break;
    }
    if (Index("Ustopbits") == 1) { ucsrc |= 0x08; tFrame += ", 2 Stop Bits"; } else { tFrame += ", 1 Stop Bit"; }
    bool slave = false;
    if (sync) {
        // UCPOL set: TxD changes on the falling XCK edge, RxD is sampled on the rising one.
        if (Index("UClkPolarity") == 1) { tMode += " Rising XCK"; } else { ucsrc |= 0x01; tMode += " Falling XCK"; }
        if (Index("UClockSource") != 0) { tMode += " Slave"; slave = true; } else { tMode += " Master"; }
    }
    const uint16_t ubrr = Form.UbrrValue();
    const unsigned ubrrh = (ubrr >> 8) & 0x0F, ubrrl = ubrr & 0xFF;
    const std::string tBaud = "Baud Rate= " + CommentText(Form.Controls().Text("Ubaudrate"));
    const std::string tFreq = " Frequency= " + CommentText(Form.CrystalText());
    // "Not Possible": no divisor is written, only a note.
    const bool possible = Form.BaudPossible() && Form.Controls().Caption("Label89") != "Not Possible";
    const std::string tReg = "Baud Rate Registers";
    if (IsC) {
        OpenFunction("set_uart", "{   /* UART Interrupts Setup Code */");
        Add("\tUCSRB = 0x" + Hex2(ucsrb) + ";\t/* " + JoinComment({tInt, tRx}) + " */");
        Add("\tUCSRA = 0x" + Hex2(ucsra) + ";\t/* " + tA + " */");
        Add("\tUCSRC = 0x" + Hex2(ucsrc) + ";\t/* " + tFrame + " */");
        if (!slave) {
            if (possible) {
                Add("\tUBRRH = 0x" + Hex2(ubrrh) + ";\t/* " + tBaud + " */");
                Add("\tUBRRL = 0x" + Hex2(ubrrl) + ";\t/* " + Form.ErrorText() + " " + tReg + "*/");
            } else {
                Add("\t/* " + tBaud + tFreq + " : Not Possible - no Baud Rate Registers written */");
            }
        }
        CloseFunction("}       ");
    } else {
        AsmSection("UART");
        Add("\t\tldi r16,$" + Hex2(ucsrb) + "\t\t; " + tInt);
        Add("\t\tout UCSRB,r16\t\t; " + tRx);
        Add("\t\tldi r16,$" + Hex2(ucsra) + "\t\t ");
        Add("\t\tout UCSRA,r16\t\t; " + tA);
        Add("\t\tldi r16,$" + Hex2(ucsrc) + "\t\t; " + tMode);
        Add("\t\tout UCSRC,r16\t\t; " + tFrame);
        if (!slave) {
            if (possible) {
                Add("\t\tldi r16,$" + Hex2(ubrrh) + "\t\t; " + tBaud);
                Add("\t\tout UBRRH,r16\t\t; " + tFreq);
                Add("\t\tldi r16,$" + Hex2(ubrrl) + "\t\t; " + Form.ErrorText());
                Add("\t\tout UBRRL,r16\t\t; " + tReg);
            } else {
                Add("\t\t; " + tBaud + tFreq + " : Not Possible - no Baud Rate Registers written");
            }
        }
    }
}

void TCodeGen::GenSpi()
{
    unsigned spcr = 0;
    std::string tSet, tRole;
    tSet = TickBit("spi1", spcr, 0x40, "SPI Enable: ", "SPI Disable, ");
    tSet += TickBit("spi2", spcr, 0x20, "LSB 1st, ", "MSB 1st, ");
    tSet += TickBit("spi4", spcr, 0x08, "SCK High, ", "CPOL - SCK Low, ");
    tSet += TickBit("spi5", spcr, 0x04, "CPHA Set ", "CPHA Clear");
    const bool master = Checked("spi3");
    if (master) {
        spcr |= 0x10;
        tRole = "Master: ";
        switch (Index("ClockRate")) {
        case 1: spcr |= 0x01; tRole += "CK/16 "; break;
        case 2: spcr |= 0x02; tRole += "CK/64 "; break;
        case 3: spcr |= 0x03; tRole += "CK/128 "; break;
        default: tRole += "CK "; break;
        }
    } else {
        tRole = "Slave ";
    }
    tRole = JoinComment({tRole, Checked("Interrupt8") ? "SPI Interrupt Enabled" : "SPI Interrupt Disabled"});
    if (Checked("Interrupt8"))
        spcr |= 0x80;
    const bool doubleRate = master && Checked("doubleSPI");
    if (IsC) {
        OpenFunction("set_spi", "{   /* SPI Setup Code */");
        Add("\tSPCR = 0x" + Hex2(spcr) + ";\t/* " + JoinComment({tSet, tRole}) + " */");
        if (doubleRate) Add("\tSPSR = 0x01;\t/* Double SPI Rate */");
        CloseFunction("}       ");
    } else {
        AsmSection("SPI");
        Add("\t\tldi r16,$" + Hex2(spcr) + "\t\t; SPI Setups- " + tSet);
        Add("\t\tout SPCR,r16\t\t; " + tRole);
        if (doubleRate) {
            Add("\t\tldi r16,$01\t\t; SPI Setups- Double Rate");
            Add("\t\tout SPSR,r16\t\t; SPI2X bit set");
        }
    }
}

void TCodeGen::GenTwi()
{
    unsigned twcr = 0;
    std::string tInt;
    if (InterruptsChosen() && Checked("Interrupt20")) { twcr = 0x01; tInt = "Interrupt Enabled "; }
    else tInt = "Interrupt Disabled ";
    const std::string tAck = TickBit("ackenable", twcr, 0x40, "ACK on ", "ACK off ");
    const std::string tC = JoinComment({tInt, tAck, TickBit("twienable", twcr, 0x04, "TWI on", "TWI off ")});
    const unsigned twbr = static_cast<unsigned>(Value("bitRate"));
    int pi = Index("TWIPrescaler");
    if (pi < 0 || pi > 3) pi = 0;
    const unsigned twsr = 0xF8u | static_cast<unsigned>(pi);
    const std::string tP = "Prescaler Value:" + Form.Controls()["TWIPrescaler"].Items[static_cast<size_t>(pi)];
    const unsigned twar = 2u * static_cast<unsigned>(Value("slaveAddress")) + (Checked("genCall") ? 1u : 0u);
    const std::string tA = std::string("Slave Address ") + (Checked("genCall") ? "General Call on" : "General Call off");
    if (IsC) {
        OpenFunction("set_twi", "{   /* TWI Setup Code */");
        Add("\tTWCR = 0x" + Hex2(twcr) + ";\t/* " + tC + " */");
        Add("\tTWBR = 0x" + Hex2(twbr) + ";\t/* Bit Rate Register */");
        Add("\tTWSR = 0x" + Hex2(twsr) + ";\t/* " + tP + " */");
        Add("\tTWAR = 0x" + Hex2(twar) + ";\t/* " + tA + " */");
        CloseFunction("}       ");
    } else {
        // Each register gets its own load right before it is written.
        AsmSection("TWI");
        Add("\t\tldi r16,$" + Hex2(twcr));
        Add("\t\tout TWCR,r16\t\t; " + tC);
        Add("\t\tldi r16,$" + Hex2(twbr));
        Add("\t\tout TWBR,r16\t\t; Bit Rate Register");
        Add("\t\tldi r16,$" + Hex2(twsr));
        Add("\t\tout TWSR,r16\t\t; " + tP);
        Add("\t\tldi r16,$" + Hex2(twar));
        Add("\t\tout TWAR,r16\t\t; " + tA);
    }
}
