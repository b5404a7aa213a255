#ifndef ACCESSIBLEEVENTTHROTTLE_H
#define ACCESSIBLEEVENTTHROTTLE_H

#include <QAccessible>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>

// Keeps a screen reader calm while datagrams pour in. Every datagram changes a dozen names,
// descriptions and texts; a screen reader that is told of each one at 200 datagrams a second
// gives up on the program's events altogether. Placed in front of the accessibility events,
// the throttle lets through the news of each change, not each change:
//
// - A change of an object's name, description, value, text, caret or selection goes out at the
//   end of the event loop's turn, so that the removal and insertion of one new text, or the
//   changes of one label, become one event. Later changes of the same kind wait until
//   ObjectIntervalMs has passed since the last one went out; then one event tells of the state
//   the object has then, the last one.
// - All events together take tokens from one bucket of BurstSize, filled at RatePerSecond: in
//   any second at most BurstSize + RatePerSecond = 50 events go out, however many objects change.
//   The interval alone would let the window's 28 kinds of news (23 values, 3 graphs, the scan
//   text and its caret) make 140. A new text takes two tokens, as the platform tells of it by a
//   deletion and an insertion.
//   Waiting changes go out in the order they became due, so each object has its turn.
// - A change of a widget that is not on show is dropped: a screen reader reads a widget anew when
//   it is shown.
// - A caret is told of only where its line or column changed: a new text that changes the length
//   of a line before it moves its offset, not the reader's place.
// - Everything else passes at once: showing, hiding, state changes, focus and the like tell of
//   the user's own doing, and a screen reader that missed one would have a wrong picture. They
//   take their tokens all the same, up to a second's worth of debt, so that they delay the
//   changes instead of adding to them, but by no more than about a second.
//
// One timer runs while changes wait, and no longer. Only one throttle may exist at a time; it
// hands what it lets through to the handler installed before it, or to the platform.
class AccessibleEventThrottle : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AccessibleEventThrottle)

public:
    static constexpr int ObjectIntervalMs = 200;
    static constexpr int BurstSize = 10;
    static constexpr int RatePerSecond = 40;

    // Installs itself as Qt's handler of accessibility events until destroyed.
    explicit AccessibleEventThrottle(QObject *parent = nullptr);
    ~AccessibleEventThrottle() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Change { Name, Description, Value, Text, Caret, Selection };
    using Key = QPair<QObject *, int>;

    struct Waiting
    {
        QPointer<QObject> object;
        qint64 lastSent = -ObjectIntervalMs;
        bool pending = false;
        // When it may go out, and the order in which it began to wait.
        qint64 due = 0;
        quint64 turn = 0;
        // The length of the text the screen reader last heard of, for a change of text.
        int lengthBefore = 0;
    };

    static void receiveInstalled(QAccessibleEvent *event);
    void receive(QAccessibleEvent *event);
    void hold(QAccessibleEvent *event, Change change);
    void sendDue();
    void send(QObject *object, Change change, int heardLength);
    void deliver(QAccessibleEvent *event);
    void refill(qint64 now);
    void schedule(qint64 due);

    // Where a screen reader last heard the caret of a text, by line and column.
    struct HeardCaret
    {
        QPointer<QObject> object;
        QPair<int, int> place;
    };

    static AccessibleEventThrottle *installed;
    QAccessible::UpdateHandler previous = nullptr;
    QHash<Key, Waiting> changes;
    QHash<QObject *, HeardCaret> carets;
    quint64 turns = 0;
    double tokens = BurstSize;
    qint64 refilled = 0;
    QElapsedTimer clock;
    QBasicTimer timer;
    qint64 wakeAt = 0;
};

#endif // ACCESSIBLEEVENTTHROTTLE_H
