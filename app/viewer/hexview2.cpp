#include "app/viewer/hexview2.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

#include "core/image/HexText.h"
#include "core/image/Hexlist2.h"

namespace {

// Margins around the drawing: two of 2 pixels on the left and above.
constexpr int Margin = 4;
constexpr int BytesPerRow = 16;
// Rows the scroll bar's thumb stands for.
constexpr int PageRows = 16;

QString Hex(unsigned Value, int Digits)
{
    return QStringLiteral("%1").arg(Value, Digits, 16, QLatin1Char('0')).toUpper();
}

// A byte as its character: printable ASCII as itself, any other byte
// (control codes, 0x7F and above) as '.'.
QString ByteChar(uint8_t B)
{
    return QString(QChar(B >= 0x20 && B < 0x7F ? static_cast<ushort>(B) : u'.'));
}

} // namespace

THexWindow::THexWindow(QWidget* Owner)
    : QAbstractScrollArea(Owner),
      FBackColor(Qt::white),
      FLabelColor(0x00, 0x80, 0x00),
      FDataColor(Qt::black),
      FAsciiColor(Qt::black),
      FErrorColor(0xFF, 0x00, 0x00),
      FPassColor(0x00, 0x80, 0x00)
{
    QFont f(QStringLiteral("Terminal"), 10);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    setFont(f);

    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Button);
    viewport()->setMouseTracking(true);

    QScrollBar* bar = verticalScrollBar();
    // The view follows the thumb only when it is released.
    bar->setTracking(false);
    bar->setRange(0, 0);
    bar->setSingleStep(1);
    bar->setPageStep(PageRows);
    bar->setEnabled(false);
    connect(bar, &QScrollBar::actionTriggered, this, &THexWindow::ScrollBarAction);

    resize(150, 100);
}

THexWindow::~THexWindow()
{
    FData = nullptr;  // the image belongs to the project
}

// ---- properties ----

void THexWindow::SetBackColor(const QColor& Value)
{
    FBackColor = Value;
    Repaint();
}

void THexWindow::SetLabelColor(const QColor& Value)
{
    FLabelColor = Value;
    Repaint();
}

void THexWindow::SetDataColor(const QColor& Value)
{
    FDataColor = Value;
    Repaint();
}

void THexWindow::SetAsciiColor(const QColor& Value)
{
    FAsciiColor = Value;
    Repaint();
}

void THexWindow::SetReadonly(bool Value)
{
    FReadonly = Value;
    if (Value && (FEditing || FShowsValue || !FPending.isEmpty())) {
        DropEdit();
        Repaint();
    }
}

void THexWindow::SetData(THexList* Value)
{
    FData = Value;
    if (FData)
        ResetView();
    else {
        verticalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setEnabled(false);
        FCursor = 0;
        FTopLine = 0;
        DropEdit();
        Repaint();
    }
}

// ---- geometry ----

int THexWindow::Size() const
{
    return FData ? FData->Size() : 0;
}

int THexWindow::LastRow() const
{
    // The last row that holds a byte; the view never scrolls past it.
    const int size = Size();
    return size > 0 ? (size - 1) / BytesPerRow : 0;
}

bool THexWindow::HasByte(int Address) const
{
    return Address >= 0 && Address < Size();
}

int THexWindow::CharWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

int THexWindow::LineHeight() const
{
    return std::max(1, fontMetrics().height());
}

int THexWindow::HexLeft() const
{
    return Margin + 9 * CharWidth();
}

int THexWindow::CharLeft() const
{
    return HexLeft() + 3 * BytesPerRow * CharWidth();
}

int THexWindow::VisibleLines(bool InPixels) const
{
    const int lines = std::max(0, (viewport()->height() - Margin) / LineHeight() - 1);
    return InPixels ? lines * LineHeight() : lines;
}

int THexWindow::AddressAt(QPoint Pos, TColumnMode* Column) const
{
    const int w = CharWidth();
    const int x0 = HexLeft();
    if (Pos.x() <= x0 || Pos.y() < Margin)
        return -1;
    const int row = (Pos.y() - Margin) / LineHeight();
    const int column = (Pos.x() - x0) / (3 * w);
    const int base = BytesPerRow * FTopLine + BytesPerRow * row;
    if (column < BytesPerRow) {
        if (Column)
            *Column = cmHex;
        return base + column;
    }
    if (Column)
        *Column = cmChar;
    const int cell = (Pos.x() - CharLeft()) / w;
    return cell < BytesPerRow ? base + cell : -1;
}

QColor THexWindow::ByteColor(int Address) const
{
    if (!HasByte(Address))
        return FDataColor;
    const TProgStatus status = FData->Status()[static_cast<size_t>(Address)];
    if (status & ps_failed)
        return FErrorColor;
    if (status & ps_verified)
        return FPassColor;
    return FDataColor;
}

QString THexWindow::Pending() const
{
    if (FShowsValue && HasByte(FCursor))
        return Hex(FData->Data()[static_cast<size_t>(FCursor)], 2);
    return FPending;
}

// ---- view state ----

void THexWindow::ResetView()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, LastRow());
    bar->setPageStep(PageRows);
    bar->setValue(0);
    // Disabled rather than hidden when the rows fit one page.
    bar->setEnabled(LastRow() + 1 > PageRows);
    FCursor = 0;
    FTopLine = 0;
    DropEdit();
    Repaint();
}

void THexWindow::ClearData()
{
    if (!FData)
        return;
    FData->Clear();
    DropEdit();
    Repaint();
}

void THexWindow::DropEdit()
{
    FEditing = false;
    FPending.clear();
    FShowsValue = false;
}

void THexWindow::Repaint()
{
    // While hex digits are being edited and none is typed, the cell offers
    // the byte's own value as the entry.
    if (FEditing && FColumnMode == cmHex && FPending.isEmpty() && HasByte(FCursor))
        FShowsValue = true;
    viewport()->update();
}

void THexWindow::SetCursor(int Address)
{
    // Leaving a cell whose shown value was not typed over ends the edit but
    // writes nothing back: the byte keeps its value and its status.
    if (FEditing && FColumnMode == cmHex && FShowsValue)
        FEditing = false;
    FPending.clear();
    FShowsValue = false;
    const int size = Size();
    if (Address >= size)
        Address = size - 1;
    if (Address <= 0)
        Address = 0;
    FCursor = Address;
}

void THexWindow::StoreByte(int Address, uint8_t Value)
{
    if (FReadonly || !HasByte(Address))
        return;
    FData->SetValue(Address, Value);
    FData->SetStatus(Address, ps_normal);
    emit DataEdited(Address);
}

void THexWindow::ScrollTo(TScrollCode Code, int Position, bool KeepCursor)
{
    if (!FData)
        return;
    QScrollBar* bar = verticalScrollBar();
    int p = bar->value();
    switch (Code) {
    case scLineUp: p -= 1; break;
    case scLineDown: p += 1; break;
    case scPageUp: p -= VisibleLines(); break;
    case scPageDown: p += VisibleLines(); break;
    case scPosition: p = Position; break;
    case scTop: p = 0; break;
    case scBottom: p = LastRow(); break;
    case scTrack:
    case scEndScroll:
    default: return;
    }
    p = std::clamp(p, 0, LastRow());
    bar->setValue(p);
    if (!KeepCursor) {
        FTopLine = p;
        if (FCursor < BytesPerRow * FTopLine)
            SetCursor(BytesPerRow * FTopLine);
        else if (FCursor / BytesPerRow >= FTopLine + VisibleLines())
            SetCursor(BytesPerRow * (FTopLine + VisibleLines()));
    }
    Repaint();
}

void THexWindow::ScrollBarAction(int Action)
{
    QScrollBar* bar = verticalScrollBar();
    switch (Action) {
    case QAbstractSlider::SliderSingleStepSub: ScrollTo(scLineUp, 0, false); break;
    case QAbstractSlider::SliderSingleStepAdd: ScrollTo(scLineDown, 0, false); break;
    case QAbstractSlider::SliderPageStepSub: ScrollTo(scPageUp, 0, false); break;
    case QAbstractSlider::SliderPageStepAdd: ScrollTo(scPageDown, 0, false); break;
    case QAbstractSlider::SliderToMinimum: ScrollTo(scTop, 0, false); break;
    case QAbstractSlider::SliderToMaximum: ScrollTo(scBottom, 0, false); break;
    case QAbstractSlider::SliderMove:
        // Dragging only moves the thumb; its release (or the wheel) moves the view.
        if (bar->isSliderDown())
            return;
        ScrollTo(scPosition, bar->sliderPosition(), false);
        break;
    default: return;
    }
    // The slider sets its value to its position after this action: keep ours.
    bar->setSliderPosition(bar->value());
}

void THexWindow::scrollContentsBy(int, int)
{
    // The view follows ScrollTo, not the scroll bar's value.
}

// ---- painting ----

void THexWindow::paintEvent(QPaintEvent*)
{
    if (!FData)
        return;  // the viewport shows its own background
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), FBackColor);
    p.setFont(font());

    const int w = CharWidth();
    const int h = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int x0 = HexLeft();
    const int xc = CharLeft();
    const int size = Size();
    const std::vector<uint8_t>& data = FData->Data();
    const int lastLine = FTopLine + VisibleLines();

    int rows = 0;
    int cursorY = -1;
    for (int line = FTopLine; line <= lastLine && static_cast<long long>(BytesPerRow) * line < size; ++line) {
        const int y = Margin + (line - FTopLine) * h;
        const int base = BytesPerRow * line;
        const int count = std::min(BytesPerRow, size - base);
        p.setPen(FLabelColor);
        p.drawText(Margin, y + ascent, Hex(static_cast<unsigned>(base), 8));
        for (int c = 0; c < count; ++c) {
            p.setPen(ByteColor(base + c));
            p.drawText(x0 + 3 * w * c, y + ascent, Hex(data[static_cast<size_t>(base + c)], 2));
        }
        p.setPen(FAsciiColor);
        for (int c = 0; c < count; ++c)
            p.drawText(xc + w * c, y + ascent, ByteChar(data[static_cast<size_t>(base + c)]));
        if (FCursor >= base && FCursor < base + count)
            cursorY = y;
        ++rows;
    }
    FPaintStats.CursorDrawn = 0;
    if (cursorY >= 0 && HasByte(FCursor)) {
        DrawCursor(p, cursorY);
        FPaintStats.CursorDrawn = 1;
    }
    ++FPaintStats.Paints;
    FPaintStats.FirstRow = FTopLine;
    FPaintStats.Rows = rows;
}

void THexWindow::DrawCursor(QPainter& P, int Y)
{
    const int w = CharWidth();
    const int h = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int column = FCursor % BytesPerRow;
    const uint8_t value = FData->Data()[static_cast<size_t>(FCursor)];
    if (FColumnMode == cmChar) {
        const int x = CharLeft() + w * column;
        P.fillRect(x, Y, w, h, Qt::black);
        P.setPen(Qt::white);
        P.drawText(x, Y + ascent, ByteChar(value));
        return;
    }
    const int x = HexLeft() + 3 * w * column;
    if (!FEditing) {
        P.fillRect(x, Y, 2 * w, h, Qt::black);
        P.setPen(Qt::white);
        P.drawText(x, Y + ascent, Hex(value, 2));
        return;
    }
    // The entry being typed, in the highlight colours inside a black frame.
    P.fillRect(x - 2, Y - 1, 2 * w + 4, h + 2, Qt::black);
    P.fillRect(x - 1, Y, 2 * w + 2, h, palette().color(QPalette::Highlight));
    P.setPen(palette().color(QPalette::HighlightedText));
    P.drawText(x, Y + ascent, Pending());
}

// ---- keyboard ----

bool THexWindow::WantsKey(const QKeyEvent* k) const
{
    switch (k->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return FEditing;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return !(k->modifiers() & Qt::ControlModifier);
    default:
        break;
    }
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = k->text();
    if (k->key() >= Qt::Key_Escape || text.isEmpty() || text.at(0).unicode() < 32)
        return false;
    // The character column types every character. The hex column takes hex
    // digits only (Shift+A..F type them as well); any other character is
    // left to the window, whose Shift+R reloads the ELF file.
    const char16_t code = text.at(0).unicode();
    return FColumnMode == cmChar || (code < 0x80 && TryHexDigit(static_cast<char>(code)).has_value());
}

bool THexWindow::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && FData) {
        // Keys the viewer uses are not taken by the window's shortcuts.
        if (WantsKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        // Tab switches the column instead of moving the focus.
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void THexWindow::keyPressEvent(QKeyEvent* e)
{
    if (!FData) {
        e->ignore();
        return;
    }
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int vis = VisibleLines();
    bool moved = true;  // a cursor or scroll key: the view follows the cursor
    switch (e->key()) {
    case Qt::Key_Left: SetCursor(FCursor - 1); break;
    case Qt::Key_Right: SetCursor(FCursor + 1); break;
    case Qt::Key_Up:
        if (ctrl)
            ScrollTo(scPosition, FTopLine - 1, false);
        else
            SetCursor(FCursor - BytesPerRow);
        break;
    case Qt::Key_Down:
        if (ctrl)
            ScrollTo(scPosition, FTopLine + 1, false);
        else
            SetCursor(FCursor + BytesPerRow);
        break;
    case Qt::Key_Home: SetCursor(ctrl ? 0 : FCursor & ~(BytesPerRow - 1)); break;
    case Qt::Key_End:
        if (ctrl) {
            // The last rows fill the view: the last byte stands in the
            // lowest row that keeps the cursor (the drawn row below it
            // takes only a row's first byte).
            SetCursor(Size() - 1);
            FTopLine = std::max(0, LastRow() - std::max(1, vis) + 1);
        } else
            SetCursor(FCursor | (BytesPerRow - 1));
        break;
    case Qt::Key_PageUp:
        SetCursor(ctrl ? BytesPerRow * FTopLine : FCursor - BytesPerRow * vis);
        break;
    case Qt::Key_PageDown:
        SetCursor(ctrl ? BytesPerRow * (FTopLine + vis) : FCursor + BytesPerRow * vis);
        break;
    case Qt::Key_Backspace:
        moved = false;
        if (FEditing) {
            if (FColumnMode == cmHex && FShowsValue) {
                const QString shown = Pending();
                FShowsValue = false;
                FPending = shown.left(1);
            } else {
                FPending.clear();
                FShowsValue = false;
            }
        }
        break;
    case Qt::Key_Escape:
        moved = false;
        if (FEditing)
            DropEdit();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        moved = false;
        if (FEditing && FColumnMode == cmHex && FShowsValue && HasByte(FCursor)) {
            const uint8_t value = FData->Data()[static_cast<size_t>(FCursor)];
            DropEdit();
            StoreByte(FCursor, value);
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl) {
            // Leave the viewer: the parent gets the focus and the key.
            DropEdit();
            Repaint();
            if (QWidget* parent = parentWidget())
                parent->setFocus(Qt::TabFocusReason);
            e->ignore();
            return;
        }
        moved = false;
        FPending.clear();
        FShowsValue = false;
        FColumnMode = FColumnMode == cmHex ? cmChar : cmHex;
        break;
    default:
        if (WantsKey(e)) {
            TypeCharacter(e->text());
            return;
        }
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    if (moved) {
        // The cursor's row becomes the top line when it left the drawn rows
        // (the last drawn row holds the cursor only on its first byte).
        if (BytesPerRow * FTopLine > FCursor || BytesPerRow * (FTopLine + vis) < FCursor)
            FTopLine = std::min(FCursor / BytesPerRow, LastRow());
        SetCursor(FCursor);
        // The thumb shows the cursor's row; the top line stays.
        ScrollTo(scPosition, FCursor / BytesPerRow, true);
    }
    e->accept();
    Repaint();
}

void THexWindow::TypeCharacter(const QString& Text)
{
    if (FReadonly || !HasByte(FCursor) || Text.isEmpty())
        return;
    const char16_t code = Text.at(0).unicode();
    if (code < 32)
        return;
    if (FColumnMode == cmChar) {
        if (code > 0xFF)
            return;  // not one byte
        DropEdit();
        StoreByte(FCursor, static_cast<uint8_t>(code));
        SetCursor(FCursor + 1);
        Repaint();
        return;
    }
    if (code > 0x7F || !TryHexDigit(static_cast<char>(code)))
        return;
    const QChar digit = QChar(code).toUpper();
    if (FPending.isEmpty() && !FShowsValue) {
        FEditing = true;
        FPending = digit;
    } else if (FShowsValue) {
        FShowsValue = false;
        FPending = digit;
    } else {
        const QString pair = FPending + digit;
        FEditing = false;
        FPending.clear();
        StoreByte(FCursor, HexPairToByte(pair.toStdString()));
        SetCursor(FCursor + 1);
    }
    Repaint();
}

// ---- mouse and hint ----

void THexWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        if (FPopUpMenu)
            FPopUpMenu->popup(viewport()->mapToGlobal(e->position().toPoint()));
        return;
    }
    if (e->button() != Qt::LeftButton || !FData)
        return;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    DropEdit();
    TColumnMode column = FColumnMode;
    const int address = AddressAt(e->position().toPoint(), &column);
    const QPoint pos = e->position().toPoint();
    if (pos.x() > HexLeft() && pos.y() >= Margin) {
        FColumnMode = column;
        if (address >= 0)
            SetCursor(address);
    }
    // A following hex digit replaces the shown value.
    FEditing = !FReadonly;
    Repaint();
}

void THexWindow::mouseMoveEvent(QMouseEvent* e)
{
    FMousePos = e->position().toPoint();
    if (!FData)
        return;
    UpdateHint(e->globalPosition().toPoint());
}

void THexWindow::UpdateHint(QPoint GlobalPos)
{
    const int before = FHintAddress;
    const QString text = HintText();
    if (FHintAddress == before || !QToolTip::isVisible())
        return;
    // The hint showing describes another byte: show it again for this one.
    QToolTip::hideText();
    if (!text.isEmpty())
        QToolTip::showText(GlobalPos, text, viewport());
}

QString THexWindow::HintText()
{
    if (!FData)
        return {};
    // No hint while an operation runs (busy cursor).
    if (const QCursor* c = QGuiApplication::overrideCursor(); c && c->shape() != Qt::ArrowCursor)
        return {};
    if (viewport()->cursor().shape() != Qt::ArrowCursor)
        return {};
    const int address = AddressAt(FMousePos, nullptr);
    if (!HasByte(address))
        return {};
    const uint8_t value = FData->Data()[static_cast<size_t>(address)];
    const std::string bits = ByteToBinStr(value);
    FHintAddress = address;
    return QStringLiteral("Address : 0x") + Hex(static_cast<unsigned>(address), 8) + QLatin1Char('\n') +
           QStringLiteral("Hex Data: 0x") + Hex(value, 2) + QLatin1Char('\n') + QStringLiteral("Dec Data: ") +
           QString::number(value) + QLatin1Char('\n') + QStringLiteral("Bin Data: ") +
           QString::fromStdString(bits.substr(0, 4) + " " + bits.substr(4)) + QLatin1Char('\n') +
           QStringLiteral("As Ascii: ") + ByteChar(value);
}

bool THexWindow::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        FMousePos = help->pos();
        const QString text = HintText();
        if (text.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}
