#ifndef ACCESSIBILITY_H
#define ACCESSIBILITY_H

#include "accessibleeventthrottle.h"
#include "descriptionannouncer.h"

// What the program adds to Qt's accessibility (Qt 6.4) for a screen reader: interfaces for menus,
// their commands and group boxes that say what these are; a changed description told together
// with its text; and a throttle that lets through the news of each value, not every datagram.
// Installed once, in main, before the first window and kept until after the last, so that the
// handlers outlive all the windows' events.
class Accessibility
{
    Q_DISABLE_COPY(Accessibility)

public:
    [[nodiscard]] static Accessibility install();

private:
    Accessibility();

    // What the throttle lets through reaches the screen reader by the announcer of descriptions,
    // installed before it.
    DescriptionAnnouncer descriptions;
    AccessibleEventThrottle throttle;
};

#endif // ACCESSIBILITY_H
