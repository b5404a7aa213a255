#include "accessibleeventthrottle.h"

#include "accessibleupdatechain.h"

#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

AccessibleEventThrottle *AccessibleEventThrottle::installed = nullptr;

namespace {

bool onShow(QObject *object)
{
    const auto *widget = qobject_cast<QWidget *>(object);
    return !widget || widget->isVisible();
}

// The length of an object's text before the change the event tells of.
int lengthBefore(QAccessibleEvent *event)
{
    QAccessibleInterface *interface = event->accessibleInterface();
    QAccessibleTextInterface *text = interface ? interface->textInterface() : nullptr;
    const int now = text ? text->characterCount() : 0;
    switch (event->type()) {
    case QAccessible::TextInserted:
        return now - int(static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size());
    case QAccessible::TextRemoved:
        return now + int(static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size());
    default: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        return now - int(update->textInserted().size()) + int(update->textRemoved().size());
    }
    }
}

} // namespace

AccessibleEventThrottle::AccessibleEventThrottle(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(!installed);
    installed = this;
    previous = AccessibleUpdateChain::install(&AccessibleEventThrottle::receiveInstalled);
    clock.start();
}

AccessibleEventThrottle::~AccessibleEventThrottle()
{
    AccessibleUpdateChain::remove(&AccessibleEventThrottle::receiveInstalled, previous);
    installed = nullptr;
}

void AccessibleEventThrottle::receiveInstalled(QAccessibleEvent *event)
{
    if (installed)
        installed->receive(event);
}

void AccessibleEventThrottle::receive(QAccessibleEvent *event)
{
    std::optional<Change> change;
    switch (event->type()) {
    case QAccessible::NameChanged:
        change = Change::Name;
        break;
    case QAccessible::DescriptionChanged:
        change = Change::Description;
        break;
    case QAccessible::ValueChanged:
        change = Change::Value;
        break;
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        change = Change::Text;
        break;
    case QAccessible::TextCaretMoved:
        change = Change::Caret;
        break;
    case QAccessible::TextSelectionChanged:
        change = Change::Selection;
        break;
    default:
        break;
    }
    // An event about a child without an object of its own cannot be told anew later.
    if (change && event->object() && event->child() < 0) {
        hold(event, *change);
        return;
    }
    refill(clock.elapsed());
    // Showing the status groups alone tells of 50 widgets: the debt is kept to a second's worth,
    // so that the next values are still heard about a second later.
    tokens = std::max<double>(tokens - 1, -RatePerSecond);
    deliver(event);
}

void AccessibleEventThrottle::hold(QAccessibleEvent *event, Change change)
{
    QObject *object = event->object();
    if (!onShow(object))
        return;
    Waiting &waiting = changes[Key(object, int(change))];
    // A new object may live where a deleted one did.
    if (waiting.object != object) {
        waiting = Waiting();
        waiting.object = object;
    }
    if (waiting.pending)
        return;
    waiting.pending = true;
    waiting.due = std::max(clock.elapsed(), waiting.lastSent + ObjectIntervalMs);
    waiting.turn = turns++;
    if (change == Change::Text)
        waiting.lengthBefore = lengthBefore(event);
    schedule(waiting.due);
}

// Wakes up when the earliest waiting change is due and a token is there for it.
void AccessibleEventThrottle::schedule(qint64 due)
{
    const qint64 now = clock.elapsed();
    refill(now);
    if (tokens < 1)
        due = std::max(due, now + qint64(std::ceil((1 - tokens) * 1000 / RatePerSecond)));
    if (timer.isActive() && wakeAt <= due)
        return;
    wakeAt = due;
    timer.start(int(std::max<qint64>(0, due - now)), Qt::PreciseTimer, this);
}

void AccessibleEventThrottle::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    timer.stop();
    sendDue();
}

void AccessibleEventThrottle::sendDue()
{
    const qint64 now = clock.elapsed();
    refill(now);
    QList<QPair<Waiting, Key>> due;
    for (auto it = changes.begin(); it != changes.end();) {
        const Waiting &waiting = it.value();
        // Forgotten once deleted, or once a new change would go out at once anyway.
        if (!waiting.object || (!waiting.pending && now - waiting.lastSent >= ObjectIntervalMs)) {
            it = changes.erase(it);
            continue;
        }
        if (waiting.pending && waiting.due <= now)
            due.append({waiting, it.key()});
        ++it;
    }
    std::sort(due.begin(), due.end(), [](const auto &a, const auto &b) {
        return std::tie(a.first.due, a.first.turn) < std::tie(b.first.due, b.first.turn);
    });

    for (const auto &[waiting, key] : due) {
        // The platform tells of a new text as a deletion and an insertion.
        const int cost = key.second == int(Change::Text) ? 2 : 1;
        if (tokens < cost)
            break;
        // Sending may lead to more events, and these to new entries.
        const auto it = changes.find(key);
        if (it == changes.end() || !it->pending)
            continue;
        it->pending = false;
        it->lastSent = now;
        QObject *object = it->object;
        // Hidden while it waited.
        if (!object || !onShow(object))
            continue;
        tokens -= cost;
        send(object, Change(key.second), waiting.lengthBefore);
    }

    qint64 next = -1;
    for (const Waiting &waiting : std::as_const(changes)) {
        if (waiting.pending && (next < 0 || waiting.due < next))
            next = waiting.due;
    }
    if (next >= 0)
        schedule(next);
}

// Tells of the object's state now: the last of the changes that waited.
void AccessibleEventThrottle::send(QObject *object, Change change, int heardLength)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    if (!interface)
        return;
    QAccessibleTextInterface *text = interface->textInterface();
    switch (change) {
    case Change::Name: {
        QAccessibleEvent event(object, QAccessible::NameChanged);
        deliver(&event);
        break;
    }
    case Change::Description: {
        QAccessibleEvent event(object, QAccessible::DescriptionChanged);
        deliver(&event);
        break;
    }
    case Change::Value: {
        QAccessibleValueInterface *value = interface->valueInterface();
        QAccessibleValueChangeEvent event(object, value ? value->currentValue() : QVariant());
        deliver(&event);
        break;
    }
    case Change::Text: {
        if (!text)
            return;
        // Qt itself tells of removed text by its length alone.
        QAccessibleTextUpdateEvent event(object, 0, QString(heardLength, u' '),
                                         text->text(0, text->characterCount()));
        event.setCursorPosition(text->cursorPosition());
        deliver(&event);
        break;
    }
    case Change::Caret: {
        if (!text)
            return;
        // A caret that keeps its line and column while a line before it changes length is where
        // the reader left it: a screen reader told of its new offset would read its line again.
        const int offset = text->cursorPosition();
        const QString before = text->text(0, offset);
        const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
        const QPair<int, int> place(int(before.count(u'\n')), int(offset - lineStart));
        HeardCaret &heard = carets[object];
        if (heard.object == object && heard.place == place)
            return;
        heard = {object, place};
        QAccessibleTextCursorEvent event(object, offset);
        deliver(&event);
        break;
    }
    case Change::Selection: {
        if (!text)
            return;
        int start = text->cursorPosition();
        int end = start;
        if (text->selectionCount() > 0)
            text->selection(0, &start, &end);
        QAccessibleTextSelectionEvent event(object, start, end);
        deliver(&event);
        break;
    }
    }
}

void AccessibleEventThrottle::deliver(QAccessibleEvent *event)
{
    AccessibleUpdateChain::forward(previous, event);
}

// The bucket fills at RatePerSecond and holds at most BurstSize tokens; events that pass at once
// may leave it in debt of up to RatePerSecond.
void AccessibleEventThrottle::refill(qint64 now)
{
    tokens = std::min<double>(BurstSize, tokens + double(now - refilled) * RatePerSecond / 1000);
    refilled = now;
}
