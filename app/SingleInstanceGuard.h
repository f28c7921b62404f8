// One running QUELTA-U per program file and user.
//
// The first start listens on a local socket whose name is made from the
// program's absolute path and the user; a later start finds it, asks the
// running instance to come to the front (and, when it was given arguments,
// to reload its Flash file) and then ends. The socket lives in the user's
// private runtime folder when there is one.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // serverName: a name from NameFor(), or a full socket path.
    explicit SingleInstanceGuard(QString serverName, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The socket for this program file and user: in $XDG_RUNTIME_DIR when it
    // is a folder, else a plain name (Qt puts it in the temporary folder).
    static QString NameFor(const QString& programPath, const QString& user);
    // The same for the running program and the logged-on user.
    static QString NameForThisProgram();

    // True: another instance runs and was activated (asked to reload when
    // askReload is set); this start must end. False: this instance is the
    // running one from now on and answers later starts.
    bool CheckPreviousInstance(bool askReload, int timeoutMs = 5000);

    // Stop answering and free the name (also done by the destructor).
    void Release();

    bool Admitted() const { return FServer != nullptr; }
    QString ServerName() const { return FName; }

signals:
    // A later start asked this instance to come to the front.
    void ActivationRequested(bool reloadFlash);

private:
    bool Forward(bool askReload, int timeoutMs);
    bool Listen();
    void Accept();
    void ReadRequest(QLocalSocket* socket);

    QString FName;
    QLocalServer* FServer = nullptr;
};
