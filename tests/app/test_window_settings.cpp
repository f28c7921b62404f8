// The real main window (offscreen) on the simulated USB programmer with an
// ATmega128 target: what stays usable while an operation runs, the View
// toggles' values for a new user, the Setup dialog's latency range, the
// Auto Program Options' Cancel, and the hint after switching to an old
// device. Pictures of the dialogs go to QUELTA_DIALOG_PNG_DIR when it is set.
#include "app/ExitSignals.h"
#include "app/MainForm.h"
#include "app/project/AutoProgramSteps.h"
#include "app/project/ProjectDialogs.h"
#include "app/PromptDialogs.h"
#include "app/ProgramStart.h"
#include "app/StatusLog.h"
#include "app/checksum/checksum.h"
#include "app/fuses/FuseForms.h"
#include "app/help/AboutBox.h"
#include "app/import/LoadConfigForm.h"
#include "core/fuses/FuseModel.h"
#include "core/ui/StatusForm.h"
#include "core/base/Settings.h"
#include "core/prog/SmartParallel.h"
#include "core/ui/HexEdits.h"
#include "core/ui/corvanef.h"
#include "SimulatorWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

// Saves a picture of a widget only when QUELTA_DIALOG_PNG_DIR is set. Otherwise the widget is not
// even shown, so the tests behave the same without the variable.
void Grab(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUELTA_DIALOG_PNG_DIR");
    if (dir.isEmpty() || !w)
        return;
    w->show();
    w->adjustSize();
    // Lets the show and the resize be laid out and painted before the picture is taken.
    QCoreApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name));
}

// Runs the real main window against the simulated programmer, with the target set to the signature
// the device expects.
class WindowSettings : public SimulatorWindow<> {
protected:
    // The device is chosen in the settings before the bench is prepared, and the simulated target
    // answers with its signature.
    void SetUp() override
    {
        UseSettings("ATmega128");
        PrepareBench();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    // Cuts the progress-bar watch first, because its lambdas capture the test's local variables by
    // reference and must not run once those are gone. The signature is reset because some tests
    // switch the target to another device.
    void TearDown() override
    {
        QObject::disconnect(progressWatch);
        SimulatorWindow::TearDown();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    // A driver setting of the programmer as the store holds it.
    std::string Setting(const char* key) const
    {
        // The "?" default tells an absent key apart from any stored value.
        return SettingToText(main->Settings()->ReadSetting(main->Programmer()->Name, key, std::string("?")));
    }

    // Writes a driver setting before the window starts.
    void StoreSetting(const char* key, const std::string& value)
    {
        // Loads the stored settings, sets one key in the programmer's section and writes them
        // back. It must run before OpenWindow for the window to read the value.
        TISPSettings settings;
        settings.LoadSettings(EnvironmentKey, false, 1);
        settings.WriteSetting("QUELTA-U", key, TSettingValue(value), 1);
        settings.SaveSettings(EnvironmentKey, false, 1);
    }

    // The connection to the progress bar that a test sets up. TearDown disconnects it.
    QMetaObject::Connection progressWatch;
};

// The window opens with PopUpWarnings off. An operation that fails with the programmer unplugged
// then only beeps and marks the status line as an error. Once switched on from the menu, the same
// failure shows one "Error:" box, and the choice survives a new window.
TEST_F(WindowSettings, PopUpWarningsIsOffForANewUserAndTheStoredChoiceComesBack)
{
    // No POPUPWARNING key yet: the toggle's design value, off.
    OpenWindow();
    ExpectDetected("ATmega128");
    EXPECT_FALSE(main->Command("PopUpWarnings1")->isChecked());
    sim->SetPlugged(false);
    const int beeps = prompts.Beeps;
    prompts.Shown.clear();
    Run("ReadFlash");
    // rfind at position 0 checks that the status text starts with the error prefix.
    EXPECT_EQ(main->StatusText().rfind("2|", 0), 0u) << main->StatusText();
    EXPECT_GT(prompts.Beeps, beeps);
    EXPECT_TRUE(prompts.Shown.filter("Error:").isEmpty()) << prompts.Shown.join("; ").toStdString();
    sim->SetPlugged(true);

    // Switched on from the menu: the next failure shows its box, and the
    // choice is stored with the programmer's settings.
    main->Command("PopUpWarnings1")->trigger();
    EXPECT_TRUE(main->Toggle(TViewToggle::PopUpWarnings));
    main->Programmer()->SaveSettings();
    EXPECT_EQ(Setting("POPUPWARNING"), "True");
    sim->SetPlugged(false);
    Run("ReadFlash");
    EXPECT_EQ(prompts.Shown.filter("Error:").size(), 1);
    sim->SetPlugged(true);
    OpenWindow();
    EXPECT_TRUE(main->Command("PopUpWarnings1")->isChecked());
}

// A quarter of the way into a long flash write, the commands that touch the target or the images
// are disabled. The view toggles, the log and the help are still enabled and work. The write then
// finishes as if nothing had been done.
TEST_F(WindowSettings, WhileProgrammingTheSwitchesTabsLogAndHelpStayUsable)
{
    OpenWindow();
    TZarvoProject& project = *main->CurrentProject();
    // Filling 32 KiB with a byte pattern makes the write long enough to catch mid-way, and lets
    // the chip's contents be compared afterwards.
    for (int i = 0; i < 32 * 1024; ++i)
        project.Flash.SetValue(i, static_cast<uint8_t>(i * 7));
    const bool popUps = main->Toggle(TViewToggle::PopUpWarnings);
    bool checked = false;
    std::vector<std::string> stillEnabled, enabled;
    QWidget* pageDuring = nullptr;
    // Progress changes drive the check, because they happen while the operation runs inside Run.
    progressWatch = QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        // Fires once only, while busy, and only from a quarter of the bar onwards.
        if (checked || !main->Busy() || value < main->ProgressBar()->maximum() / 4)
            return;
        checked = true;
        // Brings the enabled states up to date before they are read.
        main->UpdateActions();
        for (const char* name : {"DeviceErase", "ProgramFlash", "ReadFlash", "LoadFlash", "ReloadFlash",
                                 "SaveFlash", "ProgrammerOptions", "AutoProgram", "AutoProgramoptions",
                                 "SeialNumbers1", "FileExit", "LoadWorkSpace", "ViewReadMe"})
            if (main->Command(name)->isEnabled())
                stillEnabled.push_back(name);
        for (const char* name : {"ResetIt", "PopUpWarnings1", "SignatureCheck1", "AutoTargetDetect1",
                                 "FuseWarnings1", "ShowSpeedMessage1", "ViewFlash", "ViewStatus", "ClearStatus1",
                                 "SaveStatus1", "HelpTopics1", "About1"})
            if (main->Command(name)->isEnabled())
                enabled.push_back(name);
        // The user works the menus as the write goes on.
        main->Command("PopUpWarnings1")->trigger();
        main->Command("ViewStatus")->trigger();
        pageDuring = main->Pages()->currentWidget();
    });
    Run("ProgramFlash");
    ASSERT_TRUE(checked);
    EXPECT_EQ(stillEnabled, std::vector<std::string>{}) << "commands that reach the target or the images";
    EXPECT_EQ(enabled, (std::vector<std::string>{"ResetIt", "PopUpWarnings1", "SignatureCheck1", "AutoTargetDetect1",
                                                 "FuseWarnings1", "ShowSpeedMessage1", "ViewFlash", "ViewStatus",
                                                 "ClearStatus1", "SaveStatus1", "HelpTopics1", "About1"}));
    EXPECT_EQ(main->Toggle(TViewToggle::PopUpWarnings), !popUps);
    ASSERT_NE(pageDuring, nullptr);
    EXPECT_EQ(pageDuring->objectName(), "StatusSheet");
    // The write went on to its end, and the window is idle again.
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    // Every byte written matches the project's Flash buffer, so working the menus did not disturb
    // the write.
    EXPECT_TRUE(std::equal(sim->Target().Flash().begin(), sim->Target().Flash().begin() + 32 * 1024,
                           project.Flash.Data().begin()));
    main->UpdateActions();
    // Once idle, the commands that were disabled during the write are enabled again.
    EXPECT_TRUE(main->Command("DeviceErase")->isEnabled());
}

// The latency field takes 1 to 16. A stored 99 shows as 16. Typing "99" over a selected field
// stops at "9", and 9 is then stored. Typing "16" is kept whole.
TEST_F(WindowSettings, SetupLatencyTakesOneToSixteen)
{
    // A value above 16 stored by hand shows as the largest one allowed.
    StoreSetting("USBLATENCY", "99");
    OpenWindow();
    QString shown, typed, resetDelayNote;
    bool resetDelayEnabled = true;
    // The handler runs when the setup dialog shows modally, and reads and fills its fields before
    // OK.
    WhenModalShows<Tfcorvane>([&](Tfcorvane* d) {
        // The USB programmer has no use for the reset delay.
        resetDelayEnabled = d->BODResetDelay->isEnabled();
        resetDelayNote = d->BODResetDelayNote->isVisible() ? d->BODResetDelayNote->text() : QString();
        shown = d->USBLatency->text();
        d->USBLatency->setFocus();
        // Selecting all makes the typed keys replace the shown value rather than add to it.
        d->USBLatency->selectAll();
        QTest::keyClicks(d->USBLatency, "99");
        typed = d->USBLatency->text();
        Grab(d, "setup-latency.png");
        d->Button1->click();
    });
    Run("ProgrammerOptions");
    EXPECT_FALSE(resetDelayEnabled);
    EXPECT_EQ(resetDelayNote, "Not used by the QUELTA-U programmer");
    EXPECT_EQ(shown, "16");
    EXPECT_EQ(typed, "9") << "the second 9 would make 99";
    EXPECT_EQ(Setting("USBLATENCY"), "9");
    // Closing the setup dialog with OK initialises the programmer again and detects the device.
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");

    WhenModalShows<Tfcorvane>([&](Tfcorvane* d) {
        d->USBLatency->setFocus();
        d->USBLatency->selectAll();
        QTest::keyClicks(d->USBLatency, "16");
        typed = d->USBLatency->text();
        d->Button1->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(typed, "16");
    EXPECT_EQ(Setting("USBLATENCY"), "16");
}

// OK in the setup dialog and "Dont Ask Again" in the different-device question are both written to
// the settings file straight away, not only when the window closes.
TEST_F(WindowSettings, SetupOKAndDontAskAgainReachTheDiskAtOnce)
{
    OpenWindow();
    // What the settings on disk hold, as a new start would read them.
    auto onDisk = [](const char* key) {
        TISPSettings disk;
        disk.LoadSettings(EnvironmentKey, false, 1);
        return SettingToText(disk.ReadSetting("QUELTA-U", key, std::string("?")));
    };
    WhenModalShows<Tfcorvane>([](Tfcorvane* d) {
        d->USBLatency->setText("7");
        d->Button1->click();
    });
    Run("ProgrammerOptions");
    EXPECT_EQ(onDisk("USBLATENCY"), "7");

    // "Dont Ask Again" in the different-device question.
    sim->Target().SetSignature({0x1E, 0x96, 0x02});
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog)) {
            msg->MsgDlgDontAsk->click();
            msg->Button1->click();
        }
    };
    Run("ReadEEPROM");
    ASSERT_TRUE(prompts.Modals.contains("Different Device Detected!"));
    // The ticked "Dont Ask Again" turns the signature check off on disk.
    EXPECT_EQ(onDisk("SIGCHECK"), "False");
}

// SIGTERM during a write closes the window as Exit does, with no "Can't exit" notice and no save
// question. The write is cut short, and the environment settings are still saved.
TEST_F(WindowSettings, AnEndSignalClosesAsExitDoesWithoutAskingAndAbortsTheWrite)
{
    OpenWindow();
    TExitSignals exitSignals;
    // On Requested, the window ends without any questions.
    QObject::connect(&exitSignals, &TExitSignals::Requested, main.get(), [this] { main->EndWithoutQuestions(); });
    TZarvoProject& project = *main->CurrentProject();
    for (int i = 0; i < 32 * 1024; ++i)
        project.Flash.SetValue(i, static_cast<uint8_t>(i * 7));
    bool raised = false;
    progressWatch = QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        // The signal is raised once, a quarter of the way through the write.
        if (!raised && main->Busy() && value >= main->ProgressBar()->maximum() / 4) {
            raised = true;
            ::raise(SIGTERM);
        }
    });
    prompts.Shown.clear();
    Run("ProgramFlash");
    ASSERT_TRUE(raised);
    // WaitFor polls the condition until it holds or SimulatorWaitMs runs out.
    ASSERT_TRUE(WaitFor([this] { return !main->isVisible(); }, SimulatorWaitMs)) << "the window did not close";
    EXPECT_TRUE(prompts.Shown.filter("Can't exit").isEmpty()) << prompts.Shown.join("; ").toStdString();
    EXPECT_TRUE(prompts.Shown.filter("SaveDiscardCancel").isEmpty());
    // The last byte still holds 0xFF, so the write never reached the end of the 32 KiB.
    EXPECT_EQ(sim->Target().Flash()[32 * 1024 - 1], 0xFF) << "the write was aborted";
    // The environment was saved as Exit saves it (ECRregister only at the end).
    TISPSettings disk;
    disk.LoadSettings(EnvironmentKey, false, 1);
    EXPECT_EQ(SettingToText(disk.ReadSetting("ENVIRONMENT", "LASTHARDWARE", std::string("?"))), "QUELTA-U");
    // ECRregister reads as something other than the "?" default, so it was written at the end.
    EXPECT_NE(SettingToText(disk.ReadSetting("ENVIRONMENT", "ECRregister", std::string("?"))), "?");
}

// Cancel leaves the stored auto-program steps and SpeedIndex as they were, after an erase step was
// flipped and another speed chosen. OK then keeps a change.
TEST_F(WindowSettings, AutoProgramOptionsCancelChangesNothing)
{
    OpenWindow();
    const TAutoProgramSteps before = LoadAutoProgramSteps(*main->Settings());
    const uint8_t speed = SpeedIndex;
    bool cancelled = false;
    prompts.OnModal = [&](QDialog& dialog) {
        auto& options = dynamic_cast<TAutoProgramDialog&>(dialog);
        QListWidgetItem* erase = options.CheckListBox1->item(apsErase);
        erase->setCheckState(erase->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        options.scksel->setCurrentIndex(5);
        Grab(&options, "auto-program-options.png");
        // The button is found by its caption with the Alt marker "&" removed.
        for (QPushButton* button : options.findChildren<QPushButton*>())
            if (button->text().remove('&') == "Cancel") {
                button->click();
                cancelled = true;
            }
    };
    Run("AutoProgramoptions");
    ASSERT_TRUE(cancelled) << "no Cancel button";
    EXPECT_EQ(LoadAutoProgramSteps(*main->Settings()), before);
    EXPECT_EQ(SpeedIndex, speed);

    // OK still keeps the choice.
    prompts.OnModal = [&](QDialog& dialog) {
        auto& options = dynamic_cast<TAutoProgramDialog&>(dialog);
        QListWidgetItem* erase = options.CheckListBox1->item(apsErase);
        erase->setCheckState(before[apsErase] ? Qt::Unchecked : Qt::Checked);
        options.Button1->click();
    };
    Run("AutoProgramoptions");
    // The erase step now differs from its value before, so OK stored the flip.
    EXPECT_NE(LoadAutoProgramSteps(*main->Settings())[apsErase], before[apsErase]);
}

// The window's timer is the one Main() hands out, it has its quantum timer, and Main() gives null
// once the window is closed.
TEST_F(WindowSettings, TheWindowsPrecisionTimerIsTheOneTheDriversUse)
{
    OpenWindow();
    ASSERT_NE(main->NelvarTimer1(), nullptr);
    EXPECT_EQ(Main().NelvarTimer1(), main->NelvarTimer1());
    EXPECT_TRUE(main->NelvarTimer1()->QuantumTimerExists);
    CloseWindow();
    EXPECT_EQ(Main().NelvarTimer1(), nullptr);
}

// A target of another, older device answers, and the button that switches device is clicked. The
// project then changes to that device, and the hint line shows the latency hint for old devices.
TEST_F(WindowSettings, SwitchingToADetectedOldDeviceGivesItsLatencyHint)
{
    OpenWindow();
    // An ATtiny12 answers on the connector; Yes switches to it.
    sim->Target().SetSignature({0x1E, 0x90, 0x05});
    prompts.OnModal = [&](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog))
            msg->MsgDlgButton->click();
    };
    Run("ReadEEPROM");
    ASSERT_EQ(main->CurrentProject()->Device->Name, "ATtiny12");
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATtiny12 with Signature: 1E9005");
    EXPECT_EQ(main->HintText(), std::string("HINT: ") + OldAT90SHint);
}

// Each menu item, in every menu, submenu and pop-up, has an Alt letter no other item of the same
// menu uses. Items that open a dialog end in "...", and items that act at once do not.
TEST_F(WindowSettings, MenuItemsHaveTheirOwnLettersAndDialogsEndInDots)
{
    OpenWindow();
    // Every item has an Alt letter and no two items of one menu share one:
    // the menu bar, its menus and their submenus, the pop-up menus, and the
    // items shown only sometimes (the Support menu, Firmware Update) or
    // never, which are checked as well.
    main->ShowSupportMenu();
    ASSERT_TRUE(main->SupportMenu()->menuAction()->isVisible());
    // std::function lets the lambda call itself for each submenu.
    std::function<void(const QString&, QWidget*)> check = [&](const QString& where, QWidget* menu) {
        // Letters are collected per menu, so two items in different menus may share one.
        std::map<int, QString> letters;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QString text = item->text();
            // mnemonic gives Alt and the letter after "&", or an empty sequence when the text has
            // none.
            const QKeySequence key = QKeySequence::mnemonic(text);
            EXPECT_FALSE(key.isEmpty()) << where.toStdString() << ": \"" << text.toStdString() << "\" has no letter";
            if (!key.isEmpty()) {
                // The key and its modifiers as one int, used as the map key.
                const int letter = key[0].toCombined();
                EXPECT_FALSE(letters.count(letter)) << where.toStdString() << ": \"" << text.toStdString()
                                                    << "\" and \"" << letters[letter].toStdString() << "\"";
                letters[letter] = text;
            }
            if (QMenu* sub = item->menu()) {
                // Submenus of the menu bar are named "menu-<caption>", and deeper ones add their
                // caption to their parent's path.
                const QString path = (where == "menu bar" ? "menu" : where) + "-" + QString(text).remove('&');
                check(path, sub);
                // Brings the enabled states up to date before the picture is taken.
                main->UpdateActions();
                Grab(sub, path + ".png");
                sub->hide();
            }
        }
    };
    check("menu bar", main->menuBar());
    // createPopupMenu returns a new menu that the caller owns, so unique_ptr deletes it.
    const std::unique_ptr<QMenu> bars(main->createPopupMenu());
    for (QMenu* popup : {main->FlashPopup(), main->EEPROMPopup(), main->findChild<QMenu*>("PopupMenu2"), bars.get()}) {
        ASSERT_NE(popup, nullptr);
        check("pop-up " + popup->objectName(), popup);
        Grab(popup, "popup-" + (popup == bars.get() ? QString("bars") : popup->objectName()) + ".png");
        popup->hide();
    }
    EXPECT_EQ(main->Command("calibrc")->text(), "Cop&y RC Calibration Byte...");
    EXPECT_EQ(main->Command("ProgramFuses")->text(), "F&uses");

    // Every item that opens a dialog for the user to answer says so.
    for (const char* name : {"LoadFlash", "LoadEEPROM", "ELF1", "SaveFlash", "SaveEEPROM", "LoadWorkSpace",
                             "SaveWorkspace", "ImportoldQUELTAprojects1", "AutoProgramoptions", "SeialNumbers1",
                             "calibrc", "ProgrammerOptions", "ViewCheckSum", "SaveStatus1"})
        EXPECT_TRUE(main->Command(name)->text().endsWith("...")) << name;
    // Commands that act at once do not.
    for (const char* name : {"DeviceErase", "ProgramFlash", "ReadCal", "AutoProgram", "ReloadFlash", "FileExit"})
        EXPECT_FALSE(main->Command(name)->text().endsWith("...")) << name;
    // The Setup button still reads "Setup".
    EXPECT_EQ(main->findChild<QToolButton*>("ResetButton")->text(), "Setup");
}

}  // namespace

namespace {

// The number is shown in the chosen base, while the location keeps its hexadecimal digits with a
// label saying so. Tab goes through the dialog in reading order.
TEST(SerialNumberDialog, ShowsTheLocationsBaseAndTabsInReadingOrder)
{
    // This test has no window fixture, so it needs a Qt application of its own.
    EnsureQtApp();
    TSerialNum form;
    TSerialNumbers values;
    values.Mode = smFlash;
    values.Number = 0x1F;
    values.Location = 0x100;
    form.SetValues(values);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The base switch converts the number only; the location keeps its
    // hexadecimal digits, and the dialog says which base they are in.
    form.RadioGroup1->button(sbDecimal)->click();
    // 0x1F shown in decimal is "31", while the location 0x100 still reads "100".
    EXPECT_EQ(form.heCurrentSerial->text(), "31");
    EXPECT_EQ(form.heSerialLocation->text(), "100");
    const QLabel* base = nullptr;
    for (const QLabel* label : form.findChildren<QLabel*>())
        if (label->text().contains("hexadecimal", Qt::CaseInsensitive) && label->isVisible())
            base = label;
    ASSERT_NE(base, nullptr) << "no marker of the location's base";
    // Beside the location field, on its row.
    EXPECT_GT(base->geometry().left(), form.heSerialLocation->geometry().right());
    // The label's vertical centre lies within one field height of the field's, so the two sit on
    // one row.
    EXPECT_LT(std::abs(base->geometry().center().y() - form.heSerialLocation->geometry().center().y()),
              form.heSerialLocation->height());
    EXPECT_EQ(form.Values().Location, 0x100);
    Grab(&form, "serial-numbers.png");

    // Tab from the top: the three groups (each entered once), the number,
    // the location, then the buttons, as the dialog reads.
    form.rgSerialNumMode->checkedButton()->setFocus();
    QStringList order;
    // Eight Tab steps from the checked mode button. Each group gives only its checked button, so
    // the three groups take three steps.
    for (int i = 0; i < 8; ++i) {
        QWidget* focus = QApplication::focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focus);
        // A button is named by its caption, any other widget by its object name, and no focus at
        // all as "none".
        order << (!focus ? QString("none") : button ? button->text() : focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(" | ").toStdString(),
              "Store in Flash | 2 Byte | Binary | heCurrentSerial | heSerialLocation | &OK | &Cancel | C&lear");
}

// The Alt key of a button's caption; empty without one.
QKeySequence KeyOf(const QAbstractButton* button)
{
    return QKeySequence::mnemonic(button->text());
}

// Within a box every push button has an Alt key, and no two of its buttons
// (check boxes and radio buttons included) share one.
void ExpectOwnKeys(QWidget* box, const std::string& name)
{
    std::map<int, QString> keys;
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(box))
            continue;
        const QKeySequence key = KeyOf(button);
        if (qobject_cast<QPushButton*>(button)) {
            EXPECT_FALSE(key.isEmpty()) << name << ": \"" << button->text().toStdString() << "\" has no key";
        }
        if (key.isEmpty())
            continue;
        // The key and its modifiers as one int, used as the map key.
        const int combined = key[0].toCombined();
        EXPECT_FALSE(keys.count(combined)) << name << ": \"" << button->text().toStdString() << "\" and \""
                                           << keys[combined].toStdString() << "\" share a key";
        keys[combined] = button->text();
    }
}

// Alt and a letter, as a user presses it in the active window.
void PressAlt(QWidget* box, const QKeySequence& key)
{
    // Alt shortcuts only fire in the active window, so the box is activated and awaited before the
    // key is sent.
    box->activateWindow();
    ASSERT_TRUE(WaitFor([box] { return QApplication::activeWindow() == box->window(); }, 3000))
        << modal_answers::Describe(box) << " did not become the active window";
    // The key goes to the focused widget if there is one, otherwise to the box itself.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key[0].key(), Qt::AltModifier);
}

// For every dialog of the window, each push button's Alt letter presses that button exactly once.
// Every message box and the text question is then answered by Alt and a letter on its real
// buttons.
TEST_F(WindowSettings, EveryButtonOfTheBoxesHasAnAltKeyOfItsOwnThatPressesIt)
{
    OpenWindow();
    // The window's own dialogs: Alt and each push button's letter clicks that
    // button (its usual work is cut off; only the click is counted).
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QDialog>()>>> dialogs = {
        {"different device", [this] { return std::make_unique<TMsgDlg>(main.get()); }},
        {"latency note", [this] { return std::make_unique<TLatencyDLG>(main.get()); }},
        {"speed note", [this] { return std::make_unique<TspeedDlg1>(main.get()); }},
        {"checksums", [this] { return std::make_unique<TCheckSumBox>(main.get()); }},
        {"auto program options", [this] { return std::make_unique<TAutoProgramDialog>(main.get()); }},
        {"serial numbers", [this] { return std::make_unique<TSerialNum>(main.get()); }},
        {"calibration",
         [this] {
             auto form = std::make_unique<Tcalibrcform>(main.get());
             form->Prepare("ATmega128", 4, 0x20000, 4096, {cmCustomFlash, 0x1FF00});
             return form;
         }},
        {"older configurations", [this] { return std::make_unique<TLoadConfigForm>(main.get(), main->Prompts()); }},
        {"about", [this] { return std::make_unique<TAboutBox>(main.get()); }},
        {"fuses in binary", [this] { return std::make_unique<TeditBinaryForm>(main.get()); }},
        {"programmer information", [this] { return std::make_unique<TFISPStat>(main.get()); }},
        {"programmer setup", [this] { return std::make_unique<Tfcorvane>(main.get()); }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        // Each dialog is made fresh, so no earlier press has changed it.
        std::unique_ptr<QDialog> dialog = make();
        dialog->show();
        Grab(dialog.get(), QString("keys-%1.png").arg(name).replace(' ', '-'));
        ExpectOwnKeys(dialog.get(), name);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(dialog.get()))
                continue;
            // Removes every slot on the button so the press does no work, then counts clicks on a
            // connection of its own.
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
            int clicks = 0;
            auto counted = QObject::connect(button, &QAbstractButton::clicked, button, [&clicks] { ++clicks; });
            PressAlt(dialog.get(), KeyOf(button));
            EXPECT_TRUE(WaitFor([&] { return clicks == 1; }, 3000))
                << "Alt+" << KeyOf(button).toString().toStdString() << " left \"" << button->text().toStdString()
                << "\" unpressed";
            // Only the counter is cut, because its captured count ends with this loop step.
            QObject::disconnect(counted);
        }
        dialog->hide();
    }

    // The message boxes, on their real buttons: Alt and a letter answers.
    QtMainPrompts boxes(main.get());
    // A box to answer: its name, a call that shows it and returns the answer as text, the Alt
    // letter to press, and the answer expected.
    struct Answer {
        const char* Box;
        std::function<std::string()> Ask;  // shows the box, gives its answer
        Qt::Key Letter;
        std::string Expected;
    };
    auto save = [&] {
        switch (boxes.SaveDiscardCancel("The EEPROM buffer has changes not saved.")) {
        case TSaveAnswer::Save: return "Save";
        case TSaveAnswer::Discard: return "Discard";
        default: return "Cancel";
        }
    };
    auto rstdisbl = [&] { return boxes.YesNo(RstdisblQuestion) ? "Yes" : "No"; };
    auto firmware = [&] { return boxes.OkCancel("Firmware Update Required", "Start the update?") ? "OK" : "Cancel"; };
    // Wraps a box that gives no answer so that it reports "closed" once it has been dismissed.
    auto closed = [](std::function<void()> show) {
        return [show] {
            show();
            return std::string("closed");
        };
    };
    // A cancelled text question gives no value, reported as "cancelled".
    auto typed = [&] { return main->AskText("Fill", "Pages:").value_or("cancelled"); };
    const Answer answers[] = {
        {"Save/Discard/Cancel", save, Qt::Key_S, "Save"},
        {"Save/Discard/Cancel", save, Qt::Key_D, "Discard"},
        {"Save/Discard/Cancel", save, Qt::Key_C, "Cancel"},
        {"Yes/No", rstdisbl, Qt::Key_Y, "Yes"},
        {"Yes/No", rstdisbl, Qt::Key_N, "No"},
        {"OK/Cancel", firmware, Qt::Key_O, "OK"},
        {"OK/Cancel", firmware, Qt::Key_C, "Cancel"},
        {"message", closed([&] { boxes.Message("Can't exit while programming operation in progress"); }), Qt::Key_O,
         "closed"},
        {"captioned message", closed([&] { boxes.CaptionedMessage("Caption", "text"); }), Qt::Key_O, "closed"},
        {"information", closed([&] { boxes.Information("text"); }), Qt::Key_O, "closed"},
        {"error", closed([&] { boxes.ErrorBox("text"); }), Qt::Key_O, "closed"},
        {"stop", closed([&] { boxes.Stop("Firmware Update Required", "failed"); }), Qt::Key_O, "closed"},
        {"start failure", closed([] { ReportStartFailure("no display"); }), Qt::Key_O, "closed"},
        {"setup's number warning", closed([this] {
             Tfcorvane setup(main.get());
             setup.USBLatency->setText("");
             setup.accept();
         }),
         Qt::Key_O, "closed"},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(std::string(a.Box) + ", Alt+" + QKeySequence(a.Letter).toString().toStdString());
        QString text;
        // Registered before Ask shows the box. The handler checks the keys, presses the letter and
        // waits for the box to close, so Ask can return.
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            Grab(box, QString("keys-%1.png").arg(a.Box).replace(QRegularExpression("[ /']"), "-"));
            ExpectOwnKeys(box, a.Box);
            PressAlt(box, QKeySequence(a.Letter));
            WaitFor([&] { return !box->isVisible(); }, 3000);
        });
        EXPECT_EQ(a.Ask(), a.Expected);
        // Only the Yes row checks the question's wording.
        if (a.Letter == Qt::Key_Y) {  // the fuse editor's question to the letter, line breaks and all
            EXPECT_EQ(text.toStdString(), "Are you sure you want to program the RSTDISABLE FUSE?\n\nIf you continue "
                                          "you will not be able to program the device again in serial \n"
                                          "programming mode.");
        }
    }
    for (auto [letter, expected] : {std::pair{Qt::Key_O, "512"}, std::pair{Qt::Key_C, "cancelled"}}) {
        // The typed value is set first, so Alt+O gives "512" and Alt+C gives no value.
        WhenModalShows<QInputDialog>([letter](QInputDialog* dialog) {
            dialog->setTextValue("512");
            ExpectOwnKeys(dialog, "text question");
            PressAlt(dialog, QKeySequence(letter));
            WaitFor([&] { return !dialog->isVisible(); }, 3000);
        });
        EXPECT_EQ(typed(), expected);
    }
    ExpectModalAnswersUsed();
}

// Some texts must appear exactly as given: a caption kept as its name with only its Alt letter
// marked, the calibration label, and the fuse bytes read back after a write, which are logged as
// Orange notes of the form "bt=" and "fs=" followed by eight bits each.
TEST_F(WindowSettings, TextsGivenWordForWordStayAsTheyAre)
{
    OpenWindow();
    // A menu item that keeps its name as its caption, with only its Alt letter marked.
    EXPECT_EQ(main->Command("ReloadElf")->text(), "ReloadE&lf");
    Tcalibrcform calibration(main.get());
    calibration.Prepare("ATmega128", 4, 0x20000, 4096, {cmCustomFlash, 0x1FF00});
    EXPECT_EQ(calibration.Label3->text(), "The ATmega128 has 4 Calibration bytes");
    // The fuse bytes read back after a write: the driver's lines as they
    // were, shown as notes.
    main->Command("ClearStatus1")->trigger();
    Run("ProgramFuses");
    auto* log = main->findChild<TStatusLog*>("ListBox1");
    ASSERT_NE(log, nullptr);
    int readBack = 0;
    for (int row = 0; row < log->count(); ++row) {
        const QString line = log->item(row)->text();
        if (!line.startsWith("bt="))
            continue;
        ++readBack;
        EXPECT_TRUE(QRegularExpression("^bt=[01]{8} fs=[01]{8}$").match(line).hasMatch()) << line.toStdString();
        EXPECT_EQ(log->LineColour(row), TStatusColour::Orange) << line.toStdString();
    }
    EXPECT_GE(readBack, 2) << "the low and high fuse at least";
}

}  // namespace

// A settings file filled with random bytes, and one that ends mid-key, are both read as defaults.
// Each is named once in the status log and kept as a ".damaged" copy. A new file is written on
// close, and the next start reports nothing.
TEST_F(WindowSettings, DamagedSettingsFilesAreNamedOnceAndKeptBesideTheNewOnes)
{
    // The environment written over by junk, the driver's file cut off in a
    // key: both read as defaults, each named once in the status log.
    const std::filesystem::path global = RegistryKeyFolder(EnvironmentKey);
    std::string junk(4096, '\0');
    uint32_t x = 7;
    // Each byte is the top byte of a linear congruential step, so the content is the same on every
    // run and is not text.
    for (char& c : junk)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    // The third line, "LATEN", has no "=", which makes the whole file unreadable.
    const std::string cut = "[QUELTA-U]\r\nPOPUPWARNING=True\r\nLATEN";
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        QFile out(QString::fromStdString(file.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.data(), static_cast<qint64>(text.size()));
    };
    write(global / "ENVIRONMENT.ini", junk);
    write(global / "QUELTA-U.ini", cut);
    auto damageLines = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : main->StatusLog())
            if (line.find("could not be read") != std::string::npos)
                lines.push_back(line);
        return lines;
    };

    OpenWindow();
    const std::vector<std::string> lines = damageLines();
    // One line for each damaged file, environment first.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Settings file " + (global / "ENVIRONMENT.ini").string() +
                            " could not be read (it holds bytes that are not text); defaults are used, and the "
                            "damaged file is kept as ENVIRONMENT.ini.damaged beside the new one");
    EXPECT_EQ(lines[1], "Settings file " + (global / "QUELTA-U.ini").string() +
                            " could not be read (line 3 is not a section, a key or a comment); defaults are used, "
                            "and the damaged file is kept as QUELTA-U.ini.damaged beside the new one");
    // The POPUPWARNING=True before the cut is not taken either, because the whole file is read as
    // defaults.
    EXPECT_FALSE(main->Command("PopUpWarnings1")->isChecked()) << "nothing of the cut file is taken";

    // Closing writes the new settings files, which the checks below read.
    CloseWindow();
    auto read = [](const std::filesystem::path& file) {
        QFile in(QString::fromStdString(file.string()));
        return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string("missing");
    };
    // The kept copies hold exactly the bytes that were written.
    EXPECT_EQ(read(global / "ENVIRONMENT.ini.damaged"), junk);
    EXPECT_EQ(read(global / "QUELTA-U.ini.damaged"), cut);
    TISPSettings disk;
    disk.LoadSettings(EnvironmentKey, false, 1);
    EXPECT_EQ(SettingToText(disk.ReadSetting("ENVIRONMENT", "LASTHARDWARE", std::string("?"))), "QUELTA-U");

    // The next start reads the new files and says nothing.
    OpenWindow();
    // The files written on close read cleanly, so no damage line appears.
    EXPECT_TRUE(damageLines().empty());
}
