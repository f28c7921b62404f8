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
// A request is taken once or not at all. The hand-over is an exchange in
// two steps: the running instance answers that it has the request, and acts
// on it only once the later start confirms; a later start that got no
// answer within its time limit confirms nothing and runs on its own. The
// running instance waits a bounded time for the confirmation, in its event
// loop; a connection closed without one, or one it has given up on, is
// dropped. Giving up shuts the connection for reading first, so that a
// confirmation either arrived before (and is acted on) or cannot be sent
// (and the later start, told so, runs on its own).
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

    // True: this start must end, because another instance runs and took
    // the request (to come to the front, with the first of Arguments and
    // StartFolder when there are arguments), or, when Refusal() says why,
    // because the request cannot be handed over (an argument too long, or
    // CannotHandOver when that is not empty: why the caller cannot make its
    // argument into one the running instance may take). False: this start
    // goes on; it answers later starts from now on when Admitted(), else
    // Problem() says why not. The whole hand-over takes at most about
    // TimeoutMs (at least 1).
    bool CheckPreviousInstance(const QStringList& arguments, const QString& startFolder, int timeoutMs = 3000,
                               const QString& cannotHandOver = {});

    // Stop answering and free the name (also done by the destructor).
    void Release();

    bool Admitted() const { return FListener >= 0; }
    QString ServerName() const { return FName; }
    // A line for the status log when this start runs without the guard
    // (later starts open windows of their own); empty otherwise.
    const QString& Problem() const { return FProblem; }
    // Why this start ends without having handed its request over (the
    // argument is too long for a request, or cannot be handed over); empty
    // when it handed it over or goes on. Such a start ends as a failed one.
    const QString& Refusal() const { return FRefusal; }

    // The peer at the other end of a connected local socket runs as this
    // process's user.
    static bool PeerIsThisUser(qintptr socketDescriptor);

    // A connection that has not sent a whole request this long after it was
    // made is closed; at most MaxConnections are served at a time, the
    // others wait in the socket's queue.
    static constexpr int IdleLimitMs = 3000;
    static constexpr int MaxConnections = 32;
    // How long the running instance waits for a later start to confirm the
    // request it has answered: longer than a later start's time limit.
    static constexpr int ConfirmLimitMs = 5000;

signals:
    // A later start asked this instance to come to the front; Argument: the
    // first argument of its command line (empty when it had none), Folder:
    // the folder it was started in, against which a relative path is read.
    void ActivationRequested(const QString& folder, const QString& argument);

private:
    enum class TForward {
        Taken,        // answered and confirmed: the running instance acts on it
        Missing,      // nothing under the name
        Refused,      // nobody listens under the name (a killed run's socket)
        Foreign,      // another user's program listens under the name
        NoAnswer,     // this user's program holds the name but did not answer in time
        Unreachable,  // this start cannot connect, for a reason of its own
        Unfit,        // a running instance is there, but the request cannot be made
    };
    struct THandOver {
        TForward Result;
        QString Why;  // for Unreachable
    };
    THandOver Forward(const QByteArray& request, bool unfit, int timeoutMs);
    bool Listen();
    void Accept();
    void ResumeAccepting();
    // A connection's next step, whatever it has sent so far.
    void Serve(QLocalSocket* socket);
    // A connection's time is up: no request yet, or no confirmation.
    void Expire(QLocalSocket* socket);
    void Drop(QLocalSocket* socket);
    void Take(QLocalSocket* socket);
    void TurnOff(const QString& why);

    TPrivateFolder FFolder;  // first: it outlives the socket in it
    QString FName;
    QString FShownName;  // FName as the user knows it, for messages
    QString FProblem;
    QString FRefusal;
    int FListener = -1;
    dev_t FSocketDevice = 0;
    ino_t FSocketInode = 0;
    QSocketNotifier* FNotifier = nullptr;
    int FConnections = 0;
};
