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
    case QAccessible::Name: {
        // A review of the window reads names alone: the title with what the graph shows, and an
        // old curve's last value with the notice over it, as a sighted reader sees both.
        if (!graph->accessibleName().isEmpty())
            return graph->accessibleName();
        QString named = shown();
        const QString latest
            = PlotReadout(graph->xScale(), graph->yScale(), graph->data()).latest();
        if (graph->placeholderShown() && !latest.isEmpty())
            named = Plotter::tr("zuletzt %1, %2").arg(latest, named);
        // A name is one line.
        named.replace(u'\n', u' ');
        return graph->titleText().isEmpty()
            ? named
            : QStringLiteral("%1: %2").arg(graph->titleText(), named);
    }
    case QAccessible::Description:
        return graph->accessibleDescription().isEmpty() ? shown() : graph->accessibleDescription();
    default:
        return QAccessibleWidget::text(t);
    }
}

// The newest value, or what the graph shows instead of a current value and why.
QString PlotterAccessible::shown() const
{
    const Plotter *graph = plotter();
    if (graph->placeholderShown())
        return graph->placeholderText();
    const QString latest = PlotReadout(graph->xScale(), graph->yScale(), graph->data()).latest();
    return latest.isEmpty() ? Plotter::tr("keine Daten") : Plotter::tr("aktuell %1").arg(latest);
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
