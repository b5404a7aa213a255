#include "plotter.h"
#include "sampledatagram.h"
#include "statusdatagram.h"
#include "vdrs.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QUdpSocket>

#include <array>

namespace {

// A datagram of a healthy link with its WLAN MAC address, and the given download rate.
StatusDatagram datagram(quint32 rxRate)
{
    StatusDatagram d = healthyLinkDatagram();
    d.version = StatusDatagram::Version::V0301;
    d.currentTxRate = 2048;
    d.currentRxRate = rxRate;
    d.wlanMAC = QByteArray::fromHex("0a0b0c0d0e0f");
    return d;
}

// Sends the datagram to the monitor and waits until its window shows it.
bool deliver(VDRS &monitor, const StatusDatagram &d)
{
    QUdpSocket sender;
    const QByteArray bytes = d.toByteArray();
    if (sender.writeDatagram(bytes, QHostAddress::LocalHost, STATUS_PORT) != bytes.size())
        return false;
    auto *rx = monitor.findChild<Plotter *>(QStringLiteral("plotRX"));
    const auto arrived
        = [&] { return !rx->data().isEmpty() && rx->data().last().y() == d.currentRxRate; };
    return QTest::qWaitFor(arrived, 10000);
}

QString accessibleText(QObject *object, QAccessible::Text t)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(t) : QStringLiteral("<no interface>");
}

} // namespace

// What a screen reader learns of the monitor's window: every value with its caption, every graph
// with its title and newest value.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void valueLabelsSayCaptionAndValue_data();
    void valueLabelsSayCaptionAndValue();
    void graphsSayTitleAndNewestValue_data();
    void graphsSayTitleAndNewestValue();
};

void tst_Accessibility::valueLabelsSayCaptionAndValue_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("value");

    // Each value label, its captions as the form shows them, and its text after the datagram.
    const QList<std::array<const char *, 3>> rows {
        {"username", "Benutzer", "jürgen"},
        {"state", "Status", "online"},
        {"ssid", "SSID", "Küche"},
        {"bssid", "BSSID", "00:1a:2b:3c:4d:5e"},
        {"channel", "Kanal", "11"},
        {"rate", "Datenrate", "54 MBit/s"},
        {"rssi", "Signal", "-60 dBm"},
        {"noise", "Rauschen", "-90 dBm"},
        {"snr", "SNR", "30 dB"},
        {"publicIP", "Externe IP", "192.168.1.2"},
        {"buildNo", "Firmware", "4711"},
        {"hwRev", "Hardware", "WRT54G V1"},
        {"uptime", "Laufzeit", "1 Tage, 01:01:01"},
        {"wlanMAC", "WLAN MAC", "0a:0b:0c:0d:0e:0f"},
        {"totalTxBytes", "Gesendet, Gesamt", "3 MiB"},
        {"totalRxBytes", "Empfangen, Gesamt", "5 MiB"},
        {"totalSumBytes", "Summe, Gesamt", "8 MiB"},
        {"unbilledTxBytes", "Gesendet, Abzurechnen", "1 MiB"},
        {"unbilledRxBytes", "Empfangen, Abzurechnen", "7 MiB"},
        {"unbilledSumBytes", "Summe, Abzurechnen", "8 MiB"},
        {"openTxBytes", "Gesendet, Sitzung", "0 MiB"},
        {"openRxBytes", "Empfangen, Sitzung", "0 MiB"},
        {"openSumBytes", "Summe, Sitzung", "0 MiB"},
    };
    for (const auto &[label, caption, value] : rows) {
        QTest::newRow(label) << QString::fromLatin1(label) << QString::fromUtf8(caption)
                             << QString::fromUtf8(value);
    }
}

void tst_Accessibility::valueLabelsSayCaptionAndValue()
{
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QString, value);

    VDRS monitor;
    auto *shown = monitor.findChild<QLabel *>(label);
    QVERIFY(shown);
    QCOMPARE(accessibleText(shown, QAccessible::Name), caption + QStringLiteral(": -"));

    QVERIFY(deliver(monitor, datagram(234 * 1024)));
    QCOMPARE(shown->text(), value);
    QCOMPARE(accessibleText(shown, QAccessible::Name), caption + QStringLiteral(": ") + value);
    QCOMPARE(QAccessible::queryAccessibleInterface(shown)->role(), QAccessible::StaticText);
}

void tst_Accessibility::graphsSayTitleAndNewestValue_data()
{
    QTest::addColumn<QString>("graph");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("newest");

    QTest::newRow("download") << QStringLiteral("plotRX") << QStringLiteral("Download")
                              << QStringLiteral("aktuell 234 KiByte/s");
    QTest::newRow("upload") << QStringLiteral("plotTX") << QStringLiteral("Upload")
                            << QStringLiteral("aktuell 2 KiByte/s");
    // Hidden until switched on, and read all the same.
    QTest::newRow("signal to noise")
        << QStringLiteral("plotSNR") << QStringLiteral("Signal-Rausch-Verhältnis")
        << QStringLiteral("aktuell 30 dB");
}

void tst_Accessibility::graphsSayTitleAndNewestValue()
{
    QFETCH(QString, graph);
    QFETCH(QString, title);
    QFETCH(QString, newest);

    VDRS monitor;
    auto *plotter = monitor.findChild<Plotter *>(graph);
    QVERIFY(plotter);
    QCOMPARE(QAccessible::queryAccessibleInterface(plotter)->role(), QAccessible::Chart);
    QCOMPARE(accessibleText(plotter, QAccessible::Name), title);
    // Before the first datagram the graph says what it waits for, as its placeholder does.
    QCOMPARE(accessibleText(plotter, QAccessible::Description),
             QStringLiteral("Warte auf Daten vom Router (UDP-Port 26585) …"));

    // An older sample of other values must not be the one read.
    StatusDatagram older = datagram(99 * 1024);
    older.currentTxRate = 7 * 1024;
    older.rssi = -70;
    QVERIFY(deliver(monitor, older));
    QVERIFY(deliver(monitor, datagram(234 * 1024)));
    QCOMPARE(accessibleText(plotter, QAccessible::Name), title);
    QCOMPARE(accessibleText(plotter, QAccessible::Description), newest);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
