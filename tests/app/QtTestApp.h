// One QApplication for a test program (gtest_main owns main()).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

inline QApplication* EnsureQtApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static int argc = 1;
    static char name[] = "quelta-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's GUI objects must not be torn down by the static
    // destructors at process exit.
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Processes events until done() holds; false when ms pass first.
template <class Pred>
bool WaitFor(Pred done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs Act on the next modal dialog of type T once it is on screen (a
// dialog's exec() returns only after Act has answered it).
template <class T, class Act>
void WhenModalShows(Act act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}
