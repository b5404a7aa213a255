/*
 * Checks, row by row, how PrintableText::of turns control characters into visible ones and leaves
 * other text as it is. Qt Test runs of_data first, then calls of once for each row, which fetches
 * both columns by name and compares. The column names and types must therefore match in both
 * functions.
 */
#include "printabletext.h"

#include <QTest>

class tst_PrintableText : public QObject
{
    Q_OBJECT

private slots:
    void of_data();
    void of();
};

void tst_PrintableText::of_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text") << u"jürgen"_qs << u"jürgen"_qs;
    QTest::newRow("empty") << QString() << QString();
    // A C0 control becomes U+2400 plus its code: line feed, 0x0A, is expected as U+240A.
    QTest::newRow("line feed") << u"Haus\nGarten"_qs << u"Haus\u240aGarten"_qs;
    QTest::newRow("carriage return and tab") << u"a\r\tb"_qs << u"a\u240d\u2409b"_qs;
    QTest::newRow("terminal escape")
        << u"\x1b[2J\x1b]0;x\x07"_qs << u"\u241b[2J\u241b]0;x\u2407"_qs;
    QTest::newRow("first and last C0") << QStringLiteral("\x01\x1f") << u"\u2401\u241f"_qs;
    // A string of length one, unlike the empty row above.
    QTest::newRow("NUL") << QString(QChar(0)) << u"\u2400"_qs;
    // DEL lies outside that sum: 0x7F would give U+247F, but its picture is U+2421.
    QTest::newRow("DEL") << u"x\x7f"_qs << u"x\u2421"_qs;
    // One U+FFFD per control, so the length stays the same.
    QTest::newRow("C1 controls, next line among them")
        << u"\u0080a\u0085b\u009b\u009f"_qs << u"\ufffda\ufffdb\ufffd\ufffd"_qs;
    QTest::newRow("right-to-left override") << u"\u202ebähcsrep"_qs << u"\ufffdbähcsrep"_qs;
    QTest::newRow("marks, embeddings and overrides")
        << u"\u200e\u200f\u202a\u202b\u202c\u202d\u202e"_qs
        << u"\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd"_qs;
    QTest::newRow("isolates") << u"\u2066a\u2067b\u2068c\u2069"_qs
                              << u"\ufffda\ufffdb\ufffdc\ufffd"_qs;
    QTest::newRow("line and paragraph separators")
        << u"a\u2028b\u2029c"_qs << u"a\ufffdb\ufffdc"_qs;
    // Just outside the ranges: no-break spaces, a joiner and a format character stay.
    QTest::newRow("neighbours of the controls")
        << u" ~\u00a0\u200d\u2027\u202f\u206a"_qs << u" ~\u00a0\u200d\u2027\u202f\u206a"_qs;
    QTest::newRow("right-to-left letters") << u"שלום مرحبا"_qs << u"שלום مرحبا"_qs;
    // In UTF-16 this is the surrogate pair D83D DCF6, which must stay together.
    QTest::newRow("characters beyond the first plane")
        << u"\U0001F4F6 WLAN"_qs << u"\U0001F4F6 WLAN"_qs;
    QTest::newRow("control pictures themselves") << u"\u240a"_qs << u"\u240a"_qs;
}

void tst_PrintableText::of()
{
    QFETCH(QString, received);
    QFETCH(QString, shown);
    QCOMPARE(PrintableText::of(received), shown);
}

QTEST_APPLESS_MAIN(tst_PrintableText)
#include "tst_printabletext.moc"
