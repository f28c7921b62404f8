// The three prompts that come up while the programmer connects to a target:
// the different-device question (MsgDlg), the USB-latency note (LatencyDLG)
// and the speed note (speedDlg1). Each is created once by the main window and
// reused. Their check boxes say "not any more": each drives a View toggle of
// the main window to the opposite value, and the window sets the box from its
// toggle before showing a prompt, so box and toggle always agree.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TMain;

// "Different Device Detected!": offers to switch to the detected device.
class TMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMsgDlg(TMain* main);

    QLabel* MessageLabel = nullptr;
    QCheckBox* MsgDlgDontAsk = nullptr;  // "Dont Ask Again", mirror of SignatureCheck1
    QPushButton* MsgDlgButton = nullptr; // "Yes"
    QPushButton* Button1 = nullptr;      // "No"

    // Sets the question from the driver's text (line breaks as CR LF).
    void SetMessage(const std::string& text);

    void MsgDlgButtonClick();
    void MsgDlgDontAskClick();

private:
    TMain* FMain;
};

// "USB latency note": a fixed note about programmer speed, shown at start-up.
class TLatencyDLG : public QDialog {
    Q_OBJECT
public:
    explicit TLatencyDLG(TMain* main);

    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* MsgDlgDontAsk = nullptr;  // "Dont Ask Again", mirror of LatencyWarning1
    QPushButton* Button1 = nullptr;      // "OK"

    void MsgDlgDontAskClick();
    void Button1Click();

private:
    TMain* FMain;
};

// "Speed Setup": the speed the automatic speed search has set.
class TspeedDlg1 : public QDialog {
    Q_OBJECT
public:
    explicit TspeedDlg1(TMain* main);

    QLabel* Label1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;  // "Disable Auto Speed Check", mirror of AutoSpeedSetting1
    QCheckBox* CheckBox1 = nullptr;  // "Don't Show this message ...", mirror of ShowSpeedMessage1
    QPushButton* Button1 = nullptr;  // "OK"

    void CheckBox1Click();
    void CheckBox2Click();

private:
    TMain* FMain;
};

// Room a window manager's title bar takes besides the caption (icon and
// buttons), in pixels: each prompt is at least its caption's width plus this.
inline constexpr int CaptionButtonsWidth = 140;

// The note of the latency dialog, line by line.
extern const char* const LatencyNoteLines[];
extern const int LatencyNoteLineCount;
