/*
 * Checks the two text forms StatusPrinter gives a RouterStatus: one line for a terminal and one
 * JSON object for programs. Input mostly passes through StatusDatagram and RouterStatus::decode()
 * first, so the printer sees values as decoding leaves them. The tests compare the whole line and
 * the whole object, then try a counter too large for a signed 64-bit integer. The table at the end
 * feeds in control characters, which must be replaced in the line but come back unchanged from the
 * parsed JSON.
 */
#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusprinter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>

namespace {

// Encodes a datagram and decodes it again, so derived values such as the rate and the scan report
// are filled in by decode() and not by hand.
RouterStatus sampleStatus(StatusDatagram::Version version)
{
    StatusDatagram d;
    d.version = version;
    d.buildNo = 2217;
    d.hwRev = '2';
    // The %2 would be taken for a placeholder if the line were built with chained arg() calls, and
    // the state would land inside the user name.
    d.username = "alice %2";
    d.state = "verbunden";
    d.uptime = 3600;
    d.totaltxbytes = 1000;
    d.totalrxbytes = Q_UINT64_C(9007199254740993); // 2^53 + 1, beyond a double
    d.unbilledtxbytes = 100;
    d.unbilledrxbytes = 200;
    d.opentxbytes = 10;
    d.openrxbytes = 20;
    d.currentTxRate = 4096;
    d.currentRxRate = 409600;
    d.ssid = "HomeNet";
    d.bssid = QByteArray::fromHex("001a2b3c4d5e");
    d.channel = 6;
    d.rssi = -60;
    d.noise = -90;
    d.rateUnits = 108;
    d.publicIP = 0xCB007107;
    d.wlanMAC = QByteArray::fromHex("020000000001");
    // This and the WLAN MAC lie beyond the 149 bytes of a V0201 datagram, so they reach the status
    // with V0301.
    d.scan = {{d.bssid, -60, -90, 6, "HomeNet"}};
    RouterStatus status;
    // decode() stays outside Q_ASSERT because a build without assertions drops the whole
    // expression, and the status would stay empty.
    const bool accepted = status.decode(d.toByteArray());
    Q_ASSERT(accepted);
    return status;
}

// Control characters, C0 and C1, and the characters that reorder what follows them.
bool actsOnTerminal(QChar c)
{
    // One UTF-16 unit is enough, as all these characters lie below U+10000. Line feed counts too,
    // so a check with this also proves that the text is a single line.
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || u == 0x200e || u == 0x200f
        || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

class tst_StatusPrinter : public QObject
{
    Q_OBJECT

private slots:
    void line();
    void json();
    void jsonCounterBeyondInt64();
    void controlCharactersOnlyInJson_data();
    void controlCharactersOnlyInJson();
};

void tst_StatusPrinter::line()
{
    // Receive comes before transmit throughout: down is currentRxRate, up is currentTxRate. The
    // SNR is -60 - (-90) = 30.
    QCOMPARE(StatusPrinter::line(0x0201, sampleStatus(StatusDatagram::Version::V0201)),
             QString("0201 user \"alice %2\" state \"verbunden\" down 409600 B/s up 4096 B/s "
                     "SNR 30 dB (RSSI -60, noise -90) total rx/tx 9007199254740993/1000 "
                     "unbilled rx/tx 200/100 open rx/tx 20/10 IP 203.0.113.7 channel 6"));
}

void tst_StatusPrinter::json()
{
    const RouterStatus status = sampleStatus(StatusDatagram::Version::V0301);
    const QByteArray text = StatusPrinter::json(0x0301, status);
    // The object has to stay on one line. In the next check the comma after the digits makes sure
    // the number ends there, with no fraction or exponent.
    QVERIFY(!text.contains('\n'));
    // Counters are written as exact integers, not through a double.
    QVERIFY(text.contains("\"totalrxbytes\":9007199254740993,"));

    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Objects compare as a whole, so a key added to or removed from the output must be changed
    // here as well. qint64 keeps the large counter from being rounded to 9007199254740992.
    const QJsonObject expected {
        {"version", "0301"},
        {"buildNo", 2217},
        {"hwRev", "2"},
        {"username", "alice %2"},
        {"state", "verbunden"},
        {"uptime", 3600},
        {"totaltxbytes", 1000},
        {"totalrxbytes", qint64(9007199254740993)},
        {"unbilledtxbytes", 100},
        {"unbilledrxbytes", 200},
        {"opentxbytes", 10},
        {"openrxbytes", 20},
        {"currentTxRate", 4096},
        {"currentRxRate", 409600},
        {"ssid", "HomeNet"},
        {"bssid", "00:1a:2b:3c:4d:5e"},
        {"channel", 6},
        {"rssi", -60},
        {"noise", -90},
        {"rate", 54000},
        {"publicIP", "203.0.113.7"},
        {"wlanMAC", "02:00:00:00:00:01"},
        {"scanReport", status.scanReport},
    };
    QCOMPARE(object, expected);
    // The expected object takes scanReport from the status itself and would match even if it were
    // empty; this makes sure it names the station.
    QVERIFY(status.scanReport.contains("* HomeNet\n"));
}

void tst_StatusPrinter::jsonCounterBeyondInt64()
{
    RouterStatus status;
    status.totalrxbytes = Q_UINT64_C(18446744073709551615);
    const QJsonObject object
        = QJsonDocument::fromJson(StatusPrinter::json(0x0201, status)).object();
    // 2^64 - 1 does not fit qint64, so the parser yields a double, and both sides round to 2^64. A
    // counter printed as signed would read -1 and fail.
    QCOMPARE(object.value("totalrxbytes").toDouble(), 18446744073709551615.0);
    // A default status holds a NUL as hwRev, which must arrive as a string of one character, not
    // as an empty one.
    QCOMPARE(object.value("hwRev").toString(), QString(QChar(0)));
}

void tst_StatusPrinter::controlCharactersOnlyInJson_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("shownUser");
    QTest::addColumn<QString>("shownState");

    // C0 characters are shown as their control pictures at 0x2400 plus the code: line feed 0x0a
    // becomes U+240A. Inputs must stay within 16 bytes, or decoding cuts them before they reach
    // the printer.
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("up") << u"a\u240ab"_qs
                               << u"up"_qs;
    QTest::newRow("escape that clears the terminal")
        << QByteArray("\x1b[2J\x1b[H") << QByteArray("up") << u"\u241b[2J\u241b[H"_qs << u"up"_qs;
    QTest::newRow("title escape ended by BEL")
        << QByteArray("x") << QByteArray("\x1b]0;pwn\x07") << u"x"_qs << u"\u241b]0;pwn\u2407"_qs;
    // The literal is split because \x takes every hex digit that follows and would swallow the 31.
    // The bytes c2 9b are U+009B in UTF-8; it has no control picture, so U+FFFD stands in.
    QTest::newRow("C1 control sequence introducer") << QByteArray("\xc2\x9b"
                                                                  "31m")
                                                    << QByteArray("up")
                                                    << u"\ufffd"
                                                       "31m"_qs
                                                    << u"up"_qs;
    QTest::newRow("right-to-left override") << QByteArray("x")
                                            << QByteArray("\xe2\x80\xae"
                                                          "nilno")
                                            << u"x"_qs << u"\ufffdnilno"_qs;
}

// The line goes to a terminal, where a control character would act; the JSON goes to programs,
// which get the router's text exactly, escaped by JSON's own rules.
void tst_StatusPrinter::controlCharactersOnlyInJson()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, state);
    QFETCH(QString, shownUser);
    QFETCH(QString, shownState);

    StatusDatagram d;
    d.version = StatusDatagram::Version::V0201;
    d.username = username;
    d.state = state;
    RouterStatus status;
    QVERIFY(status.decode(d.toByteArray()));

    const QString line = StatusPrinter::line(0x0201, status);
    // Passing both strings in one arg() call keeps a percent sign in the first from being replaced
    // by the second.
    QVERIFY(line.startsWith(u"0201 user \"%1\" state \"%2\" down "_qs.arg(shownUser, shownState)));
    QVERIFY2(!std::any_of(line.cbegin(), line.cend(), actsOnTerminal), qPrintable(line));

    const QByteArray json = StatusPrinter::json(0x0201, status);
    const QString jsonText = QString::fromUtf8(json);
    QVERIFY2(!std::any_of(jsonText.cbegin(), jsonText.cend(), actsOnTerminal), json.constData());
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.value("username").toString(), QString::fromUtf8(username));
    QCOMPARE(object.value("state").toString(), QString::fromUtf8(state));
}

QTEST_APPLESS_MAIN(tst_StatusPrinter)
#include "tst_statusprinter.moc"
