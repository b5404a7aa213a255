#include "plotteraccessible.h"

#include "plotreadout.h"
#include "plotter.h"

PlotterAccessible::PlotterAccessible(Plotter *plotter)
    : QAccessibleWidget(plotter, QAccessible::Chart)
{
}

// A name or description set on the widget itself goes first, as for Qt's own widgets.
QString PlotterAccessible::text(QAccessible::Text t) const
{
    const Plotter *graph = plotter();
    switch (t) {
    case QAccessible::Name:
        return graph->accessibleName().isEmpty() ? graph->titleText() : graph->accessibleName();
    case QAccessible::Description: {
        if (!graph->accessibleDescription().isEmpty())
            return graph->accessibleDescription();
        // Says what the graph shows instead of a current value, and why.
        if (graph->placeholderShown())
            return graph->placeholderText();
        const QString latest
            = PlotReadout(graph->xScale(), graph->yScale(), graph->data()).latest();
        return latest.isEmpty() ? Plotter::tr("keine Daten")
                                : Plotter::tr("aktuell %1").arg(latest);
    }
    default:
        return QAccessibleWidget::text(t);
    }
}

void PlotterAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&PlotterAccessible::create);
        return true;
    }();
    Q_UNUSED(installed)
}

QAccessibleInterface *PlotterAccessible::create(const QString &className, QObject *object)
{
    if (className != QLatin1String("Plotter"))
        return nullptr;
    auto *plotter = qobject_cast<Plotter *>(object);
    return plotter ? new PlotterAccessible(plotter) : nullptr;
}

const Plotter *PlotterAccessible::plotter() const
{
    return static_cast<const Plotter *>(widget());
}
