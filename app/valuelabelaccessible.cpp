#include "valuelabelaccessible.h"

#include <QGridLayout>
#include <QLabel>
#include <QStringList>

namespace {

// The label's caption and whether its value is old, kept on the label itself so that they live
// exactly as long.
const char *const CaptionProperty = "valueCaption";
const char *const OldProperty = "valueOld";

// The first caption met walking from the cell by the given step, past lines and values.
QString captionTowards(const QGridLayout *grid, int row, int column, int rowStep, int columnStep,
                       const QList<QLabel *> &values)
{
    for (row += rowStep, column += columnStep; row >= 0 && column >= 0;
         row += rowStep, column += columnStep) {
        const QLayoutItem *item = grid->itemAtPosition(row, column);
        auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
        if (label && !values.contains(label))
            return label->text();
    }
    return QString();
}

} // namespace

ValueLabelAccessible::ValueLabelAccessible(QLabel *label)
    : QAccessibleWidget(label, QAccessible::StaticText)
{
}

// A name set on the label itself goes first, as for Qt's own widgets. Qt's fallback for a widget
// without one, the title of its group, would not tell the values of a group apart.
QString ValueLabelAccessible::text(QAccessible::Text t) const
{
    const auto *label = static_cast<const QLabel *>(widget());
    if (t != QAccessible::Name || !label->accessibleName().isEmpty())
        return QAccessibleWidget::text(t);
    const QString named
        = QStringLiteral("%1: %2").arg(label->property(CaptionProperty).toString(), label->text());
    return label->property(OldProperty).toBool() ? tr("%1 (veraltet)").arg(named) : named;
}

void ValueLabelAccessible::setOld(QLabel *value, bool old)
{
    if (value->property(OldProperty).toBool() == old)
        return;
    value->setProperty(OldProperty, old);
    QAccessibleEvent changed(value, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void ValueLabelAccessible::captionFromGrid(const QGridLayout *grid, const QList<QLabel *> &values)
{
    static const bool installed = [] {
        QAccessible::installFactory(&ValueLabelAccessible::create);
        return true;
    }();
    Q_UNUSED(installed)

    for (QLabel *value : values) {
        const int index = grid->indexOf(value);
        if (index < 0)
            continue;
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QStringList captions {captionTowards(grid, row, column, -1, 0, values),
                              captionTowards(grid, row, column, 0, -1, values)};
        captions.removeAll(QString());
        value->setProperty(CaptionProperty, captions.join(QStringLiteral(", ")));
        // The form's first text already made Qt's plain interface of the label: once that is
        // gone, the next question makes this one.
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(value);
        if (made && !dynamic_cast<ValueLabelAccessible *>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

QAccessibleInterface *ValueLabelAccessible::create(const QString &className, QObject *object)
{
    if (className != QLatin1String("QLabel") || !object->property(CaptionProperty).isValid())
        return nullptr;
    return new ValueLabelAccessible(static_cast<QLabel *>(object));
}
