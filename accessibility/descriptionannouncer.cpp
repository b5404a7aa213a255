/*
 * Sends description changes over the AT-SPI bridge itself and forwards the other events.
 */
#include "descriptionannouncer.h"

#include "accessibleupdatechain.h"
#include "atspibridge.h"

#include <QAccessible>

namespace {

// Kept outside the class because the static receive has no object to read it from.
QAccessible::UpdateHandler previous = nullptr;

} // namespace

DescriptionAnnouncer::DescriptionAnnouncer()
{
    previous = AccessibleUpdateChain::install(&DescriptionAnnouncer::receive);
}

DescriptionAnnouncer::~DescriptionAnnouncer()
{
    AccessibleUpdateChain::remove(&DescriptionAnnouncer::receive, previous);
    previous = nullptr;
}

void DescriptionAnnouncer::receive(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::DescriptionChanged && AtspiBridge::isConnected()) {
        // Without an interface there is no text to send, so the event goes down the chain instead.
        if (QAccessibleInterface *interface = event->accessibleInterface()) {
            AtspiBridge::sendDescriptionChanged(interface);
            // Not forwarded as well, or the change would be told twice.
            return;
        }
    }
    AccessibleUpdateChain::forward(previous, event);
}
