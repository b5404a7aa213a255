#ifndef PORTHOLDER_H
#define PORTHOLDER_H

#include <QString>
#include <QtGlobal>

// Finds the program that holds a local UDP port, so that the window can say who keeps the router's
// datagrams from it. Only a program of the same user is looked for, and only where the system
// tells (Linux's /proc); elsewhere, and when none is found, the name is empty.
class PortHolder
{
public:
    static QString programName(quint16 port);
};

#endif // PORTHOLDER_H
