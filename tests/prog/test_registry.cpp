// The registry of programmer types and the base behaviour of the interface.
#include <gtest/gtest.h>

#include "core/image/Hexlist2.h"
#include "core/prog/ISPUpdate.h"
#include "core/prog/ParallelPort.h"
#include "tests/prog/ProgTestSupport.h"

namespace {

// Factory used for every test entry. It builds a TISPUpdate with StatusAvailable switched off,
// which is why the created programmer later reports StatusAvailable as false.
std::unique_ptr<TISPProgrammer> CreateUsbLike()
{
    auto p = std::make_unique<TISPUpdate>();
    p->SetStatusAvailable(false);
    return p;
}

// The registry is global state, so SetUp and TearDown both clear it. Each test then starts with
// exactly one visible entry, "QUELTA-U" with 64 modes, at index 0.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearHardware();
        RegisterHardware("QUELTA-U", 64, CreateUsbLike, true);
    }
    void TearDown() override { ClearHardware(); }
};

// Requires f to throw EISPException carrying the invalid-select message with an empty hardware
// name and advice. If f returns normally the test fails. Exceptions of any other type are not
// caught here and reach gtest.
void ExpectInvalidSelect(const std::function<void()>& f)
{
    try {
        f();
        FAIL() << "no exception";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "Internal error: Invalid Hardware Select");
        EXPECT_EQ(e.HardwareName, "");
        EXPECT_EQ(e.Advice, "");
    }
}

} // namespace

TEST_F(Registry, ListsTheOneVisibleType)
{
    // The hidden entry counts towards HardwareCount but is left out of ListHardware, so the list
    // holds one name while the count is 2.
    RegisterHardware("hidden", 1, CreateUsbLike, false);
    EXPECT_EQ(ListHardware(), std::vector<std::string>{"QUELTA-U"});
    EXPECT_EQ(HardwareModes(0), 64);
    EXPECT_EQ(HardwareCount(), 2);
}

TEST_F(Registry, IndexOfHardwareIgnoresCase)
{
    // Matching ignores case but nothing else. A prefix, a trailing space or an empty name all give
    // -1.
    const std::pair<const char*, int> cases[] = {
        {"QUELTA-U", 0}, {"quelta-u", 0}, {"Quelta-U", 0}, {"QUELTA", -1}, {"QUELTA-U ", -1}, {"", -1}, {"STK500", -1},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(IndexOfHardware(name), index) << name;
}

TEST_F(Registry, LastOfSeveralEqualNamesWins)
{
    // A second registration under the same name, differing only in case, is appended as index 1
    // rather than replacing index 0. The name lookup then returns the later index.
    RegisterHardware("quelta-u", 1, CreateUsbLike, true);
    EXPECT_EQ(IndexOfHardware("QUELTA-U"), 1);
    THardware e;
    GetHardwareEntry(1, e);
    EXPECT_EQ(e.Name, "QUELTA-U"); // stored upper-cased
}

TEST_F(Registry, NormalizeHardwareName)
{
    // An unknown or empty name is replaced by the first entry's name, while a registered name is
    // kept exactly as passed, case included. The initial "old" shows that the output is always
    // overwritten.
    const std::pair<const char*, const char*> cases[] = {
        {"unknown", "QUELTA-U"}, {"", "QUELTA-U"}, {"Quelta-u", "Quelta-u"}, {"QUELTA-U", "QUELTA-U"},
    };
    for (const auto& [in, out] : cases) {
        std::string result = "old";
        NormalizeHardwareName(in, result);
        EXPECT_EQ(result, out) << in;
    }
    // With no entries there is no first name to fall back on, so the one-argument form returns an
    // empty string.
    ClearHardware();
    EXPECT_EQ(NormalizeHardwareName("x"), "");
}

TEST_F(Registry, ChooseHardwareTakesTheFirstEntryForAnUnknownName)
{
    RegisterHardware("PARALLEL", 2, CreateUsbLike, true);
    // Known names keep the caller's spelling; for example "parallel" stays lower-case at index 1.
    // Unknown and empty names fall back to index 0 and its name.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"parallel", 1, "parallel"}, {"QUELTA-U", 0, "QUELTA-U"}, {"STK500", 0, "QUELTA-U"}, {"", 0, "QUELTA-U"},
    };
    for (const auto& [name, index, chosen] : cases) {
        const THardwareChoice choice = ChooseHardware(name);
        EXPECT_EQ(choice.Index, index) << name;
        EXPECT_EQ(choice.Name, chosen) << name;
    }
    // Once the registry is cleared, even a name that was valid before raises, because no first
    // entry remains.
    ClearHardware();
    ExpectInvalidSelect([] { ChooseHardware("PARALLEL"); });
}

TEST_F(Registry, BadIndexOrNameRaises)
{
    // Index 1 is out of range here because the fixture registers only index 0.
    for (int index : {-1, 1, 1000})
        ExpectInvalidSelect([index] {
            THardware e;
            e.Name = "kept?";
            GetHardwareEntry(index, e);
        });
    ExpectInvalidSelect([] { HardwareModes(-1); });
    // CreateProgrammer checks its index the same way, so index 1 raises instead of returning null.
    ExpectInvalidSelect([] { CreateProgrammer(1); });
    ExpectInvalidSelect([] {
        THardware e;
        FindHardware("nothing", e);
    });
    // the entry is emptied before the index is checked
    THardware e;
    e.Name = "stale";
    e.Modes = 3;
    EXPECT_THROW(GetHardwareEntry(5, e), EISPException);
    EXPECT_EQ(e.Name, "");
    EXPECT_EQ(e.Modes, 0);
}

TEST_F(Registry, CreatedProgrammerIsNamedAfterItsEntry)
{
    // The programmer's Name is taken from the stored, upper-cased entry, not from the lower-case
    // name that was looked up.
    auto p = CreateProgrammer(IndexOfHardware("quelta-u"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Name, "QUELTA-U");
    EXPECT_TRUE(p->OptionsAvailable);
    EXPECT_FALSE(p->StatusAvailable);
    EXPECT_FALSE(p->Aborted);
    EXPECT_FALSE(p->SlowTargetAvailable);
    EXPECT_EQ(p->PresetSignature, "");
    EXPECT_EQ(p->Modes(), 64);
    // Modes looks the programmer's current name up again on every call, so renaming it to an
    // unregistered name makes Modes raise the invalid-select error.
    p->SetName("NOT-REGISTERED");
    ExpectInvalidSelect([&] { p->Modes(); });
}

TEST_F(Registry, DoProgressCallsTheCallbackAndLetsAbortThrough)
{
    TISPUpdate p;
    EXPECT_NO_THROW(p.DoProgress(1, 2)); // no callback: nothing happens
    std::vector<std::pair<int, int>> calls;
    // An exception thrown by the callback propagates out of DoProgress. The call at position 3 is
    // still recorded before the throw.
    p.SetOnProgress([&](int pos, int total) {
        calls.emplace_back(pos, total);
        if (pos == 3)
            throw EAbortOp("Operation Aborted");
    });
    p.DoProgress(0, 10);
    EXPECT_THROW(p.DoProgress(3, 10), EAbortOp);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 10}, {3, 10}}));
}

TEST_F(Registry, OperationsNoClassImplementsRaiseAbstractError)
{
    auto p = CreateProgrammer(0);
    // Each of these base operations throws EAbstractError on the TISPUpdate from index 0. The loop
    // reports the index of any call that returns instead.
    const std::vector<std::function<void()>> calls = {
        [&] { p->ZCommand(); },          [&] { p->TargetConnected(); },  [&] { p->SetSlowTarget(true); },
        [&] { p->ReleaseHardware(); },   [&] { p->VerifyFailed(); },     [&] { p->Reserved12(); },
        [&] { p->Reserved48(); },        [&] { p->SetSpeed(1, true); },
        [&] { p->ReleaseLines(); },      [&] { p->RestoreLines(); },     [&] { p->ReinitTarget(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " did not raise";
        } catch (const EAbstractError& e) {
            EXPECT_STREQ(e.what(), "Abstract Error");
        }
    }
    // the setter of the device is the one base operation with a body
    EXPECT_NO_THROW(p->SetDevice(nullptr));
}

TEST_F(Registry, IntelligentProgrammerOperationsAreFilledIn)
{
    // the intelligent programmer implements its operations; without a
    // device they say so, and without an installed dialog Setup changes nothing
    TSmartParallel s;
    EXPECT_TRUE(s.OptionsAvailable);
    EXPECT_TRUE(s.StatusAvailable);
    EXPECT_EQ(s.DataOutPin, 16);
    EXPECT_EQ(s.ResetPin, 1);
    THexList img;
    EXPECT_THROW(s.ProgramFlash(img), EISPException);
    EXPECT_NO_THROW(s.ShowOptions());
    // FirmwareName separates the two types: TSmartParallel gives a fixed name, while TISPUpdate
    // gives an empty string.
    EXPECT_EQ(s.FirmwareName(), "corvane");
    EXPECT_EQ(TISPUpdate().FirmwareName(), "");
}

TEST(PpdevPort, WithoutAPortNothingIsTouched)
{
    PpdevParallelPort port;
    // Port numbers are 1-based and device files are 0-based, so port 1 maps to parport0 and port 3
    // maps to parport2.
    EXPECT_EQ(PpdevParallelPort::DevicePath(1), "/dev/parport0");
    EXPECT_EQ(PpdevParallelPort::DevicePath(3), "/dev/parport2");
    EXPECT_EQ(port.SelectedPort(), 0);
    EXPECT_EQ(port.BaseAddress(), 0u);
    // With no port selected, acquiring fails instead of opening a device.
    EXPECT_FALSE(port.AcquirePort());
    port.SetPin(2, true); // remembered, though no port is selected
    EXPECT_TRUE(port.GetPin(2));
    port.SetPin(1, true);
    EXPECT_TRUE(port.GetPin(1));
    EXPECT_FALSE(port.GetPin(10)); // no port: inputs read low
    port.SetPin(0, true);          // outside 1..17: ignored
    EXPECT_FALSE(port.GetPin(18));
    // Without a port, the ECR reads as 0.
    EXPECT_EQ(port.ReadECR(), 0);
    // Closing a driver that was never opened leaves the port closed and raises nothing.
    port.CloseDriver();
    EXPECT_FALSE(port.IsOpen());
}
