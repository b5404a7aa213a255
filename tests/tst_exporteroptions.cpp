/*
 * Checks the command line parser on its own, without starting the exporter. Each test hands
 * parse() a list that begins with the program name, then compares the action and the fields of the
 * result. Errors and help come back as an action with a text instead of ending the process, which
 * is what lets them be tested here. Two tables hold most of the cases: arguments with the settings
 * they lead to, and arguments to be refused with a word the message must contain.
 */
#include "exporteroptions.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The addresses to serve HTTP on as text, marking those left to the kernel's IPv6.
QStringList shown(const QList<WebAddress> &addresses)
{
    // As text, whole lists can be compared in order and a failure prints them readably. The mark
    // makes the flag part of the comparison.
    QStringList result;
    for (const WebAddress &address : addresses)
        result << address.toString() + (address.ipv6Optional ? " (IPv6 optional)" : "");
    return result;
}

} // namespace

class tst_ExporterOptions : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void webConfigFileFound_data();
    void webConfigFileFound();
    void helpNamesTheMetrics();
};

void tst_ExporterOptions::defaults()
{
    const ExporterOptions options = ExporterOptions::parse({"vdrs-exporter"});
    QCOMPARE(options.action, ExporterOptions::Action::Run);
    // Without any option there is a single web address, the IPv6 wildcard, marked as one that may
    // be missing.
    QCOMPARE(shown(options.webListenAddresses), QStringList({"[::]:26586 (IPv6 optional)"}));
    QCOMPARE(options.telemetryPath, std::string("/metrics"));
    QCOMPARE(options.routerAddress, QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(options.routerPort, quint16(26585));
    QCOMPARE(options.maxRouters, 64);
    // The limit is kept in milliseconds and the literal is in seconds. The operator converts
    // between the two, while QCOMPARE wants both sides of one type.
    QVERIFY(options.collector.staleAfter == 30s);
    QCOMPARE(options.collector.scan, MetricsCollector::ScanMetrics::Count);
    QCOMPARE(options.collector.user, false);
    QCOMPARE(options.webConfigFile, QString());
}

// Each row sets one option and still states all the results, so a row also shows that the other
// settings keep their defaults.
void tst_ExporterOptions::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("web");
    QTest::addColumn<QString>("router");
    QTest::addColumn<qint64>("staleMs");

    const QStringList defaultWeb {"[::]:26586 (IPv6 optional)"};
    // Covers both spellings, value as the next argument and value after an equals sign. Repeating
    // the option adds an address, in the order given, and replaces the default.
    QTest::newRow("web addresses repeated")
        << QStringList {"--web.listen-address", "127.0.0.1:9", "--web.listen-address=[::1]:10"}
        << QStringList {"127.0.0.1:9", "[::1]:10"} << "0.0.0.0:26585" << qint64(30000);
    // A port without a host means the same wildcard as the default, not IPv4 alone.
    QTest::newRow("web on every address of one port")
        << QStringList {"--web.listen-address", ":9100"}
        << QStringList {"[::]:9100 (IPv6 optional)"} << "0.0.0.0:26585" << qint64(30000);
    // One name becomes two addresses, of which just the IPv6 one may be missing.
    QTest::newRow("web on localhost") << QStringList {"--web.listen-address", "localhost:80"}
                                      << QStringList {"127.0.0.1:80", "[::1]:80 (IPv6 optional)"}
                                      << "0.0.0.0:26585" << qint64(30000);
    QTest::newRow("router on IPv4 and IPv6") << QStringList {"--router.listen-address", "[::]:5000"}
                                             << defaultWeb << "any:5000" << qint64(30000);
    QTest::newRow("router on one address") << QStringList {"--router.listen-address", "192.0.2.1:1"}
                                           << defaultWeb << "192.0.2.1:1" << qint64(30000);
    QTest::newRow("stale after 2m") << QStringList {"--router.stale-after", "2m"} << defaultWeb
                                    << "0.0.0.0:26585" << qint64(120000);
    QTest::newRow("stale after 250ms") << QStringList {"--router.stale-after", "250ms"}
                                       << defaultWeb << "0.0.0.0:26585" << qint64(250);
    // A number without a unit counts as seconds and may have a fraction: 1.5 becomes 1500 ms.
    QTest::newRow("stale after 1.5 (seconds)") << QStringList {"--router.stale-after", "1.5"}
                                               << defaultWeb << "0.0.0.0:26585" << qint64(1500);
    QTest::newRow("stale after 1h") << QStringList {"--router.stale-after", "1h"} << defaultWeb
                                    << "0.0.0.0:26585" << qint64(3600000);
}

void tst_ExporterOptions::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, web);
    QFETCH(QString, router);
    QFETCH(qint64, staleMs);

    const ExporterOptions options
        = ExporterOptions::parse(QStringList("vdrs-exporter") + arguments);
    QCOMPARE(options.action, ExporterOptions::Action::Run);
    QCOMPARE(shown(options.webListenAddresses), web);
    const QString routerAddress = options.routerAddress == QHostAddress(QHostAddress::Any)
        ? QStringLiteral("any")
        : options.routerAddress.toString();
    QCOMPARE(routerAddress + ':' + QString::number(options.routerPort), router);
    QCOMPARE(qint64(options.collector.staleAfter.count()), staleMs);
}

void tst_ExporterOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    // Option names are searched for without dashes in this row and in the last one, so the message
    // is free to leave them out.
    QTest::newRow("unknown option") << QStringList {"--web.listen"} << "web.listen";
    QTest::newRow("positional argument") << QStringList {"metrics"} << "metrics";
    QTest::newRow("web port missing")
        << QStringList {"--web.listen-address", "127.0.0.1"} << "--web.listen-address";
    // One above 65535, the highest port there is.
    QTest::newRow("web port too large")
        << QStringList {"--web.listen-address", ":65536"} << "--web.listen-address";
    // localhost is accepted above, but other host names are not looked up.
    QTest::newRow("web host name")
        << QStringList {"--web.listen-address", "example.org:80"} << "example.org:80";
    // Without brackets the colon before the port cannot be told from those of the address.
    QTest::newRow("web IPv6 without brackets")
        << QStringList {"--web.listen-address", "::1:80"} << "--web.listen-address";
    QTest::newRow("web address injects a second port")
        << QStringList {"--web.listen-address", "127.0.0.1:80,9999"} << "--web.listen-address";
    QTest::newRow("path without slash")
        << QStringList {"--web.telemetry-path", "metrics"} << "--web.telemetry-path";
    QTest::newRow("path with blank")
        << QStringList {"--web.telemetry-path", "/a b"} << "--web.telemetry-path";
    QTest::newRow("web config file empty")
        << QStringList {"--web.config.file="} << "--web.config.file";
    QTest::newRow("router address not an address")
        << QStringList {"--router.listen-address", "router:26585"} << "--router.listen-address";
    QTest::newRow("router port missing")
        << QStringList {"--router.listen-address", "0.0.0.0"} << "--router.listen-address";
    // Hours are the largest unit among the accepted rows; days are refused rather than read as
    // another unit.
    QTest::newRow("stale unit unknown")
        << QStringList {"--router.stale-after", "30d"} << "--router.stale-after";
    // Zero is refused like a negative time: every router would be stale at once.
    QTest::newRow("stale zero") << QStringList {"--router.stale-after", "0s"}
                                << "--router.stale-after";
    QTest::newRow("stale negative")
        << QStringList {"--router.stale-after", "-5s"} << "--router.stale-after";
    QTest::newRow("max zero") << QStringList {"--router.max", "0"} << "--router.max";
    QTest::newRow("max huge") << QStringList {"--router.max", "1000000"} << "--router.max";
    QTest::newRow("max not a number") << QStringList {"--router.max", "many"} << "--router.max";
    QTest::newRow("scan mode unknown")
        << QStringList {"--collector.scan", "all"} << "--collector.scan";
    QTest::newRow("value missing") << QStringList {"--router.max"} << "router.max";
}

void tst_ExporterOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    const ExporterOptions options
        = ExporterOptions::parse(QStringList("vdrs-exporter") + arguments);
    // Being refused is not enough: the message must also name the option or value at fault, and it
    // is printed if it does not.
    QCOMPARE(options.action, ExporterOptions::Action::Fail);
    QVERIFY2(options.text.contains(named), qPrintable(options.text));
}

void tst_ExporterOptions::webConfigFileFound_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QString>("found");

    QTest::newRow("relative") << "web.yml" << QByteArray() << "web.yml";
    // A relative name is joined to the directory: web.yml becomes /run/credentials/x/web.yml. An
    // absolute path stays as it is. Parsing has to succeed without these files being there, since
    // the test creates none.
    QTest::newRow("relative, from systemd's credentials")
        << "web.yml" << QByteArray("/run/credentials/x") << "/run/credentials/x/web.yml";
    QTest::newRow("absolute, credentials or not")
        << "/etc/web.yml" << QByteArray("/run/credentials/x") << "/etc/web.yml";
}

void tst_ExporterOptions::webConfigFileFound()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, credentials);
    QFETCH(QString, found);

    // The variable belongs to the whole process and would reach later rows. It is put back before
    // the comparisons because a failing QCOMPARE returns from the function at once.
    const QByteArray saved = qgetenv("CREDENTIALS_DIRECTORY");
    qputenv("CREDENTIALS_DIRECTORY", credentials);
    const ExporterOptions options
        = ExporterOptions::parse({"vdrs-exporter", "--web.config.file", file});
    qputenv("CREDENTIALS_DIRECTORY", saved);
    QCOMPARE(options.action, ExporterOptions::Action::Run);
    QCOMPARE(options.webConfigFile, found);
}

void tst_ExporterOptions::helpNamesTheMetrics()
{
    const ExporterOptions options = ExporterOptions::parse({"vdrs-exporter", "--help"});
    QCOMPARE(options.action, ExporterOptions::Action::Help);
    // The help has to name metrics as well as options, so renaming either without the help text
    // fails here. The text searched for doubles as the failure message and shows which one is
    // missing.
    for (const char *text :
         {"--web.listen-address", "--web.telemetry-path", "--web.config.file",
          "--router.listen-address", "--router.stale-after", "--router.max", "--collector.user",
          "--collector.scan", "--version", "vdrs_billing_receive_bytes_total",
          "vdrs_wlan_link_rate_bytes_per_second", "too_many_routers", "2^53"})
        QVERIFY2(options.text.contains(QLatin1String(text)), text);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_ExporterOptions)
#include "tst_exporteroptions.moc"
