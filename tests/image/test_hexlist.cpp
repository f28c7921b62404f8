// Memory image: sizes, range errors with their exact texts, scans, page access.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "core/image/Hexlist2.h"

namespace {

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EISPException& e) {
        EXPECT_EQ(e.HardwareName, "");
        EXPECT_EQ(e.Advice, "");
        return e.Message;
    }
    return "(no exception)";
}

THexList Image(int size)
{
    THexList h;
    h.SetSize(size);
    return h;
}

} // namespace

TEST(HexList, CreatedEmpty)
{
    THexList h;
    EXPECT_EQ(h.Size(), 0);
    EXPECT_EQ(h.Blank, 0xFF);
    EXPECT_EQ(h.FileName, "");
    EXPECT_EQ(h.LastUsedLineEnd(), -1);
    EXPECT_EQ(h.UsedSize(), 0);
}

TEST(HexList, SetSizeClearsToBlankAndNormal)
{
    THexList h;
    h.Blank = 0x00;
    h.SetSize(64);
    ASSERT_EQ(h.Size(), 64);
    ASSERT_EQ(h.Data().size(), h.Status().size());
    for (int a = 0; a < 64; ++a) {
        EXPECT_EQ(h.GetValue(a), 0x00);
        EXPECT_EQ(h.GetStatus(a), ps_normal);
    }
    h.SetSize(0);
    EXPECT_EQ(h.Size(), 0);
    EXPECT_EQ(h.LastUsedLineEnd(), -1);
    EXPECT_EQ(h.UsedSize(), 0);
}

TEST(HexList, NegativeSizeIsRefusedAndChangesNothing)
{
    THexList h = Image(32);
    h.SetValue(3, 0x42);
    EXPECT_EQ(ErrorOf([&] { h.SetSize(-1); }), "Set Size of Image: -1 is negative");
    EXPECT_EQ(h.Size(), 32);
    EXPECT_EQ(h.GetValue(3), 0x42);
}

TEST(HexList, RangeErrorsCarryTheirExactTexts)
{
    THexList h = Image(1024);
    struct Case {
        int addr;
        std::string getValue, setValue, getStatus, setStatus;
    } cases[] = {
        {1024, "THexList:GetValue:00000400 out of range", "Set Value of Address: 00000400 out of range",
         "Get Status of Address: 00000400 out of range", "Set Status of Address: 00000400 out of range"},
        {-1, "THexList:GetValue:FFFFFFFF out of range", "Set Value of Address: FFFFFFFF out of range",
         "Get Status of Address: FFFFFFFF out of range", "Set Status of Address: FFFFFFFF out of range"},
        {0x7FFFFFFF, "THexList:GetValue:7FFFFFFF out of range", "Set Value of Address: 7FFFFFFF out of range",
         "Get Status of Address: 7FFFFFFF out of range", "Set Status of Address: 7FFFFFFF out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(ErrorOf([&] { h.GetValue(c.addr); }), c.getValue);
        EXPECT_EQ(ErrorOf([&] { h.SetValue(c.addr, 0); }), c.setValue);
        EXPECT_EQ(ErrorOf([&] { h.GetStatus(c.addr); }), c.getStatus);
        EXPECT_EQ(ErrorOf([&] { h.SetStatus(c.addr, ps_failed); }), c.setStatus);
    }
    // The last address is inside.
    h.SetValue(1023, 0x12);
    h.SetStatus(1023, ps_verified);
    EXPECT_EQ(h.GetValue(1023), 0x12);
    EXPECT_EQ(h.GetStatus(1023), ps_verified);
    // An empty image has no address at all.
    THexList empty;
    EXPECT_EQ(ErrorOf([&] { empty.GetValue(0); }), "THexList:GetValue:00000000 out of range");
}

TEST(HexList, PageAccessIsCheckedBeforeAnythingIsTouched)
{
    THexList h = Image(256);
    const THexList& ch = h;
    EXPECT_EQ(h.DataPtr(0, 256), h.Data().data());
    EXPECT_EQ(ch.DataPtr(128, 128), h.Data().data() + 128);
    EXPECT_NO_THROW(h.DataPtr(256, 0)); // an empty range at the end

    struct Case {
        int offset, length;
        std::string write, read;
    } cases[] = {
        {200, 64, "Set Value of Address: 00000100 out of range", "THexList:GetValue:00000100 out of range"},
        {256, 1, "Set Value of Address: 00000100 out of range", "THexList:GetValue:00000100 out of range"},
        {-16, 16, "Set Value of Address: FFFFFFF0 out of range", "THexList:GetValue:FFFFFFF0 out of range"},
        {0, -1, "Set Value of Address: 00000000 out of range", "THexList:GetValue:00000000 out of range"},
        {0x7FFFFFF0, 0x20, "Set Value of Address: 7FFFFFF0 out of range", "THexList:GetValue:7FFFFFF0 out of range"},
        {16, 0x7FFFFFFF, "Set Value of Address: 00000100 out of range", "THexList:GetValue:00000100 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        EXPECT_EQ(ErrorOf([&] { h.DataPtr(c.offset, c.length); }), c.write);
        EXPECT_EQ(ErrorOf([&] { ch.DataPtr(c.offset, c.length); }), c.read);
    }
}

TEST(HexList, LastUsedLineEnd)
{
    THexList h = Image(1024);
    EXPECT_EQ(h.LastUsedLineEnd(), 1023); // all blank
    h.SetValue(0x203, 0x00);
    EXPECT_EQ(h.LastUsedLineEnd(), 0x20F);
    h.SetValue(0x0, 0x01);
    EXPECT_EQ(h.LastUsedLineEnd(), 0x20F);
    h.SetValue(0x3FF, 0x01);
    EXPECT_EQ(h.LastUsedLineEnd(), 0x3FF);

    // A size that is not a whole number of lines never gives an address past the end.
    THexList odd = Image(20);
    odd.SetValue(17, 0);
    EXPECT_EQ(odd.LastUsedLineEnd(), 19);

    // The blank value decides, not 0xFF.
    THexList zero;
    zero.Blank = 0;
    zero.SetSize(64);
    zero.SetValue(0x21, 0xFF);
    EXPECT_EQ(zero.LastUsedLineEnd(), 0x2F);
}

TEST(HexList, UsedSizeComparesWith0xFF)
{
    THexList h = Image(256);
    EXPECT_EQ(h.UsedSize(), 0);
    h.SetValue(99, 0x00);
    EXPECT_EQ(h.UsedSize(), 100);
    h.SetValue(255, 0xFE);
    EXPECT_EQ(h.UsedSize(), 256);

    THexList zero;
    zero.Blank = 0;
    zero.SetSize(16);
    EXPECT_EQ(zero.UsedSize(), 16); // blank 0 bytes are used bytes here
}

TEST(HexList, AllBlankComparesWithTheBlankValue)
{
    EXPECT_TRUE(THexList().AllBlank());
    THexList h = Image(256);
    EXPECT_TRUE(h.AllBlank());
    h.SetValue(255, 0xFE);
    EXPECT_FALSE(h.AllBlank());

    THexList zero;
    zero.Blank = 0;
    zero.SetSize(16);
    EXPECT_TRUE(zero.AllBlank());
    zero.SetValue(0, 0xFF);
    EXPECT_FALSE(zero.AllBlank());
}

TEST(HexList, MarkAllFailedKeepsDataAndClearRestores)
{
    THexList h = Image(48);
    for (int a = 0; a < 48; ++a)
        h.SetValue(a, static_cast<uint8_t>(a));
    h.SetStatus(5, ps_verified);
    h.MarkAllFailed();
    for (int a = 0; a < 48; ++a) {
        EXPECT_EQ(h.GetValue(a), a);
        EXPECT_EQ(h.GetStatus(a), ps_failed);
    }
    h.Clear();
    for (int a = 0; a < 48; ++a) {
        EXPECT_EQ(h.GetValue(a), 0xFF);
        EXPECT_EQ(h.GetStatus(a), ps_normal);
    }
}

// Statuses set address by address and set as a whole (sizing, clearing,
// marking, clearing the verify marks) read the same, whichever way they are
// read. The steps run twice: read through GetStatus only, then through the
// whole Status view only.
TEST(HexList, StatusesReadTheSameHoweverTheyWereSet)
{
    using Expected = std::map<int, TProgStatus>; // the addresses that differ from Rest
    struct Step {
        const char* What;
        std::function<void(THexList&)> Act;
        TProgStatus Rest;
        Expected Differ;
    };
    const TProgStatus readVerified = ps_read | ps_verified;
    const Step steps[] = {
        {"sized", [](THexList& h) { h.SetSize(40); }, ps_normal, {}},
        {"set to what it is", [](THexList& h) { h.SetStatus(3, ps_normal); }, ps_normal, {}},
        {"set one by one",
         [&](THexList& h) {
             h.SetStatus(5, ps_verified);
             h.SetStatus(6, ps_failed);
             h.SetStatus(39, readVerified);
         },
         ps_normal, {{5, ps_verified}, {6, ps_failed}, {39, readVerified}}},
        {"verify marks cleared", [](THexList& h) { h.ClearVerifyMarks(); }, ps_normal, {{39, ps_read}}},
        {"all marked failed", [](THexList& h) { h.MarkAllFailed(); }, ps_failed, {}},
        {"one verified", [](THexList& h) { h.SetStatus(0, ps_verified); }, ps_failed, {{0, ps_verified}}},
        {"verify marks cleared again", [](THexList& h) { h.ClearVerifyMarks(); }, ps_normal, {}},
        {"marked failed, marks cleared",
         [](THexList& h) {
             h.MarkAllFailed();
             h.ClearVerifyMarks();
         },
         ps_normal, {}},
        {"one read, then the copy of an image cleared",
         [](THexList& h) {
             h.SetStatus(2, ps_read);
             THexList cleared = h;
             cleared.Clear();
             EXPECT_EQ(cleared.GetStatus(2), ps_normal);
         },
         ps_normal, {{2, ps_read}}},
        {"cleared", [](THexList& h) { h.Clear(); }, ps_normal, {}},
        {"resized after a status was set",
         [](THexList& h) {
             h.SetStatus(1, ps_failed);
             h.SetSize(20);
         },
         ps_normal, {}},
    };
    for (bool throughView : {false, true}) {
        THexList h;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.What) + (throughView ? ", read through the view" : ""));
            step.Act(h);
            std::vector<TProgStatus> expected(static_cast<size_t>(h.Size()), step.Rest);
            for (const auto& [addr, status] : step.Differ)
                expected[static_cast<size_t>(addr)] = status;
            if (throughView) {
                EXPECT_EQ(h.Status(), expected);
            } else {
                std::vector<TProgStatus> read;
                for (int a = 0; a < h.Size(); ++a)
                    read.push_back(h.GetStatus(a));
                EXPECT_EQ(read, expected);
            }
        }
    }
}
