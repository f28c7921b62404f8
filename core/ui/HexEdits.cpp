#include "core/ui/HexEdits.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>

THexEditValidator::THexEditValidator(THexEdit* edit) : QValidator(edit), FEdit(edit) {}

QValidator::State THexEditValidator::validate(QString& input, int& /*pos*/) const
{
    // Non-Latin-1 characters can never be digits; toLatin1 would map them to '?'.
    for (QChar c : input)
        if (c.unicode() > 0x7F)
            return Invalid;
    return FEdit->Rules().IsValidText(input.toStdString()) ? Acceptable : Invalid;
}

THexEdit::THexEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new THexEditValidator(this));
    SetValue(0);
}

std::string THexEdit::CurrentText() const { return text().toStdString(); }

int THexEdit::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

int THexEdit::SelLength() const { return hasSelectedText() ? static_cast<int>(selectedText().size()) : 0; }

int32_t THexEdit::Value() const { return FRules.TextToValue(CurrentText()); }

void THexEdit::SetValue(int32_t value)
{
    setText(QString::fromStdString(FRules.ValueToText(FRules.ClampValue(value))));
}

void THexEdit::SetNumBase(TEditBase base)
{
    int32_t v = Value();
    FRules.NumBase = base;
    SetValue(v);
}

void THexEdit::SetMinValue(int32_t value)
{
    FRules.MinValue = value < 0 ? 0 : value;
    SetValue(Value());
}

void THexEdit::SetMaxValue(int32_t value)
{
    FRules.MaxValue = value < 0 ? 0 : value;
    SetValue(Value());
}

void THexEdit::SetValidate(bool on)
{
    FRules.Validate = on;
    SetValue(Value());
}

bool THexEdit::IsValidChar(char key) const
{
    return FRules.IsValidChar(key, CurrentText(), SelStart(), SelLength());
}

bool THexEdit::CanPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    bool hasText = data && data->hasText();
    return FRules.CanPaste(hasText, hasText ? data->text().toStdString() : std::string(),
                           CurrentText(), SelStart(), SelLength());
}

bool THexEdit::CanCut() const { return FRules.CanCut(CurrentText(), SelStart(), SelLength()); }

bool THexEdit::CanDelete() const { return FRules.CanDelete(CurrentText(), SelStart(), SelLength()); }

void THexEdit::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();

    if (event == QKeySequence::Copy) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Paste) {
        if (CanPaste())
            QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Cut) {
        if (CanCut())
            QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Delete) {
        bool ok = (mods & Qt::ShiftModifier) ? CanCut() : CanDelete();
        if (ok)
            QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Backspace) {
        if (IsValidChar(8))
            QLineEdit::keyPressEvent(event);
        return;
    }

    const QString text = event->text();
    if (text.size() == 1 && text[0].isPrint() && !(mods & Qt::ControlModifier)) {
        QChar c = text[0];
        if (c.unicode() > 0x7F)
            return;
        char k = HexEditUpper(static_cast<char>(c.unicode()));
        if (!IsValidChar(k))
            return; // swallowed
        QKeyEvent upper(event->type(), key, mods, QString(QChar(k)), event->isAutoRepeat(),
                        static_cast<ushort>(event->count()));
        QLineEdit::keyPressEvent(&upper);
        return;
    }
    // Navigation and the dialog's keys (Enter, Escape, Tab, arrows) change no text.
    QLineEdit::keyPressEvent(event);
}

void THexEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (FAutoSelect && event->reason() != Qt::MouseFocusReason)
        selectAll();
}

void THexEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    SetValue(Value());
}
