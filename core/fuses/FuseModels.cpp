// The five kinds of fuse editor.
#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "core/fuses/FuseModel.h"

namespace {

TFuseControl Control(const char* name, const char* caption, TFuseControl::TKind kind, int page, int column,
                     std::vector<std::string> items)
{
    TFuseControl c;
    c.Name = name;
    c.Caption = caption;
    c.Kind = kind;
    c.Page = page;
    c.Column = column;
    c.Items = std::move(items);
    return c;
}

// Two-button radio group whose second button stands for the letter programmed.
int ProgrammedIndex(char bit)
{
    return bit == '0' ? 1 : 0;
}

// ---------------------------------------------------------------- lock modes only

class TBaseFuseModel : public TFuseEditorModel {
public:
    TBaseFuseModel() : TFuseEditorModel(fekBase) {}

protected:
    bool Knows(char letter) const override { return letter == 'T' || letter == 'U'; }
};

// ---------------------------------------------------------------- the general editor

struct TSingleBit {
    char Letter;
    const char* Text;
};

// In the order the options join the list.
const TSingleBit SingleBits[] = {
    {'p', "Enable Hardware Boot Enable (HWBE)"},
    {'r', "PSC Reset Behaviour (PSCRB)"},
    {'s', "PSCOUTnA Reset Value (PSCRVA)"},
    {'t', "PSCOUTnB Reset Value (PSCRVB)"},
    {'o', "Enable PSCOUT Reset Value (PSCRV)"},
    {'l', "Enable PSC2 Reset Behaviour (PSC2RB)"},
    {'m', "Enable PSC1 Reset Behaviour (PSC1RB)"},
    {'n', "Enable PSC0 Reset Behaviour (PSC0RB)"},
    {'j', "Enable Self programming (SPMEN or SELFPRGEN)"},
    {'k', "Enable debugWire (DWEN)"},
    {'d', "Enable Atmega161 compatibility mode (M161C)"},
    {'c', "Enable PLL internal clock"},
    {'b', "Enable AT90S8535 compatibility mode (S8535C)"},
    {'a', "Enable AT90S4414/8515 compatibility mode (S8515C)"},
    {'$', "Enable ATmega103 compatibility mode (M103C)"},
    {'+', "Watchdog Always On (WDTON)"},
    {'G', "Enable OCD (OCDEN)"},
    {'Z', "Enable JTAG (JTAGEN)"},
    {'!', "CKOPT Programmed"},
    {'Q', "EEPROM memory is preserved after Chip Erase (EESAVE)"},
    {'H', "Enable Brown Out Detector (BODEN)"},
    {'D', "RESET Pin is I/O (RSTDISBL)"},
    {'e', "Enable Divide clock by 8 (CKDIV8)"},
    {'f', "Enable Clock Output (CKOUT)"},
};

// What a tick means, said once on every editor that has check boxes: the
// general and ATtiny22 editors tick programmed bits, the ATtiny12/15 editor
// shows the CKSEL bits as they read.
const char* const TickProgrammedNote = "NOTES: A checked box indicates that the fuse is programmed (Set to logical 0)";
const char* const TickUnprogrammedNote =
    "NOTES: A checked box indicates that the bit is unprogrammed (Set to logical 1)";

const char* const SpienNote =
    "The SPIEN fuse is not programmable in Serial ISP mode and so has been removed from the fuse options display";

class TGeneralFuseModel : public TFuseEditorModel {
public:
    TGeneralFuseModel() : TFuseEditorModel(fekMega128)
    {
        FPages = {"Lockbits & Boot Options", "Fuses"};
        FStartPage = 1;
    }

    void SetChoiceLists(const std::string& bootSize, const std::string& clockSource, const std::string& bodLevel,
                        const std::string& ulpFrequency) override
    {
        if (!bootSize.empty())
            FBootSize = SplitLines(bootSize);
        if (!clockSource.empty())
            FClock = SplitLines(clockSource);
        if (!bodLevel.empty())
            FBod = SplitLines(bodLevel);
        if (!ulpFrequency.empty())
            FUlp = SplitLines(ulpFrequency);
        Changed();
    }

    // The single-bit options of the fuse layouts, each once, low fuse first.
    std::vector<char> OptionLetters() const
    {
        std::vector<char> letters;
        for (TFuseByte which : {TFuseByte::Low, TFuseByte::Extended, TFuseByte::High})
            for (const TSingleBit& option : SingleBits)
                if (InLayout(which, option.Letter) &&
                    std::find(letters.begin(), letters.end(), option.Letter) == letters.end())
                    letters.push_back(option.Letter);
        return letters;
    }

    std::vector<char> SutLetters() const
    {
        std::vector<char> letters;
        for (char letter : {'R', 'S'})
            if (InLayout(TFuseByte::Low, letter))
                letters.push_back(letter);
        return letters;
    }

    std::vector<TFuseControl> Controls() const override
    {
        using K = TFuseControl;
        std::vector<TFuseControl> all;

        // Lock bits and boot options.
        K lb = Control("LB", "Lock Bits:", K::Choice, 0, 0,
                       {"Mode 1 (No Features Enabled)", "Mode 2 (No Program of Flash,EEPROM or fuses)",
                        "Mode 3 (No Program/verify of flash/eeprom or fuses)"});
        lb.Selected = ModeIndex('T', 'U');
        if (lb.Selected == 3) {
            lb.Selected = -1;
            lb.Placeholder = "LB2 programmed alone (not a lock mode)";
        }
        all.push_back(lb);
        K b0 = Control("BootBlockB0", "BLB0:", K::Choice, 0, 0,
                       {"Mode 1 (No Features Enabled)", "Mode 2 (No SPM writes to Application Area)",
                        "Mode 3 (No SPM/LPM read/writes to Application Area)",
                        "Mode 4 (No LPM reads from Application Area)"});
        b0.Visible = InLayout(TFuseByte::Lock, 'V');
        b0.Selected = ModeIndex('V', 'W');
        all.push_back(b0);
        K b1 = Control("BootBlockB1", "BLB1:", K::Choice, 0, 0,
                       {"Mode 1 (No Features Enabled)", "Mode 2 (No SPM writes to Boot loader)",
                        "Mode 3 (No SPM/LPM read/writes to Boot loader)", "Mode 4 (No LPM reads from Boot loader)"});
        b1.Visible = InLayout(TFuseByte::Lock, 'X');
        b1.Selected = ModeIndex('X', 'Y');
        all.push_back(b1);
        K boot = Control("BootSize", "Boot Block Size:", K::Choice, 0, 0, FBootSize);
        boot.Visible = InFuseLayouts('P');
        int n = (Bit('P') == '1' ? 2 : 0) + (Bit('O') == '1' ? 1 : 0);
        boot.Selected = 3 - n < static_cast<int>(boot.Items.size()) ? 3 - n : -1;
        all.push_back(boot);
        K reset = Control("ResetVector", "Reset Vector", K::Radio, 0, 0, {"Application", "Boot Block"});
        reset.Visible = InFuseLayouts('N');
        reset.Selected = ProgrammedIndex(Bit('N'));
        all.push_back(reset);

        // Fuses.
        K options = Control("GeneralOptions", "General Options:", K::CheckList, 1, 0, {});
        for (char letter : OptionLetters()) {
            for (const TSingleBit& option : SingleBits)
                if (option.Letter == letter)
                    options.Items.push_back(option.Text);
            options.Checked.push_back(Bit(letter) == '0');
        }
        all.push_back(options);
        K level = Control("BodLevel", "Brown Out Level:", K::Radio, 1, 0, {"2.7V (Fuse Clear)", "4.0V (Fuse Set)"});
        level.Visible = InFuseLayouts('I');
        level.Columns = 2;
        level.Selected = ProgrammedIndex(Bit('I'));
        all.push_back(level);
        K bod = Control("BODdetlevel", "Brown-out trigger level:", K::Choice, 1, 0, FBod);
        bod.Visible = InFuseLayouts('g');
        SelectByText(bod, "ihg", '1');
        all.push_back(bod);
        for (auto [name, caption, hi, lo] : {std::tuple{"BodPD", "BOD PD Fuses", 'u', 'v'},
                                             std::tuple{"bodAct", "BOD ACT Fuses", 'w', 'x'}}) {
            K radio = Control(name, caption, K::Radio, 1, 0, {"Sample", "Enabled", "Disabled"});
            radio.Columns = 3;
            radio.Visible = InFuseLayouts(hi);
            radio.Selected = (Bit(hi) == '1' ? 2 : 0) + (Bit(lo) == '1' ? 1 : 0) - 1;
            all.push_back(radio);
        }
        K ulp = Control("ULPFrequency", "ULP Frequency", K::Choice, 1, 0, FUlp);
        ulp.Visible = InFuseLayouts('y');
        SelectByText(ulp, "yz%");
        all.push_back(ulp);

        K clock = Control("ClockSource", "Device Clock Select:", K::Choice, 1, 1, FClock);
        SelectByText(clock, "FCBA");
        all.push_back(clock);
        K cksel = Control("CKSEL", "CKSEL:", K::CheckList, 1, 1, {});
        cksel.ReadOnly = true;
        cksel.Columns = 4;
        for (auto [letter, text] : {std::pair{'F', "CKSEL3"}, std::pair{'C', "CKSEL2"}, std::pair{'B', "CKSEL1"},
                                    std::pair{'A', "CKSEL0"}})
            if (InLayout(TFuseByte::Low, letter)) {
                cksel.Items.push_back(text);
                cksel.Checked.push_back(Bit(letter) == '0');
            }
        all.push_back(cksel);
        K sut = Control("SutList", "SUT:", K::CheckList, 1, 1, {});
        for (char letter : SutLetters()) {
            sut.Items.push_back(letter == 'R' ? "SUT0 Programmed" : "SUT1 Programmed");
            sut.Checked.push_back(Bit(letter) == '0');
        }
        all.push_back(sut);
        all.push_back(Control("Label9", TickProgrammedNote, K::Note, 1, 1, {}));
        all.push_back(Control("MessageLab", InFuseLayouts('K') ? SpienNote : "", K::Note, 1, 1, {}));
        return all;
    }

    std::string Choose(const std::string& control, int index) override
    {
        auto line = [&](const std::vector<std::string>& list) -> std::optional<unsigned> {
            if (index < 0 || index >= static_cast<int>(list.size()))
                return std::nullopt;
            return LineValue(list[index]);
        };
        if (control == "LB")
            SetMode('T', 'U', index);
        else if (control == "BootBlockB0")
            SetMode('V', 'W', index);
        else if (control == "BootBlockB1")
            SetMode('X', 'Y', index);
        else if (control == "BootSize" && index >= 0 && index < 4) {
            int n = 3 - index;
            SetBit('P', (n & 2) ? '1' : '0');
            SetBit('O', (n & 1) ? '1' : '0');
        } else if (control == "ResetVector")
            SetBit('N', index == 1);
        else if (control == "BodLevel")
            SetBit('I', index == 1);
        else if (control == "BodPD" || control == "bodAct") {
            int n = index + 1;
            SetBit(control == "BodPD" ? 'u' : 'w', (n & 2) ? '1' : '0');
            SetBit(control == "BodPD" ? 'v' : 'x', (n & 1) ? '1' : '0');
        } else if (control == "BODdetlevel") {
            if (index >= 0 && index < static_cast<int>(FBod.size()))
                if (auto v = PaddedLineValue(FBod[index], 3))
                    SetField("ihg", *v);
        } else if (control == "ULPFrequency") {
            if (auto v = line(FUlp))
                SetField("yz%", *v);
        } else if (control == "ClockSource") {
            if (auto v = line(FClock))
                SetField("FCBA", *v);
        }
        Changed();
        return {};
    }

    std::string Check(const std::string& control, int item, bool checked) override
    {
        std::string warning;
        std::vector<char> letters = control == "GeneralOptions" ? OptionLetters()
                                    : control == "SutList"      ? SutLetters()
                                                                : std::vector<char>{};
        if (item >= 0 && item < static_cast<int>(letters.size())) {
            char letter = letters[item];
            SetBit(letter, checked);
            if (checked && letter == 'D')
                warning = RstdisblWarning;
            else if (checked && letter == 'k')
                warning = DwenWarning;
        }
        Changed();
        return warning;
    }

protected:
    bool Knows(char letter) const override
    {
        for (const TSingleBit& option : SingleBits)
            if (option.Letter == letter)
                return true;
        return letter != 0 && std::strchr("uvwxINPORSABCFKghiyz%TUVWXY", letter) != nullptr;
    }
    char Forced(char letter) const override { return letter == 'K' ? '0' : 0; }
    char DangerousState(char letter) const override { return letter == 'D' || letter == 'k' ? '0' : 0; }
    const std::vector<std::string>* ClockList() const override { return &FClock; }

private:
    std::vector<std::string> FBootSize{"128 Words - 2 Pages", "256 Words - 4 Pages", "512 Words - 8 Pages",
                                       "1024 Words - 16 Pages"};
    std::vector<std::string> FClock;
    std::vector<std::string> FBod{"111 : BOD Disabled", "110 : 1.8", "101 : 2.7", "100 : 4.3", "011 : 2.3"};
    std::vector<std::string> FUlp{"111 : 32KHz", "110 : 64KHz", "101 : 128KHz", "100 : 256KHz", "011 : 512KHz"};
};

// ---------------------------------------------------------------- ATmega103

class TMega103FuseModel : public TFuseEditorModel {
public:
    TMega103FuseModel() : TFuseEditorModel(fekMega103) {}

    std::vector<TFuseControl> Controls() const override
    {
        using K = TFuseControl;
        std::vector<TFuseControl> all{LockSelector()};
        K startup = Control("Startup", "Startup Time:", K::Choice, 0, 0,
                            {"5 CK (SUT 00)", "512 WDT CYCLES (SUT 01)", "4K WDT CYCLES (SUT 10)",
                             "16K WDT CYCLES (SUT 11)"});
        startup.Enabled = InLayout(TFuseByte::Low, 'R');
        startup.Selected = (Bit('R') == '1' ? 1 : 0) + (Bit('S') == '1' ? 2 : 0);
        all.push_back(startup);
        K eesave = Control("EESAVE", "EESAVE", K::Radio, 0, 1, {"Unprogrammed", "Programmed"});
        eesave.Enabled = InLayout(TFuseByte::Low, 'Q');
        eesave.Selected = ProgrammedIndex(Bit('Q'));
        all.push_back(eesave);
        return all;
    }

    std::string Choose(const std::string& control, int index) override
    {
        if (control == "Startup" && index >= 0 && index < 4) {
            SetBit('R', (index & 1) ? '1' : '0');
            SetBit('S', (index & 2) ? '1' : '0');
        } else if (control == "EESAVE")
            SetBit('Q', index == 1);
        return TFuseEditorModel::Choose(control, index);
    }

protected:
    bool Knows(char letter) const override { return letter != 0 && std::strchr("QRSTU", letter) != nullptr; }
};

// ---------------------------------------------------------------- the small tiny devices

class TTiny1011FuseModel : public TFuseEditorModel {
public:
    explicit TTiny1011FuseModel(bool tiny2) : TFuseEditorModel(tiny2 ? fekTiny2 : fekTiny1011), FTiny2(tiny2) {}

    // The clock column takes two thirds: the clock lines (such as "0000 :
    // External Clock (Startup time 1.8v=3.6ms+6 CK, 2.7v=4.2ms+6 CK)") are
    // read whole; the two-button groups on the left need little room.
    int ColumnStretch(int column) const override { return column == 1 ? 2 : 1; }

    void SetChoiceLists(const std::string&, const std::string& clockSource, const std::string& bodLevel,
                        const std::string&) override
    {
        if (!clockSource.empty())
            FClock = SplitLines(clockSource);
        // A device whose BODLEVEL bit selects other levels names them in its
        // list: the line of value 1 captions the unprogrammed bit, 0 the programmed.
        FBodLevels = DefaultBodLevels;
        for (const std::string& line : SplitLines(bodLevel)) {
            const size_t sep = line.find(" : ");
            const std::optional<unsigned> value = LineValue(line);
            if (sep != std::string::npos && value && *value <= 1)
                FBodLevels[*value == 1 ? 0 : 1] = line.substr(sep + 3);
        }
        Changed();
    }

    std::vector<TFuseControl> Controls() const override
    {
        using K = TFuseControl;
        std::vector<TFuseControl> all{LockSelector()};
        auto radio = [&](const char* name, const char* caption, std::vector<std::string> items, char letter) {
            K c = Control(name, caption, K::Radio, 0, 0, std::move(items));
            c.Columns = 2;
            c.Enabled = InLayout(TFuseByte::Low, letter);
            c.Selected = ProgrammedIndex(Bit(letter));
            return c;
        };
        K brownOut = radio("BrownOut", "Brown Out:", {"Disabled", "Enabled"}, 'H');
        all.push_back(brownOut);
        K level = radio("BodLevel", "Brown Out Level:", {FBodLevels[0], FBodLevels[1]}, 'I');
        level.Enabled = brownOut.Enabled;
        all.push_back(level);
        bool intCap = InLayout(TFuseByte::Low, 'J');
        K reset = radio("ResetDisable", "Reset Disable", {"Pin 1 is Reset", "Pin 1 is IO"}, 'D');
        reset.Visible = !FTiny2 && !intCap;
        all.push_back(reset);
        K start = radio("StartUp", "Fast Start:", {"FSTRT Unprogrammed", "FSTRT Programmed"}, 'E');
        start.Visible = !FTiny2 && start.Enabled;
        all.push_back(start);
        K cap = radio("INtCap", "Int Cap", {"Intcap Disabled", "Intcap Enabled"}, 'J');
        cap.Visible = intCap;
        all.push_back(cap);
        K clock = Control("ClockSource", "Clock Source", K::Choice, 0, 1, FClock);
        SelectByText(clock, "FCBA");
        all.push_back(clock);
        K cksel = Control("CKSEL", "CKSEL:", K::CheckList, 0, 1, {});
        cksel.ReadOnly = true;
        for (auto [letter, text] : {std::pair{'A', "CKSEL0"}, std::pair{'B', "CKSEL1"}, std::pair{'C', "CKSEL2"},
                                    std::pair{'F', "CKSEL3"}})
            if (InLayout(TFuseByte::Low, letter)) {
                cksel.Items.push_back(text);
                cksel.Checked.push_back(Bit(letter) == '1');
            }
        all.push_back(cksel);
        all.push_back(Control("Label9", TickUnprogrammedNote, K::Note, 0, 1, {}));
        return all;
    }

    std::string Choose(const std::string& control, int index) override
    {
        static const std::pair<const char*, char> radios[] = {
            {"BrownOut", 'H'}, {"BodLevel", 'I'}, {"ResetDisable", 'D'}, {"StartUp", 'E'}, {"INtCap", 'J'}};
        for (auto [name, letter] : radios)
            if (control == name)
                SetBit(letter, index == 1);
        if (control == "ClockSource" && index >= 0 && index < static_cast<int>(FClock.size()))
            if (auto v = LineValue(FClock[index]))
                SetField("FCBA", *v);
        return TFuseEditorModel::Choose(control, index);
    }

protected:
    bool Knows(char letter) const override { return letter != 0 && std::strchr("ABCFDHIEJKTU", letter) != nullptr; }
    char Forced(char letter) const override { return letter == 'K' ? '0' : 0; }
    char DangerousState(char letter) const override { return letter == 'D' ? '0' : 0; }
    const std::vector<std::string>* ClockList() const override { return &FClock; }

private:
    bool FTiny2;
    std::vector<std::string> FClock;
    static inline const std::array<std::string, 2> DefaultBodLevels{"2.7V (Fuse Clear)", "4.0V (Fuse Set)"};
    std::array<std::string, 2> FBodLevels = DefaultBodLevels;
};

// ---------------------------------------------------------------- ATtiny22, AT90S2323/2343/8535

class TTiny22FuseModel : public TFuseEditorModel {
public:
    TTiny22FuseModel() : TFuseEditorModel(fekTiny22) {}

    std::vector<TFuseControl> Controls() const override
    {
        using K = TFuseControl;
        std::vector<TFuseControl> all{LockSelector()};
        K rcen = Control("RCEN", "RCEN Fuse:", K::Radio, 0, 0, {"Use External Clock", "Use Internal RC"});
        rcen.Enabled = InLayout(TFuseByte::Low, 'L');
        rcen.Selected = ProgrammedIndex(Bit('L'));
        all.push_back(rcen);
        K fstrt = Control("FSTRT", "FSTRT Fuse:", K::Radio, 0, 0, {"Fast Start Disabled", "Fast Start Enabled"});
        fstrt.Enabled = InLayout(TFuseByte::Low, 'M');
        fstrt.Selected = ProgrammedIndex(Bit('M'));
        all.push_back(fstrt);
        K spien = Control("SPIEN", "Serial Programming Enabled", K::CheckBox, 0, 1, {"Serial Programming Enabled"});
        spien.Enabled = InLayout(TFuseByte::Low, 'K');
        spien.Checked = {!spien.Enabled || Bit('K') == '0'};
        all.push_back(spien);
        all.push_back(Control("Label9", TickProgrammedNote, K::Note, 0, 1, {}));
        return all;
    }

    std::string Choose(const std::string& control, int index) override
    {
        if (control == "RCEN")
            SetBit('L', index == 1);
        else if (control == "FSTRT")
            SetBit('M', index == 1);
        return TFuseEditorModel::Choose(control, index);
    }

    std::string Check(const std::string& control, int item, bool checked) override
    {
        if (control == "SPIEN" && InLayout(TFuseByte::Low, 'K'))
            SetBit('K', checked);
        return TFuseEditorModel::Check(control, item, checked);
    }

protected:
    bool Knows(char letter) const override { return letter != 0 && std::strchr("KLMTU", letter) != nullptr; }
    char DangerousState(char letter) const override { return letter == 'K' ? '1' : 0; }
};

}  // namespace

std::unique_ptr<TFuseEditorModel> CreateFuseModel(TFuseEditorKind kind)
{
    switch (kind) {
    case fekMega128: return std::make_unique<TGeneralFuseModel>();
    case fekMega103: return std::make_unique<TMega103FuseModel>();
    case fekTiny1011: return std::make_unique<TTiny1011FuseModel>(false);
    case fekTiny2: return std::make_unique<TTiny1011FuseModel>(true);
    case fekTiny22: return std::make_unique<TTiny22FuseModel>();
    case fekBase: break;
    }
    return std::make_unique<TBaseFuseModel>();
}
