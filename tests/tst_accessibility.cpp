#include "accessibility.h"
#include "plotter.h"
#include "sampledatagram.h"
#include "statusdatagram.h"
#include "statusfeed.h"
#include "valuelabel.h"
#include "vdrs.h"

#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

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
    StatusFeed().send({d.toByteArray()});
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
    void groupsHoldOnlyTheValues_data();
    void groupsHoldOnlyTheValues();
    void menuCommandsSayWhetherTheySwitch_data();
    void menuCommandsSayWhetherTheySwitch();

private:
    // As the program installs it, before its window.
    const Accessibility accessibility = Accessibility::install();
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
    // Before the first datagram the graph says what it waits for, as its placeholder does; its
    // name, which a review of the window reads, says it with the title.
    const QString waiting = QStringLiteral("Warte auf Daten vom Router (UDP-Port 26585) …");
    QCOMPARE(accessibleText(plotter, QAccessible::Name), title + QStringLiteral(": ") + waiting);
    QCOMPARE(accessibleText(plotter, QAccessible::Description), waiting);

    // An older sample of other values must not be the one read.
    StatusDatagram older = datagram(99 * 1024);
    older.currentTxRate = 7 * 1024;
    older.rssi = -70;
    QVERIFY(deliver(monitor, older));
    QVERIFY(deliver(monitor, datagram(234 * 1024)));
    QCOMPARE(accessibleText(plotter, QAccessible::Name), title + QStringLiteral(": ") + newest);
    QCOMPARE(accessibleText(plotter, QAccessible::Description), newest);
}

void tst_Accessibility::groupsHoldOnlyTheValues_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("values");

    QTest::newRow("status") << QStringLiteral("boxStatus") << QStringLiteral("Übersicht") << 14;
    QTest::newRow("volume") << QStringLiteral("boxVolume") << QStringLiteral("Datenvolumen") << 9;
}

// A caption is said with each value it stands for, and a line says nothing: neither is read on its
// own, so that each row is read once.
void tst_Accessibility::groupsHoldOnlyTheValues()
{
    QFETCH(QString, box);
    QFETCH(QString, title);
    QFETCH(int, values);

    VDRS monitor;
    auto *group = monitor.findChild<QGroupBox *>(box);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(group);
    QCOMPARE(read->role(), QAccessible::Grouping);
    QCOMPARE(read->text(QAccessible::Name), title);
    QCOMPARE(read->childCount(), values);
    for (int i = 0; i < read->childCount(); ++i) {
        QAccessibleInterface *child = read->child(i);
        QVERIFY2(qobject_cast<ValueLabel *>(child->object()),
                 qPrintable(child->text(QAccessible::Name)));
        QCOMPARE(read->indexOfChild(child), i);
        QCOMPARE(child->parent()->object(), group);
    }
    // A caption asked for by itself is not one of the group's children.
    auto *caption = monitor.findChild<QLabel *>(QStringLiteral("label_4"));
    QCOMPARE(read->indexOfChild(QAccessible::queryAccessibleInterface(caption)), -1);
}

void tst_Accessibility::menuCommandsSayWhetherTheySwitch_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("switches");
    QTest::addColumn<bool>("checkedAtStart");

    QTest::newRow("SNR graph") << "action_SNR"
                               << "SNR-Graph anzeigen" << true << false;
    QTest::newRow("status") << "action_Status"
                            << "Status anzeigen" << true << true;
    QTest::newRow("automatic scaling") << "action_AutoScale"
                                       << "Automatische Skalierung" << true << false;
    QTest::newRow("always on top") << "action_AlwaysOnTop"
                                   << "Immer im Vordergrund" << true << false;
    QTest::newRow("scan window") << "action_ShowScan"
                                 << "Zeige Scan-Ergebnisse" << false << false;
    QTest::newRow("about") << "action_About"
                           << "Über..." << false << false;
    QTest::newRow("quit") << "action_Quit"
                          << "Beenden" << false << false;
}

// A switch is read as a check box, checked or not, in the menu it is shown in; a plain command
// as a menu item.
void tst_Accessibility::menuCommandsSayWhetherTheySwitch()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(bool, switches);
    QFETCH(bool, checkedAtStart);

    VDRS monitor;
    auto *action = monitor.findChild<QAction *>(command);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(action);
    QVERIFY(read);
    QCOMPARE(read->role(), switches ? QAccessible::CheckBox : QAccessible::MenuItem);
    QCOMPARE(read->text(QAccessible::Name), name);
    QCOMPARE(read->text(QAccessible::Description), QString());
    QCOMPARE(read->state().checkable, switches);
    QCOMPARE(read->state().checked, checkedAtStart);
    // Its menu lists it, as Qt's own interface of a menu asks for it.
    QAccessibleInterface *menu = read->parent();
    QVERIFY(qobject_cast<QMenu *>(menu->object()));
    QCOMPARE(menu->child(menu->indexOfChild(read)), read);

    auto *actions = read->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()), switches);
    if (!switches)
        return;
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(read->state().checked, !checkedAtStart);
    QCOMPARE(action->isChecked(), !checkedAtStart);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
