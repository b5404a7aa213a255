/*
 * Shows the window first, then looks among its child objects for the UDP socket and hands out a
 * pointer that the window keeps owning.
 */
#include "benchwindow.h"

#include "vdrs.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <cstdio>

const QUdpSocket *BenchWindow::show(VDRS &window)
{
    window.show();
    const auto *socket = window.findChild<QUdpSocket *>();
    if (!socket || socket->state() != QAbstractSocket::BoundState) {
        std::fprintf(stderr, "%s: the window could not bind its port\n",
                     qPrintable(QCoreApplication::applicationName()));
        return nullptr;
    }
    return socket;
}
