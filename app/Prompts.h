// The message boxes and file dialogs the main window shows. The window asks
// through this interface so that tests can answer for the user.
#pragma once

#include <QString>

class QDialog;
class QWidget;

// The answer to the question before work that no file holds would be lost.
enum class TSaveAnswer { Save, Discard, Cancel };

class TMainPrompts {
public:
    virtual ~TMainPrompts() = default;
    // A plain box with an OK button.
    virtual void Message(const QString& text) = 0;
    // The same box under a caption of its own.
    virtual void CaptionedMessage(const QString& caption, const QString& text) = 0;
    // An information box with an OK button.
    virtual void Information(const QString& text) = 0;
    // An error box with an OK button: every failure the window reports in a
    // box (failed operations with "Pop up Warnings", file errors, exceptions
    // it does not know).
    virtual void ErrorBox(const QString& text) = 0;
    // A confirmation with Yes and No; true for Yes. No is the default button:
    // the questions come before steps that cannot be undone, so Enter (like
    // Escape) answers No.
    virtual bool YesNo(const QString& text) = 0;
    // Save, Discard or Cancel before unsaved work is closed; Save is the
    // default button, Escape answers Cancel.
    virtual TSaveAnswer SaveDiscardCancel(const QString& text) = 0;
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
    void CaptionedMessage(const QString& caption, const QString& text) override;
    void Information(const QString& text) override;
    void ErrorBox(const QString& text) override;
    bool YesNo(const QString& text) override;
    TSaveAnswer SaveDiscardCancel(const QString& text) override;
    bool OkCancel(const QString& caption, const QString& text) override;
    void Stop(const QString& caption, const QString& text) override;
    QString SaveFileName(const QString& caption, const QString& defaultName, const QString& filter,
                         const QString& defaultSuffix) override;
    void Beep() override;
    void ShowModal(QDialog& dialog) override;

private:
    QWidget* FParent;
};
