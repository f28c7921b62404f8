/*
 * Builds the Qt widgets of the fuse and lock-bit editor from a TFuseEditorModel and keeps them in
 * step with it. The constructor asks the model for its pages and controls, builds one widget set
 * per control through Build, files it in FWidgets under the control's name, and hooks the model's
 * OnChange to Refresh and the host's Changed callback. User actions (combo activated, radio
 * idClicked, check clicked) go to the model's Choose or Check, and any warning text they return
 * goes to the host. Refresh then rewrites the widgets from the model. The Edit Hex dialog reads
 * and writes the four bytes as numbers, and CreateFuseForm picks the form class for an editor
 * kind.
 */
#include "app/fuses/FuseForms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QAbstractItemView>
#include <QWheelEvent>

#include <algorithm>

#include "core/image/HexText.h"
#include "core/ui/HexEdits.h"

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A caption of a button, tab or group: its '&' is a character, no mnemonic.
QString Caption(const std::string& text)
{
    // Doubling is how Qt shows a literal ampersand: "Read & Write" becomes "Read && Write".
    return Q(text).replace("&", "&&");
}

// A drop-down list that a stray turn of the mouse wheel does not change.
class TChoiceBox : public QComboBox {
public:
    // With strong focus the box does not take focus from the wheel. It only reacts to the wheel
    // after a click or Tab has focused it.
    TChoiceBox() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // An ignored wheel event goes on to the parent widget, so a scrolling container around the
        // form scrolls instead.
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

// A one-byte hex entry limited to 0..255 and starting at 255. EditHexButtonClick overwrites the
// value before each showing.
THexEdit* ByteEdit(const char* name)
{
    auto* edit = new THexEdit;
    edit->setObjectName(name);
    edit->SetNumBase(ebHex);
    edit->setMaxLength(8);
    edit->SetMinValue(0);
    edit->SetMaxValue(255);
    edit->SetValidate(true);
    edit->SetValue(255);
    return edit;
}

}  // namespace

// ---------------------------------------------------------------- Edit Hex

TeditBinaryForm::TeditBinaryForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("editBinaryForm");
    setWindowTitle("Edit Fuses in Binary");
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel("Low Fuse");
    Label2 = new QLabel("High Fuse");
    Label3 = new QLabel("Extended Fuse");
    Label5 = new QLabel("Lock Bits");
    LowEdit2 = ByteEdit("LowEdit2");
    HighEdit2 = ByteEdit("HighEdit2");
    extEdit2 = ByteEdit("extEdit2");
    LockEdit2 = ByteEdit("LockEdit2");
    int row = 0;
    for (auto [label, edit] : {std::pair{Label1, LowEdit2}, std::pair{Label2, HighEdit2},
                               std::pair{Label3, extEdit2}, std::pair{Label5, LockEdit2}}) {
        // Only the Lock Bits row starts enabled. EditHexButtonClick enables each fuse row the
        // model's device has.
        label->setEnabled(label == Label5);
        edit->setEnabled(label == Label5);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row++, 1);
    }
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setBackgroundRole(QPalette::Window);
    Memo1->viewport()->setBackgroundRole(QPalette::Window);
    // Wide enough for the longest line the memo is given, plus margin, so it does not wrap.
    Memo1->setMinimumWidth(fontMetrics().horizontalAdvance("SPIEN (Serial Enable) will be masked to 0 - enabled") + 24);
    // Three text lines high, but never below Qt's own minimum for the widget.
    Memo1->setFixedHeight(std::max(fontMetrics().lineSpacing() * 3 + 12, Memo1->minimumSizeHint().height()));
    grid->addWidget(Memo1, row++, 0, 1, 2);
    auto* buttons = new QDialogButtonBox;
    okButton1 = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    okButton1->setObjectName("okButton1");
    // Default button, so Enter accepts the dialog.
    okButton1->setDefault(true);
    cancelButton2 = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancelButton2->setObjectName("cancelButton2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, row, 0, 1, 2);
}

// ---------------------------------------------------------------- the editor

TBaseFuseForm::TBaseFuseForm(std::unique_ptr<TFuseEditorModel> model, TFuseFormHost host, QWidget* parent)
    : QWidget(parent), FModel(std::move(model)), FHost(std::move(host))
{
    setObjectName("FuseForm");
    setWindowTitle("Device Fuses");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // The pages, each with two columns of controls.
    std::vector<std::string> pages = FModel->Pages();
    std::vector<std::pair<QVBoxLayout*, QVBoxLayout*>> columns;
    if (pages.size() > 1) {
        PageControl1 = new QTabWidget;
        PageControl1->setObjectName("PageControl1");
        PageControl1->setTabPosition(QTabWidget::East);
        layout->addWidget(PageControl1, 1);
    }
    for (const std::string& title : pages) {
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        // The extra left margin is only needed beside the tab bar.
        row->setContentsMargins(PageControl1 ? 6 : 0, 6, 6, 6);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        // The model's stretch factors set how the page width is shared between the two columns.
        row->addLayout(left, FModel->ColumnStretch(0));
        row->addSpacing(12);
        row->addLayout(right, FModel->ColumnStretch(1));
        columns.push_back({left, right});
        if (PageControl1)
            PageControl1->addTab(page, Caption(title));
        else
            layout->addWidget(page, 1);
    }
    for (const TFuseControl& control : FModel->Controls()) {
        // at() throws std::out_of_range when a control names a page beyond those returned by
        // Pages().
        auto [left, right] = columns.at(static_cast<size_t>(control.Page));
        (control.Column == 0 ? left : right)->addWidget(Build(control));
    }
    // A trailing stretch keeps each column's controls packed at its top.
    for (auto [left, right] : columns) {
        left->addStretch(1);
        right->addStretch(1);
    }
    if (PageControl1)
        PageControl1->setCurrentIndex(FModel->StartPage());

    // The bottom panel: the four bytes in hex, Edit Hex and Defaults.
    auto* panel = new QWidget;
    panel->setObjectName("Panel1");
    auto* bottom = new QHBoxLayout(panel);
    bottom->setContentsMargins(0, 4, 0, 0);
    // The four summary labels get a minimum width so the panel does not shift as their texts
    // change.
    for (auto [label, name] : {std::pair{&Label17, "Label17"}, std::pair{&Label18, "Label18"},
                               std::pair{&Label19, "Label19"}, std::pair{&Label20, "Label20"}}) {
        *label = new QLabel;
        (*label)->setObjectName(name);
        (*label)->setMinimumWidth(fontMetrics().horizontalAdvance("High Fuse: 0xFF") + 8);
        bottom->addWidget(*label);
    }
    bottom->addStretch(1);
    EditHexButton = new QPushButton("Edit Hex");
    EditHexButton->setObjectName("EditHexButton");
    DefaultsButton1 = new QPushButton("Defaults");
    DefaultsButton1->setObjectName("DefaultsButton1");
    bottom->addWidget(EditHexButton);
    bottom->addWidget(DefaultsButton1);
    layout->addWidget(panel);
    connect(EditHexButton, &QPushButton::clicked, this, [this] { EditHexButtonClick(); });
    connect(DefaultsButton1, &QPushButton::clicked, this, [this] { DefaultsButton1Click(); });

    // Every change the model reports re-shows all widgets first and only then tells the host, so
    // the host sees the form already updated.
    FModel->OnChange = [this] {
        Refresh();
        if (FHost.Changed)
            FHost.Changed();
    };
    // The first Refresh builds the radio and check-list items and fills every widget. Until then
    // they are empty.
    Refresh();
}

TBaseFuseForm::~TBaseFuseForm()
{
    // Unhooks the form so a change the model reports while the form is being destroyed no longer
    // reaches Refresh.
    FModel->OnChange = nullptr;
}

QSize TBaseFuseForm::sizeHint() const
{
    // Asks for at least 600 by 360 even when the controls need less.
    return QWidget::sizeHint().expandedTo(QSize(600, 360));
}

QWidget* TBaseFuseForm::Build(const TFuseControl& control)
{
    // Radio and CheckList items are not made here. RebuildItems creates them on the first Refresh,
    // once the model's item texts are known.
    TWidgets w;
    w.Kind = control.Kind;
    QString name = Q(control.Name);
    switch (control.Kind) {
    case TFuseControl::Choice: {
        w.Box = new QWidget;
        auto* box = new QVBoxLayout(w.Box);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(2);
        w.Label = new QLabel(Q(control.Caption));
        w.Combo = new TChoiceBox;
        w.Combo->setObjectName(name);
        w.Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        w.Combo->setMinimumContentsLength(24);
        w.Label->setBuddy(w.Combo);
        box->addWidget(w.Label);
        box->addWidget(w.Combo);
        // activated fires only for a user's choice, not for setCurrentIndex in Refresh. The chosen
        // index goes to the model, and any returned warning is shown.
        connect(w.Combo, &QComboBox::activated, this,
                [this, n = control.Name](int index) { ShowWarning(FModel->Choose(n, index)); });
        break;
    }
    case TFuseControl::Radio:
    case TFuseControl::CheckList:
        w.Group = new QGroupBox(Caption(control.Caption));
        w.Group->setObjectName(name);
        // The grid is owned by the group box. RebuildItems gets it back through layout().
        new QGridLayout(w.Group);
        w.Box = w.Group;
        if (control.Kind == TFuseControl::Radio) {
            w.Buttons = new QButtonGroup(w.Group);
            // The ids are the item indices RebuildItems gives the buttons, so the model gets the
            // item's position.
            connect(w.Buttons, &QButtonGroup::idClicked, this,
                    [this, n = control.Name](int id) { ShowWarning(FModel->Choose(n, id)); });
        }
        break;
    case TFuseControl::CheckBox: {
        auto* box = new QCheckBox(Caption(control.Caption));
        box->setObjectName(name);
        w.Box = box;
        // A lone check box is kept as Items[0], which Refresh reads without checking.
        w.Items = {box};
        connect(box, &QCheckBox::clicked, this,
                [this, n = control.Name](bool checked) { CheckItem(n, 0, checked); });
        break;
    }
    case TFuseControl::Note: {
        auto* label = new QLabel;
        label->setObjectName(name);
        label->setWordWrap(true);
        // The note with this name is drawn in bold red.
        if (control.Name == "Label9") {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
            label->setStyleSheet("color: red");
        }
        w.Box = label;
        break;
    }
    }
    QWidget* box = w.Box;
    // A second control with the same name replaces the entry. The earlier widget stays in its
    // column but is no longer refreshed.
    FWidgets[control.Name] = std::move(w);
    return box;
}

void TBaseFuseForm::RebuildItems(TWidgets& w, const TFuseControl& control)
{
    // Same texts, same buttons. Refresh runs after every change, and this keeps it from recreating
    // the items each time.
    if (w.Texts == control.Items)
        return;
    // Deleting a button also takes it out of the grid and the button group.
    for (QAbstractButton* item : w.Items)
        delete item;
    w.Items.clear();
    auto* grid = static_cast<QGridLayout*>(w.Group->layout());
    // Items fill the grid row by row. With 2 columns, item 4 goes to row 4/2 = 2, column 4%2 = 0.
    // A column count of 0 or less is treated as 1.
    int columns = std::max(1, control.Columns);
    for (size_t i = 0; i < control.Items.size(); ++i) {
        QAbstractButton* item;
        if (control.Kind == TFuseControl::Radio)
            item = new QRadioButton(Caption(control.Items[i]));
        else
            item = new QCheckBox(Caption(control.Items[i]));
        item->setObjectName(Q(control.Name + ":" + control.Items[i]));
        grid->addWidget(item, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        // Radio buttons report through the group with their index as id. Check-list boxes each get
        // their own handler carrying that index.
        if (w.Buttons)
            w.Buttons->addButton(item, static_cast<int>(i));
        else
            connect(item, &QAbstractButton::clicked, this,
                    [this, n = control.Name, i](bool checked) { CheckItem(n, static_cast<int>(i), checked); });
        w.Items.push_back(item);
    }
    w.Texts = control.Items;
}

void TBaseFuseForm::Refresh()
{
    for (const TFuseControl& control : FModel->Controls()) {
        auto found = FWidgets.find(control.Name);
        // Only controls that Build saw in the constructor have widgets. Any others are skipped.
        if (found == FWidgets.end())
            continue;
        TWidgets& w = found->second;
        w.Box->setVisible(control.Visible);
        // A read-only control is shown but disabled, just as a disabled one is.
        w.Box->setEnabled(control.Enabled && !control.ReadOnly);
        switch (control.Kind) {
        case TFuseControl::Choice: {
            QSignalBlocker block(w.Combo);
            // The list is refilled only when its texts change, which keeps the popup stable
            // between refreshes.
            if (w.Texts != control.Items) {
                w.Combo->clear();
                for (const std::string& item : control.Items)
                    w.Combo->addItem(Q(item));
                w.Texts = control.Items;
            }
            w.Combo->setPlaceholderText(Q(control.Placeholder));
            // A Selected of -1 leaves no current item, and the combo shows the placeholder
            // instead.
            w.Combo->setCurrentIndex(control.Selected);
            // Long clock descriptions: the whole line in the tip and the list.
            w.Combo->setToolTip(w.Combo->currentIndex() >= 0 ? w.Combo->currentText() : w.Combo->placeholderText());
            // Widens the popup list to its longest item plus margin, so long entries are not cut
            // off.
            w.Combo->view()->setMinimumWidth(w.Combo->view()->sizeHintForColumn(0) + 24);
            break;
        }
        case TFuseControl::Radio: {
            RebuildItems(w, control);
            QSignalBlocker block(w.Buttons);
            // An exclusive group cannot have its checked button unchecked. Turning exclusivity off
            // lets a Selected of -1 clear every button.
            w.Buttons->setExclusive(false);
            for (size_t i = 0; i < w.Items.size(); ++i)
                w.Items[i]->setChecked(static_cast<int>(i) == control.Selected);
            w.Buttons->setExclusive(true);
            break;
        }
        case TFuseControl::CheckList:
            RebuildItems(w, control);
            // Only as many boxes as both lists have are set. Extra boxes keep their previous
            // state.
            for (size_t i = 0; i < w.Items.size() && i < control.Checked.size(); ++i) {
                QSignalBlocker block(w.Items[i]);
                w.Items[i]->setChecked(control.Checked[i]);
            }
            break;
        case TFuseControl::CheckBox: {
            QSignalBlocker block(w.Items[0]);
            // An empty Checked list shows the box unticked.
            w.Items[0]->setChecked(!control.Checked.empty() && control.Checked[0]);
            break;
        }
        case TFuseControl::Note:
            static_cast<QLabel*>(w.Box)->setText(Q(control.Caption));
            break;
        }
    }
    Label17->setText(Q(FModel->Summary(TFuseByte::Low)));
    Label18->setText(Q(FModel->Summary(TFuseByte::High)));
    Label19->setText(Q(FModel->Summary(TFuseByte::Extended)));
    Label20->setText(Q(FModel->Summary(TFuseByte::Lock)));
}

void TBaseFuseForm::ShowWarning(const std::string& text)
{
    // An empty text means no warning. Without a Warn callback the text is dropped.
    if (!text.empty() && FHost.Warn)
        FHost.Warn(text);
}

void TBaseFuseForm::CheckItem(const std::string& control, int item, bool checked)
{
    // The model applies the tick at once and returns a warning only when the change needs the
    // user's consent.
    const std::string warning = FModel->Check(control, item, checked);
    if (warning.empty())
        return;
    // Without a Confirm callback the user is only warned, and the tick stays.
    if (!FHost.Confirm) {
        ShowWarning(warning);
        return;
    }
    // On No the model is told to untick the item. Its OnChange then refreshes the box, and the
    // warning from this second call is ignored.
    if (!FHost.Confirm(warning))
        FModel->Check(control, item, false);
}

std::string TBaseFuseForm::FuseBits(TFuseByte which) const
{
    // The lock byte always exists and comes back as eight binary digits. A fuse byte the device
    // lacks comes back as "".
    if (which == TFuseByte::Lock)
        return ByteToBinStr(FModel->LockByte());
    return FModel->Has(which) ? FModel->Bits(which) : std::string();
}

void TBaseFuseForm::SetFuseBits(TFuseByte which, const std::string& bits)
{
    // Bits for a fuse byte the device lacks are ignored. Lock bits are always applied.
    if (which == TFuseByte::Lock)
        FModel->ApplyLockBits(bits, {});
    else if (FModel->Has(which))
        FModel->ApplyBits(which, bits);
}

void TBaseFuseForm::DefaultsButton1Click()
{
    FModel->Defaults();
}

void TBaseFuseForm::EditHexButtonClick()
{
    TeditBinaryForm* form = FHost.BinaryForm;
    // Without both the shared dialog and a way to show it, the button does nothing.
    if (!form || !FHost.ShowModal)
        return;
    // The dialog's constructor titles it for binary. This use shows hex values, so the title and
    // memo are set here each time.
    form->setWindowTitle("Edit Fuses in Hex");
    form->Memo1->setPlainText("Unused fuses will be masked to one\nSPIEN (Serial Enable) will be masked to 0 - enabled");
    struct TField {
        TFuseByte Byte;
        QLabel* Label;
        THexEdit* Edit;
    };
    const TField fields[] = {{TFuseByte::Low, form->Label1, form->LowEdit2},
                             {TFuseByte::High, form->Label2, form->HighEdit2},
                             {TFuseByte::Extended, form->Label3, form->extEdit2}};
    // Rows for bytes the device lacks are disabled, and their edits keep whatever value they last
    // had.
    for (const TField& f : fields) {
        bool has = FModel->Has(f.Byte);
        f.Label->setEnabled(has);
        f.Edit->setEnabled(has);
        if (has)
            f.Edit->SetValue(BinStrToByte(FModel->Bits(f.Byte)));
    }
    form->LockEdit2->SetValue(FModel->LockByte());
    // Cancel leaves the model untouched.
    if (!FHost.ShowModal(*form))
        return;
    // Absent bytes are passed as nullopt, so the model leaves them alone. The edits' 0..255 range
    // makes the uint8_t cast lossless.
    auto value = [this](const TField& f) -> std::optional<uint8_t> {
        if (!FModel->Has(f.Byte))
            return std::nullopt;
        return static_cast<uint8_t>(f.Edit->Value());
    };
    FModel->ApplyHexValues(value(fields[0]), value(fields[1]), value(fields[2]),
                           static_cast<uint8_t>(form->LockEdit2->Value()));
}

// ---------------------------------------------------------------- the kinds

TBaseFuseForm* CreateFuseForm(TFuseEditorKind kind, TFuseFormHost host, QWidget* parent)
{
    // fekBase, and any value not listed, falls through to the base kind's form after the switch.
    switch (kind) {
    case fekMega128: return new Tatmega128f(std::move(host), parent);
    case fekMega103: return new Tfmega103(std::move(host), parent);
    case fekTiny1011: return new Tftiny1011(std::move(host), parent);
    case fekTiny2: return new Tftiny2(std::move(host), parent);
    case fekTiny22: return new Tf8535tiny22(std::move(host), parent);
    case fekBase: break;
    }
    return new TFuseFormOf<fekBase>(std::move(host), parent);
}
