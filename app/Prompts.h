// The message boxes and file dialogs the main window shows. The window asks
// through this interface so that tests can answer for the user.
#pragma once

#include <QString>

class QDialog;
class QWidget;

class TMainPrompts {
public:
    virtual ~TMainPrompts() = default;
    // A plain box with an OK button.
    virtual void Message(const QString& text) = 0;
    // An information box with an OK button (failed operations with "Pop up Warnings").
    virtual void Information(const QString& text) = 0;
    // The application's standard error box for an exception it does not know.
    virtual void ErrorBox(const QString& text) = 0;
    // A confirmation with Yes and No, No the default; true for Yes.
    virtual bool YesNo(const QString& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool OkCancel(const QString& caption, const QString& text) = 0;
    // A stop box with a caption.
    virtual void Stop(const QString& caption, const QString& text) = 0;
    // The save dialog; an empty result means the user cancelled.
    virtual QString SaveFileName(const QString& caption, const QString& defaultName, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // The standard system beep.
    virtual void Beep() = 0;
    // Shows one of the window's own dialogs (the prompts that carry a "don't
    // ask again" box) modally. Answers that do not show it leave it open.
    virtual void ShowModal(QDialog& dialog);
};

// The real boxes, parented to the main window.
class QtMainPrompts : public TMainPrompts {
public:
    explicit QtMainPrompts(QWidget* parent) : FParent(parent) {}
    void Message(const QString& text) override;
    void Information(const QString& text) override;
    void ErrorBox(const QString& text) override;
    bool YesNo(const QString& text) override;
    bool OkCancel(const QString& caption, const QString& text) override;
    void Stop(const QString& caption, const QString& text) override;
    QString SaveFileName(const QString& caption, const QString& defaultName, const QString& filter,
                         const QString& defaultSuffix) override;
    void Beep() override;
    void ShowModal(QDialog& dialog) override;

private:
    QWidget* FParent;
};
