// The floor of start-up: a Qt Widgets program with one empty main window of the monitor's size.

#include "firstframeprobe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(548, 402);
    FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
