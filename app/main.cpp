#include "accessibility.h"
#include "displaycheck.h"
#include "programicon.h"
#include "singleinstance.h"
#include "vdrs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The program takes no options: the arguments go to Qt unchanged, and whatever they are, a
    // missing display ends it with one line, not with Qt's abort.
    DisplayCheck displayCheck;
    QApplication app(argc, argv);
    displayCheck.connected();
    // X11 takes the window class from the application name, which would otherwise follow the name
    // the program was started under; the desktop entry's StartupWMClass names this one.
    QCoreApplication::setApplicationName(QStringLiteral("vdrs"));
    // Lets a Wayland desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.brekwell.vdrs"));

    // A second monitor of the same user could never receive: the running one shows itself instead.
    SingleInstance instance;
    if (SingleInstance::askRunningToShow())
        return 0;
    // Lost to a monitor started at the same moment.
    if (!instance.listen() && SingleInstance::askRunningToShow())
        return 0;

    // Every window of the program, the scan window and the About box too, takes this one.
    QApplication::setWindowIcon(programIcon());
    const Accessibility accessibility = Accessibility::install();
    VDRS window;
    QObject::connect(&instance, &SingleInstance::showRequested, &window, &VDRS::bringToFront);
    window.show();
    return app.exec();
}
