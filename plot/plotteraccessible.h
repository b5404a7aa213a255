#ifndef PLOTTERACCESSIBLE_H
#define PLOTTERACCESSIBLE_H

#include <QAccessibleWidget>

class Plotter;

// What a screen reader learns of a graph: its newest value with its unit, or the placeholder on
// show, as the description, and its title with the same as the name, as in "Download: aktuell
// 234 KiByte/s", which a review of the window reads; an old curve adds its last value there, as
// in "Download: zuletzt 234 KiByte/s, Keine Daten seit 14:03:27". Both are made when asked for,
// so that they cost nothing while no screen reader runs.
class PlotterAccessible : public QAccessibleWidget
{
public:
    explicit PlotterAccessible(Plotter *plotter);

    QString text(QAccessible::Text t) const override;

    // Lets Qt make this interface for every Plotter; takes effect once, however often called.
    static void install();

private:
    static QAccessibleInterface *create(const QString &className, QObject *object);

    const Plotter *plotter() const;
    QString shown() const;
};

#endif // PLOTTERACCESSIBLE_H
