/*
 * Puts each secret into its own file, replacing earlier contents; a short write counts as failure.
 */
#include "credentialsdirectory.h"

#include <QFile>

bool CredentialsDirectory::write(const QString &name, const QByteArray &contents)
{
    QFile file(filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}
