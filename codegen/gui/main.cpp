// Genrix: splash, device selector, wizard, generator -- then the program ends.
#include <QApplication>
#include <QElapsedTimer>

#include "codegen/AVRTool.h"
#include "codegen/gui/GenrixWindows.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application name only: a display name would be appended to every
    // window caption.
    QApplication::setApplicationName("Zarvo Genrix Builder");

    {
        Tsplashform splash;
        splash.show();
        splash.raise();
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 1500) {
            splash.repaint();
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    TQtToolWindows windows;
    RunGenrix(windows, QApplication::applicationDirPath().toStdString());
    return 0;
}
