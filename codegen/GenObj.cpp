#include "codegen/GenObj.h"

#include <algorithm>
#include <initializer_list>

#include "codegen/Newfrom.h"
#include "codegen/basePld.h"

std::string Hex2(unsigned value) { return HexDigits(value & 0xFF, 2); }
std::string Hex4(unsigned value) { return HexDigits(value & 0xFFFF, 4); }

TCodeGenObj::TCodeGenObj(const TAVRAPP& form) : Form(form), IsC(form.GetOutputType() != 1) {}

bool TCodeGenObj::SeparateFunctions() const
{
    return IsC && !(Index("OptimizeC") == 1 && Enabled("OptimizeC"));
}

bool TCodeGenObj::Checked(const char* name) const { return Form.Controls().Checked(name); }
bool TCodeGenObj::Enabled(const char* name) const { return Form.Controls().Enabled(name); }
int TCodeGenObj::Index(const char* name) const { return Form.Controls().Index(name); }
std::string TCodeGenObj::ItemText(const char* name) const { return Form.Controls().ItemText(name); }
int TCodeGenObj::Value(const char* name) const { return Form.Controls().Value(name); }
uint16_t TCodeGenObj::Device() const { return Form.GetDevice(); }

std::string TCodeGenObj::TickBit(const char* box, unsigned& reg, unsigned bit, const char* on, const char* off) const
{
    if (!Checked(box))
        return off;
    reg |= bit;
    return on;
}

void TCodeGenObj::OpenFunction(const std::string& name, const std::string& opening, const std::string& spaces)
{
    if (!SeparateFunctions())
        return;
    Add(spaces);
    Add("void " + name + "(void)");
    Add(opening);
    EmittedFunctions.insert(name);
}

void TCodeGenObj::CloseFunction(const std::string& closing)
{
    if (SeparateFunctions())
        Add(closing);
}

void TCodeGenObj::AsmSection(const std::string& what)
{
    Add("                       ");
    Add("\t\t; ******* " + what + " Setup Code ****  ");
}

void TCodeGenObj::Message(const std::string& text, const std::string& caption)
{
    if (OnMessage)
        OnMessage(text, caption);
}

std::vector<std::string> TCodeGenObj::CommentLines(const std::string& text) const
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
            continue;
        }
        std::string& line = lines.back();
        // "*/" would end the comment, "/*" draws the compiler's warning.
        if (IsC && !line.empty() && ((c == '/' && line.back() == '*') || (c == '*' && line.back() == '/')))
            line += ' ';
        line += c;
    }
    return lines;
}

std::string TCodeGenObj::CommentText(const std::string& text) const
{
    const std::vector<std::string> lines = CommentLines(text);
    std::string joined = lines.front();
    for (size_t i = 1; i < lines.size(); ++i)
        joined += " " + lines[i];
    return joined;
}

void TCodeGenObj::GenPort(char port, const std::string& comment, uint8_t ddr, uint8_t value)
{
    const std::string p(1, port);
    const std::string lower(1, static_cast<char>(port - 'A' + 'a'));
    if (IsC) {
        OpenFunction("set_port" + lower, "{   /* Port" + p + " Setup Code */");
        Add("\tDDR" + p + " = 0x" + Hex2(ddr) + ";\t/* " + comment + " */");
        Add("\tPORT" + p + " = 0x" + Hex2(value) + ";\t/* Initial Value */");
        CloseFunction("}   ");
    } else {
        AsmSection("Port " + p);
        Add("\t\tldi r16,$" + Hex2(ddr) + "\t\t" + comment);
        Add("\t\tout DDR" + p + ",r16\t\t; Port " + p + " Direction Register");
        Add("\t\tldi r16,$" + Hex2(value) + "\t\t; Init value ");
        Add("\t\tout PORT" + p + ",r16\t\t; Port " + p + " value");
    }
}

void TCodeGenObj::GenPorts()
{
    const TWizardModel& m = Form.Controls();
    const bool is8515 = Device() == devATmega8515;
    const bool sram = Checked("SRamAccess");

    // Bits of one port from its three boxes per pin. outputIf decides per pin
    // whether it counts as an output, ddrIf whether its DDR bit is set then.
    // A pin that a chosen peripheral drives is an output whatever its box
    // says: the peripheral reaches it only through its DDR bit.
    auto build = [&](char port, int top, auto outputIf, auto ddrIf, uint8_t& ddr, uint8_t& value) {
        ddr = value = 0;
        const uint8_t driven = Form.DrivenMask(port);
        for (int pin = top; pin >= 0; --pin) {
            const std::string dir = TAVRAPP::DirBox(port, pin);
            const bool byPeripheral = (driven >> pin) & 1u;
            const bool out = byPeripheral || outputIf(pin, dir);
            if (out) {
                if (byPeripheral || ddrIf(pin, dir))
                    ddr |= static_cast<uint8_t>(1u << pin);
                if (m.Checked(TAVRAPP::InitBox(port, pin)))
                    value |= static_cast<uint8_t>(1u << pin);
            } else if (m.Checked(TAVRAPP::PullBox(port, pin))) {
                value |= static_cast<uint8_t>(1u << pin);
            }
        }
    };
    auto ticked = [&](int, const std::string& dir) { return m.Checked(dir); };
    auto always = [&](int, const std::string&) { return true; };
    uint8_t ddr = 0, value = 0;
    // The names of the driven pins of a port for its comment, each with ", ";
    // skip lists the ones its comment names already.
    auto drivenNames = [&](char port, std::initializer_list<std::string> skip) {
        std::string names;
        for (const TAVRAPP::TDrivenPin& p : Form.DrivenPins())
            if (p.Port == port && std::find(skip.begin(), skip.end(), p.Name) == skip.end())
                names += std::string(p.Name) + ", ";
        return names;
    };

    // Port A.
    if (Checked("Ports") || Checked("A2D") || sram) {
        std::string c = Checked("A2D") ? "A2D Inputs" : sram ? "Address AD7 to AD0" : "I/O direction values ";
        build('A', 7, ticked, always, ddr, value);
        GenPort('A', IsC ? c : "; " + c, ddr, value);
    }

    // Port B.
    const bool spiUsed = Checked("UseSPI") && Enabled("UseSPI");
    if (Checked("Ports2") || (Checked("CheckBox3") && spiUsed) || (InterruptsChosen() && Checked("Interrupt12")) ||
        Form.DrivenMask('B')) {
        auto outB = [&](int pin, const std::string& dir) {
            if (pin >= 6)
                return m.Checked(dir) || !m.Enabled(dir);
            return m.Checked(dir);
        };
        build('B', 7, outB, always, ddr, value);
        std::string c;
        if (spiUsed) c += "SPI Port, ";
        if (Checked("Interrupt12")) c += "AIN0+AIN1, ";
        if (!Enabled("PortB1")) c += "T1, ";
        c += drivenNames('B', {"SS", "MOSI", "MISO", "SCK"});
        GenPort('B', IsC ? c : "; " + c, ddr, value);
    }

    // Port C.
    const bool twoWire = !is8515 && Checked("twi");
    const bool async = Checked("Timer2") && Enabled("Timer2") && Checked("Async");
    if (Checked("PortC") || async || (sram && Enabled("SRamAccess")) || twoWire) {
        std::string c = sram ? "Address AD15 to AD8"
                        : Checked("Async") ? "PC7 = TOSC2, PC6 = TOSC1"
                        : twoWire ? "PC0 = SCL, PC1 = SDA"
                                  : "I/O direction values ";
        build('C', 7, ticked, always, ddr, value);
        GenPort('C', IsC ? c : "; " + c, ddr, value);
    }

    // Port D.
    const bool usart = Checked("CheckBox3") && Checked("useUart");
    const bool oc1a = (Form.DrivenMask('D') >> 5) & 1u;
    if (Checked("PortD") || usart || Form.DrivenMask('D') ||
        (InterruptsChosen() && (Checked("Interrupt1") || Checked("Interrupt2")))) {
        // The ATmega8515's PD7 is RD when the memory interface owns it; elsewhere
        // an in-use PD7 (OC2) is a real output.
        auto ddrD = [&](int pin, const std::string& dir) { return pin != 7 || !is8515 || m.Enabled(dir); };
        build('D', 7, ticked, ddrD, ddr, value);
        std::string c;
        if (Checked("CheckBox3") && Enabled("CheckBox3") && Checked("useUart")) c += "RXD,TXD, ";
        if (InterruptsChosen() && Checked("Interrupt1")) c += "INT0, ";
        if (InterruptsChosen() && Checked("Interrupt2")) c += "INT1, ";
        if (sram && Enabled("SRamAccess")) c += "RD+WR, ";
        if (!Enabled("PortD5") || oc1a) c += "OC1A, ";
        c += drivenNames('D', {"TXD", "OC1A"});
        GenPort('D', IsC ? c : "; I/O: " + c, ddr, value);
    }

    // Port E (ATmega8515 only).
    if (Enabled("portE") &&
        (Checked("portE") || Checked("interrupt18") || Checked("Timer1") || sram)) {
        auto ddrE = [&](int pin, const std::string& dir) { return pin == 2 || m.Enabled(dir); };
        build('E', 2, ticked, ddrE, ddr, value);
        std::string p2 = "; ", p1 = "; ", p0 = "; ";
        const std::string chB = m.Visible("outB16") ? "outB16" : "AltOutB16";
        if (Checked("Timer1") && Form.PageFlag(6) && m.Index(chB) > 0)
            p2 = "OC1B Pin";
        if (sram)
            p1 = " ALE in use";
        if (Enabled("interrupt18") && Checked("interrupt18"))
            p0 = "INT2 in use on PE0";
        if (Checked("Timer1") && Checked("InputCapture16"))
            p0 = "ICP in use";
        GenPort('E', IsC ? p2 : "; I/O: " + p2 + p1 + p0, ddr, value);
    }
}
