// The fuse and lock commands against a recording programmer: what they send,
// in which order, their status lines, and the questions before dangerous bits.
#include "core/fuses/FuseOperations.h"

#include "core/base/ISPDefs.h"
#include "core/devices/DeviceObj.h"
#include "core/fuses/FuseModel.h"
#include "core/prog/ChipGate.h"
#include "core/prog/Hardware.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Programmer double that logs every hardware call, in order, into Calls and keeps the four bytes
// it was last given, so each read returns the last write. DetectDevice answers with the first
// signature of the device set by SetDevice, which lets the chip gate pass.
class RecordingProgrammer : public TISPProgrammer {
public:
    // The tests compare this list exactly, so both the order and the count of calls matter.
    std::vector<std::string> Calls;
    // Reads before any write return 0xFF, all bits one.
    uint8_t Low = 0xFF, High = 0xFF, Ext = 0xFF, Lock = 0xFF;

    // The selected device answers (the chip gate lets the writes through).
    std::string DetectDevice() override { return Call("DetectDevice"), Device->Signatures.at(0); }
    void ReinitTarget() override { Call("ReinitTarget"); }
    // The flag picks both the log prefix and the stored byte: extended goes to Ext and logs
    // "Ext=", otherwise it goes to Low and logs "Low=".
    void ProgramFuse(uint8_t value, bool extended) override
    {
        Call(extended ? "Ext=" + Hex(value) : "Low=" + Hex(value));
        (extended ? Ext : Low) = value;
    }
    void ProgramHighFuse(uint8_t value) override
    {
        Call("High=" + Hex(value));
        High = value;
    }
    void ProgramLockBits(uint8_t value) override
    {
        Call("Lock=" + Hex(value));
        Lock = value;
    }
    // The comma operator logs the call first and then yields the stored byte.
    uint8_t ReadFuse(bool extended) override { return Call("ReadFuse"), extended ? Ext : Low; }
    uint8_t ReadHighFuse() override { return Call("ReadHighFuse"), High; }
    uint8_t ReadLockBits() override { return Call("ReadLockBits"), Lock; }

private:
    void Call(const std::string& what) { Calls.push_back(what); }
    // Two upper-case hex digits, high nibble first, for example 0xE1 -> 'E' (14) and '1', giving
    // "E1".
    static std::string Hex(uint8_t v)
    {
        static const char* digits = "0123456789ABCDEF";
        return {digits[v >> 4], digits[v & 15]};
    }
};

// Frame double that records each status line with a "start: " or "end: " prefix and every question
// asked. It answers all questions with Answer and reports the warnings toggle from Warnings.
class RecordingFrame : public TFuseOperationsFrame {
public:
    std::vector<std::string> Lines;  // "start: ..." and "end: ..."
    std::vector<std::string> Questions;
    // Setting this to false stands for the warnings toggle being off, and the tests then expect no
    // question at all.
    bool Warnings = true;
    // One reply for every question of a run; true means Yes.
    bool Answer = true;
    int FuseTabShown = 0;

    void StartOp(const std::string& msg, const std::string&) override { Lines.push_back("start: " + msg); }
    // Every ending the operations report must carry a hint of exactly one space.
    void EndOp(const std::string& msg, const std::string& hint) override
    {
        Lines.push_back("end: " + msg);
        EXPECT_EQ(hint, " ");
    }
    void ShowFuseTab() override { ++FuseTabShown; }
    bool FuseWarnings() override { return Warnings; }
    bool Confirm(const std::string& text) override
    {
        Questions.push_back(text);
        return Answer;
    }
};

// Device is declared before Editor because Editor's initializer reads Device.FuseForm, and members
// are initialized in declaration order. The dereference of FindByName means the name must exist
// among the IspModes devices.
struct Bench {
    explicit Bench(const std::string& name)
        : Device(*DeviceList->FindByName(name, IspModes)), Editor(CreateFuseModel(Device.FuseForm))
    {
        Editor->LoadDevice(Device, IspModes);
        Programmer.SetDevice(&Device);
    }
    // The target holds references into the bench, so the bench must outlive every use of it.
    TFuseTarget Target() { return {Programmer, Device, *Editor, IspModes}; }

    const TDevice& Device;
    std::unique_ptr<TFuseEditorModel> Editor;
    RecordingProgrammer Programmer;
    RecordingFrame Frame;
};

}  // namespace

TEST(FuseOperations, ProgramFusesSendsLowHighExtendedAndRestartsTheTarget)
{
    Bench b("ATmega128");
    ProgramFuses(b.Frame, b.Target());
    // Detection comes before the writes, the order is low, high, extended, and the restart comes
    // last.
    EXPECT_EQ(b.Programmer.Calls,
              (std::vector<std::string>{"DetectDevice", "Low=E1", "High=99", "Ext=FD", "ReinitTarget"}));
    // The bits are the bytes just sent: E1 = 11100001, 99 = 10011001, FD = 11111101.
    EXPECT_EQ(b.Frame.Lines, (std::vector<std::string>{
                                 "start: Programming: Fuses",
                                 "end: Fuses: Programmed -  Fuses=11100001 HighFuses=10011001 ExtFuses=11111101"}));

    // Inside an auto-program run, which passed the chip gate: no detection, no restart.
    TChipScope run(b.Programmer);
    // Passing the gate and setting InAutoProgram makes ProgramFuses skip both detection and the
    // restart. Calls is cleared so that only this run is compared.
    run.Pass();
    b.Programmer.InAutoProgram = true;
    b.Programmer.Calls.clear();
    ProgramFuses(b.Frame, b.Target());
    EXPECT_EQ(b.Programmer.Calls, (std::vector<std::string>{"Low=E1", "High=99", "Ext=FD"}));
}

TEST(FuseOperations, ALowFuseOnlyDevice)
{
    Bench b("ATtiny12");
    ProgramFuses(b.Frame, b.Target());
    // A device with only a low fuse names only Fuses=, here 0x52 = 01010010.
    EXPECT_EQ(b.Frame.Lines.back(), "end: Fuses: Programmed -  Fuses=01010010");
    // The byte is set behind the editor's back, so the read line and the editor both showing
    // 11010010 prove they took it from the programmer.
    b.Programmer.Low = 0xD2;
    ReadFuses(b.Frame, b.Target());
    EXPECT_EQ(b.Frame.Lines.back(), "end: Fuses: Read Complete Low=11010010 ");
    EXPECT_EQ(b.Editor->Bits(TFuseByte::Low), "11010010");
    EXPECT_EQ(b.Frame.FuseTabShown, 1);
}

TEST(FuseOperations, UsbChipsWithoutJtagKeepSerialProgrammingAndAskForDangerousBits)
{
    // The AT90USB82/162 have the ATmega8U2's high fuse: DWEN is bit 7 and
    // RSTDISBL bit 6. Their default leaves both unprogrammed, and programming
    // either asks first.
    for (const char* name : {"AT90USB82", "AT90USB162"}) {
        SCOPED_TRACE(name);
        Bench b(name);
        ProgramFuses(b.Frame, b.Target());
        EXPECT_TRUE(b.Frame.Questions.empty());
        // 0xD9 = 11011001, so bits 7 and 6 are one and neither dangerous bit is programmed.
        EXPECT_EQ(b.Programmer.High, 0xD9);
        EXPECT_EQ(b.Programmer.Ext, 0xF4);

        // Compared with 11011001, this clears only bits 7 and 6.
        b.Editor->ApplyBits(TFuseByte::High, "00011001"); // DWEN and RSTDISBL programmed
        b.Frame.Answer = false;
        ProgramFuses(b.Frame, b.Target());
        // On these chips DWEN is asked about before RSTDISBL, because bit 7 comes before bit 6.
        // After a No the high fuse stays at 0xD9.
        EXPECT_EQ(b.Frame.Questions, (std::vector<std::string>{DwenQuestion, RstdisblQuestion}));
        EXPECT_EQ(b.Programmer.High, 0xD9);
    }
}

TEST(FuseOperations, QuestionsBeforeDangerousBits)
{
    Bench b("ATmega88");
    // Compared with the default 0xDF = 11011111, this clears bits 7 and 6.
    b.Editor->ApplyBits(TFuseByte::High, "00011111");  // RSTDISBL and DWEN programmed
    b.Frame.Answer = false;
    ProgramFuses(b.Frame, b.Target());
    // Here RSTDISBL is asked about first, the opposite order to the USB chips above.
    EXPECT_EQ(b.Frame.Questions, (std::vector<std::string>{RstdisblQuestion, DwenQuestion}));
    EXPECT_EQ(b.Programmer.High, 0xDF);
    // A No also puts the editor's bits back to what the chip holds.
    EXPECT_EQ(b.Editor->Bits(TFuseByte::High), "11011111");

    // Yes sends them; with the toggle off nothing is asked.
    b.Editor->ApplyBits(TFuseByte::High, "00011111");
    b.Frame.Answer = true;
    ProgramFuses(b.Frame, b.Target());
    // A Yes sends the byte unchanged: 00011111 = 0x1F.
    EXPECT_EQ(b.Programmer.High, 0x1F);
    b.Frame.Questions.clear();
    b.Frame.Warnings = false;
    ProgramFuses(b.Frame, b.Target());
    EXPECT_TRUE(b.Frame.Questions.empty());
    EXPECT_EQ(b.Programmer.High, 0x1F);
}

TEST(FuseOperations, AReservedClockIsNeverSentWithoutAYes)
{
    // Only the first ISP-usable device with the general (fekMega128) editor whose clock list
    // mentions "Reserved" is tried. The test fails if the list holds no such device.
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        if (!d.UsableWith(IspModes) || d.FuseForm != fekMega128 || d.ClockSourceText.find("Reserved") == std::string::npos)
            continue;
        Bench b(d.Name);
        TFuseControl clock;
        for (const TFuseControl& c : b.Editor->Controls())
            if (c.Name == "ClockSource")
                clock = c;
        // Linear search for the first reserved clock choice. The assert stops the test when none
        // is found.
        size_t reserved = 0;
        while (reserved < clock.Items.size() && !IsReservedChoice(clock.Items[reserved]))
            ++reserved;
        ASSERT_LT(reserved, clock.Items.size());
        b.Editor->Choose("ClockSource", static_cast<int>(reserved));
        b.Frame.Answer = false;
        // A No throws before anything is sent, not even detection, so the question comes first.
        EXPECT_THROW(ProgramFuses(b.Frame, b.Target()), EISPException);
        EXPECT_EQ(b.Frame.Questions.size(), 1u);
        EXPECT_TRUE(b.Programmer.Calls.empty()) << d.Name;
        b.Frame.Answer = true;
        ProgramFuses(b.Frame, b.Target());
        // A Yes lets the whole command run: detection, three fuse writes and the restart, as in
        // the first test.
        EXPECT_EQ(b.Programmer.Calls.size(), 5u) << d.Name;
        return;
    }
    FAIL() << "no general-editor device with a reserved clock line";
}

TEST(FuseOperations, AnUnlistedClockIsNeverSentWithoutAYes)
{
    Bench b("ATmega88");
    // 0x61. Its low four bits, 0001, are a clock selection the ATmega88's list lacks, and the
    // message quotes them as "0001 : not in this device's list".
    b.Editor->ApplyBits(TFuseByte::Low, "01100001");
    b.Frame.Answer = false;
    try {
        ProgramFuses(b.Frame, b.Target());
        // Reached only if ProgramFuses returned without throwing.
        ADD_FAILURE() << "programmed";
    } catch (const EISPException& e) {
        EXPECT_EQ(e.Message, "Fuses: Not Programmed - the clock source \"0001 : not in this device's list\" is not "
                             "a clock source of the ATmega88");
    }
    ASSERT_EQ(b.Frame.Questions.size(), 1u);
    EXPECT_EQ(b.Frame.Questions[0], "The clock source \"0001 : not in this device's list\" is not a clock source of "
                                    "the ATmega88: the device may not run with it.\n\nProgram the fuses with this "
                                    "clock source anyway?");
    EXPECT_TRUE(b.Programmer.Calls.empty());
    b.Frame.Answer = true;
    ProgramFuses(b.Frame, b.Target());
    // After a Yes the unlisted value goes out as it is.
    EXPECT_EQ(b.Programmer.Low, 0x61);
}

TEST(FuseOperations, LockBits)
{
    Bench b("ATmega128");
    // Choice 2 of LB gives 0xFC = 11111100.
    b.Editor->Choose("LB", 2);
    ProgramLockBits(b.Frame, b.Target());
    EXPECT_EQ(b.Programmer.Lock, 0xFC);
    EXPECT_EQ(b.Frame.Lines.back(), "end: Lockbits: Programming Complete - Lockbits=11111100");
    // The editor is reset first, so the read line can only carry the programmer's byte.
    b.Editor->Choose("LB", 0);
    ReadLockBits(b.Frame, b.Target());
    EXPECT_EQ(b.Frame.Lines.back(), "end: Lockbits: Read Complete- Lockbits=11111100");

    // AT90S8515: programmable, not readable.
    Bench old("AT90S8515");
    // Choice 1 gives 0xFD = 11111101.
    old.Editor->Choose("SecuritySelector", 1);
    ProgramLockBits(old.Frame, old.Target());
    EXPECT_EQ(old.Programmer.Lock, 0xFD);
    ReadLockBits(old.Frame, old.Target());
    EXPECT_EQ(old.Frame.Lines.back(), "end: Lockbits: Read Complete");
    // The read sends no call at all, not even detection. Only the programming's two calls appear.
    EXPECT_EQ(old.Programmer.Calls, (std::vector<std::string>{"DetectDevice", "Lock=FD"}));

    // A device whose lock bits cannot be programmed: nothing at all.
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        if (d.UsableWith(IspModes) && !d.HasFeature(IspModes, dfLockBitsProgrammable)) {
            Bench none(d.Name);
            ProgramLockBits(none.Frame, none.Target());
            EXPECT_TRUE(none.Frame.Lines.empty());
            EXPECT_TRUE(none.Programmer.Calls.empty());
            break;
        }
    }
}

TEST(FuseOperations, LockModesThatStopReadingOrWritingAreAskedAbout)
{
    // (device, control, choice, the mode the question names; empty: no question)
    struct Case {
        const char* Device;
        const char* Control;
        int Choice;
        std::string Mode;
    } cases[] = {
        {"ATmega128", "LB", 0, ""},
        {"ATmega128", "LB", 1, "Mode 2 (No Further Writes)"},
        {"ATmega128", "LB", 2, "Mode 3 (No Further Reads or Writes)"},
        {"ATmega128", "BootBlockB0", 2, ""},  // boot-block modes only bind the device's own code
        {"ATmega128", "BootBlockB1", 3, ""},
        {"AT90S8515", "SecuritySelector", 1, "Mode 2 (No Further Writes)"},
        {"AT90S8515", "SecuritySelector", 2, "Mode 3 (No Further Reads or Writes)"},
        {"ATtiny12", "SecuritySelector", 0, ""},
        {"ATtiny12", "SecuritySelector", 2, "Mode 3 (No Further Reads or Writes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Device) + " " + c.Control + " " + std::to_string(c.Choice));
        Bench b(c.Device);
        b.Editor->Choose(c.Control, c.Choice);
        const std::string question = LockBitsQuestion(*b.Editor);
        if (c.Mode.empty()) {
            EXPECT_EQ(question, "");
            continue;
        }
        // rfind at position 0 returning 0 is a prefix test on the question.
        EXPECT_EQ(question.rfind("Are you sure you want to program the Lockbits in " + c.Mode + "?\n\n", 0), 0u)
            << question;
        // A No sends nothing and fails the command; with the toggle off nothing is asked.
        b.Frame.Answer = false;
        // A No throws and sends nothing.
        EXPECT_THROW(ProgramLockBits(b.Frame, b.Target()), EISPException);
        EXPECT_EQ(b.Frame.Questions, std::vector<std::string>{question});
        EXPECT_TRUE(b.Programmer.Calls.empty());
        b.Frame.Questions.clear();
        b.Frame.Warnings = false;
        ProgramLockBits(b.Frame, b.Target());
        EXPECT_TRUE(b.Frame.Questions.empty());
        // Detection and the lock write.
        EXPECT_EQ(b.Programmer.Calls.size(), 2u);  // detect, lock
    }

    // LB2 programmed alone is no mode of the list, and locks all the same.
    Bench b("ATmega128");
    // Bit 1, LB2, is zero and bit 0, LB1, is one.
    b.Editor->ApplyBits(TFuseByte::Lock, "11111101");
    EXPECT_EQ(LockBitsQuestion(*b.Editor).rfind("Are you sure you want to program the Lockbits in LB2 alone (not a "
                                                "lock mode)?\n\nThe device will refuse any further reading and "
                                                "programming of its Flash",
                                                0),
              0u)
        << LockBitsQuestion(*b.Editor);
}
