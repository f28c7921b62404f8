// THexEdit: a single-line edit holding one non-negative integer in a chosen
// base (hex, decimal, octal, binary), with optional range checking. Every
// change of the text -- typing, deleting, cutting, pasting by key or menu,
// dropping -- must leave a valid number (THexEditRules::IsValidText).
#pragma once

#include <QLineEdit>
#include <QValidator>

#include "core/ui/HexEditRules.h"

class THexEdit;

// Refuses any edit whose result would not be a valid number for the control.
class THexEditValidator : public QValidator {
    Q_OBJECT
public:
    explicit THexEditValidator(THexEdit* edit);
    State validate(QString& input, int& pos) const override;

private:
    THexEdit* FEdit;
};

class THexEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(bool Validate READ Validate WRITE SetValidate)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)

public:
    explicit THexEdit(QWidget* parent = nullptr);

    int32_t Value() const;
    void SetValue(int32_t value);

    TEditBase NumBase() const { return FRules.NumBase; }
    void SetNumBase(TEditBase base);
    int32_t MinValue() const { return FRules.MinValue; }
    void SetMinValue(int32_t value);
    int32_t MaxValue() const { return FRules.MaxValue; }
    void SetMaxValue(int32_t value);
    bool Validate() const { return FRules.Validate; }
    void SetValidate(bool on);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool on) { FAutoSelect = on; }

    const THexEditRules& Rules() const { return FRules; }

    // Would typing this character (upper-cased; 8 is backspace) leave a valid text?
    virtual bool IsValidChar(char key) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool CanPaste() const;
    bool CanCut() const;
    bool CanDelete() const;
    std::string CurrentText() const;
    int SelStart() const;
    int SelLength() const;

    THexEditRules FRules;
    bool FAutoSelect = true;
};
