#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <chrono>
#include <optional>

// What the tools share in reading their arguments: bad arguments are answered with a message on
// stderr, a pointer to --help and the exit code 2.
namespace CommandLine {

constexpr int BadArguments = 2;

// -h and --help only: Qt's addHelpOption() also offers --help-all with Qt's own options, which
// do not apply to these tools.
QCommandLineOption addHelpOption(QCommandLineParser &parser);

// Parses the application's arguments. Prints the help and exits with 0 when it is asked for;
// exits through fail() on unknown options, missing values and positional arguments.
void parseOrExit(QCommandLineParser &parser, const QCommandLineOption &helpOption);

// The value of a --count style option: a whole number above 0, or 0 when the option is not set.
quint64 positiveCount(const QCommandLineParser &parser, const QCommandLineOption &option);

// A duration as Prometheus writes them: "30s", "1.5m", "500ms", "2h"; a bare number is seconds.
// Rounded down to whole milliseconds; nothing when the text is no such duration or above max.
std::optional<std::chrono::milliseconds> duration(const QString &text,
                                                  std::chrono::milliseconds max);

// Names the application in the message.
[[noreturn]] void fail(const QString &message);

} // namespace CommandLine

#endif // COMMANDLINE_H
