// The memory viewer on the offscreen platform: editing from the keyboard and
// the mouse, cursor and scroll limits, status colours, hints, and painting
// only the rows in view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "app/viewer/hexview2.h"
#include "core/image/Hexlist2.h"

namespace {

class HexWindowTest : public ::testing::Test {
protected:
    // Rows that fit below the first one in the test window.
    static constexpr int Visible = 9;

    void SetUp() override
    {
        Image.SetSize(1024);
        for (int a = 0; a < Image.Size(); ++a)
            Image.SetValue(a, static_cast<uint8_t>(a));
        View = std::make_unique<THexWindow>();
        View->resize(800, 100);
        View->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
        // Height for exactly Visible + 1 rows (and a few pixels to spare).
        View->resize(800, 100 - View->viewport()->height() + 4 + (Visible + 1) * View->LineHeight() + 3);
        View->SetData(&Image);
        View->setFocus();
        ASSERT_EQ(View->VisibleLines(), Visible);
    }

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(View.get(), static_cast<Qt::Key>(key), mods);
    }
    void Type(const char* text) { QTest::keyClicks(View.get(), text); }

    // The middle of a byte's hex cell or character cell on the screen.
    QPoint HexCell(int address) const
    {
        const int w = View->CharWidth();
        const int row = address / 16 - View->TopLine();
        return {4 + 9 * w + 3 * w * (address % 16) + w, 4 + row * View->LineHeight() + View->LineHeight() / 2};
    }
    QPoint CharCell(int address) const
    {
        const int w = View->CharWidth();
        const int row = address / 16 - View->TopLine();
        return {4 + 57 * w + w * (address % 16) + w / 2, 4 + row * View->LineHeight() + View->LineHeight() / 2};
    }
    void Click(QPoint p) { QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, p); }

    // Paints the view now and returns what it drew.
    QImage Paint() { return View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    THexList Image;
    std::unique_ptr<THexWindow> View;
};

// ---- typing hex digits and characters ----

TEST_F(HexWindowTest, TwoHexDigitsStoreTheByteResetItsStatusAndAdvance)
{
    Image.SetStatus(0, ps_verified | ps_programmed);
    QSignalSpy edited(View.get(), &THexWindow::DataEdited);
    Type("1");
    EXPECT_TRUE(View->Editing());
    EXPECT_EQ(View->Pending(), "1");
    EXPECT_EQ(Image.GetValue(0), 0x00);  // nothing stored after one digit
    Type("2");
    EXPECT_EQ(Image.GetValue(0), 0x12);
    EXPECT_EQ(Image.GetStatus(0), ps_normal);
    EXPECT_EQ(View->ByteColor(0), View->DataColor());
    EXPECT_EQ(View->Cursor(), 1);
    EXPECT_FALSE(View->Editing());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toInt(), 0);

    Type("aB");  // either case
    EXPECT_EQ(Image.GetValue(1), 0xAB);
    EXPECT_EQ(View->Cursor(), 2);
}

TEST_F(HexWindowTest, ClickThenTypeReplacesTheShownValueAndBackspaceKeepsItsFirstDigit)
{
    Image.SetValue(0x25, 0x3C);
    Click(HexCell(0x25));
    EXPECT_EQ(View->Cursor(), 0x25);
    EXPECT_EQ(View->ColumnMode(), THexWindow::cmHex);
    EXPECT_TRUE(View->Editing());
    EXPECT_EQ(View->Pending(), "3C");
    Type("AB");
    EXPECT_EQ(Image.GetValue(0x25), 0xAB);
    EXPECT_EQ(View->Cursor(), 0x26);

    Image.SetValue(0x25, 0x3C);
    Click(HexCell(0x25));
    Key(Qt::Key_Backspace);
    EXPECT_EQ(View->Pending(), "3");
    Type("F");
    EXPECT_EQ(Image.GetValue(0x25), 0x3F);
    EXPECT_EQ(View->Cursor(), 0x26);

    // Backspace over a single typed digit empties the entry; the cell shows
    // the byte again.
    Type("7");
    Key(Qt::Key_Backspace);
    EXPECT_TRUE(View->Editing());
    EXPECT_EQ(View->Pending(), "26");
    EXPECT_EQ(Image.GetValue(0x26), 0x26);
}

TEST_F(HexWindowTest, EscapeDropsATypedDigit)
{
    Key(Qt::Key_Right);
    Type("5");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(View->Editing());
    EXPECT_EQ(View->Pending(), "");
    EXPECT_EQ(Image.GetValue(1), 0x01);
    EXPECT_EQ(View->Cursor(), 1);
    Type("6");  // a new entry starts afresh
    EXPECT_EQ(View->Pending(), "6");
}

TEST_F(HexWindowTest, CharactersThatAreNoHexDigitChangeNothingInTheHexColumn)
{
    for (const char* text : {"G", "z", " ", "-", "."}) {
        SCOPED_TRACE(text);
        Type(text);
        EXPECT_EQ(View->Cursor(), 0);
        EXPECT_FALSE(View->Editing());
        EXPECT_EQ(Image.GetValue(0), 0x00);
    }
    Type("4");
    Type("G");  // ignored in the middle of an entry too
    EXPECT_EQ(View->Pending(), "4");
}

TEST_F(HexWindowTest, EnterConfirmsTheShownValue)
{
    Image.SetStatus(3, ps_failed);
    Click(HexCell(3));
    Key(Qt::Key_Return);
    EXPECT_EQ(Image.GetValue(3), 0x03);
    EXPECT_EQ(Image.GetStatus(3), ps_normal);
    EXPECT_FALSE(View->Editing());
    EXPECT_EQ(View->Cursor(), 3);
    // The shown value is the byte's current one, also when the image changed
    // under an open edit (a read from the device): nothing stale is stored.
    Click(HexCell(4));
    EXPECT_EQ(View->Pending(), "04");
    Image.SetValue(4, 0x55);
    EXPECT_EQ(View->Pending(), "55");
    Key(Qt::Key_Return);
    EXPECT_EQ(Image.GetValue(4), 0x55);
    Click(HexCell(3));
    // Enter after a single digit stores nothing.
    Type("9");
    Key(Qt::Key_Enter);
    EXPECT_EQ(Image.GetValue(3), 0x03);
    EXPECT_EQ(View->Pending(), "9");
}

TEST_F(HexWindowTest, CharacterColumnStoresTheCharacterCode)
{
    Key(Qt::Key_Tab);
    EXPECT_EQ(View->ColumnMode(), THexWindow::cmChar);
    Type("A");
    EXPECT_EQ(Image.GetValue(0), 0x41);
    EXPECT_EQ(Image.GetStatus(0), ps_normal);
    EXPECT_EQ(View->Cursor(), 1);
    Type("z ~");
    EXPECT_EQ(Image.GetValue(1), 'z');
    EXPECT_EQ(Image.GetValue(2), ' ');
    EXPECT_EQ(Image.GetValue(3), '~');
    EXPECT_EQ(View->Cursor(), 4);
    // Control keys store nothing.
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Delete);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Image.GetValue(4), 0x04);
    EXPECT_EQ(View->Cursor(), 4);

    // A click into the character column selects it; Tab goes back to hex.
    Key(Qt::Key_Tab);
    EXPECT_EQ(View->ColumnMode(), THexWindow::cmHex);
    Click(CharCell(0x31));
    EXPECT_EQ(View->ColumnMode(), THexWindow::cmChar);
    EXPECT_EQ(View->Cursor(), 0x31);
    Type("#");
    EXPECT_EQ(Image.GetValue(0x31), '#');
}

TEST_F(HexWindowTest, TabInTheMiddleOfAnEntryDropsTheDigit)
{
    Type("8");
    Key(Qt::Key_Tab);
    EXPECT_EQ(View->ColumnMode(), THexWindow::cmChar);
    EXPECT_EQ(View->Pending(), "");
    EXPECT_EQ(Image.GetValue(0), 0x00);
    EXPECT_EQ(View->Cursor(), 0);
}

// ---- moving the cursor keeps a byte's status ----

TEST_F(HexWindowTest, LeavingAClickedByteKeepsItsValueAndStatus)
{
    Image.SetStatus(0x12, ps_failed);
    Image.SetStatus(0x13, ps_verified);
    QSignalSpy edited(View.get(), &THexWindow::DataEdited);
    Click(HexCell(0x12));
    Key(Qt::Key_Right);
    EXPECT_EQ(View->Cursor(), 0x13);
    EXPECT_EQ(Image.GetValue(0x12), 0x12);
    EXPECT_EQ(Image.GetStatus(0x12), ps_failed);
    EXPECT_EQ(View->ByteColor(0x12), View->ErrorColor());
    // Clicking another byte and moving by mouse or keys does not store either.
    Click(HexCell(0x13));
    Click(HexCell(0x40));
    Key(Qt::Key_Up);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Image.GetStatus(0x13), ps_verified);
    EXPECT_EQ(edited.count(), 0);
}

TEST_F(HexWindowTest, MovingAfterOneTypedDigitKeepsEditingAtTheNewByte)
{
    Type("C");
    Key(Qt::Key_Right);
    EXPECT_EQ(Image.GetValue(0), 0x00);
    EXPECT_EQ(View->Cursor(), 1);
    EXPECT_TRUE(View->Editing());
    EXPECT_EQ(View->Pending(), "01");
}

// ---- cursor keys at the ends ----

TEST_F(HexWindowTest, ReadonlyDropsTheEditAndKeepsEveryByte)
{
    QSignalSpy edited(View.get(), &THexWindow::DataEdited);
    Type("1");  // an edit in progress when the window turns busy
    View->SetReadonly(true);
    EXPECT_FALSE(View->Editing());
    Type("2");
    Click(HexCell(0x21));
    EXPECT_EQ(View->Cursor(), 0x21);  // the cursor still moves
    EXPECT_FALSE(View->Editing());
    Type("AB");
    Key(Qt::Key_Return);
    Key(Qt::Key_Tab);
    Type("xy");
    Click(CharCell(0x30));
    Type("z");
    for (int a = 0; a < Image.Size(); ++a)
        ASSERT_EQ(Image.Data()[static_cast<size_t>(a)], static_cast<uint8_t>(a)) << a;
    EXPECT_EQ(edited.count(), 0);
    View->SetReadonly(false);
    Click(HexCell(0x21));
    Type("AB");
    EXPECT_EQ(Image.Data()[0x21], 0xAB);
}

TEST_F(HexWindowTest, CursorKeysStayInsideTheImage)
{
    const int last = Image.Size() - 1;
    struct Case {
        int start;
        int key;
        Qt::KeyboardModifiers mods;
        int expected;
    } cases[] = {
        {0, Qt::Key_Left, Qt::NoModifier, 0},
        {last, Qt::Key_Right, Qt::NoModifier, last},
        {5, Qt::Key_Up, Qt::NoModifier, 0},
        {last - 3, Qt::Key_Down, Qt::NoModifier, last},
        {0x35, Qt::Key_Home, Qt::NoModifier, 0x30},
        {0x35, Qt::Key_End, Qt::NoModifier, 0x3F},
        {0x135, Qt::Key_Home, Qt::ControlModifier, 0},
        {0x135, Qt::Key_End, Qt::ControlModifier, last},
        {0x23, Qt::Key_PageUp, Qt::NoModifier, 0},
        {0x123, Qt::Key_PageUp, Qt::NoModifier, 0x123 - 16 * Visible},
        {last - 0x20, Qt::Key_PageDown, Qt::NoModifier, last},
        {0x23, Qt::Key_PageDown, Qt::NoModifier, 0x23 + 16 * Visible},
        {0x17, Qt::Key_Right, Qt::NoModifier, 0x18},
        {0x17, Qt::Key_Left, Qt::NoModifier, 0x16},
        {0x17, Qt::Key_Down, Qt::NoModifier, 0x27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " key " << std::hex << c.key);
        View->SetCursor(c.start);
        Key(c.key, c.mods);
        EXPECT_EQ(View->Cursor(), c.expected);
        // The cursor's row is in view afterwards.
        EXPECT_GE(View->Cursor() / 16, View->TopLine());
        EXPECT_LE(View->Cursor(), 16 * (View->TopLine() + Visible));
    }
    // Ctrl+End then Right: still on the last byte.
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Right);
    EXPECT_EQ(View->Cursor(), last);
}

TEST_F(HexWindowTest, CtrlEndShowsTheLastRowsWithTheLastByteAtTheBottom)
{
    // 1024 bytes: rows 0 to 63. The last byte stands in the lowest row that
    // keeps the cursor, with the rows before it above.
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(View->Cursor(), 1023);
    EXPECT_EQ(View->TopLine(), 63 - Visible + 1);
    Paint();
    EXPECT_EQ(View->PaintStats().FirstRow, 63 - Visible + 1);
    EXPECT_EQ(View->PaintStats().Rows, Visible);
    // Moving back along the last row keeps the view where it is.
    Key(Qt::Key_Left);
    EXPECT_EQ(View->TopLine(), 63 - Visible + 1);

    // An image shorter than the view stays at its top.
    THexList small;
    small.SetSize(40);
    View->SetData(&small);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(View->Cursor(), 39);
    EXPECT_EQ(View->TopLine(), 0);
}

TEST_F(HexWindowTest, CharacterColumnShowsADotForBytesThatAreNotPrintable)
{
    // Bytes 0x20 to 0x7E are drawn as themselves; every other byte looks
    // exactly like '.' in the character column and in the hint.
    const uint8_t dotted[] = {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xA0, 0xE9, 0xFF};
    Image.SetValue(1, '.');
    Image.SetValue(3, 'A');
    for (size_t i = 0; i < sizeof dotted; ++i)
        Image.SetValue(static_cast<int>(16 + i), dotted[i]);
    View->SetCursor(0x30);
    const QImage shown = Paint();
    const int w = View->CharWidth();
    const int h = View->LineHeight();
    auto cell = [&](int address) {
        const QPoint c = CharCell(address);
        return shown.copy(c.x() - w / 2, c.y() - h / 2, w, h);
    };
    for (size_t i = 0; i < sizeof dotted; ++i) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(dotted[i]));
        EXPECT_EQ(cell(static_cast<int>(16 + i)), cell(1));
        const QPoint at = CharCell(static_cast<int>(16 + i));
        QMouseEvent move(QEvent::MouseMove, at, View->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(View->viewport(), &move);
        EXPECT_TRUE(View->HintText().endsWith("As Ascii: .")) << View->HintText().toStdString();
    }
    EXPECT_NE(cell(3), cell(1));
}

TEST_F(HexWindowTest, TheViewFollowsTheCursor)
{
    // Down through the drawn rows: the last drawn row holds the cursor on
    // its first byte only; one row further the cursor's row comes to the top.
    for (int i = 0; i < Visible; ++i)
        Key(Qt::Key_Down);
    EXPECT_EQ(View->Cursor(), 16 * Visible);
    EXPECT_EQ(View->TopLine(), 0);
    Key(Qt::Key_Right);
    EXPECT_EQ(View->TopLine(), Visible);
    EXPECT_EQ(View->verticalScrollBar()->value(), Visible);
    // Back above the top row: that row becomes the top line.
    Key(Qt::Key_Up);
    EXPECT_EQ(View->TopLine(), Visible - 1);

    // Ctrl+PageUp / Ctrl+PageDown jump within the rows in view.
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(View->Cursor(), 16 * (2 * Visible - 1));
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(View->Cursor(), 16 * (Visible - 1));
}

TEST_F(HexWindowTest, CtrlUpAndDownScrollTheViewAndTakeTheCursorAlong)
{
    View->SetCursor(0x05);
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(View->TopLine(), 1);
    EXPECT_EQ(View->Cursor(), 0x10);  // dragged to the first byte of the top row
    Key(Qt::Key_Up, Qt::ControlModifier);
    Key(Qt::Key_Up, Qt::ControlModifier);  // already at the top
    EXPECT_EQ(View->TopLine(), 0);
    EXPECT_EQ(View->Cursor(), 0x10);

    // At the end the view stops at the last row; the cursor stays inside.
    const int lastRow = (Image.Size() - 1) / 16;
    for (int i = 0; i < lastRow + 5; ++i)
        Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(View->TopLine(), lastRow);
    EXPECT_LT(View->Cursor(), Image.Size());
    EXPECT_EQ(View->Cursor() / 16, lastRow);
    const QImage shot = Paint();
    EXPECT_EQ(View->PaintStats().Rows, 1);
    EXPECT_EQ(View->PaintStats().CursorDrawn, 1);
}

// ---- status colours ----

// The colour class of a cell: which of red, green, blue dominates its ink.
enum Ink { inkNone, inkRed, inkGreen, inkBlue, inkBlack };

Ink CellInk(const QImage& img, QRect cell)
{
    int counts[5] = {};
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int lo = std::min({c.red(), c.green(), c.blue()});
            const int hi = std::max({c.red(), c.green(), c.blue()});
            if (lo > 235)
                continue;  // background
            if (hi < 40) {
                ++counts[inkBlack];
                continue;
            }
            if (hi - lo < 60)
                continue;  // grey edge
            if (c.red() == hi)
                ++counts[inkRed];
            else if (c.green() == hi)
                ++counts[inkGreen];
            else
                ++counts[inkBlue];
        }
    Ink best = inkNone;
    int bestCount = 0, total = 0;
    for (int i = 1; i < 5; ++i) {
        total += counts[i];
        if (counts[i] > bestCount) {
            bestCount = counts[i];
            best = static_cast<Ink>(i);
        }
    }
    // One class must clearly dominate.
    return bestCount >= 5 && bestCount * 10 >= total * 9 ? best : inkNone;
}

TEST_F(HexWindowTest, HexCellsAreColouredByStatus)
{
    View->SetDataColor(QColor(0, 0, 255));
    View->SetPassColor(QColor(0, 170, 0));
    View->SetErrorColor(QColor(255, 0, 0));
    View->SetAsciiColor(QColor(0, 0, 255));
    for (int a = 0; a < 32; ++a)
        Image.SetValue(a, 0x88);  // wide glyphs for plenty of ink
    Image.SetStatus(0x11, ps_verified);
    Image.SetStatus(0x12, ps_failed);
    Image.SetStatus(0x13, ps_failed | ps_verified);
    Image.SetStatus(0x14, ps_programmed | ps_read);
    View->SetCursor(0x10);
    const QImage img = Paint();

    const int w = View->CharWidth();
    const int h = View->LineHeight();
    auto hexRect = [&](int a) { return QRect(4 + 9 * w + 3 * w * (a % 16), 4 + (a / 16) * h, 2 * w, h); };
    struct Case {
        int address;
        Ink ink;
    } cases[] = {
        {0x10, inkBlack},  // the cursor: white on black
        {0x11, inkGreen},  {0x12, inkRed}, {0x13, inkRed}, {0x14, inkBlue}, {0x15, inkBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(CellInk(img, hexRect(c.address)), c.ink);
    }
    EXPECT_EQ(View->ByteColor(0x11), QColor(0, 170, 0));
    EXPECT_EQ(View->ByteColor(0x13), QColor(255, 0, 0));

    // Typing over a failed byte turns it back to the data colour.
    View->SetCursor(0x12);
    Type("88");
    const QImage after = Paint();
    EXPECT_EQ(CellInk(after, hexRect(0x12)), inkBlue);
}

TEST_F(HexWindowTest, AddressesAndBackgroundUseTheirColours)
{
    View->SetLabelColor(QColor(0, 0, 128));
    View->SetBackColor(QColor(240, 240, 240));
    const QImage img = Paint();
    // Far right of the content and the top margin show the background.
    EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(240, 240, 240));
    EXPECT_EQ(img.pixelColor(1, 1), QColor(240, 240, 240));
    const QRect label(4, 4 + View->LineHeight(), 8 * View->CharWidth(), View->LineHeight());
    EXPECT_EQ(CellInk(img, label), inkBlue);
}

// ---- empty image and no image ----

TEST_F(HexWindowTest, AnEmptyImageIsNeverRead)
{
    THexList empty;
    View->SetData(&empty);
    QSignalSpy edited(View.get(), &THexWindow::DataEdited);
    Paint();
    EXPECT_EQ(View->PaintStats().Rows, 0);
    EXPECT_EQ(View->PaintStats().CursorDrawn, 0);
    for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Left})
        Key(key);
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Down, Qt::ControlModifier);
    Type("12");
    Key(Qt::Key_Return);
    Click(HexCell(0));
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Return);
    Key(Qt::Key_Tab);
    Type("A");
    View->ScrollTo(THexWindow::scBottom, 0, false);
    View->ClearData();
    Paint();
    EXPECT_EQ(View->Cursor(), 0);
    EXPECT_EQ(View->TopLine(), 0);
    EXPECT_EQ(View->Pending(), "");
    EXPECT_EQ(View->HintText(), "");
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(View->verticalScrollBar()->isEnabled());

    // Without an image at all nothing is drawn or changed either.
    View->SetData(nullptr);
    Key(Qt::Key_Right);
    Type("1");
    Click(HexCell(0));
    Paint();
    EXPECT_EQ(View->Cursor(), 0);
    EXPECT_EQ(View->HintText(), "");
}

TEST_F(HexWindowTest, AssigningAnImageResetsTheViewAndClearDataBlanksIt)
{
    Key(Qt::Key_End, Qt::ControlModifier);
    Type("1");
    THexList other;
    other.SetSize(64);
    View->SetData(&other);
    EXPECT_EQ(View->Cursor(), 0);
    EXPECT_EQ(View->TopLine(), 0);
    EXPECT_FALSE(View->Editing());
    EXPECT_EQ(View->Pending(), "");

    View->SetData(&Image);
    Image.SetStatus(5, ps_failed);
    Click(HexCell(5));
    Type("4");
    View->ClearData();
    EXPECT_FALSE(View->Editing());
    EXPECT_EQ(View->Pending(), "");
    for (int a : {0, 5, 1023}) {
        EXPECT_EQ(Image.GetValue(a), 0xFF);
        EXPECT_EQ(Image.GetStatus(a), ps_normal);
    }
}

// ---- painting only what is in view ----

TEST_F(HexWindowTest, ALargeImagePaintsOnlyTheRowsInView)
{
    Paint();
    const int smallRows = View->PaintStats().Rows;
    EXPECT_EQ(smallRows, Visible + 1);

    THexList large;
    large.SetSize(256 * 1024);
    View->SetData(&large);
    const int paints = View->PaintStats().Paints;
    Paint();
    EXPECT_EQ(View->PaintStats().Paints, paints + 1);
    EXPECT_EQ(View->PaintStats().Rows, smallRows);
    EXPECT_EQ(View->PaintStats().FirstRow, 0);

    // Half-way down and at the end: still only the rows in view.
    View->ScrollTo(THexWindow::scPosition, 8192, false);
    Paint();
    EXPECT_EQ(View->PaintStats().FirstRow, 8192);
    EXPECT_EQ(View->PaintStats().Rows, smallRows);
    Key(Qt::Key_End, Qt::ControlModifier);
    Paint();
    EXPECT_EQ(View->Cursor(), 256 * 1024 - 1);
    EXPECT_EQ(View->PaintStats().FirstRow, 16383 - Visible + 1);
    EXPECT_EQ(View->PaintStats().Rows, Visible);

    // A taller window paints more rows, never the whole image.
    View->resize(View->width(), View->height() + 10 * View->LineHeight());
    View->ScrollTo(THexWindow::scTop, 0, false);
    Paint();
    EXPECT_EQ(View->PaintStats().Rows, View->VisibleLines() + 1);
    EXPECT_EQ(View->PaintStats().Rows, smallRows + 10);
}

// ---- scroll bar ----

TEST_F(HexWindowTest, ScrollBarMovesTheViewOnlyWhenTheThumbIsReleased)
{
    QScrollBar* bar = View->verticalScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 63);

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(View->TopLine(), 1);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(View->Cursor(), 0x10);  // taken along to the top row
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(View->TopLine(), 1 + Visible);
    EXPECT_EQ(bar->value(), 1 + Visible);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(View->TopLine(), 0);
    EXPECT_EQ(View->Cursor(), 16 * Visible);  // pulled up into the last drawn row
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(View->TopLine(), 63);
    EXPECT_EQ(View->Cursor(), 16 * 63);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(View->TopLine(), 0);

    // Dragging the thumb moves nothing until it is let go.
    bar->setSliderDown(true);
    bar->setSliderPosition(20);
    bar->setSliderPosition(30);
    EXPECT_EQ(View->TopLine(), 0);
    bar->setSliderDown(false);
    EXPECT_EQ(View->TopLine(), 30);
    EXPECT_EQ(bar->value(), 30);

    // The wheel moves the view at once.
    const QPoint mid = View->viewport()->rect().center();
    QWheelEvent wheel(mid, View->viewport()->mapToGlobal(mid), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View->viewport(), &wheel);
    EXPECT_GT(View->TopLine(), 30);
    EXPECT_EQ(bar->value(), View->TopLine());

    // Images of at most one page of rows do not need the bar.
    THexList small;
    small.SetSize(256);
    View->SetData(&small);
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_TRUE(bar->isVisible());
    small.SetSize(257);
    View->ResetView();
    EXPECT_TRUE(bar->isEnabled());
}

// ---- hints ----

TEST_F(HexWindowTest, HintDescribesTheByteUnderTheMouse)
{
    Image.SetValue(0x10, 0x41);
    auto moveTo = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, View->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(View->viewport(), &move);
    };
    const QString expected = "Address : 0x00000010\nHex Data: 0x41\nDec Data: 65\nBin Data: 0100 0001\nAs Ascii: A";
    moveTo(HexCell(0x10));
    EXPECT_EQ(View->HintText(), expected);
    moveTo(CharCell(0x10));
    EXPECT_EQ(View->HintText(), expected);

    // The hint shown follows the mouse from byte to byte.
    QHelpEvent help(QEvent::ToolTip, HexCell(0x10), View->viewport()->mapToGlobal(HexCell(0x10)));
    QApplication::sendEvent(View->viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), expected);
    moveTo(HexCell(0x11));
    EXPECT_TRUE(QToolTip::text().startsWith("Address : 0x00000011\n"));
    QToolTip::hideText();

    moveTo({2, 2});  // the address column and the margin have no hint
    EXPECT_EQ(View->HintText(), "");
    moveTo({4 + 74 * View->CharWidth(), HexCell(0).y()});  // right of the characters
    EXPECT_EQ(View->HintText(), "");

    // Beyond the end of the image: no hint.
    THexList shortImage;
    shortImage.SetSize(20);
    View->SetData(&shortImage);
    moveTo(HexCell(0x13));
    EXPECT_NE(View->HintText(), "");
    moveTo(HexCell(0x14));
    EXPECT_EQ(View->HintText(), "");

    // While an operation runs (busy cursor) there is no hint.
    moveTo(HexCell(0x03));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_EQ(View->HintText(), "");
    QApplication::restoreOverrideCursor();
    EXPECT_NE(View->HintText(), "");
}

// ---- focus and menu ----

TEST_F(HexWindowTest, RightClickPopsUpTheMenu)
{
    QTest::mouseClick(View->viewport(), Qt::RightButton, Qt::NoModifier, HexCell(0x22));
    EXPECT_EQ(View->Cursor(), 0);  // no menu, nothing happens
    QMenu menu;
    menu.addAction("Clear");
    View->SetPopUpMenu(&menu);
    QTest::mouseClick(View->viewport(), Qt::RightButton, Qt::NoModifier, HexCell(0x22));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(View->Cursor(), 0);
    menu.hide();
}

TEST_F(HexWindowTest, CtrlTabLeavesTheViewer)
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    THexWindow* inner = new THexWindow;
    layout->addWidget(inner);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    inner->SetData(&Image);
    inner->setFocus();
    QTest::keyClicks(inner, "5");
    EXPECT_TRUE(inner->Editing());
    QTest::keyClick(inner, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_FALSE(inner->Editing());
    EXPECT_EQ(inner->Pending(), "");
    EXPECT_FALSE(inner->hasFocus());
    EXPECT_EQ(inner->ColumnMode(), THexWindow::cmHex);
    EXPECT_EQ(Image.GetValue(0), 0x00);
}

} // namespace

// The application lives on main's stack so that it goes before Qt's own
// objects at exit.
int main(int argc, char** argv)
{
    // Test discovery runs this program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
