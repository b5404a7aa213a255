/*
 * Carries a selection and the scroll values across a replacement of the text: of() reads them
 * before it, restoreIn() applies them after it, and offsets become line and column in between.
 */
#include "textplace.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

TextPlace TextPlace::of(const QTextEdit &edit)
{
    const QTextCursor cursor = edit.textCursor();
    const QTextDocument &document = *edit.document();
    TextPlace place;
    place.anchor = lineColumnOf(document, cursor.anchor());
    place.position = lineColumnOf(document, cursor.position());
    place.horizontalScroll = edit.horizontalScrollBar()->value();
    place.verticalScroll = edit.verticalScrollBar()->value();
    return place;
}

void TextPlace::restoreIn(QTextEdit &edit) const
{
    const QTextDocument &document = *edit.document();
    QTextCursor cursor(edit.document());
    cursor.setPosition(positionOf(document, anchor));
    // The call before moved both ends, this one moves only the position, so a selection made
    // backwards stays backwards.
    cursor.setPosition(positionOf(document, position), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    // Setting the cursor scrolls it into view; the reader's own scroll position goes first.
    edit.horizontalScrollBar()->setValue(horizontalScroll);
    edit.verticalScrollBar()->setValue(verticalScroll);
}

// A plain text is one block per line.
TextPlace::LineColumn TextPlace::lineColumnOf(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    return {block.blockNumber(), position - block.position()};
}

int TextPlace::positionOf(const QTextDocument &document, const LineColumn &place)
{
    const QTextBlock block = document.findBlockByNumber(place.line);
    // With too few lines the place falls to the end of the text; the count includes the final
    // separator, so an empty text gives 1 - 1 = 0.
    if (!block.isValid())
        return document.characterCount() - 1;
    // A block's length counts its separator: in "abc", length 4, column 10 becomes 3, the line's
    // end.
    return block.position() + std::min(place.column, block.length() - 1);
}
