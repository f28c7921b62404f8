// The programmer information dialog "ISP Information": the software
// version, the programmer's firmware revision and the report lines, with a
// button that copies the whole report to the clipboard.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

class TFISPStat : public QDialog {
    Q_OBJECT
public:
    explicit TFISPStat(QWidget* parent = nullptr);

    // Fills the dialog (Fill) and shows it modally.
    void ShowInfo(const std::string& softwareRevision, const std::string& firmwareRevision,
                  const std::vector<std::string>& lines);
    void Fill(const std::string& softwareRevision, const std::string& firmwareRevision,
              const std::vector<std::string>& lines);
    // Copies the report to the clipboard as text; the dialog stays open.
    void Button2Click();

    QPushButton* Button1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QListWidget* AddInfo;
    QLabel* SoftRev;
    QLabel* FirmRev;
    QPushButton* Button2;
};
