// The wizard's window is bound to the model: a click in the window changes the
// model and runs its rules, the flow buttons follow the model's pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "codegen/GenrixPaths.h"
#include "codegen/gui/GenrixWindows.h"
#include "core/base/Registry.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_codegen_gui";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

template <class T>
T* Find(QWidget& root, const QString& text)
{
    for (T* w : root.findChildren<T*>())
        if (w->text() == text && w->isVisibleTo(&root))
            return w;
    return nullptr;
}

// The wizard as the run sequence hands it to its window, C or assembler output.
void PrepareWizard(TAVRAPP& wizard, const TTempDir& dir, uint16_t device, bool assembler = false)
{
    wizard.SetOutputFile(dir.File(assembler ? "AVROUT.asm" : "AVROUT.C"));
    wizard.SetOutputType(assembler ? 1 : 2);
    wizard.SetDevice(device);
    wizard.SetSettingsFile(dir.File("app.set"));
    wizard.showSettings();
    // The stored output type (none here: C) follows; assembler is the box's.
    if (assembler)
        Tick(wizard, "CorAssembler");
}

// A click on a check or radio box's indicator, where a user clicks it.
void ClickBox(QAbstractButton* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
}

// "Interrupts" ticked on the start page, then Next to the interrupts'
// second page.
void ShowInterruptSecondPage(QWidget& dialog)
{
    QCheckBox* interrupts = Find<QCheckBox>(dialog, "Interrupts");
    ASSERT_NE(interrupts, nullptr);
    ClickBox(interrupts);
    QPushButton* next = Find<QPushButton>(dialog, "&Next");
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton); // Interrupts
    QTest::mouseClick(next, Qt::LeftButton); // Interrupt Second Page
}

} // namespace

TEST(GenrixWindows, WizardClicksReachTheModelAndTheFlow)
{
    TTempDir dir;
    TAVRAPP wizard;
    PrepareWizard(wizard, dir, devATmega16);

    TAVRAPPDialog dialog(wizard);
    dialog.show();

    QCheckBox* timer0 = Find<QCheckBox>(dialog, "Timer 0");
    ASSERT_NE(timer0, nullptr);
    ClickBox(timer0);
    EXPECT_TRUE(wizard.Controls().Checked("CheckBox1"));

    QCheckBox* portE = Find<QCheckBox>(dialog, "Port E");
    ASSERT_NE(portE, nullptr);
    EXPECT_FALSE(portE->isEnabled()) << "the ATmega16 has no port E";

    QPushButton* next = Find<QPushButton>(dialog, "&Next");
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ActivePage(), pgTimer8);
    auto* pages = dialog.findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentIndex(), pgTimer8);

    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ActivePage(), pgFinal);
    EXPECT_EQ(next->text(), "&Final");

    wizard.OnSaveDialog = [&](const std::string&, const std::string&) {
        return std::optional<std::string>(dir.File("gui.c"));
    };
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ModalResult(), 1);
    EXPECT_EQ(wizard.GetOutputFile(), dir.File("gui.c"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("app.set")));
}

TEST(GenrixWindows, SelectorShowsTheChosenDevice)
{
    TAvrDevices model;
    model.ListIndex = 2;
    model.deviceListClick();
    TAvrDevicesDialog dialog(model);
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), 2);
    list->setCurrentRow(1);
    EXPECT_EQ(model.DeviceNumber, 8);
    bool found = false;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        found = found || l->text() == "  ADC : 8x10-bit";
    EXPECT_TRUE(found);
}

TEST(GenrixWindows, BootSizeCaptionsNameTheDevicesBootAddresses)
{
    struct Case {
        uint16_t Device;
        const char* First;
        const char* Last;
    };
    for (const Case& c : {Case{devATmega16, "256 Bytes, BRA=$1F80", "2048 Bytes, BRA=$1C00"},
                          Case{devATmega8535, "256 Bytes, BRA=$F80", "2048 Bytes, BRA=$C00"}}) {
        TTempDir dir;
        TAVRAPP wizard;
        PrepareWizard(wizard, dir, c.Device, true);
        TAVRAPPDialog dialog(wizard);
        dialog.show();
        ShowInterruptSecondPage(dialog);
        ASSERT_EQ(wizard.ActivePage(), pgInterrupt2);
        QRadioButton* vectors = Find<QRadioButton>(dialog, "Reset $0000, I. V.  BRA");
        ASSERT_NE(vectors, nullptr);
        ClickBox(vectors);
        EXPECT_NE(Find<QRadioButton>(dialog, c.First), nullptr) << c.First;
        EXPECT_NE(Find<QRadioButton>(dialog, c.Last), nullptr) << c.Last;
    }
}

// A vector choice that C output cannot follow as it stands: a warning box
// when it is clicked, and a note on the page while it stands.
TEST(GenrixWindows, VectorChoiceInCWarnsAndShowsItsNote)
{
    TTempDir dir;
    TAVRAPP wizard;
    PrepareWizard(wizard, dir, devATmega16);
    TAVRAPPDialog dialog(wizard);
    dialog.show();
    // Every message box is answered with OK; warnings are kept.
    QStringList warnings, others;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            (box->icon() == QMessageBox::Warning ? warnings : others) << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(10);

    ShowInterruptSecondPage(dialog);
    ASSERT_EQ(wizard.ActivePage(), pgInterrupt2);
    EXPECT_EQ(Find<QLabel>(dialog, "C: link with -Wl,--section-start=.text=0x3800"), nullptr);

    QRadioButton* bootResetAndVectors = Find<QRadioButton>(dialog, "Reset BRA,    I. V. BRA");
    ASSERT_NE(bootResetAndVectors, nullptr);
    ClickBox(bootResetAndVectors);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("(-Wl,--section-start=.text=0x3800)")) << warnings[0].toStdString();
    EXPECT_NE(Find<QLabel>(dialog, "C: link with -Wl,--section-start=.text=0x3800"), nullptr);
    // The note follows the boot size, without another box.
    QRadioButton* boot256 = Find<QRadioButton>(dialog, "256 Bytes, BRA=$1F80");
    ASSERT_NE(boot256, nullptr);
    ClickBox(boot256);
    EXPECT_NE(Find<QLabel>(dialog, "C: link with -Wl,--section-start=.text=0x3F00"), nullptr);
    QRadioButton* bootVectorsOnly = Find<QRadioButton>(dialog, "Reset $0000, I. V.  BRA");
    ASSERT_NE(bootVectorsOnly, nullptr);
    ClickBox(bootVectorsOnly);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[1].contains("IVSEL is not set")) << warnings[1].toStdString();
    EXPECT_NE(Find<QLabel>(dialog, "C: the vectors stay at $0000 with the program (IVSEL not set)"), nullptr);
    QRadioButton* nothingInBoot = Find<QRadioButton>(dialog, "Reset $0000, I.V.  $0000");
    ASSERT_NE(nothingInBoot, nullptr);
    ClickBox(nothingInBoot);
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
    EXPECT_EQ(Find<QLabel>(dialog, "C: the vectors stay at $0000 with the program (IVSEL not set)"), nullptr);
}

TEST(GenrixWindows, PortPageColumnsStandUnderTheirHeaders)
{
    TTempDir dir;
    TAVRAPP wizard;
    PrepareWizard(wizard, dir, devATmega16);
    TAVRAPPDialog dialog(wizard);
    dialog.show();
    QCheckBox* portB = Find<QCheckBox>(dialog, "Port B");
    ASSERT_NE(portB, nullptr);
    ClickBox(portB);
    QTest::mouseClick(Find<QPushButton>(dialog, "&Next"), Qt::LeftButton);
    ASSERT_EQ(wizard.ActivePage(), pgPortB);
    QApplication::processEvents();
    // The direction boxes (captioned with the pin) under "X = Out", the top
    // pin in the first row below the headers.
    QLabel* out = Find<QLabel>(dialog, "X = Out");
    QCheckBox* pin7 = Find<QCheckBox>(dialog, "PortB7");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(pin7, nullptr);
    const QPoint header = out->mapTo(&dialog, QPoint(0, 0));
    const QPoint box = pin7->mapTo(&dialog, QPoint(0, 0));
    EXPECT_LT(std::abs(box.x() - header.x()), 20);
    EXPECT_LT(box.y() - header.y(), 2 * pin7->height() + 10);
}

// ---------------------------------------------------------------- the program's run

namespace {

// What one run of the program showed, seen from its modal windows.
struct TRunLog {
    bool Timer0Shown = false;          // "Timer 0" ticked when the wizard opened
    QString SaveFolder, SaveFilter;    // where the save dialog started, its filter
    QStringList Warnings, Informations; // message boxes by icon
    bool TimedOut = false;
};

// Runs the program after its splash with its real windows, answering them
// as a user would: the selector with OK, the wizard by ticking tick and Next
// to the end, the save dialog with saveAs, every message box with OK.
TRunLog RunProgram(const std::string& programFolder, const QString& tick, const QString& saveAs)
{
    TRunLog log;
    bool wizardSeen = false;
    // One step at a time, run from the event loop (a step may open a modal
    // window of its own); a step whose window has gone is dropped.
    auto busy = std::make_shared<bool>(false);
    QTimer poll;
    auto act = [&](QObject* window, std::function<void()> step) {
        *busy = true;
        QTimer::singleShot(0, window, [busy, step] {
            *busy = false;
            step();
        });
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (*busy || !top)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            (box->icon() == QMessageBox::Warning ? log.Warnings : log.Informations) << box->text();
            act(box, [box] { box->done(QMessageBox::Ok); });
        } else if (auto* save = qobject_cast<QFileDialog*>(top)) {
            log.SaveFolder = save->directory().absolutePath();
            log.SaveFilter = save->nameFilters().join(";;");
            act(save, [save, saveAs] {
                save->setDirectory(QFileInfo(saveAs).absolutePath());
                // The name typed into the dialog's file name box.
                if (auto* name = save->findChild<QLineEdit*>("fileNameEdit"))
                    name->setText(QFileInfo(saveAs).fileName());
                static_cast<QDialog*>(save)->accept(); // QFileDialog::accept, as the Save button
            });
        } else if (auto* selector = dynamic_cast<TAvrDevicesDialog*>(top)) {
            act(selector, [selector] { selector->accept(); });
        } else if (dynamic_cast<TAVRAPPDialog*>(top)) {
            if (!wizardSeen) {
                wizardSeen = true;
                QCheckBox* timer0 = Find<QCheckBox>(*top, "Timer 0");
                log.Timer0Shown = timer0 && timer0->isChecked();
                if (QCheckBox* box = Find<QCheckBox>(*top, tick); box && !box->isChecked())
                    act(box, [box] { ClickBox(box); });
                return;
            }
            QPushButton* next = Find<QPushButton>(*top, "&Next");
            if (!next)
                next = Find<QPushButton>(*top, "&Final");
            if (next)
                act(next, [next] { next->click(); });
        }
    });
    // Bounded: a window the script does not know ends the run as a failure.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        log.TimedOut = true;
        poll.stop();
        while (QWidget* top = QApplication::activeModalWidget())
            if (auto* d = qobject_cast<QDialog*>(top))
                d->done(QDialog::Rejected);
            else
                break;
    });
    poll.start(20);
    deadline.start(60000);
    TQtToolWindows windows;
    RunGenrix(windows, programFolder);
    poll.stop();
    deadline.stop();
    return log;
}

} // namespace

TEST(GenrixProgram, SettingsLiveInTheUsersFolderAcrossRuns)
{
    TTempDir dir;
    SetRegistryBaseFolder(dir.File("config"));
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home + "/avr");
    setenv("HOME", home.c_str(), 1);

    // An installed program: its folder read-only, an older app.set in it.
    const std::string program = dir.File("opt/genrix");
    std::filesystem::create_directories(program);
    const std::string oldSettings = "[start]\r\ntimer0=1\r\n";
    WriteFile(program + "/app.set", oldSettings);
    std::filesystem::permissions(program + "/app.set", std::filesystem::perms::owner_read);
    std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string userSettings = dir.File("config/zarvo/Genrix/app.set");

    // First run: the old choices come in, the new ones go to the user's folder.
    TRunLog first = RunProgram(program, "Timer 1", QString::fromStdString(home + "/avr/first.c"));
    EXPECT_FALSE(first.TimedOut);
    EXPECT_TRUE(first.Warnings.isEmpty()) << first.Warnings.join("\n").toStdString();
    EXPECT_TRUE(first.Timer0Shown) << "the program folder's app.set was not read";
    EXPECT_EQ(first.SaveFolder.toStdString(), home);
    EXPECT_EQ(first.SaveFilter, "C source (*.c)");
    EXPECT_TRUE(std::filesystem::exists(home + "/avr/first.c"));
    const std::string saved = ReadFile(userSettings);
    EXPECT_NE(saved.find("timer0=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("timer1=1"), std::string::npos) << saved;
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFile(program + "/app.set"), oldSettings);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program), {}), 1) << "nothing new beside the program";

    // Second run: the user's file, not the old one again; the save dialog
    // starts where the first run saved.
    WriteFile(program + "/app.set", "[start]\r\ntimer0=0\r\n");
    TRunLog second = RunProgram(program, "Timer 2", QString::fromStdString(home + "/avr/second.c"));
    EXPECT_FALSE(second.TimedOut);
    EXPECT_TRUE(second.Timer0Shown) << "the user's choices were not kept";
    EXPECT_EQ(second.SaveFolder.toStdString(), home + "/avr");
    EXPECT_NE(ReadFile(userSettings).find("timer2=1"), std::string::npos);

    // A settings file that cannot be read shows as a warning.
    std::filesystem::remove(userSettings);
    std::filesystem::create_directory(userSettings);
    TRunLog third = RunProgram(program, "Check for Assembler output", QString::fromStdString(home + "/avr/third.asm"));
    EXPECT_FALSE(third.TimedOut);
    ASSERT_FALSE(third.Warnings.isEmpty()) << third.Informations.join("\n").toStdString();
    EXPECT_TRUE(third.Warnings.front().startsWith("Settings not loaded: ")) << third.Warnings.front().toStdString();
    EXPECT_TRUE(third.Informations.isEmpty()) << third.Informations.join("\n").toStdString();
    EXPECT_EQ(third.SaveFilter, "Assembler (*.asm)");
    EXPECT_TRUE(std::filesystem::exists(home + "/avr/third.asm"));

    SetRegistryBaseFolder({});
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}
