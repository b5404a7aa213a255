#ifndef GROUPBOXPAINTFILTER_H
#define GROUPBOXPAINTFILTER_H

#include <QFont>
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QString>

class QGroupBox;
class QStyle;

// Paints a group box from a picture of itself where that gives the same pixels. A label inside
// the box is not opaque, so each change of its text has Qt paint the box beneath it first: the
// style draws its frame and measures and shapes the title anew, nearly all of it clipped away.
// The filter keeps, for each look of the box, a picture of what the box paints over nothing, and
// the area where laying that picture over a ground gives other pixels than the box's own paint
// (text may be blended otherwise there); paints that keep out of that area are answered from the
// picture, the others reach the box as before. A box cannot be painted again while it paints, so
// a new look is learnt from the event loop, after the paints that found it have reached the box.
// The filter installs itself on the box it is created for, and goes with it.
class GroupBoxPaintFilter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GroupBoxPaintFilter)

public:
    explicit GroupBoxPaintFilter(QGroupBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Everything the box's paint depends on.
    struct Look
    {
        QSize size;
        qreal ratio = 0;
        bool enabled = false;
        bool active = false;
        bool underMouse = false;
        bool focused = false;
        qint64 palette = 0;
        QFont font;
        const QStyle *style = nullptr;
        QString title;
        int alignment = 0;
        bool flat = false;
        bool checkable = false;
        bool checked = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;

        bool operator==(const Look &other) const;
    };

    Look currentLook() const;
    void learnLook();
    QImage paintedOver(const QImage &ground);

    QGroupBox *box;
    Look known;
    QImage picture;
    // In the box's coordinates, widened to whole pixels and one pixel beyond on every side.
    QRegion unlike;
    bool knownValid = false;
    bool learning = false;
    bool rendering = false;
};

#endif // GROUPBOXPAINTFILTER_H
