#ifndef MENUCOMMANDACCESSIBLE_H
#define MENUCOMMANDACCESSIBLE_H

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class QAction;
class QMenu;

// A command of a menu, or a line between commands, as a screen reader meets it, in a menu that
// MenuAccessible reads. A command that switches a setting is a check box,
// checked or not: Qt's own interface makes every command a plain menu item, whose check mark its
// bridge to AT-SPI (Qt 6.4) passes on only while it is set, and which has no role for a checkable
// menu item. A command that says why it is disabled, in its tooltip, says so as its description.
class MenuCommandAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Lets Qt make this interface for every entry of a menu that MenuAccessible reads; takes
    // effect once, however often called.
    static void install();

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    MenuCommandAccessible(QMenu *menu, QAction *action);
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QPointer<QMenu> menu;
    QPointer<QAction> action;
};

#endif // MENUCOMMANDACCESSIBLE_H
