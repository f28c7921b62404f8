// Round trips against independent tools: srec_cat (srecord) and GNU
// objcopy read what we write and write what we read, on images that use the
// whole range of a 256 KiB device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "core/image/FileLoader.h"
#include "tests/image/ImageTestUtil.h"

using namespace imgtest;

namespace {

constexpr int DeviceSize = 0x40000;

bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command line built from our own temporary paths; true on exit 0.
bool Run(const std::string& command)
{
    int rc = std::system((command + " 2>/dev/null").c_str());
    return rc == 0;
}

struct Format {
    const char* name;
    int saveType;          // how we write it
    const char* srecArg;   // srec_cat's name of the format, or nullptr
    const char* objcopyArg; // objcopy's name of the format, or nullptr
    int size;               // image size used (the form's address field limits some)
};

const Format Formats[] = {
    {"intel", stIntel, "-intel", "ihex", DeviceSize},
    {"motorola", stMotorola, "-motorola", "srec", DeviceSize},
    {"extended_tektronix", stExtTektronix, "-tektronix-extended", "tekhex", DeviceSize},
    {"tektronix", stTektronix, "-tektronix", nullptr, 0x10000}, // four address digits
    // srec_cat writes Atmel generic files of at most 128 KiB.
    {"atmel_generic_16", stAtmelGeneric16, "-atmel-generic-be", nullptr, 0x20000},
    {"binary", stBinary, "-binary", "binary", DeviceSize},
};

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.name;
}

std::vector<Format> WithObjcopy()
{
    std::vector<Format> v;
    for (const Format& f : Formats)
        if (f.objcopyArg)
            v.push_back(f);
    return v;
}

class SrecCatRoundTrip : public ::testing::TestWithParam<Format> {};
class ObjcopyRoundTrip : public ::testing::TestWithParam<Format> {};

std::string Q(const std::string& path)
{
    return "'" + path + "'";
}
// The tool's binary form of a file: all bytes from 0 to size-1, gaps 0xFF.
std::string ToolToBinary(bool srec, const Format& f, const std::string& in, const std::string& out)
{
    std::string cmd;
    if (srec)
        cmd = "srec_cat " + Q(in) + " " + f.srecArg + " -fill 0xFF 0 " + std::to_string(f.size) + " -o " + Q(out) +
              " -binary";
    else
        cmd = "objcopy -I " + std::string(f.objcopyArg) + " -O binary --gap-fill 0xFF " + Q(in) + " " + Q(out);
    if (!Run(cmd))
        return "(" + cmd + " failed)";
    return ReadFile(out);
}

// objcopy (binutils 2.40) writes Extended Tektronix ("tekhex") files but
// does not read them back, not even its own; that direction is left out.
void CheckBothWays(bool srec, const Format& f)
{
    const char* tool = srec ? "srec_cat" : "objcopy";
    if (!HaveTool(tool))
        GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    THexList image = PatternImage(f.size, 7);
    const std::string imageBytes(image.Data().begin(), image.Data().end());

    // Ours -> tool.
    const bool toolReads = srec || f.saveType != stExtTektronix;
    const std::string ours = dir.File("ours.img");
    TLoadReport report;
    ASSERT_EQ(TFileLoader::SaveToFile(ours, image, f.saveType, &report), 0) << report.Error;
    if (toolReads) {
        std::string bin = ToolToBinary(srec, f, ours, dir.File("ours.bin"));
        ASSERT_EQ(bin.size(), imageBytes.size()) << bin.substr(0, 200);
        EXPECT_TRUE(bin == imageBytes) << "the tool reads our file differently";
    }

    // Tool -> ours.
    const std::string raw = dir.File("image.bin");
    WriteFile(raw, imageBytes);
    const std::string theirs = dir.File("theirs.img");
    std::string cmd = srec ? "srec_cat " + Q(raw) + " -binary -o " + Q(theirs) + " " + f.srecArg
                           : "objcopy -I binary -O " + std::string(f.objcopyArg) + " " + Q(raw) + " " + Q(theirs);
    ASSERT_TRUE(Run(cmd)) << cmd;
    THexList back = Sized(f.size);
    back.SetValue(0, 0x99); // something for the load to replace
    ASSERT_EQ(TFileLoader::LoadImageFile(theirs, back, &report), 0) << report.Error;
    EXPECT_EQ(report.FileType == ftBinary, f.saveType == stBinary);
    EXPECT_TRUE(back.Data() == image.Data()) << "we read the tool's file differently";
    for (const auto& w : report.Warnings)
        EXPECT_EQ(w.find("checksum"), std::string::npos) << w;
}

TEST_P(SrecCatRoundTrip, BothWays)
{
    CheckBothWays(true, GetParam());
}

TEST_P(ObjcopyRoundTrip, BothWays)
{
    CheckBothWays(false, GetParam());
}

auto FormatName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Formats, SrecCatRoundTrip, ::testing::ValuesIn(Formats), FormatName);
INSTANTIATE_TEST_SUITE_P(Formats, ObjcopyRoundTrip, ::testing::ValuesIn(WithObjcopy()), FormatName);

} // namespace
