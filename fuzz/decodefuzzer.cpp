// libFuzzer entry point: feeds every input to RouterStatus::decode and aborts
// when the result breaks an invariant or differs from ReferenceDecoder.

#include "referencedecoder.h"
#include "routerstatus.h"
#include "sampledatagram.h"
#include "statusdatagram.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The record every input starts from: an accepted 0x0301 datagram with every field set, a scan
// report and a WLAN MAC, so that a rejected input or a 0x0201 datagram that touches them shows
// up. state is empty, which also checks null against empty.
RouterStatus startRecord()
{
    StatusDatagram datagram = everyFieldSetDatagram();
    datagram.state.clear();
    datagram.scan.append({QByteArray::fromHex("101112131415"), -80, -95, 0x8b, "other"});
    RouterStatus status;
    if (!status.decode(datagram.toByteArray()) || status.scanReport.isEmpty()
        || status.wlanMAC.isEmpty()) {
        fprintf(stderr, "the start record's datagram was not decoded\n");
        abort();
    }
    return status;
}

ReferenceDecoder::Record snapshot(const RouterStatus &s)
{
    return {s.buildNo,
            s.hwRev,
            s.username,
            s.state,
            s.uptime,
            s.totaltxbytes,
            s.totalrxbytes,
            s.unbilledtxbytes,
            s.unbilledrxbytes,
            s.opentxbytes,
            s.openrxbytes,
            s.currentTxRate,
            s.currentRxRate,
            s.ssid,
            s.bssid,
            s.channel,
            s.rssi,
            s.noise,
            s.rate,
            s.publicIP,
            s.wlanMAC,
            s.scanReport};
}

[[noreturn]] void fail(const char *what, const QString &decoded, const QString &expected)
{
    fprintf(stderr, "%s\n  decode:   \"%s\"\n  expected: \"%s\"\n", what, qUtf8Printable(decoded),
            qUtf8Printable(expected));
    abort();
}

template<typename T>
void expectEqual(const char *field, T decoded, T expected)
{
    if (decoded != expected)
        fail(field, QString::number(decoded), QString::number(expected));
}

QString describe(const QString &text)
{
    return text.isNull() ? QStringLiteral("<null>") : text;
}

// For a rejected datagram the record must be left exactly as it was, which
// includes a null text staying null and an empty one staying empty.
void expectEqual(const char *field, const QString &decoded, const QString &expected, bool exact)
{
    if (decoded != expected || (exact && decoded.isNull() != expected.isNull()))
        fail(field, describe(decoded), describe(expected));
}

void expectSameRecord(const ReferenceDecoder::Record &d, const ReferenceDecoder::Record &e,
                      bool exact)
{
    expectEqual("buildNo", d.buildNo, e.buildNo);
    expectEqual("hwRev", int(d.hwRev), int(e.hwRev));
    expectEqual("username", d.username, e.username, exact);
    expectEqual("state", d.state, e.state, exact);
    expectEqual("uptime", d.uptime, e.uptime);
    expectEqual("totaltxbytes", d.totaltxbytes, e.totaltxbytes);
    expectEqual("totalrxbytes", d.totalrxbytes, e.totalrxbytes);
    expectEqual("unbilledtxbytes", d.unbilledtxbytes, e.unbilledtxbytes);
    expectEqual("unbilledrxbytes", d.unbilledrxbytes, e.unbilledrxbytes);
    expectEqual("opentxbytes", d.opentxbytes, e.opentxbytes);
    expectEqual("openrxbytes", d.openrxbytes, e.openrxbytes);
    expectEqual("currentTxRate", d.currentTxRate, e.currentTxRate);
    expectEqual("currentRxRate", d.currentRxRate, e.currentRxRate);
    expectEqual("ssid", d.ssid, e.ssid, exact);
    expectEqual("bssid", d.bssid, e.bssid, exact);
    expectEqual("channel", d.channel, e.channel);
    expectEqual("rssi", d.rssi, e.rssi);
    expectEqual("noise", d.noise, e.noise);
    expectEqual("rate", d.rate, e.rate);
    expectEqual("publicIP", d.publicIP, e.publicIP, exact);
    expectEqual("wlanMAC", d.wlanMAC, e.wlanMAC, exact);
    expectEqual("scanReport", d.scanReport, e.scanReport, exact);
}

// A field of n bytes before UTF-8 decoding gives at most n UTF-16 units: a
// valid sequence never yields more units than bytes, an invalid byte one
// replacement character.
void expectText(const char *field, const QString &text, int maxBytes)
{
    if (text.size() > maxBytes || text.contains(QChar(0)))
        fail(field, text, QStringLiteral("at most %1 bytes, no NUL").arg(maxBytes));
}

// Header, empty line, column header and rule, then one row per station.
constexpr int ReportHeadLines = 4;

void expectReportShape(const QString &report)
{
    if (report.isEmpty())
        return;
    if (!report.endsWith(QLatin1Char('\n')))
        fail("scanReport does not end in a line feed", report, QString());
    for (const QChar c : report) {
        if (c != QLatin1Char('\n') && (c.unicode() < 0x20 || c.unicode() > 0x7f))
            fail("scanReport has a character outside 0x20..0x7F", report, QString());
    }
    const qsizetype rows = report.count(QLatin1Char('\n')) - ReportHeadLines;
    if (rows < 1 || rows > 16)
        fail("scanReport does not have 1 to 16 rows", report, QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const RouterStatus start = startRecord();

    // Raw data, not a copy: the decoder then sees exactly the fuzzer's
    // allocation, and a read one byte past its end is caught.
    const QByteArray datagram
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    RouterStatus status = start;
    const bool accepted = status.decode(datagram);

    ReferenceDecoder::Record expected = snapshot(start);
    const bool expectAccepted = ReferenceDecoder::decode(data, size, expected);
    if (accepted != expectAccepted) {
        fail("accepted", QString::number(accepted), QString::number(expectAccepted));
    }

    if (accepted) {
        expectText("username", status.username, 16);
        expectText("state", status.state, 16);
        expectText("ssid", status.ssid, 32);
        expectReportShape(status.scanReport);
    }
    expectSameRecord(snapshot(status), expected, !accepted);
    return 0;
}
