#include "app/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <stdexcept>

#include <unistd.h>

namespace {
const QByteArray RaiseRequest = "QUELTA-U RAISE\n";
const QByteArray ReloadRequest = "QUELTA-U RAISE RELOAD\n";
const QByteArray Answer = "OK\n";
constexpr qint64 MaxRequest = 64;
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

bool SingleInstanceGuard::CheckPreviousInstance(bool askReload, int timeoutMs)
{
    if (FServer)
        return false;
    if (Forward(askReload, timeoutMs))
        return true;
    if (Listen())
        return false;
    // The name is taken but nobody answered a moment ago: either another start
    // has just begun to listen, or a crashed run left its socket behind.
    if (Forward(askReload, timeoutMs))
        return true;
    QLocalServer::removeServer(FName);
    if (Listen())
        return false;
    throw std::runtime_error("Cannot start the single-instance guard: " + FName.toStdString());
}

bool SingleInstanceGuard::Forward(bool askReload, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(askReload ? ReloadRequest : RaiseRequest);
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
    if (request == ReloadRequest)
        emit ActivationRequested(true);
    else if (request == RaiseRequest)
        emit ActivationRequested(false);
}

void SingleInstanceGuard::Release()
{
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
}
