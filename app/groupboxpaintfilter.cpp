#include "groupboxpaintfilter.h"

#include <QEvent>
#include <QGroupBox>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

GroupBoxPaintFilter::GroupBoxPaintFilter(QGroupBox *box)
    : QObject(box)
    , box(box)
{
    box->installEventFilter(this);
}

bool GroupBoxPaintFilter::Look::operator==(const Look &other) const
{
    return size == other.size && ratio == other.ratio && enabled == other.enabled
        && active == other.active && underMouse == other.underMouse && focused == other.focused
        && palette == other.palette && font == other.font && style == other.style
        && title == other.title && alignment == other.alignment && flat == other.flat
        && checkable == other.checkable && checked == other.checked && direction == other.direction;
}

GroupBoxPaintFilter::Look GroupBoxPaintFilter::currentLook() const
{
    Look look;
    look.size = box->size();
    look.ratio = box->devicePixelRatioF();
    look.enabled = box->isEnabled();
    look.active = box->isActiveWindow();
    look.underMouse = box->underMouse();
    look.focused = box->hasFocus();
    look.palette = box->palette().cacheKey();
    look.font = box->font();
    look.style = box->style();
    look.title = box->title();
    look.alignment = int(box->alignment());
    look.flat = box->isFlat();
    look.checkable = box->isCheckable();
    look.checked = box->isChecked();
    look.direction = box->layoutDirection();
    return look;
}

// The box's own paint over a copy of the ground, as the screen gets it.
QImage GroupBoxPaintFilter::paintedOver(const QImage &ground)
{
    QImage image = ground;
    rendering = true;
    box->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    rendering = false;
    return image;
}

// The picture is checked against the box's own paint over two grounds: the window's colour, which
// lies beneath the box on screen, and noise, which gives every blend a chance to differ.
void GroupBoxPaintFilter::learnLook()
{
    learning = false;
    if (box->size().isEmpty())
        return;
    known = currentLook();
    const qreal ratio = known.ratio;
    QImage clear(box->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    clear.setDevicePixelRatio(ratio);
    clear.fill(Qt::transparent);
    picture = paintedOver(clear);

    QImage window(clear.size(), QImage::Format_RGB32);
    window.setDevicePixelRatio(ratio);
    window.fill(box->palette().color(QPalette::Window));
    QImage noise = window;
    QRandomGenerator random(1);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xff000000;
    }

    unlike = QRegion();
    for (const QImage &ground : {window, noise}) {
        const QImage painted = paintedOver(ground);
        QImage fromPicture = ground;
        QPainter(&fromPicture).drawImage(QPoint(0, 0), picture);
        for (int y = 0; y < ground.height(); ++y) {
            const auto *direct = reinterpret_cast<const QRgb *>(painted.constScanLine(y));
            const auto *laid = reinterpret_cast<const QRgb *>(fromPicture.constScanLine(y));
            for (int x = 0; x < ground.width(); ++x) {
                if (direct[x] == laid[x])
                    continue;
                const int start = x;
                while (x < ground.width() && direct[x] != laid[x])
                    ++x;
                unlike += QRect(
                    QPoint(int(std::floor(start / ratio)) - 1, int(std::floor(y / ratio)) - 1),
                    QPoint(int(std::ceil(x / ratio)), int(std::ceil((y + 1) / ratio))));
            }
        }
    }
    knownValid = true;
}

bool GroupBoxPaintFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != box || rendering)
        return false;
    if (event->type() == QEvent::StyleChange) {
        // A style sheet may change the paint without changing the style.
        knownValid = false;
        return false;
    }
    if (event->type() != QEvent::Paint)
        return false;

    if (!knownValid || !(currentLook() == known)) {
        if (!learning) {
            learning = true;
            QMetaObject::invokeMethod(this, &GroupBoxPaintFilter::learnLook, Qt::QueuedConnection);
        }
        return false;
    }
    if (unlike.intersects(static_cast<QPaintEvent *>(event)->region()))
        return false;
    // The painter is clipped to the region to be painted. A rendering into an image of another
    // pixel ratio than the screen's gets the box's own paint.
    QPainter painter(box);
    if (painter.paintEngine()->paintDevice()->devicePixelRatioF() != known.ratio)
        return false;
    painter.drawImage(QPoint(0, 0), picture);
    return true;
}
