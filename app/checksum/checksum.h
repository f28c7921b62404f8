// The checksum window ("Checksum:"): four checksums of the current images,
// over the whole Flash image, its used part, and the same for the EEPROM
// image, in the algorithm chosen from the list.
#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class THexList;

class TCheckSumBox : public QDialog {
    Q_OBJECT
public:
    explicit TCheckSumBox(QWidget* parent = nullptr);

    // Shows the checksums of the two images (eeprom may be null) in a modal
    // window; showModal shows it (the main window's prompt service). The
    // window keeps the images only while it is shown. Returns true.
    bool ShowChecksums(const THexList& flash, const THexList* eeprom, const std::function<void(QDialog&)>& showModal);

    // Computes the four fields for the algorithm the list shows.
    void ComboBox1Change();
    void Button1Click() { accept(); }

    QComboBox* ComboBox1 = nullptr;
    QLineEdit* FlashCheck = nullptr;
    QLineEdit* UsedFlash = nullptr;
    QLineEdit* EEPROMCheck = nullptr;
    QLineEdit* UsedEEPROM = nullptr;
    QPushButton* Button1 = nullptr;

private:
    QLabel* FEEPROMLabel = nullptr;
    QLabel* FUsedEEPROMLabel = nullptr;
    const THexList* FFlash = nullptr;
    const THexList* FEEPROM = nullptr;
};
