/*
 * Describes one menu action to a screen reader as a childless item, check box or separator, and
 * lets the reader trigger it. The factory makes an interface only for an action in a menu that
 * MenuAccessible suits, and ties the action's toggled signal to a state event. Name, state and
 * position are read from the action and its menu at each question, so nothing here needs updating
 * when they change.
 */
#include "menucommandaccessible.h"

#include "menuaccessible.h"
#include "spokentext.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {

// The menu that shows the command, where that is read through MenuAccessible.
QMenu *menuOf(QAction *action)
{
    // An action may sit in several widgets; the first suitable menu is taken, and one found only
    // in tool bars gets none.
    for (QObject *associated : action->associatedObjects()) {
        auto *menu = qobject_cast<QMenu *>(associated);
        if (menu && MenuAccessible::suits(menu))
            return menu;
    }
    return nullptr;
}

} // namespace

MenuCommandAccessible::MenuCommandAccessible(QMenu *menu, QAction *action)
    : menu(menu)
    , action(action)
{
}

void MenuCommandAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&MenuCommandAccessible::create);
        return true;
    }();
    Q_UNUSED(installed)
}

QAccessibleInterface *MenuCommandAccessible::create(const QString &className, QObject *object)
{
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto *action = static_cast<QAction *>(object);
    QMenu *menu = menuOf(action);
    if (!menu)
        return nullptr;
    // A screen reader keeps what it has read of a command; it must hear when the check mark
    // changes, also while the menu is closed.
    QObject::connect(action, &QAction::toggled, action, [action] {
        QAccessible::State changed;
        // Marks which state changed, not its new value, so it is true for unchecking as well; the
        // reader gets the value from state().
        changed.checked = true;
        QAccessibleStateChangeEvent event(action, changed);
        QAccessible::updateAccessibility(&event);
    });
    return new MenuCommandAccessible(menu, action);
}

bool MenuCommandAccessible::isValid() const
{
    return menu && action;
}

QObject *MenuCommandAccessible::object() const
{
    return action;
}

QWindow *MenuCommandAccessible::window() const
{
    // Null as well while the menu has no native window yet, such as before it is first shown.
    return menu ? menu->windowHandle() : nullptr;
}

QAccessibleInterface *MenuCommandAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(menu);
}

QAccessibleInterface *MenuCommandAccessible::child(int) const
{
    return nullptr;
}

int MenuCommandAccessible::childCount() const
{
    return 0;
}

int MenuCommandAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QAccessibleInterface *MenuCommandAccessible::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface *MenuCommandAccessible::focusChild() const
{
    return nullptr;
}

QString MenuCommandAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return SpokenText::withoutMnemonic(action->text());
    case QAccessible::Accelerator:
        return action->shortcut().toString(QKeySequence::NativeText);
    // Compared with iconText rather than text, since both defaults drop the mnemonic and dots:
    // "&Open..." without a tooltip gives "Open" twice, hence no description.
    case QAccessible::Description:
        if (action->isSeparator())
            return QString();
        // A tooltip that was not set is the text again; one that was says more, such as why the
        // command is not available.
        return action->toolTip() != action->iconText() ? action->toolTip() : QString();
    default:
        return QString();
    }
}

// Ignored, as the texts come from the action itself.
void MenuCommandAccessible::setText(QAccessible::Text, const QString &) { }

QRect MenuCommandAccessible::rect() const
{
    // Moves the entry from menu to screen coordinates: one at (0, 24) in a menu at (300, 100) is
    // reported at (300, 124).
    return menu->actionGeometry(action).translated(menu->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role MenuCommandAccessible::role() const
{
    // Tested first, so that a separator is never told as a command.
    if (action->isSeparator())
        return QAccessible::Separator;
    return action->isCheckable() ? QAccessible::CheckBox : QAccessible::MenuItem;
}

// The states Qt gives a command of a menu.
QAccessible::State MenuCommandAccessible::state() const
{
    QAccessible::State state;
    // An entry of a closed menu counts as invisible even if the action itself is visible.
    state.invisible = !menu->isVisible() || !action->isVisible();
    state.focused = menu->activeAction() == action;
    // A separator may be enabled as an action, yet there is nothing to trigger.
    state.disabled = !action->isEnabled() || action->isSeparator();
    state.checkable = action->isCheckable();
    state.checked = action->isChecked();
    return state;
}

void *MenuCommandAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast comes before the conversion to void*, so that the caller gets the address of the
    // action interface part and not of the whole object.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList MenuCommandAccessible::actionNames() const
{
    // Must agree with the test in doAction, so that no action is offered that would then be
    // ignored.
    if (!action->isEnabled() || action->isSeparator())
        return {};
    if (action->isCheckable())
        return {toggleAction(), pressAction()};
    return {pressAction()};
}

void MenuCommandAccessible::doAction(const QString &actionName)
{
    // Checked again here, because the command may have been disabled since its actions were
    // listed.
    if (!action->isEnabled() || action->isSeparator())
        return;
    // Both names trigger the action, so a press flips a check box too; "toggle" on a plain command
    // does nothing. A changed check mark is reported through the connection made in create.
    if (actionName == pressAction() || (actionName == toggleAction() && action->isCheckable()))
        action->trigger();
}

QStringList MenuCommandAccessible::keyBindingsForAction(const QString &) const
{
    // The shortcut is told as the Accelerator text instead.
    return {};
}
