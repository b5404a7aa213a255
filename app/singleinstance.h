#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QLocalServer>
#include <QObject>
#include <QString>

// Keeps one monitor per user: the port is fixed, so a second one could never show data. The first
// start listens on a local socket named for the user; a later start finds it there, asks it to show
// its window and ends. On Linux the name lies in the abstract namespace, which the system clears
// when the process ends, however it ends, so a killed monitor leaves nothing to block a new start.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SingleInstance)

public:
    explicit SingleInstance(QObject *parent = nullptr);

    // Named for the user and the user's runtime directory, so that a session with a runtime
    // directory of its own (a test) has a name of its own.
    static QString serverName();

    // Asks a running monitor to show its window; false when none answers.
    static bool askRunningToShow();
    // Takes the name for this process; false when another holds it.
    bool listen();

signals:
    void showRequested();

private:
    QLocalServer server;
};

#endif // SINGLEINSTANCE_H
