#ifndef MOSQUITTOBROKER_H
#define MOSQUITTOBROKER_H

#include "childprocess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

// A Mosquitto broker of the test's own on a free loopback port, with its own configuration in a
// temporary folder and no persistence: a restart forgets every retained message, as a broker
// that was reinstalled would.
class MosquittoBroker
{
public:
    static QString program()
    {
        QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                   {QStringLiteral("/usr/sbin")});
        return found;
    }

    static quint16 freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();
    }

    // extraConfig follows the listener line, e.g. the TLS and password settings.
    explicit MosquittoBroker(const QByteArray &extraConfig = QByteArray(),
                             const QByteArray &listenerExtra = QByteArray())
        : port(freePort())
    {
        QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
        config.open(QIODevice::WriteOnly);
        // Started as root, Mosquitto would become the user "mosquitto", who may not read the
        // test's own folders.
        const passwd *user = getpwuid(geteuid());
        config.write("user " + QByteArray(user ? user->pw_name : "root") + "\n");
        config.write("listener " + QByteArray::number(port) + " 127.0.0.1\n" + listenerExtra
                     + (extraConfig.contains("password_file") ? "" : "allow_anonymous true\n")
                     + extraConfig
                     + "persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n");
    }

    ~MosquittoBroker() { stop(); }

    QString path(const QString &name) const { return dir.filePath(name); }

    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
        if (!process.waitForStarted())
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void stop() { process.stop(); }

    QTemporaryDir dir;
    const quint16 port;
    ChildProcess process;
};

#endif // MOSQUITTOBROKER_H
