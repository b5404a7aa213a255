/*
 * Turns command line text into checked values. A tool adds its options and the help option to a
 * parser, passes it to parseOrExit() and only then reads values from it. Parse errors and bad
 * counts end the program through fail(), while duration() returns nothing and leaves the answer to
 * its caller.
 */
#include "commandline.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace CommandLine {

std::optional<std::chrono::milliseconds> duration(const QString &text,
                                                  std::chrono::milliseconds max)
{
    // Has no place for a sign, and a point needs digits on both sides, so "-1s", "1." and ".5s" do
    // not match.
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)(ms|s|m|h)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Empty for a bare number, which then takes the last branch. "1.5m" gives 1.5 times 60,000,
    // that is 90,000 ms.
    const QString unit = match.captured(2);
    const double factor = unit == QLatin1String("ms") ? 1
        : unit == QLatin1String("m")                  ? 60'000
        : unit == QLatin1String("h")                  ? 3'600'000
                                                      : 1000;
    // Compared as a double first, so that no number of digits can overflow the conversion.
    const double milliseconds = match.captured(1).toDouble() * factor;
    // Written as a negation so that a value that is not a number would be refused too. Exactly max
    // still passes.
    if (!(milliseconds <= double(max.count())))
        return std::nullopt;
    return std::chrono::milliseconds(qint64(milliseconds));
}

QCommandLineOption addHelpOption(QCommandLineParser &parser)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    return help;
}

void parseOrExit(QCommandLineParser &parser, const QCommandLineOption &helpOption)
{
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
    // A typed 0 is refused below, so a result of 0 can only mean that the option was not given.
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
