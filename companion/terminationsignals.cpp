/*
 * Carries a signal from its handler to the event loop over a socket pair. handle() writes the
 * signal number as one byte, which wakes the notifier, and readPipe() reads it back and emits
 * received() from the loop. The handler is a plain function without an object, so the write end is
 * static; -1 there means that no instance has handlers installed.
 */
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

int TerminationSignals::writeEnd = -1;

namespace {

const int HandledSignals[] = {SIGINT, SIGTERM};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(writeEnd == -1);
    // Without the pipe the signals keep their default action: the program still
    // stops, only without its last words.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0)
        return;
    ::fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    // Set before the handlers are installed, since a signal may arrive right after sigaction().
    writeEnd = pipeEnds[1];

    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (writeEnd == -1)
        return;
    // The default action is put back before the pipe is closed, so that no handler writes to a
    // closed descriptor.
    for (const int signalNumber : HandledSignals)
        ::signal(signalNumber, SIG_DFL);
    writeEnd = -1;
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

void TerminationSignals::handle(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // A full pipe already holds a pending signal, so a lost byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

void TerminationSignals::readPipe()
{
    char byte = 0;
    if (::read(pipeEnds[0], &byte, 1) == 1)
        emit received(int(uchar(byte)));
}
