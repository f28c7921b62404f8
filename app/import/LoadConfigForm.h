// The dialog that lists the configurations of older editions: pick one to
// load, or delete some. Only the load mode (mode 0) is used; the save mode
// sets the caption and shows the name field editable.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TMainPrompts;

class TLoadConfigForm : public QDialog {
    Q_OBJECT
public:
    // Prompts: the window's boxes (the Delete question, errors) and its way
    // of showing its own dialogs modally.
    TLoadConfigForm(QWidget* parent, TMainPrompts& prompts);

    // Lists the configurations under Keys and shows the dialog. On OK: true,
    // and Selected becomes the chosen configuration's key path (mode 0) or
    // the name field's text (mode 1); on Cancel false, Selected unchanged.
    bool Execute(const std::vector<std::string>& keys, std::string& selected, int mode);

    // The list as it stands (for the window's tests).
    QListWidget* lbselect = nullptr;
    // In place of an empty list: where the configurations were looked for.
    QLabel* NothingFound = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* Delete = nullptr;
    int Mode = 0;
    std::string RegKey;                 // the root listed last
    std::vector<std::string> KeyPaths;  // one per list line

private:
    void Fill();
    void UpdateButtons();
    void DeleteClick();

    std::vector<std::string> FKeys;
    TMainPrompts& FPrompts;
};
