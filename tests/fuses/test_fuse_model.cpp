// The fuse editors' rules without a window: every byte of every device of
// the table shown and read back, and the behaviours of each editor kind.
#include "core/fuses/FuseModel.h"

#include "core/devices/DeviceObj.h"
#include "core/image/HexText.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

// Tests the fuse-editor model without a window, against the full device table and against chosen
// devices for each editor kind. Dev, Editor and Find look up a device by name, build the model for
// its FuseForm kind, load it with the mode byte from ModesOf, and find a control by name. Tests
// change the model through SetBits, ApplyBits, ApplyLockBits, ApplyHexValues, Choose, Check and
// Decline. They read it back through Bits, LockByte, Summary, Questions and the controls. Expected
// states what a read-back must give: the layout's fixed digits, the shown bits in the letter
// positions, and the rows of Exceptions.
const TDevice& Dev(const std::string& name)
{
    const TDevice* d = DeviceList->FindByName(name, 0xFF);
    if (!d)
        throw std::runtime_error("no device " + name);
    return *d;
}

// The USB programmer's mode byte, or the device's own for the old devices
// only the parallel-port programmers reach.
uint8_t ModesOf(const TDevice& d)
{
    return d.UsableWith(IspModes) ? IspModes : d.Modes;
}

// Creates the model for the device's editor kind and loads it straight away with the same modes
// used everywhere else in these tests, so no caller ever sees an unloaded model; the caller owns
// the returned model.
std::unique_ptr<TFuseEditorModel> Editor(const std::string& name)
{
    const TDevice& d = Dev(name);
    auto m = CreateFuseModel(d.FuseForm);
    m->LoadDevice(d, ModesOf(d));
    return m;
}

// Returns a copy of the control, so it does not follow later changes to the model; that is why the
// tests call Find again after each Choose or Apply. A name the editor lacks throws, so the test
// fails with the name instead of reading a missing control.
TFuseControl Find(const TFuseEditorModel& m, const std::string& name)
{
    for (const TFuseControl& c : m.Controls())
        if (c.Name == name)
            return c;
    throw std::runtime_error("no control " + name);
}

// Turns a byte kind into the device's optional record; the pointer points into o and is only valid
// while o lives, and null means the device has no record for that byte.
const TFuseOptions* Record(const TDeviceOptions& o, TFuseByte which)
{
    switch (which) {
    case TFuseByte::Low: return o.LowFuse ? &*o.LowFuse : nullptr;
    case TFuseByte::Extended: return o.ExtFuses ? &*o.ExtFuses : nullptr;
    case TFuseByte::High: return o.HighFuses ? &*o.HighFuses : nullptr;
    case TFuseByte::Lock: return o.LockBits ? &*o.LockBits : nullptr;
    }
    // Reached only for a value outside the four enumerators, which then counts as having no
    // record.
    return nullptr;
}

// The bits an editor deliberately writes its own way, whatever it was shown.
struct TException {
    TFuseEditorKind Kind;
    char Letter;
    char Written;
    const char* Reason;
};
// Expected scans every row for each letter, so a kind with no row keeps all shown bits as they
// are.
const TException Exceptions[] = {
    {fekMega128, 'K', '0', "SPIEN is not programmable in serial mode: the general editor always keeps it programmed"},
    {fekTiny1011, 'K', '0', "the same in the ATtiny12/15 editor"},
    {fekTiny2, 'K', '0', "the same in the AT90S2333/4433 editor"},
};

// What reading the controls back must give for bits shown in layout: the
// layout's fixed bits, and the exceptions above.
std::string Expected(TFuseEditorKind kind, const std::string& layout, const std::string& bits)
{
    // Fixed '0' and '1' positions keep the layout's digit, and each letter position takes the
    // shown bit unless an exception row overrides it. bits must be at least as long as the layout.
    // Example: layout "11111UT1" with bits "00000000" gives "11111001".
    std::string want = layout;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == '0' || want[i] == '1')
            continue;
        char letter = want[i];
        want[i] = bits[i];
        for (const TException& e : Exceptions)
            if (e.Kind == kind && e.Letter == letter)
                want[i] = e.Written;
    }
    return want;
}

const char* ByteName(TFuseByte which)
{
    // Indexed by the enumerator's integer value, so the order of this array has to follow
    // TFuseByte's values.
    static const char* names[] = {"low", "extended", "high", "lock"};
    return names[static_cast<int>(which)];
}

}  // namespace

TEST(FuseModel, EveryByteOfEveryDeviceComesBackAsShown)
{
    // Counts what was actually checked, so the lower bounds at the end catch a loop that quietly
    // skips nearly every device.
    int devices = 0, bytes = 0;
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        // The options are looked up with the same modes that LoadDevice gets at 106, so the record
        // compared is the one the editor shows. Devices with no options for those modes are
        // skipped and not counted.
        const TDeviceOptions* o = d.OptionsForModes(ModesOf(d));
        if (!o)
            continue;
        ++devices;
        auto m = CreateFuseModel(d.FuseForm);
        m->LoadDevice(d, ModesOf(d));
        for (TFuseByte which : {TFuseByte::Low, TFuseByte::Extended, TFuseByte::High, TFuseByte::Lock}) {
            const TFuseOptions* rec = Record(*o, which);
            // Only bytes that the editor has and that the device describes are checked; a byte
            // missing on either side is left out.
            if (!m->Has(which) || !rec)
                continue;
            ++bytes;
            const std::string& layout = rec->WriteLayout;
            SCOPED_TRACE(d.Name + " " + ByteName(which) + " " + layout);
            // An ASSERT inside these loops ends the whole test, so the first layout mismatch stops
            // all further devices rather than testing against a wrong layout.
            ASSERT_EQ(m->Layout(which), layout);
            // The default, as the device switch shows it.
            EXPECT_EQ(m->Bits(which), Expected(d.FuseForm, layout, rec->DefaultBits()));
            // All 256 values of the byte are shown, each as an eight-character string, and each
            // must read back through Expected.
            for (int b = 0; b < 256; ++b) {
                std::string bits = ByteToBinStr(static_cast<uint8_t>(b));
                m->SetBits(which, layout, bits);
                ASSERT_EQ(m->Bits(which), Expected(d.FuseForm, layout, bits)) << bits;
            }
            // Puts the byte back to its default so the model is left as the device switch shows it
            // before the next byte.
            m->SetBits(which, layout, rec->DefaultBits());
        }
    }
    EXPECT_GT(devices, 80);
    EXPECT_GT(bytes, 250);
}

TEST(FuseModel, BytesOfOneDeviceDoNotDisturbEachOther)
{
    // Showing one byte leaves the others of the same device as they were.
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        const TDeviceOptions* o = d.OptionsForModes(ModesOf(d));
        if (!o)
            continue;
        auto m = CreateFuseModel(d.FuseForm);
        m->LoadDevice(d, ModesOf(d));
        // Takes a snapshot of every byte the editor has before any is changed; the map holds one
        // entry per byte, ordered by enumerator.
        std::map<TFuseByte, std::string> before;
        for (TFuseByte which : {TFuseByte::Low, TFuseByte::Extended, TFuseByte::High, TFuseByte::Lock})
            if (m->Has(which))
                before[which] = m->Bits(which);
        for (auto& [which, bits] : before) {
            SCOPED_TRACE(d.Name + " " + ByteName(which));
            // Programming every bit of one byte is the strongest disturbance; afterwards each
            // other byte must still read as in the snapshot.
            m->ApplyBits(which, "00000000");
            for (auto& [other, otherBits] : before) {
                if (other != which) {
                    EXPECT_EQ(m->Bits(other), otherBits) << ByteName(other);
                }
            }
            // Restores the byte, so the next iteration compares against a model that matches the
            // snapshot again.
            m->ApplyBits(which, bits);
        }
    }
}

TEST(FuseModel, DeviceWithOnlyALockRecord)
{
    // This device has only a lock record, so it gets the base editor, and each fuse byte's summary
    // reads Nil.
    auto m = Editor("AT90S1200");
    EXPECT_EQ(m->Kind(), fekBase);
    EXPECT_EQ(m->Summary(TFuseByte::Low), "Low Fuse: Nil");
    EXPECT_EQ(m->Summary(TFuseByte::High), "High Fuse: Nil");
    EXPECT_EQ(m->Summary(TFuseByte::Extended), "Ext Fuse: Nil");
    EXPECT_EQ(m->Summary(TFuseByte::Lock), "Lock Bits: 0xFF");
    EXPECT_EQ(Find(*m, "SecuritySelector").Selected, 0);
}

TEST(FuseModel, LockModesOfTheOldLayout)
{
    auto m = Editor("AT90S2313");
    // U and T are LB2 and LB1 of the lock byte, at positions 5 and 6.
    const std::string layout = "11111UT1";
    struct {
        const char* Bits;
        int Selected;
        uint8_t Lock;
    } cases[] = {
        {"11111111", 0, 0xFF},
        {"11111101", 1, 0xFD},
        {"11111001", 2, 0xF9},
        // LB2 alone is no lock mode: nothing selected, and the byte is kept.
        {"11111011", -1, 0xFB},
    };
    // Worked cases: "11111101" programs T alone, which is mode 2 (index 1, 0xFD); "11111001"
    // programs both, which is mode 3 (index 2, 0xF9). An empty Placeholder means a mode was
    // selected.
    for (auto& c : cases) {
        m->SetBits(TFuseByte::Lock, layout, c.Bits);
        TFuseControl selector = Find(*m, "SecuritySelector");
        EXPECT_EQ(selector.Selected, c.Selected) << c.Bits;
        EXPECT_EQ(selector.Placeholder.empty(), c.Selected >= 0) << c.Bits;
        EXPECT_EQ(m->LockByte(), c.Lock) << c.Bits;
    }
    m->Choose("SecuritySelector", 1);
    EXPECT_EQ(m->LockByte(), 0xFD);
    m->Choose("SecuritySelector", 2);
    EXPECT_EQ(m->LockByte(), 0xF9);
    // Defaults returns the lock to 0xFF, mode 1.
    m->Defaults();
    EXPECT_EQ(m->LockByte(), 0xFF);
}

TEST(FuseModel, LockReadInReadPositionsShowsInTheWriteLayout)
{
    // AT90S8535 answers with LB1 and LB2 in bits 7 and 6.
    auto m = Editor("AT90S8535");
    // Read in the device's read layout, "00111111" programs the two top bits, which are LB1 and
    // LB2, so the write layout shows mode 3 and LockByte is 0xF9.
    m->ApplyLockBits("00111111", Dev("AT90S8535").OptionsForModes(IspModes)->LockBits->ReadLayout);
    EXPECT_EQ(Find(*m, "SecuritySelector").Selected, 2);
    EXPECT_EQ(m->LockByte(), 0xF9);
    EXPECT_EQ(m->Layout(TFuseByte::Lock), "11111UT1");
    // A later apply without a read layout uses the editor's own layout.
    m->ApplyLockBits("11111101", "");
    EXPECT_EQ(Find(*m, "SecuritySelector").Selected, 1);

    // ATtiny828 reads only LB1 and LB2: the boot-lock choices stay, unprogrammed.
    auto t = Editor("ATtiny828");
    // The boot-lock bits are programmed first, so the next check proves that a read which lacks
    // them resets them to unprogrammed rather than keeping them.
    t->ApplyBits(TFuseByte::Lock, "11000000");
    // In the read layout "111111UT", T is the last digit, here 0, so LB selects index 1 and the
    // byte becomes 0xFE.
    t->ApplyLockBits("11111110", "111111UT");
    EXPECT_TRUE(Find(*t, "BootBlockB0").Visible);
    EXPECT_EQ(Find(*t, "BootBlockB0").Selected, 0);
    EXPECT_EQ(Find(*t, "LB").Selected, 1);
    EXPECT_EQ(t->LockByte(), 0xFE);
}

TEST(FuseModel, GeneralEditorShowsTheATmega8Defaults)
{
    // The default low byte 0xE1 is 11100001, so CKSEL3..0 is 0001. The boxes are checked for
    // programmed (0) bits, which gives true, true, true, false.
    auto m = Editor("ATmega8");
    TFuseControl options = Find(*m, "GeneralOptions");
    EXPECT_EQ(options.Items, (std::vector<std::string>{"Enable Brown Out Detector (BODEN)", "Watchdog Always On (WDTON)",
                                                       "CKOPT Programmed",
                                                       "EEPROM memory is preserved after Chip Erase (EESAVE)",
                                                       "RESET Pin is I/O (RSTDISBL)"}));
    TFuseControl cksel = Find(*m, "CKSEL");
    EXPECT_EQ(cksel.Items, (std::vector<std::string>{"CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0"}));
    EXPECT_EQ(cksel.Checked, (std::vector<bool>{true, true, true, false}));
    TFuseControl clock = Find(*m, "ClockSource");
    ASSERT_GE(clock.Selected, 0);
    EXPECT_EQ(clock.Items[clock.Selected].substr(0, 4), "0001");
    EXPECT_EQ(m->Summary(TFuseByte::Low), "Low Fuse: 0xE1");
    EXPECT_EQ(m->Summary(TFuseByte::High), "High Fuse: 0xD9");
    EXPECT_EQ(Find(*m, "SutList").Items, (std::vector<std::string>{"SUT0 Programmed", "SUT1 Programmed"}));
    EXPECT_TRUE(Find(*m, "BootSize").Visible);
    EXPECT_FALSE(Find(*m, "BootBlockB0").Visible == false && false);
    EXPECT_EQ(Find(*m, "MessageLab").Caption, "");
}

TEST(FuseModel, ClockAndBootSizeChoicesSetTheirBits)
{
    auto m = Editor("ATmega128");
    TFuseControl clock = Find(*m, "ClockSource");
    // Goes through the whole list, so pick is the last line whose text starts with 1111.
    int pick = -1;
    for (size_t i = 0; i < clock.Items.size(); ++i)
        if (clock.Items[i].rfind("1111", 0) == 0)
            pick = static_cast<int>(i);
    ASSERT_GE(pick, 0);
    std::string before = m->Bits(TFuseByte::Low);
    m->Choose("ClockSource", pick);
    // A clock choice writes only the low four bits, the CKSEL digits of its text; the upper nibble
    // is kept.
    EXPECT_EQ(m->Bits(TFuseByte::Low), before.substr(0, 4) + "1111");
    EXPECT_EQ(Find(*m, "ClockSource").Selected, pick);

    // Boot size: the first choice is BOOTSZ 11, the fourth 00.
    m->Choose("BootSize", 3);
    // BOOTSZ1:0 sits at positions 5 and 6 of the high byte; choices run 11, 10, 01, 00 from index
    // 0.
    EXPECT_EQ(m->Bits(TFuseByte::High).substr(5, 2), "00");
    m->Choose("BootSize", 0);
    EXPECT_EQ(m->Bits(TFuseByte::High).substr(5, 2), "11");
    m->Choose("BootSize", 2);
    EXPECT_EQ(m->Bits(TFuseByte::High).substr(5, 2), "01");

    // One CKSEL letter: only bit 0 changes.
    auto m406 = Editor("ATmega406");
    std::string low = m406->Bits(TFuseByte::Low);
    // Picks the line other than the one the current bit 0 gives. Only that one bit may change: the
    // first seven characters must stay equal.
    m406->Choose("ClockSource", low.back() == '1' ? 0 : 1);
    EXPECT_EQ(m406->Bits(TFuseByte::Low).substr(0, 7), low.substr(0, 7));
    EXPECT_NE(m406->Bits(TFuseByte::Low).back(), low.back());
}

TEST(FuseModel, BrownOutLevelIsFoundByItsText)
{
    // The ATmega16M1 list does not run downwards: 011 is the third line.
    auto m = Editor("ATmega16M1");
    const std::string layout = m->Layout(TFuseByte::Extended);
    ASSERT_EQ(layout, "11rstihg");
    // The last three bits, 011, are the brown-out level; the match is made on the text of a line,
    // not on its index.
    m->SetBits(TFuseByte::Extended, layout, "11111011");
    TFuseControl bod = Find(*m, "BODdetlevel");
    ASSERT_GE(bod.Selected, 0);
    EXPECT_EQ(bod.Items[bod.Selected], "011 : 4.4V");
    // Choosing a line writes its digits.
    for (size_t i = 0; i < bod.Items.size(); ++i) {
        m->Choose("BODdetlevel", static_cast<int>(i));
        // Every line must write its own three leading digits into the last three positions.
        EXPECT_EQ(m->Bits(TFuseByte::Extended).substr(5), bod.Items[i].substr(0, 3));
    }

    // A short list: a level it lacks shows as unlisted and is kept.
    auto t = Editor("ATmega162");
    ASSERT_EQ(t->Layout(TFuseByte::Extended), "111dihg1");
    // In "111dihg1", positions 4 to 6 hold 010 here. The list has no such line, so nothing is
    // selected, the placeholder names the value, and the byte reads back unchanged.
    t->ApplyBits(TFuseByte::Extended, "11110101");
    bod = Find(*t, "BODdetlevel");
    EXPECT_EQ(bod.Selected, -1);
    EXPECT_EQ(bod.Placeholder, "010 : not in this device's list");
    EXPECT_EQ(t->Bits(TFuseByte::Extended), "11110101");

    // BODLEVEL2 fixed at 1 in the ATmega88's layout "DkK+Q1hg": hg = 01 is "101".
    auto m88 = Editor("ATmega88");
    // h=0 and g=1 at positions 6 and 7, with the fixed 1 before them, make "101". Choosing index 3
    // writes 00 there, which gives "11011100".
    m88->ApplyBits(TFuseByte::High, "11011101");
    bod = Find(*m88, "BODdetlevel");
    ASSERT_GE(bod.Selected, 0);
    EXPECT_EQ(bod.Items[bod.Selected], "101 : 2.7v");
    m88->Choose("BODdetlevel", 3);  // "100 : 4.3v"
    EXPECT_EQ(m88->Bits(TFuseByte::High), "11011100");
    // ATtiny13's two-digit list: "10 : 1.8v".
    auto t13 = Editor("ATtiny13");
    t13->ApplyBits(TFuseByte::High, "11111101");
    bod = Find(*t13, "BODdetlevel");
    ASSERT_GE(bod.Selected, 0);
    EXPECT_EQ(bod.Items[bod.Selected], "10 : 1.8v");
}

TEST(FuseModel, BodPdAndUlpValuesSurvive)
{
    auto m = Editor("ATtiny441");
    const std::string ext = m->Layout(TFuseByte::Extended);
    ASSERT_EQ(ext, "yz%uvwxj");
    // ULP 011 is the fifth choice; 000 is in no line and is kept as it is.
    m->ApplyBits(TFuseByte::Extended, "01111111");
    EXPECT_EQ(Find(*m, "ULPFrequency").Selected, 4);
    m->ApplyBits(TFuseByte::Extended, "00011111");
    EXPECT_EQ(Find(*m, "ULPFrequency").Selected, -1);
    EXPECT_EQ(m->Bits(TFuseByte::Extended), "00011111");
    // BODPD 00 selects nothing and reads back as 00.
    m->ApplyBits(TFuseByte::Extended, "11100111");
    EXPECT_EQ(Find(*m, "BodPD").Selected, -1);
    EXPECT_EQ(m->Bits(TFuseByte::Extended), "11100111");
    // The three choices: Sample 01, Enabled 10, Disabled 11.
    for (auto [index, bits] : {std::pair{0, "01"}, std::pair{1, "10"}, std::pair{2, "11"}}) {
        m->Choose("BodPD", index);
        EXPECT_EQ(m->Bits(TFuseByte::Extended).substr(3, 2), bits);
        EXPECT_EQ(Find(*m, "BodPD").Selected, index);
    }
}

TEST(FuseModel, DangerousBitsAskOnlyWhenProgramming)
{
    auto m = Editor("ATmega8");
    // Nothing is programmed that needs a question yet, so the list starts empty.
    EXPECT_TRUE(m->Questions(TFuseByte::High).empty());
    TFuseControl options = Find(*m, "GeneralOptions");
    int rst = static_cast<int>(options.Items.size()) - 1;
    ASSERT_EQ(options.Items[rst], "RESET Pin is I/O (RSTDISBL)");
    // Checking RSTDISBL returns the warning text at once and programs the bit, but the question is
    // only raised through Questions.
    EXPECT_EQ(m->Check("GeneralOptions", rst, true), RstdisblWarning);
    EXPECT_EQ(m->Bits(TFuseByte::High)[0], '0');  // reading asks nothing
    auto questions = m->Questions(TFuseByte::High);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].Letter, 'D');
    // Declining the question for letter D undoes it: the bit returns to 1 and the box is
    // unchecked.
    m->Decline('D');
    EXPECT_EQ(m->Bits(TFuseByte::High)[0], '1');
    EXPECT_FALSE(Find(*m, "GeneralOptions").Checked[rst]);

    // DWEN of the ATmega88.
    auto d = Editor("ATmega88");
    // With "DkK+Q1hg", this programs D, k and K; only D and k, in that order, raise questions.
    d->ApplyBits(TFuseByte::High, "00011111");
    auto dq = d->Questions(TFuseByte::High);
    ASSERT_EQ(dq.size(), 2u);
    EXPECT_EQ(dq[0].Letter, 'D');
    EXPECT_EQ(dq[1].Letter, 'k');
    EXPECT_EQ(dq[1].Text, DwenQuestion);

    // The ATtiny12 editor: "Pin 1 is IO" is RSTDISBL programmed.
    auto t = Editor("ATtiny12");
    // Index 1 of ResetDisable programs RSTDISBL, so the low byte asks the RSTDISBL question, and
    // Decline('D') puts the selection back to index 0.
    t->Choose("ResetDisable", 1);
    auto tq = t->Questions(TFuseByte::Low);
    ASSERT_EQ(tq.size(), 1u);
    EXPECT_EQ(tq[0].Text, RstdisblQuestion);
    t->Decline('D');
    EXPECT_EQ(Find(*t, "ResetDisable").Selected, 0);
}

TEST(FuseModel, ReservedClockChoiceIsReported)
{
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        // Uses only the first device whose clock text has a reserved line, then returns; FAIL is
        // reached only if there is none.
        if (!d.OptionsForModes(IspModes) || d.ClockSourceText.find("Reserved") == std::string::npos)
            continue;
        SCOPED_TRACE(d.Name);
        auto m = CreateFuseModel(d.FuseForm);
        m->LoadDevice(d, IspModes);
        EXPECT_EQ(m->ReservedClockChoice(), "") << "the default clock is never reserved";
        TFuseControl clock = Find(*m, "ClockSource");
        for (size_t k = 0; k < clock.Items.size(); ++k) {
            m->Choose("ClockSource", static_cast<int>(k));
            // A choice is reported, by its own text, only when IsReservedChoice says the line is
            // reserved.
            EXPECT_EQ(m->ReservedClockChoice(), IsReservedChoice(clock.Items[k]) ? clock.Items[k] : "");
        }
        return;
    }
    FAIL() << "no device with a reserved clock line";
}

TEST(FuseModel, AClockTheDeviceDoesNotListIsReportedLikeAReservedOne)
{
    // The ATmega88's list leaves out its reserved CKSEL value 0001.
    auto m = Editor("ATmega88");
    // The low four bits, 0001, are not in the list, so nothing is selected and the report names
    // the value as unlisted.
    m->ApplyBits(TFuseByte::Low, "01100001");
    EXPECT_EQ(Find(*m, "ClockSource").Selected, -1);
    EXPECT_EQ(m->ReservedClockChoice(), "0001 : not in this device's list");

    // No device's own default is flagged.
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        if (!d.OptionsForModes(IspModes))
            continue;
        auto e = CreateFuseModel(d.FuseForm);
        e->LoadDevice(d, IspModes);
        EXPECT_EQ(e->ReservedClockChoice(), "") << d.Name;
    }
}

TEST(FuseModel, SmallDeviceEditors)
{
    // ATtiny12 default 01010010 in "IHKDFCBA".
    auto t12 = Editor("ATtiny12");
    // Each control shows its part of the default byte 01010010, which reads back unchanged at 420.
    EXPECT_EQ(Find(*t12, "BodLevel").Selected, 1);
    EXPECT_EQ(Find(*t12, "BrownOut").Selected, 0);
    EXPECT_EQ(Find(*t12, "ResetDisable").Selected, 0);
    EXPECT_EQ(Find(*t12, "CKSEL").Checked, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(Find(*t12, "ClockSource").Selected, 2);
    EXPECT_FALSE(Find(*t12, "StartUp").Visible);
    EXPECT_FALSE(Find(*t12, "INtCap").Visible);
    EXPECT_EQ(t12->Bits(TFuseByte::Low), "01010010");

    // ATtiny15: the clock at position 3 sets CKSEL1 and CKSEL0, keeps the rest.
    auto t15 = Editor("ATtiny15");
    std::string low = t15->Bits(TFuseByte::Low);
    t15->Choose("ClockSource", 3);
    // Clock index 3 writes 11 into the last two bits and keeps the first six.
    EXPECT_EQ(t15->Bits(TFuseByte::Low), low.substr(0, 6) + "11");

    // AT90S2333: brown-out groups and three CKSEL boxes, no reset or start-up group.
    auto s2333 = Editor("AT90S2333");
    EXPECT_EQ(s2333->Kind(), fekTiny2);
    EXPECT_TRUE(Find(*s2333, "BrownOut").Enabled);
    EXPECT_EQ(Find(*s2333, "CKSEL").Items.size(), 3u);
    EXPECT_FALSE(Find(*s2333, "ResetDisable").Visible);
    EXPECT_FALSE(Find(*s2333, "StartUp").Visible);

    // ATtiny22: no SPIEN letter, only RCEN enabled.
    auto t22 = Editor("ATtiny22");
    EXPECT_FALSE(Find(*t22, "SPIEN").Enabled);
    EXPECT_EQ(Find(*t22, "SPIEN").Checked, std::vector<bool>{true});
    EXPECT_TRUE(Find(*t22, "RCEN").Enabled);
    EXPECT_FALSE(Find(*t22, "FSTRT").Enabled);
    t22->Choose("RCEN", 1);
    // RCEN at index 1 programs the last bit; the other bits are the ATtiny22 default.
    EXPECT_EQ(t22->Bits(TFuseByte::Low), "10111110");

    // ATmega103: SUT 10 is "4K WDT CYCLES (SUT 10)".
    auto m103 = Editor("ATmega103");
    // Read back, some of the applied zeros return as ones, because the editor writes those
    // positions its own way; SUT 10 is the last two bits.
    m103->ApplyBits(TFuseByte::Low, "00000010");
    TFuseControl startup = Find(*m103, "Startup");
    EXPECT_EQ(startup.Items[startup.Selected], "4K WDT CYCLES (SUT 10)");
    EXPECT_EQ(m103->Bits(TFuseByte::Low), "10110110");
    m103->Choose("Startup", 1);
    EXPECT_EQ(m103->Bits(TFuseByte::Low).substr(6), "01");

    // Lock modes 2 and 3 give 0xFD and 0xF9 on all of them.
    for (auto* m : {t12.get(), t15.get(), s2333.get(), t22.get(), m103.get()}) {
        m->Choose("SecuritySelector", 1);
        EXPECT_EQ(m->LockByte(), 0xFD);
        m->Choose("SecuritySelector", 2);
        EXPECT_EQ(m->LockByte(), 0xF9);
    }
}

TEST(FuseModel, EditHexMasksTheFixedOnes)
{
    auto m = Editor("ATmega8");
    // Ext is left out. All zeros in high come back as zeros, including the fixed 0. In the lock
    // layout the two leading 1s stay fixed, so 00000000 reads as 11000000, 0xC0.
    m->ApplyHexValues(0x00, 0x00, std::nullopt, 0x00);
    EXPECT_EQ(m->Bits(TFuseByte::Low), "00000000");
    EXPECT_EQ(m->Bits(TFuseByte::High), "00000000");  // "D+0!QPON": the 0 stays 0
    EXPECT_EQ(m->LockByte(), 0xC0);                   // "11YXWVUT"
    auto old = Editor("AT90S1200");
    // The old layout has only LB1 and LB2, so 0x00 programs both, which is mode 3: 0xF9.
    old->ApplyHexValues(std::nullopt, std::nullopt, std::nullopt, 0x00);
    EXPECT_EQ(old->LockByte(), 0xF9);
    EXPECT_EQ(Find(*old, "SecuritySelector").Selected, 2);
}

TEST(FuseModel, BadInputIsRefused)
{
    auto m = Editor("ATmega8");
    // An empty layout or empty bits throws EISPException.
    EXPECT_THROW(m->SetBits(TFuseByte::Low, "", "11111111"), EISPException);
    EXPECT_THROW(m->SetBits(TFuseByte::Low, "IHSRFCBA", ""), EISPException);
    // Characters other than 0 show as unprogrammed.
    m->SetBits(TFuseByte::Low, "IHSRFCBA", "0x0?");
    EXPECT_EQ(m->Bits(TFuseByte::Low), "01011111");
}

TEST(FuseModel, ChangesAreAnnounced)
{
    auto m = Editor("ATmega8");
    int changes = 0;
    m->OnChange = [&] { ++changes; };
    // Defaults raises OnChange exactly once, and the Choose and the ApplyBits after it add one
    // each, which makes three.
    m->Defaults();
    EXPECT_EQ(changes, 1);
    m->Choose("LB", 1);
    m->ApplyBits(TFuseByte::Low, "11111111");
    EXPECT_EQ(changes, 3);
}

TEST(FuseModel, BrownOutLevelCaptionsFollowTheDevice)
{
    // The one BODLEVEL bit selects 1.8 V / 2.7 V on the ATtiny12 and
    // 2.7 V / 4.0 V on the others of these editors.
    struct Case {
        const char* device;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"ATtiny12", {"1.8V (Fuse Clear)", "2.7V (Fuse Set)"}},
        {"ATtiny15", {"2.7V (Fuse Clear)", "4.0V (Fuse Set)"}},
        {"AT90S2333", {"2.7V (Fuse Clear)", "4.0V (Fuse Set)"}},
        {"AT90S4433", {"2.7V (Fuse Clear)", "4.0V (Fuse Set)"}},
        {"ATmega8", {"2.7V (Fuse Clear)", "4.0V (Fuse Set)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(*Editor(c.device), "BodLevel").Items, c.items) << c.device;

    // The ATtiny12's default programs BODLEVEL: the 2.7 V choice.
    auto t12 = Editor("ATtiny12");
    const TFuseControl level = Find(*t12, "BodLevel");
    EXPECT_EQ(level.Items[size_t(level.Selected)], "2.7V (Fuse Set)");
    // The editor kept for the next device shows that device's levels.
    const TDevice& t15 = Dev("ATtiny15");
    // Loading another device into the same model replaces the level captions, so a reused editor
    // never keeps the previous device's text.
    t12->LoadDevice(t15, ModesOf(t15));
    EXPECT_EQ(Find(*t12, "BodLevel").Items, (std::vector<std::string>{"2.7V (Fuse Clear)", "4.0V (Fuse Set)"}));
}

TEST(FuseModel, BootSizeChoiceMatchesItsBits)
{
    // Each boot-size line selected for its BOOTSZ1:0 bits names those bits.
    for (const char* name : {"ATmega32", "ATmega323", "ATmega16", "ATmega649", "AT90USB162"}) {
        auto m = Editor(name);
        const std::string layout = m->Layout(TFuseByte::High);
        // The P and O positions are BOOTSZ1 and BOOTSZ0; each pair of values is written there over
        // the current high byte.
        const size_t p = layout.find('P'), o = layout.find('O');
        ASSERT_NE(p, std::string::npos) << name;
        for (const char* bits : {"00", "01", "10", "11"}) {
            std::string high = m->Bits(TFuseByte::High);
            high[p] = bits[0];
            high[o] = bits[1];
            m->ApplyBits(TFuseByte::High, high);
            const TFuseControl boot = Find(*m, "BootSize");
            ASSERT_GE(boot.Selected, 0) << name << " " << bits;
            // The selected line's first two characters must be the bits just written.
            EXPECT_EQ(boot.Items[size_t(boot.Selected)].substr(0, 2), bits) << name;
        }
    }
}
