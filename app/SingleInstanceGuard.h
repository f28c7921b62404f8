// One running QUELTA-U per program file and user.
//
// The first start listens on a local socket whose name is made from the
// program's absolute path and the user; a later start finds it, asks the
// running instance to come to the front (handing it its first command-line
// argument and the folder it was started in, when it has an argument) and
// then ends. The socket lives in the user's private runtime folder when
// there is one, only the user may connect to it, and each side checks that
// the other runs as the same user before it reads or sends anything.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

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

    // True: another instance runs and was activated (and handed the first of
    // Arguments with StartFolder, when there are arguments); this start
    // must end. False: this instance is the running one from now on and
    // answers later starts.
    bool CheckPreviousInstance(const QStringList& arguments, const QString& startFolder, int timeoutMs = 5000);

    // Stop answering and free the name (also done by the destructor).
    void Release();

    bool Admitted() const { return FServer != nullptr; }
    QString ServerName() const { return FName; }

    // The peer at the other end of a connected local socket runs as this
    // process's user.
    static bool PeerIsThisUser(qintptr socketDescriptor);

signals:
    // A later start asked this instance to come to the front; Argument: the
    // first argument of its command line (empty when it had none), Folder:
    // the folder it was started in, against which a relative path is read.
    void ActivationRequested(const QString& folder, const QString& argument);

private:
    bool Forward(const QByteArray& request, int timeoutMs);
    bool Listen();
    void Accept();
    void ReadRequest(QLocalSocket* socket);

    QString FName;
    QLocalServer* FServer = nullptr;
};
