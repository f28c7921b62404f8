// The five checksums: the reference vectors, the used part of an image, odd
// lengths, and ranges read exactly (the sanitizer sees any read past them).
#include "core/checksum/Checksums.h"
#include "core/image/Hexlist2.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> AllFive(const std::vector<uint8_t>& bytes)
{
    // An exact-size heap copy: a read past its end is a sanitizer error.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    std::vector<std::string> result;
    for (int i = 0; i < ChecksumKindCount; ++i) {
        auto kind = static_cast<TChecksumKind>(i);
        result.push_back(ChecksumText(kind, Checksum(kind, bytes.empty() ? nullptr : exact.get(), bytes.size())));
    }
    return result;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

using Row = std::vector<std::string>;

TEST(Checksums, ReferenceVectorsInListOrder)
{
    EXPECT_EQ(AllFive(Bytes("abc")), (Row{"9738", "D278", "352441C2", "8822", "000C2F42"}));
    EXPECT_EQ(AllFive(Bytes("123456789")), (Row{"BB3D", "A69D", "CBF43926", "40EE", "3A5B0FFB"}));
    EXPECT_EQ(AllFive({}), (Row{"0000", "FFFF", "00000000", "0000", "00000000"}));
}

TEST(Checksums, CcittIsTheAugmentedRegisterBeforeItsTwoZeroBytes)
{
    // CRC-16/AUG-CCITT of "123456789" is E5CC: the register after two more zero bytes.
    std::vector<uint8_t> data = Bytes("123456789");
    data.push_back(0);
    data.push_back(0);
    EXPECT_EQ(ChecksumText(TChecksumKind::Crc16Ccitt, Checksum(TChecksumKind::Crc16Ccitt, data.data(), data.size())),
              "E5CC");
}

TEST(Checksums, Xor32OfOddLengthsUsesTheSecondByteTwiceAndReadsNothingPast)
{
    // One byte: the first word is that byte alone; no word follows.
    EXPECT_EQ(AllFive({0x5A})[4], "0000005A");
    // Three bytes 01 02 03: r = 0201, rotated = 4020, xor word 0302 -> 4322.
    EXPECT_EQ(AllFive({0x01, 0x02, 0x03})[4], "00004322");
    // Even length: the words start at byte 0.
    EXPECT_EQ(AllFive({0x01, 0x02, 0x03, 0x04})[4], "00004423");
}

TEST(Checksums, NamesAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(ChecksumByName("crc-16 ccitt"), TChecksumKind::Crc16Ccitt);
    EXPECT_EQ(ChecksumByName("XOR-32"), TChecksumKind::Xor32);
    EXPECT_EQ(ChecksumByName("CRC-16"), std::nullopt);
    EXPECT_EQ(ChecksumByName("CRC-32 "), std::nullopt);
    for (int i = 0; i < ChecksumKindCount; ++i)
        EXPECT_EQ(ChecksumByName(ChecksumNames[i]), static_cast<TChecksumKind>(i));
}

TEST(Checksums, WholeImageAndUsedPartOfOddLengths)
{
    // A 1027-byte image holding "123456789" at 0 and one byte at 1018: its
    // used part is 1019 bytes long (odd), the whole image 1027 (odd).
    THexList image;
    image.SetSize(1027);
    for (int i = 0; i < 9; ++i)
        image.SetValue(i, static_cast<uint8_t>('1' + i));
    image.SetValue(1018, 0x00);
    ASSERT_EQ(image.UsedSize(), 1019);

    std::vector<uint8_t> whole(image.Data().begin(), image.Data().end());
    std::vector<uint8_t> used(image.Data().begin(), image.Data().begin() + image.UsedSize());
    // Values worked out with an independent bitwise implementation.
    EXPECT_EQ(AllFive(whole), (Row{"9E0C", "DBC1", "FFCF3E10", "B6F3", "17C87378"}));
    EXPECT_EQ(AllFive(used), (Row{"B3ED", "8204", "444991EA", "A6E3", "70F676BD"}));
}

TEST(Checksums, AnImageOfBlankBytesHasAnEmptyUsedPart)
{
    THexList image;
    image.SetSize(4096);
    EXPECT_EQ(image.UsedSize(), 0);
    EXPECT_EQ(AllFive({}), (Row{"0000", "FFFF", "00000000", "0000", "00000000"}));
}

}  // namespace
