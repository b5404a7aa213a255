/*
 * Checks the text table of nearby stations that RouterStatus::decode() leaves in scanReport.
 * Datagrams come from two sources: handWrittenDatagram() and entry() put bytes at fixed offsets
 * without the encoder, while withStations() goes through StatusDatagram::toByteArray(). reportOf()
 * decodes either kind and rowsOf() cuts the text into rows. The tests compare these with literal
 * text or, for bulk input, with printfRow(), a second and plainer way to make the same row.
 */
#include "routerstatus.h"
#include "statusdatagram.h"

#include <QRandomGenerator>
#include <QtTest>

// Lets a QtTest data column hold lists of entries, as rowsMatchPrintf_data() needs.
Q_DECLARE_METATYPE(StatusDatagram::ScanEntry)

namespace {

// Kept as hex text; both datagram builders and the expected rows decode it, so they agree on which
// station is the current one.
const char CurrentBssid[] = "001a2b3c4d5e";

// A 0x0301 datagram written out by hand: the current BSSID at offset 135, the
// scan age at 155, the station count at 157 and 42-byte entries from 159.
QByteArray handWrittenDatagram(quint16 age, quint16 count, const QList<QByteArray> &entries)
{
    // 159 bytes before the entries plus 16 entries of 42 bytes make 831. Entries not given stay
    // zero.
    QByteArray datagram(831, '\0');
    datagram.replace(0, 2, QByteArray::fromHex("0301"));
    datagram.replace(135, 6, QByteArray::fromHex(CurrentBssid));
    // Both 16-bit fields go high byte first: an age of 300 becomes 0x01 0x2c.
    datagram[155] = char(age >> 8);
    datagram[156] = char(age & 0xff);
    datagram[157] = char(count >> 8);
    datagram[158] = char(count & 0xff);
    for (int i = 0; i < entries.size(); ++i) {
        // replace() with another length would shift the bytes behind it and change the datagram's
        // size.
        Q_ASSERT(entries.at(i).size() == 42);
        datagram.replace(159 + 42 * i, 42, entries.at(i));
    }
    return datagram;
}

// BSSID, RSSI, noise, channel and length byte as hex, then the SSID field.
QByteArray entry(const char *hexHead, const QByteArray &ssidField = QByteArray())
{
    // fromHex() skips the blanks, so they can part the fields: "c4 a6 06 07" gives RSSI -60, noise
    // -90, channel 6 and SSID length 7.
    const QByteArray head = QByteArray::fromHex(hexHead);
    Q_ASSERT(head.size() == 10 && ssidField.size() <= 32);
    // Fills up to the fixed 42 bytes. The length byte in the head is not derived from the field,
    // so a test can make the two disagree.
    return head + ssidField + QByteArray(32 - ssidField.size(), '\0');
}

QString reportOf(const QByteArray &datagram)
{
    RouterStatus s;
    // The marker keeps a refused datagram apart from an accepted one whose report is empty.
    if (!s.decode(datagram))
        return QStringLiteral("<rejected>");
    return s.scanReport;
}

const QString TableHead = QStringLiteral("No BSSID             Ch P RSSI Noise SNR A SSID\n"
                                         "==============================================="
                                         "================\n");

// The rows of a report, each with its line feed.
QStringList rowsOfReport(const QString &report)
{
    // A full report splits into four head lines (title, blank, columns, rule), the rows, and an
    // empty piece after the last line feed. Three rows give 8 pieces, and mid(4, 3) keeps the
    // rows.
    QStringList lines = report.split('\n');
    // An empty report or the "<rejected>" marker splits into one piece and so has no rows.
    if (lines.size() < 5)
        return {};
    lines = lines.mid(4, lines.size() - 5);
    for (QString &line : lines)
        line += '\n';
    return lines;
}

QStringList rowsOf(const QByteArray &datagram)
{
    return rowsOfReport(reportOf(datagram));
}

QString columnsAfterBssid(const QString &row)
{
    // Skips the two-digit number and a blank (3), the BSSID (17) and another blank (1).
    return row.mid(21);
}

StatusDatagram::ScanEntry station(const QByteArray &bssid, const QByteArray &ssid = "x")
{
    StatusDatagram::ScanEntry e;
    e.bssid = bssid;
    e.rssi = -50;
    e.noise = -90;
    e.channel = 1;
    e.ssid = ssid;
    return e;
}

QByteArray withStations(const QList<StatusDatagram::ScanEntry> &scan, quint16 age = 0,
                        std::optional<quint16> count = std::nullopt)
{
    StatusDatagram d;
    d.bssid = QByteArray::fromHex(CurrentBssid);
    d.scan = scan;
    d.scanAge = age;
    // Without a count the encoder is left to fill it in; compareWithPrintf() relies on it then
    // matching the list.
    d.stationCount = count;
    return d.toByteArray();
}

// The report's row as printf would make it, with the SSID cleaned the plain way.
QString printfRow(int number, const StatusDatagram::ScanEntry &e, const QByteArray &current)
{
    // The field in the datagram has 32 bytes, so a longer SSID loses its tail here as it does
    // there.
    QByteArray ssid = e.ssid.left(32);
    for (char &c : ssid) {
        const uchar byte = uchar(c);
        // Works on bytes, not characters, so a two-byte UTF-8 letter becomes two dots. 0x7f is
        // outside the range and stays.
        if (byte < 0x20 || byte >= 0x80 || byte == ';')
            c = '.';
    }
    const auto *b = reinterpret_cast<const uchar *>(e.bssid.constData());
    // Reads six BSSID bytes, so the entry must have that many. After the cleaning no NUL is left
    // to end %s early, and the bytes are plain ASCII. The channel byte splits into seven bits of
    // number and a top bit for Y or N: 0x86 prints "06 Y".
    return QString::asprintf(
        "%2d %02x:%02x:%02x:%02x:%02x:%02x %02d %c %4d %5d %3d %c %s\n", number, b[0], b[1], b[2],
        b[3], b[4], b[5], e.channel & 0x7f, (e.channel & 0x80) ? 'Y' : 'N', int(e.rssi),
        int(e.noise), int(e.rssi) - int(e.noise), e.bssid == current ? '*' : ' ', ssid.constData());
}

// Sends the stations through encoder and decoder and checks each row against printfRow(). The list
// may hold at most 16, since a datagram has room for no more.
void compareWithPrintf(const QList<StatusDatagram::ScanEntry> &scan)
{
    const QByteArray current = QByteArray::fromHex(CurrentBssid);
    const QStringList rows = rowsOf(withStations(scan));
    // Must come before the loop, which would otherwise index past the end of a short list of rows.
    QCOMPARE(rows.size(), scan.size());
    for (int i = 0; i < scan.size(); ++i)
        QCOMPARE(rows.at(i), printfRow(i + 1, scan.at(i), current));
}

} // namespace

// QtTest runs these private slots as tests; one whose name ends in _data fills the table of rows
// for the test it is named after.
class tst_ScanReport : public QObject
{
    Q_OBJECT

private slots:
    void fewStations();
    void oneStation();
    void headerAndRowCount_data();
    void headerAndRowCount();
    void ssidCleaning_data();
    void ssidCleaning();
    void channelAndFlag_data();
    void channelAndFlag();
    void signalColumns_data();
    void signalColumns();
    void currentBssidMark();
    void rowsMatchPrintf_data();
    void rowsMatchPrintf();
    void rowsMatchPrintfSweep();
};

void tst_ScanReport::fewStations()
{
    // The second entry shows the decoding: b5 is -75, a2 is -94, so SNR is 19; 8b is channel 11
    // with the top bit set, and 0c is the 12 bytes of the SSID. The third has length 0, so its row
    // ends in blanks.
    const QByteArray datagram = handWrittenDatagram(
        42, 3,
        {entry("001a2b3c4d5e c4 a6 06 07", "HomeNet"),
         entry("0024fe123456 b5 a2 8b 0c", "Nachbar;WLAN"), entry("020000000001 9c 9c 0d 00")});
    QCOMPARE(reportOf(datagram),
             QString("WLAN AP Scan (3 stations, 42 seconds ago):\n"
                     "\n"
                     "No BSSID             Ch P RSSI Noise SNR A SSID\n"
                     "===============================================================\n"
                     " 1 00:1a:2b:3c:4d:5e 06 N  -60   -90  30 * HomeNet\n"
                     " 2 00:24:fe:12:34:56 11 Y  -75   -94  19   Nachbar.WLAN\n"
                     " 3 02:00:00:00:00:01 13 N -100  -100   0   \n"));
}

void tst_ScanReport::oneStation()
{
    // Extreme values at once: 7f and 80 give 127 and -128 with an SNR of 255, ff gives channel 127
    // with Y, and an SSID of 0x20 bytes fills its field with no NUL after it.
    const QByteArray datagram = handWrittenDatagram(
        0, 1, {entry("ffffffffffff 7f 80 ff 20", "abcdefghijklmnopqrstuvwxyz012345")});
    QCOMPARE(reportOf(datagram),
             QString("WLAN AP Scan (1 stations, 0 seconds ago):\n\n") + TableHead
                 + " 1 ff:ff:ff:ff:ff:ff 127 Y  127  -128 255   "
                   "abcdefghijklmnopqrstuvwxyz012345\n");
}

void tst_ScanReport::headerAndRowCount_data()
{
    QTest::addColumn<quint16>("age");
    QTest::addColumn<quint16>("count");
    QTest::addColumn<QString>("header");

    // An empty header means that the whole report must be empty, without even a table head.
    QTest::newRow("count 0") << quint16(5) << quint16(0) << QString();
    QTest::newRow("count 3, age 65535")
        << quint16(65535) << quint16(3) << "WLAN AP Scan (3 stations, 65535 seconds ago):\n";
    QTest::newRow("count 16") << quint16(7) << quint16(16)
                              << "WLAN AP Scan (16 stations, 7 seconds ago):\n";
    // The title names the number of rows shown, 16, and not the count that was sent.
    QTest::newRow("count 20") << quint16(7) << quint16(20)
                              << "WLAN AP Scan (16 stations, 7 seconds ago):\n";
    QTest::newRow("count 65535") << quint16(1) << quint16(65535)
                                 << "WLAN AP Scan (16 stations, 1 seconds ago):\n";
}

void tst_ScanReport::headerAndRowCount()
{
    QFETCH(quint16, age);
    QFETCH(quint16, count);
    QFETCH(QString, header);

    // All 16 entries are filled; only the count decides how many are shown.
    QList<QByteArray> entries;
    for (int i = 0; i < 16; ++i)
        entries << entry("0a0b0c0d0e0f c4 a6 01 01", "s");
    const QString report = reportOf(handWrittenDatagram(age, count, entries));
    if (header.isEmpty()) {
        QVERIFY(report.isEmpty());
        return;
    }
    QVERIFY(report.startsWith(header + "\n" + TableHead));
    const QStringList rows = rowsOfReport(report);
    QCOMPARE(rows.size(), qMin(int(count), 16));
    // Numbers start at 1 and are right-aligned in two columns, " 1 " to "16 ".
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).left(3), QString::asprintf("%2d ", i + 1));
    QVERIFY(report.endsWith(" s\n"));
}

void tst_ScanReport::ssidCleaning_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("shown");

    const QByteArray forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    QTest::newRow("plain") << QByteArray("Home Net_1") << 10 << "Home Net_1";
    QTest::newRow("semicolon") << QByteArray("a;b;") << 4 << "a.b.";
    QTest::newRow("tab") << QByteArray("a\tb") << 3 << "a.b";
    // The umlaut is the two bytes C3 A4, hence two dots.
    QTest::newRow("UTF-8 umlaut") << QByteArray("K\xC3\xA4se") << 5 << "K..se";
    // The explicit size is needed; without it the array would end at the NUL.
    QTest::newRow("NUL inside") << QByteArray("ab\0cd", 5) << 5 << "ab.cd";
    QTest::newRow("DEL and tilde kept") << QByteArray("\x7f~ !") << 4 << "\x7f~ !";
    QTest::newRow("0x1F and 0x80") << QByteArray("\x1f\x80") << 2 << "..";
    // The length byte decides, not the content: the field holds "hidden" but nothing is shown.
    QTest::newRow("length 0") << QByteArray("hidden") << 0 << "";
    QTest::newRow("bytes behind length ignored") << QByteArray("abc;\t") << 3 << "abc";
    QTest::newRow("length 32") << forty.left(32) << 32 << QString(forty.left(32));
    // A length above 32 is cut to the field's size instead of reading on into the next entry.
    QTest::newRow("length 40 shows 32") << forty.left(32) << 40 << QString(forty.left(32));
    QTest::newRow("length 255 shows 32") << forty.left(32) << 255 << QString(forty.left(32));
}

void tst_ScanReport::ssidCleaning()
{
    QFETCH(QByteArray, field);
    QFETCH(int, length);
    QFETCH(QString, shown);

    QByteArray head = QByteArray::fromHex("102030405060 c4 a6 01 00");
    // Byte 9 is the SSID length; char() keeps the bit pattern for 255 as well.
    head[9] = char(length);
    // A byte right behind the 32-byte field must never show up.
    QByteArray next = entry("7f7f7f7f7f7f c4 a6 01 00");
    next[0] = 'Z';
    // With a count of 1 the second entry gets no row of its own; its 'Z' could just appear by
    // reading past the first field.
    const QStringList rows
        = rowsOf(handWrittenDatagram(0, 1, {head + field.leftJustified(32, '\0'), next}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0), " 1 10:20:30:40:50:60 01 N  -60   -90  30   " + shown + "\n");
}

void tst_ScanReport::channelAndFlag_data()
{
    QTest::addColumn<QByteArray>("channelByte");
    QTest::addColumn<QString>("columns");

    QTest::newRow("0x86") << QByteArray::fromHex("86") << "06 Y";
    QTest::newRow("0x0B") << QByteArray::fromHex("0b") << "11 N";
    QTest::newRow("0x80") << QByteArray::fromHex("80") << "00 Y";
    QTest::newRow("0x00") << QByteArray::fromHex("00") << "00 N";
    // Two digits are a minimum width, so channel 100 widens the column by one.
    QTest::newRow("0x64") << QByteArray::fromHex("64") << "100 N";
    QTest::newRow("0xFF") << QByteArray::fromHex("ff") << "127 Y";
}

void tst_ScanReport::channelAndFlag()
{
    QFETCH(QByteArray, channelByte);
    QFETCH(QString, columns);

    QByteArray e = entry("0a0b0c0d0e0f c4 a6 00 01", "s");
    // Byte 8 follows six BSSID bytes, RSSI and noise.
    e[8] = channelByte.at(0);
    const QStringList rows = rowsOf(handWrittenDatagram(0, 1, {e}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(columnsAfterBssid(rows.at(0)), columns + "  -60   -90  30   s\n");
}

void tst_ScanReport::signalColumns_data()
{
    QTest::addColumn<QByteArray>("rssiNoise");
    QTest::addColumn<QString>("columns");

    // The bytes are signed: c4 is 196 - 256 = -60, a6 is -90, and the last column is their
    // difference, 30.
    QTest::newRow("-60 / -90") << QByteArray::fromHex("c4a6") << " -60   -90  30";
    QTest::newRow("-100 / -100") << QByteArray::fromHex("9c9c") << "-100  -100   0";
    QTest::newRow("0 / 0") << QByteArray::fromHex("0000") << "   0     0   0";
    QTest::newRow("127 / -128") << QByteArray::fromHex("7f80") << " 127  -128 255";
    // The difference needs more than 8 bits: -128 - 127 = -255, which also overruns its three
    // columns.
    QTest::newRow("-128 / 127") << QByteArray::fromHex("807f") << "-128   127 -255";
    QTest::newRow("-5 / 3") << QByteArray::fromHex("fb03") << "  -5     3  -8";
}

void tst_ScanReport::signalColumns()
{
    QFETCH(QByteArray, rssiNoise);
    QFETCH(QString, columns);

    QByteArray e = entry("0a0b0c0d0e0f 00 00 24 01", "s");
    // Bytes 6 and 7 are RSSI and noise; the 24 left in the entry is channel 36.
    e.replace(6, 2, rssiNoise);
    const QStringList rows = rowsOf(handWrittenDatagram(0, 1, {e}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(columnsAfterBssid(rows.at(0)), "36 N " + columns + "   s\n");
}

void tst_ScanReport::currentBssidMark()
{
    // The second BSSID differs from the current one in its last byte and the third in its first,
    // so all of it must be compared. The fourth repeats the first, and both get the mark.
    const QStringList rows = rowsOf(handWrittenDatagram(
        0, 4,
        {entry("001a2b3c4d5e c4 a6 01 01", "a"), entry("001a2b3c4d5f c4 a6 01 01", "b"),
         entry("011a2b3c4d5e c4 a6 01 01", "c"), entry("001a2b3c4d5e c4 a6 01 01", "d")}));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).right(4), "* a\n");
    QCOMPARE(rows.at(1).right(4), "  b\n");
    QCOMPARE(rows.at(2).right(4), "  c\n");
    QCOMPARE(rows.at(3).right(4), "* d\n");
}

void tst_ScanReport::rowsMatchPrintf_data()
{
    QTest::addColumn<QList<StatusDatagram::ScanEntry>>("scan");

    const QByteArray current = QByteArray::fromHex(CurrentBssid);
    QList<StatusDatagram::ScanEntry> numbering;
    // Sixteen stations with BSSID bytes 00, 11, 22 up to ff and SSIDs of 0 to 15 letters.
    for (int i = 0; i < 16; ++i)
        numbering << station(QByteArray(6, char(i * 17)), QByteArray(i, 'n'));
    QTest::newRow("row numbers 1 to 16") << numbering;

    QList<StatusDatagram::ScanEntry> extremes;
    const qint8 levels[] = {-128, -100, -10, -9, -1, 0, 1, 9, 10, 99, 100, 127};
    for (const qint8 rssi : levels) {
        StatusDatagram::ScanEntry e = station(current, QByteArray(1, rssi));
        e.rssi = rssi;
        // Mirrors the RSSI without leaving the 8-bit range: -128 gives 127 and 127 gives -128. SNR
        // thus runs from -255 to 255.
        e.noise = qint8(-rssi - 1);
        e.channel = quint8(rssi);
        extremes << e;
    }
    QTest::newRow("signed extremes") << extremes;

    QList<StatusDatagram::ScanEntry> ssids;
    // Lengths on both sides of the 32-byte limit. The BSSID matches the current one except in its
    // last byte, so no mark may appear.
    for (const int length : {0, 1, 31, 32, 33, 255})
        ssids << station(current.left(5) + 'x', QByteArray(length, ';'));
    // Three NULs must show as three dots, and "%s%d" must come out as text, not act as a format.
    ssids << station(current, QByteArray("\0\0\0", 3)) << station(QByteArray(6, '\xff'), "%s%d");
    QTest::newRow("SSID lengths and bytes") << ssids;
}

void tst_ScanReport::rowsMatchPrintf()
{
    QFETCH(QList<StatusDatagram::ScanEntry>, scan);
    compareWithPrintf(scan);
}

void tst_ScanReport::rowsMatchPrintfSweep()
{
    // Every pair of RSSI and noise bytes, every channel byte and SSID length,
    // with random BSSIDs (a quarter of them the current one) and SSID bytes.
    QRandomGenerator random(20240517);
    const QByteArray current = QByteArray::fromHex(CurrentBssid);
    QList<StatusDatagram::ScanEntry> scan;
    // The low byte of k is the RSSI and the high byte the noise, so 65536 steps meet each pair
    // once.
    for (int k = 0; k < 65536; ++k) {
        StatusDatagram::ScanEntry e;
        e.rssi = qint8(k & 0xff);
        e.noise = qint8(k >> 8);
        // 7 is odd, so any 256 successive steps go through all 256 channel bytes.
        e.channel = quint8(k * 7);
        e.bssid = current;
        if (random.bounded(4) != 0) {
            for (char &c : e.bssid)
                c = char(random.bounded(256));
        }
        // 13 is odd too, which yields all lengths from 0 to 255, most of them beyond the field's
        // 32 bytes.
        e.ssid.resize((k * 13) % 256);
        for (char &c : e.ssid)
            c = char(random.bounded(256));
        scan << e;
        // A datagram holds 16 stations, and 65536 divides by 16, so no station is left over after
        // the loop.
        if (scan.size() == 16) {
            compareWithPrintf(scan);
            // A failed QCOMPARE returns just from compareWithPrintf(); without this check the
            // sweep would go on after a mismatch.
            if (QTest::currentTestFailed())
                return;
            scan.clear();
        }
    }
}

QTEST_APPLESS_MAIN(tst_ScanReport)
#include "tst_scanreport.moc"
