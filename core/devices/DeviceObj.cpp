#include "core/devices/DeviceObj.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace {

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

} // namespace

bool IsReservedChoice(std::string_view line)
{
    const size_t sep = line.find(" : ");
    if (sep == std::string_view::npos || sep == 0)
        return false;
    if (line.substr(0, sep).find_first_not_of("01") != std::string_view::npos)
        return false;
    std::string_view description = line.substr(sep + 3);
    while (!description.empty() && (description.back() == ' ' || description.back() == '\r' ||
                                     description.back() == '\n'))
        description.remove_suffix(1);
    return description == "Reserved";
}

// ---------------------------------------------------------------------------
// TFuseOptions

TFuseOptions::TFuseOptions(std::string writeLayout, std::string readLayout, std::string writeCommand,
                           std::string readCommand, std::string defaultBits)
    : WriteCommand(std::move(writeCommand)),
      ReadCommand(std::move(readCommand)),
      ReadLayout(std::move(readLayout)),
      WriteLayout(std::move(writeLayout)),
      Default(std::move(defaultBits))
{
}

uint8_t TFuseOptions::MergeFixedBits(std::string_view layout, uint8_t value)
{
    const size_t n = std::min<size_t>(layout.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t bit = static_cast<uint8_t>(0x80u >> i);
        if (layout[i] == '1')
            value = static_cast<uint8_t>(value | bit);
        else if (layout[i] == '0')
            value = static_cast<uint8_t>(value & ~bit);
    }
    return value;
}

uint8_t TFuseOptions::DefaultByte() const
{
    uint8_t value = 0xFF;
    const size_t n = std::min<size_t>(Default.size(), 8);
    for (size_t i = 0; i < n; ++i)
        if (Default[i] == '0')
            value = static_cast<uint8_t>(value & ~(0x80u >> i));
    return MergeFixedBits(WriteLayout, value);
}

std::string TFuseOptions::DefaultBits() const
{
    const uint8_t value = DefaultByte();
    std::string bits(8, '0');
    for (int i = 0; i < 8; ++i)
        if (value & (0x80u >> i))
            bits[i] = '1';
    return bits;
}

// ---------------------------------------------------------------------------
// TDeviceOptions

TDeviceOptions::TDeviceOptions(uint8_t modes, uint32_t features, std::optional<TFuseOptions> lowFuse,
                               std::optional<TLockBits> lockBits, std::optional<TExtFuses> extFuses,
                               std::optional<THighFuses> highFuses, TTimings timings)
    : Modes(modes),
      Timings(timings),
      LowFuse(std::move(lowFuse)),
      LockBits(std::move(lockBits)),
      ExtFuses(std::move(extFuses)),
      HighFuses(std::move(highFuses)),
      Features(features)
{
}

// ---------------------------------------------------------------------------
// TDevice

TDevice::TDevice(std::string name, uint8_t code, uint8_t modes, int calibrationBytes, int flashSize,
                 int eepromSize, std::vector<TDeviceOptions> options)
    : Code(code),
      FlashSize(flashSize),
      EEPROMSize(eepromSize),
      Name(std::move(name)),
      Modes(modes),
      CalibrationBytes(calibrationBytes),
      Options(std::move(options))
{
    if (!Options.empty()) {
        const TTimings& t = Options.front().Timings;
        EEPROMDelay = t.EEPROMDelay;
        FlashDelay = t.FlashDelay;
        EraseDelay = t.EraseDelay;
    }
}

void TDevice::AddSignatures(const std::vector<std::string>& signatures)
{
    Signatures.insert(Signatures.end(), signatures.begin(), signatures.end());
}

const TDeviceOptions* TDevice::OptionsForModes(uint8_t modes) const
{
    const TDeviceOptions* found = nullptr;
    for (const TDeviceOptions& o : Options)
        if ((o.Modes & modes) != 0)
            found = &o;
    return found;
}

TDeviceOptions* TDevice::OptionsForModes(uint8_t modes)
{
    return const_cast<TDeviceOptions*>(std::as_const(*this).OptionsForModes(modes));
}

bool TDevice::HasFeature(uint8_t modes, uint32_t mask) const
{
    const TDeviceOptions* o = OptionsForModes(modes);
    return o != nullptr && (o->Features & mask) != 0;
}

bool TDevice::HasSignature(std::string_view sig) const
{
    if (sig.empty())
        return false;
    return std::find(Signatures.begin(), Signatures.end(), sig) != Signatures.end();
}

std::string TDevice::SignatureText() const
{
    std::string text;
    for (size_t i = 0; i < Signatures.size(); ++i) {
        if (i > 0)
            text += " - ";
        text += Signatures[i];
    }
    return text;
}

// ---------------------------------------------------------------------------
// TDeviceList

TDevice& TDeviceList::Add(TDevice device)
{
    FList.push_back(std::make_unique<TDevice>(std::move(device)));
    return *FList.back();
}

TDevice* TDeviceList::Last()
{
    return FList.empty() ? nullptr : FList.back().get();
}

const TDevice* TDeviceList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Device index " + std::to_string(index) + " out of range (0.."
                                + std::to_string(Count() - 1) + ")");
    return FList[static_cast<size_t>(index)].get();
}

const TDevice* TDeviceList::FindByName(std::string_view name, uint8_t modes) const
{
    const std::string wanted = UpperCase(name);
    const TDevice* found = nullptr;
    for (const auto& d : FList)
        if (d->UsableWith(modes) && UpperCase(d->Name) == wanted)
            found = d.get();
    return found;
}

const TDevice* TDeviceList::FirstForModes(uint8_t modes) const
{
    for (const auto& d : FList)
        if (d->UsableWith(modes))
            return d.get();
    return nullptr;
}

std::vector<std::string> TDeviceList::NamesForModes(uint8_t modes) const
{
    std::vector<std::string> names;
    for (const auto& d : FList)
        if (d->UsableWith(modes))
            names.push_back(d->Name);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return UpperCase(a) < UpperCase(b);
    });
    return names;
}

const TDevice* TDeviceList::FindBySignature(std::string_view sig, uint8_t modes) const
{
    if (sig.empty())
        return nullptr;
    const std::string wanted = UpperCase(sig);
    for (const auto& d : FList) {
        if (modes != 0 && !d->UsableWith(modes))
            continue;
        if (d->HasSignature(wanted))
            return d.get();
    }
    return nullptr;
}

const TDeviceList& TheDeviceList()
{
    static const TDeviceList list = [] {
        TDeviceList l;
        l.BuildDeviceTable();
        return l;
    }();
    return list;
}
