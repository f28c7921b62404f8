#include "app/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Requests, one line each: "QUELTA-U RAISE", or "QUELTA-U OPEN" with the
// start's folder and first argument, each in base 64 (a path may hold any
// byte but NUL). The running instance answers "HAVE" once it has a whole
// request; the later start confirms it with "TAKE".
const QByteArray RaiseRequest = "QUELTA-U RAISE\n";
const QByteArray OpenRequest = "QUELTA-U OPEN ";
const QByteArray Answer = "HAVE\n";
const QByteArray Confirmation = "TAKE\n";
constexpr qsizetype MaxText = 4096;  // a path of the longest the system takes
constexpr qint64 MaxRequest = 64 + 2 * (MaxText / 3 + 1) * 4;
// Out of descriptors: the next try to take a connection comes this much later.
constexpr int AcceptRetryMs = 250;

// Where a connection of the running instance stands.
const char* const StageKey = "guardStage";
enum TStage { WaitingForRequest, WaitingForConfirmation, Done };

struct TRequest {
    QString Folder;
    QString Argument;
};

// A field of an open request; nothing when it is not a text a path can be.
std::optional<QString> Field(const QByteArray& encoded)
{
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > MaxText || decoded.decoded.contains('\0'))
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}

// A whole request line; nothing when it is none.
std::optional<TRequest> ParseRequest(const QByteArray& line)
{
    if (line == RaiseRequest)
        return TRequest{};
    if (!line.startsWith(OpenRequest) || !line.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(OpenRequest.size()).chopped(1).split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    const std::optional<QString> folder = Field(fields[0]), argument = Field(fields[1]);
    if (!folder || !argument)
        return std::nullopt;
    return TRequest{*folder, *argument};
}

// Milliseconds left until Deadline, never less than 0.
int Left(const QDeadlineTimer& deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 24 * 3600 * 1000));
}

// Waits until Fd is ready for Events, at most until Deadline.
bool Ready(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd ready{fd, events, 0};
        const int polled = ::poll(&ready, 1, Left(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        return polled == 1;
    }
}

// An open descriptor, closed at the end of its scope.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Fd() const { return FFd; }

private:
    int FFd;
};

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Octal(mode_t mode)
{
    return QString::number(mode & 07777, 8).rightJustified(4, '0');
}
}  // namespace

// --- TPrivateFolder ---

TPrivateFolder::TPrivateFolder(TPrivateFolder&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FPath(std::move(other.FPath)), FProblem(std::move(other.FProblem))
{
}

TPrivateFolder& TPrivateFolder::operator=(TPrivateFolder&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
        FPath = std::move(other.FPath);
        FProblem = std::move(other.FProblem);
    }
    return *this;
}

TPrivateFolder::~TPrivateFolder()
{
    if (FFd >= 0)
        ::close(FFd);
}

TPrivateFolder TPrivateFolder::Open(const QString& folder, bool make)
{
    TPrivateFolder result;
    result.FPath = folder;
    const QByteArray path = QFile::encodeName(folder);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        result.FProblem = "\"" + folder + "\" is not an absolute folder path";
        return result;
    }
    if (make && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        result.FProblem = folder + " cannot be made: " + SystemError(errno);
        return result;
    }
    // Not through a link, and only a folder: what another user put under
    // the name is looked at, never followed.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            result.FProblem = folder + " is a link";
        else if (error == ENOTDIR)
            result.FProblem = folder + " is not a folder";
        else
            result.FProblem = folder + " cannot be opened: " + SystemError(error);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.FProblem = folder + " cannot be opened: " + SystemError(errno);
    } else if (st.st_uid != ::geteuid()) {
        result.FProblem = folder + " belongs to another user (uid " + QString::number(st.st_uid) + ")";
    } else if ((st.st_mode & 077) != 0) {
        // Someone else may have been inside: what it holds cannot be trusted.
        result.FProblem = folder + " may be entered by other users (mode " + Octal(st.st_mode) + ")";
    } else if ((st.st_mode & 0700) != 0700 && ::fchmod(fd, 0700) != 0) {
        result.FProblem = folder + " cannot be given mode 0700: " + SystemError(errno);
    }
    if (!result.FProblem.isEmpty()) {
        ::close(fd);
        return result;
    }
    result.FFd = fd;
    return result;
}

TPrivateFolder TPrivateFolder::ForThisUser()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        TPrivateFolder folder = Open(runtime, false);
        if (folder.Usable())
            return folder;
    }
    return Open(QDir(QDir::tempPath()).filePath("quelta-u-" + QString::number(::geteuid())), true);
}

QString TPrivateFolder::Entry(const QString& name) const
{
    if (FFd < 0)
        return {};
    const QString viaDescriptor = "/proc/self/fd/" + QString::number(FFd);
    struct stat st {};
    if (::stat(QFile::encodeName(viaDescriptor).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return viaDescriptor + '/' + name;
    return QDir(FPath).filePath(name);
}

// --- SingleInstanceGuard ---

SingleInstanceGuard::SingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent), FName(std::move(socketPath)), FShownName(FName)
{
}

SingleInstanceGuard::SingleInstanceGuard(TPrivateFolder folder, const QString& name, QObject* parent)
    : QObject(parent), FFolder(std::move(folder))
{
    if (FFolder.Usable()) {
        FName = FFolder.Entry(name);
        FShownName = QDir(FFolder.Path()).filePath(name);
    } else {
        TurnOff(FFolder.Problem());
    }
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    Release();
}

QString SingleInstanceGuard::NameFor(const QString& programPath, const QString& user)
{
    QByteArray key = QFileInfo(programPath).absoluteFilePath().toUtf8() + '\n' + user.toUtf8();
    return "QUELTA-U-" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
}

QString SingleInstanceGuard::NameForThisProgram()
{
    return NameFor(QCoreApplication::applicationFilePath(), QString::number(::getuid()));
}

void SingleInstanceGuard::TurnOff(const QString& why)
{
    FProblem = "The single-instance guard is off (" + why + "): a later start of QUELTA-U opens a window of its own";
}

bool SingleInstanceGuard::CheckPreviousInstance(const QStringList& arguments, const QString& startFolder,
                                                int timeoutMs, const QString& cannotHandOver)
{
    if (Admitted() || FName.isEmpty())
        return false;
    QByteArray request = RaiseRequest;
    bool unfit = false;
    if (!cannotHandOver.isEmpty()) {
        FRefusal = cannotHandOver;
        unfit = true;
    } else if (!arguments.isEmpty() && !arguments.front().isEmpty()) {
        const QByteArray folder = startFolder.toUtf8(), argument = arguments.front().toUtf8();
        if (argument.size() > MaxText)
            FRefusal = "The argument is too long to hand over to the running QUELTA-U (" +
                       QString::number(argument.size()) + " bytes, at most " + QString::number(MaxText) + ")";
        else if (folder.size() > MaxText)
            FRefusal = "The folder QUELTA-U was started in is too long to hand over to the running QUELTA-U (" +
                       QString::number(folder.size()) + " bytes, at most " + QString::number(MaxText) + ")";
        unfit = !FRefusal.isEmpty();
        request = OpenRequest + folder.toBase64() + ' ' + argument.toBase64() + '\n';
    }
    // Twice: when the name is taken but nobody listened a moment ago, either
    // another start has just begun to listen, or a killed run left its
    // socket behind, which is then removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const THandOver handOver = Forward(request, unfit, timeoutMs);
        switch (handOver.Result) {
        case TForward::Taken:
            FRefusal.clear();
            return true;
        case TForward::Unfit:
            return true;
        case TForward::NoAnswer:
            // This user's program holds the name but did not answer in time:
            // it keeps the name, and this start runs on its own.
            FRefusal.clear();
            TurnOff(FShownName + " is held by a program that does not answer");
            return false;
        case TForward::Unreachable:
            // Whatever holds the name may well be answering others.
            FRefusal.clear();
            TurnOff(handOver.Why);
            return false;
        case TForward::Missing:
            break;
        case TForward::Refused:
        case TForward::Foreign:
            if (attempt == 1)
                ::unlink(QFile::encodeName(FName).constData());
            break;
        }
        if (Listen()) {
            FRefusal.clear();
            return false;
        }
    }
    FRefusal.clear();
    return false;
}

bool SingleInstanceGuard::PeerIsThisUser(qintptr socketDescriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return socketDescriptor >= 0 &&
           ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::getuid();
}

SingleInstanceGuard::THandOver SingleInstanceGuard::Forward(const QByteArray& request, bool unfit, int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 1));
    const QByteArray path = QFile::encodeName(FName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return {TForward::Unreachable, FShownName + " is too long a socket name"};
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const TDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0)
        return {TForward::Unreachable, FShownName + " cannot be reached: " + SystemError(errno)};
    // A blocking connect waits while the listener's queue is full, at most
    // the time that is left.
    for (;;) {
        const int left = Left(deadline);
        if (left <= 0)
            return {TForward::NoAnswer, {}};
        const timeval limit{left / 1000, (left % 1000) * 1000};
        ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        if (error == EINTR || error == EAGAIN)
            continue;
        if (error == ECONNREFUSED)
            return {TForward::Refused, {}};
        if (error == ENOENT)
            return {TForward::Missing, {}};
        // Not the running instance's doing (this start is out of
        // descriptors, say): its socket stays.
        return {TForward::Unreachable, FShownName + " cannot be reached: " + SystemError(error)};
    }
    // What listens under the name must be this user's: another user's
    // program is told nothing (and this start does not end for it).
    if (!PeerIsThisUser(socket.Fd()))
        return {TForward::Foreign, {}};
    if (unfit)
        return {TForward::Unfit, {}};
    for (qsizetype sent = 0; sent < request.size();) {
        if (!Ready(socket.Fd(), POLLOUT, deadline))
            return {TForward::NoAnswer, {}};
        const ssize_t wrote = ::send(socket.Fd(), request.constData() + sent, size_t(request.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0 && errno != EINTR && errno != EAGAIN)
            return {TForward::NoAnswer, {}};
        sent += std::max<ssize_t>(wrote, 0);
    }
    // The running instance answers once it has the request ...
    QByteArray answer;
    while (answer.size() < Answer.size()) {
        if (!Ready(socket.Fd(), POLLIN, deadline))
            return {TForward::NoAnswer, {}};
        char bytes[8];
        const ssize_t got =
            ::recv(socket.Fd(), bytes, size_t(std::min<qsizetype>(Answer.size() - answer.size(), sizeof bytes)),
                   MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return {TForward::NoAnswer, {}};
        answer.append(bytes, std::max<ssize_t>(got, 0));
    }
    // ... and acts on it once confirmed. A start past its time limit has
    // given up and confirms nothing; a confirmation that cannot be sent
    // means that the running instance has given up on this start.
    if (answer != Answer || deadline.hasExpired())
        return {TForward::NoAnswer, {}};
    if (::send(socket.Fd(), Confirmation.constData(), size_t(Confirmation.size()), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        Confirmation.size())
        return {TForward::NoAnswer, {}};
    return {TForward::Taken, {}};
}

bool SingleInstanceGuard::Listen()
{
    const QByteArray path = QFile::encodeName(FName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        TurnOff(FShownName + " is too long a socket name");
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TurnOff("no socket: " + SystemError(errno));
        return false;
    }
    // Only this user may connect (the folder keeps others out as well); the
    // mode is set before anyone can connect, which listen() first allows.
    struct stat st {};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        TurnOff(FShownName + " cannot be listened on: " + SystemError(errno));
        ::close(fd);
        return false;
    }
    if (::chmod(path.constData(), 0600) != 0 || ::stat(path.constData(), &st) != 0 ||
        ::listen(fd, 2 * MaxConnections) != 0) {
        TurnOff(FShownName + " cannot be listened on: " + SystemError(errno));
        ::unlink(path.constData());
        ::close(fd);
        return false;
    }
    FProblem.clear();
    FListener = fd;
    FSocketDevice = st.st_dev;
    FSocketInode = st.st_ino;
    FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &SingleInstanceGuard::Accept);
    return true;
}

void SingleInstanceGuard::Accept()
{
    while (FListener >= 0 && FConnections < MaxConnections) {
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: the connection waits in the queue
            // and is taken a moment later; the guard keeps answering.
            FNotifier->setEnabled(false);
            QTimer::singleShot(AcceptRetryMs, this, &SingleInstanceGuard::ResumeAccepting);
            return;
        }
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        ++FConnections;
        connect(socket, &QObject::destroyed, this, [this] {
            --FConnections;
            ResumeAccepting();
        });
        socket->setProperty(StageKey, WaitingForRequest);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Serve(socket); });
        // What came before the close is looked at first: a confirmation
        // sent just before the later start ended.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Serve(socket);
            Drop(socket);
        });
        // One that keeps the connection without a whole request, or without
        // confirming, is dropped.
        auto* limit = new QTimer(socket);
        limit->setObjectName("limit");
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [this, socket] { Expire(socket); });
        limit->start(IdleLimitMs);
        if (socket->bytesAvailable() > 0)
            Serve(socket);
    }
    // As many as are served at a time: the rest wait in the queue.
    if (FNotifier)
        FNotifier->setEnabled(false);
}

void SingleInstanceGuard::ResumeAccepting()
{
    if (FNotifier && FConnections < MaxConnections)
        FNotifier->setEnabled(true);
}

void SingleInstanceGuard::Serve(QLocalSocket* socket)
{
    if (socket->property(StageKey).toInt() == WaitingForRequest) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MaxRequest)
                Drop(socket);
            return;
        }
        const std::optional<TRequest> request = ParseRequest(socket->readLine(MaxRequest + 1));
        if (!request) {
            Drop(socket);
            return;
        }
        socket->setProperty("folder", request->Folder);
        socket->setProperty("argument", request->Argument);
        socket->setProperty(StageKey, WaitingForConfirmation);
        socket->write(Answer);
        socket->flush();
        if (auto* limit = socket->findChild<QTimer*>("limit", Qt::FindDirectChildrenOnly))
            limit->start(ConfirmLimitMs);
    }
    if (socket->property(StageKey).toInt() == WaitingForConfirmation &&
        socket->bytesAvailable() >= Confirmation.size()) {
        if (socket->read(Confirmation.size()) == Confirmation)
            Take(socket);
        else
            Drop(socket);
    }
}

void SingleInstanceGuard::Expire(QLocalSocket* socket)
{
    if (socket->property(StageKey).toInt() == WaitingForConfirmation) {
        // The last look: once the connection is shut for reading, a later
        // start can send nothing more (its confirmation fails, and it runs
        // on its own); what it sent before is here.
        const int fd = int(socket->socketDescriptor());
        ::shutdown(fd, SHUT_RD);
        QByteArray got = socket->read(Confirmation.size());
        char bytes[8];
        ssize_t read = 0;
        while (got.size() < Confirmation.size() &&
               ((read = ::recv(fd, bytes, size_t(Confirmation.size() - got.size()), MSG_DONTWAIT)) > 0 ||
                (read < 0 && errno == EINTR)))
            got.append(bytes, std::max<ssize_t>(read, 0));
        if (got == Confirmation) {
            Take(socket);
            return;
        }
    }
    Drop(socket);
}

void SingleInstanceGuard::Drop(QLocalSocket* socket)
{
    if (socket->property(StageKey).toInt() == Done)
        return;
    socket->setProperty(StageKey, Done);
    socket->abort();
    socket->deleteLater();
}

void SingleInstanceGuard::Take(QLocalSocket* socket)
{
    const QString folder = socket->property("folder").toString();
    const QString argument = socket->property("argument").toString();
    Drop(socket);
    emit ActivationRequested(folder, argument);
}

void SingleInstanceGuard::Release()
{
    if (FListener < 0)
        return;
    delete FNotifier;
    FNotifier = nullptr;
    // The name is removed only while it is still this guard's socket.
    const QByteArray path = QFile::encodeName(FName);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && st.st_dev == FSocketDevice && st.st_ino == FSocketInode)
        ::unlink(path.constData());
    ::close(FListener);
    FListener = -1;
    // Requests not yet confirmed are dropped with their connections.
    for (QLocalSocket* socket : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->disconnect(this);
        delete socket;
    }
    FConnections = 0;
}
