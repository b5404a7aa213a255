#ifndef PRINTABLETEXT_H
#define PRINTABLETEXT_H

#include <QString>

// A text from a datagram made fit to be shown: characters that would break a line, steer a
// terminal or reorder the characters around them become visible stand-ins. C0 controls and DEL
// become their Control Pictures symbols (U+2400 to U+241F, U+2421); C1 controls, the
// bidirectional controls and the line and paragraph separators become U+FFFD. Every other
// character stays as it is, so that one shown character still stands for one received.
class PrintableText
{
public:
    static QString of(const QString &text);
    // Whether the character is one that gets a stand-in.
    static bool isHidden(QChar c);
};

#endif // PRINTABLETEXT_H
