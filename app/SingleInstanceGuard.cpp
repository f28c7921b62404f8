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

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Requests, one line each: "QUELTA-U RAISE", or "QUELTA-U OPEN" with the
// start's folder and first argument, each in base 64 (a path may hold any
// byte but NUL).
const QByteArray RaiseRequest = "QUELTA-U RAISE\n";
const QByteArray OpenRequest = "QUELTA-U OPEN ";
const QByteArray Answer = "OK\n";
constexpr qsizetype MaxText = 4096;  // a path of the longest the system takes
constexpr qint64 MaxRequest = 64 + 2 * (MaxText / 3 + 1) * 4;
// Out of descriptors: the next try to take a connection comes this much later.
constexpr int AcceptRetryMs = 250;

// A field of an open request; nothing when it is not a text a path can be.
std::optional<QString> Field(const QByteArray& encoded)
{
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > MaxText || decoded.decoded.contains('\0'))
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}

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
    : QObject(parent), FName(std::move(socketPath))
{
}

SingleInstanceGuard::SingleInstanceGuard(TPrivateFolder folder, const QString& name, QObject* parent)
    : QObject(parent), FFolder(std::move(folder))
{
    if (FFolder.Usable())
        FName = FFolder.Entry(name);
    else
        TurnOff(FFolder.Problem());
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
                                                int timeoutMs)
{
    if (Admitted() || FName.isEmpty())
        return false;
    const QByteArray request = arguments.isEmpty() || arguments.front().isEmpty() ? RaiseRequest
                                                   : OpenRequest + startFolder.toUtf8().toBase64() + ' ' +
                                                         arguments.front().toUtf8().toBase64() + '\n';
    // Twice: when the name is taken but nobody answered a moment ago, either
    // another start has just begun to listen, or a killed run left its
    // socket behind, which is then removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (Forward(request, timeoutMs)) {
        case TForward::Taken:
            return true;
        case TForward::NoAnswer:
            // This user's program holds the name but does not answer: it
            // keeps the name, and this start runs on its own.
            TurnOff(FName + " is held by a program that does not answer");
            return false;
        case TForward::NotTaken:
            break;
        }
        if (attempt == 1)
            ::unlink(QFile::encodeName(FName).constData());
        if (Listen())
            return false;
    }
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

SingleInstanceGuard::TForward SingleInstanceGuard::Forward(const QByteArray& request, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return socket.error() == QLocalSocket::SocketTimeoutError ? TForward::NoAnswer : TForward::NotTaken;
    // What listens under the name must be this user's: another user's
    // program is told nothing (and this start does not end for it).
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return TForward::NotTaken;
    }
    socket.write(request);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    // The running instance answers once it has the request.
    while (socket.bytesAvailable() < Answer.size() && socket.state() == QLocalSocket::ConnectedState &&
           socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    const bool answered = socket.read(Answer.size()) == Answer;
    socket.abort();
    return answered ? TForward::Taken : TForward::NoAnswer;
}

bool SingleInstanceGuard::Listen()
{
    const QByteArray path = QFile::encodeName(FName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        TurnOff(FName + " is too long a socket name");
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
        TurnOff(FName + " cannot be listened on: " + SystemError(errno));
        ::close(fd);
        return false;
    }
    if (::chmod(path.constData(), 0600) != 0 || ::stat(path.constData(), &st) != 0 ||
        ::listen(fd, 2 * MaxConnections) != 0) {
        TurnOff(FName + " cannot be listened on: " + SystemError(errno));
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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        // One that keeps the connection without a whole request is dropped.
        QTimer::singleShot(IdleLimitMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            ReadRequest(socket);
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

void SingleInstanceGuard::ReadRequest(QLocalSocket* socket)
{
    if (socket->property("answered").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxRequest)
            socket->abort();
        return;
    }
    QByteArray request = socket->readLine(MaxRequest + 1);
    socket->setProperty("answered", true);
    socket->write(Answer);
    socket->flush();
    socket->disconnectFromServer();
    if (request == RaiseRequest) {
        emit ActivationRequested({}, {});
    } else if (request.startsWith(OpenRequest) && request.endsWith('\n')) {
        const QList<QByteArray> fields = request.mid(OpenRequest.size()).chopped(1).split(' ');
        if (fields.size() != 2)
            return;
        const std::optional<QString> folder = Field(fields[0]), argument = Field(fields[1]);
        if (folder && argument)
            emit ActivationRequested(*folder, *argument);
    }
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
    for (QLocalSocket* socket : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly))
        delete socket;
}
