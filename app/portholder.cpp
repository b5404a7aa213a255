#include "portholder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX

// The inodes of the sockets of this user bound to the port, from a table in the form of
// /proc/net/udp: a heading line, then per socket "sl local_address rem_address st tx_queue:rx_queue
// tr:tm->when retrnsmt uid timeout inode ...", the local address as hexadecimal "address:port".
QList<QByteArray> socketInodes(const QString &table, quint16 port, uint uid)
{
    QList<QByteArray> inodes;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    file.readLine();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const QByteArray &local = fields.at(1);
        bool portRead = false;
        bool uidRead = false;
        const uint localPort = local.mid(local.lastIndexOf(':') + 1).toUInt(&portRead, 16);
        const uint owner = fields.at(7).toUInt(&uidRead);
        if (portRead && uidRead && localPort == port && owner == uid)
            inodes << fields.at(9);
    }
    return inodes;
}

// The name of the first process of this user with one of the sockets open; other users'
// descriptors cannot be read.
QString holderOf(const QList<QByteArray> &inodes)
{
    QList<QString> links;
    for (const QByteArray &inode : inodes)
        links << QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toUInt(&numeric);
        if (!numeric)
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QFileInfo &fd :
             fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (!links.contains(fd.symLinkTarget().section(u'/', -1)))
                continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly))
                return QString::fromUtf8(comm.readAll().trimmed());
        }
    }
    return QString();
}

#endif

} // namespace

QString PortHolder::programName(quint16 port)
{
#ifdef Q_OS_LINUX
    const uint uid = ::getuid();
    const QList<QByteArray> inodes = socketInodes(QStringLiteral("/proc/net/udp"), port, uid)
        + socketInodes(QStringLiteral("/proc/net/udp6"), port, uid);
    return inodes.isEmpty() ? QString() : holderOf(inodes);
#else
    Q_UNUSED(port)
    return QString();
#endif
}
