#include "atspibridge.h"

#include <QAccessible>
#include <QString>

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

// The connection Qt's bridge holds to the screen readers' bus, by the name the bridge gives it,
// and below, the paths the bridge gives its objects. Qt publishes neither: they are how Qt 6.4's
// bridge works. If a Qt upgrade changes them, these events go nowhere or name no object, and
// screenreader_atspi fails ("silence is said once per object", "a group shown again is read
// again").
QDBusConnection bridge()
{
    return QDBusConnection(QStringLiteral("a11y"));
}

// The bridge's paths of objects: the prefix and the interface's unique id.
QString pathOf(QAccessibleInterface *interface)
{
    return QStringLiteral("/org/a11y/atspi/accessible/")
        + QString::number(QAccessible::uniqueId(interface));
}

// An event as the bridge sends it: its kind, two numbers, its data and the program's root.
void send(QAccessibleInterface *interface, const QString &member, const QString &kind, int detail,
          const QVariant &data)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<ObjectReference>();
        return true;
    }();
    Q_UNUSED(registered)

    const QDBusConnection bus = bridge();
    const ObjectReference root {bus.baseService(),
                                QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    QDBusMessage signal = QDBusMessage::createSignal(
        pathOf(interface), QStringLiteral("org.a11y.atspi.Event.Object"), member);
    signal << kind << detail << 0 << QVariant::fromValue(QDBusVariant(data))
           << QVariant::fromValue(root);
    bus.send(signal);
}

} // namespace

bool AtspiBridge::isConnected()
{
    return QAccessible::isActive() && bridge().isConnected();
}

void AtspiBridge::sendStateChanged(QAccessibleInterface *interface, const QString &state, bool on)
{
    const ObjectReference source {bridge().baseService(), QDBusObjectPath(pathOf(interface))};
    send(interface, QStringLiteral("StateChanged"), state, on, QVariant::fromValue(source));
}

void AtspiBridge::sendDescriptionChanged(QAccessibleInterface *interface)
{
    send(interface, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), 0,
         interface->text(QAccessible::Description));
}

#else

bool AtspiBridge::isConnected()
{
    return false;
}

void AtspiBridge::sendStateChanged(QAccessibleInterface *, const QString &, bool) { }

void AtspiBridge::sendDescriptionChanged(QAccessibleInterface *) { }

#endif
