#include "visibilityannouncer.h"

#include <QAccessible>
#include <QWidget>

#if QT_CONFIG(accessibility_atspi_bridge)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

// An object as AT-SPI names it: the bus name of its program and its path there.
struct ObjectReference
{
    QString service;
    QDBusObjectPath path;
};

} // namespace

Q_DECLARE_METATYPE(ObjectReference)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const ObjectReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

// The connection Qt's bridge holds to the screen readers' bus, by the name the bridge gives it. An
// event must come from the bridge's own bus name to be taken as one of this program's objects.
const QString BridgeConnection = QStringLiteral("a11y");

// The bridge's paths of objects: the prefix and the interface's unique id.
QString pathOf(QAccessibleInterface *interface)
{
    return QStringLiteral("/org/a11y/atspi/accessible/")
        + QString::number(QAccessible::uniqueId(interface));
}

// The same signal the bridge sends for a change of "showing", for "visible".
void sendVisible(const QDBusConnection &bus, QAccessibleInterface *interface)
{
    const QString path = pathOf(interface);
    const ObjectReference source {bus.baseService(), QDBusObjectPath(path)};
    const ObjectReference root {bus.baseService(),
                                QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << QStringLiteral("visible") << int(!interface->state().invisible) << 0
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(source)))
           << QVariant::fromValue(root);
    bus.send(signal);
}

void announceTree(const QDBusConnection &bus, QAccessibleInterface *interface)
{
    sendVisible(bus, interface);
    // The changes of a hidden widget went unheard, and a screen reader keeps the name and the
    // description it read before: it hears that they are to be read again.
    if (!interface->state().invisible) {
        for (const QAccessible::Event kind :
             {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
            QAccessibleEvent changed(interface->object(), kind);
            QAccessible::updateAccessibility(&changed);
        }
    }
    for (int i = 0; i < interface->childCount(); ++i) {
        if (QAccessibleInterface *child = interface->child(i))
            announceTree(bus, child);
    }
}

} // namespace

void VisibilityAnnouncer::announce(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    const QDBusConnection bus(BridgeConnection);
    if (!bus.isConnected())
        return;
    static const bool registered = [] {
        qDBusRegisterMetaType<ObjectReference>();
        return true;
    }();
    Q_UNUSED(registered)
    if (QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget))
        announceTree(bus, interface);
}

#else

// Without the AT-SPI bridge Qt's own events say all there is to say.
void VisibilityAnnouncer::announce(QWidget *) { }

#endif
