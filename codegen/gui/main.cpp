// Genrix: splash, device selector, wizard, generator -- then the program ends.
#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include "codegen/AVRTool.h"
#include "codegen/GenrixPaths.h"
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

    std::string config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    config = config.empty() ? DefaultConfigFolder() : config + "/genrix/";
    std::string documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (documents.empty())
        documents = DefaultDocumentsFolder();
    const TGenrixPaths paths =
        ChooseGenrixPaths(QApplication::applicationDirPath().toStdString(), config, documents);

    TQtToolWindows windows;
    TTool tool(windows);
    tool.Run(paths.OutputPath, 2, paths.SettingsPath);
    return 0;
}
