#ifndef DISPLAYCHECK_H
#define DISPLAYCHECK_H

#include <QtGlobal>

// Qt ends a program that reaches no display with an abort, and so a core dump, after several
// lines about its platform plugins. While one exists, Qt's messages are held back: when the
// application object cannot reach a display, the program says so in one line and ends with
// status 1; once it has reached one, connected() passes the held messages on as they came.
class DisplayCheck
{
    Q_DISABLE_COPY(DisplayCheck)

public:
    DisplayCheck();
    ~DisplayCheck();

    void connected();

    // The line the program ends with, from the environment that chose the display.
    static QByteArray failureLine();
};

#endif // DISPLAYCHECK_H
