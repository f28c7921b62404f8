// The programmer setup dialog "ISP Configuration" and the information
// dialog "ISP Information", driven offscreen: how each programmer kind
// shapes the setup dialog, the number fields and their ranges, Defaults,
// the View toggles it changes at once, and the clipboard report.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "core/devices/DeviceObj.h"
#include "core/prog/Host.h"
#include "core/prog/SmartParallel.h"
#include "core/ui/HexEdits.h"
#include "core/ui/StatusForm.h"
#include "core/ui/corvanef.h"
#include "tests/app/QtTestApp.h"

namespace {

// Each test gets the Qt application, a SilentHost installed as the programmer host, ProgrammerKind
// 2 and UsbLatency 5. The dialog reads these globals: the latency field shows "5", and kind 5
// switches the layout. TearDown calls ExpectModalAnswersUsed, then removes the host and sets
// ProgrammerKind back to 0, so no test leaks these globals into the next.
class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        InstallProgrammerHost(&Host);
        ProgrammerKind = 2;
        UsbLatency = 5;
    }
    void TearDown() override
    {
        ExpectModalAnswersUsed();
        InstallProgrammerHost(nullptr);
        ProgrammerKind = 0;
    }
    // The lookup is dereferenced without a check, so DeviceList must hold the ATmega128 entry.
    static const TDevice& Mega128() { return *DeviceList->FindByName("ATmega128", 0x40); }

    SilentHost Host;
};

// Runs body on the next modal dialog, once it is shown.
void OnModal(std::function<void(QWidget*)> body, std::source_location where = std::source_location::current())
{
    // where defaults to the caller's location and is passed on, so WhenModalShows gets the test's
    // line rather than this helper's.
    WhenModalShows<QWidget>(std::move(body), {}, where);
}

// Saves a picture of the widget when QUELTA_DIALOG_PNG_DIR names a folder.
void Grab(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUELTA_DIALOG_PNG_DIR");
    // When the variable is unset, the widget is not even shown, so a test behaves the same with or
    // without pictures.
    if (dir.isEmpty())
        return;
    // Showing, processing events, resizing to the size hint and processing events again lets the
    // layout settle before the picture is taken.
    w.show();
    QCoreApplication::processEvents();
    w.adjustSize();
    QCoreApplication::processEvents();
    w.grab().save(QDir(dir).filePath(name));
}

} // namespace

TEST_F(SetupDialog, ParallelProgrammerShowsThePortsAndTheDelays)
{
    Tfcorvane d;
    d.AddPort("LPT1");
    d.AddPort("LPT2");
    d.SetDevice(&Mega128());
    // Port index 1 selects LPT2, and speed index 6 is the item "7 Very Slow". A flash time of 0
    // makes the field show the device's own delay, which is 5 for the ATmega128.
    d.Fill(1, 6, 0, 12, 300, false, false, false, 250);
    EXPECT_EQ(d.windowTitle(), "ISP Configuration");
    EXPECT_FALSE(d.PortSelector->isHidden());
    EXPECT_EQ(d.PortSelector->currentText(), "LPT2");
    // With the parallel programmer kind, the power controls are hidden.
    EXPECT_TRUE(d.outputPower->isHidden());
    EXPECT_TRUE(d.powerDelay->isHidden());
    EXPECT_EQ(d.scksel->count(), 8);
    EXPECT_EQ(d.scksel->currentText(), "7 Very Slow");
    EXPECT_EQ(d.FlashTime->text(), "5"); // override 0: the device's own delay
    EXPECT_EQ(d.EEPROMTime->text(), "12");
    EXPECT_EQ(d.BODResetDelay->text(), "300");
    EXPECT_FALSE(d.PartialWriteBox->isChecked());
    // Blank bytes are skipped in writes only; a verify compares every byte.
    EXPECT_EQ(d.PartialWriteBox->text(), "Skip FF's in EEPROM Writes");
    EXPECT_EQ(d.USBLatency->text(), "5");
    EXPECT_EQ(d.AutoSpeedCheck->ItemIndex(), 0);
    EXPECT_FALSE(d.AutoTarget->isChecked());
    Grab(d, "setup-parallel.png");

    // read back: the device's own delay comes back as 0, an override as itself
    EXPECT_EQ(d.GetPortIndex(), 1);
    EXPECT_EQ(d.GetSpeedIndex(), 6);
    // GetFlashTime returns 0 while the field shows 5, the device's own value. Storing 0 keeps the
    // delay following whichever device is chosen later.
    EXPECT_EQ(d.GetFlashTime(), 0);
    EXPECT_EQ(d.GetEEPROMTime(), 12);
    EXPECT_EQ(d.GetResetDelay(), 300);
    EXPECT_FALSE(d.GetPartialWrite());
    d.PortSelector->setCurrentIndex(0);
    EXPECT_EQ(d.GetPortIndex(), 0);
}

TEST_F(SetupDialog, OutOfRangeValuesAreClampedOrRefused)
{
    Tfcorvane d;
    d.AddPort("LPT1");
    d.SetDevice(&Mega128());
    // a stored speed beyond the list; a stored port the PC does not have
    d.Fill(2, 44, 0, 0, 20, true, false, false, 250);
    EXPECT_EQ(d.GetSpeedIndex(), 7);
    EXPECT_EQ(d.PortSelector->currentIndex(), -1);
    EXPECT_EQ(d.GetPortIndex(), 2); // nothing chosen: the port stays

    // typing cannot leave the range: 0 to 255, at most three digits
    d.show();
    d.FlashTime->setFocus();
    d.FlashTime->selectAll();
    QTest::keyClicks(d.FlashTime, "300");
    // The third '0' would make 300, above 255, so it is dropped. The reset delay likewise refuses
    // the fifth digit of 70000.
    EXPECT_EQ(d.FlashTime->text(), "30");
    d.BODResetDelay->selectAll();
    QTest::keyClicks(d.BODResetDelay, "70000");
    EXPECT_EQ(d.BODResetDelay->text(), "7000");

    // a text put there otherwise is refused by Ok, naming the field
    d.EEPROMTime->setText("999");
    QString caption;
    EXPECT_EQ(d.InvalidField(&caption), d.EEPROMTime);
    EXPECT_EQ(caption, "EEPROM");
    QString warning;
    // The answer is queued before the click because the message box runs modally inside the click.
    WhenModalShows<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        box->accept();
    });
    d.Button1->click();
    EXPECT_EQ(warning, "EEPROM: \"999\" is not a number from 0 to 255.");
    // Ok does not accept the dialog while a field is bad: the result stays 0 and the dialog stays
    // open.
    EXPECT_EQ(d.result(), 0);
    EXPECT_TRUE(d.isVisible());
    // Empty text is refused as well. The latency range starts at 1, so 0 is refused while 16
    // passes.
    d.EEPROMTime->setText("");
    EXPECT_EQ(d.InvalidField(), d.EEPROMTime);
    d.EEPROMTime->setText("9");
    d.USBLatency->setText("0");
    EXPECT_EQ(d.InvalidField(&caption), d.USBLatency);
    d.USBLatency->setText("16");
    EXPECT_EQ(d.InvalidField(), nullptr);
    d.Button1->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(SetupDialog, UsbProgrammerShowsTheConnectionAndThePower)
{
    ProgrammerKind = 5;
    // With this kind, the host's selected USB connection takes the place of the port list. Its
    // name is shown bold after leading spaces.
    Host.UsbConnectionAdd("QUELTA-U QJX");
    Host.UsbConnectionSelect(0);
    Tfcorvane d;
    d.SetDevice(&Mega128());
    // The last argument, 400, is the power delay, and it is shown because output power item 0 is
    // selected.
    d.Fill(0, 3, 0, 0, 50, true, true, true, 400);
    EXPECT_TRUE(d.PortSelector->isHidden());
    EXPECT_EQ(d.Label2->text(), "      QUELTA-U QJX");
    EXPECT_TRUE(d.Label2->font().bold());
    EXPECT_FALSE(d.outputPower->isHidden());
    EXPECT_EQ(d.outputPower->ItemIndex(), 0);
    EXPECT_FALSE(d.powerDelay->isHidden());
    EXPECT_EQ(d.powerDelay->text(), "400");
    Grab(d, "setup-usb.png");
    {   // both delay fields show three digits with room for the cursor
        d.show();
        d.adjustSize();
        QCoreApplication::processEvents();
        // Each field must be at least as wide as the text "255" plus 16 pixels.
        for (THexEdit* field : {d.FlashTime, d.EEPROMTime})
            EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance("255") + 16) << field->objectName().toStdString();
        d.hide();
    }

    d.show();
    // Choosing "Disabled" marks the power as changed and hides the delay. Switching back shows the
    // delay again with 400 kept.
    d.outputPower->Item(1)->click(); // "Disabled"
    EXPECT_TRUE(d.PowerChanged());
    EXPECT_TRUE(d.powerDelay->isHidden());
    d.outputPower->Item(0)->click();
    EXPECT_FALSE(d.powerDelay->isHidden());
    EXPECT_EQ(d.powerDelay->text(), "400");
    EXPECT_FALSE(d.LatencyChanged());
    d.USBLatency->setFocus();
    d.USBLatency->selectAll();
    QTest::keyClicks(d.USBLatency, "1");
    // LatencyChanged turns true as soon as the text differs from the stored value.
    EXPECT_TRUE(d.LatencyChanged());
    // 1 to 16, as the note says: a 7 after the 1 would make 17.
    QTest::keyClicks(d.USBLatency, "7");
    EXPECT_EQ(d.USBLatency->text(), "1");
    QTest::keyClicks(d.USBLatency, "6");
    EXPECT_EQ(d.USBLatency->text(), "16");
    // no port list: the chosen programmer stays
    EXPECT_EQ(d.GetPortIndex(), 0);

    Tfcorvane none;
    ProgrammerKind = 0;
    Host.UsbConnectionClear();
    // none was built while the kind was still 5, but Fill reads kind 0 and the cleared connection
    // list. So the label reports no programmer, and neither the port list nor the power controls
    // are shown.
    none.Fill(0, 3, 0, 0, 50, true, false, false, 250);
    EXPECT_EQ(none.Label2->text(), "No Programmer Detected");
    EXPECT_TRUE(none.outputPower->isHidden());
    EXPECT_TRUE(none.PortSelector->isHidden());
}

TEST_F(SetupDialog, DefaultsAndTheToggles)
{
    Tfcorvane d;
    d.AddPort("LPT1");
    d.SetDevice(&Mega128());
    d.Fill(0, 5, 20, 30, 77, false, false, false, 250);
    d.show();
    // Button3 is Defaults. It sets speed 0 and latency 2, shows the device's own delays (5 and 10)
    // and clears partial write, but keeps the reset delay of 77.
    d.Button3->click();
    EXPECT_EQ(d.GetSpeedIndex(), 0);
    EXPECT_EQ(d.FlashTime->text(), "5");
    EXPECT_EQ(d.EEPROMTime->text(), "10");
    EXPECT_EQ(d.USBLatency->text(), "2");
    EXPECT_TRUE(d.LatencyChanged());
    EXPECT_EQ(d.GetResetDelay(), 77); // kept
    EXPECT_FALSE(d.GetPartialWrite());
    // Ok after Defaults keeps "the device's own delay" for every later device
    EXPECT_EQ(d.GetFlashTime(), 0);
    EXPECT_EQ(d.GetEEPROMTime(), 0);

    // the two automatic options change the main window's toggles at once
    d.AutoSpeedCheck->Item(1)->click();
    // The toggles are written to the host at once, and reject does not undo them: AutoSpeedSetting
    // is still off afterwards.
    EXPECT_FALSE(Host.Toggle(TViewToggle::AutoSpeedSetting));
    d.AutoTarget->click();
    EXPECT_TRUE(Host.Toggle(TViewToggle::AutoTargetDetect));
    d.reject();
    EXPECT_FALSE(Host.Toggle(TViewToggle::AutoSpeedSetting));
}

TEST_F(SetupDialog, RunGivesTheChoicesBack)
{
    TSetupDialogData data;
    data.Ports = {"LPT1", "LPT2"};
    data.Device = &Mega128();
    data.SpeedIndex = 3;
    data.FlashTime = 0;
    data.EEPROMTime = 0;
    data.ResetDelay = 20;
    // Run shows the dialog modally, so the answer is queued first and runs inside Run. On Ok, Run
    // writes the choices back into data. EEPROMTime stays 0 because its field was left at the
    // device's value.
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        d->PortSelector->setCurrentIndex(1);
        d->scksel->setCurrentIndex(6);
        d->FlashTime->setText("12");
        d->BODResetDelay->setText("250");
        d->PartialWriteBox->setChecked(false);
        d->Button1->click();
    });
    ASSERT_TRUE(Tfcorvane::Run(data, nullptr));
    EXPECT_EQ(data.PortIndex, 1);
    EXPECT_EQ(data.SpeedIndex, 6);
    EXPECT_EQ(data.FlashTime, 12);
    EXPECT_EQ(data.EEPROMTime, 0);
    EXPECT_EQ(data.ResetDelay, 250);
    EXPECT_FALSE(data.PartialWrite);

    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        d->scksel->setCurrentIndex(0);
        d->Button2->click();
    });
    // Cancel (Button2) makes Run return false and leaves data as it was, so the speed changed
    // inside the dialog is not written back.
    EXPECT_FALSE(Tfcorvane::Run(data, nullptr));
    EXPECT_EQ(data.SpeedIndex, 6);
}

TEST_F(SetupDialog, SettingsTheProgrammerDoesNotUseAreDisabledWithANote)
{
    // The USB programmer takes everything but the reset delay: the field
    // shows the stored value greyed, cannot be typed into, is never refused
    // by Ok, and a note says why.
    ProgrammerKind = 5;
    Host.UsbConnectionAdd("QUELTA-U QJX");
    Host.UsbConnectionSelect(0);
    TSetupDialogData data;
    data.Device = &Mega128();
    data.ResetDelay = 50;
    // data.Used marks the settings the programmer takes. ProgrammerName goes into the note, while
    // an empty name (as in the loop below) gives the generic note.
    data.Used.ResetDelay = false;
    data.ProgrammerName = "QUELTA-U";
    const QString note = "Not used by the QUELTA-U programmer";
    OnModal([&](QWidget* w) {
        auto* d = qobject_cast<Tfcorvane*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->BODResetDelay->isEnabled());
        EXPECT_FALSE(d->Label6->isEnabled());
        EXPECT_TRUE(d->BODResetDelayNote->isVisible());
        EXPECT_EQ(d->BODResetDelayNote->text(), note);
        EXPECT_EQ(d->BODResetDelay->toolTip(), note);
        EXPECT_EQ(d->AutoTarget->toolTip(), "Keeps trying to connect to target");  // used: its own
        EXPECT_EQ(d->BODResetDelay->text(), "50");
        for (QWidget* used : std::initializer_list<QWidget*>{d->FlashTime, d->EEPROMTime, d->scksel, d->AutoSpeedCheck,
                                                             d->PartialWriteBox, d->USBLatency, d->AutoTarget})
            EXPECT_TRUE(used->isEnabled()) << used->objectName().toStdString();
        for (QLabel* hidden : {d->SckselNote, d->AutoSpeedCheckNote, d->PartialWriteNote, d->USBLatencyNote,
                               d->AutoTargetNote})
            EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        Grab(*d, "setup-usb-unused.png");
        d->BODResetDelay->setFocus();
        // Typing into the disabled field changes nothing, and empty text there passes InvalidField
        // because that setting is not checked.
        QTest::keyClicks(d->BODResetDelay, "75");
        EXPECT_EQ(d->BODResetDelay->text(), "50");
        d->BODResetDelay->setText(""); // no number, but not this programmer's to check
        EXPECT_EQ(d->InvalidField(), nullptr);
        d->Button1->click();
    });
    ASSERT_TRUE(Tfcorvane::Run(data, nullptr));

    // Each setting a programmer may leave unused, one at a time: its field
    // (and its explanation) disabled, its note shown; Defaults leaves it.
    struct Case {
        bool TSetupFieldsUsed::*Used;
        const char* Field;
        const char* Note;
    };
    const Case cases[] = {
        {&TSetupFieldsUsed::ResetDelay, "BODResetDelay", "BODResetDelayNote"},
        {&TSetupFieldsUsed::Speed, "scksel", "SckselNote"},
        {&TSetupFieldsUsed::AutoSpeed, "AutoSpeedCheck", "AutoSpeedCheckNote"},
        {&TSetupFieldsUsed::PartialWrite, "PartialWriteBox", "PartialWriteNote"},
        {&TSetupFieldsUsed::UsbLatency, "USBLatency", "USBLatencyNote"},
        {&TSetupFieldsUsed::AutoTarget, "AutoTarget", "AutoTargetNote"},
    };
    for (const Case& c : cases) {
        ProgrammerKind = 2;
        Tfcorvane d;
        d.AddPort("LPT1");
        d.SetDevice(&Mega128());
        TSetupFieldsUsed used;
        // The member pointer clears exactly one used flag per case and leaves the others at their
        // defaults.
        used.*c.Used = false;
        d.SetUsedFields(used, "");
        d.Fill(0, 5, 0, 0, 20, true, false, false, 250);
        d.show();
        d.adjustSize();
        QCoreApplication::processEvents();
        // Nothing squeezed below its size: the notes and the wrapped texts fit.
        EXPECT_GE(d.AutoSpeedCheck->height(), d.AutoSpeedCheck->sizeHint().height()) << c.Field;
        // Walks every named child: the unused field must be disabled, only its own note visible,
        // and everything else enabled. Label6 and Label9 are left out of the enabled check, and
        // the first part shows Label6 disabled along with the reset delay.
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (w->objectName() == c.Field) {
                EXPECT_FALSE(w->isEnabled()) << c.Field;
            } else if (w->objectName().endsWith("Note")) {
                EXPECT_EQ(w->isVisible(), w->objectName() == c.Note) << c.Field << " " << w->objectName().toStdString();
            } else if (!w->objectName().isEmpty() && w->objectName() != "Label6" && w->objectName() != "Label9") {
                EXPECT_TRUE(w->isEnabled()) << c.Field << " " << w->objectName().toStdString();
            }
        }
        EXPECT_EQ(d.findChild<QLabel*>(c.Note)->text(), "Not used by this programmer");
        EXPECT_EQ(d.findChild<QWidget*>(c.Field)->toolTip(), "Not used by this programmer") << c.Field;
        // Defaults leaves an unused setting alone. With the speed unused, index 5 stays; with the
        // latency unused, LatencyChanged stays false.
        d.Button3->click();
        EXPECT_EQ(d.GetSpeedIndex(), c.Used == &TSetupFieldsUsed::Speed ? 5 : 0) << c.Field;
        EXPECT_EQ(d.LatencyChanged(), c.Used != &TSetupFieldsUsed::UsbLatency) << c.Field;
    }
}

TEST(InformationDialog, ShowsTheReportAndCopiesIt)
{
    EnsureQtApp();
    TFISPStat d;
    EXPECT_EQ(d.windowTitle(), "ISP Information");
    EXPECT_EQ(d.Label1->text(), "ISP Version:");
    // Fill takes the software revision, the firmware revision and the extra lines, and the list
    // shows one item per line.
    d.Fill("1.0.0", "3.64",
           {"Printer Port: LPT1 Port Address:378", "Printer Port Driver: OK", "======== General Information =======",
            "Programmer ID: ATQUELTAA", "Hardware Version: 2.1", "Device Selected: ATmega128",
            "Target Device Signature: 1E9702 (OK)"});
    EXPECT_EQ(d.SoftRev->text(), "1.0.0");
    EXPECT_EQ(d.FirmRev->text(), "3.64");
    EXPECT_EQ(d.AddInfo->count(), 7);
    Grab(d, "information-parallel.png");
    // Button2 copies a report to the clipboard: the title, both revisions, the heading "Additional
    // Information:" and then each extra line, every line ending in CR LF.
    d.Button2->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "ISP Information\r\nISP Software Revision: 1.0.0\r\nISP Firmware Revision: 3.64\r\nAdditional "
              "Information:\r\nPrinter Port: LPT1 Port Address:378\r\nPrinter Port Driver: OK\r\n======== General "
              "Information =======\r\nProgrammer ID: ATQUELTAA\r\nHardware Version: 2.1\r\nDevice Selected: "
              "ATmega128\r\nTarget Device Signature: 1E9702 (OK)\r\n");

    // With no extra lines, the copied report ends right after its heading.
    d.Fill("1.0.0", "Unknown Hardware not available", {});
    Grab(d, "information-empty.png");
    d.Button2->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "ISP Information\r\nISP Software Revision: 1.0.0\r\nISP Firmware Revision: Unknown Hardware not "
              "available\r\nAdditional Information:\r\n");
}
