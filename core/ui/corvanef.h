// The programmer setup dialog "ISP Configuration": parallel port or USB
// connection, programming speed, Flash and EEPROM write delays, reset
// delay, skipping of 0xFF data in EEPROM writes, USB latency, target power,
// and two of the main window's View toggles. It shapes itself by the
// programmer that connected last (ProgrammerKind).
#pragma once

#include <QDialog>
#include <QGroupBox>

#include <cstdint>
#include <string>

#include "core/prog/SmartParallel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class THexEdit;
class TDevice;

// A titled group of radio buttons with one item chosen (ItemIndex).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;

signals:
    // The user chose an item.
    void Clicked();

private:
    std::vector<QRadioButton*> FItems;
};

class Tfcorvane : public QDialog {
    Q_OBJECT
public:
    explicit Tfcorvane(QWidget* parent = nullptr);

    void AddPort(const std::string& name);
    // Fills the dialog (Fill) and shows it modally; true when closed with Ok.
    bool Setup(uint16_t portIndex, uint8_t speedIndex, uint8_t flashTime, uint8_t eepromTime, uint16_t resetDelay,
               bool partialWrite, bool powerOn, bool powerOutputAvailable, int32_t powerDelay);
    void Fill(uint16_t portIndex, uint8_t speedIndex, uint8_t flashTime, uint8_t eepromTime, uint16_t resetDelay,
              bool partialWrite, bool powerOn, bool powerOutputAvailable, int32_t powerDelay);
    // The device whose own delays stand for an override of 0 (null: none).
    void SetDevice(const TDevice* device) { FDevice = device; }
    // The settings the programmer uses (all, unless told otherwise): each
    // other one is shown disabled, with a note (also its tooltip) naming the
    // programmer. Called once, on a dialog just built.
    void SetUsedFields(const TSetupFieldsUsed& used, const std::string& programmerName);

    // With the parallel programmer the number of the chosen "LPTn" minus 1,
    // otherwise the chosen entry's position; the port given to Setup when
    // nothing is chosen.
    uint16_t GetPortIndex() const;
    uint8_t GetSpeedIndex() const;
    // The delay overrides; 0 when the field holds the device's own delay,
    // so that every later device keeps getting its own.
    uint8_t GetFlashTime() const;
    uint8_t GetEEPROMTime() const;
    uint16_t GetResetDelay() const;
    bool GetPartialWrite() const;
    bool LatencyChanged() const { return FLatencyChanged; }
    bool PowerChanged() const { return FPowerChanged; }

    // The number field whose text is out of its range or empty, with its
    // caption; null when every shown field holds a valid number.
    THexEdit* InvalidField(QString* caption = nullptr) const;

    // Runs the dialog for a driver's setup command: ports, Setup and the
    // results back into data. True when closed with Ok.
    static bool Run(TSetupDialogData& data, QWidget* parent);

    // Event handlers.
    void outputPowerClick();
    void USBLatencyChange();
    void AutoSpeedCheckClick();
    void AutoTargetClick();
    void Button3Click();

    // Controls (the names the form gives them).
    QGroupBox* GroupBox1;
    QLabel* Label3;
    QLabel* Label1;
    THexEdit* FlashTime;
    QLabel* Label5;
    THexEdit* EEPROMTime;
    QLabel* Label4;
    QGroupBox* GroupBox2;
    QComboBox* PortSelector;
    QLabel* Label2;
    TRadioGroup* outputPower;
    QGroupBox* GroupBox3;
    THexEdit* BODResetDelay;
    QLabel* Label6;
    QGroupBox* GroupBox4;
    QComboBox* scksel;
    TRadioGroup* AutoSpeedCheck;
    QCheckBox* PartialWriteBox;
    QLabel* Label8;
    QGroupBox* GroupBox5;
    THexEdit* USBLatency;
    QLabel* Label9;
    QCheckBox* AutoTarget;
    THexEdit* powerDelay;
    QLabel* Label7;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    // The notes under settings this programmer does not use (hidden otherwise).
    QLabel* BODResetDelayNote;
    QLabel* SckselNote;
    QLabel* AutoSpeedCheckNote;
    QLabel* PartialWriteNote;
    QLabel* USBLatencyNote;
    QLabel* AutoTargetNote;

public slots:
    // Ok: refused (the field named, the dialog stays open) while a number
    // field holds no number of its range.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Word-wrapped texts take more lines at the dialog's narrowest width
    // than the layout's minimum size allows for: the minimum height is set
    // to what the content needs at the minimum width, so that nothing is
    // squeezed (a dialog smaller than that grows to it). Called when the
    // dialog is shown and when it shows or hides controls.
    void FitToContents();

    int32_t FPowerDelay = 0;
    bool FLatencyChanged = false;
    bool FPowerChanged = false;
    uint16_t FGivenPort = 0;
    const TDevice* FDevice = nullptr;
};

// Installs the setup and information dialogs for every programmer driver,
// shown over parent.
void InstallProgrammerDialogs(QWidget* parent);
