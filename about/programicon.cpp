/*
 * Gathers three sizes of one compiled-in picture for Qt to choose from.
 */
#include "programicon.h"

#include <QString>

QIcon programIcon()
{
    QIcon icon;
    for (const char *size : {"32x32", "48x48", "128x128"})
        icon.addFile(QStringLiteral(":/icons/vdrs/%1/vdrs.png").arg(QLatin1String(size)));
    return icon;
}
