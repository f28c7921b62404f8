// THexWindow: the hex and character viewer and editor of one memory image.
//
// Sixteen bytes a row: the address (eight hex digits), the bytes as hex
// cells coloured by their status (failed, verified, other) and the bytes as
// characters. The keyboard edits the byte under the cursor, either as two
// hex digits or as one character, depending on the column mode.
//
// Only the rows that fit into the window are painted, so a 256 KiB image
// costs no more per paint than a 1 KiB one. The viewer never owns its image.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QString>

class QMenu;
class THexList;

class THexWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Which column the keyboard edits.
    enum TColumnMode { cmHex, cmChar };
    // What moved the view (the codes of a vertical scroll bar).
    enum TScrollCode {
        scLineUp,
        scLineDown,
        scPageUp,
        scPageDown,
        scPosition,  // the thumb was released (or set) at Position
        scTrack,     // the thumb is being dragged: the view does not follow
        scTop,
        scBottom,
        scEndScroll,
    };
    // What the last paint drew, for tests and measurements.
    struct TPaintStats {
        int Paints = 0;     // paints with an image so far
        int FirstRow = 0;   // first row drawn by the last paint
        int Rows = 0;       // rows drawn by the last paint
        int CursorDrawn = 0;  // 1 when the last paint drew the cursor cell
    };

    explicit THexWindow(QWidget* Owner = nullptr);
    ~THexWindow() override;

    // --- properties ---
    QMenu* PopUpMenu() const { return FPopUpMenu; }
    void SetPopUpMenu(QMenu* Value) { FPopUpMenu = Value; }
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& Value);
    QColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(const QColor& Value);
    QColor DataColor() const { return FDataColor; }
    void SetDataColor(const QColor& Value);
    QColor AsciiColor() const { return FAsciiColor; }
    void SetAsciiColor(const QColor& Value);
    QColor ErrorColor() const { return FErrorColor; }
    void SetErrorColor(const QColor& Value) { FErrorColor = Value; }
    QColor PassColor() const { return FPassColor; }
    void SetPassColor(const QColor& Value) { FPassColor = Value; }
    // While set, keys and clicks still move the cursor but change no byte,
    // and an edit in progress is dropped (the window sets it while an
    // operation runs: the programmer reads the image as it goes).
    bool Readonly() const { return FReadonly; }
    void SetReadonly(bool Value);
    // The image shown (not owned). Assigning an image resets the view.
    THexList* Data() const { return FData; }
    void SetData(THexList* Value);

    // --- operations ---
    // Scroll range to the image's rows, cursor and top line 0, no edit.
    // The main window calls it after every file load.
    void ResetView();
    // Blanks the image (every byte Blank, status ps_normal) and drops an
    // edit in progress.
    void ClearData();
    // Number of rows that fit below the first one; the view draws
    // VisibleLines() + 1 rows. InPixels gives that number times the row height.
    int VisibleLines(bool InPixels = false) const;
    // Moves the cursor, limited to the image. A shown but untouched value
    // is not written back, so the byte keeps its status.
    void SetCursor(int Address);
    // Moves the scroll bar (and, unless KeepCursor, the view and the cursor).
    void ScrollTo(TScrollCode Code, int Position, bool KeepCursor);
    // The hint for the byte under the last mouse position: address, hex,
    // decimal, binary and character, one per line. Empty outside the bytes,
    // without an image, or while an operation runs (busy cursor).
    QString HintText();
    // Repaints the view from the image (after the image changed).
    void Repaint();

    // --- state ---
    int Cursor() const { return FCursor; }
    int TopLine() const { return FTopLine; }
    TColumnMode ColumnMode() const { return FColumnMode; }
    bool Editing() const { return FEditing; }
    // The entry shown in the cursor cell while editing hex digits: one typed
    // digit, or the byte's two digits when nothing has been typed yet.
    QString Pending() const;
    // Layout: the width of a character and the height of a row, in pixels.
    int CharWidth() const;
    int LineHeight() const;
    // The colour a byte's hex cell is drawn in.
    QColor ByteColor(int Address) const;
    const TPaintStats& PaintStats() const { return FPaintStats; }

signals:
    // A byte was written from the keyboard (value and status ps_normal).
    void DataEdited(int Address);

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int Size() const;
    int LastRow() const;
    bool HasByte(int Address) const;
    int HexLeft() const;   // x of the first hex cell
    int CharLeft() const;  // x of the first character cell
    // The address under a point of the viewport, or -1; Column gets the
    // column mode of the area hit.
    int AddressAt(QPoint Pos, TColumnMode* Column) const;
    void StoreByte(int Address, uint8_t Value);
    void DropEdit();
    void TypeCharacter(const QString& Text);
    bool WantsKey(const QKeyEvent* k) const;
    void ScrollBarAction(int Action);
    void DrawCursor(class QPainter& P, int Y);
    void UpdateHint(QPoint GlobalPos);

    QMenu* FPopUpMenu = nullptr;
    QColor FBackColor;
    QColor FLabelColor;
    QColor FDataColor;
    QColor FAsciiColor;
    QColor FErrorColor;
    QColor FPassColor;
    bool FReadonly = false;
    THexList* FData = nullptr;

    int FCursor = 0;
    int FTopLine = 0;
    TColumnMode FColumnMode = cmHex;
    bool FEditing = false;
    // Typed hex digits not yet stored (at most one).
    QString FPending;
    // The cursor cell shows the byte's own two digits as the entry: the next
    // digit replaces them, Backspace keeps the first, Enter confirms them.
    bool FShowsValue = false;
    QPoint FMousePos;
    int FHintAddress = -1;
    TPaintStats FPaintStats;
};
