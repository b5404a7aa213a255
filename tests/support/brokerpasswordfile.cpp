/*
 * Writes one "user:password" line, has mosquitto_passwd hash it, and supplies the settings that
 * point a broker at the file.
 */
#include "brokerpasswordfile.h"

#include <QFile>
#include <QProcess>

namespace {

const char FileName[] = "passwords";

} // namespace

bool BrokerPasswordFile::create(const QByteArray &user, const QByteArray &password)
{
    QFile file(dir.filePath(QLatin1String(FileName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(user + ':' + password + '\n') < 0)
        return false;
    // Flushes the buffered line, which the other program would otherwise not find.
    file.close();
    // Hashes the plain passwords in place.
    return QProcess::execute(QStringLiteral("mosquitto_passwd"),
                             {QStringLiteral("-U"), file.fileName()})
        == 0;
}

QByteArray BrokerPasswordFile::config() const
{
    // The word password_file also keeps MosquittoBroker from adding its own "allow_anonymous
    // true".
    return "password_file " + QFile::encodeName(dir.filePath(QLatin1String(FileName)))
        + "\nallow_anonymous false\n";
}
