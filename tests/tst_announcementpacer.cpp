/*
 * Feeds a pacer timed changes of state and checks which texts it gives out and at which
 * millisecond. Each row lists changes and the expected announcements; the test keeps its own
 * clock, jumping to the next change or to the time nextDue names, whichever is earlier, and
 * collects what due returns. No real time passes, so the waits of 3 s and 10 s cost nothing and
 * the results are exact.
 */
#include "announcementpacer.h"

#include <QTest>

#include <algorithm>

namespace {

// A change of one kind at a time, or what is said at a time.
struct Step
{
    qint64 at;
    AnnouncementPacer::Kind kind;
    QString text;
};

struct Said
{
    qint64 at;
    QString text;
    bool operator==(const Said &other) const { return at == other.at && text == other.text; }
};

const QString Silent = QStringLiteral("Keine Daten seit 14:03:27");
const QString Back = QStringLiteral("Daten wieder aktuell");
const QString Up = QStringLiteral("Verbindung: verbunden");
const QString Down = QStringLiteral("Verbindung: getrennt");
const QString Dialing = QStringLiteral("Verbindung: verbindet");
const QString Busy = QStringLiteral("UDP-Port 26585 ist belegt – keine Daten");

// Qt Test finds this overload through the argument's namespace and prints a differing entry with
// it. It frees the result with delete[], hence qstrdup.
char *toString(const Said &said)
{
    return qstrdup(qPrintable(QStringLiteral("%1 ms: %2").arg(said.at).arg(said.text)));
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Said>)

class tst_AnnouncementPacer : public QObject
{
    Q_OBJECT

private slots:
    void saysWhatLastsPacedPerKind_data();
    void saysWhatLastsPacedPerKind();
};

void tst_AnnouncementPacer::saysWhatLastsPacedPerKind_data()
{
    using K = AnnouncementPacer::Kind;
    QTest::addColumn<QList<Step>>("changes");
    QTest::addColumn<QList<Said>>("said");

    QTest::newRow("said once it has lasted 3 s")
        << QList<Step> {{0, K::Data, Silent}} << QList<Said> {{3000, Silent}};
    QTest::newRow("undone within 3 s: nothing")
        << QList<Step> {{0, K::Data, Silent}, {2999, K::Data, Back}} << QList<Said> {};
    // Each change starts the 3 s anew: 1000 + 3000 gives 4000, and the replaced text is dropped.
    QTest::newRow("the newest of quick changes, once it has lasted")
        << QList<Step> {{0, K::Connection, Down}, {1000, K::Connection, Dialing}}
        << QList<Said> {{4000, Dialing}};
    // The last text came at 3000, so the next can come at 13000 at the earliest, although the
    // newest one has lasted its 3 s by 9000.
    QTest::newRow("held back for 10 s, then the newest state")
        << QList<Step> {{0, K::Connection, Down},
                        {4000, K::Connection, Dialing},
                        {6000, K::Connection, Up}}
        << QList<Said> {{3000, Down}, {13000, Up}};
    QTest::newRow("held back, then back to what was said: nothing more")
        << QList<Step> {{0, K::Data, Silent}, {5000, K::Data, Back}, {8000, K::Data, Silent}}
        << QList<Said> {{3000, Silent}};
    // The change at 10500 has lasted by 13500, past the end of the hold at 13000; the one at 21000
    // by 24000, past 23500. Those at 7000 and 17500 return to the text last said and cancel the
    // waiting one.
    QTest::newRow("a flaky router: one every 10 s at most") << QList<Step> {
        {0, K::Connection, Down},    {3500, K::Connection, Up},    {7000, K::Connection, Down},
        {10500, K::Connection, Up},  {14000, K::Connection, Down}, {17500, K::Connection, Up},
        {21000, K::Connection, Down}} << QList<Said> {{3000, Down}, {13500, Up}, {24000, Down}};
    QTest::newRow("kinds paced apart")
        << QList<Step> {{0, K::Data, Silent}, {1000, K::Connection, Down}, {5000, K::Data, Back}}
        << QList<Said> {{3000, Silent}, {4000, Down}, {13000, Back}};
    QTest::newRow("kinds due together said together")
        << QList<Step> {{0, K::Data, Silent}, {0, K::Connection, Down}}
        << QList<Said> {{3000, Silent}, {3000, Down}};
    // A port free again has nothing to say, and does not use the kind's turn.
    QTest::newRow("a state with nothing to say")
        << QList<Step> {{0, K::Port, Busy}, {5000, K::Port, QString()}, {6000, K::Port, Busy}}
        << QList<Said> {{3000, Busy}};
    // The empty state lasts here, so the same text is news again at 20000 and is said 3 s later.
    QTest::newRow("a port held, freed and held again")
        << QList<Step> {{0, K::Port, Busy}, {5000, K::Port, QString()}, {20000, K::Port, Busy}}
        << QList<Said> {{3000, Busy}, {23000, Busy}};
}

// Time runs as the announcer's timer would wake it: at each change and whenever the pacer says
// something is due, so that a wrong time to wake shows as a wrong time said.
void tst_AnnouncementPacer::saysWhatLastsPacedPerKind()
{
    QFETCH(QList<Step>, changes);
    QFETCH(QList<Said>, said);

    AnnouncementPacer pacer;
    pacer.start(AnnouncementPacer::Data, Back);
    pacer.start(AnnouncementPacer::Connection, Up);
    pacer.start(AnnouncementPacer::Port, QString());
    QList<Said> heard;
    qsizetype next = 0;
    // The cap keeps a pacer that goes on naming a due time from hanging the test.
    for (int wakes = 0; wakes < 1000; ++wakes) {
        const qint64 change
            = next < changes.size() ? changes.at(next).at : AnnouncementPacer::Never;
        // Never has to compare above real times for this minimum to work.
        const qint64 now = std::min(change, pacer.nextDue());
        if (now == AnnouncementPacer::Never)
            break;
        // What was due before a change at the same moment has lasted long enough already.
        for (const QString &text : pacer.due(now))
            heard.append({now, text});
        for (; next < changes.size() && changes.at(next).at == now; ++next)
            pacer.change(changes.at(next).kind, changes.at(next).text, now);
        for (const QString &text : pacer.due(now))
            heard.append({now, text});
    }
    QCOMPARE(heard, said);
}

QTEST_APPLESS_MAIN(tst_AnnouncementPacer)
#include "tst_announcementpacer.moc"
