// The Support menu's test images without a window: the paged pattern, random
// test bytes, the fill command's count and its entry.
#include "app/Project.h"
#include "app/support/SupportCommands.h"
#include "app/support/TestPatterns.h"
#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Hardware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

uint8_t Mark(int i)
{
    uint8_t mark = static_cast<uint8_t>(~(i + 1)) & 0xDF;
    return i % 2 ? mark | 0x80 : mark;
}

TEST(PagedTestPattern, PageSize128With64Pages)
{
    THexList image;
    image.SetSize(128 * 64);
    EXPECT_EQ(PagedTestPattern(image, 128, 128 * 64), 64);
    // The table of the pattern: page, offset and value of both marks.
    struct {
        int Page;
        uint8_t AtOffsetI;
        uint8_t AtOffset127MinusI;
    } table[] = {{0, 0x00, 0xDE}, {1, 0x01, 0xDD}, {2, 0x02, 0xDC}, {3, 0x03, 0xDB},
                 {31, 0x1F, 0xDF}, {32, 0x20, 0xDE}, {62, 0x3E, 0xC0}, {63, 0x3F, 0x9F}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.Page);
        EXPECT_EQ(image.GetValue(row.Page * 128 + row.Page), row.AtOffsetI);
        EXPECT_EQ(image.GetValue(row.Page * 128 + 127 - row.Page), row.AtOffset127MinusI);
    }
    // Every other byte stays blank: two bytes per page.
    int written = static_cast<int>(std::count_if(image.Data().begin(), image.Data().end(),
                                                 [](uint8_t b) { return b != 0xFF; }));
    EXPECT_EQ(written, 2 * 64);
}

TEST(PagedTestPattern, ADeviceWith128BytePagesFromTheTable)
{
    const TDevice* device = DeviceList->FindByName("ATmega16", 0x40);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->FlashPageSize, 128);
    TZarvoProject project;
    project.SelectDevice(device);
    EXPECT_EQ(PagedTestPattern(project.Flash, device->FlashPageSize, device->FlashSize), 128);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(project.Flash.GetValue(i * 128 + i), i);
        EXPECT_EQ(project.Flash.GetValue(i * 128 + 127 - i), Mark(i));
    }
}

TEST(PagedTestPattern, StopsAtTheFirstAddressOutsideTheImage)
{
    // 256 pages of 128 bytes: page 255's first mark (255 * 129) lies past 32 KB.
    THexList image;
    image.SetSize(32768);
    EXPECT_EQ(PagedTestPattern(image, 128, 32768), 255);
    // An image smaller than the Flash size the device claims.
    THexList small;
    small.SetSize(1000);
    EXPECT_EQ(PagedTestPattern(small, 128, 8192), 7);
    // No page size: nothing.
    EXPECT_EQ(PagedTestPattern(small, 0, 8192), 0);
}

TEST(TestBytes, NeverZeroNorFF)
{
    TTestBytes bytes(12345);
    THexList image;
    image.SetSize(200000);
    bytes.FillAll(image);
    EXPECT_EQ(std::count(image.Data().begin(), image.Data().end(), 0x00), 0);
    EXPECT_EQ(std::count(image.Data().begin(), image.Data().end(), 0xFF), 0);
    // 0xA5 stands for 0 as well: it comes about twice as often as the others.
    auto a5 = std::count(image.Data().begin(), image.Data().end(), 0xA5);
    auto a4 = std::count(image.Data().begin(), image.Data().end(), 0xA4);
    EXPECT_GT(a5, a4 * 3 / 2);
}

TEST(FillByteCount, SixtyFourBitsAndLimitedToTheFlash)
{
    struct {
        int64_t Entered;
        int PageSize;
        int FlashSize;
        int64_t Count;
    } table[] = {
        {0, 128, 16384, 0},
        {3, 128, 16384, 384},
        {3, 0, 16384, 3},                       // no page size: bytes
        {128, 128, 16384, 16384},               // exactly the Flash
        {129, 128, 16384, 16384},               // above it
        {40000000, 256, 131072, 131072},        // 40000000 * 256 overflows 32 bits
        {2147483647, 256, 262144, 262144},
        {-5, 128, 16384, 0},
        {-2147483648LL, 256, 262144, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Entered);
        EXPECT_EQ(FillByteCount(row.Entered, row.PageSize, row.FlashSize), row.Count);
    }
}

TEST(ParseDecimal, DecimalIntegersOnly)
{
    EXPECT_EQ(ParseDecimal("12"), 12);
    EXPECT_EQ(ParseDecimal(" 7 "), 7);
    EXPECT_EQ(ParseDecimal("+7"), 7);
    EXPECT_EQ(ParseDecimal("-3"), -3);
    EXPECT_EQ(ParseDecimal("2147483647"), 2147483647);
    for (const char* bad : {"", " ", "1.5", "0x10", "$10", "12a", "2147483648", "+-1", "1 2"})
        EXPECT_EQ(ParseDecimal(bad), std::nullopt) << bad;
}

// A window without viewers for the fill command.
class FillFrame : public TSupportFrame {
public:
    void StartOp(const std::string&, const std::string&) override {}
    void EndOp(const std::string&, const std::string&) override {}
    void SetStatusMessage(const std::string&, TStatusKinds, const std::string&) override {}
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    void ErrorMessage(const std::string& text) override { Errors.push_back(text); }
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt) override
    {
        Asked.push_back(caption + "|" + prompt);
        return Answer;
    }
    TISPProgrammer* Programmer() const override { return nullptr; }
    TZarvoProject* CurrentProject() const override { return Project; }
    THexWindow* FlashView() const override { return nullptr; }
    THexWindow* EEPROMView() const override { return nullptr; }
    bool WarningYesNo(const std::string&) override { return true; }
    void ProgramFusesQuietly() override {}
    std::string UsbConnectionText() override { return {}; }

    TZarvoProject* Project = nullptr;
    std::optional<std::string> Answer;
    std::vector<std::string> Asked, Messages, Errors;
};

int Written(const THexList& image)
{
    return static_cast<int>(
        std::count_if(image.Data().begin(), image.Data().end(), [](uint8_t b) { return b != 0xFF; }));
}

TEST(FillCommand, PagesOfTheDeviceAndItsErrors)
{
    TZarvoProject project;
    project.SelectDevice(DeviceList->FindByName("ATmega16", 0x40));
    FillFrame frame;
    frame.Project = &project;
    TSupportCommands support(frame);

    frame.Answer = "3";
    support.FillWithXPagesofData1Click();
    ASSERT_EQ(frame.Asked.size(), 1u);
    EXPECT_EQ(frame.Asked[0], "Please enter number of bytes/pages to fill|Please enter a decimal number of "
                              "bytes/pages to fill.  For mega devices it will expect pages");
    EXPECT_EQ(Written(project.Flash), 384);
    EXPECT_EQ(Written(project.EEPROM), 0);  // no EEPROM viewer in this frame

    project.Flash.Clear();
    frame.Answer = "99999999";
    support.FillWithXPagesofData1Click();
    EXPECT_EQ(Written(project.Flash), 16384);

    project.Flash.Clear();
    frame.Answer = "three";
    support.FillWithXPagesofData1Click();
    EXPECT_EQ(frame.Errors, std::vector<std::string>{"Please enter a decimal numer"});
    EXPECT_EQ(Written(project.Flash), 0);

    frame.Answer.reset();  // Cancel
    support.FillWithXPagesofData1Click();
    EXPECT_EQ(frame.Errors.size(), 1u);
    EXPECT_EQ(Written(project.Flash), 0);
}

TEST(SupportCommands, TheSelfTestAndTheZCommandNeedAProgrammer)
{
    TZarvoProject project;
    project.SelectDevice(DeviceList->FindByName("ATmega16", 0x40));
    FillFrame frame;
    frame.Project = &project;
    TSupportCommands support(frame);
    EXPECT_THROW(support.Programming1Click(), EISPException);
    EXPECT_THROW(support.NewZcommand1Click(), EISPException);
}

}  // namespace
