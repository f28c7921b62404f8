// The real main window on the offscreen platform, as a user of a Linux
// desktop meets it: where its file dialogs open, what its boxes show, the
// size it keeps, its prompts' captions.
#include "app/DialogFolders.h"
#include "app/ImageFiles.h"
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "app/PromptDialogs.h"
#include "app/Prompts.h"
#include "app/viewer/hexview2.h"
#include "core/base/Registry.h"
#include "core/image/Hexlist2.h"
#include "FakePrompts.h"
#include "FakeProgrammer.h"
#include "QtTestApp.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(config.isValid() && home.isValid() && work.isValid() && files.isValid());
        SetRegistryBaseFolder(config.path().toStdString());
        RegisterFakeProgrammer(script);
        savedHome = qgetenv("HOME");
        savedWork = QDir::currentPath();
        qputenv("HOME", home.path().toUtf8());
        QDir::setCurrent(work.path());
        ForgetDialogFolder();
    }

    void TearDown() override
    {
        prompts.OnModal = {};
        ExpectModalAnswersUsed();
        if (window)
            window->close();
        window.reset();
        ClearHardware();
        SetRegistryBaseFolder({});
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedWork);
        ForgetDialogFolder();
    }

    TMain& Start()
    {
        window = std::make_unique<TMain>(std::vector<std::string>{}, std::make_unique<FakePrompts>(prompts));
        window->show();
        EXPECT_TRUE(WaitFor([this] { return window->StartUpFinished() && !window->Busy(); }));
        return *window;
    }

    // Runs a command that shows a file dialog; returns the folder the dialog
    // opened in. The dialog takes File when one is given, else it is cancelled.
    QString DialogFolderOf(const char* command, const QString& file = {})
    {
        QString folder;
        WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            folder = dialog->directory().absolutePath();
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                AcceptFileName(dialog, file);
            }
        }, file.isEmpty() ? "Cancel" : file.toStdString() + " typed, accepted");
        window->UpdateActions();
        window->Command(command)->trigger();
        EXPECT_TRUE(WaitFor([this] { return !window->Busy(); }));
        return folder;
    }

    QTemporaryDir config, home, work, files;
    QByteArray savedHome;
    QString savedWork;
    FakeProgrammerScript script;
    FakePromptLog prompts;
    std::unique_ptr<TMain> window;
};

TEST_F(DesktopTest, FileDialogsOpenBesideTheImageElseInTheLastFolderElseAtHome)
{
    TMain& main = Start();
    // Nothing chosen yet: home, never the folder the program was started in.
    EXPECT_EQ(DialogFolderOf("LoadFlash"), home.path());
    EXPECT_EQ(DialogFolderOf("SaveFlash"), home.path());
    {
        QtMainPrompts boxes(&main);
        QString folder;
        WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
        });
        EXPECT_TRUE(boxes.SaveFileName("Save Status", "status.log", "Log file (*.log)", "log").isEmpty());
        EXPECT_EQ(folder, home.path());
    }

    // A file loaded from a folder: the dialogs about that image open there.
    QDir(files.path()).mkdir("board");
    QDir(files.path()).mkdir("other");
    const QString image = files.path() + "/board/app.hex";
    std::ofstream(image.toStdString()) << ":0100000012ED\n:00000001FF\n";
    main.RunGuarded([&] { main.ImageFiles()->LoadFlashFile(image.toStdString()); });
    ASSERT_EQ(main.CurrentProject()->Flash.FileName, image.toStdString());
    EXPECT_EQ(DialogFolderOf("SaveFlash"), files.path() + "/board");
    EXPECT_EQ(DialogFolderOf("LoadFlash"), files.path() + "/board");

    // A file saved into another folder makes that the last folder used; an
    // image without a file of its own opens there.
    EXPECT_EQ(DialogFolderOf("SaveFlash", files.path() + "/other/copy.hex"), files.path() + "/board");
    ASSERT_TRUE(QFileInfo::exists(files.path() + "/other/copy.hex"));
    main.CurrentProject()->EEPROM.FileName.clear();
    main.ImageFiles()->LoadEEPROMD.FileName = "eeprom.hex";  // a bare name means no folder, not the current one
    EXPECT_EQ(DialogFolderOf("LoadEEPROM"), files.path() + "/other");
    QtMainPrompts boxes(&main);
    QString folder;
    WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    boxes.SaveFileName("Save Status", "status.log", "Log file (*.log)", "log");
    EXPECT_EQ(folder, files.path() + "/other");
    EXPECT_TRUE(QDir(work.path()).isEmpty());
}

TEST_F(DesktopTest, BoxesShowTheDetailBelowTheMessage)
{
    TMain& main = Start();
    main.SetToggle(TViewToggle::PopUpWarnings, true);
    const std::string missing = files.path().toStdString() + "/gone.hex";
    main.RunGuarded([&] { main.ImageFiles()->LoadFlashFile(missing); });
    ASSERT_FALSE(prompts.Shown.isEmpty());
    const QStringList lines = prompts.Shown.back().split('\n');
    ASSERT_EQ(lines.size(), 2) << prompts.Shown.back().toStdString();
    EXPECT_FALSE(lines[0].contains('!')) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(missing))) << lines[1].toStdString();
    // The status line keeps only the message, the log the whole of it.
    EXPECT_EQ(main.StatusText().find('!'), std::string::npos);
}

TEST_F(DesktopTest, TheWindowKeepsProgrammerSetupAndAbortInView)
{
    TMain& main = Start();
    main.resize(120, 100);
    QCoreApplication::processEvents();
    auto* tools = main.findChild<QToolBar*>("ToolBar");
    ASSERT_NE(tools, nullptr);
    EXPECT_GE(main.width(), tools->sizeHint().width());
    EXPECT_GE(main.height(), 300);
    // The last three tool-bar entries are shown in the bar, not behind its
    // extension button. Abort is what the Reset button reads during an operation.
    main.StartOp("busy", {});
    QCoreApplication::processEvents();
    for (const char* name : {"USBconnection", "ResetButton", "RESET"}) {
        auto* widget = main.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isVisible()) << name;
        EXPECT_LE(widget->mapTo(&main, QPoint(widget->width(), 0)).x(), main.width()) << name;
    }
    EXPECT_EQ(main.ResetCaption(), "Abort");
    main.EndOp("done", {});
}

TEST_F(DesktopTest, ViewersUseTheButtonFaceAndTheirAddressColours)
{
    TMain& main = Start();
    const QColor face = main.palette().color(QPalette::Button);
    EXPECT_EQ(main.FlashView()->BackColor(), face);
    EXPECT_EQ(main.EEPROMView()->BackColor(), face);
    EXPECT_EQ(main.FlashView()->LabelColor(), QColor(0x00, 0x00, 0x80));  // navy
    EXPECT_EQ(main.EEPROMView()->LabelColor(), QColor(0x00, 0x80, 0x00));  // green
    for (THexWindow* viewer : {main.FlashView(), main.EEPROMView()}) {
        EXPECT_EQ(viewer->DataColor(), QColor(Qt::black));
        EXPECT_EQ(viewer->AsciiColor(), QColor(Qt::black));
        EXPECT_EQ(viewer->ErrorColor(), QColor(0xFF, 0x00, 0x00));
        EXPECT_EQ(viewer->PassColor(), QColor(0x00, 0x80, 0x00));
    }
    // What is painted: the background right of the rows.
    main.ViewFlashExecute();
    QCoreApplication::processEvents();
    const QImage shown = main.FlashView()->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() - 3, shown.height() / 2), face);
}

TEST_F(DesktopTest, PromptsAreWideEnoughForTheirCaptions)
{
    TMain& main = Start();
    for (QDialog* dialog : std::initializer_list<QDialog*>{main.MsgDlg(), main.LatencyDLG(), main.speedDlg1()}) {
        QFont title = dialog->font();
        title.setBold(true);
        const int caption = QFontMetrics(title).horizontalAdvance(dialog->windowTitle());
        dialog->adjustSize();
        EXPECT_GE(dialog->width(), caption + CaptionButtonsWidth) << dialog->windowTitle().toStdString();
    }
}

TEST(ProgramStartTest, AStartFailureIsShownInABoxAsWell)
{
    EnsureQtApp();
    QString shown, title;
    WhenModalShows<QMessageBox>([&](QMessageBox* box) {
        shown = box->text();
        title = box->windowTitle();
        box->accept();
    });
    testing::internal::CaptureStderr();
    ReportStartFailure("QUELTA_SIMULATOR: no simulated target named \"ATmega999\" (known: ATmega128, ATtiny12)");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("no simulated target named \"ATmega999\""), std::string::npos);
    EXPECT_TRUE(shown.contains("no simulated target named \"ATmega999\" (known: ATmega128, ATtiny12)"))
        << shown.toStdString();
}

}  // namespace
