#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>

// A program that a test starts: it goes with the test, even when the test dies without cleaning
// up, and is stopped when it goes out of scope. An X server or a monitor left running would hold
// the test's output open and the monitor's port taken.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // Ends the process politely first, so that it can clean up as at a shutdown (an X server
    // removes its socket), then for good; returns once it has ended.
    void stop();

    // How long stop() waits after the polite request.
    static constexpr int GraceMs = 5000;
};

#endif // CHILDPROCESS_H
