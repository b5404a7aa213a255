// vdrs-dump: prints the router status datagrams it receives, for a machine without a display.

#include "commandline.h"
#include "routerstatus.h"
#include "statusport.h"
#include "statusprinter.h"
#include "statusreceiver.h"
#include "terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Listens on a UDP port and prints each accepted status datagram to stdout as one line, either for
// people or as JSON. main() checks the options, starts the receiver and then leaves the work to
// the event loop, where the handlers update the counters, the shared record and the output.
// Messages and the final totals go to stderr, so stdout carries just the records.
void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Stdout into a pipe or file is normally block-buffered; without the flush a reader would get
    // the lines late and in batches.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vdrs-dump"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the router status datagrams arriving by UDP, one line each; "
                       "on exit, how many were rejected."));
    const QCommandLineOption helpOption = CommandLine::addHelpOption(parser);
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("UDP port to listen on, on every IPv4 address (default: %1); 0 "
                       "picks a free one.")
            .arg(STATUS_PORT),
        QStringLiteral("port"), QString::number(STATUS_PORT));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Exit after <n> accepted datagrams."),
                                         QStringLiteral("n"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON object per line."));
    parser.addOptions({portOption, countOption, jsonOption});

    CommandLine::parseOrExit(parser, helpOption);

    bool ok = false;
    // Text that is no number, a negative number or one above 65535, such as 65536, clears ok; 0
    // passes.
    const quint16 port = parser.value(portOption).toUShort(&ok);
    if (!ok)
        CommandLine::fail(QStringLiteral("--port expects a port from 0 to 65535, not '%1'")
                              .arg(parser.value(portOption)));
    const quint64 count = CommandLine::positiveCount(parser, countOption);
    const bool json = parser.isSet(jsonOption);

    StatusReceiver receiver;
    if (!receiver.listen(QHostAddress::AnyIPv4, port)) {
        std::fprintf(stderr, "vdrs-dump: cannot listen on UDP port %u: %s\n", unsigned(port),
                     qPrintable(receiver.errorString()));
        return EXIT_FAILURE;
    }
    // Asks the receiver for its port, because with --port 0 the system picks one and the option's
    // value would print as 0.
    std::fprintf(stderr, "vdrs-dump: listening on UDP port %u\n", unsigned(receiver.localPort()));

    RouterStatus status;
    quint64 accepted = 0;
    quint64 rejected = 0;
    QObject::connect(&receiver, &StatusReceiver::rejected, &app, [&] { ++rejected; });
    QObject::connect(&receiver, &StatusReceiver::accepted, &app,
                     [&](const QHostAddress &, const CheckedDatagram &datagram) {
                         // One record is refilled for every datagram, so decoding has to come
                         // before the printing that reads it.
                         status.decode(datagram);
                         ++accepted;
                         printLine(json ? StatusPrinter::json(datagram.version(), status)
                                        : StatusPrinter::line(datagram.version(), status).toUtf8());
                         // A count of 0 means no limit. With --count 3 the third accepted datagram
                         // is still printed, then the run ends; rejected ones don't count. The
                         // receiver is stopped first, as quit() takes effect only once control is
                         // back in the event loop.
                         if (count != 0 && accepted >= count) {
                             receiver.stop();
                             QCoreApplication::quit();
                         }
                     });

    TerminationSignals terminationSignals;
    // Ending through quit() lets exec() return, so the totals below are printed after a
    // termination signal too.
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app,
                     &QCoreApplication::quit);

    const int result = app.exec();
    std::fprintf(stderr, "vdrs-dump: %llu datagrams accepted, %llu rejected\n",
                 static_cast<unsigned long long>(accepted),
                 static_cast<unsigned long long>(rejected));
    return result;
}
