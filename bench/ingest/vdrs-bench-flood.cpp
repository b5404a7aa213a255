// vdrs-bench-flood: floods 127.0.0.1 with valid version 0x0301 status datagrams for a fixed count
// and prints "sent <count> seconds <duration>".

#include "floodsender.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int BadArguments = 2;
constexpr int DistinctDatagrams = 16;

// Never returns, so callers can go on with their values after the check without an error path of
// their own.
[[noreturn]] void failArguments(const QString &message)
{
    std::fprintf(stderr, "vdrs-bench-flood: %s\n", qPrintable(message));
    std::exit(BadArguments);
}

// Reads an option's value, or its default when it is not given, through the same check. Text that
// is no whole number, or one too large for 64 bits, clears ok; both limits are themselves allowed.
qint64 numberOption(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 min,
                    qint64 max)
{
    bool ok = false;
    const qint64 value = parser.value(option).toLongLong(&ok);
    if (!ok || value < min || value > max)
        failArguments(QStringLiteral("--%1 expects a whole number from %2 to %3")
                          .arg(option.names().constFirst())
                          .arg(min)
                          .arg(max));
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Floods 127.0.0.1 with valid version 0x0301 status datagrams."));
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Datagrams to send (default 1000000)."),
                                         QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"), QStringLiteral("Datagrams per second, 0 for unpaced (default 0)."),
        QStringLiteral("hz"), QStringLiteral("0"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Destination port (default 26585)."),
                                        QStringLiteral("port"), QStringLiteral("26585"));
    const QCommandLineOption stationsOption(
        QStringLiteral("stations"), QStringLiteral("Scan stations per datagram (default 16)."),
        QStringLiteral("n"), QStringLiteral("16"));
    parser.addOptions({countOption, rateOption, portOption, stationsOption});
    // Uses parse() and not process(), which would report errors and exit by itself. That way a bad
    // option leaves through failArguments() with this program's exit code, but help has to be
    // handled by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        failArguments(parser.errorText());
    // Looked at before the stray arguments and the numbers, so --help together with a bad number
    // still prints the help.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return EXIT_SUCCESS;
    }
    // A word without its option, such as a bare 5000, would otherwise go unnoticed and the default
    // count would be used.
    if (!parser.positionalArguments().isEmpty())
        failArguments(QStringLiteral("unexpected argument '%1'")
                          .arg(parser.positionalArguments().constFirst()));

    const qint64 count = numberOption(parser, countOption, 1, qint64(1) << 40);
    const qint64 rate = numberOption(parser, rateOption, 0, 100000000);
    // The upper limit of 65535 is what keeps the cast to 16 bits from losing anything; widen one
    // only with the other.
    const auto port = quint16(numberOption(parser, portOption, 1, 65535));
    const int stations = int(numberOption(parser, stationsOption, 0, 16));

    const FloodSender::Result result
        = FloodSender::send(FloodSender::makeDatagrams(stations, DistinctDatagrams), 0x7F000001,
                            port, count, double(rate));
    // A negative count signals failure. perror reads errno, so no other call should come between
    // send() and this report.
    if (result.sent < 0) {
        std::perror("vdrs-bench-flood: socket");
        return EXIT_FAILURE;
    }
    std::printf("sent %lld seconds %.6f\n", static_cast<long long>(result.sent),
                double(result.nanoseconds) / 1e9);
    return EXIT_SUCCESS;
}
