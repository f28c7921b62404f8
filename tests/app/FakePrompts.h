// Answers the main window's boxes for the tests and records them.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/Prompts.h"

struct FakePromptLog {
    QStringList Shown;           // "kind: text" of every box, in order
    QStringList Captions;        // the captions of the boxes that have their own
    int Beeps = 0;
    bool YesNoAnswer = true;
    // Answers a Yes/No question in place of YesNoAnswer (a test may show the
    // real box here).
    std::function<bool(const QString&)> OnYesNo;
    TSaveAnswer SaveAnswer = TSaveAnswer::Discard;
    bool OkCancelAnswer = false;
    QString SaveName;            // empty: the save dialog is cancelled
    QStringList Modals;          // window titles of the window's own dialogs shown, in order
    // Answers one of those dialogs by working its controls; without it the
    // dialog is closed untouched.
    std::function<void(QDialog&)> OnModal;
};

class FakePrompts : public TMainPrompts {
public:
    explicit FakePrompts(FakePromptLog& log) : FLog(log) {}
    void Message(const QString& text) override { FLog.Shown << "Message: " + text; }
    void CaptionedMessage(const QString& caption, const QString& text) override
    {
        FLog.Shown << "Message: " + text;
        FLog.Captions << caption;
    }
    void Information(const QString& text) override { FLog.Shown << "Information: " + text; }
    void ErrorBox(const QString& text) override { FLog.Shown << "Error: " + text; }
    bool YesNo(const QString& text) override
    {
        FLog.Shown << "YesNo: " + text;
        return FLog.OnYesNo ? FLog.OnYesNo(text) : FLog.YesNoAnswer;
    }
    TSaveAnswer SaveDiscardCancel(const QString& text) override
    {
        FLog.Shown << "SaveDiscardCancel: " + text;
        return FLog.SaveAnswer;
    }
    bool OkCancel(const QString& caption, const QString& text) override
    {
        FLog.Shown << "OkCancel: " + caption;
        return FLog.OkCancelAnswer;
    }
    void Stop(const QString& caption, const QString& text) override { FLog.Shown << "Stop: " + text; }
    QString SaveFileName(const QString&, const QString& defaultName, const QString&, const QString&) override
    {
        FLog.Shown << "Save: " + defaultName;
        return FLog.SaveName;
    }
    void Beep() override { ++FLog.Beeps; }
    void ShowModal(QDialog& dialog) override
    {
        FLog.Modals << dialog.windowTitle();
        if (FLog.OnModal)
            FLog.OnModal(dialog);
        if (dialog.isVisible())
            dialog.reject();
    }

private:
    FakePromptLog& FLog;
};
