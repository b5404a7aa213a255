#ifndef FIRSTFRAMEPROBE_H
#define FIRSTFRAMEPROBE_H

#include <QObject>

class QWidget;

// Ends the program once its window has shown its first frame and prints when that was, as
// "first_frame_ns <steady clock>" (CLOCK_MONOTONIC, comparable across processes).
//
// The first paint event of the top-level window marks the first frame being drawn; the moment
// noted is when the event loop next gets control, that is after every widget of that frame has
// painted and the backing store has been flushed to the window.
class FirstFrameProbe : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FirstFrameProbe)

public:
    explicit FirstFrameProbe(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    bool seen = false;
};

#endif // FIRSTFRAMEPROBE_H
