/*
 * Links handlers into a chain through Qt's single handler slot, where setting one returns the one
 * before.
 */
#include "accessibleupdatechain.h"

namespace AccessibleUpdateChain {

QAccessible::UpdateHandler install(QAccessible::UpdateHandler own)
{
    return QAccessible::installUpdateHandler(own);
}

void forward(QAccessible::UpdateHandler previous, QAccessibleEvent *event)
{
    if (previous) {
        previous(event);
        return;
    }
    // Qt hands an event to the platform only while no handler is installed.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    // Put back at once, or later events would pass the chain by.
    QAccessible::installUpdateHandler(current);
}

void remove(QAccessible::UpdateHandler own, QAccessible::UpdateHandler previous)
{
    // The current handler can be read only by replacing it, so previous goes in first and gives
    // way again if a later handler was found.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previous);
    if (current != own)
        QAccessible::installUpdateHandler(current);
}

} // namespace AccessibleUpdateChain
