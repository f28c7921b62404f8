// The program entry of QUELTA-U: program-wide initialisation, the
// single-instance guard, the main window and the one event loop.
#pragma once

#include <QApplication>

#include <string>

class TExitSignals;

// The application object. An exception that a command let through (which
// the commands' own guard should never allow) is handed to the main
// window's exception handler here instead of crossing Qt's event loop.
class QueltaApplication : public QApplication {
public:
    QueltaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Program-wide objects that exist before any window, in this order: the
// device table, the shared parallel-port access, the programmer types.
void ProgramWideInitialisation();
// Their release at program end.
void ProgramWideFinalisation();

// A failure before the main window exists (an unknown QUELTA_SIMULATOR
// name, for one): written to stderr and shown in a box, which EndSignals
// (when given) end as they end the window.
void ReportStartFailure(const std::string& text, TExitSignals* endSignals = nullptr);

// Runs the program; the result is the process's exit status.
int RunQuelta(QueltaApplication& app);
