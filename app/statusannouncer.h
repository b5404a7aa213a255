#ifndef STATUSANNOUNCER_H
#define STATUSANNOUNCER_H

#include "announcementpacer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Says a change of the router's state to a screen reader wherever the focus is: in the window, on
// a value, in the scan window or in a menu. What a sighted user sees change anywhere in the
// window, the screen reader hears as a notification: an object of the notification role that
// appears in the window, named by what it says, which a screen reader speaks when it appears
// without the focus going to it. It takes no pixels: it has no size and paints nothing. The
// pacer decides when a change is said.
class StatusAnnouncer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(StatusAnnouncer)

public:
    // The notifications appear in the host, a widget of the window, which owns the announcer.
    explicit StatusAnnouncer(QWidget *host);
    ~StatusAnnouncer() override;

    void start(AnnouncementPacer::Kind kind, const QString &text);
    void change(AnnouncementPacer::Kind kind, const QString &text);

    // The notification on show, if any: what a screen reader meets of the last thing said.
    QWidget *notification() const { return shown; }

signals:
    void announced(const QString &text);

private:
    void sayDue();
    void schedule();
    void say(const QString &text);

    QWidget *host;
    AnnouncementPacer pacer;
    QElapsedTimer clock;
    QTimer wake;
    QPointer<QWidget> shown;
};

#endif // STATUSANNOUNCER_H
