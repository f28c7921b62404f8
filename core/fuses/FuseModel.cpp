#include "core/fuses/FuseModel.h"

#include "core/base/ISPDefs.h"
#include "core/image/HexText.h"

const char* const RstdisblQuestion =
    "Are you sure you want to program the RSTDISABLE FUSE?\n\nIf you continue you will not be able to program the "
    "device again in serial \nprogramming mode.";
const char* const DwenQuestion =
    "Are you sure you want to program the DWEN FUSE?\n\nIf you continue you will not be able to program the device "
    "again in serial \nprogramming mode: only a debugWIRE debugger or high-voltage programming can recover it.\n"
    "Click No to program fuses without setting DWEN";
const char* const SpienOffQuestion =
    "Are you sure you want to leave the SPIEN FUSE unprogrammed?\n\nIf you continue you will not be able to program "
    "the device again in serial \nprogramming mode.\nClick No to program fuses with SPIEN programmed";
const char* const RstdisblWarning = RstdisblQuestion;
const char* const DwenWarning =
    "Are you sure you want to program the DWEN FUSE?\n\nIf you continue you will not be able to program the device "
    "again in serial \nprogramming mode: only a debugWIRE debugger or high-voltage programming can recover it.";

namespace {

bool IsLetter(char c)
{
    return c != '0' && c != '1';
}

const TFuseOptions* Record(const TDeviceOptions* options, TFuseByte which)
{
    if (!options)
        return nullptr;
    switch (which) {
    case TFuseByte::Low: return options->LowFuse ? &*options->LowFuse : nullptr;
    case TFuseByte::Extended: return options->ExtFuses ? &*options->ExtFuses : nullptr;
    case TFuseByte::High: return options->HighFuses ? &*options->HighFuses : nullptr;
    case TFuseByte::Lock: return options->LockBits ? &*options->LockBits : nullptr;
    }
    return nullptr;
}

std::string Hex2(uint8_t b)
{
    return BinStrToHexStr(ByteToBinStr(b));
}

}  // namespace

// ---------------------------------------------------------------- set-up

void TFuseEditorModel::LoadDevice(const TDevice& device, uint8_t modes)
{
    FDevice = &device;
    FOptions = device.OptionsForModes(modes);
    FHas[Index(TFuseByte::Low)] = FOptions && FOptions->HasFeature(dfLowFuse) && FOptions->LowFuse;
    FHas[Index(TFuseByte::Extended)] = FOptions && FOptions->HasFeature(dfExtendedFuse) && FOptions->ExtFuses;
    FHas[Index(TFuseByte::High)] = FOptions && FOptions->HasFeature(dfHighFuse) && FOptions->HighFuses;
    FHas[Index(TFuseByte::Lock)] = FOptions && FOptions->LockBits;
    SetChoiceLists(device.BootSizeText, device.ClockSourceText, device.BODLevelText, device.ULPFrequencyText);
    Defaults();
}

void TFuseEditorModel::Defaults()
{
    auto change = std::move(OnChange);  // one refresh at the end
    try {
        for (TFuseByte which : {TFuseByte::Low, TFuseByte::Extended, TFuseByte::High}) {
            const TFuseOptions* rec = Record(FOptions, which);
            if (Has(which) && rec)
                SetBits(which, rec->WriteLayout, rec->Default.empty() ? "11111111" : rec->Default);
        }
        if (const TFuseOptions* lock = Has(TFuseByte::Lock) ? Record(FOptions, TFuseByte::Lock) : nullptr)
            SetBits(TFuseByte::Lock, lock->WriteLayout, lock->Default.empty() ? "11111111" : lock->Default);
        else
            SetBits(TFuseByte::Lock, DefaultLockLayout, "11111111");
    } catch (...) {
        OnChange = std::move(change);
        throw;
    }
    OnChange = std::move(change);
    Changed();
}

void TFuseEditorModel::SetChoiceLists(const std::string&, const std::string&, const std::string&,
                                      const std::string&)
{
}

// ---------------------------------------------------------------- values

bool TFuseEditorModel::InLayout(TFuseByte which, char letter) const
{
    return FLayouts[Index(which)].find(letter) != std::string::npos;
}

bool TFuseEditorModel::InFuseLayouts(char letter) const
{
    return InLayout(TFuseByte::Low, letter) || InLayout(TFuseByte::Extended, letter) ||
           InLayout(TFuseByte::High, letter);
}

void TFuseEditorModel::SetBits(TFuseByte which, const std::string& layout, const std::string& bits)
{
    if (layout.empty())
        throw EISPException("The fuse editor was given an empty layout");
    if (bits.empty())
        throw EISPException("The fuse editor was given no bits for the layout " + layout);
    FLayouts[Index(which)] = layout;
    for (size_t i = 0; i < layout.size(); ++i)
        if (IsLetter(layout[i]))
            SetBit(layout[i], i < bits.size() ? bits[i] : '1');
    Changed();
}

void TFuseEditorModel::ApplyBits(TFuseByte which, const std::string& bits)
{
    SetBits(which, FLayouts[Index(which)], bits);
}

void TFuseEditorModel::ApplyLockBits(const std::string& bits, const std::string& readLayout)
{
    if (readLayout.empty()) {
        ApplyBits(TFuseByte::Lock, bits);
        return;
    }
    for (char letter : FLayouts[Index(TFuseByte::Lock)]) {
        if (!IsLetter(letter))
            continue;
        size_t at = readLayout.find(letter);
        SetBit(letter, at != std::string::npos && at < bits.size() ? bits[at] : '1');
    }
    Changed();
}

std::string TFuseEditorModel::Bits(TFuseByte which) const
{
    std::string bits = FLayouts[Index(which)];
    for (char& c : bits) {
        if (!IsLetter(c))
            continue;
        if (char forced = Forced(c))
            c = forced;
        else
            c = Knows(c) ? Bit(c) : '1';
    }
    return bits;
}

uint8_t TFuseEditorModel::LockByte() const
{
    return BinStrToByte(Bits(TFuseByte::Lock));
}

void TFuseEditorModel::ApplyHexValues(std::optional<uint8_t> low, std::optional<uint8_t> high,
                                      std::optional<uint8_t> ext, uint8_t lock)
{
    auto apply = [this](TFuseByte which, const std::string& layout, uint8_t value) {
        for (size_t i = 0; i < layout.size() && i < 8; ++i)
            if (layout[i] == '1')
                value |= static_cast<uint8_t>(1u << (7 - i));
        SetBits(which, layout, ByteToBinStr(value));
    };
    auto change = std::move(OnChange);
    try {
        for (auto [which, value] : {std::pair{TFuseByte::Low, low}, std::pair{TFuseByte::High, high},
                                    std::pair{TFuseByte::Extended, ext}})
            if (value && Has(which))
                apply(which, Record(FOptions, which)->WriteLayout, *value);
        const TFuseOptions* rec = Has(TFuseByte::Lock) ? Record(FOptions, TFuseByte::Lock) : nullptr;
        apply(TFuseByte::Lock, rec ? rec->WriteLayout : DefaultLockLayout, lock);
    } catch (...) {
        OnChange = std::move(change);
        throw;
    }
    OnChange = std::move(change);
    Changed();
}

// ---------------------------------------------------------------- view

std::string TFuseEditorModel::Summary(TFuseByte which) const
{
    switch (which) {
    case TFuseByte::Low: return Has(which) ? "Low Fuse: 0x" + BinStrToHexStr(Bits(which)) : "Low Fuse: Nil";
    case TFuseByte::Extended: return Has(which) ? "Ext Fuse: 0x" + BinStrToHexStr(Bits(which)) : "Ext Fuse: Nil";
    case TFuseByte::High: return Has(which) ? "High Fuse: 0x" + BinStrToHexStr(Bits(which)) : "High Fuse: Nil";
    case TFuseByte::Lock: return Has(which) ? "Lock Bits: 0x" + Hex2(LockByte()) : "Lock Bits: 0xFF";
    }
    return {};
}

std::vector<TFuseControl> TFuseEditorModel::Controls() const
{
    return {LockSelector()};
}

TFuseControl TFuseEditorModel::LockSelector() const
{
    TFuseControl c;
    c.Name = "SecuritySelector";
    c.Caption = "Lock bits:";
    c.Items = {"Mode 1 - No Protection", "Mode 2 - No Further Writes", "Mode 3 - No Further Reads or Writes"};
    c.Selected = ModeIndex('T', 'U');
    if (c.Selected == 3) {
        c.Selected = -1;
        c.Placeholder = "LB2 programmed alone (not a lock mode)";
    }
    return c;
}

std::string TFuseEditorModel::Choose(const std::string& control, int index)
{
    if (control == "SecuritySelector")
        SetMode('T', 'U', index);
    Changed();
    return {};
}

std::string TFuseEditorModel::Check(const std::string&, int, bool)
{
    Changed();
    return {};
}

int TFuseEditorModel::ModeIndex(char first, char second) const
{
    int n = (Bit(first) == '1' ? 1 : 0) + (Bit(second) == '1' ? 2 : 0);
    static const int index[4] = {2, 3, 1, 0};
    return index[n];
}

void TFuseEditorModel::SetMode(char first, char second, int index)
{
    static const char bits[4][2] = {{'1', '1'}, {'0', '1'}, {'0', '0'}, {'1', '0'}};
    if (index < 0 || index > 3)
        return;
    SetBit(first, bits[index][0]);
    SetBit(second, bits[index][1]);
}

unsigned TFuseEditorModel::FieldValue(const std::string& letters, char missing) const
{
    unsigned v = 0;
    for (char letter : letters)
        v = v * 2 + ((InFuseLayouts(letter) ? Bit(letter) : missing) == '1' ? 1 : 0);
    return v;
}

std::string TFuseEditorModel::FieldDigits(const std::string& letters) const
{
    std::string digits;
    for (char letter : letters)
        if (InFuseLayouts(letter))
            digits += Bit(letter);
    return digits;
}

void TFuseEditorModel::SetField(const std::string& letters, unsigned value)
{
    for (auto it = letters.rbegin(); it != letters.rend(); ++it, value >>= 1)
        if (InFuseLayouts(*it))
            SetBit(*it, (value & 1) ? '1' : '0');
}

std::optional<unsigned> TFuseEditorModel::PaddedLineValue(const std::string& line, size_t width)
{
    std::optional<unsigned> v = LineValue(line);
    size_t digits = line.find(" : ");
    if (v && digits < width)
        *v |= ((1u << (width - digits)) - 1) << digits;
    return v;
}

int TFuseEditorModel::FindLine(const std::vector<std::string>& list, const std::string& letters, char missing) const
{
    unsigned v = FieldValue(letters, missing);
    int found = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (PaddedLineValue(list[i], missing == '1' ? letters.size() : 0) == v)
            found = static_cast<int>(i);
    return found;
}

void TFuseEditorModel::SelectByText(TFuseControl& c, const std::string& letters, char missing) const
{
    c.Selected = FindLine(c.Items, letters, missing);
    std::string digits = FieldDigits(letters);
    if (c.Selected < 0 && !digits.empty())
        c.Placeholder = digits + UnlistedChoice;
}

std::vector<std::string> TFuseEditorModel::SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<unsigned> TFuseEditorModel::LineValue(const std::string& line)
{
    size_t sep = line.find(" : ");
    if (sep == std::string::npos || sep == 0 || sep > 8)
        return std::nullopt;
    unsigned v = 0;
    for (size_t i = 0; i < sep; ++i) {
        if (line[i] != '0' && line[i] != '1')
            return std::nullopt;
        v = v * 2 + (line[i] == '1' ? 1 : 0);
    }
    return v;
}

// ---------------------------------------------------------------- before programming

std::vector<TFuseQuestion> TFuseEditorModel::Questions(TFuseByte which) const
{
    std::vector<TFuseQuestion> questions;
    for (char letter : FLayouts[Index(which)]) {
        char state = IsLetter(letter) ? DangerousState(letter) : 0;
        if (!state || Forced(letter) || Bit(letter) != state)
            continue;
        const char* text = letter == 'D' ? RstdisblQuestion : letter == 'k' ? DwenQuestion : SpienOffQuestion;
        questions.push_back({letter, text});
    }
    return questions;
}

void TFuseEditorModel::Decline(char letter)
{
    if (char state = DangerousState(letter))
        SetBit(letter, state == '0' ? '1' : '0');
    Changed();
}

std::string TFuseEditorModel::ReservedClockChoice() const
{
    const std::vector<std::string>* list = ClockList();
    if (!list || !InLayout(TFuseByte::Low, 'A'))
        return {};
    int at = FindLine(*list, "FCBA");
    if (at < 0) {
        // A value the list leaves out (Edit Hex, a file, a read) is as unsafe
        // as a reserved line: some lists omit their reserved values.
        std::string digits = FieldDigits("FCBA");
        return list->empty() || digits.empty() ? std::string() : digits + UnlistedChoice;
    }
    return IsReservedChoice((*list)[at]) ? (*list)[at] : std::string();
}
