#include "programicon.h"

#include <QString>

QIcon programIcon()
{
    QIcon compiledIn;
    for (const char *size : {"32x32", "48x48", "128x128"})
        compiledIn.addFile(QStringLiteral(":/icons/vdrs/%1/vdrs.png").arg(QLatin1String(size)));
    return QIcon::fromTheme(QStringLiteral("vdrs"), compiledIn);
}
