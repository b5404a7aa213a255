#ifndef CREDENTIALSDIRECTORY_H
#define CREDENTIALSDIRECTORY_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder of secrets, one a file, as systemd hands a service its credentials in
// $CREDENTIALS_DIRECTORY.
class CredentialsDirectory
{
public:
    // Writes the contents as they are into the file of that name; false when it cannot.
    bool write(const QString &name, const QByteArray &contents);

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

#endif // CREDENTIALSDIRECTORY_H
