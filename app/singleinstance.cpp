#include "singleinstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLocalSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
// A monitor that runs answers at once; one that hangs must not keep a new start waiting long.
constexpr int AnswerTimeoutMs = 2000;

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// An abstract name is open to every user of the machine: only a monitor of this user may answer
// for it.
bool answeredBySameUser(const QLocalSocket &socket)
{
#ifdef Q_OS_LINUX
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::getuid();
#else
    Q_UNUSED(socket)
    return true;
#endif
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = server.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine())
                    return;
                if (client->readLine() == ShowRequest)
                    emit showRequested();
                client->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::serverName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QByteArray place
        = QCryptographicHash::hash(runtime.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("vdrs-%1-%2").arg(userId(), QString::fromLatin1(place));
}

bool SingleInstance::askRunningToShow()
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(AnswerTimeoutMs) || !answeredBySameUser(socket))
        return false;
    socket.write(ShowRequest);
    if (!socket.waitForBytesWritten(AnswerTimeoutMs))
        return false;
    // The running monitor hangs up once it has read the request.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(AnswerTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    return server.listen(serverName());
}
