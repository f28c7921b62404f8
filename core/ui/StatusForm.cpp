#include "core/ui/StatusForm.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "core/prog/SmartParallel.h"
#include "core/ui/ButtonKeys.h"

TFISPStat::TFISPStat(QWidget* parent) : QDialog(parent)
{
    setObjectName("FISPStat");
    setWindowTitle("ISP Information");
    Button1 = new QPushButton(ButtonCaption(QDialogButtonBox::Close));
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Label1 = new QLabel("ISP Version:");
    Label2 = new QLabel("ISP Firmware Revision:");
    Label3 = new QLabel("Additional Information:");
    AddInfo = new QListWidget;
    AddInfo->setObjectName("AddInfo");
    AddInfo->setMinimumSize(420, 180);
    SoftRev = new QLabel;
    SoftRev->setObjectName("SoftRev");
    FirmRev = new QLabel;
    FirmRev->setObjectName("FirmRev");
    Button2 = new QPushButton("Co&py to Clipboard");
    Button2->setObjectName("Button2");

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(SoftRev, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(FirmRev, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addWidget(Label3);
    all->addWidget(AddInfo);
    all->addLayout(buttons);
    // A fixed dialog border: the size the contents need.
    all->setSizeConstraint(QLayout::SetFixedSize);

    // Close is the default and the cancel button (Escape closes too).
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &TFISPStat::Button2Click);
}

void TFISPStat::Fill(const std::string& softwareRevision, const std::string& firmwareRevision,
                     const std::vector<std::string>& lines)
{
    SoftRev->setText(QString::fromStdString(softwareRevision));
    FirmRev->setText(QString::fromStdString(firmwareRevision));
    AddInfo->clear();
    for (const std::string& line : lines)
        AddInfo->addItem(QString::fromStdString(line));
}

void TFISPStat::ShowInfo(const std::string& softwareRevision, const std::string& firmwareRevision,
                         const std::vector<std::string>& lines)
{
    Fill(softwareRevision, firmwareRevision, lines);
    exec();
}

void TFISPStat::Button2Click()
{
    std::vector<std::string> lines;
    for (int i = 0; i < AddInfo->count(); ++i)
        lines.push_back(AddInfo->item(i)->text().toStdString());
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        InformationText(SoftRev->text().toStdString(), FirmRev->text().toStdString(), lines)));
}
