// Integrity of the device table: counts, mode sets, signatures, feature flags
// against fuse records, layout letters, choice lists and a few rows field by field.
#include "core/devices/DeviceObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const TDevice& Dev(const std::string& name)
{
    for (int i = 0; i < DeviceList->Count(); ++i)
        if (DeviceList->Items(i)->Name == name)
            return *DeviceList->Items(i);
    throw std::runtime_error("no device " + name);
}

// The option set the programmers use: the last one (a device carries at most
// an unused set with the empty mode set before it).
const TDeviceOptions& UsedSet(const TDevice& d)
{
    return d.Options.back();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<const TFuseOptions*> Records(const TDeviceOptions& o)
{
    std::vector<const TFuseOptions*> r;
    if (o.LowFuse) r.push_back(&*o.LowFuse);
    if (o.LockBits) r.push_back(&*o.LockBits);
    if (o.ExtFuses) r.push_back(&*o.ExtFuses);
    if (o.HighFuses) r.push_back(&*o.HighFuses);
    return r;
}

int CountLetters(const TDeviceOptions& o, const std::string& letters)
{
    std::set<char> found;
    for (const TFuseOptions* r : Records(o))
        for (char c : r->WriteLayout)
            if (letters.find(c) != std::string::npos)
                found.insert(c);
    return static_cast<int>(found.size());
}

const std::set<std::string> NotOfferedForIsp = {"ATtiny28",  "AT90S1200", "AT90S2313", "AT90S2323", "AT90S2343",
                                                 "AT90S2333", "AT90S4433", "AT90S4414", "MORVEK8515", "ATmega406"};

} // namespace

TEST(DeviceTable, CountAndEnds)
{
    ASSERT_EQ(DeviceList->Count(), 96);
    EXPECT_EQ(DeviceList->Items(0)->Name, "ATtiny12");
    EXPECT_EQ(DeviceList->Items(95)->Name, "ATmega1284");
    EXPECT_THROW(DeviceList->Items(96), std::out_of_range);
    EXPECT_THROW(DeviceList->Items(-1), std::out_of_range);
}

TEST(DeviceTable, NamesAreUniqueEvenIgnoringCase)
{
    std::set<std::string> names;
    for (int i = 0; i < DeviceList->Count(); ++i) {
        std::string n = DeviceList->Items(i)->Name;
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_TRUE(names.insert(n).second) << n;
    }
}

TEST(DeviceTable, DevicesOfferedForTheIspProgrammer)
{
    std::set<std::string> missing;
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        if (!d.UsableWith(IspModes)) {
            missing.insert(d.Name);
            continue;
        }
        // Every device the programmer lists has an option set it can use.
        const TDeviceOptions* o = d.OptionsForModes(IspModes);
        ASSERT_NE(o, nullptr) << d.Name;
        EXPECT_NE(o->Modes & IspModes, 0) << d.Name;
    }
    EXPECT_EQ(missing, NotOfferedForIsp);
    EXPECT_EQ(DeviceList->NamesForModes(IspModes).size(), 86u);
}

TEST(DeviceTable, OptionSetsAndDelays)
{
    // Seven older devices carry a first set with the empty mode set; the device
    // copies its delays from the first set.
    const std::set<std::string> twoSets = {"ATtiny12", "ATtiny15", "ATtiny22", "AT90S2323",
                                           "AT90S2343", "AT90S2333", "AT90S4433"};
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const size_t expected = twoSets.count(d.Name) ? 2 : 1;
        ASSERT_EQ(d.Options.size(), expected) << d.Name;
        if (expected == 2) {
            EXPECT_EQ(d.Options[0].Modes, 0) << d.Name;
            EXPECT_EQ(d.Options[0].Features, 0u) << d.Name;
            EXPECT_TRUE(Records(d.Options[0]).empty()) << d.Name;
        }
        const TTimings& first = d.Options.front().Timings;
        EXPECT_EQ(d.EraseDelay, first.EraseDelay) << d.Name;
        EXPECT_EQ(d.FlashDelay, first.FlashDelay) << d.Name;
        EXPECT_EQ(d.EEPROMDelay, first.EEPROMDelay) << d.Name;
        EXPECT_GT(first.FlashDelay, 0) << d.Name;
    }
    const TDevice& t28 = Dev("ATtiny28");
    EXPECT_EQ(t28.Options.back().Modes, 0);
    EXPECT_EQ(t28.OptionsForModes(0xFF), nullptr);
}

TEST(DeviceTable, SignaturesWellFormedAndSharedOnlyWhereKnown)
{
    std::map<std::string, std::vector<std::string>> owners;
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        ASSERT_GE(d.Signatures.size(), 1u) << d.Name;
        ASSERT_LE(d.Signatures.size(), 4u) << d.Name;
        std::set<std::string> own;
        for (const std::string& s : d.Signatures) {
            EXPECT_EQ(s.size(), 6u) << d.Name;
            EXPECT_EQ(s.substr(0, 2), "1E") << d.Name;
            for (char c : s)
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c)))
                    << d.Name << " " << s;
            EXPECT_TRUE(own.insert(s).second) << d.Name << " lists " << s << " twice";
            owners[s].push_back(d.Name);
        }
    }
    std::map<std::string, std::vector<std::string>> shared;
    for (const auto& [sig, names] : owners)
        if (names.size() > 1)
            shared[sig] = names;
    const std::map<std::string, std::vector<std::string>> expected = {
        {"1E9301", {"AT90S8515", "MORVEK8515"}},
        {"1E9404", {"ATmega162", "MORVEKM162"}},   {"1E9682", {"AT90USB646", "AT90USB647"}},
        {"1E9782", {"AT90USB1286", "AT90USB1287"}},
    };
    EXPECT_EQ(shared, expected);
}

TEST(DeviceTable, FeatureFlagsMatchFuseRecords)
{
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const TDeviceOptions& o = UsedSet(d);
        if (o.Modes == 0) { // ATtiny28: nothing is selected, so no records
            EXPECT_TRUE(Records(o).empty()) << d.Name;
            continue;
        }
        EXPECT_EQ(o.HasFeature(dfLowFuse), o.LowFuse.has_value()) << d.Name;
        EXPECT_EQ(o.HasFeature(dfHighFuse), o.HighFuses.has_value()) << d.Name;
        // The ATmega406 carries an empty extended-fuse record and the ATtiny13
        // one of the ATmega162's layout, both without the flag: nothing reads them.
        if (d.Name == "ATmega406" || d.Name == "ATtiny13") {
            EXPECT_FALSE(o.HasFeature(dfExtendedFuse)) << d.Name;
            EXPECT_TRUE(o.ExtFuses.has_value()) << d.Name;
        } else {
            EXPECT_EQ(o.HasFeature(dfExtendedFuse), o.ExtFuses.has_value()) << d.Name;
        }
        if (o.HasFeature(dfLockBitsProgrammable)) {
            EXPECT_TRUE(o.LockBits.has_value()) << d.Name;
        }
        if (o.HasFeature(dfLowFuseReadable)) {
            EXPECT_TRUE(o.LowFuse.has_value()) << d.Name;
        }
        // Paged Flash needs a page size; byte-wise devices have none.
        EXPECT_EQ(o.HasFeature(dfFlashPages), d.FlashPageSize > 0) << d.Name;
        if (o.HasFeature(dfEEPROMPages)) {
            EXPECT_GT(d.EEPROMPageSize, 0) << d.Name;
        }
        // Extended addressing exactly for Flash above 128 KB.
        EXPECT_EQ(o.HasFeature(dfExtendedAddress), d.FlashSize > 131072) << d.Name;
        if (o.HasFeature(dfFourCalibrationBytes)) {
            EXPECT_EQ(d.CalibrationBytes, 4) << d.Name;
        }
        if (o.HasFeature(dfOneCalibrationByte)) {
            EXPECT_GE(d.CalibrationBytes, 1) << d.Name;
        }
        EXPECT_FALSE(o.HasFeature(dfFlashNotProgrammed)) << d.Name;
        // Sizes are powers of two or the ATmega406's 40 KB.
        if (d.Name != "ATmega406") {
            EXPECT_EQ(d.FlashSize & (d.FlashSize - 1), 0) << d.Name;
        }
        if (d.FlashPageSize > 0) {
            EXPECT_EQ(d.FlashSize % d.FlashPageSize, 0) << d.Name;
        }
    }
    std::vector<std::string> extended;
    for (int i = 0; i < DeviceList->Count(); ++i)
        if (DeviceList->Items(i)->HasFeature(0xFF, dfExtendedAddress))
            extended.push_back(DeviceList->Items(i)->Name);
    EXPECT_EQ(extended, (std::vector<std::string>{"ATmega2560", "ATmega2561"}));
}

TEST(DeviceTable, PollValueSets)
{
    std::bitset<256> standard;
    standard.set(0x7F).set(0x80);
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const std::bitset<256>& v = UsedSet(d).ValueSet;
        if (d.Name == "ATmega103") {
            EXPECT_EQ(v, std::bitset<256>(standard).set(0xFF));
        } else if (d.Name == "AT90S1200" || d.Name == "ATtiny28") {
            EXPECT_TRUE(v.none()) << d.Name;
        } else {
            EXPECT_EQ(v, standard) << d.Name;
        }
    }
}

TEST(DeviceTable, LayoutsCommandsAndDefaultsWellFormed)
{
    auto validCommand = [](const std::string& c) {
        if (c.size() != 8)
            return false;
        int data = 0;
        for (size_t i = 0; i < 8; i += 2) {
            const std::string g = c.substr(i, 2);
            if (g == "??")
                ++data;
            else if (g != "XX" && !(std::isxdigit(static_cast<unsigned char>(g[0]))
                                    && std::isxdigit(static_cast<unsigned char>(g[1]))))
                return false;
        }
        return data == 1;
    };
    auto validLayout = [](const std::string& layout, bool read) {
        if (layout.size() != 8)
            return false;
        for (char c : layout)
            if (c != '0' && c != '1' && !(read && c == 'x') && TFuseInfoList::Find(c) == nullptr)
                return false;
        return true;
    };
    std::set<std::string> conflicting;
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const TDeviceOptions& o = UsedSet(d);
        for (const TFuseOptions* r : Records(o)) {
            EXPECT_TRUE(validCommand(r->WriteCommand)) << d.Name << " " << r->WriteCommand;
            EXPECT_TRUE(validCommand(r->ReadCommand)) << d.Name << " " << r->ReadCommand;
            if (d.Name == "ATmega406" && r->Kind() == fbExtFuse)
                continue; // the unused empty record
            EXPECT_TRUE(validLayout(r->WriteLayout, false)) << d.Name << " " << r->WriteLayout;
            EXPECT_TRUE(validLayout(r->ReadLayout, true)) << d.Name << " " << r->ReadLayout;
            ASSERT_EQ(r->Default.size(), 8u) << d.Name;
            EXPECT_EQ(r->Default.find_first_not_of("01"), std::string::npos) << d.Name;
            // The byte sent as default keeps the fixed bits of the layout and
            // differs from the stored default only there.
            const std::string sent = r->DefaultBits();
            for (size_t b = 0; b < 8; ++b) {
                const char fixed = r->WriteLayout[b];
                if (fixed == '0' || fixed == '1')
                    EXPECT_EQ(sent[b], fixed) << d.Name << " " << r->WriteLayout;
                else
                    EXPECT_EQ(sent[b], r->Default[b]) << d.Name << " " << r->WriteLayout;
            }
            if (sent != r->Default)
                conflicting.insert(d.Name);
        }
        EXPECT_TRUE(!o.LowFuse || o.LowFuse->Kind() == fbLowFuse);
        EXPECT_TRUE(!o.ExtFuses || o.ExtFuses->Kind() == fbExtFuse);
        EXPECT_TRUE(!o.HighFuses || o.HighFuses->Kind() == fbHighFuse);
        EXPECT_TRUE(!o.LockBits || o.LockBits->Kind() == fbLockBits);
    }
    // Stored defaults that set a bit the layout fixes: only the old devices' "all
    // ones" fuse byte (bit 6 must be 0, or the instruction writes the lock bits
    // instead). Every other stored default is the byte the chip leaves the factory with.
    EXPECT_EQ(conflicting, (std::set<std::string>{"ATtiny22", "AT90S2323", "AT90S2343", "AT90S8535", "ATmega103"}));
    const TFuseOptions& low2323 = *UsedSet(Dev("AT90S2323")).LowFuse;
    EXPECT_EQ(low2323.Default, "11111111");
    EXPECT_EQ(low2323.DefaultByte(), 0xBF);
}

TEST(DeviceTable, LockWriteCommands)
{
    const std::set<std::string> ace0 = {"ATmega16",   "ATmega323",  "ATmega16M1", "ATmega32M1",
                                        "ATmega32C1", "ATmega64M1", "ATmega64C1"};
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const TDeviceOptions& o = UsedSet(d);
        if (!o.LockBits)
            continue;
        const std::string& cmd = o.LockBits->WriteCommand;
        if (ace0.count(d.Name)) {
            EXPECT_EQ(cmd, "ACE0XX??") << d.Name;
        } else if (d.Code == 0) {
            EXPECT_EQ(cmd, "ACFFXX??") << d.Name; // the other newer devices
        } else {
            EXPECT_EQ(cmd, "AC??XXXX") << d.Name; // older devices send the lock byte second
        }
    }
}

TEST(DeviceTable, ChoiceListsAreWellFormedAndFitTheLayouts)
{
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const TDeviceOptions& o = UsedSet(d);
        struct List { const std::string* text; int width; const char* what; };
        const List lists[] = {
            {&d.ClockSourceText, CountLetters(o, "ABCF"), "clock"},
            {&d.BootSizeText, d.BootSizeText.empty() ? 0 : 2, "boot"},
            {&d.BODLevelText, -1, "bod"},
            {&d.ULPFrequencyText, CountLetters(o, "yz%"), "ulp"},
        };
        for (const List& l : lists) {
            if (l.text->empty())
                continue;
            std::set<std::string> patterns;
            size_t width = 0;
            for (const std::string& line : Lines(*l.text)) {
                const size_t sep = line.find(" : ");
                ASSERT_NE(sep, std::string::npos) << d.Name << " " << l.what << ": " << line;
                const std::string bits = line.substr(0, sep);
                EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos) << d.Name << ": " << line;
                if (width == 0)
                    width = bits.size();
                EXPECT_EQ(bits.size(), width) << d.Name << ": " << line;
                EXPECT_TRUE(patterns.insert(bits).second) << d.Name << " " << l.what << " repeats " << bits;
                EXPECT_GT(line.size(), sep + 3) << d.Name << ": " << line;
            }
            if (l.width >= 0) {
                EXPECT_EQ(static_cast<int>(width), l.width) << d.Name << " " << l.what;
            }
        }
        // A device with boot-size bits in its layouts has a boot-size list.
        if (CountLetters(o, "OP") == 2 && d.Name != "ATmega161") {
            EXPECT_FALSE(d.BootSizeText.empty()) << d.Name;
        }
        // Every device with clock-select bits has a clock list.
        if (CountLetters(o, "ABCF") > 0) {
            EXPECT_FALSE(d.ClockSourceText.empty()) << d.Name;
        }
    }
}

namespace {
struct ClockList {
    std::vector<std::string> devices;
    size_t lines;
    std::string first;
    std::string last;
};
const ClockList ClockLists[] = {
    {{"ATtiny12"},
     16,
     "0000 : External Clock (Startup time 1.8v=3.6ms+6 CK, 2.7v=4.2ms+6 CK)",
     "1111 : External Crystal/Ceramic Resonator (Startup time 1.8v=1K CK, 2.7v=1K CK)"},
    {{"ATtiny15"},
     4,
     "00 : Startup time 2.7v=256ms+18 CK, 5.0v=64ms+18 CK",
     "11 : Startup time BOD disabled 2.7v=18 CK+32us, 5.0v=18 CK+8us - BOD enabled 2.7v=18 CK+128us, 5.0v=18 CK+32us"},
    {{"ATtiny26"},
     16,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator Oscillator 3.0 - 16MHz"},
    {{"AT90S2333", "AT90S4433"},
     8,
     "000 : External Clock, slowly rising power",
     "111 : Ceramic Resonator, BOD enabled"},
    {{"ATmega8", "ATmega8515", "ATmega8535", "ATmega16", "ATmega64", "ATmega128"},
     16,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator Oscillator 3.0 - 8MHz"},
    {{"ATmega32"},
     16,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator Oscillator 3.0 - 12MHz"},
    {{"ATmega323"},
     16,
     "0000 : External Clock, Fast Rising Power",
     "1111 : Ceramic Resonator, BOD Enabled"},
    {{"ATmega161"},
     8,
     "000 : External Clock, fast rising power",
     "111 : Ceramic Resonator, BOD enabled"},
    {{"ATmega163"},
     16,
     "0000 : External Clock, fast rising power",
     "1111 : Ceramic Resonator, BOD enabled"},
    {{"ATmega162", "MORVEKM162"},
     14,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"ATmega169"},
     13,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"ATtiny13"},
     4,
     "00 : External Clock",
     "11 : 128kHz Internal Oscillator"},
    {{"ATtiny2313", "ATtiny4313"},
     12,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"ATmega48", "ATmega88", "ATmega168", "ATmega328"},
     15,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz"},
    {{"ATmega165", "ATmega325", "ATmega3250", "ATmega645", "ATmega6450"},
     12,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"AT90CAN128", "AT90CAN32", "AT90CAN64"},
     14,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"ATmega329", "ATmega3290", "ATmega649", "ATmega6490"},
     12,
     "0000 : External Clock 0 - 16 MHz",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"ATmega640", "ATmega1280", "ATmega1281", "ATmega2560", "ATmega2561"},
     15,
     "0000 : External Clock 0 - 16 MHz",
     "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz"},
    {{"ATmega128RFA1"},
     13,
     "0000 : External Clock 0 - 16 MHz",
     "1111 : Transceiver Clock"},
    {{"ATtiny25", "ATtiny45", "ATtiny85"},
     14,
     "0000 : External Clock",
     "1111 : External Crystal/Ceramic Resonator 8.0 MHz >"},
    {{"AT90PWM2/3", "AT90PWM316"},
     10,
     "0000 : External Clock 0 - 16 MHz",
     "1111 : External Crystal/Ceramic Resonator 8.0 - 16.0 MHz"},
    {{"ATmega164", "ATmega324", "ATmega644", "ATmega1284"},
     15,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
    {{"ATmega406"},
     2,
     "0 : 32kHz Crystal Oscillator",
     "1 : Calibrated Fast RC Oscillator"},
    {{"ATtiny24", "ATtiny44", "ATtiny84"},
     12,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
    {{"ATtiny261", "ATtiny461", "ATtiny861"},
     16,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
    {{"ATtiny1634"},
     11,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
    {{"ATtiny441", "ATtiny841"},
     11,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
    {{"ATtiny828"},
     4,
     "00 : External Clock",
     "11 : Internal 32KHz Ultra Low Power Oscillator"},
    {{"ATtiny87", "ATtiny167"},
     15,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
    {{"ATtiny48", "ATtiny88"},
     3,
     "00 : External Clock",
     "11 : 128kHz Internal Oscillator"},
    {{"ATtiny43U"},
     3,
     "0000 : External Clock",
     "0011 : 128kHz Internal Oscillator"},
    {{"ATmega16M1", "ATmega32M1", "ATmega32C1", "ATmega64M1", "ATmega64C1"},
     14,
     "0000 : External Clock 0 - 16 MHz",
     "1111 : External Crystal/Ceramic Resonator 8.0 - 16.0 MHz"},
    {{"ATmega8U2", "ATmega16U2", "ATmega32U2"},
     12,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz"},
    {{"ATmega16U4", "ATmega32U4", "ATmega32U6"},
     12,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz"},
    {{"AT90USB646", "AT90USB647"},
     13,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz"},
    {{"AT90USB1286", "AT90USB1287", "AT90USB82", "AT90USB162"},
     13,
     "0000 : External Clock",
     "1111 : Low Power Crystal Oscillator 8.0 MHz >"},
};
} // namespace

TEST(DeviceTable, ClockSourceListsCountsAndEnds)
{
    std::set<std::string> withList;
    for (const ClockList& c : ClockLists) {
        const std::string& text = Dev(c.devices.front()).ClockSourceText;
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), c.lines) << c.devices.front();
        EXPECT_EQ(lines.front(), c.first) << c.devices.front();
        EXPECT_EQ(lines.back(), c.last) << c.devices.front();
        for (const std::string& name : c.devices) {
            EXPECT_EQ(Dev(name).ClockSourceText, text) << name << " should share the list of " << c.devices.front();
            withList.insert(name);
        }
    }
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        if (!withList.count(d.Name)) {
            EXPECT_EQ(d.ClockSourceText, "") << d.Name;
        }
    }
}

namespace {
// The line of a choice list that offers the bit pattern bits; "" when none does.
std::string LineFor(const std::string& text, const std::string& bits)
{
    for (const std::string& line : Lines(text))
        if (line.compare(0, bits.size() + 3, bits + " : ") == 0)
            return line;
    return "";
}
} // namespace

TEST(DeviceTable, ClockSourceMiddleLinesFollowTheDevices)
{
    struct Spot { const char* device; const char* bits; const char* line; };
    const Spot spots[] = {
        // The ATtiny24 family's watchdog oscillator is 0100 (0011 is reserved there).
        {"ATtiny84", "0100", "0100 : Internal 128kHz Watchdog Oscillator"},
        {"ATtiny84", "0011", ""},
        // Low-frequency crystal: 0101 is the 32K CK start-up, 0110/0111 add the internal capacitors.
        {"ATmega162", "0101", "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)"},
        {"AT90CAN64", "0110", "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up, internal capacitors)"},
        {"ATmega32U4", "0100", "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)"},
        {"AT90USB162", "0110", "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up, internal capacitors)"},
        // ATtiny87/167: one low-frequency crystal code; 0101 is reserved.
        {"ATtiny167", "0100", "0100 : External Low-Frequency Crystal 32.768 kHz"},
        {"ATtiny167", "0101", "0101 : Reserved"},
        {"ATtiny841", "0110", "0110 : External Low-Frequency Crystal 32.768 kHz"},
        // The transceiver oscillator is selected by 0110 and 0111.
        {"ATmega128RFA1", "0110", "0110 : Transceiver Clock (258 CK / 1K CK start-up)"},
        {"ATmega128RFA1", "0111", "0111 : Transceiver Clock (1K CK / 16K CK start-up)"},
        // PLL-based choices of the PWM and CAN/LIN parts.
        {"ATmega32M1", "0100", "0100 : External Crystal/Ceramic Resonator, PLL driven by External Crystal"},
        {"AT90PWM2/3", "0001", "0001 : PLL Clock 64 MHz / 4 driven by External Clock"},
        {"AT90PWM316", "1001", "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz"},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(LineFor(Dev(s.device).ClockSourceText, s.bits), s.line) << s.device << " " << s.bits;
}

TEST(DeviceTable, ReservedClockChoicesOnlyWhereTheListLengthNeedsThem)
{
    // Lists that must show patterns the device reserves to keep their length.
    const std::map<std::string, std::set<std::string>> expected = {
        {"ATmega169", {"0001"}},
        {"ATmega128RFA1", {"0001", "0100", "0101", "1000", "1001", "1010", "1011"}},
        {"ATtiny261", {"0101", "0110", "0111"}},
        {"ATtiny87", {"0001", "0101", "0110"}},
        {"ATtiny828", {"01"}},
    };
    for (const ClockList& c : ClockLists) {
        std::set<std::string> reserved;
        for (const std::string& line : Lines(Dev(c.devices.front()).ClockSourceText)) {
            if (IsReservedChoice(line))
                reserved.insert(line.substr(0, line.find(" : ")));
            else
                EXPECT_EQ(line.find("Reserved"), std::string::npos) << line;
        }
        const auto it = expected.find(c.devices.front());
        EXPECT_EQ(reserved, it == expected.end() ? std::set<std::string>{} : it->second) << c.devices.front();
    }
}

TEST(ChoiceLines, IsReservedChoice)
{
    struct Case { const char* line; bool reserved; };
    const Case cases[] = {
        {"0001 : Reserved", true},
        {"01 : Reserved", true},
        {"0101 : Reserved  \r\n", true},
        {"0110 : Transceiver Clock", false},
        {"0001 : Reserved for test", false},
        {"0001 : reserved", false},
        {"Reserved", false},
        {" : Reserved", false},
        {"00x1 : Reserved", false},
        {"0001: Reserved", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsReservedChoice(c.line), c.reserved) << '"' << c.line << '"';
}

TEST(DeviceTable, OtherChoiceLists)
{
    EXPECT_EQ(Dev("ATmega88").BootSizeText, Dev("ATmega8").BootSizeText);
    EXPECT_EQ(Lines(Dev("ATmega8").BootSizeText),
              (std::vector<std::string>{"11 : 128 Words - 4 Pages", "10 : 256 Words - 8 Pages",
                                        "01 : 512 Words - 16 Pages", "00 : 1024 Words - 32 Pages"}));
    // The ATmega406 list has the ATmega64's sizes in its own 64-word pages,
    // padded with blanks.
    const std::vector<std::string> m406 = Lines(Dev("ATmega406").BootSizeText);
    const std::vector<std::string> m406Lines = {"11 : 512 Words - 8 Pages", "10 : 1024 Words - 16 Pages",
                                                "01 : 2048 Words - 32 Pages", "00 : 4096 Words - 64 Pages"};
    ASSERT_EQ(m406.size(), m406Lines.size());
    for (size_t i = 0; i < m406Lines.size(); ++i) {
        EXPECT_NE(m406[i], m406Lines[i]);
        EXPECT_EQ(m406[i].substr(0, m406Lines[i].size()), m406Lines[i]);
        EXPECT_EQ(m406[i].find_first_not_of(' ', m406Lines[i].size()), std::string::npos);
    }
    EXPECT_EQ(Lines(Dev("ATmega16M1").BODLevelText).size(), 8u);
    EXPECT_EQ(Lines(Dev("ATmega16M1").BODLevelText)[2], "011 : 4.4V");
    EXPECT_EQ(Lines(Dev("ATmega32U6").BODLevelText),
              (std::vector<std::string>{"111 : BOD disabled", "011 : 2.6v", "010 : 3.4v", "001 : 3.5v", "000 : 4.3v"}));
    EXPECT_EQ(Dev("ATtiny841").ULPFrequencyText, "111 : 32KHz\r\n110 : 64KHz\r\n101 : 128KHz\r\n100 : 256KHz\r\n011 : 512KHz");
    int ulp = 0;
    for (int i = 0; i < DeviceList->Count(); ++i)
        ulp += DeviceList->Items(i)->ULPFrequencyText.empty() ? 0 : 1;
    EXPECT_EQ(ulp, 2);
    EXPECT_EQ(Dev("ATmega128").BODLevelText, "");
    EXPECT_EQ(Dev("ATtiny13").BootSizeText, "");
}

TEST(DeviceTable, SpotRows)
{
    {
        const TDevice& d = Dev("ATtiny12");
        EXPECT_EQ(d.Code, 0x74);
        EXPECT_EQ(d.FlashSize, 1024);
        EXPECT_EQ(d.EEPROMSize, 64);
        EXPECT_EQ(d.Modes, 0x56);
        EXPECT_EQ(d.FlashPageSize, 0);
        EXPECT_EQ(d.EEPROMPageSize, 0);
        EXPECT_EQ(d.CalibrationBytes, 1);
        EXPECT_EQ(d.FuseForm, fekTiny1011);
        EXPECT_EQ(d.Signatures, std::vector<std::string>{"1E9005"});
        EXPECT_EQ(d.EraseDelay, 7);
        EXPECT_EQ(d.FlashDelay, 4);
        EXPECT_EQ(d.EEPROMDelay, 7);
        const TDeviceOptions& o = UsedSet(d);
        EXPECT_EQ(o.Modes, 0x56);
        EXPECT_EQ(o.Features, 0x2000F7u);
        EXPECT_EQ(o.Timings, TTimings(50, 5, 9));
        ASSERT_TRUE(o.LowFuse && o.LockBits);
        EXPECT_FALSE(o.ExtFuses || o.HighFuses);
        EXPECT_EQ(o.LowFuse->WriteLayout, "IHKDFCBA");
        EXPECT_EQ(o.LowFuse->ReadLayout, "IHKDFCBA");
        EXPECT_EQ(o.LowFuse->WriteCommand, "ACA0XX??");
        EXPECT_EQ(o.LowFuse->ReadCommand, "5000XX??");
        EXPECT_EQ(o.LowFuse->Default, "01010010");
        EXPECT_EQ(o.LockBits->WriteLayout, "11111UT1");
        EXPECT_EQ(o.LockBits->ReadCommand, "58XXXX??");
    }
    {
        const TDevice& d = Dev("ATmega128");
        EXPECT_EQ(d.Code, 0);
        EXPECT_EQ(d.FlashSize, 131072);
        EXPECT_EQ(d.EEPROMSize, 4096);
        EXPECT_EQ(d.FlashPageSize, 256);
        EXPECT_EQ(d.EEPROMPageSize, 1);
        EXPECT_EQ(d.Modes, 0x47);
        EXPECT_EQ(d.CalibrationBytes, 4);
        EXPECT_EQ(d.FuseForm, fekMega128);
        EXPECT_EQ(d.SignatureText(), "1E9702");
        EXPECT_EQ(d.EraseDelay, 9);
        EXPECT_EQ(d.FlashDelay, 5);
        EXPECT_EQ(d.EEPROMDelay, 10);
        const TDeviceOptions& o = UsedSet(d);
        EXPECT_EQ(o.Features, 0x8B3Fu);
        ASSERT_TRUE(o.HighFuses && o.ExtFuses && o.LowFuse && o.LockBits);
        EXPECT_EQ(o.HighFuses->WriteLayout, "GZ0!QPON");
        EXPECT_EQ(o.HighFuses->WriteCommand, "ACA8XX??");
        EXPECT_EQ(o.HighFuses->ReadCommand, "5808XX??");
        EXPECT_EQ(o.HighFuses->Default, "10011001");
        EXPECT_EQ(o.ExtFuses->WriteLayout, "111111$+");
        EXPECT_EQ(o.ExtFuses->ReadLayout, "111111$+");
        EXPECT_EQ(o.ExtFuses->Default, "11111101");
        EXPECT_EQ(o.LowFuse->WriteLayout, "IHSRFCBA");
        EXPECT_EQ(o.LowFuse->Default, "11100001");
        EXPECT_EQ(o.LockBits->WriteLayout, "11YXWVUT");
        EXPECT_EQ(o.LockBits->ReadLayout, "xxYXWVUT");
        EXPECT_EQ(Lines(d.BootSizeText).front(), "11 : 512 Words - 4 Pages");
    }
    {
        const TDevice& m162 = Dev("ATmega162");
        const TDevice& board = Dev("MORVEKM162");
        EXPECT_EQ(m162.Modes, 0x57);
        EXPECT_EQ(board.Modes, 0x56);
        EXPECT_EQ(board.FuseForm, fekMega128);
        EXPECT_EQ(UsedSet(board).Modes, 0x46);
        EXPECT_EQ(UsedSet(m162).ExtFuses->ReadLayout, "xxxdihgx");
        EXPECT_EQ(UsedSet(board).ExtFuses->ReadLayout, "xxxdihgx");
        EXPECT_EQ(board.BODLevelText, m162.BODLevelText);
        EXPECT_EQ(Lines(board.BODLevelText).size(), 5u);
    }
    {
        const TDevice& d = Dev("AT90S8535");
        EXPECT_EQ(d.Code, 0x50);
        EXPECT_EQ(d.Modes, 0x5E);
        EXPECT_EQ(d.FuseForm, fekTiny22);
        EXPECT_EQ(d.Options.size(), 1u);
        EXPECT_EQ(d.EEPROMDelay, 10);
        EXPECT_EQ(UsedSet(d).Features, 0x20003Fu);
        EXPECT_EQ(UsedSet(d).LockBits->WriteLayout, "11111UT1");
        EXPECT_EQ(UsedSet(d).LockBits->ReadLayout, "TUxxxxxx");
        EXPECT_EQ(UsedSet(d).LowFuse->WriteLayout, "1011111M");
        EXPECT_EQ(UsedSet(Dev("AT90S2323")).LockBits->ReadLayout, "UTxxxxxx");
        EXPECT_EQ(UsedSet(Dev("AT90S2323")).LockBits->WriteLayout, "11111UT1");
    }
    {
        const TDevice& d = Dev("ATmega406");
        EXPECT_EQ(d.FlashSize, 40960);
        EXPECT_EQ(d.Modes, 0x01);
        EXPECT_EQ(UsedSet(d).Features, 0x97Fu);
        EXPECT_EQ(UsedSet(d).ExtFuses->Default, "");
        EXPECT_EQ(UsedSet(d).HighFuses->WriteLayout, "111111GZ");
        EXPECT_EQ(d.ClockSourceText, "0 : 32kHz Crystal Oscillator\r\n1 : Calibrated Fast RC Oscillator");
    }
    {
        const TDevice& d = Dev("ATmega324");
        EXPECT_EQ(d.SignatureText(), "1E9508 - 1E9511 - 1E9515 - 1E9517");
        EXPECT_EQ(d.EEPROMPageSize, 4);
        EXPECT_EQ(UsedSet(d).Features, 0x184B7Fu);
    }
}

namespace {
// One fact of a chip's datasheet that a row states.
struct ChipFact {
    const char* device;
    const char* field;
    std::string expected;
};

// A row's value of field, as ChipFacts writes it.
std::string FieldOf(const TDevice& d, const std::string& field)
{
    const TDeviceOptions& o = UsedSet(d);
    auto bits = [](const auto& record) { return record ? record->DefaultBits() : std::string("-"); };
    if (field == "signatures") return d.SignatureText();
    if (field == "flash") return std::to_string(d.FlashSize);
    if (field == "eeprom") return std::to_string(d.EEPROMSize);
    if (field == "flash page") return std::to_string(d.FlashPageSize);
    if (field == "eeprom page") return std::to_string(d.EEPROMPageSize);
    if (field == "delays")
        return std::to_string(o.Timings.EraseDelay) + "/" + std::to_string(o.Timings.FlashDelay) + "/"
               + std::to_string(o.Timings.EEPROMDelay);
    if (field == "page delay") return std::to_string(d.FlashDelay);
    if (field == "low default") return bits(o.LowFuse);
    if (field == "high default") return bits(o.HighFuses);
    if (field == "ext default") return bits(o.ExtFuses);
    if (field == "low layouts") return o.LowFuse ? o.LowFuse->WriteLayout + " " + o.LowFuse->ReadLayout : "-";
    if (field == "ext layouts") return o.ExtFuses ? o.ExtFuses->WriteLayout + " " + o.ExtFuses->ReadLayout : "-";
    if (field == "high layouts")
        return o.HighFuses ? o.HighFuses->WriteLayout + " " + o.HighFuses->ReadLayout : "-";
    if (field == "boot sizes") return d.BootSizeText;
    if (field == "full swing") return LineFor(d.ClockSourceText, "0110");
    if (field == "bod levels") return d.BODLevelText;
    throw std::runtime_error("no field " + field);
}

const std::string BootSize256 =
    "11 : 256 Words - 4 Pages\r\n10 : 512 Words - 8 Pages\r\n01 : 1024 Words - 16 Pages\r\n00 : 2048 Words - 32 Pages";

const std::string BootSize512 =
    "11 : 512 Words - 4 Pages\r\n10 : 1024 Words - 8 Pages\r\n01 : 2048 Words - 16 Pages\r\n00 : 4096 Words - 32 Pages";

const ChipFact ChipFacts[] = {
    // Memories and signatures.
    {"ATmega8U2", "eeprom", "512"},
    {"ATmega8U2", "flash page", "128"},
    {"ATmega16U2", "flash page", "128"},
    {"ATmega32U2", "signatures", "1E958A"},
    {"ATmega16U2", "signatures", "1E9489"},
    {"ATmega406", "flash page", "128"},
    {"ATtiny22", "signatures", "1E9106"}, // 1E9103 is the AT90S2343's
    {"AT90S2343", "signatures", "1E9103"},
    // Write delays: never shorter than the chip's wait (erase/Flash/EEPROM).
    {"AT90S8515", "delays", "18/9/9"},
    {"MORVEK8515", "delays", "18/9/9"},
    {"ATtiny12", "delays", "50/5/9"},
    {"ATmega103", "delays", "112/22/112"},
    {"ATmega103", "page delay", "22"},
    {"ATmega128", "delays", "9/5/10"},
    {"ATmega128RFA1", "delays", "9/5/13"},
    // The PB chips answering the rows' third signature erase in 10.5 ms.
    {"ATmega48", "delays", "11/5/9"},
    {"ATmega88", "delays", "11/5/9"},
    {"ATmega168", "delays", "11/5/9"},
    {"ATmega328", "delays", "11/5/9"},
    // Factory fuse bytes.
    {"ATmega8515", "high default", "11011001"},
    {"ATmega8535", "high default", "11011001"},
    {"ATmega8", "high default", "11011001"},
    {"ATtiny2313", "low default", "01100100"},
    {"ATtiny4313", "low default", "01100100"},
    {"ATmega16U4", "low default", "01011110"},
    {"ATmega32U4", "low default", "01011110"},
    {"AT90USB646", "low default", "01011110"},
    {"AT90USB647", "low default", "01011110"},
    {"AT90USB1286", "low default", "01011110"},
    {"AT90USB1287", "low default", "01011110"},
    {"AT90USB82", "low default", "01011110"},
    {"AT90USB162", "low default", "01011110"},
    {"ATmega8U2", "low default", "01011110"},
    {"ATmega16U4", "high default", "10011001"},
    {"ATmega32U4", "high default", "10011001"},
    {"AT90USB1286", "high default", "10011001"},
    {"AT90USB1287", "high default", "10011001"},
    // The 82/162 have the ATmega8U2's fuses: DWEN, RSTDISBL, SPIEN, WDTON,
    // EESAVE, BOOTSZ1:0, BOOTRST and no JTAG; HWBE and BODLEVEL 100 set.
    {"AT90USB82", "high layouts", "kDK+QPON kDK+QPON"},
    {"AT90USB162", "high layouts", "kDK+QPON kDK+QPON"},
    {"AT90USB82", "high default", "11011001"},
    {"AT90USB162", "high default", "11011001"},
    {"AT90USB82", "ext default", "11110100"},
    {"AT90USB162", "ext default", "11110100"},
    // Bits 5, 3 and 2 are unused and read 1; CKSEL1:0 = 10.
    {"ATtiny828", "low default", "01101110"},
    {"ATmega162", "low default", "01100010"},
    {"ATmega163", "low layouts", "IH11FCBA IHxxFCBA"},
    {"ATmega163", "low default", "11110010"},
    {"AT90PWM2/3", "ext default", "11111001"},
    {"AT90PWM316", "ext default", "11111001"},
    {"AT90PWM2/3", "ext layouts", "lmno1PON lmno1PON"},
    {"AT90PWM316", "ext layouts", "lmno1PON lmno1PON"},
    // Editor texts: BOOTSZ1:0 first, as the bits read.
    {"ATmega32", "boot sizes", BootSize256},
    {"ATmega323", "boot sizes", BootSize256},
    {"ATmega640", "full swing", "0110 : Full Swing Crystal Oscillator 0.4 - 16 MHz"},
    {"ATmega2560", "full swing", "0110 : Full Swing Crystal Oscillator 0.4 - 16 MHz"},
    {"ATmega649", "boot sizes", BootSize512},
    {"ATmega6490", "boot sizes", BootSize512},
    {"AT90USB82", "boot sizes", BootSize256},
    {"AT90USB162", "boot sizes", BootSize256},
    {"ATmega1284", "full swing", "0110 : Full Swing Crystal Oscillator 0.4 - 20 MHz"},
    {"ATmega328", "full swing", "0110 : Full Swing Crystal Oscillator 0.4 - 20 MHz"},
    {"ATtiny12", "bod levels", "1 : 1.8V (Fuse Clear)\r\n0 : 2.7V (Fuse Set)"},
    {"ATtiny15", "bod levels", ""},
};
} // namespace

TEST(DeviceTable, RowsStateTheChipsFacts)
{
    for (const ChipFact& f : ChipFacts)
        EXPECT_EQ(FieldOf(Dev(f.device), f.field), f.expected) << f.device << " " << f.field;
    // Detection tells the two USB chips apart.
    ASSERT_NE(DeviceList->FindBySignature("1E958A"), nullptr);
    EXPECT_EQ(DeviceList->FindBySignature("1E958A")->Name, "ATmega32U2");
    EXPECT_EQ(DeviceList->FindBySignature("1E9489")->Name, "ATmega16U2");
}

TEST(DeviceTable, BootSizeLinesNameTheirBits)
{
    // In every list the words grow as BOOTSZ1:0 count down from 11 to 00.
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const std::vector<std::string> lines = Lines(d.BootSizeText);
        if (lines.empty())
            continue;
        ASSERT_EQ(lines.size(), 4u) << d.Name;
        static const char* const bits[] = {"11", "10", "01", "00"};
        int words = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].substr(0, 2), bits[k]) << d.Name << ": " << lines[k];
            const int w = std::stoi(lines[k].substr(5));
            EXPECT_GT(w, words) << d.Name << ": " << lines[k];
            words = w;
        }
        // The largest boot section is at most half the Flash (in words).
        EXPECT_LE(words * 2, d.FlashSize / 2) << d.Name;
        // Its pages are the device's Flash pages.
        if (d.FlashPageSize > 0) {
            EXPECT_NE(lines.back().find(std::to_string(words * 2 / d.FlashPageSize) + " Pages"), std::string::npos)
                << d.Name << ": " << lines.back();
        }
    }
}
