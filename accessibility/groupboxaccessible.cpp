#include "groupboxaccessible.h"

#include "spokentext.h"

#include <QGroupBox>

namespace {

// Kept on the widget itself, so that it lives exactly as long.
const char *const LeftOutProperty = "accessibleLeftOut";

} // namespace

GroupBoxAccessible::GroupBoxAccessible(QGroupBox *box)
    : QAccessibleWidget(box, QAccessible::Grouping)
{
}

void GroupBoxAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&GroupBoxAccessible::create);
        return true;
    }();
    Q_UNUSED(installed)
}

void GroupBoxAccessible::leaveOut(QWidget *widget)
{
    widget->setProperty(LeftOutProperty, true);
    // A group box that a screen reader has already asked for keeps Qt's own interface, which
    // lists every child: once that is gone, the next question makes this one.
    QWidget *parent = widget->parentWidget();
    QAccessibleInterface *made = parent ? QAccessible::queryAccessibleInterface(parent) : nullptr;
    if (made && qobject_cast<QGroupBox *>(parent) && !dynamic_cast<GroupBoxAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// A name set on the box itself goes first, as for Qt's own widgets.
QString GroupBoxAccessible::text(QAccessible::Text t) const
{
    const auto *box = static_cast<const QGroupBox *>(widget());
    if (t != QAccessible::Name || !box->accessibleName().isEmpty())
        return QAccessibleWidget::text(t);
    return SpokenText::withoutMnemonic(box->title());
}

int GroupBoxAccessible::childCount() const
{
    return spokenChildren().size();
}

QAccessibleInterface *GroupBoxAccessible::child(int index) const
{
    const QList<QWidget *> children = spokenChildren();
    if (index < 0 || index >= children.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
}

int GroupBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    return spokenChildren().indexOf(qobject_cast<QWidget *>(child->object()));
}

// The children Qt would list, in the same order, less those left out.
QList<QWidget *> GroupBoxAccessible::spokenChildren() const
{
    QList<QWidget *> spoken;
    for (QObject *object : widget()->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && !child->property(LeftOutProperty).toBool())
            spoken.append(child);
    }
    return spoken;
}

QAccessibleInterface *GroupBoxAccessible::create(const QString &className, QObject *object)
{
    if (className != QLatin1String("QGroupBox"))
        return nullptr;
    return new GroupBoxAccessible(static_cast<QGroupBox *>(object));
}
