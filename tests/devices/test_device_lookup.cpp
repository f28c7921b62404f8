// Look-ups of the device database: names, mode sets, option sets, signatures,
// and the helpers of the fuse records.
#include "core/devices/DeviceObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

TDeviceOptions Set(uint8_t modes, uint32_t features)
{
    return TDeviceOptions(modes, features, std::nullopt, std::nullopt, std::nullopt, std::nullopt, TTimings(1, 2, 3));
}

// A small list where the tie-breaks matter: two devices named alike with
// overlapping modes, and names whose order depends on case.
void FillSmallList(TDeviceList& list)
{
    list.Add(TDevice("beta", 0, 0x03, 0, 1024, 64, {Set(0x01, 0x1), Set(0x03, 0x2), Set(0x04, 0x4)}));
    list.Add(TDevice("Alpha", 0, 0x02, 0, 2048, 64, {Set(0x02, 0x8)}));
    list.Add(TDevice("BETA", 0, 0x06, 0, 4096, 64, {Set(0x06, 0x10)}));
    list.Last()->AddSignatures({"1E9001"});
    list.Add(TDevice("alphabet", 0, 0x80, 0, 8192, 64, {Set(0x80, 0x20)}));
    list.Last()->AddSignatures({"1E9001", "1E9002"});
}

} // namespace

TEST(DeviceLookup, FindByNameIgnoresCaseAndHonoursModes)
{
    const TDevice* d = DeviceList->FindByName("atmega128", IspModes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Name, "ATmega128");
    EXPECT_EQ(DeviceList->FindByName("ATMEGA128", IspModes), d);
    EXPECT_EQ(DeviceList->FindByName("at90pwm2/3", IspModes)->Name, "AT90PWM2/3");
    // AT90S1200 (modes 0x1E) is not offered for the ISP programmer, only for others.
    EXPECT_EQ(DeviceList->FindByName("AT90S1200", IspModes), nullptr);
    ASSERT_NE(DeviceList->FindByName("AT90S1200", 0x02), nullptr);
    EXPECT_EQ(DeviceList->FindByName("AT90S1200", 0x02)->Name, "AT90S1200");
    for (const char* bad : {"", "ATmega12", "ATmega1280 ", "XATmega128"})
        EXPECT_EQ(DeviceList->FindByName(bad, 0xFF), nullptr) << '"' << bad << '"';
}

TEST(DeviceLookup, FindByNameLastMatchWins)
{
    TDeviceList list;
    FillSmallList(list);
    EXPECT_EQ(list.FindByName("Beta", 0x02)->Modes, 0x06); // both match: the later one
    EXPECT_EQ(list.FindByName("Beta", 0x01)->Modes, 0x03); // only the first has 0x01
    EXPECT_EQ(list.FindByName("Beta", 0x80), nullptr);
}

TEST(DeviceLookup, FirstForModes)
{
    EXPECT_EQ(DeviceList->FirstForModes(IspModes)->Name, "ATtiny12");
    EXPECT_EQ(DeviceList->FirstForModes(0x01)->Name, "ATmega32");
    EXPECT_EQ(DeviceList->FirstForModes(0x08)->Name, "AT90S1200");
    EXPECT_EQ(DeviceList->FirstForModes(0x80), nullptr);
    EXPECT_EQ(DeviceList->FirstForModes(0x00), nullptr);

    TDeviceList empty;
    EXPECT_EQ(empty.FirstForModes(0xFF), nullptr);
    EXPECT_EQ(empty.Last(), nullptr);
}

TEST(DeviceLookup, NamesForModesSortedWithoutRegardToCase)
{
    TDeviceList list;
    FillSmallList(list);
    EXPECT_EQ(list.NamesForModes(0x02), (std::vector<std::string>{"Alpha", "beta", "BETA"}));
    EXPECT_EQ(list.NamesForModes(0x80), (std::vector<std::string>{"alphabet"}));
    EXPECT_EQ(list.NamesForModes(0xFF).size(), 4u);
    EXPECT_TRUE(list.NamesForModes(0x00).empty());

    const std::vector<std::string> names = DeviceList->NamesForModes(IspModes);
    ASSERT_EQ(names.size(), 86u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); }));
    EXPECT_EQ(names.front(), "AT90CAN128");
    EXPECT_EQ(names.back(), "MORVEKM162");
    // ATmega1280 comes before ATmega128RFA1 and ATmega1281 ('0' < 'R' in upper case).
    const auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(pos("ATmega1280"), pos("ATmega1281"));
    EXPECT_LT(pos("ATmega1281"), pos("ATmega128RFA1"));
    EXPECT_LT(pos("ATmega8U2"), pos("ATtiny12"));
    EXPECT_EQ(std::find(names.begin(), names.end(), "ATmega406"), names.end());
}

TEST(DeviceLookup, OptionsForModesTakesTheLastMatchingSet)
{
    const TDevice* t12 = DeviceList->FindByName("ATtiny12", IspModes);
    ASSERT_NE(t12, nullptr);
    const TDeviceOptions* o = t12->OptionsForModes(IspModes);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, &t12->Options[1]);
    EXPECT_EQ(o->Features, 0x2000F7u);
    EXPECT_EQ(o->Timings.FlashDelay, 5);
    EXPECT_EQ(t12->FlashDelay, 4);
    EXPECT_EQ(t12->EEPROMDelay, 7);
    EXPECT_EQ(t12->EraseDelay, 7);
    EXPECT_EQ(t12->OptionsForModes(0x00), nullptr); // the empty-mode set is never chosen
    EXPECT_EQ(t12->OptionsForModes(0x01), nullptr);

    TDeviceList list;
    FillSmallList(list);
    const TDevice& beta = *list.Items(0);
    EXPECT_EQ(beta.OptionsForModes(0x01)->Features, 0x2u); // sets 1 and 2 match: the second
    EXPECT_EQ(beta.OptionsForModes(0x04)->Features, 0x4u);
    EXPECT_EQ(beta.OptionsForModes(0x07)->Features, 0x4u);
    EXPECT_EQ(beta.OptionsForModes(0x08), nullptr);
    // Delays come from the first set.
    EXPECT_EQ(beta.EraseDelay, 1);
    EXPECT_EQ(beta.FlashDelay, 2);
    EXPECT_EQ(beta.EEPROMDelay, 3);
}

TEST(DeviceLookup, HasFeature)
{
    EXPECT_TRUE(DeviceList->FindByName("ATmega2560", IspModes)->HasFeature(IspModes, dfExtendedAddress));
    EXPECT_FALSE(DeviceList->FindByName("ATmega128", IspModes)->HasFeature(IspModes, dfExtendedAddress));
    EXPECT_TRUE(DeviceList->FindByName("AT90S8535", IspModes)->HasFeature(IspModes, dfOldAT90S));
    // No matching option set: false, whatever the mask.
    EXPECT_FALSE(DeviceList->FindByName("ATmega128", IspModes)->HasFeature(0x08, 0xFFFFFFFF));
    EXPECT_FALSE(DeviceList->FindByName("ATmega128", IspModes)->HasFeature(IspModes, 0));
}

TEST(DeviceLookup, SignatureTextAndHasSignature)
{
    const TDevice* m128 = DeviceList->FindByName("ATmega128", IspModes);
    EXPECT_EQ(m128->SignatureText(), "1E9702");
    EXPECT_EQ(DeviceList->FindByName("ATmega48", IspModes)->SignatureText(), "1E9205 - 1E920A - 1E9210");
    EXPECT_TRUE(m128->HasSignature("1E9702"));
    EXPECT_FALSE(m128->HasSignature("1e9702")); // exact comparison
    EXPECT_FALSE(m128->HasSignature(""));
    EXPECT_FALSE(m128->HasSignature("1E97"));
    EXPECT_FALSE(m128->HasSignature("1E97020"));
    const TDevice* m103 = DeviceList->FindByName("ATmega103", IspModes);
    EXPECT_TRUE(m103->HasSignature("1E0101"));
    EXPECT_EQ(m103->SignatureText(), "1E9701 - 1E0101");
}

TEST(DeviceLookup, FindBySignatureIsExactAndTakesTheFirstRow)
{
    struct Case { const char* sig; uint8_t modes; const char* name; };
    const Case cases[] = {
        {"1E9489", 0, "ATmega16U2"},  // shared with ATmega32U2
        {"1E9301", 0, "AT90S8515"},   // shared with MORVEK8515
        {"1E9106", 0, "ATtiny22"},
        {"1E9103", 0, "AT90S2343"},   // an AT90S2343 is no ATtiny22
        {"1E9404", IspModes, "ATmega162"},
        {"1E9702", IspModes, "ATmega128"},
        {"1e9702", IspModes, "ATmega128"}, // hex digits in either case
        {"1E0101", IspModes, "ATmega103"},
        {"1E9210", IspModes, "ATmega48"},  // third signature of its row
        {"1E9001", 0x02, "AT90S1200"},
        {"1E9001", IspModes, nullptr},     // AT90S1200 is not offered for the ISP programmer
        {"", 0, nullptr},
        {"1E", 0, nullptr},
        {"1E97", 0, nullptr},
        {"9702", 0, nullptr},
        {"E970", 0, nullptr},
        {"1E97021E9801", 0, nullptr},
        {"1E9702 - 1E9801", 0, nullptr},
        {"000102", 0, nullptr},            // what a locked old device returns
        {"FFFFFF", 0, nullptr},
        {"000000", 0, nullptr},
    };
    for (const Case& c : cases) {
        const TDevice* d = DeviceList->FindBySignature(c.sig, c.modes);
        if (c.name == nullptr) {
            EXPECT_EQ(d, nullptr) << c.sig << " matched " << d->Name;
        } else {
            ASSERT_NE(d, nullptr) << c.sig;
            EXPECT_EQ(d->Name, c.name) << c.sig;
        }
    }
}

TEST(DeviceLookup, ProgramWideListIsBuiltOnce)
{
    EXPECT_EQ(&*DeviceList, &TheDeviceList());
    EXPECT_EQ(DeviceList->Count(), 96);
    EXPECT_EQ(DeviceList->Items(0), TheDeviceList().Items(0));
}

TEST(DeviceLookup, AddAndLast)
{
    TDeviceList list;
    TDevice& added = list.Add(TDevice("X", 0x20, 0x40, 2, 100, 0, {Set(0x40, 0)}));
    EXPECT_EQ(list.Last(), &added);
    added.AddSignatures({"1E0001", "1E0002"});
    added.AddSignatures({"1E0003"});
    EXPECT_EQ(list.Items(0)->SignatureText(), "1E0001 - 1E0002 - 1E0003");
    EXPECT_EQ(list.Items(0)->FuseForm, fekBase);
    EXPECT_EQ(list.Items(0)->FlashPageSize, 0);
    EXPECT_EQ(list.Items(0)->ClockSourceText, "");
    EXPECT_EQ(list.Items(0)->Options[0].ValueSet.count(), 0u);
}

TEST(FuseRecord, MergeFixedBits)
{
    struct Case { const char* layout; uint8_t in; uint8_t out; };
    const Case cases[] = {
        {"IHKDFCBA", 0x00, 0x00},
        {"IHKDFCBA", 0xFF, 0xFF},
        {"11111UT1", 0x00, 0xF9}, // fixed ones forced
        {"1N0IHCBA", 0xFF, 0xDF}, // fixed zero forced
        {"1N0IHCBA", 0x00, 0x80},
        {"111111$+", 0x00, 0xFC},
        {"", 0x5A, 0x5A},         // no layout fixes nothing
        {"11", 0x00, 0xC0},       // short layout: only its positions
        {"xxxxxxxx", 0x3C, 0x3C},
        {"000000001111", 0xFF, 0x00}, // characters past bit 0 are ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFuseOptions::MergeFixedBits(c.layout, c.in), c.out) << c.layout << " " << int(c.in);
}

TEST(FuseRecord, DefaultNeverOverridesFixedBits)
{
    // A default that disagrees with the fixed bits of its layout is sent with the fixed bits.
    const THighFuses high("D+0!QPON", "D+0!QPON", "ACA8XX??", "5808XX??", "11111001");
    EXPECT_EQ(high.DefaultByte(), 0xD9);
    EXPECT_EQ(high.DefaultBits(), "11011001");
    const TLockBits lock("11111UT1", "11111UT1", "AC??XXXX", "58XXXX??", "00000000");
    EXPECT_EQ(lock.DefaultByte(), 0xF9);
    // An empty default counts as all ones, an empty layout fixes nothing.
    const TExtFuses none("", "", "ACA4XX??", "5008XX??", "");
    EXPECT_EQ(none.DefaultByte(), 0xFF);
    const TFuseOptions low("IHKDFCBA", "IHKDFCBA", "ACA0XX??", "5000XX??", "01010010");
    EXPECT_EQ(low.DefaultByte(), 0x52);
    EXPECT_EQ(low.Kind(), fbLowFuse);
    EXPECT_EQ(high.Kind(), fbHighFuse);
    EXPECT_EQ(lock.Kind(), fbLockBits);
    EXPECT_EQ(none.Kind(), fbExtFuse);
}

TEST(FuseInfo, LetterTable)
{
    ASSERT_EQ(TFuseInfoList::Count(), 54);
    std::string letters;
    for (int i = 0; i < TFuseInfoList::Count(); ++i) {
        const TFuseInfo& info = TFuseInfoList::Items(i);
        EXPECT_EQ(letters.find(info.Letter), std::string::npos) << info.Letter;
        letters += info.Letter;
        EXPECT_EQ(TFuseInfoList::Find(info.Letter), &info);
        EXPECT_NE(std::string(info.Name), "");
        EXPECT_NE(std::string(info.Description), "");
    }
    EXPECT_STREQ(TFuseInfoList::Find('K')->Name, "SPIEN");
    EXPECT_STREQ(TFuseInfoList::Find('K')->Description, "Used to enable disable the In-System Programming capability.");
    EXPECT_STREQ(TFuseInfoList::Find('!')->Name, "CKOPT");
    EXPECT_STREQ(TFuseInfoList::Find('%')->Name, "ULPOSCSEL0");
    EXPECT_STREQ(TFuseInfoList::Find('k')->Description, "debugWire Enable");
    EXPECT_STREQ(TFuseInfoList::Find('Q')->Description, "Allows EEPROM data to remain after chip erase.");
    for (char c : std::string("TUVWXY"))
        EXPECT_STREQ(TFuseInfoList::Find(c)->Description, "Lock Bit.");
    // 'x' is BODACT0 in the table; in a read layout it also marks an undefined bit.
    EXPECT_STREQ(TFuseInfoList::Find('x')->Name, "BODACT0");
    for (char c : std::string("E01q \0", 6))
        EXPECT_EQ(TFuseInfoList::Find(c), nullptr) << int(c);
    EXPECT_THROW(TFuseInfoList::Items(54), std::out_of_range);
    EXPECT_THROW(TFuseInfoList::Items(-1), std::out_of_range);
}
