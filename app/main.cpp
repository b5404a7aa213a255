#include "vdrs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VDRS window;
    window.show();
    return app.exec();
}
