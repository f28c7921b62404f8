/*
 * A dialog that shows checksums of the Flash image and, when given, the EEPROM image, each over
 * the whole buffer and over its used part, by the algorithm picked in the list. ShowChecksums
 * points the dialog at the images only while the caller's modal show runs; ComboBox1Change
 * recomputes from those pointers and does nothing outside that time.
 */
#include "app/checksum/checksum.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/checksum/Checksums.h"
#include "core/image/Hexlist2.h"
#include "core/ui/ButtonKeys.h"

namespace {

// Used: the first UsedSize() bytes of the buffer; whole: all of Data().
void Show(QLineEdit* whole, QLineEdit* used, TChecksumKind kind, const THexList& image)
{
    const uint8_t* data = image.Data().data();
    size_t size = image.Data().size();
    size_t usedSize = static_cast<size_t>(image.UsedSize());
    whole->setText(QString::fromStdString(ChecksumText(kind, Checksum(kind, data, size))));
    used->setText(QString::fromStdString(ChecksumText(kind, Checksum(kind, data, usedSize))));
}

}  // namespace

TCheckSumBox::TCheckSumBox(QWidget* parent) : QDialog(parent)
{
    setObjectName("CheckSumBox");
    setWindowTitle("Checksum:");
    auto* grid = new QGridLayout(this);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setFocusPolicy(Qt::StrongFocus);  // the wheel turns it only when it has the focus
    for (const char* name : ChecksumNames)
        ComboBox1->addItem(name);
    ComboBox1->setCurrentIndex(0);
    // activated comes only from the user's choice, so the setCurrentIndex above computes nothing
    // before any images are set.
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    // A monospace font (the style hint picks one when Courier New is absent) and a width of eight
    // zeros plus 24 pixels fit an eight-digit checksum.
    auto field = [](const char* name) {
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setReadOnly(true);
        QFont mono("Courier New");
        mono.setStyleHint(QFont::Monospace);
        edit->setFont(mono);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance("00000000") + 24);
        return edit;
    };
    FlashCheck = field("FlashCheck");
    UsedFlash = field("UsedFlash");
    EEPROMCheck = field("EEPROMCheck");
    UsedEEPROM = field("UsedEEPROM");
    FEEPROMLabel = new QLabel("EEPROM Buffer:");
    FUsedEEPROMLabel = new QLabel("Used EEPROM:");
    grid->addWidget(new QLabel("Algorithm:"), 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(new QLabel("Flash Buffer:"), 1, 0);
    grid->addWidget(FlashCheck, 1, 1);
    grid->addWidget(new QLabel("Used Flash:"), 2, 0);
    grid->addWidget(UsedFlash, 2, 1);
    grid->addWidget(FEEPROMLabel, 3, 0);
    grid->addWidget(EEPROMCheck, 3, 1);
    grid->addWidget(FUsedEEPROMLabel, 4, 0);
    grid->addWidget(UsedEEPROM, 4, 1);
    Button1 = new QPushButton(ButtonCaption(QDialogButtonBox::Close));
    Button1->setObjectName("Button1");
    connect(Button1, &QPushButton::clicked, this, &TCheckSumBox::Button1Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    grid->addLayout(buttons, 5, 0, 1, 2);
    // Fixed size: the dialog follows its layout and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

bool TCheckSumBox::ShowChecksums(const THexList& flash, const THexList* eeprom,
                                 const std::function<void(QDialog&)>& showModal)
{
    FFlash = &flash;
    FEEPROM = eeprom;
    // Cleared first so that a call without EEPROM shows no values left from an earlier call.
    EEPROMCheck->clear();
    UsedEEPROM->clear();
    for (QWidget* w : {static_cast<QWidget*>(FEEPROMLabel), static_cast<QWidget*>(FUsedEEPROMLabel),
                       static_cast<QWidget*>(EEPROMCheck), static_cast<QWidget*>(UsedEEPROM)})
        w->setEnabled(eeprom != nullptr);
    // Clears both pointers whenever ShowChecksums leaves, so that after the dialog closes a list
    // change cannot reach the caller's images.
    struct TDrop {
        TCheckSumBox* Box;
        ~TDrop() { Box->FFlash = Box->FEEPROM = nullptr; }
    } drop{this};
    ComboBox1Change();
    showModal(*this);
    return true;
}

void TCheckSumBox::ComboBox1Change()
{
    if (!FFlash)
        return;
    // The list is not editable: its text is always one of the five names.
    TChecksumKind kind = ChecksumByName(ComboBox1->currentText().toStdString()).value_or(TChecksumKind::Crc16Standard);
    // A wait cursor while computing, restored only after both images are done.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Show(FlashCheck, UsedFlash, kind, *FFlash);
    if (FEEPROM)
        Show(EEPROMCheck, UsedEEPROM, kind, *FEEPROM);
    QApplication::restoreOverrideCursor();
}
