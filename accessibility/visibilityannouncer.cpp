#include "visibilityannouncer.h"

#include "atspibridge.h"

#include <QAccessible>
#include <QWidget>

namespace {

void announceTree(QAccessibleInterface *interface)
{
    const bool visible = !interface->state().invisible;
    AtspiBridge::sendStateChanged(interface, QStringLiteral("visible"), visible);
    // The changes of a hidden widget went unheard, and a screen reader keeps the name and the
    // description it read before: it hears that they are to be read again.
    if (visible) {
        for (const QAccessible::Event kind :
             {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
            QAccessibleEvent changed(interface->object(), kind);
            QAccessible::updateAccessibility(&changed);
        }
    }
    for (int i = 0; i < interface->childCount(); ++i) {
        if (QAccessibleInterface *child = interface->child(i))
            announceTree(child);
    }
}

} // namespace

void VisibilityAnnouncer::announce(QWidget *widget)
{
    if (!AtspiBridge::isConnected())
        return;
    if (QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget))
        announceTree(interface);
}
