/*
 * Presents a menu's actions as its accessible children, in the order the menu holds them. Qt calls
 * the registered factory when it first needs an interface for a menu, and menus with submenus are
 * declined there. Children are not stored: each question reads the menu's current actions, so
 * added or removed commands show up at once.
 */
#include "menuaccessible.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

MenuAccessible::MenuAccessible(QMenu *menu)
    : QAccessibleWidget(menu, QAccessible::PopupMenu)
{
}

void MenuAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&MenuAccessible::create);
        return true;
    }();
    Q_UNUSED(installed)
}

bool MenuAccessible::suits(const QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    // An empty menu suits too, as none of its actions opens a menu.
    return std::none_of(actions.cbegin(), actions.cend(),
                        [](const QAction *action) { return action->menu(); });
}

QAccessibleInterface *MenuAccessible::create(const QString &className, QObject *object)
{
    // Null means declined: Qt then goes on to its other factories.
    if (className != QLatin1String("QMenu"))
        return nullptr;
    auto *menu = static_cast<QMenu *>(object);
    return suits(menu) ? new MenuAccessible(menu) : nullptr;
}

// The entry of the menu bar or menu that opens this menu, as Qt's own interface of that bar or
// menu lists it; the widget that owns the menu where nothing opens it.
QAccessibleInterface *MenuAccessible::parent() const
{
    QAction *opener = menu()->menuAction();
    for (QObject *associated : opener->associatedObjects()) {
        auto *widget = qobject_cast<QWidget *>(associated);
        if (!widget || widget == menu())
            continue;
        // The opener's place among the widget's actions serves as its child index: for the second
        // menu of a bar that is 1, so child(1) is returned. The bound below guards against an
        // owner that lists fewer children.
        const int index = widget->actions().indexOf(opener);
        QAccessibleInterface *owner = QAccessible::queryAccessibleInterface(widget);
        if (owner && index >= 0 && index < owner->childCount())
            return owner->child(index);
    }
    return QAccessibleWidget::parent();
}

int MenuAccessible::childCount() const
{
    // Separators and hidden actions count too, so indexes match those in child and indexOfChild.
    return menu()->actions().size();
}

QAccessibleInterface *MenuAccessible::child(int index) const
{
    const QList<QAction *> actions = menu()->actions();
    if (index < 0 || index >= actions.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(actions.at(index));
}

int MenuAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    // An interface of something other than an action casts to null, which is not in the list and
    // gives -1.
    return menu()->actions().indexOf(qobject_cast<QAction *>(child->object()));
}

QMenu *MenuAccessible::menu() const
{
    return static_cast<QMenu *>(widget());
}
