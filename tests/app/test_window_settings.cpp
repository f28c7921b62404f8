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
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

void Grab(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUELTA_DIALOG_PNG_DIR");
    if (dir.isEmpty() || !w)
        return;
    w->show();
    w->adjustSize();
    QCoreApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name));
}

class WindowSettings : public SimulatorWindow<> {
protected:
    void SetUp() override
    {
        UseSettings("ATmega128");
        PrepareBench();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    void TearDown() override
    {
        QObject::disconnect(progressWatch);
        SimulatorWindow::TearDown();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    // A driver setting of the programmer as the store holds it.
    std::string Setting(const char* key) const
    {
        return SettingToText(main->Settings()->ReadSetting(main->Programmer()->Name, key, std::string("?")));
    }

    // Writes a driver setting before the window starts.
    void StoreSetting(const char* key, const std::string& value)
    {
        TISPSettings settings;
        settings.LoadSettings(EnvironmentKey, false, 1);
        settings.WriteSetting("QUELTA-U", key, TSettingValue(value), 1);
        settings.SaveSettings(EnvironmentKey, false, 1);
    }

    QMetaObject::Connection progressWatch;
};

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

TEST_F(WindowSettings, WhileProgrammingTheSwitchesTabsLogAndHelpStayUsable)
{
    OpenWindow();
    TZarvoProject& project = *main->CurrentProject();
    for (int i = 0; i < 32 * 1024; ++i)
        project.Flash.SetValue(i, static_cast<uint8_t>(i * 7));
    const bool popUps = main->Toggle(TViewToggle::PopUpWarnings);
    bool checked = false;
    std::vector<std::string> stillEnabled, enabled;
    QWidget* pageDuring = nullptr;
    progressWatch = QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        if (checked || !main->Busy() || value < main->ProgressBar()->maximum() / 4)
            return;
        checked = true;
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
    EXPECT_TRUE(std::equal(sim->Target().Flash().begin(), sim->Target().Flash().begin() + 32 * 1024,
                           project.Flash.Data().begin()));
    main->UpdateActions();
    EXPECT_TRUE(main->Command("DeviceErase")->isEnabled());
}

TEST_F(WindowSettings, SetupLatencyTakesOneToSixteen)
{
    // A value above 16 stored by hand shows as the largest one allowed.
    StoreSetting("USBLATENCY", "99");
    OpenWindow();
    QString shown, typed, resetDelayNote;
    bool resetDelayEnabled = true;
    WhenModalShows<Tfcorvane>([&](Tfcorvane* d) {
        // The USB programmer has no use for the reset delay.
        resetDelayEnabled = d->BODResetDelay->isEnabled();
        resetDelayNote = d->BODResetDelayNote->isVisible() ? d->BODResetDelayNote->text() : QString();
        shown = d->USBLatency->text();
        d->USBLatency->setFocus();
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
    EXPECT_EQ(onDisk("SIGCHECK"), "False");
}

TEST_F(WindowSettings, AnEndSignalClosesAsExitDoesWithoutAskingAndAbortsTheWrite)
{
    OpenWindow();
    TExitSignals exitSignals;
    QObject::connect(&exitSignals, &TExitSignals::Requested, main.get(), [this] { main->EndWithoutQuestions(); });
    TZarvoProject& project = *main->CurrentProject();
    for (int i = 0; i < 32 * 1024; ++i)
        project.Flash.SetValue(i, static_cast<uint8_t>(i * 7));
    bool raised = false;
    progressWatch = QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        if (!raised && main->Busy() && value >= main->ProgressBar()->maximum() / 4) {
            raised = true;
            ::raise(SIGTERM);
        }
    });
    prompts.Shown.clear();
    Run("ProgramFlash");
    ASSERT_TRUE(raised);
    ASSERT_TRUE(WaitFor([this] { return !main->isVisible(); }, SimulatorWaitMs)) << "the window did not close";
    EXPECT_TRUE(prompts.Shown.filter("Can't exit").isEmpty()) << prompts.Shown.join("; ").toStdString();
    EXPECT_TRUE(prompts.Shown.filter("SaveDiscardCancel").isEmpty());
    EXPECT_EQ(sim->Target().Flash()[32 * 1024 - 1], 0xFF) << "the write was aborted";
    // The environment was saved as Exit saves it (ECRregister only at the end).
    TISPSettings disk;
    disk.LoadSettings(EnvironmentKey, false, 1);
    EXPECT_EQ(SettingToText(disk.ReadSetting("ENVIRONMENT", "LASTHARDWARE", std::string("?"))), "QUELTA-U");
    EXPECT_NE(SettingToText(disk.ReadSetting("ENVIRONMENT", "ECRregister", std::string("?"))), "?");
}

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
        for (QPushButton* button : options.findChildren<QPushButton*>())
            if (button->text() == "Cancel") {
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
    EXPECT_NE(LoadAutoProgramSteps(*main->Settings())[apsErase], before[apsErase]);
}

TEST_F(WindowSettings, TheWindowsPrecisionTimerIsTheOneTheDriversUse)
{
    OpenWindow();
    ASSERT_NE(main->NelvarTimer1(), nullptr);
    EXPECT_EQ(Main().NelvarTimer1(), main->NelvarTimer1());
    EXPECT_TRUE(main->NelvarTimer1()->QuantumTimerExists);
    CloseWindow();
    EXPECT_EQ(Main().NelvarTimer1(), nullptr);
}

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

TEST_F(WindowSettings, MenuItemsHaveTheirOwnLettersAndDialogsEndInDots)
{
    OpenWindow();
    // Within one menu no two visible items share an Alt letter.
    std::function<void(QMenu*)> check = [&](QMenu* menu) {
        std::map<QChar, QString> letters;
        for (QAction* item : menu->actions()) {
            if (!item->isVisible() || item->isSeparator())
                continue;
            const QString text = item->text();
            qsizetype amp = text.indexOf('&');
            while (amp >= 0 && amp + 1 < text.size() && text[amp + 1] == '&')  // "&&" is an ampersand
                amp = text.indexOf('&', amp + 2);
            if (amp >= 0 && amp + 1 < text.size()) {
                const QChar letter = text[amp + 1].toLower();
                EXPECT_FALSE(letters.count(letter))
                    << menu->title().toStdString() << ": " << text.toStdString() << " and "
                    << letters[letter].toStdString();
                letters[letter] = text;
            }
            if (item->menu())
                check(item->menu());
        }
    };
    for (QAction* top : main->menuBar()->actions())
        if (QMenu* menu = top->menu()) {
            check(menu);
            main->UpdateActions();
            Grab(menu, "menu-" + top->text().remove('&') + ".png");
            menu->hide();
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

TEST(SerialNumberDialog, ShowsTheLocationsBaseAndTabsInReadingOrder)
{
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
    EXPECT_EQ(form.heCurrentSerial->text(), "31");
    EXPECT_EQ(form.heSerialLocation->text(), "100");
    const QLabel* base = nullptr;
    for (const QLabel* label : form.findChildren<QLabel*>())
        if (label->text().contains("hexadecimal", Qt::CaseInsensitive) && label->isVisible())
            base = label;
    ASSERT_NE(base, nullptr) << "no marker of the location's base";
    // Beside the location field, on its row.
    EXPECT_GT(base->geometry().left(), form.heSerialLocation->geometry().right());
    EXPECT_LT(std::abs(base->geometry().center().y() - form.heSerialLocation->geometry().center().y()),
              form.heSerialLocation->height());
    EXPECT_EQ(form.Values().Location, 0x100);
    Grab(&form, "serial-numbers.png");

    // Tab from the top: the three groups (each entered once), the number,
    // the location, then the buttons, as the dialog reads.
    form.rgSerialNumMode->checkedButton()->setFocus();
    QStringList order;
    for (int i = 0; i < 8; ++i) {
        QWidget* focus = QApplication::focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focus);
        order << (!focus ? QString("none") : button ? button->text() : focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(" | ").toStdString(),
              "Store in Flash | 2 Byte | Binary | heCurrentSerial | heSerialLocation | OK | Cancel | Clear");
}

}  // namespace
