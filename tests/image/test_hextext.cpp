// Bit and hex text helpers, including bad input.
#include <gtest/gtest.h>

#include "core/image/HexText.h"

TEST(HexText, ByteAndBitStrings)
{
    EXPECT_EQ(ByteToBinStr(0xA5), "10100101");
    EXPECT_EQ(ByteToBinStr(0x00), "00000000");
    EXPECT_EQ(ByteToBinStr(0xFF), "11111111");
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(BinStrToByte(ByteToBinStr(static_cast<uint8_t>(b))), b);

    struct { const char* text; uint8_t value; } cases[] = {
        {"10100101", 0xA5}, {"1x1", 5}, {"", 0}, {"111111111", 0xFF},
        {"100000000", 0x00}, {"0000000101", 0x05}, {"  1", 1}, {"1", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(BinStrToByte(c.text), c.value) << c.text;
}

TEST(HexText, BinStrToHexStr)
{
    struct { const char* text; const char* hex; } cases[] = {
        {"", ""}, {"101", "5"}, {"111111110", "1FE"}, {"0000", "0"}, {"11111111", "FF"},
        {"1", "1"}, {"10", "2"}, {"10100101", "A5"},
        {"1010x101", ""}, {"abc", ""}, {"1 0", ""}, {"12", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(BinStrToHexStr(c.text), c.hex) << c.text;
}

TEST(HexText, LenientHexConversions)
{
    struct { const char* text; uint8_t value; } pairs[] = {
        {"3c", 0x3C}, {"3C", 0x3C}, {"3G", 0}, {"G3", 0}, {"3", 0}, {"", 0}, {"FFx", 0xFF}, {"0a", 0x0A}, {" 1", 0},
    };
    for (auto& c : pairs)
        EXPECT_EQ(HexPairToByte(c.text), c.value) << c.text;

    EXPECT_EQ(HexCharsToByte('0', '0'), 0x00);
    EXPECT_EQ(HexCharsToByte('A', '5'), 0xA5);
    EXPECT_EQ(HexCharsToByte('F', 'F'), 0xFF);
    EXPECT_EQ(HexCharsToByte('9', 'B'), 0x9B);

    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('a'), 0);
    EXPECT_EQ(HexDigitValue('G'), 0);

    EXPECT_EQ(HexStrToWord("1A2b"), 0x1A2B);
    EXPECT_EQ(HexStrToWord("12"), 0x1200); // missing digits count as 0
    EXPECT_EQ(HexStrToWord("1x2F"), 0x102F);
    EXPECT_EQ(HexStrToWord("ABCDEF"), 0xABCD);

    EXPECT_EQ(HexStrToLongWord("1FFFF"), 0x1FFFFu);
    EXPECT_EQ(HexStrToLongWord(""), 0u);
    EXPECT_EQ(HexStrToLongWord("deadBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(HexStrToLongWord("123456789"), 0x12345678u); // only the first eight count

    EXPECT_EQ(PadLeft("1F", '0', 4), "001F");
    EXPECT_EQ(PadLeft("12345", '0', 4), "12345");
    EXPECT_EQ(PadLeft("", '*', 3), "***");
    EXPECT_EQ(PadLeft("ab", '0', -5), "ab");
}

TEST(HexText, CheckedHexConversionsReportBadText)
{
    EXPECT_EQ(TryHexPairToByte("3c"), 0x3C);
    EXPECT_EQ(TryHexPairToByte("FF"), 0xFF);
    for (const char* bad : {"3G", "", "3", "123", " 3", "0x", "g0"})
        EXPECT_FALSE(TryHexPairToByte(bad).has_value()) << bad;

    EXPECT_EQ(TryHexStrToLongWord("0"), 0u);
    EXPECT_EQ(TryHexStrToLongWord("1ffff"), 0x1FFFFu);
    EXPECT_EQ(TryHexStrToLongWord("FFFFFFFF"), 0xFFFFFFFFu);
    for (const char* bad : {"", "123456789", "12X4", "-1", " 12", "12 ", "0x12"})
        EXPECT_FALSE(TryHexStrToLongWord(bad).has_value()) << bad;

    EXPECT_EQ(HexPairToByteChecked("a5"), 0xA5);
    EXPECT_EQ(HexStrToLongWordChecked("1234"), 0x1234u);
    try {
        HexPairToByteChecked("3G");
        FAIL() << "no exception";
    } catch (const EHexText& e) {
        EXPECT_EQ(e.Message, "\"3G\" is not a hex byte");
    }
    try {
        HexStrToLongWordChecked("12X4");
        FAIL() << "no exception";
    } catch (const EHexText& e) {
        EXPECT_EQ(e.Message, "\"12X4\" is not a hex number");
    }
}

TEST(HexText, SingleBits)
{
    EXPECT_EQ(SetBit(0x00, 7), 0x80);
    EXPECT_EQ(SetBit(0x00, 0), 0x01);
    EXPECT_EQ(ClearBit(0xFF, 0), 0xFE);
    EXPECT_EQ(ClearBit(0xFF, 7), 0x7F);
    // Bit numbers outside 0..7 leave the byte alone (and shift nothing out of range).
    for (int n : {8, 9, 31, 32, 64, 200, 255}) {
        EXPECT_EQ(SetBit(0x5A, static_cast<uint8_t>(n)), 0x5A) << n;
        EXPECT_EQ(ClearBit(0x5A, static_cast<uint8_t>(n)), 0x5A) << n;
    }
}
