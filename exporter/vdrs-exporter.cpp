// vdrs-exporter: serves the status of the routers that send datagrams to Prometheus and, when
// asked, publishes it to Home Assistant over MQTT.

#include "commandline.h"
#include "exporter.h"
#include "exporteroptions.h"
#include "terminationsignals.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vdrs-exporter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VDRS_VERSION));

    const ExporterOptions options = ExporterOptions::parse(QCoreApplication::arguments());
    switch (options.action) {
    case ExporterOptions::Action::Fail:
        CommandLine::fail(options.text);
    case ExporterOptions::Action::Help:
    case ExporterOptions::Action::Version:
        std::fputs(qPrintable(options.text), stdout);
        return EXIT_SUCCESS;
    case ExporterOptions::Action::Run:
        break;
    }

    // Before the ports are bound, so that a stop asked for as soon as they are is still a clean
    // one.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app,
                     &QCoreApplication::quit);

    Exporter exporter(options);
    if (!exporter.start()) {
        std::fprintf(stderr, "vdrs-exporter: %s\n", qPrintable(exporter.errorString()));
        return EXIT_FAILURE;
    }
    for (const QString &note : exporter.notes())
        std::fprintf(stderr, "vdrs-exporter: %s\n", qPrintable(note));
    std::fprintf(stderr, "vdrs-exporter: serving metrics at %s on %s, datagrams on UDP port %u\n",
                 options.telemetryPath.c_str(),
                 qPrintable(exporter.webAddresses().join(QStringLiteral(", "))),
                 unsigned(exporter.routerPort()));
    const int exitCode = app.exec();
    exporter.stop();
    return exitCode;
}
