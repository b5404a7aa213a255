/*
 * Turns a tool's arguments into usable values or an immediate exit. The help option is registered
 * first and handed to the parsing step, and counts are read only after that, since a parser holds
 * no values before it has parsed. Rejections all end in the same function, which keeps message
 * form and exit code alike.
 */
#include "commandline.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace CommandLine {

QCommandLineOption addHelpOption(QCommandLineParser &parser)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    return help;
}

void parseOrExit(QCommandLineParser &parser, const QCommandLineOption &helpOption)
{
    // parse() only reports an error, whereas process() would print and exit with a code of its
    // own.
    if (!parser.parse(QCoreApplication::arguments()))
        fail(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(EXIT_SUCCESS);
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'")
                 .arg(parser.positionalArguments().constFirst()));
}

quint64 positiveCount(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    // 0 means the option was absent, which is unambiguous because a given 0 is refused below.
    if (!parser.isSet(option))
        return 0;
    bool ok = false;
    const quint64 count = parser.value(option).toULongLong(&ok);
    if (!ok || count == 0)
        fail(QStringLiteral("--%1 expects a whole number above 0, not '%2'")
                 .arg(option.names().constFirst(), parser.value(option)));
    return count;
}

void fail(const QString &message)
{
    const QByteArray name = QCoreApplication::applicationName().toLocal8Bit();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.constData(),
                 qPrintable(message), name.constData());
    std::exit(BadArguments);
}

} // namespace CommandLine
