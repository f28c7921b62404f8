// The fuse and lock-bit editors of the main window's fuse tab, and the
// "Edit Hex" dialog.
//
// A form only shows its model (core/fuses): it builds one widget per control
// the model names, refreshes them from the model after every change (signals
// blocked, so that showing a byte never counts as a user's change) and hands
// the user's clicks and choices (activated, clicked: never the programmatic
// change signals) back to the model.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fuses/FuseEditorAccess.h"
#include "core/fuses/FuseModel.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class THexEdit;

// "Edit Hex": the four bytes as hex numbers.
class TeditBinaryForm : public QDialog {
    Q_OBJECT
public:
    explicit TeditBinaryForm(QWidget* parent = nullptr);

    QLabel* Label1;  // "Low Fuse"
    QLabel* Label2;  // "High Fuse"
    QLabel* Label3;  // "Extended Fuse"
    QLabel* Label5;  // "Lock Bits"
    THexEdit* LowEdit2;
    THexEdit* HighEdit2;
    THexEdit* extEdit2;
    THexEdit* LockEdit2;
    QPlainTextEdit* Memo1;
    QPushButton* okButton1;
    QPushButton* cancelButton2;
};

// What an editor needs of the window that docks it.
struct TFuseFormHost {
    // A warning with an OK button.
    std::function<void(const std::string&)> Warn;
    // A question with Yes and No (default No); true for Yes.
    std::function<bool(const std::string&)> Confirm;
    // Shows the window's dialog modally; true when it closed with OK.
    std::function<bool(QDialog&)> ShowModal;
    // The one "Edit Hex" dialog of the program.
    TeditBinaryForm* BinaryForm = nullptr;
    // Called after every change of the bytes the editor shows.
    std::function<void()> Changed;
};

class TBaseFuseForm : public QWidget, public TFuseEditorAccess {
    Q_OBJECT
public:
    TBaseFuseForm(std::unique_ptr<TFuseEditorModel> model, TFuseFormHost host, QWidget* parent = nullptr);
    ~TBaseFuseForm() override;

    TFuseEditorModel& Model() const { return *FModel; }

    // --- TFuseEditorAccess ---
    std::string FuseBits(TFuseByte which) const override;
    void SetFuseBits(TFuseByte which, const std::string& bits) override;

    // The buttons of the bottom panel.
    void EditHexButtonClick();
    void DefaultsButton1Click();
    // Shows the model's state on the controls.
    void Refresh();

    QSize sizeHint() const override;

private:
    struct TWidgets {
        TFuseControl::TKind Kind;
        QWidget* Box = nullptr;       // what shows and hides
        QLabel* Label = nullptr;      // Choice: its caption
        QComboBox* Combo = nullptr;   // Choice
        QGroupBox* Group = nullptr;   // Radio, CheckList
        QButtonGroup* Buttons = nullptr;
        std::vector<QAbstractButton*> Items;  // Radio buttons, check boxes
        std::vector<std::string> Texts;       // the items they were built for
    };
    QWidget* Build(const TFuseControl& control);
    void RebuildItems(TWidgets& w, const TFuseControl& control);
    void ShowWarning(const std::string& text);
    // A box ticked or unticked by the user. Ticking a bit that ends serial
    // programming asks first; No unticks the box again.
    void CheckItem(const std::string& control, int item, bool checked);

    std::unique_ptr<TFuseEditorModel> FModel;
    TFuseFormHost FHost;
    std::map<std::string, TWidgets> FWidgets;
    QTabWidget* PageControl1 = nullptr;
    QLabel* Label17 = nullptr;  // low
    QLabel* Label18 = nullptr;  // high
    QLabel* Label19 = nullptr;  // extended
    QLabel* Label20 = nullptr;  // lock
    QPushButton* EditHexButton = nullptr;
    QPushButton* DefaultsButton1 = nullptr;
};

// The editor of one kind: the base form with that kind's model.
template <TFuseEditorKind Kind>
class TFuseFormOf : public TBaseFuseForm {
public:
    explicit TFuseFormOf(TFuseFormHost host, QWidget* parent = nullptr)
        : TBaseFuseForm(CreateFuseModel(Kind), std::move(host), parent)
    {
    }
};
using Tatmega128f = TFuseFormOf<fekMega128>;   // the general editor of the newer devices
using Tfmega103 = TFuseFormOf<fekMega103>;     // ATmega103
using Tftiny1011 = TFuseFormOf<fekTiny1011>;   // ATtiny12, ATtiny15
using Tftiny2 = TFuseFormOf<fekTiny2>;         // AT90S2333, AT90S4433: no reset-pin and fast-start groups
using Tf8535tiny22 = TFuseFormOf<fekTiny22>;   // ATtiny22, AT90S2323, AT90S2343, AT90S8535

// The editor class a device's fuse-editor kind names.
TBaseFuseForm* CreateFuseForm(TFuseEditorKind kind, TFuseFormHost host, QWidget* parent = nullptr);
