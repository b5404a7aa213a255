#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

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

// Names the application in the message.
[[noreturn]] void fail(const QString &message);

} // namespace CommandLine

#endif // COMMANDLINE_H
