/*
 * Runs the command-line tools as real processes and checks what they print and how they end.
 * startDump() brings up a dump on a free port; the tests then send it datagrams from the simulator
 * program or from a socket of their own and read its output. simulatorToDump() repeats the
 * simulator in this process with the same seed to know what must be printed. The remaining helpers
 * turn --help text and roff pages into maps of options, so that manPageAgreesWithHelp() can
 * compare them.
 */
#include "childprocess.h"
#include "routersimulator.h"
#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusprinter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

namespace {

// The paths are macros that the build has to define as string literals.
const QString SimPath = QStringLiteral(VDRS_SIM);
const QString DumpPath = QStringLiteral(VDRS_DUMP);
const QString ManDir = QStringLiteral(VDRS_MAN_DIR);
// Milliseconds for each single wait, not for a whole test.
constexpr int Timeout = 10000;

// Starts vdrs-dump on a free port and returns the port once it listens, 0 on failure.
quint16 startDump(ChildProcess &dump, const QStringList &arguments)
{
    // Port 0 lets the system choose, so tests do not collide with a port in use; the number is
    // then read from the dump's own message.
    dump.start(DumpPath, arguments + QStringList {"--port", "0"});
    // waitForReadyRead() watches just the current read channel, so it must be standard error while
    // the message is awaited.
    dump.setReadChannel(QProcess::StandardError);
    QByteArray output;
    // The message may arrive in pieces, so reading goes on to a line feed. It also ends when
    // nothing comes within the timeout or the process has ended.
    while (!output.contains('\n') && dump.waitForReadyRead(Timeout))
        output += dump.readAllStandardError();
    // Back to standard output, for which the callers wait. The start message has been consumed, so
    // a later read of standard error does not see it.
    dump.setReadChannel(QProcess::StandardOutput);
    const QRegularExpressionMatch match
        = QRegularExpression("listening on UDP port (\\d+)\n").match(QString(output));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

// What the program prints for --help; empty where it did not end with 0 in time.
QString helpOf(const QString &program)
{
    QProcess process;
    process.start(program, {"--help"});
    if (!process.waitForFinished(Timeout) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<QByteArray> outputLines(QProcess &process)
{
    QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    // Text that ends in a line feed leaves an empty last piece. Empty output also splits into one
    // empty piece, and so gives no lines.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// An option as its synopsis ("--to host:port", "-h, --help") and the text that explains it.
using OptionTexts = QMap<QString, QString>;

// The options of a tool's --help output; an explanation may go on over several lines.
OptionTexts optionsOfHelp(const QString &help)
{
    OptionTexts options;
    QString current;
    // An option line is indented by two blanks, and two or more blanks end the synopsis. A single
    // blank stays inside it, as in "--rate <hz>".
    const QRegularExpression optionLine("^  (-\\S.*?)  +(.*)$");
    for (const QString &line : help.section(QLatin1String("Options:\n"), 1).split('\n')) {
        const QRegularExpressionMatch match = optionLine.match(line);
        if (match.hasMatch()) {
            // The angle brackets go because the manual page sets value names in a font instead:
            // "--rate <hz>" becomes the key "--rate hz".
            current = match.captured(1).remove('<').remove('>');
            options[current] = match.captured(2);
        } else if (!current.isEmpty()) {
            // A line that starts no option continues the last one. One blank joins the two, so a
            // phrase broken across lines reads as a whole again.
            options[current] += ' ' + line.trimmed();
        }
    }
    return options;
}

// The words of a roff request line; a double-quoted argument is one word.
QStringList roffArguments(const QString &text)
{
    QStringList arguments;
    // The first group is the inside of a quoted argument, the second a bare word: "a b" c gives
    // the two words a b and c.
    static const QRegularExpression argument("\"([^\"]*)\"|(\\S+)");
    // hasCaptured() also holds for an empty quoted argument, which therefore stays a word of its
    // own.
    for (const QRegularExpressionMatch &match : argument.globalMatch(text))
        arguments << (match.hasCaptured(1) ? match.captured(1) : match.captured(2));
    return arguments;
}

// A line of a manual page as it reads: font requests and escapes gone, arguments of the
// alternating-font requests (.BR, .BI ...) run together as roff does.
QString roffText(const QString &line)
{
    QString text = line;
    if (line.startsWith('.')) {
        const QString request = line.section(' ', 0, 0);
        const QStringList arguments = roffArguments(line.section(' ', 1));
        if (request.size() == 3 && QStringLiteral("BIR").contains(request.at(1)))
            text = arguments.join(QString());
        else if (request == QLatin1String(".B") || request == QLatin1String(".I"))
            text = arguments.join(' ');
        else
            return QString();
    }
    static const QRegularExpression fontEscape("\\\\f[BIPR]");
    // In roff a literal minus is written \-, so \fB\-\-count\fR becomes --count, as --help spells
    // it.
    return text.remove(fontEscape).replace(QLatin1String("\\-"), QLatin1String("-"));
}

// The options that the OPTIONS section of a manual page lists as tagged paragraphs; the
// paragraphs nested in one (.RS ... .RE) belong to its text.
OptionTexts optionsOfManPage(const QString &page)
{
    OptionTexts options;
    QString current;
    bool inOptions = false;
    // Set by a .TP line: the next line is then the tag, that is, the option's synopsis.
    bool tagFollows = false;
    // Nesting level of .RS blocks; tagged paragraphs count as options at level 0 alone.
    int depth = 0;
    for (const QString &line : page.split('\n')) {
        // Each section heading ends the option being read, so text of later sections is not added
        // to it.
        if (line.startsWith(QLatin1String(".SH"))) {
            inOptions = line == QLatin1String(".SH OPTIONS");
            current.clear();
        } else if (!inOptions) {
            continue;
        } else if (line == QLatin1String(".RS")) {
            ++depth;
        } else if (line == QLatin1String(".RE")) {
            --depth;
        } else if (line == QLatin1String(".TP") && depth == 0) {
            // A nested .TP falls through to the last branch, where it yields no text; its tag line
            // is then added to the option around it.
            tagFollows = true;
        } else if (tagFollows) {
            tagFollows = false;
            current = roffText(line);
            // Creates the entry even if no text follows, so that the option still appears among
            // the keys.
            options[current];
        } else if (!current.isEmpty() && !roffText(line).isEmpty()) {
            // Joined with single blanks as in optionsOfHelp(), so phrases from both sources can be
            // compared.
            options[current] += ' ' + roffText(line);
        }
    }
    return options;
}

} // namespace

class tst_SimDump : public QObject
{
    Q_OBJECT

private slots:
    void simulatorToDump_data();
    void simulatorToDump();
    void rejectedCountOnSignal_data();
    void rejectedCountOnSignal();
    void terminalGetsNoControls_data();
    void terminalGetsNoControls();
    void badArguments_data();
    void badArguments();
    void help_data();
    void help();
    void manPageAgreesWithHelp_data();
    void manPageAgreesWithHelp();
};

void tst_SimDump::simulatorToDump_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("json");

    // The rows differ in scenario, protocol and output form, so both datagram versions and both
    // printers are used.
    QTest::newRow("steady, readable lines") << "steady"
                                            << "0301" << 20.0 << 5 << false;
    QTest::newRow("busy, JSON") << "busy"
                                << "0301" << 50.0 << 12 << true;
    QTest::newRow("weak, 0201, JSON") << "weak"
                                      << "0201" << 50.0 << 12 << true;
    QTest::newRow("flaky, JSON") << "flaky"
                                 << "0301" << 50.0 << 12 << true;
}

void tst_SimDump::simulatorToDump()
{
    QFETCH(QString, scenario);
    QFETCH(QString, protocol);
    QFETCH(double, rate);
    QFETCH(int, count);
    QFETCH(bool, json);

    // Shared by the simulator process and the one in this test, which must produce the same
    // sequence.
    const quint32 seed = 4242;
    ChildProcess dump;
    QStringList dumpArguments {"--count", QString::number(count)};
    if (json)
        dumpArguments << "--json";
    // The dump must listen before the simulator starts: UDP does not keep datagrams for a port
    // that nobody has bound yet.
    const quint16 port = startDump(dump, dumpArguments);
    QVERIFY(port != 0);

    ChildProcess sim;
    // The simulator sends exactly as many datagrams as the dump waits for, so both end by
    // themselves. A lost one would show as a timeout of the dump.
    sim.start(SimPath,
              {"--to", QStringLiteral("127.0.0.1:%1").arg(port), "--count", QString::number(count),
               "--rate", QString::number(rate), "--seed", QString::number(seed), "--scenario",
               scenario, "--protocol", protocol});
    QVERIFY(sim.waitForFinished(Timeout));
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(dump.waitForFinished(Timeout));
    QCOMPARE(dump.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dump.exitCode(), 0);
    QVERIFY(dump.readAllStandardError().contains(
        QStringLiteral("%1 datagrams accepted, 0 rejected").arg(count).toLatin1()));

    // The same seed makes the same router; what the dump printed must be what it sent.
    const auto version
        = protocol == "0201" ? StatusDatagram::Version::V0201 : StatusDatagram::Version::V0301;
    // Scenario, version, seed and rate must equal the arguments given to the process. The optional
    // is dereferenced unchecked, so the data rows must use known scenario names.
    RouterSimulator simulator(*RouterSimulator::scenarioFromName(scenario), version, seed, rate);
    RouterStatus status;
    const QList<QByteArray> lines = outputLines(dump);
    QCOMPARE(lines.size(), count);
    for (const QByteArray &line : lines) {
        // next() moves the simulator on by one datagram, so it must be called once for each
        // printed line, in order.
        QVERIFY(status.decode(simulator.next().toByteArray()));
        const QByteArray expected = json ? StatusPrinter::json(quint16(version), status)
                                         : StatusPrinter::line(quint16(version), status).toUtf8();
        QCOMPARE(line, expected);
    }
}

void tst_SimDump::rejectedCountOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_SimDump::rejectedCountOnSignal()
{
    QFETCH(int, signalNumber);

    ChildProcess dump;
    const quint16 port = startDump(dump, {});
    QVERIFY(port != 0);

    QUdpSocket socket;
    StatusDatagram v0201;
    v0201.version = StatusDatagram::Version::V0201;
    // One byte more than a 0x0201 datagram has, which must be refused rather than cut.
    const QByteArray tooLong = v0201.toByteArray() + 'x';
    // Three to reject (empty, one byte, too long) and then a good one, whose printed line tells
    // that the others have been read.
    for (const QByteArray &datagram :
         {QByteArray(), QByteArray("x"), tooLong, StatusDatagram().toByteArray()}) {
        QCOMPARE(socket.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
    }
    // Loopback keeps the order, so once the good one is printed all four were read.
    QVERIFY(dump.waitForReadyRead(Timeout));
    // A default StatusDatagram has version 0x0301 and an empty user name.
    QVERIFY(dump.readAllStandardOutput().startsWith("0301 user \"\""));

    // The pid goes to kill() directly because the test needs SIGINT as well as SIGTERM.
    QCOMPARE(::kill(pid_t(dump.processId()), signalNumber), 0);
    QVERIFY(dump.waitForFinished(Timeout));
    // A process ended by the signal itself would count as a crash, so this shows that the dump
    // caught it and left in the normal way.
    QCOMPARE(dump.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dump.exitCode(), 0);
    // Compares all of standard error; that works because startDump() has already taken the start
    // message.
    QCOMPARE(dump.readAllStandardError(),
             QByteArray("vdrs-dump: 1 datagrams accepted, 3 rejected\n"));
}

void tst_SimDump::terminalGetsNoControls_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("state");

    QTest::newRow("escape that clears the screen in the user")
        << QByteArray("\x1b[2J\x1b[H") << QByteArray("up");
    QTest::newRow("title escape ended by BEL in the state")
        << QByteArray("x") << QByteArray("\x1b]0;pwn\x07");
    QTest::newRow("line feed and carriage return") << QByteArray("a\nb") << QByteArray("c\rd");
    // The literal is split because a hex escape takes as many hex digits as follow, and the 2
    // would become part of \x9b. C2 9B is U+009B in UTF-8.
    QTest::newRow("C1 control sequence introducer") << QByteArray("\xc2\x9b"
                                                                  "2J")
                                                    << QByteArray("up");
    // E2 80 AE is U+202E in UTF-8, which makes a terminal show the text after it from right to
    // left.
    QTest::newRow("right-to-left override") << QByteArray("x")
                                            << QByteArray("\xe2\x80\xae"
                                                          "nilno");
}

// What the router sends reaches the terminal only as printable characters, on one line; the JSON
// output keeps the texts exactly, escaped by JSON.
void tst_SimDump::terminalGetsNoControls()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, state);

    StatusDatagram d;
    d.version = StatusDatagram::Version::V0201;
    d.username = username;
    d.state = state;
    // A new dump for each output form, so neither sees a line of the other.
    for (const bool json : {false, true}) {
        ChildProcess dump;
        const quint16 port = startDump(dump, json ? QStringList {"--json"} : QStringList());
        QVERIFY(port != 0);
        QUdpSocket socket;
        QCOMPARE(socket.writeDatagram(d.toByteArray(), QHostAddress::LocalHost, port),
                 d.toByteArray().size());
        QByteArray output;
        // A line can come in several pieces; the loop ends at its line feed or when nothing more
        // arrives in time.
        while (!output.endsWith('\n') && dump.waitForReadyRead(Timeout))
            output += dump.readAllStandardOutput();
        // Started without --count, the dump would go on listening.
        dump.stop();

        QVERIFY(output.endsWith('\n'));
        // Takes off the one permitted line feed. Any other left in the text fails the check below,
        // which is how a second line would be noticed.
        output.chop(1);
        const QString text = QString::fromUtf8(output);
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Refuses the controls below 0x20, DEL, the C1 controls 0x80 to 0x9f and the direction
            // marks U+202A to U+202E.
            QVERIFY2(u >= 0x20 && u != 0x7f && !(u >= 0x80 && u <= 0x9f)
                         && !(u >= 0x202a && u <= 0x202e),
                     qPrintable(text));
        }
        if (json) {
            // Parsing undoes the JSON escapes, so the texts must equal what was sent, controls
            // included.
            const QJsonObject object = QJsonDocument::fromJson(output).object();
            QCOMPARE(object.value("username").toString(), QString::fromUtf8(username));
            QCOMPARE(object.value("state").toString(), QString::fromUtf8(state));
        } else {
            QVERIFY(text.startsWith(QStringLiteral("0201 user \"")));
        }
    }
}

void tst_SimDump::badArguments_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The two helpers add a row each for their program. The message is a fragment to be found in
    // the error text, not all of it.
    const auto sim = [](const char *tag, const QStringList &arguments, const char *message) {
        QTest::newRow(tag) << SimPath << arguments << QString(message);
    };
    const auto dump = [](const char *tag, const QStringList &arguments, const char *message) {
        QTest::newRow(tag) << DumpPath << arguments << QString(message);
    };
    // Starts with errors in the form of the command line; the rows after these have values that
    // are malformed or out of range.
    sim("sim: unknown option", {"--loud"}, "Unknown option 'loud'");
    sim("sim: positional argument", {"extra"}, "unexpected argument 'extra'");
    sim("sim: missing value", {"--rate"}, "Missing value after '--rate'");
    sim("sim: rate 0", {"--rate", "0"}, "--rate expects");
    sim("sim: negative rate", {"--rate", "-5"}, "--rate expects");
    sim("sim: rate not a number", {"--rate", "fast"}, "--rate expects");
    sim("sim: rate too high", {"--rate", "5000"}, "--rate expects");
    sim("sim: count 0", {"--count", "0"}, "--count expects");
    sim("sim: negative count", {"--count", "-1"}, "--count expects");
    sim("sim: protocol 0202", {"--protocol", "0202"}, "--protocol expects 0201 or 0301");
    sim("sim: unknown scenario", {"--scenario", "stormy"}, "--scenario expects steady");
    sim("sim: seed not a number", {"--seed", "abc"}, "--seed expects");
    // 4294967296 is 2^32, one more than a 32-bit unsigned seed can hold.
    sim("sim: seed too large", {"--seed", "4294967296"}, "--seed expects");
    sim("sim: no port", {"--to", "127.0.0.1"}, "--to expects HOST:PORT");
    sim("sim: port 0", {"--to", "127.0.0.1:0"}, "--to expects HOST:PORT");
    // 65536 is one above the highest port number.
    sim("sim: port too large", {"--to", "127.0.0.1:65536"}, "--to expects HOST:PORT");
    sim("sim: no host", {"--to", ":26585"}, "--to expects HOST:PORT");
    dump("dump: unknown option", {"--loud"}, "Unknown option 'loud'");
    dump("dump: positional argument", {"extra"}, "unexpected argument 'extra'");
    dump("dump: port too large", {"--port", "65536"}, "--port expects");
    dump("dump: port not a number", {"--port", "http"}, "--port expects");
    dump("dump: count 0", {"--count", "0"}, "--count expects");
    dump("dump: count not a number", {"--count", "many"}, "--count expects");
}

void tst_SimDump::badArguments()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(Timeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Wrong arguments end with 2, so a caller can tell them from success.
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    // The error must also point the user to --help.
    QVERIFY2(error.contains("--help"), qPrintable(error));
    // Errors belong on standard error; a program reading the output must not take them for data.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void tst_SimDump::help_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");

    // The texts are searched for as they stand, so value names keep their angle brackets here. The
    // address and the port number among them are not options but text that the help must also
    // mention.
    QTest::newRow("vdrs-sim")
        << SimPath
        << QStringList {"--to <host:port>",     "127.0.0.1:26585",   "--rate <hz>", "--count <n>",
                        "--protocol <version>", "--scenario <name>", "--seed <n>"};
    QTest::newRow("vdrs-dump") << DumpPath
                               << QStringList {"--port <port>", "26585", "--count <n>", "--json"};
}

void tst_SimDump::help()
{
    QFETCH(QString, program);
    QFETCH(QStringList, options);

    const QString text = helpOf(program);
    // helpOf() returns nothing on a crash, a timeout or an exit code other than 0, so this covers
    // those too.
    QVERIFY(!text.isEmpty());
    for (const QString &option : options)
        QVERIFY2(text.contains(option), qPrintable(option));
}

void tst_SimDump::manPageAgreesWithHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("manPage");

    QTest::newRow("vdrs-sim") << SimPath << "vdrs-sim.1";
    QTest::newRow("vdrs-dump") << DumpPath << "vdrs-dump.1";
    // The exporter is used in this table alone; the other tests do not start it.
    QTest::newRow("vdrs-exporter") << QStringLiteral(VDRS_EXPORTER) << "vdrs-exporter.1";
}

// Every option of --help has its paragraph in the manual page, with the same value name and
// default, and the page describes no option that the tool does not have.
void tst_SimDump::manPageAgreesWithHelp()
{
    QFETCH(QString, program);
    QFETCH(QString, manPage);

    // Both sides become maps from synopsis to explanation, so layout and line breaks no longer
    // matter.
    const OptionTexts help = optionsOfHelp(helpOf(program));
    QFile file(ManDir + '/' + manPage);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const OptionTexts manual = optionsOfManPage(QString::fromUtf8(file.readAll()));

    // Makes sure that the help was read at all: two empty maps would agree in the next check.
    QVERIFY(help.contains("-h, --help"));
    // A QMap keeps its keys sorted, so the page may list the options in another order. A key
    // includes the value name, so a differing name fails as well.
    QCOMPARE(manual.keys(), help.keys());
    // Finds a default such as "(default: 26585)". The page has to repeat it in the same words,
    // brackets included.
    static const QRegularExpression defaultValue("\\(default: [^)]*\\)");
    // Options whose help states no default are passed over; for them the equal keys are enough.
    for (auto option = help.cbegin(); option != help.cend(); ++option) {
        const QRegularExpressionMatch match = defaultValue.match(option.value());
        if (match.hasMatch())
            QVERIFY2(manual.value(option.key()).contains(match.captured()),
                     qPrintable(option.key() + ": " + match.captured()));
    }
}

// Supplies a QCoreApplication without a GUI for the processes and sockets that the tests use.
QTEST_GUILESS_MAIN(tst_SimDump)
#include "tst_simdump.moc"
