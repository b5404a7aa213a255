#ifndef MENUACCESSIBLE_H
#define MENUACCESSIBLE_H

#include <QAccessibleWidget>

class QMenu;

// A menu as a screen reader meets it, holding its commands as MenuCommandAccessible makes them.
// Qt's own interface of a menu finds the place of a command only while that is a plain menu item,
// and would give a switch, a check box, no place among its siblings. A menu that opens another
// menu is left to Qt.
class MenuAccessible : public QAccessibleWidget
{
public:
    // Lets Qt make this interface for every menu it suits; takes effect once, however often
    // called.
    static void install();
    // Whether a menu is read through this interface.
    static bool suits(const QMenu *menu);

    QAccessibleInterface *parent() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    explicit MenuAccessible(QMenu *menu);
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QMenu *menu() const;
};

#endif // MENUACCESSIBLE_H
