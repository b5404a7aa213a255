#ifndef TEXTPLACE_H
#define TEXTPLACE_H

class QTextCursor;
class QTextDocument;
class QTextEdit;

// The reader's place in a text edit: its scroll position and its selection, the selection by line
// and column, so that it stays on the same characters of a new text whose earlier lines have
// changed length.
class TextPlace
{
public:
    static TextPlace of(const QTextEdit &edit);
    // Where the new text is shorter, the place is kept as far as the text reaches.
    void restoreIn(QTextEdit &edit) const;

private:
    struct LineColumn
    {
        int line = 0;
        int column = 0;
    };

    static LineColumn lineColumnOf(const QTextDocument &document, int position);
    static int positionOf(const QTextDocument &document, const LineColumn &place);

    LineColumn anchor;
    LineColumn position;
    int horizontalScroll = 0;
    int verticalScroll = 0;
};

#endif // TEXTPLACE_H
