#ifndef STATUSNOTICE_H
#define STATUSNOTICE_H

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

// What the window says where it has no current data to show, and why: in the graphs' placeholder
// and in the accessible descriptions of the values; and what a screen reader is told of the
// router's state when it changes.
class StatusNotice
{
    Q_DECLARE_TR_FUNCTIONS(VDRS)

public:
    static QString waiting();
    // The holder is the name of the program that holds the port, or empty where it is not known.
    static QString portBusy(const QString &holder);
    // The time of the last accepted datagram, with its day where that was not today.
    static QString silentSince(const QDateTime &last, const QDateTime &now);
    // Said when data come again after a silence.
    static QString dataBack();
    // The router's connection state, as the router words it.
    static QString connection(const QString &state);
};

#endif // STATUSNOTICE_H
