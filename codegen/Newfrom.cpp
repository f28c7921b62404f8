#include "codegen/Newfrom.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "codegen/DecimalText.h"
#include "codegen/basePld.h"

namespace {

const std::vector<std::string> kTimerPrescaler = {"Timer Stopped", "No Prescaler", "Clock /8",
                                                  "Clock /64", "Clock /256", "Clock /1024"};

const std::vector<std::string> kCrystalItems = {
    "1 MHz", "1.8432 MHz", "2 MHz", "2.4576 MHz", "3.2768 MHz", "3.6864 MHz",
    "4 MHz", "4.608 MHz", "7.3728 MHz", "8 MHz", "9.216 MHz", "11.059 MHz",
    "14.746 MHz", "16 MHz", "18.432 MHz", "20 MHz", "24 MHz"};
const double kCrystalHz[] = {1000000, 1843200, 2000000, 2457600, 3276800, 3686400,
                             4000000, 4608000, 7372800, 8000000, 9216000, 11059000,
                             14746000, 16000000, 18432000, 20000000, 24000000};

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A decimal integer and nothing else (blanks around it allowed).
bool ParseDecimal(const std::string& text, long long& value)
{
    std::string t = Trim(text);
    if (t.empty() || t.size() > 12)
        return false;
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size())
        return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return false;
    value = std::strtoll(t.c_str(), nullptr, 10);
    return true;
}

// A crystal text typed by the user: a number in MHz, "MHz" optional.
bool ParseCrystalText(const std::string& text, double& hz)
{
    std::string t = Trim(text);
    std::string lower;
    for (char c : t)
        lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, "mhz") == 0)
        t = Trim(t.substr(0, t.size() - 3));
    // A point or a comma, whatever the desktop's locale.
    const std::optional<double> mhz = ReadDecimal(t);
    if (!mhz || !(*mhz > 0))
        return false;
    hz = *mhz * 1e6;
    // F_CPU is an unsigned long of 32 bits, in whole Hz.
    return hz >= 1 && hz < 4294967296.0;
}

// Fixed notation with one decimal, after rounding to four significant digits.
std::string FormatError(double e)
{
    if (e != 0) {
        double mag = std::floor(std::log10(std::fabs(e)));
        double scale = std::pow(10.0, 3 - mag);
        e = std::nearbyint(e * scale) / scale;
    }
    std::string s = FixedText(e, 1);
    if (s == "-0.0")
        s = "0.0";
    return s;
}

} // namespace

// ---------------------------------------------------------------- controls

void TAVRAPP::BuildControls()
{
    auto check = [&](int page, const std::string& name, const std::string& caption, bool on = false) {
        TWizardControl c;
        c.Name = name; c.Kind = TControlKind::Check; c.Page = page; c.Caption = caption; c.Index = on ? 1 : 0;
        FControls.Add(std::move(c));
    };
    auto radio = [&](int page, const std::string& name, const std::string& caption,
                     std::vector<std::string> items, int index = 0) {
        TWizardControl c;
        c.Name = name; c.Kind = TControlKind::Radio; c.Page = page; c.Caption = caption;
        c.Items = std::move(items); c.Index = index;
        FControls.Add(std::move(c));
    };
    auto combo = [&](int page, const std::string& name, const std::string& caption,
                     std::vector<std::string> items, int index = 0, bool editable = false) {
        TWizardControl c;
        c.Name = name; c.Kind = TControlKind::Combo; c.Page = page; c.Caption = caption;
        c.Items = std::move(items); c.Index = index; c.Editable = editable;
        if (index >= 0 && index < static_cast<int>(c.Items.size()))
            c.Text = c.Items[static_cast<size_t>(index)];
        FControls.Add(std::move(c));
    };
    auto number = [&](int page, const std::string& name, const std::string& caption, int minv, int maxv,
                      int value) {
        TWizardControl c;
        c.Name = name; c.Kind = TControlKind::Number; c.Page = page; c.Caption = caption;
        c.Rules.NumBase = ebHex; c.Rules.MinValue = minv; c.Rules.MaxValue = maxv; c.Rules.Validate = false;
        c.Text = c.Rules.ValueToText(c.Rules.ClampValue(value));
        FControls.Add(std::move(c));
    };
    auto edit = [&](int page, const std::string& name, const std::string& caption, const std::string& text) {
        TWizardControl c;
        c.Name = name; c.Kind = TControlKind::Edit; c.Page = page; c.Caption = caption; c.Text = text;
        FControls.Add(std::move(c));
    };
    auto label = [&](int page, const std::string& name, const std::string& caption, bool visible = true) {
        TWizardControl c;
        c.Name = name; c.Kind = TControlKind::Label; c.Page = page; c.Caption = caption; c.Visible = visible;
        FControls.Add(std::move(c));
    };
    auto hidden = [&](int page, const std::string& name, TControlKind kind, int index = 0) {
        TWizardControl c;
        c.Name = name; c.Kind = kind; c.Page = page; c.Caption = name; c.Index = index; c.Visible = false;
        FControls.Add(std::move(c));
    };

    // Start page.
    label(pgStart, "Label1", "Device = ATmega16");
    label(pgStart, "Label10", "1.  Output Type is C Code");
    label(pgStart, "LabelStep2", "2.  Select Required Peripherals ");
    label(pgStart, "LabelStep3", "3.  Click Next Button ");
    check(pgStart, "CheckBox1", "Timer 0");
    check(pgStart, "CheckBox2", "Interrupts");
    check(pgStart, "CheckBox3", "UART");
    check(pgStart, "Ports", "Port A");
    check(pgStart, "Ports2", "Port B");
    check(pgStart, "Timer1", "Timer 1");
    check(pgStart, "PortC", "Port C");
    check(pgStart, "PortD", "Port D");
    check(pgStart, "Timer2", "Timer 2");
    check(pgStart, "A2D", "A to D");
    check(pgStart, "portE", "Port E");
    check(pgStart, "spiChecked", "SPI");
    check(pgStart, "twi", "2 Wire Interface");
    combo(pgStart, "StackPointer", "Stack Pointer",
          {"", "00DF", "00DF", "015F", "01FF", "01FF", "00DF", "025F", "025F", "045F"}, 9, true);
    FControls["StackPointer"].Hint = "Top of SRAM - stack grows downwards";
    label(pgStart, "Label35", "Stack Pointer");
    check(pgStart, "SRamAccess", "Enable  EXT SRAM Access");
    check(pgStart, "SRAMWaitState", "SRAM Wait State");
    label(pgStart, "Label80", "Separate Page for details");
    label(pgStart, "Label51", "Watchdog");
    label(pgStart, "Label52", "Period-5V");
    check(pgStart, "WDTEnable", "WDT Enable");
    combo(pgStart, "WDTPeriod", "Watchdog",
          {"16.3 ms", "32.5 ms", "65 ms", "130 ms", "260 ms", "520 ms", "1 sec", "2.1 sec", ""}, 7);
    FControls["WDTPeriod"].Hint = "Watchdog Oscillator Cycles - 16mS to 2S - WDTCR";
    check(pgStart, "CorAssembler", "Check for Assembler output");

    // Pages of the older device family: never shown, their values are stored.
    hidden(pgTimer, "timer0Init", TControlKind::Number);
    FControls["timer0Init"].Text = "FF";
    hidden(pgTimer, "Prescaler", TControlKind::Combo, 1);
    hidden(pgTimer, "source1", TControlKind::Radio);
    hidden(pgTimer, "edge1", TControlKind::Radio);
    hidden(pgTimer2, "prescaler2", TControlKind::Combo, 1);
    hidden(pgTimer2, "Source2", TControlKind::Radio);
    hidden(pgTimer2, "CaptureEdge", TControlKind::Radio);
    hidden(pgTimer2, "Edge2", TControlKind::Radio);
    hidden(pgTimer2, "timer1Init", TControlKind::Number);
    FControls["timer1Init"].Text = "FFFF";
    hidden(pgTimer2, "InputCapture", TControlKind::Check);
    hidden(pgTimer2b, "PWM", TControlKind::Radio);
    hidden(pgTimer2b, "OutA", TControlKind::Radio);
    hidden(pgTimer2b, "OutB", TControlKind::Radio);
    hidden(pgTimer2b, "OutputA", TControlKind::Radio);
    hidden(pgTimer2b, "OutputB", TControlKind::Radio);
    hidden(pgTimer2b, "matchA1", TControlKind::Number);
    hidden(pgTimer2b, "matchb1", TControlKind::Number);
    hidden(pgTimer2b, "ValueA", TControlKind::Edit);
    hidden(pgTimer2b, "ValueB", TControlKind::Edit);
    hidden(pgTimer2b, "ClearTimer", TControlKind::Check);
    hidden(pgTimer2b, "PWMMode", TControlKind::Check);
    hidden(pgTimer2b, "OutputCompare", TControlKind::Check);
    hidden(pgUART, "useUart", TControlKind::Check, 1);
    hidden(pgUART, "Rxen", TControlKind::Check);
    hidden(pgUART, "Txen", TControlKind::Check);
    hidden(pgUART, "bit9", TControlKind::Check);
    hidden(pgUART, "multiprocessor", TControlKind::Check);
    hidden(pgUART, "BaudRate", TControlKind::Combo, 4);
    hidden(pgUART, "crystal", TControlKind::Combo, 6);
    // SPI master's SS pin made an input by the user (unticked on the Port B
    // page): state of the wizard's own, on no page.
    hidden(-1, "SSInput", TControlKind::Check);
    for (const char* n : {"timer0Init", "timer1Init", "matchA1", "matchb1"}) {
        TWizardControl& c = FControls[n];
        c.Rules.NumBase = ebHex;
        c.Rules.MaxValue = std::string(n) == "timer1Init" ? 65535 : 255;
    }

    // Timer 0.
    radio(pgTimer8, "sourceT8", "Source", {"Timer", "Counter"});
    radio(pgTimer8, "edgeT8", "Edge", {"Rising Edge", "Falling Edge"});
    radio(pgTimer8, "T8operation", "Operation",
          {"Normal", "PWM, Phase Correct", "Clear on Compare Match", "Fast PWM"});
    radio(pgTimer8, "T8outputPin", "OC0 Pin Result",
          {"OC0 Pin Disconnected", "Toggle OC0 Pin", "Clear OC0 Pin", "Set OC0 Pin"});
    radio(pgTimer8, "T8pwmOut", "OC0 Pin Result", {"OC0 Disconnected", "Clear OC0", "Set OC0"});
    number(pgTimer8, "T8compareVal", "Compare Value", 0, 255, 255);
    number(pgTimer8, "T8InitValue", "Initial Value", 0, 255, 0);
    combo(pgTimer8, "PrescalerT8", "Prescaler", kTimerPrescaler, 1);

    // Timer 1.
    radio(pgTimer16, "Source16", "Source", {"Timer", "Counter"});
    radio(pgTimer16, "Edge16", "Edge", {"Rising Edge", "Falling Edge"});
    combo(pgTimer16, "prescaler16", "Prescaler", kTimerPrescaler, 1);
    radio(pgTimer16, "Operation16", "Operation", {"Normal", "PWM", "Clear on Compare"});
    check(pgTimer16, "InputCapture16", "Input Capture - ICP Pin");
    radio(pgTimer16, "CaptureEdge16", "Capture Edge", {"Rising Edge", "Falling Edge"});
    check(pgTimer16, "InputCaptureNoise", "Noise Filter On");
    check(pgTimer16, "useACpin16", "Use ACO Bit not ICP Pin");
    number(pgTimer16, "timer16Init", "Initial Value", 0, 65535, 65535);
    combo(pgTimer16p2, "waveforms16", "PWM Mode",
          {"PWM, Phase Correct, 8-bit", "PWM, Phase Correct, 9-bit", "PWM, Phase Correct, 10-bit",
           "PWM, Phase Correct, Source ICR1", "PWM, Phase Correct, Source OCR1A", "Fast PWM, 8-bit",
           "Fast PWM, 9-bit", "Fast PWM, 10-bit", "Fast PWM, Source ICR1", "Fast PWM, Source OCR1A",
           "PWM, Phase & Frequency Correct, Source ICR1", "PWM, Phase & Frequency Correct, Source OCR1A"},
          0);
    combo(pgTimer16p2, "ctc16", "CTC Mode",
          {"Clear Timer on Compare, source is OCR1A", "Clear Timer on Compare, source is ICR1"}, 0);
    label(pgTimer16p2, "TopValName16", "TOP Value is ");
    number(pgTimer16p2, "ocr1a16", "OCR1A  Value", 0, 65535, 65535);
    number(pgTimer16p2, "ocr1b16", "OCR1B  Value", 0, 65535, 65535);
    number(pgTimer16p2, "icr16val", "ICR1  Value", 0, 65535, 65535);
    check(pgTimer16p2, "useOcr1b", "Use OCR1B");
    radio(pgTimer16p2, "outA16", "Output  on OCR1A", {"Disconnected", "Toggle", "Clear", "Set "});
    radio(pgTimer16p2, "outB16", "Output  on OCR1B", {"Disconnected", "Toggle", "Clear", "Set "});
    radio(pgTimer16p2, "AltOutB16", "Output  on OCR1B", {"Disconnected", "Clear", "Set "});

    // Interrupts.
    const char* intNames[20] = {"Interrupt1", "Interrupt2", "Interrupt3", "Interrupt4", "Interrupt5",
                                "Interrupt6", "Interrupt7", "Interrupt8", "Interrupt9", "Interrupt10",
                                "Interrupt11", "Interrupt12", "Interrupt13", "interrupt14", "interrupt15",
                                "Interrupt16", "Interrupt17", "interrupt18", "interrupt19", "Interrupt20"};
    const char* intCaptions[20] = {"EX0 Interrupt", "EX1 Interrupt", "Timer 1 Capture", "Timer 1 CompareA",
                                   "Timer 1 CompareB", "Timer 1 Overflow", "Timer 0 Overflow", "SPI Transmit",
                                   "UART Receive Complete", "UDR Empty", "UART Transmit Complete",
                                   "Analog Comparator", "Timer 2 Compare", "Timer 2 Overflow", "ADC Complete",
                                   "EEPROM Ready", "Timer0 Compare Match", "EX2 Interrupt", "SPM Ready", "TWI"};
    for (int i = 0; i < 20; ++i)
        check(pgInterrupts, intNames[i], intCaptions[i]);
    radio(pgInterrupts, "Int0LevelMega", "EX0", {"Low Level", "Logical Change", "Falling Edge", "Rising Edge"});
    radio(pgInterrupts, "Int1LevelMega", "EX1", {"Low Level", "Logical Change", "Falling Edge", "Rising Edge"});
    radio(pgInterrupts, "Int2Level", "EX2", {"Rising Edge", "Falling Edge"});
    radio(pgInterrupts, "Int0Level", "EX0", {"Low Level", "Falling Edge", "Rising Edge"});
    radio(pgInterrupts, "Int1Level", "EX1", {"Low Level", "Falling Edge", "Rising Edge"});
    FControls["Int0Level"].Visible = false;
    FControls["Int1Level"].Visible = false;
    label(pgInterrupts, "LabelIntNext", "Next for Interrupts 2nd Page");

    check(pgInterrupt2, "AnaDisable", "Disable");
    radio(pgInterrupt2, "AnComp", "Analog Comparator",
          {"Interrupt on Output Toggle", "Interrupt on Falling Output Edge", "Interrupt on Rising Output Edge"});
    check(pgInterrupt2, "bandGap", "Band Gap");
    FControls["bandGap"].Hint = "1.22V instead of normal AIN0 input";
    check(pgInterrupt2, "incapture", "Input Capture");
    radio(pgInterrupt2, "IntVectors", "Interrupt Vectors",
          {"Reset $0000, I.V.  $0000", "Reset $0000, I. V.  BRA", "Reset BRA,    I. V. $0000",
           "Reset BRA,    I. V. BRA"});
    radio(pgInterrupt2, "bootsize", "Boot Size",
          {"256 Bytes, BRA=$F80", "512 Bytes, BRA=$F00", "1024 Bytes, BRA=$E00", "2048 Bytes, BRA=$C00"}, 3);
    label(pgInterrupt2, "LabelBoot1", "Boot Block");
    label(pgInterrupt2, "LabelBoot2", "BRA = Boot Reset Address");
    label(pgInterrupt2, "LabelBoot3", "IV=Interrupt Vectors");
    label(pgInterrupt2, "LabelBoot4", "Use Programmer to set BOOTSZ1/Z0 and BOOTRST fuses ");
    label(pgInterrupt2, "Label73", "No Boot Block in use");
    label(pgInterrupt2, "VectorNote", "", false);

    // USART.
    combo(pgUSART, "Ucrystal", "Crystal Frequency", kCrystalItems, 9, true);
    combo(pgUSART, "Ubaudrate", "Baud Rate",
          {"2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "76800", "115200", "230400",
           "250000"},
          4, true);
    combo(pgUSART, "UdataBits", "Data Bits", {"5-Bit Data", "6-Bit Data", "7-Bit Data", "8-Bit Data", "9-Bit Data"}, 0);
    radio(pgUSART, "UmodeSelect", "Mode Select", {"Asynchronous", "Synchronous"});
    radio(pgUSART, "Uparity", "Parity Mode", {"No Parity", "Even Parity", "Odd Parity"});
    radio(pgUSART, "Ustopbits", "Stop Bits", {"1 Stop Bit", "2 Stop Bits"});
    radio(pgUSART, "UClkPolarity", "Clock Polarity",
          {"TX on Falling XCK, RX Rising XCK", "TX on Rising XCK, RX Falling XCK "});
    radio(pgUSART, "UClockSource", "Clock Source", {"Internal (Master)", "External (Slave)"});
    check(pgUSART, "Umultiprocessor", "Multi-processor Mode");
    check(pgUSART, "UdoubleRate", "Double Transmission Rate");
    check(pgUSART, "Urxen", "Receive Enable");
    check(pgUSART, "Utxen", "Transmit Enable");
    label(pgUSART, "Label89", "Error :");

    // SPI.
    check(pgSPI, "UseSPI", "Use SPI", true);
    check(pgSPI, "spi1", "SPI Enable");
    check(pgSPI, "spi2", "Data Order - checked is LSB 1st");
    FControls["spi2"].Hint = "X = LSB first";
    check(pgSPI, "spi3", "Master  Select");
    FControls["spi3"].Hint = "X = Master";
    check(pgSPI, "spi4", "Clock Polarity - checked is high is idle");
    FControls["spi4"].Hint = "X = SPI high is idle";
    check(pgSPI, "spi5", "Clock Phase - checked is trailing edge sample");
    FControls["spi5"].Hint = "Checked for sample on trailing edge";
    combo(pgSPI, "ClockRate", "Clock Rate", {"Frequency /4", "Frequency /16", "Frequency /64", "Frequency /128"}, 0);
    check(pgSPI, "doubleSPI", "Double SPI Speed");

    // Two-wire interface.
    check(pgTwoWire, "ackenable", "Enable Acknowledge");
    check(pgTwoWire, "twienable", "TWI Enable");
    check(pgTwoWire, "genCall", "General Call Enable");
    number(pgTwoWire, "slaveAddress", "Slave Address", 0, 127, 127);
    number(pgTwoWire, "bitRate", "Bit Rate Register", 10, 255, 255);
    radio(pgTwoWire, "TWIPrescaler", "Prescaler", {"1", "4", "16", "64"});
    label(pgTwoWire, "LabelTwi1", "SCL period is calculated from this equation:");
    label(pgTwoWire, "LabelTwi2", "SCL Frquency= CPU Frequency/ 16+2(BIT Rate) . 4 Prescaler");

    // Timer 2.
    combo(pgTimer3, "pRESCALERt2", "Prescaler",
          {"Timer Stopped", "TCK2", "TCK2/8", "TCK2/32", "TCK2/64", "TCK2/128", "TCK2/256", "TCK2/1024"}, 1);
    check(pgTimer3, "outCompareT2", "Output Compare");
    check(pgTimer3, "clearT2", "Clear Timer");
    radio(pgTimer3, "outT2", "Output", {"Disconnect O/P", "Toggle OC2 O/P", "Clear OC2 O/P", "Set OC2 O/P"});
    check(pgTimer3, "pwmT2", "PWM Enable");
    radio(pgTimer3, "pwmOutputT2", "Output Action", {"Disconnect", "Non-Inverted", "Inverted"});
    check(pgTimer3, "Async", "Asynchronous Operation");
    FControls["Async"].Hint = "TCK2 from TOSC Pins";
    edit(pgTimer3, "CompValueT2", "Compare Value", "FF");
    number(pgTimer3, "timer2init", "Initial Value", 0, 255, 255);

    // ADC.
    check(pgA2D, "AdcEnable", "ADC Enable", true);
    check(pgA2D, "ADCFreeRun", "ADC Free Run");
    check(pgA2D, "LeftAdjust", "Left Adjust Result");
    check(pgA2D, "adcBandgap", "ADC Band Gap");
    FControls["adcBandgap"].Visible = false;
    radio(pgA2D, "ADCPrescaler", "ADC Prescaler",
          {"CK/2", "CK/2", "CK/4", "CK/8", "CK/16", "CK/32", "CK/64", "CK/128"});
    radio(pgA2D, "VoltageRef", "Voltage Reference", {"AREF, Internal Off", "AVCC (Cap on AREF)", "Internal 2.56V"});
    std::vector<std::string> channels;
    for (int i = 0; i < 8; ++i)
        channels.push_back("ADC" + std::to_string(i) + " Single Ended Input");
    for (const char* s : {"+ ADC0 - ADC0, Gain x10", "+ ADC1 - ADC0, Gain x10", "+ ADC0 - ADC0, Gain x200",
                          "+ ADC1 - ADC0, Gain x200", "+ ADC2 - ADC2, Gain x10", "+ ADC3 - ADC2, Gain x10",
                          "+ ADC2 - ADC2, Gain x200", "+ ADC3 - ADC2, Gain x200"})
        channels.push_back(s);
    for (int i = 0; i < 8; ++i)
        channels.push_back("+ ADC" + std::to_string(i) + " - ADC1, Gain x1");
    for (int i = 0; i < 6; ++i)
        channels.push_back("+ ADC" + std::to_string(i) + " - ADC2, Gain x1");
    channels.push_back("1.22V Single Ended Input");
    channels.push_back("0V GND Single Ended Input");
    combo(pgA2D, "adcChannel2", "Channel and Gain Selection", channels, 0);

    // External memory.
    std::vector<std::string> sectors = {"Lower N/A                   Upper 0x0260-0xFFFF"};
    for (int upper = 0x2000; upper <= 0xE000; upper += 0x2000) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Lower 0x0260-0x%04X Upper 0x%04X-0xFFFF", upper - 1, upper);
        sectors.push_back(buf);
    }
    combo(pgExtMem, "SectorLimits", "Address Space Sector Limits", sectors, 0);
    const std::vector<std::string> waits = {"No Wait States", "1 Cycle on R/W Strobe", "2 Cycles on R/W Strobe",
                                            "2 Cycles on R/W Strobe + 1 on Address"};
    combo(pgExtMem, "upperWait", "Upper Sector Wait States", waits, 0);
    combo(pgExtMem, "lowerWait", "Lower Sector Wait States", waits, 0);
    check(pgExtMem, "BusKeeper", "Bus Keeper Enabled");
    combo(pgExtMem, "portcUsed", "External Memory High Mask",
          {"8 PortC bits Used (Full 60KB)", "7 PortC bits Used (PC6-PC0)", "6 PortC bits Used (PC5-PC0)",
           "5 PortC bits Used (PC4-PC0)", "4 PortC bits Used (PC3-PC0)", "3 PortC bits Used (PC2-PC0)",
           "2 PortC bits Used (PC1-PC0)", "No PortC bits Used "},
          0);

    // Ports.
    for (char port : {'A', 'B', 'C', 'D', 'E'}) {
        int page = pgPortA + (port - 'A');
        int top = port == 'E' ? 2 : 7;
        for (int pin = top; pin >= 0; --pin) {
            check(page, DirBox(port, pin), DirBox(port, pin));
            FControls[DirBox(port, pin)].Caption = std::string("Port") + port + std::to_string(pin);
            check(page, PullBox(port, pin), "");
            check(page, InitBox(port, pin), "");
        }
    }

    // Final page.
    edit(pgFinal, "Author", "Author", "");
    edit(pgFinal, "Company", "Company", "");
    edit(pgFinal, "Comment", "Comment", "");
    radio(pgFinal, "OptimizeC", "C Output", {"Separate Functions", "Optimize Code Size"}, 1);
    check(pgFinal, "SaveSettings", "Save Settings", true);
    FControls["SaveSettings"].Hint = "Saves Builder settings for next use";
    check(pgFinal, "DisablePullups", "Disable All Port Pullups");
    check(pgFinal, "UseDelay", "Use Delay Routines");
    FControls["UseDelay"].Hint = "C delay function library";
}

std::string TAVRAPP::DirBox(char port, int pin)
{
    // Port E's pin 0 box is spelled with a small p.
    if (port == 'E' && pin == 0)
        return "portE0";
    return std::string("Port") + port + std::to_string(pin);
}

namespace {

// The highest pin of a port: port E has three.
int TopPin(char port) { return port == 'E' ? 2 : 7; }

// A pin's tick box: a port's boxes are numbered from its top pin down,
// starting at first[port] (ports A to E).
std::string PinBox(char port, int pin, const std::array<int, 5>& first)
{
    const int start = port >= 'A' && port <= 'E' ? first[static_cast<size_t>(port - 'A')] : 0;
    return "CheckBox" + std::to_string(start + (TopPin(port) - pin));
}

} // namespace

std::string TAVRAPP::PullBox(char port, int pin) { return PinBox(port, pin, {36, 20, 68, 44, 17}); }

std::string TAVRAPP::InitBox(char port, int pin) { return PinBox(port, pin, {52, 28, 76, 60, 89}); }

TAVRAPP::TAVRAPP() { BuildControls(); }

// ---------------------------------------------------------------- setters

std::string TAVRAPP::FolderOf(const std::string& path) const
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void TAVRAPP::SetOutputFile(const std::string& path)
{
    FOutputFile = path;
    FOutputFolder = FolderOf(path);
}

void TAVRAPP::SetOutputType(uint8_t type) { FOutputType = type; }
void TAVRAPP::SetDevice(uint16_t number) { FDeviceNumber = number; }
void TAVRAPP::SetSettingsFile(const std::string& path) { FSettingsFile = path; }

void TAVRAPP::Message(const std::string& text) const
{
    if (OnMessage)
        OnMessage(text);
}

void TAVRAPP::Warn(const std::string& text) const
{
    if (OnWarning)
        OnWarning(text);
    else
        Message(text);
}

uint16_t TAVRAPP::FlashWords() const { return FDeviceNumber == devATmega16 ? 0x2000 : 0x1000; }

uint16_t TAVRAPP::BootResetAddress(int bootSizeItem) const
{
    // The boot section of 128, 256, 512 or 1024 words ends the Flash.
    static const uint16_t words[4] = {0x80, 0x100, 0x200, 0x400};
    const uint16_t size = (bootSizeItem >= 0 && bootSizeItem < 4) ? words[bootSizeItem] : 0x400;
    return static_cast<uint16_t>(FlashWords() - size);
}

std::string TAVRAPP::BootLinkOption() const
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "-Wl,--section-start=.text=0x%X",
                  2u * BootResetAddress(FControls.Index("bootsize")));
    return buf;
}

// ---------------------------------------------------------------- preparation

void TAVRAPP::showSettings()
{
    LoadWizardSettings();
    InitStartPage();
    FActivePage = pgStart;
    // Each list shows the text of its current entry.
    for (TWizardControl& c : FControls.Controls())
        if (c.Kind == TControlKind::Combo && !c.Editable && c.Index >= 0 &&
            c.Index < static_cast<int>(c.Items.size()))
            c.Text = c.Items[static_cast<size_t>(c.Index)];
    FControls.SetCaption("Label10", FOutputType == 1 ? "1. Output Type is Assembler" : "1.  Output Type is C Code");
}

void TAVRAPP::FormActivate()
{
    const char* names[] = {"Device = ATmega8515", "Device = ATmega8535", "Device = ATmega16"};
    if (FDeviceNumber >= 7 && FDeviceNumber <= 9)
        FControls.SetCaption("Label1", names[FDeviceNumber - 7]);
    FActivePage = pgStart;
    FBackEnabled = false;
    DevicesClick();
    if (FOutputType == 2) {
        FControls.SetEnabled("StackPointer", false);
        FControls.SetEnabled("Label35", false);
    }
    WDTEnableClick();
    SRamAccessClick();
}

void TAVRAPP::DevicesClick()
{
    for (const char* n : {"CheckBox3", "Ports", "Ports2", "PortC", "PortD", "portE", "Timer1", "StackPointer",
                          "Label35", "Timer2", "A2D", "SRAMWaitState", "SRamAccess", "WDTEnable", "WDTPeriod",
                          "CorAssembler", "twi"})
        FControls.SetEnabled(n, true);
    auto off = [&](const char* n) {
        FControls.SetEnabled(n, false);
        FControls.SetChecked(n, false);
    };
    if (Is8515()) {
        off("Timer2");
        off("A2D");
        off("twi");
    } else {
        off("SRamAccess");
        off("SRAMWaitState");
        off("portE");
    }
    if (!FStackPointerChosen)
        FControls.SetIndex("StackPointer", FDeviceNumber);
    // The boot addresses shown follow the device's Flash size.
    TWizardControl& boot = FControls["bootsize"];
    const char* sizes[4] = {"256 Bytes, BRA=$", "512 Bytes, BRA=$", "1024 Bytes, BRA=$", "2048 Bytes, BRA=$"};
    for (int i = 0; i < 4; ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%X", BootResetAddress(i));
        boot.Items[static_cast<size_t>(i)] = std::string(sizes[i]) + buf;
    }
}

void TAVRAPP::InitStartPage()
{
    if (!FStackPointerChosen)
        FControls.SetIndex("StackPointer", FDeviceNumber);
    FControls.SetIndex("WDTPeriod", FControls.Index("WDTPeriod"));
    WDTEnableClick();
    SRamAccessClick();
    FControls.SetCaption("CheckBox3", "USART");
}

void TAVRAPP::WDTEnableClick()
{
    bool on = FControls.Checked("WDTEnable");
    for (const char* n : {"WDTPeriod", "Label51", "Label52"})
        FControls.SetEnabled(n, on);
}

void TAVRAPP::SRamAccessClick()
{
    if (FControls.Checked("SRamAccess")) {
        bool is8515 = Is8515();
        FControls.SetEnabled("SRAMWaitState", is8515);
        FControls.SetVisible("Label80", is8515);
    } else {
        FControls.SetVisible("Label80", false);
        FControls.SetEnabled("SRAMWaitState", false);
    }
}

void TAVRAPP::CorAssemblerClick()
{
    if (FControls.Checked("CorAssembler")) {
        FOutputType = 1;
        FControls.SetCaption("Label10", "1. Output Type is Assembler");
        FOutputFile = FOutputFolder + "Avrout.asm";
        FControls.SetEnabled("StackPointer", true);
        FControls.SetEnabled("Label35", true);
    } else {
        FOutputType = 2;
        FControls.SetCaption("Label10", "1.  Output Type is C Code");
        FOutputFile = FOutputFolder + "Avrout.C";
    }
    VectorNote();
}

// ---------------------------------------------------------------- page flow

void TAVRAPP::ShowPage(int page)
{
    if (page == FActivePage)
        return;
    FActivePage = page;
    FBackEnabled = true;
    InitPage(page);
    if (page == pgStart)
        FBackEnabled = false;
}

void TAVRAPP::InitPage(int page)
{
    switch (page) {
    case pgStart: InitStartPage(); break;
    case pgTimer: InitTimerPage(); break;
    case pgTimer8: InitTimer8Page(); break;
    case pgTimer2: InitTimer2Page(); break;
    case pgTimer16: InitTimer16Page(); break;
    case pgTimer16p2: InitTimer16p2Page(); break;
    case pgInterrupts: InitInterruptsPage(); break;
    case pgInterrupt2: InitInterrupt2Page(); break;
    case pgUSART: InitUsartPage(); break;
    case pgSPI: InitSpiPage(); break;
    case pgTimer3: InitTimer3Page(); break;
    case pgExtMem: InitExtMemPage(); break;
    case pgPortA: InitPortAPage(); break;
    case pgPortB: InitPortBPage(); break;
    case pgPortC: InitPortCPage(); break;
    case pgPortD: InitPortDPage(); break;
    case pgPortE: InitPortEPage(); break;
    case pgFinal: InitFinalPage(); break;
    default: break; // pages 4, 9, 12 and 14 have nothing to prepare
    }
}

void TAVRAPP::TheNextButtonClick()
{
    const TWizardModel& m = FControls;
    if (FActivePage == pgStart) {
        FPageFlags.fill(false);
        FPageFlags[0] = FPageFlags[25] = true;
        auto on = [&](const char* n) { return m.Checked(n); };
        auto onEnabled = [&](const char* n) { return m.Checked(n) && m.Enabled(n); };
        if (on("CheckBox1")) FPageFlags[2] = true;
        if (onEnabled("Timer1")) FPageFlags[5] = FPageFlags[6] = true;
        if (on("CheckBox2")) FPageFlags[7] = FPageFlags[8] = true;
        if (onEnabled("CheckBox3")) FPageFlags[10] = true;
        if (on("spiChecked")) FPageFlags[11] = true;
        if (on("twi")) FPageFlags[12] = true;
        if (on("Timer2")) FPageFlags[13] = true;
        if (on("A2D")) FPageFlags[14] = true;
        if (on("SRamAccess") && FDeviceNumber > 6) FPageFlags[15] = true;
        if (on("Ports")) FPageFlags[16] = true;
        if (on("Ports2")) FPageFlags[17] = true;
        if (on("PortC")) FPageFlags[18] = true;
        if (on("PortD")) FPageFlags[19] = true;
        if (onEnabled("portE")) FPageFlags[20] = true;
    }
    if (FActivePage == pgTimer3 && FControls.Enabled("CompValueT2") && !CompareBoxAccepted())
        return;
    if (FActivePage == pgUSART && !BaudRateAccepted())
        return;
    if (!CheckNumberBoxes(FActivePage))
        return;
    if (FActivePage <= pgPortE) {
        int next = FActivePage + 1;
        while (next < 25 && !FPageFlags[static_cast<size_t>(next)])
            ++next;
        if (next >= 21) {
            ShowPage(pgFinal);
            FNextCaption = "&Final";
        } else {
            ShowPage(next);
        }
    } else if (FActivePage == pgFinal) {
        Finish();
    }
}

void TAVRAPP::TheBackButtonClick()
{
    int prev = FActivePage - 1;
    while (prev > 0 && !FPageFlags[static_cast<size_t>(prev)])
        --prev;
    if (prev < 0)
        prev = 0;
    ShowPage(prev);
    FNextCaption = "&Next";
}

void TAVRAPP::Finish()
{
    for (int page = 1; page <= 20; ++page)
        InitPage(page);

    for (int page = 1; page <= 20; ++page)
        if (FPageFlags[static_cast<size_t>(page)] && !CheckNumberBoxes(page))
            return;
    // A compare value the register cannot hold is refused, not written.
    bool timer2Used = FControls.Checked("Timer2") && FControls.Enabled("Timer2");
    if (timer2Used && FControls.Enabled("CompValueT2") && !CompareBoxAccepted())
        return;
    // So is a baud rate the USART cannot make: its divisor would be missing.
    if (FPageFlags[pgUSART] && !BaudRateAccepted())
        return;

    const bool asmOut = FOutputType == 1;
    const std::string ext = asmOut ? "asm" : "c";
    const std::string proposed = FOutputFolder + (asmOut ? "output.asm" : "output.c");
    std::optional<std::string> chosen = OnSaveDialog ? OnSaveDialog(proposed, ext) : std::optional<std::string>(proposed);
    if (!chosen || chosen->empty())
        return; // cancelled: nothing is written, the wizard stays open
    FOutputFile = *chosen;

    SaveWizardSettings();
    FModalResult = 1;
}

bool TAVRAPP::CheckNumberBoxes(int page)
{
    for (const TWizardControl& c : FControls.Controls()) {
        if (c.Page != page || c.Kind != TControlKind::Number || !c.Visible)
            continue;
        // An emptied box holds no number (read, its text would give 0).
        const std::string range = "enter 0 to " + c.Rules.ValueToText(c.Rules.MaxValue) + " (hex)";
        if (c.Text.empty()) {
            Message("\"" + c.Caption + "\" is empty: " + range);
            return false;
        }
        const int32_t v = c.Rules.TextToValue(c.Text);
        if (v < 0 || v > c.Rules.MaxValue) {
            Message("\"" + c.Caption + "\" " + c.Text + " does not fit: " + range);
            return false;
        }
    }
    return true;
}

void TAVRAPP::InitFinalPage()
{
    bool c = FOutputType != 1;
    FControls.SetEnabledColoured("OptimizeC", c);
    FControls.SetEnabledColoured("UseDelay", c);
    FControls.SetEnabled("DisablePullups", true);
}

// ---------------------------------------------------------------- user events

void TAVRAPP::UserClick(const std::string& name)
{
    const std::string& n = FControls[name].Name; // canonical spelling
    if (n == "CorAssembler") {
        CorAssemblerClick();
        if (FControls.Checked("CheckBox2"))
            WarnVectorChoice();
    }
    else if (n == "WDTEnable") WDTEnableClick();
    else if (n == "SRamAccess") SRamAccessClick();
    else if (n == "sourceT8") sourceT8Click();
    else if (n == "T8operation") T8operationClick();
    else if (n == "T8outputPin") T8outputPinClick();
    else if (n == "T8pwmOut") T8pwmOutClick();
    else if (n == "Source16") Source16Click();
    else if (n == "InputCapture16") InputCapture16Click();
    else if (n == "useACpin16") useACpin16Click();
    else if (n == "Operation16" || n == "useOcr1b") Operation16Click();
    else if (n == "Interrupt1") Interrupt1Click();
    else if (n == "Interrupt2") Interrupt2Click();
    else if (n == "Interrupt12") Interrupt12Click();
    else if (n == "interrupt18") interrupt18Click();
    else if (n == "IntVectors") {
        IntVectorsClick();
        WarnVectorChoice();
    }
    else if (n == "bootsize") VectorNote();
    else if (n == "AnaDisable") AnaDisableClick();
    else if (n == "outCompareT2" || n == "pwmT2") outCompareT2Click();
    else if (n == "UmodeSelect") {
        UmodeSelectClick();
        UClockSourceClick();
        if (!FLoading)
            UbaudrateChange(); // the divisor follows the mode at once
    }
    else if (n == "UdoubleRate") {
        if (!FLoading) {
            UbaudrateChange();
            if (FNormalSpeedFallback)
                Warn("Double Transmission Rate cannot make " + FControls.Text("Ubaudrate") + " baud from " +
                     CrystalText() + " (its divisor would be above 4095): the USART is set up for " +
                     "Normal Speed, UBRR = " + std::to_string(FUbrrValue) + " (" + FErrorText + ").");
        }
    }
    else if (n == "UClockSource") UClockSourceClick();
    else if (n == "spi3") spi3Click();
    else if (FControls[n].Page >= pgPortA && FControls[n].Page <= pgPortE && n.size() == 6 &&
             (n.rfind("Port", 0) == 0 || n.rfind("port", 0) == 0)) {
        PinClick(n);
        if (n == "PortB4" && SpiMaster())
            FControls.SetChecked("SSInput", !FControls.Checked("PortB4"));
    }
}

void TAVRAPP::UserChange(const std::string& name)
{
    const std::string& n = FControls[name].Name;
    if (n == "waveforms16") waveforms16Change();
    else if (n == "ctc16") ctc16Change();
    else if (n == "SectorLimits") SectorLimitsChange();
    else if (n == "Ubaudrate" || n == "Ucrystal") UbaudrateChange();
    else if (n == "StackPointer") FStackPointerChosen = true;
}

// ---------------------------------------------------------------- timers

void TAVRAPP::InitTimerPage()
{
    if (FControls.Index("source1") == 1)
        FControls.SetChecked("PortD4", true);
}

void TAVRAPP::InitTimer2Page()
{
    if (FControls.Index("Source2") == 1)
        FControls.SetChecked("PortD5", false);
}

void TAVRAPP::InitTimer8Page()
{
    T8operationClick();
    sourceT8Click();
    FControls.SetIndex("PrescalerT8", FControls.Index("PrescalerT8"));
}

void TAVRAPP::sourceT8Click()
{
    TWizardModel& m = FControls;
    if (m.Index("sourceT8") == 1) {
        m.SetEnabledColoured("edgeT8", true);
        m.SetEnabled("PrescalerT8", false);
        m.SetChecked("PortB0", true);
        if (Is8515()) {
            m.SetIndex("T8outputPin", 0);
            m.SetIndex("T8pwmOut", 0);
            m["sourceT8"].Hint = "Output Compare uses same pin PB0";
            return;
        }
        if (m.Checked("CheckBox3") && m.Index("UmodeSelect") == 1 && m.Index("UClockSource") == 0) {
            m.SetIndex("sourceT8", 0);
            m["sourceT8"].Hint = "USART XCK enabled and uses same pin PB0";
        } else {
            return;
        }
    }
    m.SetEnabledColoured("edgeT8", false);
    m.SetEnabled("PrescalerT8", true);
}

void TAVRAPP::T8operationClick()
{
    TWizardModel& m = FControls;
    int op = m.Index("T8operation");
    if (op == 1 || op == 3) {
        m.SetVisible("T8outputPin", false);
        m.SetEnabled("T8outputPin", false);
        m.SetVisible("T8pwmOut", true);
        m.SetEnabled("T8pwmOut", true);
        auto& items = m["T8pwmOut"].Items;
        items[1] = op == 1 ? "Clear OC0 on match" : "Clear OC0 on match - Up";
        items[2] = op == 1 ? "Set OC0 on match" : "Set OC0 on match - Up";
    } else {
        m.SetVisible("T8outputPin", true);
        m.SetEnabled("T8outputPin", true);
        m.SetVisible("T8pwmOut", false);
        m.SetEnabled("T8pwmOut", false);
    }
}

static void OC0GroupClick(TAVRAPP& w, const std::string& group)
{
    TWizardModel& m = w.Controls();
    if (w.Is8515()) {
        if (m.Index("sourceT8") == 1) {
            m.SetIndex(group, 0);
            m[group].Hint = "Counter Input uses same Pin PB0";
        } else if (m.Index(group) > 0) {
            m.SetChecked("PortB0", true);
        }
    } else {
        if (m.Checked("CheckBox2") && m.Checked("Interrupt12") && !m.Checked("AnaDisable")) {
            m.SetIndex(group, 0);
            m[group].Hint = "Analog Comparator uses same Pin PB3";
        } else if (m.Index(group) > 0) {
            m.SetChecked("PortB3", true);
        }
    }
}

void TAVRAPP::T8outputPinClick() { OC0GroupClick(*this, "T8outputPin"); }
void TAVRAPP::T8pwmOutClick() { OC0GroupClick(*this, "T8pwmOut"); }

void TAVRAPP::InitTimer16Page()
{
    Source16Click();
    InputCapture16Click();
    Operation16Click(); // UseOC16Click does the same
}

void TAVRAPP::Source16Click()
{
    TWizardModel& m = FControls;
    bool counter = m.Index("Source16") == 1;
    m.SetEnabledColoured("Edge16", counter);
    m.SetEnabled("prescaler16", !counter);
    if (counter)
        m.SetChecked("PortB1", false);
}

void TAVRAPP::InputCapture16Click()
{
    TWizardModel& m = FControls;
    bool on = m.Checked("InputCapture16");
    if (on)
        m.SetChecked("portE0", false);
    m.SetEnabledColoured("CaptureEdge16", on);
    m.SetEnabled("InputCaptureNoise", on);
    m.SetEnabled("useACpin16", on);
}

void TAVRAPP::useACpin16Click()
{
    if (FControls.Checked("useACpin16"))
        FControls.SetChecked("PortB2", true);
}

void TAVRAPP::Operation16Click() { FPageFlags[6] = FControls.Index("Operation16") != 0; }

void TAVRAPP::InitTimer16p2Page()
{
    TWizardModel& m = FControls;
    switch (m.Index("Operation16")) {
    case 1:
        m.SetEnabled("waveforms16", true);
        m.SetEnabled("ctc16", false);
        break;
    case 2:
        m.SetEnabled("waveforms16", false);
        m.SetEnabled("ctc16", true);
        // The user's CTC source stays; an unset one starts at OCR1A.
        if (m.Index("ctc16") < 0 || m.Index("ctc16") > 1)
            m.SetIndex("ctc16", 0);
        ctc16Change();
        break;
    default:
        m.SetEnabled("waveforms16", false);
        m.SetEnabled("ctc16", false);
        break;
    }
    waveforms16Change();
}

void TAVRAPP::waveforms16Change()
{
    TWizardModel& m = FControls;
    m.SetVisible("outB16", false);
    m.SetVisible("AltOutB16", true);
    switch (m.Index("Operation16")) {
    case 1:
        switch (m.Index("waveforms16")) {
        case 0: case 5: m.SetCaption("TopValName16", "TOP is 0x00FF"); break;
        case 1: case 6: m.SetCaption("TopValName16", "TOP is 0x01FF"); break;
        case 2: case 7: m.SetCaption("TopValName16", "TOP is 0x03FF"); break;
        case 4: case 9: case 11: m.SetCaption("TopValName16", "TOP is OCR1A Register"); break;
        case 3: case 8: case 10: m.SetCaption("TopValName16", "TOP is ICR1 Register"); break;
        default: break;
        }
        break;
    case 2:
        m.SetVisible("outB16", true);
        m.SetVisible("AltOutB16", false);
        ctc16Change();
        break;
    default:
        m.SetCaption("TopValName16", "TOP is 0xFFFF");
        break;
    }
}

void TAVRAPP::ctc16Change()
{
    FControls.SetCaption("TopValName16",
                         FControls.Index("ctc16") == 1 ? "TOP is ICR1 Register" : "TOP is OCR1A Register");
}

void TAVRAPP::InitTimer3Page() { outCompareT2Click(); }

void TAVRAPP::outCompareT2Click()
{
    TWizardModel& m = FControls;
    if (m.Checked("outCompareT2")) {
        m.SetEnabledColoured("pwmOutputT2", false);
        m.SetEnabled("pwmT2", false);
        m.SetChecked("pwmT2", false);
        m.SetEnabled("outCompareT2", true);
        m.SetEnabled("clearT2", true);
        m.SetEnabledColoured("outT2", true);
        m.SetEnabled("CompValueT2", true);
    } else if (m.Checked("pwmT2")) {
        m.SetEnabledColoured("pwmOutputT2", true);
        m.SetEnabled("pwmT2", true);
        m.SetEnabled("outCompareT2", false);
        m.SetChecked("outCompareT2", false);
        m.SetEnabled("clearT2", false);
        m.SetEnabledColoured("outT2", false);
        m.SetEnabled("CompValueT2", true);
    } else {
        m.SetEnabledColoured("pwmOutputT2", false);
        m.SetEnabled("pwmT2", true);
        m.SetEnabled("outCompareT2", true);
        m.SetEnabled("clearT2", false);
        m.SetEnabledColoured("outT2", false);
        m.SetEnabled("CompValueT2", false);
    }
}

std::optional<std::string> TAVRAPP::CheckCompareValue(const std::string& text)
{
    if (!IsStrictHex(text, 4))
        return std::nullopt;
    std::string padded = text;
    PadHex(padded, 4);
    for (char& c : padded)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    if (HexToWord(padded) > 0xFF)
        return std::nullopt;
    return padded;
}

bool TAVRAPP::CompareBoxAccepted() const
{
    const std::string& text = FControls.Text("CompValueT2");
    if (CheckCompareValue(text))
        return true;
    Message("Invalid Compare Value \"" + text + "\" - enter 1 or 2 hex digits (00 to FF)");
    return false;
}

std::string TAVRAPP::ParseCompareValue(const std::string& text) const
{
    if (std::optional<std::string> value = CheckCompareValue(text))
        return *value;
    Message("Invalid Value  - Loading Default 0xFF");
    return "00FF";
}

// ---------------------------------------------------------------- interrupts

void TAVRAPP::InitInterruptsPage()
{
    TWizardModel& m = FControls;
    m.SetEnabled("bandGap", false);
    m.SetVisible("Int0LevelMega", true);
    m.SetVisible("Int1LevelMega", true);
    m.SetVisible("Int0Level", false);
    m.SetVisible("Int1Level", false);
    for (int i = 1; i <= 20; ++i) {
        std::string n = (i == 14 || i == 15 || i == 18 || i == 19) ? "interrupt" : "Interrupt";
        m.SetEnabled(n + std::to_string(i), true);
    }
    if (Is8515()) {
        // The ATmega8515 has no timer 2, ADC or TWI: their interrupts can't be chosen.
        for (const char* n : {"Interrupt13", "interrupt14", "interrupt15", "Interrupt20"}) {
            m.SetEnabled(n, false);
            m.SetChecked(n, false);
        }
    }
    Interrupt1Click();
    Interrupt2Click();
    Interrupt12Click();
    interrupt18Click();
}

void TAVRAPP::Interrupt1Click() { FControls.SetEnabledColoured("Int0LevelMega", FControls.Checked("Interrupt1")); }
void TAVRAPP::Interrupt2Click() { FControls.SetEnabledColoured("Int1LevelMega", FControls.Checked("Interrupt2")); }

void TAVRAPP::Interrupt12Click()
{
    bool on = FControls.Checked("Interrupt12");
    FControls.SetEnabledColoured("AnComp", on);
    FControls.SetEnabled("AnaDisable", on);
    FControls.SetEnabled("bandGap", on);
}

void TAVRAPP::interrupt18Click()
{
    TWizardModel& m = FControls;
    if (Is8515()) {
        if (m.Checked("Timer1") && m.Checked("InputCapture16") && !m.Checked("useACpin16")) {
            m.SetChecked("interrupt18", false);
            m["interrupt18"].Hint = "External Interrupt 2 Pin is being used by Timer 1 Input Capture (PE0)";
        }
    } else if (m.Checked("Interrupt12") && !m.Checked("AnaDisable")) {
        m.SetChecked("interrupt18", false);
        m["interrupt18"].Hint = "External Interrupt 2 Pin is being used by Analog Compare (PB2)";
    }
    m.SetEnabledColoured("Int2Level", m.Checked("interrupt18") && m.Enabled("interrupt18"));
}

void TAVRAPP::InitInterrupt2Page()
{
    Interrupt12Click();
    FControls.SetVisible("incapture", false);
    IntVectorsClick();
    AnaDisableClick();
}

void TAVRAPP::IntVectorsClick()
{
    bool none = FControls.Index("IntVectors") == 0;
    FControls.SetVisible("bootsize", !none);
    FControls.SetVisible("Label73", none);
    VectorNote();
}

// A C program is linked as one piece: its vector table stands at the start of
// the program. Vectors in the boot section therefore need the program there
// ("Reset BRA, I. V. BRA", linked at the boot reset address); a program at
// $0000 keeps its vectors at $0000, and a reset in the boot section finds
// only erased Flash there.
TAVRAPP::TVectorAdvice TAVRAPP::VectorAdvice() const
{
    if (FOutputType == 1)
        return {};
    switch (FControls.Index("IntVectors")) {
    case 1:
        return {"C: the vectors stay at $0000 with the program (IVSEL not set)",
                "Reset $0000, I. V. BRA in C: a C program linked at $0000 has its interrupt vectors at $0000, so "
                "the C file leaves them there (IVSEL is not set). For vectors in the boot section choose "
                "Reset BRA, I. V. BRA."};
    case 2: {
        char boot[16];
        std::snprintf(boot, sizeof boot, "$%03X", BootResetAddress(FControls.Index("bootsize")));
        return {std::string("C: linked at $0000, while BOOTRST starts the chip at ") + boot + " in erased Flash",
                std::string("Reset BRA, I. V. $0000 in C: the C program is linked at $0000 with its vectors, while "
                            "the programmed BOOTRST fuse starts the chip at the boot reset address ") +
                    boot + " (words), in erased Flash: the program is reached only by running through it to the "
                           "end of Flash and round to $0000. The C file says so. Leave BOOTRST unprogrammed, or "
                           "choose Reset BRA, I. V. BRA for a program in the boot section."};
    }
    case 3:
        return {"C: link with " + BootLinkOption(),
                "Reset BRA, I. V. BRA in C: the program must be linked into the boot section (" + BootLinkOption() +
                    ") and the BOOTRST fuse programmed; the C file says how to build it."};
    default:
        return {};
    }
}

void TAVRAPP::VectorNote()
{
    const std::string note = VectorAdvice().Note;
    FControls.SetCaption("VectorNote", note);
    FControls.SetVisible("VectorNote", !note.empty());
}

void TAVRAPP::WarnVectorChoice() const
{
    if (FLoading)
        return;
    if (const std::string warning = VectorAdvice().Warning; !warning.empty())
        Warn(warning);
}

void TAVRAPP::AnaDisableClick()
{
    // On the ATmega8535 and ATmega16 the comparator's pins are PB2 (AIN0) and
    // PB3 (AIN1); a running comparator gives way to timer 0's OC0 on PB3 and
    // to external interrupt 2 on PB2 when those are already in use.
    TWizardModel& m = FControls;
    if (Is8515() || m.Checked("AnaDisable") || !m.Checked("Interrupt12"))
        return;
    const std::string oc0 = m.Visible("T8outputPin") ? "T8outputPin" : "T8pwmOut";
    if (m.Checked("CheckBox1") && m.Index(oc0) > 0) {
        m.SetChecked("AnaDisable", true);
        m["AnaDisable"].Hint = "Timer 0 using PB3";
    } else if (m.Checked("CheckBox2") && m.Checked("interrupt18")) {
        m.SetChecked("AnaDisable", true);
        m["AnaDisable"].Hint = "Eternal Interrupt 2 using PB2";
    }
}

void TAVRAPP::InitExtMemPage() { SectorLimitsChange(); }
void TAVRAPP::SectorLimitsChange() { FControls.SetEnabled("lowerWait", FControls.Index("SectorLimits") != 0); }

// ---------------------------------------------------------------- USART, SPI

void TAVRAPP::InitUsartPage()
{
    UbaudrateChange();
    UmodeSelectClick();
    UClockSourceClick();
}

std::optional<double> TAVRAPP::CrystalHz() const
{
    const TWizardControl& crystal = FControls["Ucrystal"];
    const int ci = crystal.Index;
    if (ci >= 0 && ci < static_cast<int>(std::size(kCrystalHz)) && crystal.Text == crystal.Items[static_cast<size_t>(ci)])
        return kCrystalHz[ci];
    double hz = 0;
    if (ParseCrystalText(crystal.Text, hz))
        return hz;
    return std::nullopt;
}

std::string TAVRAPP::CrystalText() const
{
    std::string text = FControls.Text("Ucrystal");
    double hz = 0;
    if (ParseCrystalText(text, hz))
        for (char& c : text)
            if (c == ',')
                c = '.';
    return text;
}

bool TAVRAPP::UsartMakesBaudRate() const
{
    return !(FControls.Index("UmodeSelect") == 1 && FControls.Index("UClockSource") == 1);
}

void TAVRAPP::UbaudrateChange()
{
    TWizardModel& m = FControls;
    const bool sync = m.Index("UmodeSelect") == 1;
    double d = sync ? 2 : (m.Checked("UdoubleRate") ? 8 : 16);
    FUbrrValue = 0;
    FNormalSpeedFallback = false;

    const std::optional<double> crystal = CrystalHz();
    long long b = 0;
    const bool baudOk = ParseDecimal(m.Text("Ubaudrate"), b) && b > 0;

    // No divisor: the label shows the problem at once, without a box, so
    // that typing goes on; Next and Final refuse the page and say it in full.
    auto refuse = [&](const std::string& label, const std::string& problem) {
        FBaudPossible = false;
        FErrorText = "Not Possible";
        FBaudProblem = problem;
        m.SetCaption("Label89", label);
    };
    if (!baudOk) {
        refuse("Not a baud rate", "Baud Rate \"" + m.Text("Ubaudrate") +
                                      "\" is not a whole number of baud above 0, such as 9600.");
        return;
    }
    if (!crystal) {
        refuse("Not a crystal frequency", "Crystal Frequency \"" + m.Text("Ucrystal") +
                                              "\" is not a frequency in MHz, such as 7.3728 MHz.");
        return;
    }
    const double f = *crystal;
    const double fastest = f / d; // the divisor 0
    double x = f / d / static_cast<double>(b) - 1;
    // Double speed halves the reach of the divisor: a rate that only normal
    // speed can make is made at normal speed.
    if (d == 8 && x > 4095) {
        const double normal = f / 16 / static_cast<double>(b) - 1;
        if (normal <= 4095) {
            d = 16;
            x = normal;
            FNormalSpeedFallback = true;
        }
    }
    if (x < 0 || x > 4095) {
        const double slowest = f / ((sync ? 2 : 16) * 4096.0); // the divisor 4095
        refuse("Not Possible", std::to_string(b) + " baud is Not Possible from " + CrystalText() +
                                   ": choose " + std::to_string(static_cast<long long>(std::ceil(slowest))) +
                                   " to " + std::to_string(static_cast<long long>(std::floor(fastest))) +
                                   " baud, or another crystal.");
        return;
    }
    FUbrrValue = static_cast<uint16_t>(std::nearbyint(x)); // ties go to the even neighbour
    double actual = f / ((FUbrrValue + 1.0) * d);
    double err = (actual / static_cast<double>(b) - 1) * 100;
    FErrorText = "Error: " + FormatError(err) + "%";
    FBaudPossible = true;
    FBaudProblem.clear();
    m.SetCaption("Label89", FNormalSpeedFallback ? FErrorText + " at Normal Speed (Double Rate not possible)"
                                                 : FErrorText);
}

bool TAVRAPP::BaudRateAccepted() const
{
    if (FBaudPossible || !UsartMakesBaudRate())
        return true;
    Message(FBaudProblem);
    return false;
}

void TAVRAPP::UmodeSelectClick()
{
    TWizardModel& m = FControls;
    if (m.Index("UmodeSelect") == 1 && !Is8515() && m.Checked("CheckBox1") && m.Index("sourceT8") == 1) {
        m.SetIndex("UmodeSelect", 0);
        m["UmodeSelect"].Hint = "Timer 0 using PB0";
    }
    bool sync = m.Index("UmodeSelect") == 1;
    m.SetEnabled("UClockSource", sync);
    m.SetEnabled("UClkPolarity", sync);
    m.SetEnabled("UdoubleRate", !sync);
}

void TAVRAPP::UClockSourceClick()
{
    // The clock source counts in synchronous mode only: asynchronous, the
    // rate is always made from the crystal.
    bool master = UsartMakesBaudRate();
    FControls.SetEnabled("Ucrystal", master);
    FControls.SetEnabled("Ubaudrate", master);
}

void TAVRAPP::InitSpiPage()
{
    for (const char* n : {"UseSPI", "spi1", "spi2", "spi3", "spi4", "spi5"})
        FControls.SetEnabled(n, true);
    FControls.SetVisible("doubleSPI", true);
}

void TAVRAPP::spi3Click()
{
    bool master = FControls.Checked("spi3");
    FControls.SetEnabled("ClockRate", master);
    FControls.SetEnabled("doubleSPI", master);
}

// ---------------------------------------------------------------- ports

void TAVRAPP::PinClick(const std::string& dirBox)
{
    const std::string& n = FControls[dirBox].Name;
    char port = static_cast<char>(n[4] >= 'a' ? n[4] - 'a' + 'A' : n[4]);
    int pin = n[5] - '0';
    bool out = FControls.Checked(n);
    FControls.SetEnabled(PullBox(port, pin), !out);
    FControls.SetEnabled(InitBox(port, pin), out);
}

void TAVRAPP::PinInUse(char port, int pin, const std::string& caption, bool output)
{
    const std::string dir = DirBox(port, pin);
    FControls.SetCaption(dir, caption);
    FControls.SetEnabled(dir, false);
    FControls.SetChecked(dir, output);
    FControls.SetEnabled(PullBox(port, pin), !output);
    FControls.SetEnabled(InitBox(port, pin), output);
}

void TAVRAPP::PortDefaults(char port)
{
    for (int pin = TopPin(port); pin >= 0; --pin) {
        FControls.SetCaption(DirBox(port, pin), std::string("Port") + port + std::to_string(pin));
        FControls.SetEnabled(DirBox(port, pin), true);
    }
}

void TAVRAPP::PinClicks(char port)
{
    for (int pin = TopPin(port); pin >= 0; --pin)
        PinClick(DirBox(port, pin));
}

void TAVRAPP::InitPortAPage()
{
    TWizardModel& m = FControls;
    if (m.Enabled("A2D") && m.Checked("A2D") && !Is8515()) {
        for (int pin = 0; pin < 8; ++pin) {
            m.SetCaption(DirBox('A', pin), "A" + std::to_string(pin) + ":ADC I/P");
            m.SetChecked(DirBox('A', pin), false);
        }
    } else if (m.Enabled("SRamAccess") && m.Checked("SRamAccess")) {
        for (int pin = 0; pin < 8; ++pin) {
            m.SetCaption(DirBox('A', pin), "PA" + std::to_string(pin) + ":AD" + std::to_string(pin));
            m.SetChecked(DirBox('A', pin), true);
        }
    } else {
        for (int pin = 0; pin < 8; ++pin)
            m.SetCaption(DirBox('A', pin), "PortA" + std::to_string(pin));
    }
    PinClicks('A');
}

void TAVRAPP::InitPortBPage()
{
    TWizardModel& m = FControls;
    PortDefaults('B');
    PinClicks('B');

    const std::string oc0 = m.Visible("T8outputPin") ? "T8outputPin" : "T8pwmOut";
    const bool t0Counter = m.Checked("CheckBox1") && m.Index("sourceT8") == 1;
    const bool oc0Used = m.Checked("CheckBox1") && m.Index(oc0) > 0;
    const bool comparator = m.Checked("CheckBox2") && m.Checked("Interrupt12") && !m.Checked("AnaDisable");

    // Pin 0: T0, OC0 (ATmega8515) or XCK.
    if (t0Counter) {
        PinInUse('B', 0, "B0:T0 in Use", false);
    } else if (Is8515()) {
        if (oc0Used)
            PinInUse('B', 0, "B0:OC0 in Use", true);
    } else if (UsartOn() && m.Index("UmodeSelect") == 1) {
        PinInUse('B', 0, "B0:XCK in Use", m.Index("UClockSource") != 1);
    }
    // Pin 1: T1.
    if (m.Checked("Timer1") && m.Index("Source16") == 1)
        PinInUse('B', 1, "B1:T1 in Use", false);
    // Pin 2: INT2 or AIN0.
    if (!Is8515() && m.Checked("CheckBox2") && m.Checked("interrupt18"))
        PinInUse('B', 2, "B2:INT2 in Use", false);
    else if (comparator)
        PinInUse('B', 2, "B2:AIN0 in Use", false);
    // Pin 3: AIN1 (ATmega8515) or OC0.
    if (Is8515()) {
        if (comparator)
            PinInUse('B', 3, "B3:AIN1 in Use", false);
    } else if (oc0Used) {
        PinInUse('B', 3, "B3:OC0 in Use", true);
    }
    // Pins 4 to 7: SPI, once it is enabled.
    if (SpiOn()) {
        auto pin = [&](int p, const char* caption, bool out, bool enabled) {
            const std::string dir = DirBox('B', p);
            m.SetCaption(dir, caption);
            m.SetChecked(dir, out);
            m.SetEnabled(dir, enabled);
            m.SetEnabled(PullBox('B', p), !out);
            m.SetEnabled(InitBox('B', p), out);
        };
        if (m.Checked("spi3")) {
            // A master drives MOSI and SCK; SS stays the user's choice: an
            // output unless made an input on purpose (an input held low
            // would turn the master into a slave).
            pin(4, "B4:SS in Use", !m.Checked("SSInput"), true);
            pin(5, "B5:MOSI in Use", true, false);
            pin(6, "B6:MISO in Use", true, false);
            pin(7, "B7:SCK in Use", true, false);
        } else {
            pin(4, "B4:SS in Use", false, false);
            pin(5, "B5:MOSI in Use", false, false);
            pin(6, "B6:MISO in Use", true, true);
            pin(7, "B7:SCK in Use", false, false);
        }
    }
}

void TAVRAPP::InitPortCPage()
{
    TWizardModel& m = FControls;
    PortDefaults('C');
    if (!Is8515() && m.Checked("Async") && m.Enabled("Timer2") && m.Checked("Timer2")) {
        PinInUse('C', 7, "C7:TOSC2 in Use", false);
        PinInUse('C', 6, "C6:TOSC1 in Use", false);
    }
    if (Is8515() && m.Checked("SRamAccess")) {
        int item = m.Index("portcUsed");
        for (int pin = 0; pin < 8; ++pin) {
            m.SetChecked(DirBox('C', pin), true);
            std::string addr = "A" + std::to_string(8 + pin);
            if (item == 0)
                m.SetCaption(DirBox('C', pin), "PC" + std::to_string(pin) + ":" + addr);
            else if (item >= 1 && item <= 6 && pin <= 7 - item)
                m.SetCaption(DirBox('C', pin), addr);
        }
    }
    if (!Is8515() && m.Checked("twi") && m.Checked("twienable")) {
        m.SetChecked(PullBox('C', 0), true);
        m.SetChecked(PullBox('C', 1), true);
        m.SetCaption(DirBox('C', 0), "PC0: SCL in use");
        m.SetCaption(DirBox('C', 1), "PC1: SDA in use");
        m.SetEnabled(DirBox('C', 0), false);
        m.SetEnabled(DirBox('C', 1), false);
    }
    PinClicks('C');
}

void TAVRAPP::InitPortDPage()
{
    TWizardModel& m = FControls;
    PortDefaults('D');
    if (m.Checked("CheckBox3")) {
        PinInUse('D', 0, "D0:RXD in Use", false);
        // The USART drives TxD only while its transmitter is enabled.
        if (m.Checked("Utxen"))
            PinInUse('D', 1, "D1:TXD in Use", true);
    }
    if (m.Checked("CheckBox2") && m.Checked("Interrupt1"))
        PinInUse('D', 2, "D2:INT0 in Use", false);
    if (m.Checked("CheckBox2") && m.Checked("Interrupt2") && m.Enabled("Interrupt2"))
        PinInUse('D', 3, "D3:INT1 in Use", false);
    const bool t1 = m.Checked("Timer1");
    const int op = m.Index("Operation16");
    if (Is8515()) {
        if (m.Checked("SRamAccess")) {
            PinInUse('D', 7, "D7:RD in Use", true);
            PinInUse('D', 6, "D6:WR in Use", true);
        }
        if (UsartOn() && m.Enabled("UClockSource")) {
            bool slave = m.Index("UClockSource") == 1;
            m.SetCaption(DirBox('D', 4), "D4:XCK in Use");
            m.SetChecked(DirBox('D', 4), !slave);
            m.SetEnabled(DirBox('D', 4), slave);
        }
        // OC1A drives PD5 in every mode but Normal (Clear on Compare too).
        if (t1 && op != 0 && m.Index("outA16") > 0)
            PinInUse('D', 5, "D5:OC1A in Use", true);
    } else {
        // Channel B's pin follows the group the operation shows: the
        // three-item group in the PWM modes, the four-item one otherwise.
        const char* chB = op == 1 ? "AltOutB16" : "outB16";
        if (op != 0 && t1 && m.Index(chB) > 0)
            PinInUse('D', 4, "D4:OC1B in Use", true);
        if (op != 0 && t1 && m.Index("outA16") > 0)
            PinInUse('D', 5, "D5:OC1A in Use", true);
        if (t1 && m.Checked("InputCapture16") && !m.Checked("useACpin16"))
            PinInUse('D', 6, "PD6: ICP in use", false);
        if (m.Checked("Timer2") && ((m.Checked("pwmT2") && m.Index("pwmOutputT2") > 0) ||
                                    (m.Checked("outCompareT2") && m.Index("outT2") > 0)))
            PinInUse('D', 7, "D7:OC2 in Use", true);
    }
    PinClicks('D');
}

void TAVRAPP::InitPortEPage()
{
    TWizardModel& m = FControls;
    PinClicks('E');
    auto special = [&](int pin, const std::string& caption, bool output) {
        const std::string dir = DirBox('E', pin);
        m.SetCaption(dir, caption);
        m.SetEnabled(dir, false);
        m.SetChecked(dir, output);
        m.SetEnabled(PullBox('E', pin), true);
        m.SetEnabled(InitBox('E', pin), false);
    };
    const bool int2 = m.Checked("CheckBox2") && m.Checked("interrupt18");
    const bool icp = m.Checked("Timer1") && m.Checked("InputCapture16") && !m.Checked("useACpin16");
    if (int2 || icp) {
        special(0, int2 ? "PE0:INT2 in Use" : "PE0: ICP in use", false);
    } else {
        m.SetEnabled("portE0", true);
        m.SetCaption("portE0", "PortE0");
    }
    if (m.Checked("SRamAccess")) {
        special(1, "PE1:ALE in Use", true);
    } else {
        m.SetEnabled("PortE1", true);
        m.SetCaption("PortE1", "PortE1");
    }
    if (m.Checked("Timer1") && FPageFlags[6]) {
        const std::string chB = m.Visible("outB16") ? "outB16" : "AltOutB16";
        if (m.Index(chB) > 0) {
            special(2, "PE2:OC1B in Use", true);
        } else {
            m.SetEnabled("PortE2", true);
            m.SetCaption("PortE2", "PortE2");
        }
    }
}

// ---------------------------------------------------------------- driven pins

bool TAVRAPP::SpiOn() const
{
    return FControls.Checked("UseSPI") && FControls.Checked("spiChecked") && FControls.Checked("spi1");
}

bool TAVRAPP::SpiMaster() const { return SpiOn() && FControls.Checked("spi3"); }

bool TAVRAPP::UsartOn() const
{
    return FControls.Checked("CheckBox3") && (FControls.Checked("Urxen") || FControls.Checked("Utxen"));
}

std::vector<TAVRAPP::TDrivenPin> TAVRAPP::DrivenPins() const
{
    const TWizardModel& m = FControls;
    const bool is8515 = Is8515();
    std::vector<TDrivenPin> pins;
    auto on = [&](const char* n) { return m.Checked(n) && m.Enabled(n); };

    // Timer 0: OC0 is PB0 on the ATmega8515 (where T0 shares it), else PB3.
    const bool t0Counter = m.Index("sourceT8") == 1;
    if (m.Checked("CheckBox1") && !(is8515 && t0Counter)) {
        const int op = m.Index("T8operation");
        const char* group = op == 1 || op == 3 ? "T8pwmOut" : "T8outputPin";
        if (m.Index(group) > 0)
            pins.push_back({'B', is8515 ? 0 : 3, "OC0"});
    }
    // Timer 1: OC1A on PD5, OC1B on PE2 (ATmega8515) or PD4.
    const int op16 = m.Index("Operation16");
    if (on("Timer1") && op16 != 0) {
        if (m.Index("outA16") > 0)
            pins.push_back({'D', 5, "OC1A"});
        if (m.Index(op16 == 1 ? "AltOutB16" : "outB16") > 0)
            pins.push_back(is8515 ? TDrivenPin{'E', 2, "OC1B"} : TDrivenPin{'D', 4, "OC1B"});
    }
    // Timer 2: OC2 on PD7.
    if (!is8515 && on("Timer2")) {
        const bool pwm = m.Checked("pwmT2") ? m.Index("pwmOutputT2") > 0
                                            : m.Checked("outCompareT2") && m.Index("outT2") > 0;
        if (pwm)
            pins.push_back({'D', 7, "OC2"});
    }
    // USART: TxD on PD1; XCK as synchronous master on PD4 (ATmega8515) or PB0.
    if (on("CheckBox3")) {
        if (m.Checked("Utxen"))
            pins.push_back({'D', 1, "TXD"});
        const bool master = UsartOn() && m.Index("UmodeSelect") == 1 && m.Index("UClockSource") == 0;
        if (master && is8515)
            pins.push_back({'D', 4, "XCK"});
        else if (master && !(m.Checked("CheckBox1") && t0Counter))
            pins.push_back({'B', 0, "XCK"});
    }
    // SPI on PB4 to PB7.
    if (SpiOn()) {
        if (m.Checked("spi3")) {
            if (!m.Checked("SSInput"))
                pins.push_back({'B', 4, "SS"});
            pins.push_back({'B', 5, "MOSI"});
            pins.push_back({'B', 7, "SCK"});
        } else {
            pins.push_back({'B', 6, "MISO"});
        }
    }
    return pins;
}

uint8_t TAVRAPP::DrivenMask(char port) const
{
    uint8_t mask = 0;
    for (const TDrivenPin& p : DrivenPins())
        if (p.Port == port)
            mask = static_cast<uint8_t>(mask | (1u << p.Pin));
    return mask;
}
