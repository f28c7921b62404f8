// The About box: product name, version, description, copyright and the
// maker's home page.
#pragma once

#include <QDialog>

class QLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    void SetVersion(const QString& text);
    void SetDescription(const QString& text);
    void SetCopyright(const QString& text);
    void SetLink(const QString& address);
    QString VersionText() const;

private:
    QLabel* FName = nullptr;
    QLabel* FVersion = nullptr;
    QLabel* FDescription = nullptr;
    QLabel* FCopyright = nullptr;
    QLabel* FLink = nullptr;
};
