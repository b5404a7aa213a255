// The monitor's start-up as main runs it, ended by the probe at the first frame.

#include "firstframeprobe.h"
#include "vdrs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VDRS window;
    FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
