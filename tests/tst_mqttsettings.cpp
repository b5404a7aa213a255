/*
 * Checks how MQTT command-line options become settings, and which inputs are refused with which
 * message. The tests go through one helper that parses a list of arguments in memory and returns
 * either settings or nothing plus an error text. Most cases come from data tables: a function
 * ending in _data fills rows, and Qt Test runs the function of the same name once per row. The
 * password cases also put a real file in a credentials directory and pass a made-up environment,
 * so the process's own environment stays unchanged.
 */
#include "credentialsdirectory.h"
#include "mqttsettings.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>
#include <QtTest>

using namespace std::chrono_literals;

// Qt Test finds the private slots through the meta-object and pairs them by name, so renaming a
// test means renaming its _data slot too.
class tst_MqttSettings : public QObject
{
    Q_OBJECT

private slots:
    void brokerAddress_data();
    void brokerAddress();
    void badArguments_data();
    void badArguments();
    void offWithoutBroker();
    void interval_data();
    void interval();
    void passwordFile_data();
    void passwordFile();

private:
    // Parses the arguments as the exporter does.
    static std::optional<MqttSettings> read(const QStringList &arguments, QString *error,
                                            const QProcessEnvironment &environment
                                            = QProcessEnvironment());
};

// Returns nullopt both when the parser refuses the arguments and when the options do, so callers
// need the error text to tell which check failed. The default environment is empty, which keeps
// variables set on the test machine out of the result.
std::optional<MqttSettings> tst_MqttSettings::read(const QStringList &arguments, QString *error,
                                                   const QProcessEnvironment &environment)
{
    QCommandLineParser parser;
    MqttOptions options;
    // The options must be registered before parsing, or the parser would report them as unknown.
    options.addTo(parser);
    // The parser takes the first element as the program name, so without it the first real
    // argument would be skipped. parse() returns false on bad input, where process() would end the
    // test program.
    if (!parser.parse(QStringList {QStringLiteral("vdrs-exporter")} + arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    return options.read(parser, environment, error);
}

void tst_MqttSettings::brokerAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain, default port") << "mqtt://broker.lan"
                                         << "broker.lan" << 1883 << false;
    QTest::newRow("TLS, default port") << "mqtts://broker.lan"
                                       << "broker.lan" << 8883 << true;
    QTest::newRow("own port") << "mqtt://10.0.0.2:11883"
                              << "10.0.0.2" << 11883 << false;
    // The brackets belong to the URL syntax, so the expected host is the bare address fd00::2, and
    // 8884 after the bracket is the port.
    QTest::newRow("IPv6") << "mqtts://[fd00::2]:8884"
                          << "fd00::2" << 8884 << true;
    // A lone slash is accepted as no path, while /x is refused in badArguments_data().
    QTest::newRow("trailing slash") << "mqtt://broker.lan/"
                                    << "broker.lan" << 1883 << false;
}

void tst_MqttSettings::brokerAddress()
{
    QFETCH(QString, url);
    QString error;
    const std::optional<MqttSettings> settings
        = read({QStringLiteral("--mqtt.broker"), url}, &error);
    QVERIFY2(settings, qPrintable(error));
    // QTEST compares with the column of that name in the current row.
    QTEST(settings->host, "host");
    QTEST(settings->port, "port");
    QTEST(settings->tls, "tls");
    // The broker is the sole option given, so these four values are the defaults. Changing a
    // default means changing it here.
    QCOMPARE(settings->topicPrefix, QStringLiteral("vdrs"));
    QCOMPARE(settings->discoveryPrefix, QStringLiteral("homeassistant"));
    QCOMPARE(settings->connectedState, QStringLiteral("verbunden"));
    QCOMPARE(settings->interval, 10s);
}

// The second column holds a fragment of the expected message, which shows that the intended check
// refused the arguments and not some other one.
void tst_MqttSettings::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString broker = QStringLiteral("--mqtt.broker=mqtt://broker.lan");
    QTest::newRow("http scheme") << QStringList {"--mqtt.broker=http://broker.lan"}
                                 << "--mqtt.broker expects";
    QTest::newRow("no scheme") << QStringList {"--mqtt.broker=broker.lan:1883"}
                               << "--mqtt.broker expects";
    QTest::newRow("no host") << QStringList {"--mqtt.broker=mqtt://:1883"}
                             << "--mqtt.broker expects";
    // A password in the URL would be an argument, which every user of the machine can read.
    QTest::newRow("password in the URL")
        << QStringList {"--mqtt.broker=mqtt://u:pw@broker.lan"} << "--mqtt.broker expects";
    QTest::newRow("path") << QStringList {"--mqtt.broker=mqtt://broker.lan/x"}
                          << "--mqtt.broker expects";
    // Both ends of the port range are refused, but with different texts: 0 has to mention the
    // port, 65536 gets the general message about the broker URL.
    QTest::newRow("port 0") << QStringList {"--mqtt.broker=mqtt://broker.lan:0"} << "port";
    QTest::newRow("port too big") << QStringList {"--mqtt.broker=mqtt://broker.lan:65536"}
                                  << "--mqtt.broker expects";
    QTest::newRow("CA file without TLS")
        << QStringList {broker, "--mqtt.ca-file=/etc/hostname"} << "needs an mqtts://";
    QTest::newRow("missing CA file")
        << QStringList {"--mqtt.broker=mqtts://broker.lan", "--mqtt.ca-file=/nonexistent/ca.crt"}
        << "no such file";
    QTest::newRow("password without user")
        << QStringList {broker, "--mqtt.password-file=/etc/hostname"} << "needs --mqtt.username";
    QTest::newRow("wildcard in topic prefix")
        << QStringList {broker, "--mqtt.topic-prefix=vdrs/#"} << "--mqtt.topic-prefix expects";
    QTest::newRow("empty discovery prefix")
        << QStringList {broker, "--mqtt.discovery-prefix="} << "--mqtt.discovery-prefix expects";
    QTest::newRow("trailing slash in prefix")
        << QStringList {broker, "--mqtt.topic-prefix=vdrs/"} << "--mqtt.topic-prefix expects";
    QTest::newRow("option without broker")
        << QStringList {"--mqtt.username=me"} << "--mqtt.username needs --mqtt.broker";
}

void tst_MqttSettings::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!read(arguments, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void tst_MqttSettings::offWithoutBroker()
{
    // Starts with old text to show that read() clears it. No broker means MQTT is off, which is no
    // error: callers tell the two apart by the empty error text.
    QString error = QStringLiteral("left over");
    QVERIFY(!read({}, &error));
    QVERIFY(error.isEmpty());
}

void tst_MqttSettings::interval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("milliseconds"); // -1: rejected
    QTest::newRow("seconds") << "10s" << qint64(10000);
    QTest::newRow("bare number is seconds") << "30" << qint64(30000);
    QTest::newRow("milliseconds") << "500ms" << qint64(500);
    QTest::newRow("minutes") << "2m" << qint64(120000);
    QTest::newRow("hours") << "1h" << qint64(3600000);
    QTest::newRow("zero: every datagram") << "0s" << qint64(0);
    QTest::newRow("negative") << "-5s" << qint64(-1);
    QTest::newRow("unknown unit") << "5d" << qint64(-1);
    QTest::newRow("fraction") << "1.5s" << qint64(1500);
    // The upper limit includes a full day: 24h is 86400000 ms and passes, while 1441m is 86460000
    // ms, one minute more, and is refused.
    QTest::newRow("a day") << "24h" << qint64(86400000);
    QTest::newRow("over a day") << "1441m" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void tst_MqttSettings::interval()
{
    QFETCH(QString, text);
    QFETCH(qint64, milliseconds);
    QString error;
    const std::optional<MqttSettings> settings = read(
        {QStringLiteral("--mqtt.broker=mqtt://b"), QStringLiteral("--mqtt.interval=") + text},
        &error);
    // Zero is a valid interval, so just negative values mark a rejection.
    if (milliseconds < 0) {
        QVERIFY(!settings);
        QVERIFY2(error.contains(QLatin1String("--mqtt.interval")), qPrintable(error));
        return;
    }
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->interval.count(), milliseconds);
}

void tst_MqttSettings::passwordFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("inCredentialsDirectory");
    QTest::addColumn<QByteArray>("password"); // null: rejected
    QTest::newRow("line break dropped")
        << QByteArray("pw \"x\"\\\n") << false << QByteArray("pw \"x\"\\");
    QTest::newRow("CR LF dropped") << QByteArray("pw\r\n") << false << QByteArray("pw");
    QTest::newRow("no line break") << QByteArray("pw") << false << QByteArray("pw");
    QTest::newRow("relative name in $CREDENTIALS_DIRECTORY")
        << QByteArray("pw\n") << true << QByteArray("pw");
    // QByteArray() is null, unlike QByteArray(""), so a row for an empty but accepted password
    // would still be distinguishable from a rejection.
    QTest::newRow("two lines") << QByteArray("pw\nmore\n") << false << QByteArray();
}

void tst_MqttSettings::passwordFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, inCredentialsDirectory);
    QFETCH(QByteArray, password);

    CredentialsDirectory credentials;
    QVERIFY(credentials.write(QStringLiteral("mqtt-password"), contents));

    QProcessEnvironment environment;
    QString name = credentials.filePath(QStringLiteral("mqtt-password"));
    // The bare name replaces the full path, so the file has to be found through the variable.
    if (inCredentialsDirectory) {
        environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
        name = QStringLiteral("mqtt-password");
    }
    QString error;
    // The user name is needed because a password file without one is refused.
    const std::optional<MqttSettings> settings
        = read({QStringLiteral("--mqtt.broker=mqtt://b"), QStringLiteral("--mqtt.username=u"),
                QStringLiteral("--mqtt.password-file=") + name},
               &error, environment);
    if (password.isNull()) {
        QVERIFY(!settings);
        // The message names the file, never its contents.
        QVERIFY2(error.contains(QLatin1String("mqtt-password")), qPrintable(error));
        // The word "more" is the second line of the refused file, so finding it in the message
        // would mean that file contents leaked.
        QVERIFY2(!error.contains(QLatin1String("more")), qPrintable(error));
        return;
    }
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->password, password);
}

// Creates no application object; the tests hand their arguments to the parser directly and need
// none.
QTEST_APPLESS_MAIN(tst_MqttSettings)
#include "tst_mqttsettings.moc"
