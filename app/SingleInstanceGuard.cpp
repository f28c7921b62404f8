#include "app/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <optional>
#include <stdexcept>

#include <sys/socket.h>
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

// A field of an open request; nothing when it is not a text a path can be.
std::optional<QString> Field(const QByteArray& encoded)
{
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > MaxText || decoded.decoded.contains('\0'))
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}
}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject* parent)
    : QObject(parent), FName(std::move(serverName))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    Release();
}

QString SingleInstanceGuard::NameFor(const QString& programPath, const QString& user)
{
    QByteArray key = QFileInfo(programPath).absoluteFilePath().toUtf8() + '\n' + user.toUtf8();
    QString name = "QUELTA-U-" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    return name;
}

QString SingleInstanceGuard::NameForThisProgram()
{
    return NameFor(QCoreApplication::applicationFilePath(), QString::number(::getuid()));
}

bool SingleInstanceGuard::CheckPreviousInstance(const QStringList& arguments, const QString& startFolder,
                                                 int timeoutMs)
{
    if (FServer)
        return false;
    const QByteArray request = arguments.isEmpty() || arguments.front().isEmpty() ? RaiseRequest
                                                   : OpenRequest + startFolder.toUtf8().toBase64() + ' ' +
                                                         arguments.front().toUtf8().toBase64() + '\n';
    if (Forward(request, timeoutMs))
        return true;
    if (Listen())
        return false;
    // The name is taken but nobody answered a moment ago: either another start
    // has just begun to listen, or a crashed run left its socket behind.
    if (Forward(request, timeoutMs))
        return true;
    QLocalServer::removeServer(FName);
    if (Listen())
        return false;
    throw std::runtime_error("Cannot start the single-instance guard: " + FName.toStdString());
}

bool SingleInstanceGuard::PeerIsThisUser(qintptr socketDescriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return socketDescriptor >= 0 &&
           ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::getuid();
}

bool SingleInstanceGuard::Forward(const QByteArray& request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // What listens under the name must be this user's: another user's
    // program is told nothing (and this start does not end for it).
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    // Wait for the running instance to take the request; it has been asked
    // whatever the answer, so this start ends either way.
    while (socket.bytesAvailable() < Answer.size() && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(timeoutMs))
            break;
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstanceGuard::Listen()
{
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FName)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceGuard::Accept);
    FServer = server;
    return true;
}

void SingleInstanceGuard::Accept()
{
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* socket = FServer->nextPendingConnection();
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        if (socket->bytesAvailable() > 0)
            ReadRequest(socket);
    }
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
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
}
