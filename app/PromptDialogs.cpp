#include "app/PromptDialogs.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MainForm.h"
#include "core/base/Settings.h"
#include "core/ui/ButtonKeys.h"

#include <algorithm>

const char* const LatencyNoteLines[] = {
    "The speed at which the Programmer connects reliably depends on",
    "",
    "1) PC USB Port - USB Latency",
    "2) Target Voltage and Clock Speed",
    "3) AVR Clock Fuse settings",
    "",
    "The programmer speed and USB latency can be changed in SETUP",
    "box, which is the button at top right of screen. The programmer will ",
    "automatically try and set correct speed using Auto Speed Check.",
    "",
    "If this fails, it can be disabled in Setup.",
    "",
    "1) USB Latency determines the USB speed. Most PCs will be fine ",
    "with a USB latency of 1 but some need 16. Default is 2 and you can ",
    "try speeding it up in Setup",
    "",
    "2) Target Voltage and Clock Speed. A 5V target and 8MHz clock will",
    "connect on Fastest setting. A lower voltage or slower crystal on your",
    "target will mean a slower Programmer Speed in Setup.",
    "",
    "3) AVR Clock Settings. All AVR devices default to Internal RC, ",
    "usually 8MHz, but they often have Clock divided by 8 (CLKDIV8) fuse",
    "set so are running at 1MHz regardless of your target clock speed. ",
    "Most new AVR devices will connect on Fast setting but some will ",
    "need Medium Fast.",
    "",
    "Note: Not all fuse changes take affect until device is Reset.",
    "If you get Verify Errors try disabling Auto Speed Check and slowing ",
    "down Programmer ISP speed and increasing USB latency in SETUP. ",
};
const int LatencyNoteLineCount = sizeof(LatencyNoteLines) / sizeof(LatencyNoteLines[0]);

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QCheckBox* NewCheckBox(QWidget* parent, const char* name, const char* caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// Wide enough for the window manager to show the whole caption: its text
// in a bold title font a little larger than the dialog's, and room for the
// title bar's buttons.
void FitCaption(QDialog* dialog)
{
    QFont title = dialog->font();
    title.setBold(true);
    if (title.pointSizeF() > 0)
        title.setPointSizeF(title.pointSizeF() * 1.25);
    else
        title.setPixelSize(title.pixelSize() * 5 / 4);
    const int needed = QFontMetrics(title).horizontalAdvance(dialog->windowTitle()) + CaptionButtonsWidth;
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), needed));
}

}  // namespace

// ---------------------------------------------------------------- TMsgDlg

TMsgDlg::TMsgDlg(TMain* main) : QDialog(main), FMain(main)
{
    setObjectName("MsgDlg");
    setWindowTitle("Different Device Detected!");
    // No border icons: the question is answered with Yes or No.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setMinimumSize(280, 70);
    MsgDlgDontAsk = NewCheckBox(this, "MsgDlgDontAsk", "Dont Ask Again");
    MsgDlgButton = NewButton(this, "MsgDlgButton", ButtonCaption(QDialogButtonBox::Yes));
    Button1 = NewButton(this, "Button1", ButtonCaption(QDialogButtonBox::No));
    // Yes switches the device and clears the images: Enter answers No, as
    // every other question that changes something.
    Button1->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MsgDlgDontAsk);
    buttons->addStretch();
    buttons->addWidget(MsgDlgButton);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MessageLabel, 1);
    layout->addLayout(buttons);

    // Both buttons close with the same result; Yes also asks for the switch.
    connect(MsgDlgButton, &QPushButton::clicked, this, &TMsgDlg::MsgDlgButtonClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(MsgDlgDontAsk, &QCheckBox::clicked, this, &TMsgDlg::MsgDlgDontAskClick);
    FitCaption(this);
}

void TMsgDlg::SetMessage(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    MessageLabel->setText(shown);
}

void TMsgDlg::MsgDlgButtonClick()
{
    // The programmer may be in the middle of an operation that uses the
    // current device: the window switches once that operation has ended.
    FMain->DifferentDeviceAccepted();
    accept();
}

void TMsgDlg::MsgDlgDontAskClick()
{
    FMain->SetToggle(TViewToggle::SignatureCheck, !MsgDlgDontAsk->isChecked());
}

// ---------------------------------------------------------------- TLatencyDLG

TLatencyDLG::TLatencyDLG(TMain* main) : QDialog(main), FMain(main)
{
    setObjectName("LatencyDLG");
    setWindowTitle("USB latency note");
    setModal(true);

    Label1 = new QLabel("Programmer Speed in Setup", this);
    Label1->setObjectName("Label1");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines;
    for (int i = 0; i < LatencyNoteLineCount; ++i)
        lines << LatencyNoteLines[i];
    Memo1->setPlainText(lines.join('\n'));
    Memo1->setMinimumSize(480, 260);
    MsgDlgDontAsk = NewCheckBox(this, "MsgDlgDontAsk", "Dont Ask Again");
    Button1 = NewButton(this, "Button1", ButtonCaption(QDialogButtonBox::Ok));
    Button1->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MsgDlgDontAsk);
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);

    connect(MsgDlgDontAsk, &QCheckBox::clicked, this, &TLatencyDLG::MsgDlgDontAskClick);
    connect(Button1, &QPushButton::clicked, this, &TLatencyDLG::Button1Click);
    FitCaption(this);
}

void TLatencyDLG::MsgDlgDontAskClick()
{
    FMain->SetToggle(TViewToggle::LatencyWarning, !MsgDlgDontAsk->isChecked());
    // Stored at once, so that the note stays away at the next start even
    // when nothing else saves the programmer's settings before then.
    TISPSettings* settings = FMain->Settings();
    TISPProgrammer* programmer = FMain->Programmer();
    if (settings && programmer)
        settings->WriteSetting(programmer->Name, "USBlatencydlg",
                               TSettingValue(FMain->Toggle(TViewToggle::LatencyWarning)), SettingKindEnvironment);
}

void TLatencyDLG::Button1Click()
{
    FMain->SetToggle(TViewToggle::LatencyWarning, !MsgDlgDontAsk->isChecked());
    accept();
}

// ---------------------------------------------------------------- TspeedDlg1

TspeedDlg1::TspeedDlg1(TMain* main) : QDialog(main), FMain(main)
{
    setObjectName("speedDlg1");
    setWindowTitle("Speed Setup");
    setModal(true);

    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setMinimumWidth(300);
    CheckBox2 = NewCheckBox(this, "CheckBox2", "Disable Auto Speed Check");
    CheckBox1 = NewCheckBox(this, "CheckBox1", "Don't Show this message (Speed check still enabled)");
    Button1 = NewButton(this, "Button1", ButtonCaption(QDialogButtonBox::Ok));
    Button1->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(CheckBox2);
    layout->addWidget(CheckBox1);
    layout->addLayout(buttons);

    connect(CheckBox1, &QCheckBox::clicked, this, &TspeedDlg1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &TspeedDlg1::CheckBox2Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    FitCaption(this);
}

void TspeedDlg1::CheckBox1Click()
{
    FMain->SetToggle(TViewToggle::ShowSpeedMessage, !CheckBox1->isChecked());
}

void TspeedDlg1::CheckBox2Click()
{
    FMain->SetToggle(TViewToggle::AutoSpeedSetting, !CheckBox2->isChecked());
}
