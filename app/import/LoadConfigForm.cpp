#include "app/import/LoadConfigForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Prompts.h"
#include "app/import/OldConfigurations.h"
#include "core/base/Registry.h"

TLoadConfigForm::TLoadConfigForm(QWidget* parent, TMainPrompts& prompts) : QDialog(parent), FPrompts(prompts)
{
    setObjectName("LoadConfigForm");
    setWindowTitle("Load Configuration");

    lbselect = new QListWidget(this);
    lbselect->setObjectName("lbselect");
    lbselect->setSelectionMode(QAbstractItemView::SingleSelection);
    NothingFound = new QLabel(this);
    NothingFound->setObjectName("NothingFound");
    NothingFound->setWordWrap(true);
    NothingFound->setTextInteractionFlags(Qt::TextSelectableByMouse);
    NothingFound->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    NothingFound->hide();
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    bOK = new QPushButton("&OK", this);
    bOK->setObjectName("bOK");
    bOK->setDefault(true);
    bCancel = new QPushButton("&Cancel", this);
    bCancel->setObjectName("bCancel");
    Delete = new QPushButton("&Delete", this);
    Delete->setObjectName("Delete");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Delete);
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Configurations:", this));
    layout->addWidget(lbselect, 1);
    layout->addWidget(NothingFound, 1);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);
    resize(360, 300);

    connect(lbselect, &QListWidget::currentRowChanged, this, [this](int row) {
        // The current line is the selected one: keyboard focus makes a line
        // current without selecting it, and the field would then name a
        // line that OK does not load.
        if (row >= 0 && !lbselect->item(row)->isSelected())
            lbselect->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        if (row >= 0 && Mode == 0)
            Edit1->setText(lbselect->item(row)->text());
        UpdateButtons();
    });
    connect(lbselect, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(lbselect, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item && !item->text().isEmpty() && bOK->isEnabled())
            accept();
    });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(bOK, &QPushButton::clicked, this, [this] {
        if (bOK->isEnabled())
            accept();
    });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
}

bool TLoadConfigForm::Execute(const std::vector<std::string>& keys, std::string& selected, int mode)
{
    Mode = mode;
    setWindowTitle(mode == 0 ? "Load Configuration" : "Save Configuration");
    Edit1->setReadOnly(mode == 0);
    Edit1->clear();
    FKeys = keys;
    Fill();
    if (mode == 1)
        Edit1->setText(QString::fromStdString(selected));
    UpdateButtons();

    setResult(QDialog::Rejected);
    FPrompts.ShowModal(*this);
    if (result() != QDialog::Accepted)
        return false;
    if (mode == 0) {
        const int row = lbselect->currentRow();
        if (row < 0 || row >= static_cast<int>(KeyPaths.size()))
            return false;
        selected = KeyPaths[static_cast<size_t>(row)];
    } else {
        selected = Edit1->text().toStdString();
    }
    return true;
}

void TLoadConfigForm::Fill()
{
    lbselect->clear();
    KeyPaths.clear();
    for (const std::string& root : FKeys) {
        RegKey = root;
        for (const TOldConfiguration& entry : ListOldConfigurations({root})) {
            lbselect->addItem(QString::fromStdString(entry.Name));
            // The same name may stand under two roots: the tip tells them apart.
            lbselect->item(lbselect->count() - 1)->setToolTip(QString::fromStdString(entry.KeyPath));
            KeyPaths.push_back(entry.KeyPath);
        }
    }
    lbselect->setCurrentRow(-1);
    const bool empty = lbselect->count() == 0;
    if (empty) {
        QString text = "No configurations of older editions were found.\nLooked in:";
        for (const std::string& root : FKeys)
            text += "\n" + QString::fromStdString(RegistryKeyFolder(root).string());
        NothingFound->setText(text);
    }
    lbselect->setVisible(!empty);
    NothingFound->setVisible(empty);
    UpdateButtons();
}

void TLoadConfigForm::UpdateButtons()
{
    const bool lineSelected = lbselect->currentRow() >= 0 && !lbselect->selectedItems().isEmpty();
    bOK->setEnabled(Mode == 0 ? lineSelected : !Edit1->text().isEmpty());
    Delete->setEnabled(lineSelected);
}

void TLoadConfigForm::DeleteClick()
{
    const int row = lbselect->currentRow();
    if (row < 0 || row >= static_cast<int>(KeyPaths.size()))
        return;
    const QString name = lbselect->item(row)->text();
    if (!FPrompts.YesNo("Delete the configuration \"" + name + "\" with all its settings?"))
        return;
    if (Mode == 0)
        Edit1->clear();
    // Inside the dialog's own event loop: a failure is shown here.
    try {
        DeleteOldConfiguration(KeyPaths[static_cast<size_t>(row)]);
        Fill();
    } catch (const std::exception& e) {
        FPrompts.ErrorBox(QString::fromStdString(e.what()));
    }
}
