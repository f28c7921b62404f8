// The dialogs of projects and production runs: "Auto Program Options",
// "Serial Number Generation" and "Configure Internal RC Calibrator". Each
// shows values and hands back what the user confirmed; the rules behind
// them are in AutoProgramSteps, SerialNumbers and Calibration.
#pragma once

#include <QDialog>

#include <functional>

#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "app/project/SerialNumbers.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class THexEdit;
class TMainPrompts;

// Shows a dialog modally through the prompts (tests answer them) and tells
// whether it was confirmed.
bool ExecuteDialog(TMainPrompts& prompts, QDialog& dialog);

class TAutoProgramDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAutoProgramDialog(QWidget* parent = nullptr);

    QListWidget* CheckListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* scksel = nullptr;  // the programmer speed, 0 fastest .. 7 slowest
    QPushButton* Button1 = nullptr;  // OK
    QPushButton* Button2 = nullptr;  // Cancel

    // Item 6's text follows how the device's Flash is written.
    void SetByteWiseFlash(bool byteWise);
    // Disables and unchecks one step.
    void DisableStep(int step);
    void SetSteps(const TAutoProgramSteps& steps);
    TAutoProgramSteps Steps() const;
    bool StepEnabled(int step) const;
};

class TSerialNum : public QDialog {
    Q_OBJECT
public:
    explicit TSerialNum(QWidget* parent = nullptr);

    QButtonGroup* rgSerialNumMode = nullptr;
    QButtonGroup* rgSerialNumSize = nullptr;
    QButtonGroup* RadioGroup1 = nullptr;  // the base of the shown number
    THexEdit* heCurrentSerial = nullptr;
    THexEdit* heSerialLocation = nullptr;
    QLabel* CurrentLabel = nullptr;
    QLabel* LocationLabel = nullptr;
    QLabel* LocationBase = nullptr;  // the location's base, beside it
    QPushButton* Button2 = nullptr;  // OK
    QPushButton* Button1 = nullptr;  // Cancel
    QPushButton* Button3 = nullptr;  // Clear

    // Shows the values; Values() gives what the controls hold now.
    void SetValues(const TSerialNumbers& values);
    TSerialNumbers Values() const;

    // Asked at OK with the values shown; false keeps the dialog open.
    std::function<bool(const TSerialNumbers&)> ConfirmOk;

    void rgSerialNumModeClick();
    void RadioGroup1Click();
    void Button3Click();

private:
    void ShowNumber(uint32_t number);
    int FBase = sbHexadecimal;
};

class Tcalibrcform : public QDialog {
    Q_OBJECT
public:
    explicit Tcalibrcform(QWidget* parent = nullptr);

    QRadioButton* RadioButton1 = nullptr;  // End of Flash
    QRadioButton* RadioButton2 = nullptr;  // End of EEPROM
    QRadioButton* RadioButton3 = nullptr;  // Custom Flash Location
    QRadioButton* RadioButton4 = nullptr;  // Custom EEPROM Location
    THexEdit* HexEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;  // OK
    QPushButton* Button2 = nullptr;  // Cancel

    // Sets the dialog up for a device and a stored placement.
    void Prepare(const std::string& deviceName, int calibrationBytes, int flashSize, int eepromSize,
                 const TCalibrationPlacement& stored);
    // The placement the controls hold now.
    TCalibrationPlacement Placement() const;
    void Select(int mode);
    // Asked at OK with the placement shown; false keeps the dialog open.
    std::function<bool(const TCalibrationPlacement&)> ConfirmOk;

private:
    int FFlashSize = 0;
    int FEEPROMSize = 0;
};
