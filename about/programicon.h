#ifndef PROGRAMICON_H
#define PROGRAMICON_H

#include <QIcon>

// The program's icon, as compiled into it. No icon theme is asked: none holds this program's
// icon but the copy it installs itself, and searching the themes would cost every start
// several milliseconds. Desktops take the launcher's icon from the desktop entry.
QIcon programIcon();

#endif // PROGRAMICON_H
