// Hex-string and decimal helpers and the device selector's data.
#include <gtest/gtest.h>

#include "codegen/DecimalText.h"
#include "codegen/Devices.h"
#include "codegen/basePld.h"
#include "tests/base/DecimalComma.h"

// Each case pads the text in place with leading zeros; text already as long as the size, or
// longer, stays as it is, and the sizes 2 and 3 pin down shorter results, such as "7" giving "07"
// at size 3 and "" staying empty at size 2.
TEST(PadHex, FillsOneDigitAndUpToFour)
{
    struct Case { const char* in; uint8_t size; const char* out; };
    const Case cases[] = {
        {"F", 4, "000F"}, {"", 4, "0000"}, {"12345", 4, "12345"}, {"FF", 4, "00FF"},
        {"1FF", 4, "01FF"}, {"ABCD", 4, "ABCD"}, {"7", 2, "07"}, {"7", 3, "07"}, {"", 2, ""}, {"123", 2, "123"},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        PadHex(t, c.size);
        EXPECT_EQ(t, c.out) << "PadHex(\"" << c.in << "\", " << int(c.size) << ")";
    }
}

// Only the first four characters count, so "1234567" gives 0x1234, and a letter past F reads as 0,
// so "0G1F" gives 0x001F and "zz12" gives 0x0012.
TEST(HexToWord, ReadsFirstFourDigits)
{
    struct Case { const char* in; uint16_t value; };
    const Case cases[] = {
        {"01ff", 0x01FF}, {"0G1F", 0x001F}, {"FFFF", 0xFFFF}, {"1234567", 0x1234}, {"00DF", 0x00DF}, {"zz12", 0x0012},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexToWord(c.in), c.value) << c.in;
}

// Each bad text is either shorter than four characters or holds a character below '0' in ASCII
// ('.', ' ', '%', '\''), and each raises ERangeError.
TEST(HexToWord, FailsOnShortTextOrCharacterBelowZero)
{
    for (const char* bad : {"00.F", "", "FFF", "12 4", "%123", "'000"})
        EXPECT_THROW(HexToWord(bad), ERangeError) << bad;
}

// Digits and A to F give their values, letters past F give 0, and characters below '0' throw.
TEST(HexCharValue, DigitsLettersAndOthers)
{
    EXPECT_EQ(HexCharValue('0'), 0);
    EXPECT_EQ(HexCharValue('9'), 9);
    EXPECT_EQ(HexCharValue('A'), 10);
    EXPECT_EQ(HexCharValue('F'), 15);
    EXPECT_EQ(HexCharValue('G'), 0);
    EXPECT_EQ(HexCharValue('a'), 0); // lower case is upper-cased by HexToWord, not here
    EXPECT_THROW(HexCharValue('.'), ERangeError);
    EXPECT_THROW(HexCharValue(' '), ERangeError);
}

// The first argument is a bit number taken modulo 32 and the second is the value tested; bit 9 of
// 0xFF is clear because 0xFF holds only bits 0 to 7.
TEST(BitIsSet, BitsAndModulo)
{
    EXPECT_TRUE(BitIsSet(2, 7));
    EXPECT_FALSE(BitIsSet(2, 3));
    EXPECT_TRUE(BitIsSet(0, 1));
    EXPECT_TRUE(BitIsSet(7, 0x80));
    EXPECT_TRUE(BitIsSet(34, 4)); // 34 mod 32 = 2
    EXPECT_FALSE(BitIsSet(9, 0xFF));
}

// deviceListClick sets DeviceNumber from ListIndex alone, replacing the 7 set beforehand: index 0
// gives 7, index 1 gives 8 and index 2 gives 9, and each click refills the keyed Captions.
TEST(DeviceSelector, OpensOnTheAtmega16AndFollowsClicks)
{
    TAvrDevices s;
    s.DeviceNumber = 7;
    s.ListIndex = 2;
    s.deviceListClick();
    EXPECT_EQ(s.DeviceNumber, 9);
    EXPECT_EQ(s.Captions["sram"], "  SRAM : 1 KBytes");
    EXPECT_EQ(s.Captions["flash"], " Flash : 16 KBytes");

    s.ListIndex = 0;
    s.deviceListClick();
    EXPECT_EQ(s.DeviceNumber, 7);
    EXPECT_EQ(s.Captions["uart"], "  USART : 1");
    EXPECT_EQ(s.Captions["ADC"], "  ADC : None");
    EXPECT_EQ(s.Captions["Twi"], "  Two-wire Interface : None"); // the ATmega8515 has none
    EXPECT_EQ(s.Captions["interrupts"], "  Interrupt Sources : 17");

    s.ListIndex = 1;
    s.deviceListClick();
    EXPECT_EQ(s.DeviceNumber, 8);
    EXPECT_EQ(s.Captions["io"], "  I/O : 32");
    EXPECT_EQ(s.Captions["timers"], "  Timers : 2x8, 1x16, RTC");
}

// Numbers typed with a point or a comma, written with a point: the same in a
// decimal-comma locale as in the C locale.
TEST(DecimalText, ReadsPointOrCommaAndWritesAPointInAnyLocale)
{
    DecimalComma comma; // where it can be had; the rules hold in either locale
    SCOPED_TRACE(comma.Active() ? "decimal-comma locale" : comma.Why());
    const std::pair<const char*, double> read[] = {
        {"7.3728", 7.3728}, {"7,3728", 7.3728}, {" 8\t", 8}, {"8.", 8}, {"8,", 8}, {",5", 0.5}, {"007", 7},
        {"3,579545", 3.579545}, {"0", 0},
    };
    // Accepted forms include surrounding whitespace, a leading or trailing separator ("8," and
    // ",5") and leading zeros.
    for (const auto& [text, value] : read) {
        const std::optional<double> v = ReadDecimal(text);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_DOUBLE_EQ(*v, value) << text;
    }
    // Rejected forms include signs, exponents, hex, mixed or repeated separators, digit grouping,
    // units and trailing non-ASCII bytes.
    for (const char* text : {"", " ", ".", ",", "1.2.3", "1,2.3", "7.372,8", "1,000,000", "1 000", "+8", "-8", "8e3",
                             "0x10", "inf", "nan", "8 MHz", "8\xC2\xA0"})
        EXPECT_FALSE(ReadDecimal(text).has_value()) << text;

    // The written cases show rounding to the given digits, 0.25 giving "0.2", a minus sign kept on
    // "-0.0", and no point at all when digits is 0.
    const std::tuple<double, int, const char*> written[] = {
        {0.25, 1, "0.2"},  {0.35, 1, "0.3"}, {-7.04, 1, "-7.0"}, {0.16, 1, "0.2"}, {-0.04, 1, "-0.0"},
        {7.3728, 6, "7.372800"}, {16, 6, "16.000000"}, {24, 0, "24"},
    };
    for (const auto& [value, digits, text] : written)
        EXPECT_EQ(FixedText(value, digits), text) << value;
}
