#include "app/help/AboutBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/ButtonKeys.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName("AboutDLG");
    setWindowTitle("About QUELTA-U");
    auto* layout = new QVBoxLayout(this);
    // With a fixed-size constraint the dialog takes the layout's size and cannot be resized. It
    // regrows as texts are set.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FName = new QLabel("QUELTA-U");
    QFont big = FName->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    FName->setFont(big);
    FName->setAlignment(Qt::AlignCenter);
    // "Version: " shows until SetVersion replaces the whole text.
    FVersion = new QLabel("Version: ");
    FVersion->setObjectName("Version");
    FVersion->setAlignment(Qt::AlignCenter);
    FDescription = new QLabel;
    FDescription->setWordWrap(true);
    FDescription->setAlignment(Qt::AlignCenter);
    // The description wraps at no less than 340 pixels.
    FDescription->setMinimumWidth(340);
    FCopyright = new QLabel;
    FCopyright->setAlignment(Qt::AlignCenter);
    FLink = new QLabel;
    FLink->setAlignment(Qt::AlignCenter);
    // The address can be selected and copied but is never opened as a link.
    FLink->setOpenExternalLinks(false);
    FLink->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    GiveButtonsKeys(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    buttons->setCenterButtons(true);
    for (QWidget* w : {static_cast<QWidget*>(FName), static_cast<QWidget*>(FVersion),
                       static_cast<QWidget*>(FDescription), static_cast<QWidget*>(FCopyright),
                       static_cast<QWidget*>(FLink), static_cast<QWidget*>(buttons)})
        layout->addWidget(w);
}

void TAboutBox::SetVersion(const QString& text)
{
    FVersion->setText(text);
}

void TAboutBox::SetDescription(const QString& text)
{
    FDescription->setText(text);
}

void TAboutBox::SetCopyright(const QString& text)
{
    FCopyright->setText(text);
}

void TAboutBox::SetLink(const QString& address)
{
    FLink->setText(address);
}

QString TAboutBox::VersionText() const
{
    return FVersion->text();
}
