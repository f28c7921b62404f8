// SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl+C in the terminal) end
// the program as File > Exit does. The signal handler only writes the
// signal's number into a pipe; the event loop reads it there and emits
// Requested, so nothing but that write runs inside the handler.
#pragma once

#include <QObject>

class QSocketNotifier;

class TExitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. Only one instance may exist at a time. The
    // signals stay caught until the process ends: once this has gone (the
    // program is shutting down) they are ignored, so that a second request
    // cannot kill the program before its last clean-up has run.
    explicit TExitSignals(QObject* parent = nullptr);
    ~TExitSignals() override;

signals:
    // One of the signals arrived (emitted from the event loop).
    void Requested(int signal);

private:
    void ReadSignals();

    int FPipe[2] = {-1, -1};
    QSocketNotifier* FNotifier = nullptr;
};
