#ifndef PROGRAMICON_H
#define PROGRAMICON_H

#include <QIcon>

// The program's icon: the icon theme's "vdrs" where the program is installed, so that its windows
// show what the desktop shows for its entry, else the one compiled into the program.
QIcon programIcon();

#endif // PROGRAMICON_H
