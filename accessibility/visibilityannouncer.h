#ifndef VISIBILITYANNOUNCER_H
#define VISIBILITYANNOUNCER_H

class QWidget;

// Tells a running screen reader that a widget, and all that a screen reader sees inside it, has
// just been shown or hidden. Qt's bridge to AT-SPI (Qt 6.4) reports only the change of "showing"
// and drops any change of "visible": a screen reader that met the widget while it was hidden
// keeps it as invisible and leaves it out of its review of the window for as long as it runs.
// What is shown is also said to have a new name and description: the changes it had while hidden
// were not told, and the screen reader keeps what it read before. Does nothing while no screen
// reader listens.
class VisibilityAnnouncer
{
public:
    static void announce(QWidget *widget);
};

#endif // VISIBILITYANNOUNCER_H
