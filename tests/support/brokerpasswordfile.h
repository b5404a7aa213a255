#ifndef BROKERPASSWORDFILE_H
#define BROKERPASSWORDFILE_H

#include <QByteArray>
#include <QTemporaryDir>

// A Mosquitto password file of one user in a temporary folder of its own, hashed as the broker
// reads it, for a broker that asks every client for a user name and password.
class BrokerPasswordFile
{
public:
    // False when the file could not be written or hashed (mosquitto_passwd, Debian package
    // mosquitto, is missing).
    bool create(const QByteArray &user, const QByteArray &password);

    // The broker's settings that turn away every client without the user's password.
    QByteArray config() const;

private:
    QTemporaryDir dir;
};

#endif // BROKERPASSWORDFILE_H
