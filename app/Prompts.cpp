#include "app/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/DialogFolders.h"

void QtMainPrompts::Message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, FParent);
    box.exec();
}

void QtMainPrompts::Information(const QString& text)
{
    QMessageBox::information(FParent, QApplication::applicationDisplayName(), text);
}

void QtMainPrompts::ErrorBox(const QString& text)
{
    QMessageBox::critical(FParent, QApplication::applicationDisplayName(), text);
}

bool QtMainPrompts::YesNo(const QString& text)
{
    return QMessageBox::question(FParent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool QtMainPrompts::OkCancel(const QString& caption, const QString& text)
{
    return QMessageBox::question(FParent, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtMainPrompts::Stop(const QString& caption, const QString& text)
{
    QMessageBox::critical(FParent, caption, text);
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
