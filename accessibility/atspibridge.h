#ifndef ATSPIBRIDGE_H
#define ATSPIBRIDGE_H

class QAccessibleInterface;
class QString;

// Sends AT-SPI events that Qt's bridge (Qt 6.4) leaves out or sends in a form a screen reader
// cannot use, on the bridge's own connection, so that they come from this program's objects as
// the bridge's own do. Does nothing where Qt has no such bridge or no screen reader listens.
class AtspiBridge
{
public:
    static bool isConnected();
    // A change of an AT-SPI state, such as "visible", to the interface's current value.
    static void sendStateChanged(QAccessibleInterface *interface, const QString &state, bool on);
    // A change of the description that carries the new description itself.
    static void sendDescriptionChanged(QAccessibleInterface *interface);
};

#endif // ATSPIBRIDGE_H
