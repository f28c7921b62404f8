#include "core/ui/ButtonKeys.h"

#include <QAbstractButton>

QString ButtonCaption(QDialogButtonBox::StandardButton button)
{
    switch (button) {
    case QDialogButtonBox::Ok: return "&OK";
    case QDialogButtonBox::Cancel: return "&Cancel";
    case QDialogButtonBox::Yes: return "&Yes";
    case QDialogButtonBox::No: return "&No";
    case QDialogButtonBox::Save: return "&Save";
    case QDialogButtonBox::Discard: return "&Discard";
    case QDialogButtonBox::Close: return "&Close";
    default: return {};
    }
}

void GiveButtonsKeys(QMessageBox& box)
{
    for (QAbstractButton* button : box.buttons()) {
        const auto standard = static_cast<QDialogButtonBox::StandardButton>(box.standardButton(button));
        if (const QString caption = ButtonCaption(standard); !caption.isEmpty())
            button->setText(caption);
    }
}

void GiveButtonsKeys(QDialogButtonBox& buttons)
{
    for (QAbstractButton* button : buttons.buttons())
        if (const QString caption = ButtonCaption(buttons.standardButton(button)); !caption.isEmpty())
            button->setText(caption);
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton, const QString& objectName)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (!objectName.isEmpty())
        box.setObjectName(objectName);
    GiveButtonsKeys(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
