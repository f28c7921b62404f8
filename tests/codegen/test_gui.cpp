// The wizard's window is bound to the model: a click in the window changes the
// model and runs its rules, the flow buttons follow the model's pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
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
#include "tests/base/DecimalComma.h"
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

// The window as it stands, to QUELTA_GRAB_DIR/<name>.png when that is set.
void GrabPage(QWidget& dialog, const QString& name)
{
    if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty()) {
        QApplication::processEvents();
        dialog.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    }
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
    // The reset in the boot section, the program at $0000.
    QRadioButton* bootResetOnly = Find<QRadioButton>(dialog, "Reset BRA,    I. V. $0000");
    ASSERT_NE(bootResetOnly, nullptr);
    ClickBox(bootResetOnly);
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_TRUE(warnings[2].contains("the program is reached only by running through it")) << warnings[2].toStdString();
    EXPECT_NE(Find<QLabel>(dialog, "C: linked at $0000, while BOOTRST starts the chip at $1F80 in erased Flash"),
              nullptr);
    GrabPage(dialog, "genrix-vectors-boot-reset");
    QRadioButton* nothingInBoot = Find<QRadioButton>(dialog, "Reset $0000, I.V.  $0000");
    ASSERT_NE(nothingInBoot, nullptr);
    ClickBox(nothingInBoot);
    EXPECT_EQ(warnings.size(), 3);
    EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
    EXPECT_EQ(Find<QLabel>(dialog, "C: the vectors stay at $0000 with the program (IVSEL not set)"), nullptr);
}

namespace {

// The editable list under its caption ("Baud Rate", "Crystal Frequency").
QComboBox* ListUnder(QWidget& dialog, const QString& caption)
{
    QLabel* label = Find<QLabel>(dialog, caption);
    return label ? label->parentWidget()->findChild<QComboBox*>() : nullptr;
}

// Message boxes that come up meanwhile, each answered with OK at once, so
// that no test waits on one.
class TBoxWatch {
public:
    TBoxWatch()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        FTimer.start(5);
    }
    QStringList Texts;

private:
    QTimer FTimer;
};

// Types one key into the field and checks what it then holds and what the
// error label says, with no box shown in between.
struct TKeyStep {
    int Key; // Qt::Key_..., or a character
    const char* Field;
    const char* Label;
};

void TypeKeys(QWidget& dialog, TAVRAPP& wizard, QLineEdit* field, const char* control,
              std::initializer_list<TKeyStep> steps, TBoxWatch& boxes)
{
    for (const TKeyStep& step : steps) {
        if (step.Key >= Qt::Key_Escape)
            QTest::keyClick(field, static_cast<Qt::Key>(step.Key));
        else
            QTest::keyClick(field, static_cast<char>(step.Key));
        SCOPED_TRACE(std::string("after typing to \"") + step.Field + "\"");
        EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join("\n").toStdString();
        EXPECT_EQ(field->text().toStdString(), step.Field);
        EXPECT_EQ(wizard.Controls().Text(control), step.Field);
        EXPECT_EQ(wizard.Controls().Caption("Label89"), step.Label);
        EXPECT_NE(Find<QLabel>(dialog, step.Label), nullptr) << "not shown: " << step.Label;
    }
}

// Waits, for at most a second, until done() holds; a button's Alt key
// clicks it a moment later, as a user sees it go down and up.
bool WaitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(1000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

// The wizard's window on the USART page, its rate fields as they start.
class GenrixUsartPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareWizard(wizard, dir, devATmega16);
        window = std::make_unique<TAVRAPPDialog>(wizard);
        window->show();
        QCheckBox* usart = Find<QCheckBox>(*window, "USART");
        ASSERT_NE(usart, nullptr);
        ClickBox(usart);
        QTest::mouseClick(Find<QPushButton>(*window, "&Next"), Qt::LeftButton);
        ASSERT_EQ(wizard.ActivePage(), pgUSART);
        baud = ListUnder(*window, "Baud Rate");
        crystal = ListUnder(*window, "Crystal Frequency");
        ASSERT_TRUE(baud && baud->lineEdit() && crystal && crystal->lineEdit());
        ASSERT_EQ(baud->currentText(), "19200");
        ASSERT_EQ(crystal->currentText(), "8 MHz");
    }

    TTempDir dir;
    TAVRAPP wizard;
    std::unique_ptr<TAVRAPPDialog> window;
    QComboBox* baud = nullptr;
    QComboBox* crystal = nullptr;
};

} // namespace

// Typing a baud rate or a crystal key by key: every key lands in the field,
// the error label says what is wrong meanwhile, and no box takes the keys.
TEST_F(GenrixUsartPage, TypingARateShowsTheProblemInTheLabelWithoutABox)
{
    TBoxWatch boxes;

    // "19200" to "150" and on to "300", BackSpace clearing the field on the way.
    baud->lineEdit()->setFocus();
    baud->lineEdit()->end(false);
    TypeKeys(*window, wizard, baud->lineEdit(), "Ubaudrate",
             {{Qt::Key_Backspace, "1920", "Error: 0.2%"},
              {Qt::Key_Backspace, "192", "Error: 0.0%"},
              {Qt::Key_Backspace, "19", "Not Possible"},
              {Qt::Key_Backspace, "1", "Not Possible"},
              {Qt::Key_Backspace, "", "Not a baud rate"},
              {'1', "1", "Not Possible"},
              {'5', "15", "Not Possible"},
              {'0', "150", "Error: 0.0%"},
              {Qt::Key_Backspace, "15", "Not Possible"},
              {Qt::Key_Backspace, "1", "Not Possible"},
              {Qt::Key_Backspace, "", "Not a baud rate"},
              {'3', "3", "Not Possible"},
              {'0', "30", "Not Possible"},
              {'0', "300", "Error: 0.0%"}},
             boxes);
    EXPECT_EQ(wizard.UbrrValue(), 1666);

    // "8 MHz" to "7.3728 MHz".
    crystal->lineEdit()->setFocus();
    crystal->lineEdit()->end(false);
    TypeKeys(*window, wizard, crystal->lineEdit(), "Ucrystal",
             {{Qt::Key_Backspace, "8 MH", "Not a crystal frequency"},
              {Qt::Key_Backspace, "8 M", "Not a crystal frequency"},
              {Qt::Key_Backspace, "8 ", "Error: 0.0%"},
              {Qt::Key_Backspace, "8", "Error: 0.0%"},
              {Qt::Key_Backspace, "", "Not a crystal frequency"}},
             boxes);
    GrabPage(*window, "genrix-usart-typing");
    TypeKeys(*window, wizard, crystal->lineEdit(), "Ucrystal",
             {{'7', "7", "Error: 0.0%"},
              {'.', "7.", "Error: 0.0%"},
              {'3', "7.3", "Error: 0.0%"},
              {'7', "7.37", "Error: 0.0%"},
              {'2', "7.372", "Error: 0.0%"},
              {'8', "7.3728", "Error: 0.0%"},
              {' ', "7.3728 ", "Error: 0.0%"},
              {'M', "7.3728 M", "Not a crystal frequency"},
              {'H', "7.3728 MH", "Not a crystal frequency"},
              {'z', "7.3728 MHz", "Error: 0.0%"}},
             boxes);
    EXPECT_EQ(wizard.Controls().Index("Ucrystal"), 8);
    EXPECT_EQ(wizard.UbrrValue(), 1535);
    EXPECT_EQ(baud->currentText(), "300");
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join("\n").toStdString();
}

// On a desktop in German (decimal comma) the crystal is typed with a comma
// or with a point, as the label's own example has it; the label and the
// generated file write the numbers with a point.
TEST_F(GenrixUsartPage, DecimalCommaDesktopTakesACommaOrAPointAndShowsAPoint)
{
    DecimalComma comma;
    if (!comma.Active())
        GTEST_SKIP() << comma.Why();
    TBoxWatch boxes;
    crystal->lineEdit()->setFocus();
    crystal->lineEdit()->selectAll();
    TypeKeys(*window, wizard, crystal->lineEdit(), "Ucrystal",
             {{'7', "7", "Error: -0.9%"},
              {',', "7,", "Error: -0.9%"},
              {'3', "7,3", "Error: -1.0%"},
              {'7', "7,37", "Error: 0.0%"},
              {'2', "7,372", "Error: 0.0%"},
              {'8', "7,3728", "Error: 0.0%"}},
             boxes);
    GrabPage(*window, "genrix-usart-decimal-comma");
    EXPECT_EQ(wizard.UbrrValue(), 23);
    const std::string text = Generate(wizard);
    EXPECT_NE(text.find("\r\n#define F_CPU 7372800UL  // 7.3728 MHz, the crystal chosen for the USART\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\tUBRRL = 0x17;\t/* Error: 0.0% Baud Rate Registers*/"), std::string::npos) << text;

    crystal->lineEdit()->selectAll();
    QTest::keyClicks(crystal->lineEdit(), "7.3728 MHz");
    EXPECT_EQ(wizard.Controls().Caption("Label89"), "Error: 0.0%");
    EXPECT_EQ(wizard.Controls().Index("Ucrystal"), 8);
    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), "250000");
    EXPECT_NE(Find<QLabel>(*window, "Error: -7.8%"), nullptr);
    EXPECT_EQ(wizard.UbrrValue(), 1);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join("\n").toStdString();
}

// A rate the USART cannot make is refused by Next, and by Final, with a box
// that says why; the wizard stays where it is.
TEST_F(GenrixUsartPage, NextAndFinalRefuseARateTheUsartCannotMake)
{
    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), "122");
    TBoxWatch boxes;
    QPushButton* next = Find<QPushButton>(*window, "&Next");
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ActivePage(), pgUSART);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts[0], "122 baud is Not Possible from 8 MHz: choose 123 to 500000 baud, or another crystal.");

    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), "9600");
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(wizard.ActivePage(), pgFinal);
    EXPECT_EQ(boxes.Texts.size(), 1);

    // A rate that went bad behind the page (as a stored setting can be):
    // Final refuses it too, and nothing is saved.
    wizard.Controls().SetText("Ubaudrate", "96OO");
    bool asked = false;
    wizard.OnSaveDialog = [&](const std::string&, const std::string&) {
        asked = true;
        return std::optional<std::string>(dir.File("out.c"));
    };
    QPushButton* final = Find<QPushButton>(*window, "&Final");
    ASSERT_NE(final, nullptr);
    QTest::mouseClick(final, Qt::LeftButton);
    EXPECT_EQ(wizard.ModalResult(), 0);
    EXPECT_FALSE(asked);
    ASSERT_EQ(boxes.Texts.size(), 2);
    EXPECT_EQ(boxes.Texts[1], "Baud Rate \"96OO\" is not a whole number of baud above 0, such as 9600.");
    EXPECT_TRUE(window->isVisible());
}

// Alt and the letter of a button that the page does not have (Next on the
// last page, whose button is Final; Back on the first, where it is off)
// types nothing into the field that has the focus; a button's own key works.
TEST(GenrixWindows, AltKeyWithoutAButtonTypesNothing)
{
    TTempDir dir;
    TAVRAPP wizard;
    PrepareWizard(wizard, dir, devATmega16, true); // assembler: the stack pointer can be typed
    TAVRAPPDialog dialog(wizard);
    dialog.show();
    dialog.activateWindow(); // the buttons' keys work in the active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(wizard.ActivePage(), pgStart);

    QComboBox* stack = ListUnder(dialog, "Stack Pointer");
    ASSERT_TRUE(stack && stack->lineEdit() && stack->isEnabled());
    const std::string stackText = stack->lineEdit()->text().toStdString();
    stack->lineEdit()->setFocus();
    QTest::keyClick(stack->lineEdit(), Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(stack->lineEdit()->text().toStdString(), stackText);
    EXPECT_EQ(wizard.ActivePage(), pgStart);

    QTest::keyClick(stack->lineEdit(), Qt::Key_N, Qt::AltModifier); // Next: nothing ticked, the last page
    ASSERT_TRUE(WaitUntil([&] { return wizard.ActivePage() == pgFinal; }));
    QLineEdit* author = nullptr;
    if (QLabel* label = Find<QLabel>(dialog, "Author"))
        author = label->parentWidget()->findChild<QLineEdit*>();
    ASSERT_NE(author, nullptr);
    author->setFocus();
    QTest::keyClicks(author, "Ann");
    QTest::keyClick(author, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(author->text().toStdString(), "Ann");
    EXPECT_EQ(wizard.Controls().Text("Author"), "Ann");
    EXPECT_EQ(wizard.ActivePage(), pgFinal);
    EXPECT_EQ(wizard.ModalResult(), 0);
    GrabPage(dialog, "genrix-final-page");

    QTest::keyClick(author, Qt::Key_B, Qt::AltModifier); // Back
    EXPECT_TRUE(WaitUntil([&] { return wizard.ActivePage() == pgStart; }));
    EXPECT_EQ(wizard.Controls().Text("Author"), "Ann");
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
