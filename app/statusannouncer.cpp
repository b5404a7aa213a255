#include "statusannouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <algorithm>

namespace {

// How long a notification stays in the window: long enough for a screen reader to read it when it
// appears, short enough that a review of the window does not meet an old one.
constexpr int ShownMs = 5000;

// The notification: a widget without size or paint, a notification to a screen reader.
class StatusNotification : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

QAccessibleInterface *notificationInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String("StatusNotification"))
        return nullptr;
    auto *widget = qobject_cast<StatusNotification *>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::Notification) : nullptr;
}

} // namespace

StatusAnnouncer::StatusAnnouncer(QWidget *host)
    : QObject(host)
    , host(host)
{
    static const bool installed = [] {
        QAccessible::installFactory(&notificationInterface);
        return true;
    }();
    Q_UNUSED(installed)
    clock.start();
    wake.setSingleShot(true);
    connect(&wake, &QTimer::timeout, this, &StatusAnnouncer::sayDue);
}

StatusAnnouncer::~StatusAnnouncer()
{
    delete shown;
}

void StatusAnnouncer::start(AnnouncementPacer::Kind kind, const QString &text)
{
    pacer.start(kind, text);
    schedule();
}

void StatusAnnouncer::change(AnnouncementPacer::Kind kind, const QString &text)
{
    // Every datagram tells the state again; only a change moves the timer.
    if (pacer.change(kind, text, clock.elapsed()))
        schedule();
}

void StatusAnnouncer::schedule()
{
    const qint64 next = pacer.nextDue();
    if (next == AnnouncementPacer::Never) {
        wake.stop();
        return;
    }
    wake.start(int(std::max<qint64>(0, next - clock.elapsed())));
}

void StatusAnnouncer::sayDue()
{
    const QList<QString> texts = pacer.due(clock.elapsed());
    // Several at once are said as one, so that none takes the place of another.
    if (!texts.isEmpty())
        say(texts.join(QStringLiteral(". ")));
    schedule();
}

// A new object for each: a screen reader keeps the name it read of an object until it hears that
// the name changed, which it would hear only after the object had appeared.
void StatusAnnouncer::say(const QString &text)
{
    delete shown;
    auto *notification = new StatusNotification(host);
    notification->setObjectName(QStringLiteral("statusNotification"));
    notification->setGeometry(0, 0, 0, 0);
    notification->setAccessibleName(text);
    notification->show();
    QTimer::singleShot(ShownMs, notification, &QObject::deleteLater);
    shown = notification;
    emit announced(text);
}

#include "statusannouncer.moc"
