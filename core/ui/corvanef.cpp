#include "core/ui/corvanef.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "core/devices/DeviceObj.h"
#include "core/prog/Host.h"
#include "core/ui/ButtonKeys.h"
#include "core/ui/HexEdits.h"
#include "core/ui/StatusForm.h"

namespace {

// Drop-down lists change only when the user chose: a stray wheel turn over
// a list without focus scrolls the dialog, not the choice.
class WheelGuard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && !w->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
};

QComboBox* DropDownList(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(new WheelGuard(box));
    return box;
}

THexEdit* NumberField(int32_t min, int32_t max, int maxDigits)
{
    auto* edit = new THexEdit;
    edit->SetNumBase(ebDec);
    edit->SetMinValue(min);
    edit->SetMaxValue(max);
    edit->SetValidate(true);
    edit->setMaxLength(maxDigits);
    edit->setMaximumWidth(80);
    // Never squeezed below its digits and the cursor.
    edit->setMinimumWidth(std::min(80, edit->fontMetrics().horizontalAdvance(QString(maxDigits + 1, '0')) + 16));
    return edit;
}

QLabel* Wrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The note under a setting the chosen programmer does not use.
QLabel* UnusedNote(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    QFont italic = label->font();
    italic.setItalic(true);
    label->setFont(italic);
    label->hide();
    return label;
}

const char* const SpeedNames[8] = {"1 Fastest ( > 8MHz )", "2 Fast",     "3 Medium Fast", "4 Medium",
                                   "5 Medium Slow",        "6 Slow",     "7 Very Slow",   "8 Slowest"};

} // namespace

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent)
{
    auto* layout = new QVBoxLayout(this);
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        layout->addWidget(button);
        connect(button, &QRadioButton::clicked, this, &TRadioGroup::Clicked);
        FItems.push_back(button);
    }
    // Never squeezed below its buttons.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int TRadioGroup::ItemIndex() const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < static_cast<int>(FItems.size()))
        FItems[static_cast<size_t>(index)]->setChecked(true);
}

QRadioButton* TRadioGroup::Item(int index) const { return FItems.at(static_cast<size_t>(index)); }

// ---------------------------------------------------------------- Tfcorvane

Tfcorvane::Tfcorvane(QWidget* parent) : QDialog(parent)
{
    setObjectName("fcorvane");
    setWindowTitle("ISP Configuration");

    // Left: the timings and the connection.
    GroupBox1 = new QGroupBox("Device Programming Options");
    Label3 = Wrapped("Override Default Programming Timings (milliseconds):");
    Label1 = new QLabel("FLASH/PAGE:");
    FlashTime = NumberField(0, 255, 3);
    FlashTime->setObjectName("FlashTime");
    Label5 = new QLabel("EEPROM:");
    EEPROMTime = NumberField(0, 255, 3);
    EEPROMTime->setObjectName("EEPROMTime");
    Label4 = Wrapped("Enter 0 or click the defaults button to use the built in defaults.  The default timings will "
                     "allow all devices to be programmed at any voltage.\n\nThis value is the delay after a byte or "
                     "page is written to the device.\n\nYou can set the timings based on the table in the AVR "
                     "databook, decreasing the timings may give you faster programming, but may cause verify "
                     "errors.");
    {
        auto* grid = new QGridLayout(GroupBox1);
        grid->addWidget(Label3, 0, 0, 1, 4);
        grid->addWidget(Label1, 1, 0);
        grid->addWidget(FlashTime, 1, 1);
        grid->addWidget(Label5, 1, 2);
        grid->addWidget(EEPROMTime, 1, 3);
        grid->addWidget(Label4, 2, 0, 1, 4);
        grid->setColumnStretch(3, 1);
    }

    GroupBox2 = new QGroupBox("Communications Device");
    PortSelector = DropDownList(this);
    PortSelector->setObjectName("PortSelector");
    Label2 = new QLabel;
    Label2->setObjectName("Label2");
    outputPower = new TRadioGroup("Power Target - 5V", {"Enabled", "Disabled"});
    outputPower->setObjectName("outputPower");
    outputPower->SetItemIndex(1);
    outputPower->hide();
    powerDelay = NumberField(1, 5000, 4);
    powerDelay->setObjectName("powerDelay");
    Label7 = new QLabel("Power Check Delay (mS)");
    const QString powerHint = "Delay before checking target voltage - increase for large capacitance";
    powerDelay->setToolTip(powerHint);
    Label7->setToolTip(powerHint);
    {
        auto* layout = new QVBoxLayout(GroupBox2);
        layout->addWidget(PortSelector);
        layout->addWidget(Label2);
        layout->addWidget(outputPower);
        auto* row = new QHBoxLayout;
        row->addWidget(Label7);
        row->addWidget(powerDelay);
        row->addStretch();
        layout->addLayout(row);
    }

    // Right: reset delay, speed, latency.
    GroupBox3 = new QGroupBox("Brown Out Reset Delay");
    BODResetDelay = NumberField(0, 65535, 5);
    BODResetDelay->setObjectName("BODResetDelay");
    BODResetDelay->SetValue(20);
    Label6 = Wrapped("This delay is used before entering ISP after a reset. Increase this for large capacitors or "
                     "Brownouts.");
    BODResetDelayNote = UnusedNote("BODResetDelayNote");
    {
        auto* layout = new QVBoxLayout(GroupBox3);
        layout->addWidget(BODResetDelay);
        layout->addWidget(BODResetDelayNote);
        layout->addWidget(Label6);
    }

    GroupBox4 = new QGroupBox("Programmer ISP Speed");
    scksel = DropDownList(this);
    scksel->setObjectName("scksel");
    AutoSpeedCheck = new TRadioGroup("Auto Speed Set", {"Enabled", "Disabled"});
    AutoSpeedCheck->setObjectName("AutoSpeedCheck");
    AutoSpeedCheck->SetItemIndex(0);
    PartialWriteBox = new QCheckBox("Skip FF's in EEPROM Writes");
    PartialWriteBox->setObjectName("PartialWriteBox");
    PartialWriteBox->setChecked(true);
    Label8 = Wrapped("This option is used to speed up eeprom programming if only a small area of the eeprom is "
                     "used. ");
    SckselNote = UnusedNote("SckselNote");
    AutoSpeedCheckNote = UnusedNote("AutoSpeedCheckNote");
    PartialWriteNote = UnusedNote("PartialWriteNote");
    {
        auto* layout = new QVBoxLayout(GroupBox4);
        layout->addWidget(scksel);
        layout->addWidget(SckselNote);
        layout->addWidget(AutoSpeedCheck);
        layout->addWidget(AutoSpeedCheckNote);
        layout->addWidget(PartialWriteBox);
        layout->addWidget(PartialWriteNote);
        layout->addWidget(Label8);
    }

    GroupBox5 = new QGroupBox("USB Latency Delay");
    // The latency timer takes 1 to 16 ms here, as the note below says.
    USBLatency = NumberField(1, 16, 2);
    USBLatency->setObjectName("USBLatency");
    USBLatency->setText("2");
    Label9 = Wrapped("As default this is set to 2. On some PC's verify errors may occur. If so, increase this "
                     "setting - max 16");
    USBLatencyNote = UnusedNote("USBLatencyNote");
    {
        auto* layout = new QVBoxLayout(GroupBox5);
        layout->addWidget(USBLatency);
        layout->addWidget(USBLatencyNote);
        layout->addWidget(Label9);
    }

    AutoTarget = new QCheckBox("Auto Target Detect");
    AutoTarget->setObjectName("AutoTarget");
    AutoTarget->setToolTip("Keeps trying to connect to target");
    AutoTargetNote = UnusedNote("AutoTargetNote");

    Button1 = new QPushButton("&Ok");
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("&Cancel");
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("&Defaults");
    Button3->setObjectName("Button3");

    auto* left = new QVBoxLayout;
    left->addWidget(GroupBox1);
    left->addWidget(GroupBox2);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(GroupBox3);
    right->addWidget(GroupBox4);
    right->addWidget(GroupBox5);
    right->addWidget(AutoTarget);
    right->addWidget(AutoTargetNote);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns);
    all->addLayout(buttons);
    // Never smaller than the controls need; the columns are wide enough for
    // the word-wrapped texts to fit the height the layout plans for them.
    for (QGroupBox* box : {GroupBox1, GroupBox2, GroupBox3, GroupBox4, GroupBox5})
        box->setMinimumWidth(340);
    // Once shown, the minimum size is FitToContents', and the layout keeps it.
    all->setSizeConstraint(QLayout::SetDefaultConstraint);

    connect(Button1, &QPushButton::clicked, this, &Tfcorvane::accept);
    connect(Button2, &QPushButton::clicked, this, &Tfcorvane::reject);
    connect(Button3, &QPushButton::clicked, this, &Tfcorvane::Button3Click);
    connect(outputPower, &TRadioGroup::Clicked, this, &Tfcorvane::outputPowerClick);
    connect(USBLatency, &QLineEdit::textEdited, this, &Tfcorvane::USBLatencyChange);
    connect(AutoSpeedCheck, &TRadioGroup::Clicked, this, &Tfcorvane::AutoSpeedCheckClick);
    connect(AutoTarget, &QCheckBox::clicked, this, &Tfcorvane::AutoTargetClick);
}

void Tfcorvane::SetUsedFields(const TSetupFieldsUsed& used, const std::string& programmerName)
{
    const QString note = programmerName.empty()
                             ? QString("Not used by this programmer")
                             : QString("Not used by the %1 programmer").arg(QString::fromStdString(programmerName));
    const struct {
        bool used;
        std::vector<QWidget*> fields;
        QLabel* note;
    } settings[] = {
        {used.ResetDelay, {BODResetDelay, Label6}, BODResetDelayNote},
        {used.Speed, {scksel}, SckselNote},
        {used.AutoSpeed, {AutoSpeedCheck}, AutoSpeedCheckNote},
        {used.PartialWrite, {PartialWriteBox, Label8}, PartialWriteNote},
        {used.UsbLatency, {USBLatency, Label9}, USBLatencyNote},
        {used.AutoTarget, {AutoTarget}, AutoTargetNote},
    };
    for (const auto& setting : settings) {
        for (QWidget* field : setting.fields) {
            field->setEnabled(setting.used);
            if (!setting.used)
                field->setToolTip(note);
        }
        setting.note->setText(note);
        setting.note->setVisible(!setting.used);
    }
}

void Tfcorvane::FitToContents()
{
    QLayout* all = layout();
    all->invalidate();
    all->activate();
    const QSize least = all->totalMinimumSize();
    const int height =
        all->hasHeightForWidth() ? std::max(least.height(), all->totalHeightForWidth(least.width())) : least.height();
    setMinimumSize(least.width(), height);
}

void Tfcorvane::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitToContents();
}

void Tfcorvane::AddPort(const std::string& name) { PortSelector->addItem(QString::fromStdString(name)); }

bool Tfcorvane::Setup(uint16_t portIndex, uint8_t speedIndex, uint8_t flashTime, uint8_t eepromTime,
                      uint16_t resetDelay, bool partialWrite, bool powerOn, bool powerOutputAvailable,
                      int32_t powerDelayMs)
{
    Fill(portIndex, speedIndex, flashTime, eepromTime, resetDelay, partialWrite, powerOn, powerOutputAvailable,
         powerDelayMs);
    return exec() == QDialog::Accepted;
}

void Tfcorvane::Fill(uint16_t portIndex, uint8_t speedIndex, uint8_t flashTime, uint8_t eepromTime,
                     uint16_t resetDelay, bool partialWrite, bool powerOn, bool powerOutputAvailable,
                     int32_t powerDelayMs)
{
    FLatencyChanged = false;
    FPowerChanged = false;
    FGivenPort = portIndex;
    USBLatency->SetValue(UsbLatency);
    FPowerDelay = powerDelayMs;
    PartialWriteBox->setChecked(partialWrite);
    scksel->clear();
    for (const char* name : SpeedNames)
        scksel->addItem(name);
    BODResetDelay->SetValue(resetDelay);
    if (ProgrammerKind == 2)
        PortSelector->setCurrentIndex(PortSelector->findText("LPT" + QString::number(portIndex + 1)));
    else
        PortSelector->setCurrentIndex(portIndex < PortSelector->count() ? portIndex : -1);
    // A stored speed beyond the list shows the slowest.
    scksel->setCurrentIndex(std::min<int>(speedIndex, 7));
    const int deviceEEPROM = FDevice ? FDevice->EEPROMDelay : 0;
    const int deviceFlash = FDevice ? FDevice->FlashDelay : 0;
    EEPROMTime->SetValue(eepromTime == 0 || eepromTime == deviceEEPROM ? deviceEEPROM : eepromTime);
    FlashTime->SetValue(flashTime == 0 || flashTime == deviceFlash ? deviceFlash : flashTime);
    FlashTime->show();
    EEPROMTime->show();
    BODResetDelay->show();
    if (ProgrammerKind == 0) {
        Label2->setText("No Programmer Detected");
        PortSelector->hide();
    }
    if (ProgrammerKind == 0 || ProgrammerKind == 5) {
        const std::string connection = Main().UsbConnectionText();
        if (!connection.empty()) {
            Label2->setText("      " + QString::fromStdString(connection));
            QFont bold = Label2->font();
            bold.setBold(true);
            Label2->setFont(bold);
        }
        PortSelector->hide();
        if (powerOutputAvailable) {
            outputPower->show();
            outputPower->SetItemIndex(powerOn ? 0 : 1);
            powerDelay->setVisible(powerOn);
            Label7->setVisible(powerOn);
            if (powerOn)
                powerDelay->SetValue(powerDelayMs);
        } else {
            outputPower->hide();
            powerDelay->hide();
            Label7->hide();
        }
    } else {
        // The parallel programmer: the port list, no power switch.
        Label2->hide();
        outputPower->hide();
        powerDelay->hide();
        Label7->hide();
    }
    AutoSpeedCheck->SetItemIndex(Main().Toggle(TViewToggle::AutoSpeedSetting) ? 0 : 1);
    AutoTarget->setChecked(Main().Toggle(TViewToggle::AutoTargetDetect));
}

uint16_t Tfcorvane::GetPortIndex() const
{
    const int index = PortSelector->currentIndex();
    if (index < 0)
        return FGivenPort;
    if (ProgrammerKind == 2) {
        bool ok = false;
        const int number = PortSelector->currentText().mid(3).toInt(&ok);
        return ok && number >= 1 ? static_cast<uint16_t>(number - 1) : FGivenPort;
    }
    return static_cast<uint16_t>(index);
}

uint8_t Tfcorvane::GetSpeedIndex() const { return static_cast<uint8_t>(std::clamp(scksel->currentIndex(), 0, 7)); }

uint8_t Tfcorvane::GetFlashTime() const
{
    const int value = std::clamp(FlashTime->Value(), 0, 255);
    return FDevice && value == FDevice->FlashDelay ? 0 : static_cast<uint8_t>(value);
}

uint8_t Tfcorvane::GetEEPROMTime() const
{
    const int value = std::clamp(EEPROMTime->Value(), 0, 255);
    return FDevice && value == FDevice->EEPROMDelay ? 0 : static_cast<uint8_t>(value);
}

uint16_t Tfcorvane::GetResetDelay() const { return static_cast<uint16_t>(std::clamp(BODResetDelay->Value(), 0, 65535)); }

bool Tfcorvane::GetPartialWrite() const { return PartialWriteBox->isChecked(); }

THexEdit* Tfcorvane::InvalidField(QString* caption) const
{
    const std::pair<THexEdit*, const char*> fields[] = {{FlashTime, "FLASH/PAGE"},
                                                         {EEPROMTime, "EEPROM"},
                                                         {BODResetDelay, "Brown Out Reset Delay"},
                                                         {USBLatency, "USB Latency Delay"},
                                                         {powerDelay, "Power Check Delay (mS)"}};
    for (const auto& [field, name] : fields) {
        // A field that is hidden, or disabled because the programmer does
        // not use it, is never read back.
        if ((field->isHidden() && field != USBLatency) || !field->isEnabled())
            continue;
        const std::string text = field->text().toStdString();
        if (text.empty() || !field->Rules().IsValidText(text)) {
            if (caption)
                *caption = name;
            return field;
        }
    }
    return nullptr;
}

void Tfcorvane::accept()
{
    QString caption;
    if (THexEdit* field = InvalidField(&caption)) {
        ShowMessageBox(this, QMessageBox::Warning, windowTitle(),
                       QString("%1: \"%2\" is not a number from %3 to %4.")
                           .arg(caption, field->text())
                           .arg(field->MinValue())
                           .arg(field->MaxValue()),
                       QMessageBox::Ok);
        field->setFocus();
        field->selectAll();
        return;
    }
    QDialog::accept();
}

void Tfcorvane::outputPowerClick()
{
    FPowerChanged = true;
    const bool enabled = outputPower->ItemIndex() == 0;
    powerDelay->setVisible(enabled);
    Label7->setVisible(enabled);
    if (enabled)
        powerDelay->SetValue(FPowerDelay);
    FitToContents();
}

void Tfcorvane::USBLatencyChange() { FLatencyChanged = true; }

void Tfcorvane::AutoSpeedCheckClick()
{
    Main().SetToggle(TViewToggle::AutoSpeedSetting, AutoSpeedCheck->ItemIndex() == 0);
}

void Tfcorvane::AutoTargetClick() { Main().SetToggle(TViewToggle::AutoTargetDetect, AutoTarget->isChecked()); }

void Tfcorvane::Button3Click()
{
    // Settings the programmer does not use stay as they are.
    if (scksel->isEnabled())
        scksel->setCurrentIndex(0);
    FlashTime->SetValue(FDevice ? FDevice->FlashDelay : 0);
    EEPROMTime->SetValue(FDevice ? FDevice->EEPROMDelay : 0);
    if (USBLatency->isEnabled()) {
        USBLatency->setText("2");
        FLatencyChanged = true;
    }
    powerDelay->SetValue(250);
}

bool Tfcorvane::Run(TSetupDialogData& d, QWidget* parent)
{
    Tfcorvane dialog(parent);
    for (const std::string& port : d.Ports)
        dialog.AddPort(port);
    dialog.SetDevice(d.Device);
    dialog.SetUsedFields(d.Used, d.ProgrammerName);
    if (!dialog.Setup(d.PortIndex, d.SpeedIndex, d.FlashTime, d.EEPROMTime, d.ResetDelay, d.PartialWrite, d.PowerOn,
                      d.PowerOutputAvailable, d.PowerDelay))
        return false;
    d.PortIndex = dialog.GetPortIndex();
    d.SpeedIndex = dialog.GetSpeedIndex();
    d.FlashTime = dialog.GetFlashTime();
    d.EEPROMTime = dialog.GetEEPROMTime();
    d.ResetDelay = dialog.GetResetDelay();
    d.PartialWrite = dialog.GetPartialWrite();
    d.USBLatencyText = dialog.USBLatency->text().toStdString();
    d.PowerVisible = !dialog.outputPower->isHidden();
    d.PowerEnabledChosen = dialog.outputPower->ItemIndex() == 0;
    d.PowerDelayVisible = !dialog.powerDelay->isHidden();
    d.PowerDelay = dialog.powerDelay->Value();
    d.LatencyChanged = dialog.LatencyChanged();
    d.PowerChanged = dialog.PowerChanged();
    return true;
}

void InstallProgrammerDialogs(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    InstallSetupDialog([owner](TSetupDialogData& d) { return Tfcorvane::Run(d, owner); });
    InstallInfoDialog([owner](const std::string& version, const TStatusReport& report) {
        TFISPStat dialog(owner);
        dialog.ShowInfo(version, report.Firmware, report.Lines);
    });
}
