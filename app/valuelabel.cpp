#include "valuelabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QToolTip>

namespace {

// The next boundary of the given kind after, or before, the position.
int boundaryFrom(const QString &text, int position, QTextBoundaryFinder::BoundaryType type,
                 bool forward)
{
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(position);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (next < 0)
        return forward ? int(text.size()) : 0;
    return int(next);
}

} // namespace

ValueLabel::ValueLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Not yet focusable, so that the text a form gives it makes no text control; it becomes so
    // when it is chained for Tab or polished.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
}

// Selecting takes Qt's text control, a document of the text that each new value is laid out in
// anew: it costs as much as all the rest of a live update. A label has one only while it holds
// the focus or a selection. Qt makes one for a label whose text is set while it is selectable or
// focusable, so the label is neither for that moment; on focus Qt makes one itself. Keyboard
// selection is done here, without the caret that Qt's keyboard selection draws.
void ValueLabel::setSelectable(bool on)
{
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(on ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    setFocusPolicy(Qt::StrongFocus);
}

void ValueLabel::chainForTab(const QList<ValueLabel *> &labels)
{
    for (ValueLabel *label : labels)
        label->setFocusPolicy(Qt::StrongFocus);
    for (qsizetype i = 1; i < labels.size(); ++i)
        QWidget::setTabOrder(labels.at(i - 1), labels.at(i));
}

bool ValueLabel::isSelectable() const
{
    return textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

void ValueLabel::setElidable(bool on)
{
    elidable = on;
    updateGeometry();
    update();
}

void ValueLabel::setValue(const QString &value)
{
    if (value == text())
        return;
    const int length = int(value.size());
    if (!isSelectable()) {
        setFocusPolicy(Qt::NoFocus);
        setText(value);
        setFocusPolicy(Qt::StrongFocus);
        anchor = position = length;
        return;
    }
    const bool wholeSelected = hasSelectedText() && selectedText() == text();
    const bool selecting = hasSelectedText();
    setText(value);
    if (wholeSelected)
        select(0, length);
    else if (selecting)
        select(qMin(anchor, length), qMin(position, length));
    else
        anchor = position = length;
}

int ValueLabel::textWidth() const
{
    return fontMetrics().horizontalAdvance(text());
}

bool ValueLabel::isElided() const
{
    return elidable && textWidth() > contentsRect().width();
}

// One line of the label's own font, whatever fonts its glyphs come from: Qt would make the line as
// tall as the tallest fallback font that a stand-in, a CJK character or an emoji of the router's
// text is drawn from, and the window's layout would move with the text.
int ValueLabel::lineHeight() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin();
}

QSize ValueLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    size.setWidth(qMax(size.width(), MinimumWidth));
    size.setHeight(lineHeight());
    return size;
}

// A whole value asks for all of its text; an elidable one makes do with the least width, and its
// size policy must let the layout shrink it to that.
QSize ValueLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(elidable ? MinimumWidth : qMax(size.width(), MinimumWidth));
    size.setHeight(lineHeight());
    return size;
}

bool ValueLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        // Qt's own polish makes a text control for a focusable label.
        setFocusPolicy(Qt::NoFocus);
        const bool handled = QLabel::event(event);
        setFocusPolicy(Qt::StrongFocus);
        return handled;
    }
    if (event->type() == QEvent::ToolTip && isElided()) {
        // Marked up here, so that the router's text is never taken for markup itself.
        QToolTip::showText(
            static_cast<QHelpEvent *>(event)->globalPos(),
            QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text().toHtmlEscaped()), this);
        return true;
    }
    return QLabel::event(event);
}

void ValueLabel::paintEvent(QPaintEvent *event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (hasSelectedText()) {
        painter.fillRect(style()->itemTextRect(fontMetrics(), room, int(align), true, shown),
                         option.palette.brush(QPalette::Highlight));
        style()->drawItemText(&painter, room, int(align), option.palette, true, shown,
                              QPalette::HighlightedText);
    } else {
        style()->drawItemText(&painter, room, int(align), option.palette, isEnabled(), shown,
                              foregroundRole());
    }
}

void ValueLabel::focusInEvent(QFocusEvent *event)
{
    setSelectable(true);
    QLabel::focusInEvent(event);
    const int length = int(text().size());
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        select(0, length);
    else if (!hasSelectedText())
        anchor = position = length; // a selection grows from where a right-aligned value ends
}

// A menu or another window taking the focus for a while leaves the selection standing.
void ValueLabel::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        select(0, 0);
        setSelectable(false);
    }
}

void ValueLabel::keyPressEvent(QKeyEvent *event)
{
    const QString value = text();
    const int length = int(value.size());
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelectedText())
            QGuiApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select(0, length);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        select(anchor, boundaryFrom(value, position, QTextBoundaryFinder::Grapheme, false));
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        select(anchor, boundaryFrom(value, position, QTextBoundaryFinder::Grapheme, true));
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        select(anchor, boundaryFrom(value, position, QTextBoundaryFinder::Word, false));
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        select(anchor, boundaryFrom(value, position, QTextBoundaryFinder::Word, true));
    } else if (event->matches(QKeySequence::SelectStartOfLine)
               || event->matches(QKeySequence::SelectStartOfDocument)) {
        select(anchor, 0);
    } else if (event->matches(QKeySequence::SelectEndOfLine)
               || event->matches(QKeySequence::SelectEndOfDocument)) {
        select(anchor, length);
    } else {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ValueLabel::mouseMoveEvent(QMouseEvent *event)
{
    QLabel::mouseMoveEvent(event);
    takeMouseSelection();
}

void ValueLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    takeMouseSelection();
}

void ValueLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    takeMouseSelection();
}

// Keyboard selection goes on from what the mouse selected.
void ValueLabel::takeMouseSelection()
{
    if (!hasSelectedText()) {
        anchor = position = int(text().size());
        return;
    }
    const int start = selectionStart();
    select(start, start + int(selectedText().size()));
}

void ValueLabel::select(int from, int to)
{
    if (isElided() && from != to) {
        from = 0;
        to = int(text().size());
    }
    anchor = from;
    position = to;
    setSelection(from, to - from);
}
