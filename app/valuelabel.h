#ifndef VALUELABEL_H
#define VALUELABEL_H

#include <QLabel>

// A label that shows one value of the router: never narrower than MinimumWidth, selectable with
// the mouse and the keyboard, reached with Tab. An address or a number is never cut: the label
// asks its layout for the room its whole text needs. Its height is one line of its own font,
// whatever the text. A free text, an elidable label, may get less room than its text needs; it
// then ends in "…" where it is painted, while its text, its tooltip, its selection and a copy of
// it stay whole. A selection in such a label takes the
// whole text, since the characters it would leave out are not on show.
//
// No text caret is drawn: a label is read, not edited, and a focused label must look as it did
// until something is selected. A label focused with Tab selects its whole text, which also shows
// where the focus is.
class ValueLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(ValueLabel)
    Q_PROPERTY(bool elidable READ isElidable WRITE setElidable)

public:
    static constexpr int MinimumWidth = 96;

    explicit ValueLabel(QWidget *parent = nullptr);

    // Shows a new value; a selection of the whole old value becomes one of the whole new value,
    // so that what was selected to be copied stays so while the value changes.
    void setValue(const QString &value);

    // Tab goes from label to label in the given order. The order a form gives is lost: Qt orders
    // only focusable widgets, and a label is not focusable while the form sets its first text.
    static void chainForTab(const QList<ValueLabel *> &labels);

    bool isElidable() const { return elidable; }
    void setElidable(bool on);
    // Whether the text is shown shortened.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setSelectable(bool on);
    bool isSelectable() const;
    void select(int from, int to);
    void takeMouseSelection();
    int textWidth() const;
    int lineHeight() const;

    bool elidable = false;
    // The selection's fixed end and its moving end, in characters of the text.
    int anchor = 0;
    int position = 0;
};

#endif // VALUELABEL_H
