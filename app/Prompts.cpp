#include "app/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/DialogFolders.h"
#include "core/ui/ButtonKeys.h"

void QtMainPrompts::Message(const QString& text)
{
    CaptionedMessage(QApplication::applicationDisplayName(), text);
}

void QtMainPrompts::CaptionedMessage(const QString& caption, const QString& text)
{
    ShowMessageBox(FParent, QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

void QtMainPrompts::Information(const QString& text)
{
    ShowMessageBox(FParent, QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

void QtMainPrompts::ErrorBox(const QString& text)
{
    ShowMessageBox(FParent, QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool QtMainPrompts::YesNo(const QString& text)
{
    return ShowMessageBox(FParent, QMessageBox::Question, QApplication::applicationDisplayName(), text,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

TSaveAnswer QtMainPrompts::SaveDiscardCancel(const QString& text)
{
    // Escape answers Cancel, the box's one button of the reject role.
    switch (ShowMessageBox(FParent, QMessageBox::Warning, QApplication::applicationDisplayName(), text,
                           QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save)) {
    case QMessageBox::Save: return TSaveAnswer::Save;
    case QMessageBox::Discard: return TSaveAnswer::Discard;
    default: return TSaveAnswer::Cancel;
    }
}

bool QtMainPrompts::OkCancel(const QString& caption, const QString& text)
{
    return ShowMessageBox(FParent, QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void QtMainPrompts::Stop(const QString& caption, const QString& text)
{
    ShowMessageBox(FParent, QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

QString QtMainPrompts::SaveFileName(const QString& caption, const QString& defaultName, const QString& filter,
                                    const QString& defaultSuffix)
{
    QFileDialog dialog(FParent, caption, QString::fromStdString(DialogStartFolder({defaultName.toStdString()})),
                       filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(QFileInfo(defaultName).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    RememberDialogFolder(dialog.selectedFiles().front().toStdString());
    return dialog.selectedFiles().front();
}

void QtMainPrompts::Beep()
{
    QApplication::beep();
}

void TMainPrompts::ShowModal(QDialog& dialog)
{
    dialog.open();
}

void QtMainPrompts::ShowModal(QDialog& dialog)
{
    dialog.exec();
}
