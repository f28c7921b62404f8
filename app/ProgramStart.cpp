#include "app/ProgramStart.h"

#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <optional>

#include "app/CommandLine.h"
#include "app/ExitSignals.h"
#include "app/MainForm.h"
#include "app/SingleInstanceGuard.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/Hardware.h"
#include "core/prog/ParallelPort.h"
#include "core/ui/ButtonKeys.h"
#include "core/usb/Pendix_d.h"
#include "sim/ft2232/SimQueltaBoard.h"

QueltaApplication::QueltaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QueltaApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (TMain* main = TMain::Instance())
            main->AppException(std::current_exception());
        else
            qCritical("Unhandled error outside the main window");
        return false;
    }
}

void ProgramWideInitialisation()
{
    // The device table is built once, before any window.
    (void)DeviceList->Count();
    // A later start reaches the running one through the single-instance
    // guard's socket; there is no window message to register.
    CreateLPTDriver();
    // QUELTA_SIMULATOR=<device> puts a simulated programmer and target behind
    // the USB programmer type, for trying the program without hardware.
    InstallFt2232SimulatorFromEnvironment();
    RegisterPendixD();  // the programmer type "QUELTA-U", mode byte 64
}

void ProgramWideFinalisation()
{
    ClearHardware();
    FreeLPTDriver();
}

void ReportStartFailure(const std::string& text, TExitSignals* endSignals)
{
    std::fprintf(stderr, "QUELTA-U: %s\n", text.c_str());
    // A logout, kill or Ctrl+C ends the box, and the program with it, as it
    // ends the window; one that came before the box ends it as it shows.
    QMetaObject::Connection ending;
    if (endSignals)
        ending = QObject::connect(endSignals, &TExitSignals::Requested, endSignals, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == "StartFailure")
                    box->done(QMessageBox::Ok);
        });
    // Started from a desktop there is no terminal to read: the box says it too.
    ShowMessageBox(nullptr, QMessageBox::Critical, QApplication::applicationName(),
                   "QUELTA-U could not start.\n\n" + QString::fromStdString(text), QMessageBox::Ok,
                   QMessageBox::NoButton, "StartFailure");
    QObject::disconnect(ending);
}

int RunQuelta(QueltaApplication& app)
{
    // No display name: Qt would append it to every window's and dialog's caption.
    QApplication::setApplicationName("QUELTA-U");
    std::vector<std::string> arguments;
    const QStringList all = app.arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(all[i].toStdString());

    int status = 0;
    // A logout, kill or Ctrl+C ends the program as Exit does, settings
    // saved; one that comes before the window exists waits for it, and one
    // more during the shutdown is ignored. It ends the box of a failed start
    // too, so it lives until the end.
    std::optional<TExitSignals> exitSignals;
    try {
        exitSignals.emplace();
        ProgramWideInitialisation();
        // Whatever keeps the guard from working, this start goes on: at
        // worst without handing over, which the status log then says.
        SingleInstanceGuard guard(TPrivateFolder::ForThisUser(), SingleInstanceGuard::NameForThisProgram());
        // The running window is given the project by its full path: it
        // cannot know this start's folder, and reads no name against its own.
        const TCurrentFolder startFolder = ReadCurrentFolder();
        QStringList handOver = all.mid(1);
        QString cannotHandOver;
        if (!handOver.isEmpty()) {
            const THandOver argument = ArgumentToHandOver(
                arguments.front(), startFolder, QCoreApplication::applicationDirPath().toStdString());
            handOver.front() = QString::fromStdString(argument.Argument);
            cannotHandOver = QString::fromStdString(argument.Problem);
        }
        if (guard.CheckPreviousInstance(handOver, QString::fromStdString(startFolder.Path), 3000, cannotHandOver)) {
            // Handed over; or not, when it cannot be, and then it says why.
            if (!guard.Refusal().isEmpty()) {
                std::fprintf(stderr, "QUELTA-U: %s\n", guard.Refusal().toLocal8Bit().constData());
                status = 1;
            }
            ProgramWideFinalisation();
            return status;
        }
        app.setProperty("HelpFile", QFileInfo(QCoreApplication::applicationDirPath() + "/ISP.CHM").absoluteFilePath());

        TMain main(arguments);
        if (!guard.Problem().isEmpty()) {
            std::fprintf(stderr, "QUELTA-U: %s\n", guard.Problem().toLocal8Bit().constData());
            main.AppendStatusLog(guard.Problem().toStdString());
        }
        QObject::connect(&guard, &SingleInstanceGuard::ActivationRequested, &main, &TMain::ActivationRequested);
        QObject::connect(&*exitSignals, &TExitSignals::Requested, &main, [&main] { main.EndWithoutQuestions(); });
        // (The program's dialogs are created here, once each, as they join.)
        main.show();
        status = app.exec();
        guard.Release();
    } catch (const std::exception& e) {
        ReportStartFailure(e.what(), exitSignals ? &*exitSignals : nullptr);
        status = 1;
    }
    ProgramWideFinalisation();
    return status;
}
