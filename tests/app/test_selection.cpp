// Device and programmer selection, the window caption, the guards of the
// memory commands and the three prompts with their View-toggle mirrors, on
// the real main window with a recording programmer.
#include "app/MainForm.h"
#include "app/PromptDialogs.h"
#include "app/viewer/hexview2.h"
#include "core/devices/DeviceObj.h"
#include "WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

class SelectionTest : public WindowFixture {
protected:
    TMain& Start() { return StartWindow({}, "ATmega128"); }

    // The user picks an entry of a tool-bar list.
    void Pick(QComboBox* box, const QString& text)
    {
        int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        QMetaObject::invokeMethod(box, "activated", Qt::DirectConnection, Q_ARG(int, index));
        ASSERT_TRUE(WaitFor([this] { return !window->Busy() && !window->DeviceSwitchPending(); }));
    }
};

TEST_F(SelectionTest, SignatureToNameNeedsTheWholeSignature)
{
    TMain& main = Start();
    struct {
        const char* Signature;
        const char* Name;
    } cases[] = {
        {"1E9702", "ATmega128"}, {"1E9307", "ATmega8"}, {"1E97", "Unknown"},          {"9702", "Unknown"},
        {"", "Unknown"},         {"FFFFFF", "Unknown"}, {"1E9702 - 1E9703", "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(main.SignatureToName(c.Signature), c.Name) << c.Signature;
}

TEST_F(SelectionTest, DeviceChoiceSetsImagesTabsAndReadsTheSignature)
{
    TMain& main = Start();
    script.Calls.clear();
    main.Pages()->setCurrentIndex(3);

    Pick(main.DeviceSelectorBox(), "ATmega8");
    const TDevice* mega8 = DeviceList->FindByName("ATmega8", 0x40);
    EXPECT_EQ(main.CurrentProject()->Device, mega8);
    EXPECT_EQ(main.CurrentProject()->Flash.Size(), mega8->FlashSize);
    EXPECT_EQ(main.CurrentProject()->EEPROM.Size(), mega8->EEPROMSize);
    EXPECT_EQ(main.Programmer()->Device, mega8);
    EXPECT_EQ(main.FlashView()->Data(), &main.CurrentProject()->Flash);
    EXPECT_EQ(main.EEPROMView()->Data(), &main.CurrentProject()->EEPROM);
    EXPECT_EQ(main.Pages()->currentWidget()->objectName(), "FlashTab");
    // The same programmer type: disconnected and made anew, connected and
    // detecting; then the device list's change reads the signature.
    EXPECT_EQ(script.Calls, (std::vector<std::string>{"Disconnect", "LoadSettings", "SaveSettings", "Connect",
                                                      "DetectDevice", "ReadSignature"}));
    EXPECT_EQ(main.StatusText().rfind("0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702 - ", 0), 0u);
    EXPECT_EQ(main.HintText(), std::string("HINT: ") + DetectedDeviceHint);

    // Choosing what is already selected does nothing.
    script.Calls.clear();
    Pick(main.DeviceSelectorBox(), "ATmega8");
    Pick(main.HardwareSelectorBox(), "QUELTA-U");
    EXPECT_TRUE(script.Calls.empty());

    // A change of the hardware list detects instead of reading the signature.
    main.DeviceSelectorBox()->setCurrentIndex(main.DeviceSelectorBox()->findText("ATmega128"));
    QMetaObject::invokeMethod(main.HardwareSelectorBox(), "activated", Qt::DirectConnection, Q_ARG(int, 0));
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    EXPECT_EQ(script.Calls.back(), "DetectDevice");
    EXPECT_EQ(script.Count("ReadSignature"), 0);
}

TEST_F(SelectionTest, AWheelTurnOverAListChangesNothing)
{
    TMain& main = Start();
    main.activateWindow();
    main.Pages()->setFocus();
    script.Calls.clear();
    for (QComboBox* box : {main.DeviceSelectorBox(), main.HardwareSelectorBox()}) {
        const QString before = box->currentText();
        for (int delta : {-120, 120, 120}) {
            const QPointF at(5, 5);
            QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
        }
        EXPECT_TRUE(WaitFor([&] { return !main.Busy(); }));
        EXPECT_EQ(box->currentText(), before);
        EXPECT_FALSE(box->hasFocus());
    }
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    EXPECT_TRUE(script.Calls.empty());
}

// The programmer's own name outlives the programmer it names: the switch
// makes a new programmer of the same type.
TEST_F(SelectionTest, SwitchingToTheProgrammersOwnNameMakesTheSameType)
{
    TMain& main = Start();
    script.Calls.clear();
    main.RunGuarded([&main] { main.SwitchToDevice("ATmega8", main.Programmer()->Name); });
    ASSERT_NE(main.Programmer(), nullptr);
    EXPECT_EQ(main.Programmer()->Name, "QUELTA-U");
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega8");
    EXPECT_EQ(main.HardwareSelectorBox()->currentText(), "QUELTA-U");
    EXPECT_EQ(script.Calls.front(), "Disconnect");  // the same type: disconnected, not released
}

TEST_F(SelectionTest, MemoryCommandsNeedTheMemoryAndAProgrammer)
{
    TMain& main = Start();
    // No device of the table that the programmer reaches lacks EEPROM; the
    // handlers are checked with one made up for the test.
    const TDevice* selected = main.CurrentProject()->Device;
    TDevice noEEPROM = *DeviceList->FindByName("ATmega8", 0x40);
    noEEPROM.EEPROMSize = 0;
    main.CurrentProject()->Device = &noEEPROM;
    main.CurrentProject()->EEPROM.SetSize(0);
    main.EEPROMView()->SetData(nullptr);
    std::string before = main.StatusText();
    script.Calls.clear();
    main.ProgramEEPROMExecute();
    main.ReadEEPROMExecute();
    main.VerifyeepromExecute();
    main.EEPROM18Click();
    EXPECT_EQ(main.StatusText(), before);
    EXPECT_FALSE(main.Busy());
    EXPECT_TRUE(script.Calls.empty());
    main.SetBusy(false);  // the enable rules run again
    EXPECT_FALSE(main.Command("ReadEEPROM")->isEnabled());
    main.CurrentProject()->SelectDevice(selected);
    main.EEPROMView()->SetData(&main.CurrentProject()->EEPROM);
}

TEST_F(SelectionTest, CaptionNamesTheFileOfTheVisibleImage)
{
    TMain& main = Start();
    EXPECT_EQ(main.windowTitle(), "QUELTA");
    main.CurrentProject()->Flash.FileName = "/work/a.hex";
    main.ViewEEPROMExecute();
    EXPECT_EQ(main.windowTitle(), "QUELTA");
    main.ViewFlashExecute();
    EXPECT_EQ(main.windowTitle(), "QUELTA - Flash: /work/a.hex");
    main.CurrentProject()->EEPROM.FileName = "b.eep";
    main.ViewEEPROMExecute();
    EXPECT_EQ(main.windowTitle(), "QUELTA - EEPROM: b.eep");
    EXPECT_EQ(main.CaptionFile(), "EEPROM: b.eep");
    main.ShowFileInCaption("x.hex");
    EXPECT_EQ(main.windowTitle(), "QUELTA - x.hex");
    // a device switch puts the Flash tab in front, and the caption follows
    // it: the buffer was cleared, the file stays for Reload
    Pick(main.DeviceSelectorBox(), "ATmega8");
    EXPECT_EQ(main.windowTitle(), "QUELTA - Flash: buffer cleared - Ctrl+R reloads /work/a.hex");
}

TEST_F(SelectionTest, DeviceListGoesToTheClipboardSorted)
{
    TMain& main = Start();
    QAction* copy = main.Command("Copydevicelisttoclipboard1");
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    QString expected;
    for (const std::string& name : DeviceList->NamesForModes(0x40))
        expected += QString::fromStdString(name) + '\n';
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_TRUE(expected.contains("ATmega128\n"));
}

TEST_F(SelectionTest, RunWithoutAProgrammerFails)
{
    // Before the start-up there is no programmer object: Run cannot have
    // released a target, so it reports a failure, not success.
    TMain main({}, std::make_unique<FakePrompts>(prompts));
    ASSERT_EQ(main.Programmer(), nullptr);
    main.RunGuarded([&main] { main.DeviceRunExecute(); });
    const std::string failed = "2|No programmer has been created: choose a programmer type under Hardware";
    EXPECT_EQ(main.StatusText(), failed);
    EXPECT_FALSE(main.Busy());
    // the guarded commands do nothing at all
    main.ProgramFlashExecute();
    main.DeviceEraseExecute();
    EXPECT_EQ(main.StatusText(), failed);
}

TEST_F(SelectionTest, LatencyNoteAtStartUpAndItsBox)
{
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* note = qobject_cast<TLatencyDLG*>(&dialog)) {
            EXPECT_FALSE(note->MsgDlgDontAsk->isChecked());
            EXPECT_TRUE(note->Memo1->isReadOnly());
            QStringList lines = note->Memo1->toPlainText().split('\n');
            EXPECT_EQ(lines.size(), 29);
            EXPECT_EQ(lines.front(), "The speed at which the Programmer connects reliably depends on");
            EXPECT_EQ(lines.back(), "down Programmer ISP speed and increasing USB latency in SETUP. ");
            note->MsgDlgDontAsk->click();
            note->Button1->click();
        }
    };
    TMain& main = Start();
    EXPECT_EQ(prompts.Modals, QStringList{"USB latency note"});
    EXPECT_FALSE(main.Toggle(TViewToggle::LatencyWarning));
    // stored at once in the programmer type's section
    EXPECT_EQ(SettingToText(main.Settings()->ReadSetting("QUELTA-U", "USBlatencydlg", TSettingValue(std::string()))),
              SettingToText(TSettingValue(false)));

    // OK alone keeps the toggle as the box says.
    main.SetToggle(TViewToggle::LatencyWarning, true);
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* note = qobject_cast<TLatencyDLG*>(&dialog))
            note->Button1->click();
    };
    main.RunGuarded([&main] { main.StartUp(); });  // a second start-up does nothing
    EXPECT_EQ(prompts.Modals.size(), 1);
}

TEST_F(SelectionTest, SpeedNoteBoxesDriveTheirToggles)
{
    TMain& main = Start();
    prompts.OnModal = [&main](QDialog& dialog) {
        auto* note = qobject_cast<TspeedDlg1*>(&dialog);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->Label1->text(), "Programmer speed has been set to 3");
        EXPECT_FALSE(note->CheckBox1->isChecked());
        EXPECT_FALSE(note->CheckBox2->isChecked());
        note->CheckBox2->click();
        EXPECT_FALSE(main.Toggle(TViewToggle::AutoSpeedSetting));
        note->CheckBox2->click();
        EXPECT_TRUE(main.Toggle(TViewToggle::AutoSpeedSetting));
        note->CheckBox2->click();
        note->CheckBox1->click();
        note->Button1->click();
    };
    main.ShowSpeedPrompt("Programmer speed has been set to 3");
    EXPECT_EQ(prompts.Modals.back(), "Speed Setup");
    EXPECT_FALSE(main.Toggle(TViewToggle::AutoSpeedSetting));
    EXPECT_FALSE(main.Toggle(TViewToggle::ShowSpeedMessage));
    EXPECT_FALSE(main.Command("ShowSpeedMessage1")->isChecked());

    // The toggle clicked in the View menu sets the box the other way round.
    main.Command("AutoSpeedSetting1")->trigger();
    EXPECT_TRUE(main.Toggle(TViewToggle::AutoSpeedSetting));
    EXPECT_FALSE(main.speedDlg1()->CheckBox2->isChecked());
    main.Command("SignatureCheck1")->trigger();
    EXPECT_TRUE(main.MsgDlgDontAsk());
    EXPECT_TRUE(main.MsgDlg()->MsgDlgDontAsk->isChecked());
}

TEST_F(SelectionTest, YesSwitchesToTheDeviceTheTargetStillReports)
{
    TMain& main = Start();
    auto yes = [](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog))
            msg->MsgDlgButton->click();
    };
    prompts.OnModal = yes;

    // The target answers FFFFFF by the time of the switch: nothing happens.
    script.Signature = "FFFFFF";
    std::string before = main.StatusText();
    main.ShowDifferentDevicePrompt("ATmega64 detected.\r\n\r\nWould you like to swap to this device?");
    EXPECT_EQ(main.MsgDlg()->MessageLabel->text(), "ATmega64 detected.\n\nWould you like to swap to this device?");
    ASSERT_TRUE(WaitFor([&main] { return !main.DeviceSwitchPending(); }));
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    EXPECT_EQ(main.StatusText(), before);

    // Asked twice within one command, the user sees one question; the switch
    // waits for the command's end.
    script.Signature = "1E9602";
    prompts.Modals.clear();
    main.RunGuarded([&main] {
        main.ShowDifferentDevicePrompt("ATmega64 detected.\r\n\r\nWould you like to swap to this device?");
        main.ShowDifferentDevicePrompt("ATmega64 detected.\r\n\r\nWould you like to swap to this device?");
        EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega128");
    });
    EXPECT_EQ(prompts.Modals, QStringList{"Different Device Detected!"});
    ASSERT_TRUE(WaitFor([&main] { return !main.DeviceSwitchPending() && !main.Busy(); }));
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega64");
    EXPECT_EQ(main.StatusText().rfind("0|ISP Initialized; Detected Device: ATmega64 with Signature: 1E9602 - ", 0), 0u);
}

}  // namespace
