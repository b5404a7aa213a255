/*
 * Grabs a widget's rectangle from the screen its window is on.
 */
#include "onscreen.h"

#include <QScreen>
#include <QWidget>

QImage onScreen(const QWidget *widget)
{
    const QWidget *window = widget->window();
    // The grab is relative to the window, so a child's corner is mapped first.
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
