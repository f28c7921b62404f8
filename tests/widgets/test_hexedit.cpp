// THexEdit: its conversion and key rules as a table, then the widget with
// real key presses, clipboard pastes (keys and the context menu's slot) and drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QTest>

#include "core/ui/HexEdits.h"

namespace {

// Gives every test in this binary an application object before it runs, because the widget tests
// create widgets, send events and use the clipboard. The object is never deleted and lives until
// the process exits.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // argc and argv are static because QApplication keeps references to them for its whole
        // life, and locals would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "test_widgets_hexedit";
        static char* argv[] = {name, nullptr};
        // Creating the application only when none exists means a second SetUp, or any other code
        // that already made one, never leads to two application objects.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};
// The namespace-scope initialiser registers the environment before main runs, so no code in main
// is needed; gtest takes ownership of the environment object.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Builds a rule set that sets only the four fields these tests vary. Every other member keeps
// THexEditRules's own default.
THexEditRules Rules(TEditBase base, bool validate = false, int32_t minv = 0, int32_t maxv = 0)
{
    THexEditRules r;
    r.NumBase = base;
    r.Validate = validate;
    r.MinValue = minv;
    r.MaxValue = maxv;
    return r;
}

} // namespace

TEST(HexEditRules, Conversions)
{
    struct Case { TEditBase base; const char* text; int32_t value; const char* normal; };
    // Rows with a null normal are only parsed. "FFFFFFFF" reads as -1 and "80000000" as INT32_MIN,
    // so hex text is taken as 32 bits and then read as signed. "4294967297" is 2^32 + 1, and
    // decimal parsing wraps it to 1. The other rows also check the round trip: leading zeros drop
    // ("007" to 7 to "7") and empty text reads as 0.
    const Case cases[] = {
        {ebHex, "FF", 255, "FF"},           {ebDec, "255", 255, "255"},       {ebOct, "377", 255, "377"},
        {ebBin, "11111111", 255, "11111111"}, {ebHex, "", 0, "0"},             {ebHex, "007", 7, "7"},
        {ebHex, "FFFFFFFF", -1, nullptr},   {ebHex, "80000000", INT32_MIN, nullptr},
        {ebHex, "7FFFFFFF", INT32_MAX, "7FFFFFFF"}, {ebDec, "4294967297", 1, nullptr}, // wraps
        {ebHex, "0", 0, "0"},               {ebDec, "5000", 5000, "5000"},
    };
    for (const Case& c : cases) {
        THexEditRules r = Rules(c.base);
        EXPECT_EQ(r.TextToValue(c.text), c.value) << c.text;
        if (c.normal) {
            // The round trip parses c.text again rather than using c.value, so it checks
            // TextToValue and ValueToText together as a pair.
            EXPECT_EQ(r.ValueToText(r.TextToValue(c.text)), c.normal) << c.text;
        }
    }
}

TEST(HexEditRules, ClampAndValidity)
{
    // With Validate off, ClampValue still lifts negatives to 0 (-5 becomes 0) but lets 9000 pass
    // above MaxValue. With Validate on, it clamps into MinValue..MaxValue, so 0 and -5 both become
    // 1 and 9000 becomes 5000.
    THexEditRules off = Rules(ebDec, false, 1, 5000);
    EXPECT_EQ(off.ClampValue(-5), 0);
    EXPECT_EQ(off.ClampValue(9000), 9000);
    THexEditRules on = Rules(ebDec, true, 1, 5000);
    EXPECT_EQ(on.ClampValue(9000), 5000);
    EXPECT_EQ(on.ClampValue(0), 1);
    EXPECT_EQ(on.ClampValue(-5), 1);

    struct Case { THexEditRules rules; const char* text; bool valid; };
    // IsValidText refuses digits outside the base, lower-case hex and spaces. Empty text reads as
    // 0, so it is refused only when Validate is on and MinValue is above 0: MinValue 1 refuses it,
    // MinValue 0 accepts it.
    const Case cases[] = {
        {Rules(ebOct), "178", false},       {Rules(ebOct), "17", true},     {Rules(ebBin), "102", false},
        {Rules(ebBin), "101", true},        {Rules(ebHex), "ff", false},    {Rules(ebHex), "FF", true},
        {Rules(ebHex), "F F", false},       {Rules(ebHex), "", true},       {Rules(ebDec), "A", false},
        {Rules(ebDec, true, 1, 5000), "", false},   {Rules(ebDec, true, 0, 5000), "", true},
        {Rules(ebDec, true, 1, 5000), "5001", false}, {Rules(ebDec, true, 1, 5000), "5000", true},
        {Rules(ebHex, false, 0, 0), "FFFF", true}, // MaxValue is ignored without Validate
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rules.IsValidText(c.text), c.valid) << c.text;
}

TEST(HexEditRules, KeystrokeCandidates)
{
    // Each candidate helper takes the text, a selection start and a selection length, and returns
    // the text the action would leave. Typing replaces the selection or inserts at start ("12" at
    // 1 gives "132"). Backspace removes the character before start and does nothing at 0. Delete
    // removes the character at start and does nothing at the end. Cut removes the selection.
    EXPECT_EQ(HexEditTypingCandidate("12", 0, 2, '3'), "3");
    EXPECT_EQ(HexEditTypingCandidate("12", 1, 0, '3'), "132");
    EXPECT_EQ(HexEditBackspaceCandidate("123", 2, 0), "13");
    EXPECT_EQ(HexEditBackspaceCandidate("123", 0, 0), "123");
    EXPECT_EQ(HexEditBackspaceCandidate("123", 0, 2), "3");
    EXPECT_EQ(HexEditDeleteCandidate("123", 1, 0), "13");
    EXPECT_EQ(HexEditDeleteCandidate("123", 3, 0), "123");
    EXPECT_EQ(HexEditCutCandidate("123", 1, 2), "1");
    EXPECT_EQ(HexEditPasteCandidate("12", 0, 2, "3"), "3");
    EXPECT_EQ(HexEditPasteCandidate("12", 1, 0, "AB"), "1AB2");

    struct Case { THexEditRules rules; const char* text; int start, len; char key; bool ok; };
    // IsValidChar judges the candidate text, not the key alone. A '1' after "500" would give 5001,
    // above MaxValue 5000. Key code 8 is taken as Backspace, and carriage return and Escape (27)
    // are refused.
    const Case cases[] = {
        {Rules(ebDec, true, 1, 5000), "500", 3, 0, '1', false}, // 5001
        {Rules(ebDec, true, 1, 5000), "500", 3, 0, '0', true},
        {Rules(ebDec, true, 1, 5000), "5", 1, 0, 8, false},    // deleting the last digit leaves 0
        {Rules(ebOct), "1", 1, 0, '8', false}, {Rules(ebOct), "1", 1, 0, '9', false},
        {Rules(ebOct), "1", 1, 0, 'A', false}, {Rules(ebOct), "1", 1, 0, '7', true},
        {Rules(ebBin), "1", 1, 0, '2', false}, {Rules(ebBin), "1", 1, 0, '0', true},
        {Rules(ebHex), "1", 1, 0, 'G', false}, {Rules(ebHex), "1", 1, 0, 'F', true},
        {Rules(ebHex), "1", 1, 0, '\r', false}, {Rules(ebHex), "1", 1, 0, 27, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rules.IsValidChar(c.key, c.text, c.start, c.len), c.ok)
            << c.text << " + " << int(c.key);
    EXPECT_FALSE(Rules(ebHex).CanPaste(false, "", "1", 1, 0));
    EXPECT_FALSE(Rules(ebHex).CanPaste(true, "1 2", "", 0, 0));
    // Cutting one digit of "12" leaves "1", which is in range. Cutting or deleting the only digit
    // of "1" leaves empty text, which reads as 0, below MinValue 1.
    EXPECT_TRUE(Rules(ebDec, true, 1, 5000).CanCut("12", 1, 1));
    EXPECT_FALSE(Rules(ebDec, true, 1, 5000).CanCut("1", 0, 1));
    EXPECT_FALSE(Rules(ebDec, true, 1, 5000).CanDelete("1", 0, 0));
}

TEST(HexEditWidget, NewControlAndNegativeValue)
{
    // A new control shows "0". SetValue clamps -5 to 0 even though Validate is off, the same way
    // ClampValue treats negatives.
    THexEdit e;
    EXPECT_EQ(e.text(), "0");
    e.SetValue(-5);
    EXPECT_EQ(e.text(), "0");
}

TEST(HexEditWidget, BaseSwitchKeepsTheNumber)
{
    // Switching base rewrites the current value in the new base, so 255 survives a full round
    // through every base and comes back as "FF".
    THexEdit e;
    e.setText("FF");
    e.SetNumBase(ebDec);
    EXPECT_EQ(e.text(), "255");
    e.SetNumBase(ebBin);
    EXPECT_EQ(e.text(), "11111111");
    e.SetNumBase(ebOct);
    EXPECT_EQ(e.text(), "377");
    e.SetNumBase(ebHex);
    EXPECT_EQ(e.text(), "FF");
}

TEST(HexEditWidget, TypingFollowsTheRules)
{
    THexEdit e;
    e.SetNumBase(ebDec);
    e.SetMaxValue(5000);
    e.SetMinValue(1);
    e.SetValidate(true);
    // Turning Validate on lifts the current 0 up to MinValue 1 at once.
    EXPECT_EQ(e.text(), "1");
    e.SetValue(500);
    e.setCursorPosition(3);
    // Key presses go through the candidate check, so '1' (which would make 5001) is dropped and
    // '0' (making 5000) is accepted. SetValue(9000) is then clamped to MaxValue.
    QTest::keyClick(&e, Qt::Key_1);
    EXPECT_EQ(e.text(), "500");
    QTest::keyClick(&e, Qt::Key_0);
    EXPECT_EQ(e.text(), "5000");
    e.SetValue(9000);
    EXPECT_EQ(e.text(), "5000");

    e.SetValue(5);
    e.setCursorPosition(1);
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), "5") << "the last digit of a range starting at 1 stays";
    // Return is not taken as a character, so the text stays as it was.
    QTest::keyClick(&e, Qt::Key_Return);
    EXPECT_EQ(e.text(), "5");

    THexEdit hex;
    hex.setText("");
    // The lower-case 'a' is upper-cased before the check, while 'g' is not a hex digit in either
    // case.
    QTest::keyClicks(&hex, "a1g");
    EXPECT_EQ(hex.text(), "A1") << "lower case taken as upper case; g refused";

    THexEdit oct;
    oct.SetNumBase(ebOct);
    oct.setText("");
    // Only digits that belong to the base survive: 8, 9, A and F are dropped in octal, and 2 is
    // dropped in binary.
    QTest::keyClicks(&oct, "1289AF7");
    EXPECT_EQ(oct.text(), "127");
    THexEdit bin;
    bin.SetNumBase(ebBin);
    bin.setText("");
    QTest::keyClicks(&bin, "1021");
    EXPECT_EQ(bin.text(), "101");

    THexEdit free;
    free.setMaxLength(6);
    free.setText("");
    // The six-character limit comes from setMaxLength, so the last two F's are dropped.
    QTest::keyClicks(&free, "FFFFFFFF");
    EXPECT_EQ(free.text(), "FFFFFF") << "without Validate, MaxValue 0 does not limit";
}

TEST(HexEditWidget, FocusExitNormalisesTheText)
{
    THexEdit e;
    e.setText("007");
    // When the field loses focus, its text is rewritten from its value, so "007" becomes "7".
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&e, &out);
    EXPECT_EQ(e.text(), "7");
    e.setText("FFFFFFFF");
    EXPECT_EQ(e.Value(), -1);
    // "FFFFFFFF" holds the value -1, and leaving the field clamps that to 0.
    QApplication::sendEvent(&e, &out);
    EXPECT_EQ(e.text(), "0");
}

TEST(HexEditWidget, PasteByKeyAndByMenuIsChecked)
{
    THexEdit e;
    e.setText("12");
    e.selectAll();
    QApplication::clipboard()->setText("3");
    // With everything selected, Ctrl+V replaces the whole text with the clipboard.
    QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.text(), "3");

    // Each bad clipboard text (a space, a non-hex letter, lower-case hex) must be refused on all
    // three paste routes. In every case the text stays "12" with the cursor at the end.
    for (const char* bad : {"1 2", "G", "ff"}) {
        e.setText("12");
        e.setCursorPosition(2);
        QApplication::clipboard()->setText(bad);
        QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(e.text(), "12") << bad;
        QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(e.text(), "12") << bad;
        e.paste(); // what the context menu's Paste runs
        EXPECT_EQ(e.text(), "12") << bad;
    }
    QApplication::clipboard()->setText("AB");
    // A valid paste inserts at the cursor, which the refused pastes left at 2.
    e.paste();
    EXPECT_EQ(e.text(), "12AB");
}

TEST(HexEditWidget, DropIsChecked)
{
    THexEdit e;
    e.setText("12");
    // Sends the enter, move and drop events in the order a real drag delivers them, all with the
    // same mime data. That data lives only for one call of the lambda.
    auto drop = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&e, &enter);
        QDragMoveEvent move(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&e, &move);
        QDropEvent ev(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&e, &ev);
    };
    drop("XY");
    EXPECT_EQ(e.text(), "12");
    drop("A");
    // Where the drop lands depends on the character under point (1, 1), which varies with font and
    // style, so all three insert positions are accepted.
    EXPECT_TRUE(e.text() == "A12" || e.text() == "1A2" || e.text() == "12A") << e.text().toStdString();
    drop("1 2");
    // "1 2" holds a space and is refused, so the text keeps the three characters of the earlier
    // drop.
    EXPECT_EQ(e.text().size(), 3);
}
