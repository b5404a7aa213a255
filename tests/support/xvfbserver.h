#ifndef XVFBSERVER_H
#define XVFBSERVER_H

#include "childprocess.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>

// A virtual X server of the test's own on a free display, reached through its local socket only;
// it ends with the test.
class XvfbServer
{
public:
    // Where Xvfb is installed; empty where it is not.
    static QString program();

    // Starts the server with one screen of the given size and waits until a client gets an
    // answer from it. False, with the reason in errorString(), where it did not come up.
    bool start(const QSize &screen = QSize(800, 600));
    QString errorString() const { return error; }

    // As DISPLAY names it, e.g. ":1".
    QString display() const { return displayName; }

    // The given environment with DISPLAY set to this server and Qt's platform to X11.
    QProcessEnvironment environment(QProcessEnvironment base
                                    = QProcessEnvironment::systemEnvironment()) const;

private:
    ChildProcess process;
    QString displayName;
    QString error;
};

#endif // XVFBSERVER_H
