/*
 * Registers the interface factories once the two event handlers, as members, are already in place.
 */
#include "accessibility.h"

#include "groupboxaccessible.h"
#include "menuaccessible.h"
#include "menucommandaccessible.h"

Accessibility Accessibility::install()
{
    // Built directly in the caller's variable, since the class cannot be copied.
    return Accessibility();
}

Accessibility::Accessibility()
{
    MenuAccessible::install();
    MenuCommandAccessible::install();
    GroupBoxAccessible::install();
}
