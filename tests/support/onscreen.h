#ifndef ONSCREEN_H
#define ONSCREEN_H

#include <QImage>

class QWidget;

// What the screen shows of a widget: its window's backing store, as the repaints left it. Unlike
// grab(), which paints the widget afresh, this shows only what a repaint has put there.
QImage onScreen(const QWidget *widget);

#endif // ONSCREEN_H
