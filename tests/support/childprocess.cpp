#include "childprocess.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{
#ifdef Q_OS_LINUX
    // Sent when the thread that started the child ends: tests start their children on the main
    // thread, which ends only with the test.
    setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

ChildProcess::~ChildProcess()
{
    stop();
}

void ChildProcess::stop()
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(GraceMs))
        kill();
    waitForFinished();
}
