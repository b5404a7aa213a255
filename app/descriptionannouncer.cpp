/*
 * Stands in front of Qt's accessibility events: while AT-SPI is connected, a changed description
 * goes out through AtspiBridge, and everything else passes to the handler found at construction or
 * to Qt's platform.
 */
#include "descriptionannouncer.h"

#include "atspibridge.h"

#include <QAccessible>

namespace {

QAccessible::UpdateHandler previous = nullptr;

} // namespace

DescriptionAnnouncer::DescriptionAnnouncer()
{
    // Null when no handler was installed before; receive() then delivers through Qt itself.
    previous = QAccessible::installUpdateHandler(&DescriptionAnnouncer::receive);
}

DescriptionAnnouncer::~DescriptionAnnouncer()
{
    // A handler installed later stays in place.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previous);
    if (current != &DescriptionAnnouncer::receive)
        QAccessible::installUpdateHandler(current);
    previous = nullptr;
}

void DescriptionAnnouncer::receive(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::DescriptionChanged && AtspiBridge::isConnected()) {
        if (QAccessibleInterface *interface = event->accessibleInterface()) {
            AtspiBridge::sendDescriptionChanged(interface);
            return;
        }
    }
    if (previous) {
        previous(event);
        return;
    }
    // Qt hands an event to the platform only while no handler is installed.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    // With receive() still installed, this call would come straight back here without end.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}
