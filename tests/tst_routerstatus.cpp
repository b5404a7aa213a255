/*
 * Checks how RouterStatus turns raw datagrams of 149 bytes (version 0x0201) and 831 bytes (version
 * 0x0301) into a record. Conversion tests patch a few bytes into an otherwise blank datagram and
 * look at a single field, while the tests of rejection and of decoding twice compare printed
 * snapshots of the whole record. Two rules run through them: a refused datagram leaves the record
 * as it was, and a short datagram leaves alone the fields that only the long format carries.
 */
#include "routerstatus.h"
#include "sampledatagram.h"
#include "statusdatagram.h"

#include <QtTest>

namespace {

// Offsets below are written out as numbers, not taken from the protocol
// library, so that a wrong offset shared by encoder and decoder shows up here.
QByteArray blankDatagram(quint16 version)
{
    // All zeros apart from the version, which is sent high byte first: 0x0301 becomes 03 01. Any
    // version other than 0x0301 gets the short length, so callers that want another combination
    // patch the version in afterwards.
    QByteArray datagram(version == 0x0301 ? 831 : 149, '\0');
    datagram[0] = char(version >> 8);
    datagram[1] = char(version & 0xff);
    return datagram;
}

// Works on its own copy, so the caller's datagram stays intact. Overwrites as many bytes as are
// given and thus keeps the length, provided they fit: four bytes at offset 145 end exactly at the
// short format's 149.
QByteArray patched(QByteArray datagram, int offset, const QByteArray &bytes)
{
    datagram.replace(offset, bytes.size(), bytes);
    return datagram;
}

// Characters that are not hex digits are skipped by fromHex(), so spaces may separate the bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Every field by name, in declaration order, with its exact type.
QList<QPair<QString, QVariant>> fields(const RouterStatus &s)
{
    // A field missing from this list escapes the snapshot comparisons, so a new member of
    // RouterStatus has to be added here and to the expected list in emptyRecord().
    return {
        {"buildNo", QVariant::fromValue(s.buildNo)},
        {"hwRev", QVariant::fromValue(s.hwRev)},
        {"username", s.username},
        {"state", s.state},
        {"uptime", QVariant::fromValue(s.uptime)},
        {"totaltxbytes", QVariant::fromValue(s.totaltxbytes)},
        {"totalrxbytes", QVariant::fromValue(s.totalrxbytes)},
        {"unbilledtxbytes", QVariant::fromValue(s.unbilledtxbytes)},
        {"unbilledrxbytes", QVariant::fromValue(s.unbilledrxbytes)},
        {"opentxbytes", QVariant::fromValue(s.opentxbytes)},
        {"openrxbytes", QVariant::fromValue(s.openrxbytes)},
        {"currentTxRate", QVariant::fromValue(s.currentTxRate)},
        {"currentRxRate", QVariant::fromValue(s.currentRxRate)},
        {"ssid", s.ssid},
        {"bssid", s.bssid},
        {"channel", QVariant::fromValue(s.channel)},
        {"rssi", QVariant::fromValue(s.rssi)},
        {"noise", QVariant::fromValue(s.noise)},
        {"rate", QVariant::fromValue(s.rate)},
        {"publicIP", s.publicIP},
        {"wlanMAC", s.wlanMAC},
        {"scanReport", s.scanReport},
    };
}

// A printable snapshot of the whole record, also telling null from empty.
QStringList snapshot(const RouterStatus &s)
{
    QStringList lines;
    for (const auto &[name, value] : fields(s)) {
        // An unset text and an empty one both print as nothing, so the suffix is what tells them
        // apart: "ssid= (null)" against "ssid=".
        const bool isNullText = value.typeId() == QMetaType::QString && value.toString().isNull();
        // A char would otherwise be turned into the character itself, which is unprintable for 0;
        // as a number, 0 prints as "0" and 'u' as "117".
        const QString text = value.typeId() == QMetaType::Char
            ? QString::number(int(value.value<char>()))
            : value.toString();
        lines << QStringLiteral("%1=%2%3").arg(name, text,
                                               isNullText ? QStringLiteral(" (null)") : QString());
    }
    return lines;
}

QVariant field(const RouterStatus &s, const QString &name)
{
    for (const auto &[fieldName, value] : fields(s)) {
        if (fieldName == name)
            return value;
    }
    // An unknown name gives an invalid QVariant, which equals none of the expected values, so a
    // misspelt field name fails the test instead of passing unnoticed.
    return QVariant();
}

} // namespace

class tst_RouterStatus : public QObject
{
    Q_OBJECT

private slots:
    void emptyRecord();
    void fieldConversion_data();
    void fieldConversion();
    void byte7HasNoEffect();
    void rejected_data();
    void rejected();
    void formatDecodersCheckVersionAndLength();
    void v0201AfterV0301();
    void v0201LeavesScanFieldsNullOnFreshRecord();
    void stationCountZero();
};

void tst_RouterStatus::emptyRecord()
{
    const RouterStatus s;
    // The lines come in the order of fields(). Texts start out null, which later tests rely on to
    // tell a field that was never decoded from one that was decoded as empty.
    QCOMPARE(snapshot(s),
             QStringList({"buildNo=0",
                          "hwRev=0",
                          "username= (null)",
                          "state= (null)",
                          "uptime=0",
                          "totaltxbytes=0",
                          "totalrxbytes=0",
                          "unbilledtxbytes=0",
                          "unbilledrxbytes=0",
                          "opentxbytes=0",
                          "openrxbytes=0",
                          "currentTxRate=0",
                          "currentRxRate=0",
                          "ssid= (null)",
                          "bssid= (null)",
                          "channel=0",
                          "rssi=0",
                          "noise=0",
                          "rate=0",
                          "publicIP= (null)",
                          "wlanMAC= (null)",
                          "scanReport= (null)"}));
}

void tst_RouterStatus::fieldConversion_data()
{
    QTest::addColumn<bool>("v0301Only");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");

    // Rows run against both formats unless the last argument says otherwise, since the first 149
    // bytes are laid out alike in both.
    auto row = [](const char *tag, int offset, const QByteArray &bytes, const char *name,
                  const QVariant &expected, bool v0301Only = false) {
        QTest::newRow(tag) << v0301Only << offset << bytes << QString::fromLatin1(name) << expected;
    };
    const QByteArray sixteenA(16, 'A');
    const QByteArray thirtyTwoS(32, 'S');

    // The top bit is set, so a signed reading would come out negative, and the four bytes differ,
    // so a wrong byte order shows as well.
    row("build number", 2, hex("deadbeef"), "buildNo", QVariant::fromValue(0xdeadbeefu));
    row("hardware revision", 6, "u", "hwRev", QVariant::fromValue('u'));
    row("user name", 8, "alice", "username", QString("alice"));
    // The field is 17 bytes wide, from 8 up to the state at 25, but at most 16 of them are text.
    // The B in the last byte must be dropped even though no NUL ends the name.
    row("user name 17 bytes, no NUL", 8, sixteenA + 'B', "username", QString(sixteenA));
    // The bytes are 'a', NUL, 'b': whatever follows the first NUL is ignored.
    row("user name ends at first NUL", 8, hex("610062"), "username", QString("a"));
    row("state", 25, "verbunden", "state", QString("verbunden"));
    row("state 17 bytes, no NUL", 25, sixteenA + 'B', "state", QString(sixteenA));
    // Five bytes make four characters, as C3 BC is a single one; read as Latin-1 the text would
    // have five.
    row("state UTF-8", 25, hex("47 72 C3 BC 6E"), "state", QString::fromUtf8("Grün"));
    // FF cannot occur in UTF-8. It becomes one replacement character, and the text after it is
    // kept.
    row("state invalid UTF-8", 25, hex("61 FF 62"), "state",
        QString("a") + QChar(QChar::ReplacementCharacter) + "b");
    row("uptime", 42, hex("00015180"), "uptime", QVariant::fromValue(86400u));
    // Only the upper half is set, to 1, which makes 2 to the power of 32; a decoder that read just
    // four bytes would return 0.
    row("total tx high word", 46, hex("0000000100000000"), "totaltxbytes",
        QVariant::fromValue(Q_UINT64_C(4294967296)));
    // Bit 31 of the lower half is set. If that half were read as a signed number and widened, the
    // upper half would fill with ones.
    row("total rx low word unsigned", 54, hex("0000000080000000"), "totalrxbytes",
        QVariant::fromValue(Q_UINT64_C(2147483648)));
    row("unbilled tx all ones", 62, hex("ffffffffffffffff"), "unbilledtxbytes",
        QVariant::fromValue(Q_UINT64_C(18446744073709551615)));
    // Eight different bytes, so that both swapped bytes and swapped halves give a wrong number.
    row("unbilled rx byte order", 70, hex("0102030405060708"), "unbilledrxbytes",
        QVariant::fromValue(Q_UINT64_C(0x0102030405060708)));
    row("open tx", 78, hex("0000000080000001"), "opentxbytes",
        QVariant::fromValue(Q_UINT64_C(2147483649)));
    row("open rx", 86, hex("8000000000000000"), "openrxbytes",
        QVariant::fromValue(Q_UINT64_C(9223372036854775808)));
    row("upload rate unsigned", 94, hex("80000000"), "currentTxRate",
        QVariant::fromValue(2147483648u));
    row("download rate", 98, hex("00100000"), "currentRxRate", QVariant::fromValue(1048576u));
    row("ssid", 102, "HomeNet", "ssid", QString("HomeNet"));
    // As with the user name, the last byte is not text: the field runs from 102 up to the BSSID at
    // 135, which is 33 bytes for at most 32 characters.
    row("ssid 33 bytes, no NUL", 102, thirtyTwoS + 'T', "ssid", QString(thirtyTwoS));
    row("bssid lowercase", 135, hex("001A2B3C4D5E"), "bssid", QString("00:1a:2b:3c:4d:5e"));
    row("bssid all ones", 135, hex("FFFFFFFFFFFF"), "bssid", QString("ff:ff:ff:ff:ff:ff"));
    row("channel all 8 bits", 141, hex("FF"), "channel", QVariant::fromValue(255u));
    // 0x86 is 134; a decoder that masked off the top bit would return 6.
    row("channel bit 7 kept", 141, hex("86"), "channel", QVariant::fromValue(134u));
    // One signed byte: 0xC4 is 196, and 196 - 256 = -60. The next two rows are the ends of the
    // range, -128 and 127.
    row("rssi 0xC4", 142, hex("C4"), "rssi", QVariant::fromValue(-60));
    row("rssi 0x80", 142, hex("80"), "rssi", QVariant::fromValue(-128));
    row("rssi 0x7F", 142, hex("7F"), "rssi", QVariant::fromValue(127));
    row("noise 0xA6", 143, hex("A6"), "noise", QVariant::fromValue(-90));
    // The byte counts steps of 500 kbit/s: 108 * 500 = 54000. The row with 255 gives 127500, more
    // than 16 bits could hold.
    row("rate 108", 144, hex("6C"), "rate", QVariant::fromValue(54000u));
    row("rate 22", 144, hex("16"), "rate", QVariant::fromValue(11000u));
    row("rate 255", 144, hex("FF"), "rate", QVariant::fromValue(127500u));
    row("public IP", 145, hex("C0A80102"), "publicIP", QString("192.168.1.2"));
    row("public IP zeros", 145, hex("0A006409"), "publicIP", QString("10.0.100.9"));
    row("public IP all ones", 145, hex("FFFFFFFF"), "publicIP", QString("255.255.255.255"));
    row("public IP any", 145, hex("00000000"), "publicIP", QString("0.0.0.0"));
    // Offset 149 lies just past the end of the short format, so this row applies to the long one
    // alone.
    row("WLAN MAC", 149, hex("AABBCCDDEEFF"), "wlanMAC", QString("aa:bb:cc:dd:ee:ff"), true);
}

void tst_RouterStatus::fieldConversion()
{
    QFETCH(bool, v0301Only);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);

    const QList<quint16> versions
        = v0301Only ? QList<quint16> {0x0301} : QList<quint16> {0x0201, 0x0301};
    for (const quint16 version : versions) {
        const QByteArray datagram = patched(blankDatagram(version), offset, bytes);
        // A fresh record for each version, so that the second pass cannot succeed on a value left
        // by the first.
        RouterStatus s;
        QVERIFY(s.decode(datagram));
        QCOMPARE(field(s, name), expected);
    }
}

void tst_RouterStatus::byte7HasNoEffect()
{
    // Byte 7 lies between the hardware revision at 6 and the user name at 8. Setting it to FF must
    // change neither those two nor any other field in the snapshot.
    RouterStatus plain;
    RouterStatus withByte7;
    const QByteArray datagram = everyFieldSetDatagram().toByteArray();
    QVERIFY(plain.decode(datagram));
    QVERIFY(withByte7.decode(patched(datagram, 7, hex("FF"))));
    QCOMPARE(snapshot(withByte7), snapshot(plain));
}

void tst_RouterStatus::rejected_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<RouterStatus::Rejection>("reason");
    const auto tooShort = RouterStatus::Rejection::TooShort;
    const auto wrongLength = RouterStatus::Rejection::WrongLength;
    const auto unknownVersion = RouterStatus::Rejection::UnknownVersion;

    // As long as a 0x0301 datagram but marked 0x0201, with a filler instead of zeros in the rest:
    // the length has to match the version that is stated.
    QByteArray junk831(831, '\x5a');
    junk831[0] = '\x02';
    junk831[1] = '\x01';
    // Fewer than two bytes cannot hold a version, so this reason comes before the other two.
    QTest::newRow("empty") << QByteArray() << tooShort;
    QTest::newRow("one byte 0x02") << hex("02") << tooShort;
    QTest::newRow("one byte 0x03") << hex("03") << tooShort;
    QTest::newRow("0x0201, 148 bytes") << blankDatagram(0x0201).chopped(1) << wrongLength;
    QTest::newRow("0x0201, 150 bytes") << blankDatagram(0x0201) + '\0' << wrongLength;
    QTest::newRow("0x0201, 831 bytes") << junk831 << wrongLength;
    QTest::newRow("0x0301, 149 bytes")
        << patched(blankDatagram(0x0201), 0, hex("0301")) << wrongLength;
    QTest::newRow("0x0301, 830 bytes") << blankDatagram(0x0301).chopped(1) << wrongLength;
    QTest::newRow("0x0301, 832 bytes") << blankDatagram(0x0301) + '\0' << wrongLength;
    // An unknown version is reported as such even where the length would fit one of the known
    // formats.
    QTest::newRow("0x0202, 149 bytes")
        << patched(blankDatagram(0x0201), 0, hex("0202")) << unknownVersion;
    QTest::newRow("0x0202, 831 bytes")
        << patched(blankDatagram(0x0301), 0, hex("0202")) << unknownVersion;
    QTest::newRow("0x0102 little-endian, 149 bytes")
        << patched(blankDatagram(0x0201), 0, hex("0102")) << unknownVersion;
    QTest::newRow("0x0103 little-endian, 831 bytes")
        << patched(blankDatagram(0x0301), 0, hex("0103")) << unknownVersion;
    // The last two rows fix the order of the checks: two bytes are enough to read a version, so
    // 0x0000 is unknown, while 0x0201 is known and fails only for its length.
    QTest::newRow("0x0000, 2 bytes") << hex("0000") << unknownVersion;
    QTest::newRow("0x0201, 2 bytes") << hex("0201") << wrongLength;
}

void tst_RouterStatus::rejected()
{
    QFETCH(QByteArray, datagram);
    QFETCH(RouterStatus::Rejection, reason);

    QCOMPARE(RouterStatus::check(datagram), reason);
    // Refusal is tried on an empty record and again on a filled one. The first would show fields
    // written before the datagram was given up, the second also fields that were cleared.
    RouterStatus fresh;
    QVERIFY(!fresh.decode(datagram));
    QCOMPARE(snapshot(fresh), snapshot(RouterStatus()));

    RouterStatus s;
    QVERIFY(s.decode(everyFieldSetDatagram().toByteArray()));
    const QStringList before = snapshot(s);
    QVERIFY(!s.decode(datagram));
    QCOMPARE(snapshot(s), before);
}

void tst_RouterStatus::formatDecodersCheckVersionAndLength()
{
    // The format decoders check the version again, so each refuses the other's format.
    const QByteArray v0301 = everyFieldSetDatagram().toByteArray();
    // The right length for the short format, but the version still reads 0x0301.
    const QByteArray v0201Head = v0301.left(149);
    StatusDatagram other = everyFieldSetDatagram();
    other.version = StatusDatagram::Version::V0201;
    const QByteArray v0201 = other.toByteArray();
    QByteArray v0301AsV0201 = v0301;
    // Only the high byte changes, so 03 01 becomes 02 01: the long format's length with the short
    // format's version.
    v0301AsV0201[0] = '\x02';

    RouterStatus s;
    QVERIFY(s.decode(v0301));
    const QStringList before = snapshot(s);
    QVERIFY(!s.decodeV0201(v0201Head));
    QVERIFY(!s.decodeV0301(v0301AsV0201));
    QVERIFY(!s.decodeV0301(v0201));
    QCOMPARE(snapshot(s), before);
    // The same decoder accepts a proper short datagram, so its refusal above was due to the
    // version and not to the record's state.
    QVERIFY(s.decodeV0201(v0201));
}

void tst_RouterStatus::v0201AfterV0301()
{
    RouterStatus s;
    QVERIFY(s.decode(everyFieldSetDatagram().toByteArray()));
    // Kept before the second decode, as it writes into the same record.
    const QString wlanMAC = s.wlanMAC;
    const QString report = s.scanReport;
    QCOMPARE(wlanMAC, "0a:0b:0c:0d:0e:0f");
    QVERIFY(report.startsWith("WLAN AP Scan (1 stations, 12 seconds ago):\n"));

    // Fields not set here keep the defaults of StatusDatagram, which is why build number and
    // public IP are expected as zeros below.
    StatusDatagram next;
    next.version = StatusDatagram::Version::V0201;
    next.username = "bob";
    next.ssid = "Other";
    next.rssi = -70;
    QVERIFY(s.decode(next.toByteArray()));
    QCOMPARE(s.username, "bob");
    QCOMPARE(s.ssid, "Other");
    QCOMPARE(s.rssi, -70);
    // The short format does carry these two, so their zeros replace the earlier values. The WLAN
    // MAC and the report are not part of it and must survive from the long datagram.
    QCOMPARE(s.buildNo, 0u);
    QCOMPARE(s.publicIP, "0.0.0.0");
    QCOMPARE(s.wlanMAC, wlanMAC);
    QCOMPARE(s.scanReport, report);
}

void tst_RouterStatus::v0201LeavesScanFieldsNullOnFreshRecord()
{
    StatusDatagram d = everyFieldSetDatagram();
    d.version = StatusDatagram::Version::V0201;
    RouterStatus s;
    QVERIFY(s.decode(d.toByteArray()));
    QCOMPARE(s.username, "alice");
    // Nothing was decoded into these two before, so they stay null; the datagram's own settings
    // for them are not sent in the short format.
    QVERIFY(s.wlanMAC.isNull());
    QVERIFY(s.scanReport.isNull());
}

void tst_RouterStatus::stationCountZero()
{
    RouterStatus s;
    QVERIFY(s.decode(everyFieldSetDatagram().toByteArray()));
    QVERIFY(!s.scanReport.isEmpty());

    // The list itself is left in place; only the count says there is nothing.
    QVERIFY(s.decode(patched(everyFieldSetDatagram().toByteArray(), 157, hex("0000"))));
    QVERIFY(s.scanReport.isEmpty());
    QCOMPARE(s.wlanMAC, "0a:0b:0c:0d:0e:0f");
}

// These tests need no event loop and no application object, so none is created.
QTEST_APPLESS_MAIN(tst_RouterStatus)
#include "tst_routerstatus.moc"
