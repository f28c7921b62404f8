/*
 * Builds the three modal dialogs for project settings: the auto-program steps and ISP speed,
 * serial number generation, and placement of the RC calibration bytes. A caller fills a dialog
 * (SetSteps, SetByteWiseFlash and DisableStep; SetValues; Prepare), runs it through ExecuteDialog,
 * and reads back Steps(), Values() or Placement() when it was accepted. The serial and calibration
 * dialogs call an optional ConfirmOk callback before accepting, so the caller can keep them open.
 * The anonymous-namespace helpers supply the wheel guard for the speed list, the 32-bit serial
 * number entry and the grid-laid radio groups.
 */
#include "app/project/ProjectDialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Prompts.h"
#include "core/ui/HexEdits.h"

namespace {

// A closed drop-down list changes on a wheel turn only while it has the focus.
class TWheelGuard : public QObject {
public:
    using QObject::QObject;
    // Wheel events on a watched widget that lacks focus are swallowed; every other event, and
    // wheel events on a focused widget, are left to normal delivery.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && !widget->hasFocus()) {
                // Returning true keeps the event from the widget, while ignore() leaves it
                // unaccepted so Qt may pass the wheel on to the parent and the surrounding view
                // still scrolls.
                event->ignore();
                return true;
            }
        return false;
    }
};

// The serial number takes all 32 bits, and no more, in every base: typing,
// pasting and cutting that would leave a larger number are refused.
class TSerialNumberValidator : public THexEditValidator {
public:
    explicit TSerialNumberValidator(THexEdit* edit) : THexEditValidator(edit), FEdit(edit) {}
    // The base validator checks the characters first; the digits are then folded into a 64-bit
    // value. In hex, "FFFFFFFF" gives 4294967295 and passes, while "100000000" goes over on its
    // ninth digit and is refused.
    State validate(QString& input, int& pos) const override
    {
        if (THexEditValidator::validate(input, pos) == Invalid)
            return Invalid;
        // The radix is read from the edit on every call, so the limit follows the base chosen at
        // that moment: 32 digits in binary, 8 in hex.
        const uint64_t radix = static_cast<uint64_t>(EditBaseRadix(FEdit->NumBase()));
        uint64_t value = 0;
        for (QChar c : input) {
            const char16_t u = c.unicode();
            value = value * radix + static_cast<uint64_t>(u <= '9' ? u - '0' : u - 'A' + 10);
            // Checking after each digit keeps the value at most 0xFFFFFFFF before the next
            // multiply, so value * 16 + 15 cannot overflow 64 bits. Empty input skips the loop and
            // is Acceptable.
            if (value > 0xFFFFFFFFull)
                return Invalid;
        }
        return Acceptable;
    }

private:
    THexEdit* FEdit;
};

// The number-entry control's own clean-up when it loses the focus reads the
// text as a signed value and would turn a number from 0x80000000 on into 0.
class TSerialNumberEdit : public THexEdit {
public:
    // Every change to this edit's text goes through the 32-bit validator.
    TSerialNumberEdit() { setValidator(new TSerialNumberValidator(this)); }

protected:
    // Calls the plain line-edit handler directly, skipping THexEdit's own focus-out handling.
    void focusOutEvent(QFocusEvent* event) override { QLineEdit::focusOutEvent(event); }
};

// Each button's id is its index in items, which lets checkedId() map straight to a mode, size or
// base. Buttons fill the grid row by row: with 4 columns, item 5 lands at row 1, column 1, and 1
// column gives a vertical list.
QGroupBox* RadioGroup(const QString& title, QButtonGroup* group, const QStringList& items, int columns)
{
    auto* box = new QGroupBox(title);
    auto* layout = new QGridLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i]);
        group->addButton(button, i);
        layout->addWidget(button, i / columns, i % columns);
    }
    return box;
}

}  // namespace

bool ExecuteDialog(TMainPrompts& prompts, QDialog& dialog)
{
    // Resetting first means a dialog accepted on an earlier run, then closed some other way, does
    // not read as confirmed.
    dialog.setResult(QDialog::Rejected);
    prompts.ShowModal(dialog);
    return dialog.result() == QDialog::Accepted;
}

// ---------------------------------------------------------------- Auto Program Options

TAutoProgramDialog::TAutoProgramDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("AutoProgramDialog");
    setWindowTitle("Auto Program Options");
    // Customize plus title hint gives a title bar without the default window buttons, so OK,
    // Cancel or Escape closes the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);

    CheckListBox1 = new QListWidget;
    CheckListBox1->setObjectName("CheckListBox1");
    // Item index equals step index, which SetSteps, Steps, DisableStep and StepEnabled all rely
    // on.
    for (const char* text : AutoProgramStepTexts) {
        auto* item = new QListWidgetItem(text, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    // Height for every step without a scroll bar: row height times step count, both frame edges
    // and a small margin. For example, 18-pixel rows, 8 steps and a 1-pixel frame give 144 + 2 + 4
    // = 150. It needs at least one item, for row 0.
    const int rows = CheckListBox1->sizeHintForRow(0) * AutoProgramStepCount + 2 * CheckListBox1->frameWidth() + 4;
    CheckListBox1->setMinimumHeight(rows);
    layout->addWidget(CheckListBox1);

    Label1 = new QLabel("Programming fuses first will ensure that the maximum programming speed for your selected "
                        "CKSEL settings are written before the device starts to program.");
    Label1->setWordWrap(true);
    layout->addWidget(Label1);

    auto* speedBox = new QGroupBox("Programmer ISP Speed");
    auto* speedLayout = new QVBoxLayout(speedBox);
    scksel = new QComboBox;
    scksel->setObjectName("scksel");
    scksel->addItems({"Fastest (Greater than 8MHz)", "Fast", "Medium Fast", "Medium", "Medium Slow", "Slow",
                      "Very Slow", "Slowest"});
    // No speed is shown until the caller sets an index.
    scksel->setCurrentIndex(-1);
    // With StrongFocus, a wheel turn does not give the list focus, so the guard below stays in
    // effect until the user clicks or tabs in.
    scksel->setFocusPolicy(Qt::StrongFocus);
    scksel->installEventFilter(new TWheelGuard(scksel));
    speedLayout->addWidget(scksel);
    auto* note = new QLabel("You should change this if verify errors occur on slow targets or on fast PC's above "
                            "2.5GHz.");
    note->setWordWrap(true);
    note->setStyleSheet("color: red");
    speedLayout->addWidget(note);
    layout->addWidget(speedBox);

    Button1 = new QPushButton("&OK");
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel (and Escape) keeps the stored steps and speed.
    Button2 = new QPushButton("&Cancel");
    Button2->setObjectName("Button2");
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(360);
    // The dialog takes the layout's size hint and cannot be resized; setMinimumWidth still sets a
    // floor for that size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAutoProgramDialog::SetByteWiseFlash(bool byteWise)
{
    // Only the text changes; the item's check state and enabled flag stay as they are.
    CheckListBox1->item(apsProgramFlash)
        ->setText(byteWise ? ByteWiseFlashStepText : AutoProgramStepTexts[apsProgramFlash]);
}

void TAutoProgramDialog::DisableStep(int step)
{
    QListWidgetItem* item = CheckListBox1->item(step);
    // Unchecking before disabling stops Steps() from reporting a step the user can no longer
    // change.
    item->setCheckState(Qt::Unchecked);
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

bool TAutoProgramDialog::StepEnabled(int step) const
{
    // Reads the enabled flag that DisableStep clears.
    return CheckListBox1->item(step)->flags() & Qt::ItemIsEnabled;
}

void TAutoProgramDialog::SetSteps(const TAutoProgramSteps& steps)
{
    // Check states are set even on disabled items, so DisableStep must come after SetSteps to keep
    // disabled steps unchecked.
    for (int i = 0; i < AutoProgramStepCount; ++i)
        CheckListBox1->item(i)->setCheckState(steps[i] ? Qt::Checked : Qt::Unchecked);
}

TAutoProgramSteps TAutoProgramDialog::Steps() const
{
    // Every entry is overwritten below; the zero start only covers the array as a whole.
    TAutoProgramSteps steps{};
    for (int i = 0; i < AutoProgramStepCount; ++i)
        steps[i] = CheckListBox1->item(i)->checkState() == Qt::Checked;
    return steps;
}

// ---------------------------------------------------------------- Serial Number Generation

TSerialNum::TSerialNum(QWidget* parent) : QDialog(parent)
{
    setObjectName("SerialNum");
    setWindowTitle("Serial Number Generation");
    auto* layout = new QVBoxLayout(this);

    // These groups are parented to the dialog; their buttons belong to the group boxes that
    // RadioGroup builds.
    rgSerialNumMode = new QButtonGroup(this);
    rgSerialNumSize = new QButtonGroup(this);
    RadioGroup1 = new QButtonGroup(this);
    auto* top = new QHBoxLayout;
    top->addWidget(RadioGroup("Serial Numbering", rgSerialNumMode, {"Disabled", "Store in Flash", "Store in EEPROM"}, 1));
    top->addWidget(RadioGroup("Serial Number Size", rgSerialNumSize, {"2 Byte", "3 Byte", "4 Byte"}, 1));
    layout->addLayout(top);
    layout->addWidget(RadioGroup("Serial Number Base", RadioGroup1, {"Binary", "Decimal", "Hexadecimal", "Octal"}, 4));

    auto* fields = new QGridLayout;
    CurrentLabel = new QLabel("Current Serial Number:");
    heCurrentSerial = new TSerialNumberEdit;
    heCurrentSerial->setObjectName("heCurrentSerial");
    // 32 binary digits are seen whole.
    heCurrentSerial->setMinimumWidth(heCurrentSerial->fontMetrics().horizontalAdvance(QString(33, '0')) + 12);
    LocationLabel = new QLabel("Location:");
    heSerialLocation = new THexEdit;
    heSerialLocation->setObjectName("heSerialLocation");
    // Six hex digits hold locations up to 0xFFFFFF.
    heSerialLocation->setMaxLength(6);
    // The base choice applies to the number only: the location stays in
    // hexadecimal, and says so.
    LocationBase = new QLabel("(hexadecimal)");
    LocationBase->setObjectName("LocationBase");
    fields->addWidget(CurrentLabel, 0, 0);
    fields->addWidget(heCurrentSerial, 0, 1, 1, 2);
    fields->addWidget(LocationLabel, 1, 0);
    fields->addWidget(heSerialLocation, 1, 1);
    fields->addWidget(LocationBase, 1, 2);
    fields->setColumnStretch(2, 1);
    layout->addLayout(fields);

    Button2 = new QPushButton("&OK");
    Button2->setObjectName("Button2");
    Button2->setDefault(true);  // Enter in a number field is OK as well
    Button1 = new QPushButton("&Cancel");
    Button1->setObjectName("Button1");
    Button3 = new QPushButton("C&lear");
    Button3->setObjectName("Button3");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {Button2, Button1, Button3})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab goes through the dialog as it reads: the three groups left to
    // right, the two numbers, then the buttons.
    QList<QWidget*> chain;
    for (QButtonGroup* group : {rgSerialNumMode, rgSerialNumSize, RadioGroup1})
        for (QAbstractButton* button : group->buttons())
            chain << button;
    chain << heCurrentSerial << heSerialLocation << Button2 << Button1 << Button3;
    // Each widget is linked to the next one, giving a single chain from the first mode button to
    // Clear.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    connect(Button2, &QPushButton::clicked, this, [this] {
        // Without a callback, OK accepts at once; otherwise the callback sees the values as shown
        // now.
        if (!ConfirmOk || ConfirmOk(Values()))
            accept();
    });
    // Cancel leaves the numbering as it was: nothing the dialog shows is kept.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, &TSerialNum::Button3Click);
    connect(rgSerialNumMode, &QButtonGroup::idClicked, this, &TSerialNum::rgSerialNumModeClick);
    connect(RadioGroup1, &QButtonGroup::idClicked, this, &TSerialNum::RadioGroup1Click);
    // A default start gives every group a checked button, a shown number, and the enable state set
    // by rgSerialNumModeClick.
    SetValues(TSerialNumbers{});
}

void TSerialNum::ShowNumber(uint32_t number)
{
    // Room for the largest number in the base: 8 hex digits, 32 binary ones.
    heCurrentSerial->setMaxLength(static_cast<int>(SerialNumberText(0xFFFFFFFF, FBase).size()));
    heCurrentSerial->setText(QString::fromStdString(SerialNumberText(number, FBase)));
}

void TSerialNum::SetValues(const TSerialNumbers& values)
{
    // button() returns null for an id it lacks, so Mode and SizeIndex must be 0-2 and Base 0-3;
    // Base also indexes the bases table.
    rgSerialNumMode->button(values.Mode)->setChecked(true);
    rgSerialNumSize->button(values.SizeIndex)->setChecked(true);
    RadioGroup1->button(values.Base)->setChecked(true);
    // FBase must be set before ShowNumber, which formats with it.
    FBase = values.Base;
    static const TEditBase bases[] = {ebBin, ebDec, ebHex, ebOct};
    heCurrentSerial->SetNumBase(bases[FBase]);
    ShowNumber(values.Number);
    heSerialLocation->setText(QString::fromStdString(SerialNumberText(static_cast<uint32_t>(values.Location),
                                                                      sbHexadecimal)));
    // setChecked does not emit idClicked, so the enable state is refreshed here by hand.
    rgSerialNumModeClick();
}

TSerialNumbers TSerialNum::Values() const
{
    TSerialNumbers values;
    // A group with nothing checked gives -1, which is read as the first button.
    values.Mode = std::max(0, rgSerialNumMode->checkedId());
    values.SizeIndex = std::max(0, rgSerialNumSize->checkedId());
    values.Base = FBase;
    uint32_t number = 0;
    ParseSerialNumber(heCurrentSerial->text().toStdString(), FBase, number);
    values.Number = number;
    uint32_t location = 0;
    // The location is always parsed as hex, whatever base the number uses.
    ParseSerialNumber(heSerialLocation->text().toStdString(), sbHexadecimal, location);
    values.Location = location;
    return values;
}

void TSerialNum::rgSerialNumModeClick()
{
    // Only modes above smDisabled turn the size and field controls on; the base buttons stay
    // enabled either way.
    const bool on = rgSerialNumMode->checkedId() > smDisabled;
    for (QAbstractButton* button : rgSerialNumSize->buttons())
        button->setEnabled(on);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{CurrentLabel, LocationLabel, LocationBase, heCurrentSerial, heSerialLocation})
        widget->setEnabled(on);
}

void TSerialNum::RadioGroup1Click()
{
    uint32_t number = 0;
    // Parsing with the old FBase before switching keeps the value: hex "FF" is read as 255 and
    // then shown in binary as "11111111".
    ParseSerialNumber(heCurrentSerial->text().toStdString(), FBase, number);
    FBase = std::max(0, RadioGroup1->checkedId());
    static const TEditBase bases[] = {ebBin, ebDec, ebHex, ebOct};
    // The edit's base changes before ShowNumber, so its validator reads the new radix.
    heCurrentSerial->SetNumBase(bases[FBase]);
    ShowNumber(number);
}

void TSerialNum::Button3Click()
{
    // Clear turns numbering off and zeroes both fields. Size and base are kept, and the dialog
    // stays open.
    rgSerialNumMode->button(smDisabled)->setChecked(true);
    rgSerialNumModeClick();
    heCurrentSerial->setText("0");
    heSerialLocation->setText("0");
}

// ---------------------------------------------------------------- Configure Internal RC Calibrator

Tcalibrcform::Tcalibrcform(QWidget* parent) : QDialog(parent)
{
    setObjectName("calibrcform");
    setWindowTitle(CalibrationPlacementCaption);
    auto* layout = new QVBoxLayout(this);
    Label3 = new QLabel;
    Label3->setObjectName("Label3");
    layout->addWidget(Label3);

    auto* choices = new QGroupBox;
    auto* grid = new QGridLayout(choices);
    RadioButton1 = new QRadioButton("End of Flash");
    RadioButton2 = new QRadioButton("End of EEPROM");
    RadioButton3 = new QRadioButton("Custom Flash Location");
    RadioButton4 = new QRadioButton("Custom EEPROM Location");
    // The four buttons share the group box as parent, so Qt's auto-exclusivity lets only one be
    // checked at a time.
    RadioButton1->setChecked(true);
    grid->addWidget(RadioButton1, 0, 0);
    grid->addWidget(RadioButton2, 0, 1);
    grid->addWidget(RadioButton3, 1, 0);
    grid->addWidget(RadioButton4, 1, 1);
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(new QLabel("Location:"));
    HexEdit1 = new THexEdit;
    HexEdit1->setObjectName("HexEdit1");
    HexEdit1->SetValidate(true);
    // The upper bound depends on the mode and is set in Select.
    HexEdit1->SetMinValue(0);
    locationRow->addWidget(HexEdit1);
    auto* locationBase = new QLabel("(hexadecimal)");
    locationBase->setObjectName("LocationBase");
    locationRow->addWidget(locationBase);
    locationRow->addStretch();
    grid->addLayout(locationRow, 2, 0, 1, 2);
    layout->addWidget(choices);

    Label2 = new QLabel("This will be the location that the last calibration byte will be written. So if there are 4 "
                        "calibration bytes the address will be reduced by 4 with byte 4 being at the last location.");
    Label2->setWordWrap(true);
    layout->addWidget(Label2);

    Button1 = new QPushButton("&OK");
    Button1->setDefault(true);
    Button2 = new QPushButton("&Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    setFixedWidth(440);
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (!ConfirmOk || ConfirmOk(Placement()))
            accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    const std::pair<QRadioButton*, int> modes[] = {
        {RadioButton1, cmEndOfFlash}, {RadioButton2, cmEndOfEEPROM}, {RadioButton3, cmCustomFlash},
        {RadioButton4, cmCustomEEPROM}};
    for (auto [button, mode] : modes)
        connect(button, &QRadioButton::clicked, this, [this, mode = mode] { Select(mode); });
}

void Tcalibrcform::Prepare(const std::string& deviceName, int calibrationBytes, int flashSize, int eepromSize,
                           const TCalibrationPlacement& stored)
{
    // Select reads these sizes, so they must be stored before it runs.
    FFlashSize = flashSize;
    FEEPROMSize = eepromSize;
    Label3->setText(QString("The %1 has %2 Calibration bytes").arg(QString::fromStdString(deviceName)).arg(calibrationBytes));
    // Without EEPROM, both EEPROM placements are unavailable.
    RadioButton2->setEnabled(eepromSize > 0);
    RadioButton4->setEnabled(eepromSize > 0);
    TCalibrationChoice choice = CalibrationDialogStart(flashSize, eepromSize, stored);
    Select(choice.Mode);
    // Select used the edit's old value; this puts in the start value computed from the stored
    // placement.
    HexEdit1->SetValue(static_cast<int32_t>(choice.Value));
}

void Tcalibrcform::Select(int mode)
{
    TCalibrationChoice choice = CalibrationDialogSelect(mode, FFlashSize, FEEPROMSize, HexEdit1->Value());
    QRadioButton* buttons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    // Indexing with Mode - 1 requires choice.Mode to be 1-4, in the order of RadioButton1-4.
    buttons[choice.Mode - 1]->setChecked(true);
    // The maximum is set before the value so both match the newly chosen mode.
    HexEdit1->SetMaxValue(static_cast<int32_t>(choice.Maximum));
    HexEdit1->SetValue(static_cast<int32_t>(choice.Value));
    HexEdit1->setEnabled(choice.EditEnabled);
}

TCalibrationPlacement Tcalibrcform::Placement() const
{
    TCalibrationPlacement placement;
    placement.Location = HexEdit1->Value();
    // RadioButton1 is the fallback, so no checked button also reads as end of Flash. The location
    // comes from the edit in every mode.
    placement.Located = RadioButton2->isChecked()   ? cmEndOfEEPROM
                        : RadioButton3->isChecked() ? cmCustomFlash
                        : RadioButton4->isChecked() ? cmCustomEEPROM
                                                    : cmEndOfFlash;
    return placement;
}
