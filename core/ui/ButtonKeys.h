// The Alt keys of the buttons of the program's boxes. Qt names a box's
// standard buttons after the desktop's theme and gives only Yes and No a key;
// the program's boxes give every button one, the same on every desktop.
#pragma once

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QString>

// The caption of a standard button with its key ("&OK", "&Save", ...);
// empty for a button the program's boxes do not use.
QString ButtonCaption(QDialogButtonBox::StandardButton button);

// Gives each standard button of the box its caption with its key.
void GiveButtonsKeys(QMessageBox& box);
void GiveButtonsKeys(QDialogButtonBox& buttons);

// Shows a box of the program (its buttons with their keys, GiveButtonsKeys)
// and returns the button pressed. With a defaultButton, Enter presses it;
// objectName, when given, names the box.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                           const QString& objectName = {});
