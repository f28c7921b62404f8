// The wizard's settings file "app.set": which key holds which control.
#include <filesystem>
#include <system_error>

#include "codegen/Newfrom.h"
#include "core/base/IniFile.h"

namespace {

enum class TKind {
    Tick, Radio, List, Number, Text, SetupPort, ErrorLabel,
    ListText,     // the text of an editable list: typed or chosen; missing, the index stands
    StackPointer, // the stack-pointer text the user chose; empty, the device's entry
};

struct TSettingEntry {
    const char* Section;
    std::string Key;
    std::string Control;
    TKind Kind;
    int Default;              // ticks, indices, numbers
    const char* TextDefault;  // texts
};

std::vector<TSettingEntry> BuildTable()
{
    std::vector<TSettingEntry> t;
    auto add = [&](const char* s, const std::string& k, const std::string& c, TKind kind, int def = 0,
                   const char* text = "") { t.push_back({s, k, c, kind, def, text}); };
    // The tick boxes CheckBox<first> to CheckBox<last>, stored as checkbox<n>.
    auto checkboxes = [&](const char* s, int first, int last) {
        for (int i = first; i <= last; ++i)
            add(s, "checkbox" + std::to_string(i), "CheckBox" + std::to_string(i), TKind::Tick);
    };
    // The pin boxes Port<X>0 to Port<X>7 of a port page, stored as port<X><n>.
    auto pins = [&](const char* s, char port) {
        for (int pin = 0; pin <= 7; ++pin)
            add(s, std::string("port") + port + std::to_string(pin),
                std::string("Port") + port + std::to_string(pin), TKind::Tick);
    };
    add("Setup", "Port", "", TKind::SetupPort);
    add("start", "sramAccess", "SRamAccess", TKind::Tick);
    add("start", "sramWaitState", "SRAMWaitState", TKind::Tick);
    add("start", "wdtPeriod", "WDTPeriod", TKind::List, 7);
    add("start", "wdtenable", "WDTEnable", TKind::Tick);
    add("start", "timer0", "CheckBox1", TKind::Tick);
    add("start", "timer1", "Timer1", TKind::Tick);
    add("start", "timer2", "Timer2", TKind::Tick);
    add("start", "checkbox2", "CheckBox2", TKind::Tick);
    add("start", "checkbox3", "CheckBox3", TKind::Tick);
    add("start", "a2d", "A2D", TKind::Tick);
    add("start", "porta", "Ports", TKind::Tick);
    add("start", "portb", "Ports2", TKind::Tick);
    add("start", "portc", "PortC", TKind::Tick);
    add("start", "portd", "PortD", TKind::Tick);
    add("start", "twi", "twi", TKind::Tick);
    add("Timer0", "timer0init", "timer0Init", TKind::Number, 255);
    add("Timer0", "prescaler", "Prescaler", TKind::List, 1);
    add("Timer0", "source", "source1", TKind::Radio);
    add("Timer0", "edge", "edge1", TKind::Radio);
    add("Timer1", "prescaler2", "prescaler2", TKind::List, 1);
    add("Timer1", "pwm", "PWM", TKind::Radio);
    add("Timer1", "outA", "OutA", TKind::Radio);
    add("Timer1", "outB", "OutB", TKind::Radio);
    add("Timer1", "outputA", "OutputA", TKind::Radio);
    add("Timer1", "outputB", "OutputB", TKind::Radio);
    add("Timer1", "source2", "Source2", TKind::Radio);
    add("Timer1", "captureEdge", "CaptureEdge", TKind::Radio);
    add("Timer1", "Edge2", "Edge2", TKind::Radio);
    add("Timer1", "timer1init", "timer1Init", TKind::Number, 65535);
    add("Timer1", "matchA", "matchA1", TKind::Number, 255);
    add("Timer1", "matchB", "matchb1", TKind::Number, 255);
    add("Timer1", "valueA", "ValueA", TKind::Text, 0, "FFFF");
    add("Timer1", "valueB", "ValueB", TKind::Text, 0, "FFFF");
    add("Timer1", "clearTimer", "ClearTimer", TKind::Tick);
    add("Timer1", "pwmMode", "PWMMode", TKind::Tick);
    add("Timer1", "outputCompare", "OutputCompare", TKind::Tick);
    add("Timer1", "inputCapture", "InputCapture", TKind::Tick);
    add("Timer2", "outCompT2", "outCompareT2", TKind::Tick);
    add("Timer2", "pwmT2", "pwmT2", TKind::Tick);
    add("Timer2", "clearT2", "clearT2", TKind::Tick);
    add("Timer2", "async", "Async", TKind::Tick);
    add("Timer2", "timer2init", "timer2init", TKind::Number, 255);
    add("Timer2", "pwmOutput", "pwmOutputT2", TKind::Radio);
    add("Timer2", "outT2", "outT2", TKind::Radio);
    add("Timer2", "compareT2", "CompValueT2", TKind::Text, 0, "FF");
    add("Timer2", "prescalerT2", "pRESCALERt2", TKind::List, 1);
    add("Interrupts", "Int0level", "Int0Level", TKind::Radio);
    add("Interrupts", "Int0level", "Int0LevelMega", TKind::Radio);
    add("Interrupts", "Int1level", "Int1Level", TKind::Radio);
    add("Interrupts", "Int1level", "Int1LevelMega", TKind::Radio);
    for (int i = 1; i <= 16; ++i)
        add("Interrupts", "Interrupt" + std::to_string(i),
            std::string(i == 14 || i == 15 ? "interrupt" : "Interrupt") + std::to_string(i), TKind::Tick);
    add("Interrupts", "AnaDisable", "AnaDisable", TKind::Tick, 1);
    add("Interrupts", "inCapture", "incapture", TKind::Tick);
    add("Interrupts", "anComp", "AnComp", TKind::Radio);
    add("Interrupts", "BandGap", "bandGap", TKind::Tick);
    add("Uart", "useUart", "useUart", TKind::Tick, 1);
    add("Uart", "useSpi", "UseSPI", TKind::Tick, 1);
    for (int i = 1; i <= 5; ++i)
        add("Uart", "spi" + std::to_string(i), "spi" + std::to_string(i), TKind::Tick);
    add("Uart", "rxen", "Rxen", TKind::Tick);
    add("Uart", "txen", "Txen", TKind::Tick);
    add("Uart", "bit9", "bit9", TKind::Tick);
    add("Uart", "multi", "multiprocessor", TKind::Tick);
    add("Uart", "clockRate", "ClockRate", TKind::List);
    add("Uart", "baudRate", "BaudRate", TKind::List, 4);
    add("Uart", "crystal", "crystal", TKind::List, 6);
    add("ADC", "ADCEnable", "AdcEnable", TKind::Tick, 1);
    add("ADC", "ADCFreeRun", "ADCFreeRun", TKind::Tick, 1);
    add("ADC", "Channel", "adcChannel2", TKind::List);
    add("ADC", "VoltageRef", "VoltageRef", TKind::Radio);
    add("ADC", "Left", "LeftAdjust", TKind::Tick);
    add("ADC", "ADCPrescaler", "ADCPrescaler", TKind::Radio);
    add("ADC", "ADCBandgap", "adcBandgap", TKind::Tick);
    for (int pin = 7; pin >= 0; --pin)
        add("PortA", "portA" + std::to_string(pin), "PortA" + std::to_string(pin), TKind::Tick);
    checkboxes("PortA", 36, 43);
    checkboxes("PortA", 52, 59);
    pins("PortB", 'B');
    checkboxes("PortB", 20, 35);
    checkboxes("PortC", 76, 83);
    pins("PortD", 'D');
    checkboxes("PortD", 44, 51);
    checkboxes("PortD", 60, 67);
    add("Author", "optimizeC", "OptimizeC", TKind::Radio);
    add("Author", "Author", "Author", TKind::Text);
    add("Author", "Company", "Company", TKind::Text);
    add("Author", "Comment", "Comment", TKind::Text);
    add("start", "PortE", "portE", TKind::Tick);
    add("start", "SPI", "spiChecked", TKind::Tick);
    add("start", "CorAssembler", "CorAssembler", TKind::Tick);
    add("Timer8", "Operation", "T8operation", TKind::Radio);
    add("Timer8", "Source", "sourceT8", TKind::Radio);
    add("Timer8", "Edge", "edgeT8", TKind::Radio);
    add("Timer8", "OutPin Normal", "T8outputPin", TKind::Radio);
    add("Timer8", "OutPin PWM", "T8pwmOut", TKind::Radio);
    add("Timer8", "Prescaler", "PrescalerT8", TKind::List, 1);
    add("Timer8", "Compare Value", "T8compareVal", TKind::Number, 255);
    add("Timer8", "Initial Value", "T8InitValue", TKind::Number, 255);
    add("Interrupts", "Interrupt17", "Interrupt17", TKind::Tick);
    add("Interrupts", "Interrupt18", "interrupt18", TKind::Tick);
    add("Interrupts", "Interrupt19", "interrupt19", TKind::Tick);
    add("Interrupts", "Int2level", "Int2Level", TKind::Radio);
    add("Interrupts", "IntVectors", "IntVectors", TKind::Radio);
    add("Interrupts", "BootSize", "bootsize", TKind::Radio, 3);
    add("PortE", "portE0", "portE0", TKind::Tick);
    add("PortE", "portE1", "PortE1", TKind::Tick);
    add("PortE", "portE2", "PortE2", TKind::Tick);
    checkboxes("PortE", 17, 19);
    checkboxes("PortE", 89, 91);
    add("ExternalMem", "SectorLimits", "SectorLimits", TKind::List);
    add("ExternalMem", "UpperWait", "upperWait", TKind::List);
    add("ExternalMem", "LowerWait", "lowerWait", TKind::List);
    add("ExternalMem", "PortCUsed", "portcUsed", TKind::List);
    add("ExternalMem", "busKeeper", "BusKeeper", TKind::Tick);
    add("ExternalMem", "DisablePullups", "DisablePullups", TKind::Tick);
    add("Usart", "UmodeSelect", "UmodeSelect", TKind::Radio);
    add("Usart", "UClockSource", "UClockSource", TKind::Radio);
    add("Usart", "UClockPolarity", "UClkPolarity", TKind::Radio);
    add("Usart", "UCrystal", "Ucrystal", TKind::List, 9);
    add("Usart", "UBaudRate", "Ubaudrate", TKind::List, 4);
    add("Usart", "UParity", "Uparity", TKind::Radio);
    add("Usart", "UStopbits", "Ustopbits", TKind::Radio);
    add("Usart", "UDatabits", "UdataBits", TKind::List);
    add("Usart", "Umultiprocessor", "Umultiprocessor", TKind::Tick);
    add("Usart", "Urxen", "Urxen", TKind::Tick, 1);
    add("Usart", "Utxen", "Utxen", TKind::Tick, 1);
    add("Usart", "UdoubleRate", "UdoubleRate", TKind::Tick);
    add("Usart", "Error", "Label89", TKind::ErrorLabel);
    add("Timer16", "ocr1b16", "ocr1b16", TKind::Number, 65535);
    add("Timer16", "ocr1a16", "ocr1a16", TKind::Number, 65535);
    add("Timer16", "icr16val", "icr16val", TKind::Number, 65535);
    add("Timer16", "timer16init", "timer16Init", TKind::Number, 65535);
    add("Timer16", "waveform16", "waveforms16", TKind::List);
    add("Timer16", "outA16", "outA16", TKind::Radio);
    add("Timer16", "outB16", "outB16", TKind::Radio);
    add("Timer16", "altoutB16", "AltOutB16", TKind::Radio);
    add("Timer16", "prescaler16", "prescaler16", TKind::List, 1);
    add("Timer16", "source16", "Source16", TKind::Radio);
    add("Timer16", "edge16", "Edge16", TKind::Radio);
    add("Timer16", "operation16", "Operation16", TKind::Radio);
    add("Timer16", "captureEdge16", "CaptureEdge16", TKind::Radio);
    add("Timer16", "InputCapture16", "InputCapture16", TKind::Tick);
    add("Timer16", "useOC16", "useOcr1b", TKind::Tick);
    add("Timer16", "InputCaptureNoise", "InputCaptureNoise", TKind::Tick);
    add("Timer16", "useACpin16", "useACpin16", TKind::Tick);
    add("TWI", "ackEnable", "ackenable", TKind::Tick);
    add("TWI", "GenCall", "genCall", TKind::Tick);
    add("TWI", "TwiEnable", "twienable", TKind::Tick, 1);
    add("TWI", "TWIPrescaler", "TWIPrescaler", TKind::Radio);
    add("TWI", "BitRate", "bitRate", TKind::Number, 255);
    add("TWI", "SlaveAddress", "slaveAddress", TKind::Number, 127);
    // Choices the keys above leave out. Files without them load as before.
    add("Usart", "UCrystalText", "Ucrystal", TKind::ListText);
    add("Usart", "UBaudRateText", "Ubaudrate", TKind::ListText);
    add("Timer16", "ctc16", "ctc16", TKind::List);
    pins("PortC", 'C');
    checkboxes("PortC", 68, 75);
    add("PortB", "SSInput", "SSInput", TKind::Tick);
    add("Interrupts", "Interrupt20", "Interrupt20", TKind::Tick);
    add("Uart", "doubleSPI", "doubleSPI", TKind::Tick);
    add("Author", "UseDelay", "UseDelay", TKind::Tick);
    add("start", "StackPointer", "StackPointer", TKind::StackPointer);
    return t;
}

const std::vector<TSettingEntry>& Table()
{
    static const std::vector<TSettingEntry> table = BuildTable();
    return table;
}

const char* const kErasedSections[] = {"start", "Timer0", "Timer1", "Timer2", "Interrupts", "Uart", "ADC",
                                       "portA", "portB", "portC", "portD", "portE", "Author"};

} // namespace

void TAVRAPP::LoadFrom(const TIniFile& ini)
{
    // The stored choices come in as clicks would, without the warnings a
    // user's click gives.
    struct TLoading {
        bool& Flag;
        explicit TLoading(bool& flag) : Flag(flag) { Flag = true; }
        ~TLoading() { Flag = false; }
    } loading(FLoading);
    for (const TSettingEntry& e : Table()) {
        switch (e.Kind) {
        case TKind::SetupPort:
            FSetupPort = static_cast<int>(ini.ReadInteger(e.Section, e.Key, 0) & 0xFFFF);
            break;
        case TKind::ErrorLabel:
            FControls.SetCaption(e.Control, ini.ReadString(e.Section, e.Key, e.TextDefault));
            break;
        case TKind::Text:
            FControls.SetText(e.Control, ini.ReadString(e.Section, e.Key, e.TextDefault));
            break;
        case TKind::ListText:
            if (ini.ValueExists(e.Section, e.Key))
                SetListText(e.Control, ini.ReadString(e.Section, e.Key, ""));
            break;
        case TKind::StackPointer: {
            const std::string text = ini.ReadString(e.Section, e.Key, "");
            FStackPointerChosen = !text.empty();
            if (FStackPointerChosen)
                SetListText(e.Control, text);
            break;
        }
        case TKind::Number: {
            int64_t v = ini.ReadInteger(e.Section, e.Key, e.Default);
            if (v < INT32_MIN || v > INT32_MAX)
                v = e.Default;
            FControls.SetValue(e.Control, static_cast<int>(v));
            break;
        }
        case TKind::Tick:
            FControls.SetChecked(e.Control, ini.ReadInteger(e.Section, e.Key, e.Default) != 0);
            UserClick(e.Control);
            break;
        case TKind::Radio:
        case TKind::List: {
            int64_t v = ini.ReadInteger(e.Section, e.Key, e.Default);
            const TWizardControl& c = FControls[e.Control];
            // An index the control cannot show falls back to the default.
            if (!c.Items.empty() && (v < 0 || v >= static_cast<int64_t>(c.Items.size())))
                v = e.Default;
            if (c.Items.empty() && (v < -1 || v > 255))
                v = e.Default;
            FControls.SetIndex(e.Control, static_cast<int>(v));
            if (e.Kind == TKind::Radio)
                UserClick(e.Control);
            break;
        }
        }
    }
}

void TAVRAPP::SaveTo(TIniFile& ini) const
{
    for (const TSettingEntry& e : Table()) {
        switch (e.Kind) {
        case TKind::SetupPort:
            ini.WriteInteger(e.Section, e.Key, FSetupPort);
            break;
        case TKind::ErrorLabel:
            ini.WriteString(e.Section, e.Key, FControls.Caption(e.Control));
            break;
        case TKind::Text:
            ini.WriteString(e.Section, e.Key, FControls.Text(e.Control));
            break;
        case TKind::ListText:
            // A typed crystal is kept as C writes numbers, with a point.
            ini.WriteString(e.Section, e.Key, e.Control == "Ucrystal" ? CrystalText() : FControls.Text(e.Control));
            break;
        case TKind::StackPointer:
            ini.WriteString(e.Section, e.Key, FStackPointerChosen ? FControls.Text(e.Control) : "");
            break;
        case TKind::Number:
            ini.WriteInteger(e.Section, e.Key, FControls.Value(e.Control));
            break;
        case TKind::Tick:
            ini.WriteString(e.Section, e.Key, FControls.Checked(e.Control) ? "1" : "0");
            break;
        case TKind::Radio:
        case TKind::List:
            ini.WriteInteger(e.Section, e.Key, FControls.Index(e.Control));
            break;
        }
    }
}

void TAVRAPP::SetListText(const std::string& name, const std::string& text)
{
    TWizardControl& c = FControls[name];
    c.Text = text;
    c.Index = -1;
    for (size_t i = 0; i < c.Items.size(); ++i)
        if (c.Items[i] == text)
            c.Index = static_cast<int>(i);
}

void TAVRAPP::EraseSectionsOf(TIniFile& ini)
{
    for (const char* s : kErasedSections)
        ini.EraseSection(s);
}

void TAVRAPP::LoadWizardSettings()
{
    try {
        TIniFile ini{std::filesystem::path(FSettingsFile)};
        if (FDefaultsPending)
            EraseSectionsOf(ini); // Defaults was pressed: those sections read as erased
        LoadFrom(ini);
    } catch (const EIniError& e) {
        Warn(std::string("Settings not loaded: ") + e.what());
        LoadFrom(TIniFile());
    }
}

void TAVRAPP::EraseWizardSettings()
{
    // The file itself is erased only when the wizard finishes (SaveWizardSettings).
    FDefaultsPending = true;
}

void TAVRAPP::LoadDefaultsClick()
{
    EraseWizardSettings();
    LoadWizardSettings();
}

void TAVRAPP::SaveWizardSettings()
{
    const bool save = FControls.Checked("SaveSettings");
    if (!save && !FDefaultsPending)
        return;
    try {
        TIniFileEdit edit{std::filesystem::path(FSettingsFile)};
        bool exists = false;
        TIniFile ini = edit.ReadIni(&exists);
        if (!save && !exists)
            return;
        if (FDefaultsPending)
            EraseSectionsOf(ini);
        if (save)
            SaveTo(ini);
        edit.Write(ini.Text());
        FDefaultsPending = false;
    } catch (const EIniError& e) {
        Warn(std::string("Settings not saved: ") + e.what());
    }
}
