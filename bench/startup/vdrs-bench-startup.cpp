// The monitor's start-up as main runs it, ended by the probe at the first frame.

#include "firstframeprobe.h"
#include "programicon.h"
#include "vdrs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // What main sets up before the window, the program's icon among it.
    QCoreApplication::setApplicationName(QStringLiteral("vdrs"));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.brekwell.vdrs"));
    QApplication::setWindowIcon(programIcon());
    VDRS window;
    FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
