/*
 * Words each notice from its arguments and the port number, keeping no state; when to show it is
 * up to the caller.
 */
#include "statusnotice.h"

#include "statusport.h"

QString StatusNotice::waiting()
{
    return tr("Warte auf Daten vom Router (UDP-Port %1) …").arg(STATUS_PORT);
}

QString StatusNotice::portBusy(const QString &holder)
{
    const QString busy = tr("UDP-Port %1 ist belegt – keine Daten").arg(STATUS_PORT);
    // The holder goes on a second line; VDRS::bindPort turns that break into a space for the
    // announcer.
    return holder.isEmpty() ? busy : busy + u'\n' + tr("(von %1)").arg(holder);
}

QString StatusNotice::silentSince(const QDateTime &last, const QDateTime &now)
{
    // Silence since 23:59:58 on 3 May, told at 00:00:03, reads "03.05. 23:59:58".
    const QString format = last.date() == now.date() ? QStringLiteral("HH:mm:ss")
                                                     : QStringLiteral("dd.MM. HH:mm:ss");
    return tr("Keine Daten seit %1").arg(last.toString(format));
}

QString StatusNotice::dataBack()
{
    return tr("Daten wieder aktuell");
}

QString StatusNotice::connection(const QString &state)
{
    return tr("Verbindung: %1").arg(state);
}
