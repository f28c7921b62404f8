#include "codegen/gui/GenrixWindows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/ui/HexEdits.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* const kPageTitles[WizardPageCount] = {
    "Application Builder", "Timer", "Timer 8-bit", "Timer2", "timer2b", "Timer 1: 16-bit", "Timer 1: 16-bit",
    "Interrupts", "Interrupt Second Page", "UART", "USART", "SPI Port", "Two Wire Interface", "Timer 2",
    "Analog Convertor", "External Memory Access", "PORT A", "PORT B", "PORT C", "PORT D", "Port E", "Author Page"};

// The key filter of the stack pointer and the timer 2 compare value: hex
// digits (upper-cased), '%', "'" and '.'; the wizard checks the value itself.
void FilterHexKeys(QLineEdit* edit)
{
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f%'.]*"), edit));
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        if (text != text.toUpper()) {
            int pos = edit->cursorPosition();
            edit->setText(text.toUpper());
            edit->setCursorPosition(pos);
        }
    });
}

// A button's Alt key reaches its button before a field sees the key; an Alt
// key that reaches a field belongs to no button on the page (Alt+N on the
// last page, whose button is Final): it does nothing, rather than type its
// letter. Ctrl+Alt is left alone: some keyboards type characters with it.
class TUnboundAltKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key->text().isEmpty())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// ---------------------------------------------------------------- splash

Tsplashform::Tsplashform()
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel("Genrix");
    QFont big = picture->font();
    big.setPointSize(36);
    big.setBold(true);
    picture->setFont(big);
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(360, 160);
    picture->setStyleSheet("background: #1d3557; color: white;");
    auto* notice = new QLabel("Zarvo Genrix Builder - initialisation code for AVR devices");
    notice->setAlignment(Qt::AlignCenter);
    notice->setFrameShape(QFrame::Panel);
    layout->addWidget(picture);
    layout->addWidget(notice);
    adjustSize();
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// ---------------------------------------------------------------- selector

TAvrDevicesDialog::TAvrDevicesDialog(TAvrDevices& model, QWidget* parent) : QDialog(parent), FModel(model)
{
    setWindowTitle("Device Selector");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Devices"));
    FList = new QListWidget;
    for (const char* name : SelectorDeviceNames)
        FList->addItem(name);
    left->addWidget(FList);
    layout->addLayout(left);

    auto* panels = new QVBoxLayout;
    for (const char* p : {"pins", "io", "sram", "EEprom", "flash", "uart", "spi", "pwm", "timers", "anaComp", "ADC",
                          "interrupts", "Twi", "WDT"}) {
        auto* label = new QLabel;
        label->setFrameShape(QFrame::Panel);
        panels->addWidget(label);
        FPanels.emplace_back(p, label);
    }
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK");
    auto* cancel = new QPushButton("Cancel");
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    panels->addLayout(buttons);
    layout->addLayout(panels);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
        FModel.ListIndex = row;
        FModel.deviceListClick();
        Refresh();
    });
    Refresh();
}

void TAvrDevicesDialog::Refresh()
{
    QSignalBlocker block(FList);
    FList->setCurrentRow(FModel.ListIndex);
    for (auto& [name, label] : FPanels)
        label->setText(Q(FModel.Captions[name]));
}

// ---------------------------------------------------------------- wizard

TAVRAPPDialog::TAVRAPPDialog(TAVRAPP& wizard, QWidget* parent) : QDialog(parent), FWizard(wizard)
{
    setWindowTitle("Application Builder");
    auto* layout = new QVBoxLayout(this);
    FPages = new QStackedWidget;
    for (int page = 0; page < WizardPageCount; ++page)
        FPages->addWidget(BuildPage(page));
    layout->addWidget(FPages);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("&Cancel");
    FBack = new QPushButton("&Back");
    FNext = new QPushButton("&Next");
    FNext->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(FBack);
    buttons->addWidget(FNext);
    layout->addLayout(buttons);

    auto* altKeys = new TUnboundAltKeys(this);
    for (QWidget* field : FPages->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field))
            field->installEventFilter(altKeys);

    connect(cancel, &QPushButton::clicked, this, &TAVRAPPDialog::reject);
    connect(FBack, &QPushButton::clicked, this, [this] {
        FWizard.TheBackButtonClick();
        AfterFlow();
    });
    connect(FNext, &QPushButton::clicked, this, [this] {
        FWizard.TheNextButtonClick();
        AfterFlow();
        if (FWizard.ModalResult() == 1)
            accept();
    });

    FWizard.OnMessage = [this](const std::string& text) { QMessageBox::information(this, "Genrix", Q(text)); };
    FWizard.OnWarning = [this](const std::string& text) { QMessageBox::warning(this, "Genrix", Q(text)); };
    FWizard.OnSaveDialog = [this](const std::string& proposed, const std::string& ext) -> std::optional<std::string> {
        // Opens in the proposed file's folder, offering the output's own kind.
        QFileDialog dialog(this, "File Save", Q(proposed), ext == "asm" ? "Assembler (*.asm)" : "C source (*.c)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(Q(ext));
        dialog.selectFile(Q(proposed));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        QString chosen = dialog.selectedFiles().first();
        if (chosen.isEmpty())
            return std::nullopt;
        if (QFileInfo(chosen).suffix().isEmpty())
            chosen += "." + Q(ext);
        return chosen.toStdString();
    };
}

TAVRAPPDialog::~TAVRAPPDialog()
{
    // QDialog's destructor hides the window: the field that loses the focus
    // then hands in its text, and nothing of this dialog is left to take it.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void TAVRAPPDialog::reject()
{
    FWizard.CancelClick();
    QDialog::reject();
}

void TAVRAPPDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!FActivated) {
        FActivated = true;
        FWizard.FormActivate();
        AfterFlow();
    }
}

QWidget* TAVRAPPDialog::BuildPage(int page)
{
    auto* widget = new QWidget;
    auto* outer = new QVBoxLayout(widget);
    auto* title = new QLabel(kPageTitles[page]);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    outer->addWidget(title);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    outer->addStretch();

    const bool portPage = page >= pgPortA && page <= pgPortE;
    const int columns = portPage ? 3 : 2;
    if (portPage) {
        grid->addWidget(new QLabel("X = Out"), 0, 0);
        grid->addWidget(new QLabel("X = On"), 0, 1);
        grid->addWidget(new QLabel("X = 1"), 0, 2);
    }
    int slot = portPage ? columns : 0;
    for (const TWizardControl& c : FWizard.Controls().Controls()) {
        if (c.Page != page)
            continue;
        auto owned = std::make_unique<TBinding>();
        TBinding* b = owned.get();
        b->Name = c.Name;
        Bind(*b, widget);
        FBindings.push_back(std::move(owned));
        grid->addWidget(b->Container, slot / columns, slot % columns);
        ++slot;
    }
    if (page == pgStart) {
        auto* defaults = new QPushButton("&Defaults");
        connect(defaults, &QPushButton::clicked, this, [this] {
            FWizard.LoadDefaultsClick();
            Refresh();
        });
        grid->addWidget(defaults, slot / columns + 1, 0);
    }
    return widget;
}

void TAVRAPPDialog::Bind(TBinding& b, QWidget* parent)
{
    const TWizardControl& c = FWizard.Controls()[b.Name];
    TBinding* self = &b;
    auto container = [&](QWidget* editor) {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        b.Label = new QLabel(Q(c.Caption));
        row->addWidget(b.Label);
        row->addWidget(editor, 1);
        b.Container = box;
    };
    switch (c.Kind) {
    case TControlKind::Check:
        b.Check = new QCheckBox(Q(c.Caption), parent);
        b.Container = b.Check;
        connect(b.Check, &QCheckBox::clicked, this, [this, self](bool on) {
            FWizard.Controls().SetChecked(self->Name, on);
            FWizard.UserClick(self->Name);
            Refresh();
        });
        break;
    case TControlKind::Radio: {
        b.Group = new QGroupBox(Q(c.Caption), parent);
        b.Buttons = new QButtonGroup(b.Group);
        auto* col = new QVBoxLayout(b.Group);
        for (size_t i = 0; i < c.Items.size(); ++i) {
            auto* r = new QRadioButton(Q(c.Items[i]));
            b.Buttons->addButton(r, static_cast<int>(i));
            b.Radios.push_back(r);
            col->addWidget(r);
        }
        b.Container = b.Group;
        connect(b.Buttons, &QButtonGroup::idClicked, this, [this, self](int id) {
            FWizard.Controls().SetIndex(self->Name, id);
            FWizard.UserClick(self->Name);
            Refresh();
        });
        break;
    }
    case TControlKind::Combo:
        b.Combo = new QComboBox;
        b.Combo->setEditable(c.Editable);
        for (const std::string& item : c.Items)
            b.Combo->addItem(Q(item));
        container(b.Combo);
        if (b.Name == "StackPointer" && b.Combo->lineEdit())
            FilterHexKeys(b.Combo->lineEdit());
        // A typed rate or crystal is the number typed: completing "3" to
        // "3.2768 MHz" or "18" to "18.432 MHz" would make it another number
        // when the user stops there.
        if (b.Name == "Ucrystal" || b.Name == "Ubaudrate")
            b.Combo->setCompleter(nullptr);
        connect(b.Combo, &QComboBox::activated, this, [this, self](int index) {
            FWizard.Controls().SetIndex(self->Name, index);
            FWizard.UserChange(self->Name);
            Refresh();
        });
        if (c.Editable) {
            connect(b.Combo, &QComboBox::editTextChanged, this, [this, self](const QString& text) {
                TWizardControl& m = FWizard.Controls()[self->Name];
                m.Text = text.toStdString();
                m.Index = self->Combo->findText(text, Qt::MatchExactly);
                FWizard.UserChange(self->Name);
                Refresh(self);
            });
        }
        break;
    case TControlKind::Number:
        b.Number = new THexEdit;
        b.Number->SetNumBase(c.Rules.NumBase);
        container(b.Number);
        connect(b.Number, &QLineEdit::textChanged, this, [this, self](const QString& text) {
            FWizard.Controls().SetText(self->Name, text.toStdString());
        });
        break;
    case TControlKind::Edit:
        b.Edit = new QLineEdit;
        container(b.Edit);
        connect(b.Edit, &QLineEdit::textEdited, this, [this, self](const QString& text) {
            FWizard.Controls().SetText(self->Name, text.toStdString());
        });
        if (b.Name == "CompValueT2")
            FilterHexKeys(b.Edit);
        break;
    case TControlKind::Label:
        b.Label = new QLabel(Q(c.Caption), parent);
        b.Container = b.Label;
        break;
    }
}

void TAVRAPPDialog::Refresh(const TBinding* except)
{
    for (const auto& owned : FBindings) {
        TBinding* b = owned.get();
        if (b == except)
            continue;
        const TWizardControl& c = FWizard.Controls()[b->Name];
        b->Container->setVisible(c.Visible);
        b->Container->setEnabled(c.Enabled);
        b->Container->setToolTip(Q(c.Hint));
        if (b->Check) {
            QSignalBlocker block(b->Check);
            b->Check->setText(Q(c.Caption));
            b->Check->setChecked(c.Index != 0);
        }
        if (b->Group) {
            QSignalBlocker block(b->Buttons);
            for (size_t i = 0; i < b->Radios.size() && i < c.Items.size(); ++i) {
                b->Radios[i]->setText(Q(c.Items[i]));
                b->Radios[i]->setChecked(static_cast<int>(i) == c.Index);
            }
            if (c.Index < 0) {
                b->Buttons->setExclusive(false);
                for (QRadioButton* r : b->Radios)
                    r->setChecked(false);
                b->Buttons->setExclusive(true);
            }
        }
        if (b->Combo) {
            QSignalBlocker block(b->Combo);
            for (int i = 0; i < b->Combo->count() && i < static_cast<int>(c.Items.size()); ++i)
                b->Combo->setItemText(i, Q(c.Items[static_cast<size_t>(i)]));
            b->Combo->setCurrentIndex(c.Index);
            if (b->Combo->isEditable())
                b->Combo->setEditText(Q(c.Text));
        }
        if (b->Number) {
            QSignalBlocker block(b->Number);
            b->Number->setText(Q(c.Text));
        }
        if (b->Edit) {
            QSignalBlocker block(b->Edit);
            b->Edit->setText(Q(c.Text));
        }
        if (b->Label && !b->Check && !b->Group)
            b->Label->setText(Q(c.Caption));
    }
}

void TAVRAPPDialog::AfterFlow()
{
    FPages->setCurrentIndex(FWizard.ActivePage());
    FNext->setText(Q(FWizard.NextCaption()));
    FBack->setEnabled(FWizard.BackEnabled());
    Refresh();
}

// ---------------------------------------------------------------- run sequence

bool TQtToolWindows::ShowSelector(TAvrDevices& selector)
{
    TAvrDevicesDialog dialog(selector);
    return dialog.exec() == QDialog::Accepted;
}

int TQtToolWindows::ShowWizard(TAVRAPP& wizard)
{
    TAVRAPPDialog dialog(wizard);
    dialog.exec();
    return wizard.ModalResult();
}

void TQtToolWindows::ShowWarning(const std::string& text, const std::string& caption)
{
    QMessageBox::warning(nullptr, Q(caption), Q(text));
}

void TQtToolWindows::ShowMessage(const std::string& text, const std::string& caption)
{
    if (caption == "File Error")
        QMessageBox::warning(nullptr, Q(caption), Q(text));
    else
        QMessageBox::information(nullptr, Q(caption), Q(text));
}
