#ifndef VALUELABELACCESSIBLE_H
#define VALUELABELACCESSIBLE_H

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QList>

class QGridLayout;
class QLabel;

// What a screen reader says of a value label of a grid: its caption and the value it shows, as
// "Signal: -54 dBm", and while the value is old that it is, as "Signal: -54 dBm (veraltet)", so
// that it is heard wherever the value is read: on Tab and in a review of the window. Qt's own
// interface of a label says the value alone, and an accessible name set on the label would take the
// value's place. The label keeps no accessible name, so that Qt still announces each new value.
class ValueLabelAccessible : public QAccessibleWidget
{
    Q_DECLARE_TR_FUNCTIONS(VDRS)

public:
    QString text(QAccessible::Text t) const override;

    // Captions each value label of the grid by the labels it stands under and beside, as a
    // sighted reader takes it in: the nearest label up its column and left along its row that is
    // not itself a value, column first ("Gesendet, Gesamt").
    static void captionFromGrid(const QGridLayout *grid, const QList<QLabel *> &values);
    // Whether the value is old. A running screen reader hears of each change once.
    static void setOld(QLabel *value, bool old);

private:
    explicit ValueLabelAccessible(QLabel *label);
    static QAccessibleInterface *create(const QString &className, QObject *object);
};

#endif // VALUELABELACCESSIBLE_H
