#include "app/ExitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int ExitSignalNumbers[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t WriteEnd = -1;

extern "C" void OnExitSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (WriteEnd >= 0)
        (void)!::write(WriteEnd, &number, 1);  // a full pipe already holds a request
    errno = saved;
}

void SetExitSignalsHandler(void (*handler)(int))
{
    for (int number : ExitSignalNumbers) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace

TExitSignals::TExitSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Cannot make the pipe for the exit signals: ") + std::strerror(errno));
    WriteEnd = FPipe[1];
    FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TExitSignals::ReadSignals);
    SetExitSignalsHandler(OnExitSignal);
}

TExitSignals::~TExitSignals()
{
    // Not the handlers there were before: the default one would end the
    // program by the signal, with the programmer and the settings not yet
    // let go of, where a first request ends it with status 0.
    SetExitSignalsHandler(SIG_IGN);
    WriteEnd = -1;
    delete FNotifier;
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

void TExitSignals::ReadSignals()
{
    unsigned char numbers[16];
    ssize_t got;
    while ((got = ::read(FPipe[0], numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            emit Requested(numbers[i]);
}
