// Genrix's windows: splash, device selector and wizard. They only show the
// models (TAvrDevices, TAVRAPP) and hand the user's input back to them.
#pragma once

#include <QDialog>
#include <QWidget>

#include <memory>
#include <vector>

#include "codegen/AVRTool.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class THexEdit;

// Borderless start-up window with the product picture and a notice.
class Tsplashform : public QWidget {
public:
    Tsplashform();
};

class TAvrDevicesDialog : public QDialog {
public:
    explicit TAvrDevicesDialog(TAvrDevices& model, QWidget* parent = nullptr);

private:
    void Refresh();
    TAvrDevices& FModel;
    QListWidget* FList = nullptr;
    std::vector<std::pair<std::string, QLabel*>> FPanels;
};

class TAVRAPPDialog : public QDialog {
public:
    explicit TAVRAPPDialog(TAVRAPP& wizard, QWidget* parent = nullptr);
    ~TAVRAPPDialog() override;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    struct TBinding {
        std::string Name;
        QWidget* Container = nullptr; // shown/hidden and enabled as a whole
        QLabel* Label = nullptr;
        QCheckBox* Check = nullptr;
        QGroupBox* Group = nullptr;
        QButtonGroup* Buttons = nullptr;
        std::vector<QRadioButton*> Radios;
        QComboBox* Combo = nullptr;
        THexEdit* Number = nullptr;
        QLineEdit* Edit = nullptr;
    };

    QWidget* BuildPage(int page);
    void Bind(TBinding& b, QWidget* parent);
    void Refresh(const TBinding* except = nullptr);
    void AfterFlow();

    TAVRAPP& FWizard;
    QStackedWidget* FPages = nullptr;
    QPushButton* FNext = nullptr;
    QPushButton* FBack = nullptr;
    std::vector<std::unique_ptr<TBinding>> FBindings;
    bool FActivated = false;
};

// The run sequence's windows (TToolWindows) on Qt.
class TQtToolWindows : public TToolWindows {
public:
    bool ShowSelector(TAvrDevices& selector) override;
    int ShowWizard(TAVRAPP& wizard) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
};
