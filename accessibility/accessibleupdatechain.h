#ifndef ACCESSIBLEUPDATECHAIN_H
#define ACCESSIBLEUPDATECHAIN_H

#include <QAccessible>

// What the program's handlers of accessibility events share: each is installed in front of the
// one before it and hands events on to it, or, where there was none, to Qt's own bridge to the
// platform.
//
// Qt marks QAccessible::installUpdateHandler, on which this rests, as internal: a Qt upgrade may
// change or drop it. tst_accessibleeventthrottle (events pass the throttle and reach the bus) and
// screenreader_atspi (a screen reader hears each description change with its text) fail if it
// stops working as it does in Qt 6.4.
namespace AccessibleUpdateChain {

// Installs the handler in front of the one before it, which it returns.
QAccessible::UpdateHandler install(QAccessible::UpdateHandler own);

// Hands the event to the handler installed before, or to the platform when there was none.
void forward(QAccessible::UpdateHandler previous, QAccessibleEvent *event);

// Takes the handler out again and puts back the one before it; a handler installed after it
// stays in place.
void remove(QAccessible::UpdateHandler own, QAccessible::UpdateHandler previous);

} // namespace AccessibleUpdateChain

#endif // ACCESSIBLEUPDATECHAIN_H
