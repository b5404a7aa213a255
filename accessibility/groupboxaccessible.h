#ifndef GROUPBOXACCESSIBLE_H
#define GROUPBOXACCESSIBLE_H

#include <QAccessibleWidget>

class QGroupBox;

// A group box as a screen reader meets it: a grouping named by its title, holding only the
// children that say something of their own. A caption that each value already says with it, and
// a separator line, which Qt would name after the group, are left out, so that a screen reader's
// review of the window reads each row once.
class GroupBoxAccessible : public QAccessibleWidget
{
public:
    // Lets Qt make this interface for every group box; takes effect once, however often called.
    static void install();
    // Keeps the widget out of the children its group box shows a screen reader. Takes effect for
    // any group box, also one made before.
    static void leaveOut(QWidget *widget);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    explicit GroupBoxAccessible(QGroupBox *box);
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QList<QWidget *> spokenChildren() const;
};

#endif // GROUPBOXACCESSIBLE_H
