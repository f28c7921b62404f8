// One running QUELTA-U per program file and user.
//
// The first start listens on a local socket whose name is made from the
// program's absolute path and the user; a later start finds it, asks the
// running instance to come to the front (handing it its first command-line
// argument and the folder it was started in, when it has an argument) and
// then ends. The socket lives in a folder that only the user may enter
// (TPrivateFolder), and each side checks that the other runs as the same
// user before it reads or sends anything.
//
// Nothing another user does keeps the program from starting: when there is
// no such folder, or what holds the name does not answer, this start runs
// on its own and Problem() says why, for the status log.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

// A folder that only this process's user may enter: a real folder (not a
// link), owned by the user, with no rights for group or others. It is held
// open while it is in use, and its entries are reached through that
// descriptor, so that the folder that was checked is the folder used even
// if its name is taken away later.
class TPrivateFolder {
public:
    TPrivateFolder() = default;
    TPrivateFolder(TPrivateFolder&& other) noexcept;
    TPrivateFolder& operator=(TPrivateFolder&& other) noexcept;
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    ~TPrivateFolder();

    // Folder, made first with mode 0700 when it is missing and Make is set.
    static TPrivateFolder Open(const QString& folder, bool make);
    // $XDG_RUNTIME_DIR when it is such a folder; otherwise "quelta-u-<uid>"
    // in the temporary folder, made when missing.
    static TPrivateFolder ForThisUser();

    bool Usable() const { return FFd >= 0; }
    const QString& Path() const { return FPath; }
    // Why the folder cannot be used ("/tmp/quelta-u-0 belongs to another
    // user (uid 65534)"); empty when it can.
    const QString& Problem() const { return FProblem; }
    // The path of Name in the folder, through the open descriptor where the
    // system offers that (/proc/self/fd/<n>/Name); empty when not usable.
    QString Entry(const QString& name) const;

private:
    int FFd = -1;
    QString FPath;
    QString FProblem;
};

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // SocketPath: a full socket path; the folder that holds it is the
    // caller's choice.
    explicit SingleInstanceGuard(QString socketPath, QObject* parent = nullptr);
    // The socket Name in Folder. When Folder cannot be used the guard admits
    // every start without listening, and Problem() says why.
    SingleInstanceGuard(TPrivateFolder folder, const QString& name, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The socket's name (without a folder) for this program file and user.
    static QString NameFor(const QString& programPath, const QString& user);
    // The same for the running program and the logged-on user.
    static QString NameForThisProgram();

    // True: another instance runs and took the request (to come to the
    // front, with the first of Arguments and StartFolder when there are
    // arguments); this start must end. False: this start goes on; it answers
    // later starts from now on when Admitted(), else Problem() says why not.
    // The whole hand-over takes at most about TimeoutMs.
    bool CheckPreviousInstance(const QStringList& arguments, const QString& startFolder, int timeoutMs = 3000);

    // Stop answering and free the name (also done by the destructor).
    void Release();

    bool Admitted() const { return FListener >= 0; }
    QString ServerName() const { return FName; }
    // A line for the status log when this start runs without the guard
    // (later starts open windows of their own); empty otherwise.
    const QString& Problem() const { return FProblem; }

    // The peer at the other end of a connected local socket runs as this
    // process's user.
    static bool PeerIsThisUser(qintptr socketDescriptor);

    // A connection that has not sent a whole request this long after it was
    // made is closed; at most MaxConnections are served at a time, the
    // others wait in the socket's queue.
    static constexpr int IdleLimitMs = 3000;
    static constexpr int MaxConnections = 32;

signals:
    // A later start asked this instance to come to the front; Argument: the
    // first argument of its command line (empty when it had none), Folder:
    // the folder it was started in, against which a relative path is read.
    void ActivationRequested(const QString& folder, const QString& argument);

private:
    enum class TForward { Taken, NotTaken, NoAnswer };
    TForward Forward(const QByteArray& request, int timeoutMs);
    bool Listen();
    void Accept();
    void ResumeAccepting();
    void ReadRequest(QLocalSocket* socket);
    void TurnOff(const QString& why);

    TPrivateFolder FFolder;  // first: it outlives the socket in it
    QString FName;
    QString FProblem;
    int FListener = -1;
    dev_t FSocketDevice = 0;
    ino_t FSocketInode = 0;
    QSocketNotifier* FNotifier = nullptr;
    int FConnections = 0;
};
