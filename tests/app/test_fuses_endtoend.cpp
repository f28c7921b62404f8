// The fuse tab and the fuse and lock commands through the real main window
// (offscreen): on the simulated USB programmer with several targets, and on
// the simulated direct-SPI link of the parallel port. Every editor kind is
// also laid out at the window's default size (and saved as a picture when
// QUELTA_SCREENSHOTS names a folder).
#include "app/MainForm.h"
#include "app/Prompts.h"
#include "app/fuses/FuseForms.h"
#include "core/devices/DeviceObj.h"
#include "core/fuses/FuseModel.h"
#include "core/prog/Clock.h"
#include "core/prog/ISPUpdate.h"
#include "core/prog/ParallelPort.h"
#include "core/usb/Pendix_d.h"
#include "core/ui/HexEdits.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/VirtualClock.h"
#include "sim/ft2232/SimQueltaBoard.h"
#include "PickItem.h"
#include "SimulatorWindow.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FuseWindow : public SimulatorWindow<> {
protected:
    // The window on the simulated USB programmer with a target of this name.
    void Start(const char* target)
    {
        // The variable is set before the install call because
        // InstallFt2232SimulatorFromEnvironment takes its target from the environment; if it
        // returns false, the ASSERT ends this helper before any bench or window is made.
        qputenv("QUELTA_SIMULATOR", target);
        ASSERT_TRUE(InstallFt2232SimulatorFromEnvironment());
        PrepareBench();
        StartWindow(target);
    }

    // The window on an ATmega128 whose lock bits are all unprogrammed.
    AvrSerialTarget& StartUnlocked()
    {
        Start("ATmega128");
        // 0xFF is written through the simulated chip itself, not through the window. Tests that
        // lock the chip write 0xFF again at their end.
        sim->Target().SetLockBits(0xFF);
        return sim->Target();
    }

    // The direct-SPI fixture calls this directly because its SetUp has already registered its own
    // programmer, so it skips Start's USB simulator install. The settings for the device are
    // written before the window opens, and detection is checked before the fuse form is required.
    void StartWindow(const std::string& device)
    {
        UseSettings(device);
        OpenWindow();
        ExpectDetected(device);
        ASSERT_NE(main->FuseForm(), nullptr);
    }

    // EXPECT rather than ASSERT records a failure naming the missing widget but still returns
    // null, so callers that dereference the result check it again, as Pick does.
    template <class W>
    W* Widget(const QString& name)
    {
        W* w = main->FuseForm()->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    // Picks the item of a drop-down list as a user does.
    void Pick(const QString& combo, const std::string& startsWith)
    {
        QComboBox* box = Widget<QComboBox>(combo);
        ASSERT_NE(box, nullptr);
        // PickItem returns false when no item text starts with the prefix; the message then names
        // both the prefix and the list.
        if (!PickItem(*box, startsWith))
            FAIL() << "no item " << startsWith << " in " << combo.toStdString();
    }

    // The device switch the device list runs, without its signature read.
    void SwitchTo(const std::string& device)
    {
        // EndOp closes the operation inside the guard. Busy can still be true when RunGuarded
        // returns, so the helper waits for it to clear before the caller looks at the new form.
        main->RunGuarded([&] {
            main->SwitchToDevice(device, "");
            main->EndOp("switched", {});
        });
        ASSERT_TRUE(WaitFor([this] { return !main->Busy(); }));
    }

};

// Reads, edits through two drop-down lists, programs and reads back an ATmega128 on the USB
// programmer, checking the status line and the simulated fuses at each step.
TEST_F(FuseWindow, ReadChangeProgramAndReadBackOnTheUsbProgrammer)
{
    Start("ATmega128");
    AvrSerialTarget& target = sim->Target();
    // Starting on another page shows that the read brings the fuse tab forward (checked two lines
    // down).
    main->Pages()->setCurrentIndex(0);
    Run("ReadFuses");
    EXPECT_EQ(Line(), "0|Fuses: Read Complete Low=11100001 High=10011001 Ext=11111101 ");
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "FusesTab");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "11100001");

    // A new clock and the largest boot block, chosen in the editor.
    Pick("ClockSource", "1111");
    Pick("BootSize", "01 :");
    std::string low = main->FuseEditor()->FuseBits(TFuseByte::Low);
    std::string high = main->FuseEditor()->FuseBits(TFuseByte::High);
    EXPECT_EQ(low, "11101111");
    EXPECT_EQ(high, "10011011");
    Run("ProgramFuses");
    // The extended fuse is untouched by either pick, so it goes out as it was read, 11111101.
    EXPECT_EQ(Line(), "0|Fuses: Programmed -  Fuses=" + low + " HighFuses=" + high + " ExtFuses=11111101");
    EXPECT_EQ(target.LowFuse(), 0xEF);
    EXPECT_EQ(target.HighFuse(), 0x9B);

    // Read back into an editor showing the defaults again.
    main->FuseForm()->findChild<QPushButton*>("DefaultsButton1")->click();
    Pick("BootSize", "11 :");
    Run("ReadFuses");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), low);
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::High), high);
    EXPECT_EQ(Widget<QComboBox>("ClockSource")->currentText().toStdString().substr(0, 4), "1111");
    EXPECT_EQ(Widget<QComboBox>("BootSize")->currentText().toStdString().substr(0, 4), "01 :");
    // Neither the reads nor the program run asked the user anything.
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("\n").toStdString();
}

// Programs lock modes 2 and 3 and checks each by reading it back into the lock-mode list.
TEST_F(FuseWindow, LockModesTwoAndThreeProgrammedAndReadBack)
{
    AvrSerialTarget& target = StartUnlocked();
    Pick("LB", "Mode 2");
    Run("ProgramLockbits");
    EXPECT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111110");
    // Only the low six lock bits are compared. Mode 2 clears bit 0: 111110 is 0x3E.
    EXPECT_EQ(target.LockBits() & 0x3F, 0x3E);
    // The list is set back to Mode 1 before the read, so index 1 afterwards can only come from the
    // chip.
    Pick("LB", "Mode 1");
    main->Pages()->setCurrentIndex(0);
    Run("ReadLockBits");
    // rfind with position 0 checks only the prefix; the bits the read reports are checked through
    // the editor instead.
    EXPECT_EQ(Line().rfind("0|Lockbits: Read Complete- Lockbits=", 0), 0u) << Line();
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "FusesTab");
    EXPECT_EQ(Widget<QComboBox>("LB")->currentIndex(), 1);

    Pick("LB", "Mode 3");
    Run("ProgramLockbits");
    EXPECT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111100");
    Pick("LB", "Mode 1");
    Run("ReadLockBits");
    // Mode 3 clears bits 1 and 0 (11111100) and reads back as index 2 of the list.
    EXPECT_EQ(Widget<QComboBox>("LB")->currentIndex(), 2);
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Lock), "11111100");
    target.SetLockBits(0xFF);
}

// Once the chip is locked in mode 3, a flash write fails without changing the chip. A verify
// explains why, and a chip erase lets the same image go in.
TEST_F(FuseWindow, FlashProgrammingOfAChipLockedInModeThreeFails)
{
    AvrSerialTarget& target = StartUnlocked();
    Pick("LB", "Mode 3");
    Run("ProgramLockbits");
    ASSERT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111100");

    THexList& flash = main->CurrentProject()->Flash;
    flash.Clear();
    // 48 KB of bytes cycling 0..250, so byte 100 holds 100, as checked after the erase.
    for (int a = 0; a < 48 * 1024; ++a)
        flash.SetValue(a, static_cast<uint8_t>(a % 251));
    // With pop-up warnings on, the failure must also appear in a message box. The record is
    // emptied first, so only boxes from this run are searched.
    main->SetToggle(TViewToggle::PopUpWarnings, true);
    prompts.Shown.clear();
    Run("ProgramFlash");
    const std::string failure =
        "Flash: Programming Failed at 0x0000 - the chip did not take the write (are its lock bits set?)";
    // A leading "2|" marks a failed line, where completed lines begin with "0|". The programmer
    // name is prefixed here.
    EXPECT_EQ(main->StatusText(), "2|QUELTA-U: " + failure);
    for (const std::string& line : main->StatusLog())
        EXPECT_EQ(line.find("Flash: Programming Complete"), std::string::npos) << line;
    EXPECT_TRUE(std::any_of(prompts.Shown.begin(), prompts.Shown.end(),
                            [&](const QString& box) { return box.toStdString().find(failure) != std::string::npos; }))
        << prompts.Shown.join("\n").toStdString();
    // Every flash byte of the simulated chip is still 0xFF, so nothing was written.
    EXPECT_TRUE(std::all_of(target.Flash().begin(), target.Flash().end(), [](uint8_t b) { return b == 0xFF; }));

    // A verify says why nothing came back.
    Run("VerifyFlash");
    EXPECT_NE(main->StatusText().find("the lock bits forbid reading and writing (Mode 3)"), std::string::npos)
        << main->StatusText();

    // Erased, the chip takes the image.
    main->SetToggle(TViewToggle::PopUpWarnings, false);
    // The erase clears the lock bits, which is why the same ProgramFlash now completes.
    Run("DeviceErase");
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_EQ(target.Flash()[100], flash.GetValue(100));
    target.SetLockBits(0xFF);
}

// A lock byte asking for a bit to go from 0 back to 1 must fail verification, and only a chip
// erase lets it through.
TEST_F(FuseWindow, LockBitsAskedBackToOneFailAndAnEraseClearsThem)
{
    // Mode 1 over a chip locked in mode 2: lock bits only go from 1 to 0.
    AvrSerialTarget& target = StartUnlocked();
    // 0xFE is mode 2 (bit 0 programmed). Writing 11111111 cannot raise that bit, so the chip reads
    // back 11111110.
    target.SetLockBits(0xFE);
    Pick("LB", "Mode 1");
    Run("ProgramLockbits");
    EXPECT_NE(main->StatusText().find("Lockbits: Verification Failed - only a Chip Erase clears lock bits: the chip "
                                      "reads 11111110 after writing 11111111"),
              std::string::npos)
        << main->StatusText();
    for (const std::string& line : main->StatusLog())
        EXPECT_EQ(line.find("Lockbits: Programming Complete"), std::string::npos) << line;
    // The lock bits are unchanged after the refused write.
    EXPECT_EQ(target.LockBits() & 0x3F, 0x3E);

    // After the erase, the same Mode 1 selection programs all ones and verifies.
    Run("DeviceErase");
    Run("ProgramLockbits");
    EXPECT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111111");
    target.SetLockBits(0xFF);
}

// Reads of flash and EEPROM from a mode-3 chip must fail with a lock message and leave the project
// buffers and window title as they were. Once the chip is unlocked, the same reads fill them.
TEST_F(FuseWindow, ReadingAChipLockedInModeThreeFailsAndKeepsTheBuffers)
{
    AvrSerialTarget& target = StartUnlocked();
    // Distinct bytes at address 0 of the chip, and 0x5A/0xA5 at address 10 of the buffers, show
    // later which side each value came from.
    target.Flash()[0] = 0x0C;
    target.EEPROM()[0] = 0x21;
    // 0xFC is mode 3: lock bits 1 and 0 programmed.
    target.SetLockBits(0xFC);
    THexList& flash = main->CurrentProject()->Flash;
    THexList& eeprom = main->CurrentProject()->EEPROM;
    flash.SetValue(10, 0x5A);
    eeprom.SetValue(10, 0xA5);
    const std::string title = main->windowTitle().toStdString();
    // Whether the locked chip reads as 0xFF or sends its real bytes.
    for (const bool sendsData : {false, true}) {
        target.SetLockedReadsData(sendsData);
        // Each pair is a command and the memory name that begins its failure message.
        for (const auto& [command, memory] : {std::pair{"ReadFlash", "Flash"}, std::pair{"ReadEEPROM", "EEPROM"}}) {
            Run(command);
            EXPECT_NE(main->StatusText().find(std::string(memory) +
                                              ": Read Failed - the lock bits forbid reading (Mode 3) - Erase the "
                                              "device to clear them"),
                      std::string::npos)
                << main->StatusText() << (sendsData ? " (sends data)" : "");
            for (const std::string& line : main->StatusLog())
                EXPECT_EQ(line.find("Read Complete"), std::string::npos) << line;
        }
    }
    target.SetLockedReadsData(false);
    // The failed reads replaced nothing: both buffers keep 0x5A/0xA5, and the title does not claim
    // chip data.
    EXPECT_EQ(flash.GetValue(10), 0x5A);
    EXPECT_EQ(eeprom.GetValue(10), 0xA5);
    EXPECT_EQ(main->windowTitle().toStdString(), title);
    EXPECT_EQ(main->windowTitle().toStdString().find("read from the chip"), std::string::npos);

    // Unlocked, the same commands read the chip.
    target.SetLockBits(0xFF);
    Run("ReadFlash");
    EXPECT_EQ(Line(), "0|Flash: Read Complete");
    EXPECT_EQ(flash.GetValue(0), 0x0C);
    Run("ReadEEPROM");
    EXPECT_EQ(Line(), "0|EEPROM: Read Complete");
    EXPECT_EQ(eeprom.GetValue(0), 0x21);
    // A successful read replaces the whole buffer, so the 0xA5 at address 10 gives way to the
    // chip's 0xFF there.
    EXPECT_EQ(eeprom.GetValue(10), 0xFF);
    EXPECT_NE(main->windowTitle().toStdString().find("EEPROM: buffer holds data read from the chip"),
              std::string::npos)
        << main->windowTitle().toStdString();
}

// The saved setting turns the signature check off before the window opens. A write to the wrong
// chip then fails, and the failure names the signature actually read.
TEST_F(FuseWindow, WithTheSignatureCheckOffAFailedWriteNamesTheDeviceOnTheSocket)
{
    // "Dont Ask Again" ticked earlier (SIGCHECK False): an AT90S8535 on the
    // socket while ATmega16 is selected is written, and refuses.
    qputenv("QUELTA_SIMULATOR", "AT90S8535");
    ASSERT_TRUE(InstallFt2232SimulatorFromEnvironment());
    PrepareBench();
    UseSettings("ATmega16");
    {
        TISPSettings settings;
        settings.LoadSettings(EnvironmentKey, false, 1);
        settings.WriteSetting("QUELTA-U", "SIGCHECK", TSettingValue(std::string("False")), 1);
        settings.SaveSettings(EnvironmentKey, false, 1);
    }
    OpenWindow();
    ASSERT_FALSE(main->Toggle(TViewToggle::SignatureCheck));
    ASSERT_EQ(main->CurrentProject()->Device->Name, "ATmega16");
    THexList& flash = main->CurrentProject()->Flash;
    for (int a = 0; a < 256; ++a)
        flash.SetValue(a, static_cast<uint8_t>(a));
    Run("ProgramFlash");
    // The message carries the socket's signature 1E9303 and name next to the selected device.
    EXPECT_NE(main->StatusText().find("the chip did not take the write (are its lock bits set?) - the chip reads "
                                      "1E9303 (AT90S8535); ATmega16 is selected"),
              std::string::npos)
        << main->StatusText();
}

TEST_F(FuseWindow, RstdisblAnsweredNoIsSentUnprogrammed)
{
    Start("ATmega88");
    AvrSerialTarget& target = sim->Target();
    QGroupBox* options = Widget<QGroupBox>("GeneralOptions");
    ASSERT_NE(options, nullptr);
    auto* rst = options->findChild<QCheckBox*>("GeneralOptions:RESET Pin is I/O (RSTDISBL)");
    ASSERT_NE(rst, nullptr);
    rst->click();  // the user ticks it: asked at once, Yes keeps the tick
    ASSERT_EQ(prompts.Shown.size(), 1);
    EXPECT_EQ(prompts.Shown[0].toStdString(), std::string("YesNo: ") + RstdisblWarning);
    EXPECT_TRUE(rst->isChecked());
    // The first character of the high-fuse string is bit 7, RSTDISBL; '0' means programmed.
    // Building the string shows no further prompt.
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::High)[0], '0');  // reading asks nothing
    EXPECT_EQ(prompts.Shown.size(), 1);

    // The second question comes at program time, after the warning shown when the box was ticked.
    // Answering No sends bit 7 as 1.
    prompts.YesNoAnswer = false;
    Run("ProgramFuses");
    ASSERT_EQ(prompts.Shown.size(), 2);
    EXPECT_EQ(prompts.Shown[1].toStdString(), std::string("YesNo: ") + RstdisblQuestion);
    // The line (and with it the log) says what the No left out.
    EXPECT_EQ(Line(), "0|Fuses: Programmed -  Fuses=01100010 HighFuses=11011111 ExtFuses=11111001 - RSTDISBL left unprogrammed as answered");
    EXPECT_EQ(target.HighFuse() & 0x80, 0x80);
    EXPECT_FALSE(rst->isChecked());

    // With "Fuse Warnings" off nothing is asked and the bit is sent.
    prompts.YesNoAnswer = true;  // (ticking asks all the same)
    rst->click();
    // The action toggles "Fuse Warnings" off. It is triggered again at the end of the test to put
    // the setting back.
    main->Command("FuseWarnings1")->trigger();
    ASSERT_FALSE(main->Toggle(TViewToggle::FuseWarnings));
    prompts.Shown.clear();
    Run("ProgramFuses");
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("\n").toStdString();
    // With warnings off the tick is sent as asked: bit 7 of the chip's high fuse is now 0.
    EXPECT_EQ(target.HighFuse() & 0x80, 0x00);
    main->Command("FuseWarnings1")->trigger();
}

// Ticking a bit that ends serial programming asks Yes or No at once; No
// unticks the box. The DWEN texts name what recovers such a chip on a device
// without JTAG.
TEST_F(FuseWindow, TickingRstdisblOrDwenAsksAndNoUnticks)
{
    Start("ATmega88");
    // The third element is the box's position in the high-fuse string: index 0 is bit 7
    // (RSTDISBL), index 1 is bit 6 (DWEN).
    for (auto [name, warning, bit] : {std::tuple{"GeneralOptions:RESET Pin is I/O (RSTDISBL)", RstdisblWarning, 0},
                                      std::tuple{"GeneralOptions:Enable debugWire (DWEN)", DwenWarning, 1}}) {
        auto* box = Widget<QGroupBox>("GeneralOptions")->findChild<QCheckBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        // No comes first, so the box is unticked when Yes is tried; after the Yes round it is
        // ticked, ready for the untick check.
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(name) + (yes ? " Yes" : " No"));
            prompts.Shown.clear();
            prompts.YesNoAnswer = yes;
            box->click();
            EXPECT_EQ(prompts.Shown, QStringList{QString("YesNo: ") + warning});
            EXPECT_EQ(box->isChecked(), yes);
            EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::High)[bit], yes ? '0' : '1');
        }
        prompts.Shown.clear();
        box->click();  // unticking asks nothing
        EXPECT_TRUE(prompts.Shown.isEmpty());
        EXPECT_FALSE(box->isChecked());
    }
    // Both DWEN texts name debugWIRE or high-voltage programming as the way back, and neither
    // mentions JTAG.
    for (const std::string text : {DwenWarning, DwenQuestion}) {
        EXPECT_NE(text.find("a debugWIRE debugger or high-voltage programming"), std::string::npos) << text;
        EXPECT_EQ(text.find("JTAG"), std::string::npos) << text;
    }
}

// The program-time RSTDISBL question is shown in a real message box and answered with Enter, which
// must select No and leave the bit unprogrammed.
TEST_F(FuseWindow, EnterOnTheRstdisblQuestionAnswersNo)
{
    Start("ATmega88");
    AvrSerialTarget& target = sim->Target();
    auto* rst = Widget<QGroupBox>("GeneralOptions")->findChild<QCheckBox*>("GeneralOptions:RESET Pin is I/O (RSTDISBL)");
    ASSERT_NE(rst, nullptr);
    rst->click();
    ASSERT_EQ(prompts.Shown.size(), 1);
    EXPECT_EQ(prompts.Shown[0].toStdString(), std::string("YesNo: ") + RstdisblWarning);

    // The question itself in the real box, answered with Enter.
    QString defaultButton = "none";
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The hook schedules a callback for when the modal box appears, then calls the real
    // QtMainPrompts YesNo, which blocks in that box. The callback records the default button and
    // icon and presses Return, so the answer is whatever the default button is.
    prompts.OnYesNo = [&](const QString& text) {
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text().remove('&');
            icon = box->icon();
            QTest::keyClick(box, Qt::Key_Return);
        });
        return QtMainPrompts(main.get()).YesNo(text);
    };
    Run("ProgramFuses");
    EXPECT_EQ(defaultButton.toStdString(), "No");
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(prompts.Shown.value(1).toStdString(), std::string("YesNo: ") + RstdisblQuestion);
    EXPECT_EQ(target.HighFuse() & 0x80, 0x80);
    EXPECT_FALSE(rst->isChecked());
    EXPECT_EQ(Line(), "0|Fuses: Programmed -  Fuses=01100010 HighFuses=11011111 ExtFuses=11111001 - RSTDISBL left unprogrammed as answered");
}

// Lock modes that stop reads or writes ask first, unless "Fuse Warnings" is off. Mode 1 never
// asks, and No sends nothing.
TEST_F(FuseWindow, LockModesThatStopReadingOrWritingAskFirst)
{
    AvrSerialTarget& target = StartUnlocked();
    // The two fixed pieces of the question are shared between modes; only the mode title and the
    // refused operation differ.
    const std::string refuse = "?\n\nThe device will refuse any further ";
    const std::string untilErase = " of its Flash, EEPROM and fuses until a Chip Erase, which erases its Flash and "
                                   "EEPROM as well.\nClick No to program nothing";

    // Mode 1 locks nothing: no question.
    Pick("LB", "Mode 1");
    Run("ProgramLockbits");
    EXPECT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111111");
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("\n").toStdString();

    // Mode 3 answered No: nothing reaches the device, and the line says so.
    Pick("LB", "Mode 3");
    prompts.YesNoAnswer = false;
    Run("ProgramLockbits");
    EXPECT_EQ(prompts.Shown.value(0).toStdString(),
              "YesNo: Are you sure you want to program the Lockbits in Mode 3 (No Further Reads or Writes)" + refuse +
                  "reading and programming" + untilErase);
    // The No leaves a failure line, and the low six lock bits stay 0x3F.
    EXPECT_EQ(main->StatusText(), "2|Lockbits: Not Programmed - the lock mode was not confirmed");
    EXPECT_EQ(target.LockBits() & 0x3F, 0x3F);

    // Mode 2 answered Yes is programmed.
    Pick("LB", "Mode 2");
    prompts.YesNoAnswer = true;
    prompts.Shown.clear();
    Run("ProgramLockbits");
    EXPECT_EQ(prompts.Shown.join("\n").toStdString(),
              "YesNo: Are you sure you want to program the Lockbits in Mode 2 (No Further Writes)" + refuse +
                  "programming" + untilErase);
    EXPECT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111110");
    EXPECT_EQ(target.LockBits() & 0x3F, 0x3E);

    // With "Fuse Warnings" off nothing is asked.
    target.SetLockBits(0xFF);
    main->Command("FuseWarnings1")->trigger();
    ASSERT_FALSE(main->Toggle(TViewToggle::FuseWarnings));
    Pick("LB", "Mode 3");
    prompts.YesNoAnswer = false;
    prompts.Shown.clear();
    Run("ProgramLockbits");
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("\n").toStdString();
    // With warnings off, even the No answer is never consulted: mode 3 is written, giving 111100
    // (0x3C).
    EXPECT_EQ(target.LockBits() & 0x3F, 0x3C);
    main->Command("FuseWarnings1")->trigger();
    target.SetLockBits(0xFF);
}

TEST_F(FuseWindow, SmallDeviceEditorsOnTheUsbProgrammer)
{
    // ATtiny12: only a low fuse; "Pin 1 is IO" asks too.
    Start("ATtiny12");
    AvrSerialTarget& target = sim->Target();
    Run("ReadFuses");
    EXPECT_EQ(Line(), "0|Fuses: Read Complete Low=11010010 ");
    Widget<QGroupBox>("ResetDisable")->findChild<QRadioButton*>("ResetDisable:Pin 1 is IO")->click();
    prompts.YesNoAnswer = false;
    Run("ProgramFuses");
    // The answer No leaves the low fuse as read, 11010010 (0xD2), and the editor returns to "Pin 1
    // is Reset".
    EXPECT_EQ(Line(), "0|Fuses: Programmed -  Fuses=11010010 - RSTDISBL left unprogrammed as answered");
    EXPECT_EQ(prompts.Shown.value(0).toStdString(), std::string("YesNo: ") + RstdisblQuestion);
    EXPECT_EQ(target.LowFuse(), 0xD2);
    EXPECT_TRUE(Widget<QGroupBox>("ResetDisable")->findChild<QRadioButton*>("ResetDisable:Pin 1 is Reset")->isChecked());
}

TEST_F(FuseWindow, OldDeviceLockReadInItsReadPositions)
{
    Start("AT90S8535");
    AvrSerialTarget& target = sim->Target();
    QComboBox* selector = Widget<QComboBox>("SecuritySelector");
    // setCurrentIndex does not emit activated, which Qt only emits for user choices, so the signal
    // is emitted by hand to run the form's handler.
    selector->setCurrentIndex(2);
    emit selector->activated(2);
    Run("ProgramLockbits");
    // Index 2 of the selector programs 11111001.
    EXPECT_EQ(Line(), "0|Lockbits: Programming Complete - Lockbits=11111001");
    selector->setCurrentIndex(0);
    emit selector->activated(0);
    Run("ReadLockBits");
    // The device answers with LB1 and LB2 in bits 7 and 6.
    EXPECT_EQ(Line().rfind("0|Lockbits: Read Complete- Lockbits=00", 0), 0u) << Line();
    EXPECT_EQ(selector->currentIndex(), 2);
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Lock), "11111001");
    target.SetLockBits(0xFF);
}

TEST_F(FuseWindow, EditHexAndTheSummaryLabels)
{
    Start("ATmega128");
    // The modal hook stands in for the user: it checks that the dialog opens with the current low
    // fuse 0xE1, then sets new values and accepts.
    prompts.OnModal = [](QDialog& dialog) {
        auto* form = dynamic_cast<TeditBinaryForm*>(&dialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Edit Fuses in Hex");
        EXPECT_EQ(form->LowEdit2->Value(), 0xE1);
        EXPECT_TRUE(form->extEdit2->isEnabled());
        form->LowEdit2->SetValue(0x3F);
        form->LockEdit2->SetValue(0x00);
        form->accept();
    };
    main->FuseForm()->findChild<QPushButton*>("EditHexButton")->click();
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "00111111");
    // A lock value of 0x00 shows as 11000000 (0xC0): the top two bits stay 1.
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Lock), "11000000");
    EXPECT_EQ(main->FuseForm()->findChild<QLabel*>("Label17")->text(), "Low Fuse: 0x3F");
    EXPECT_EQ(main->FuseForm()->findChild<QLabel*>("Label20")->text(), "Lock Bits: 0xC0");
    EXPECT_EQ(main->FuseForm()->findChild<QLabel*>("Label18")->text(), "High Fuse: 0x99");
    EXPECT_EQ(main->FuseForm()->findChild<QLabel*>("Label19")->text(), "Ext Fuse: 0xFD");
    prompts.OnModal = {};

    // F12 and its check mark; the editor is replaced by a device switch.
    main->Pages()->setCurrentIndex(0);
    QAction* view = main->Command("ViewFuses");
    EXPECT_EQ(view->shortcut(), QKeySequence(Qt::Key_F12));
    view->trigger();
    main->UpdateActions();
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "FusesTab");
    EXPECT_TRUE(view->isChecked());
    // The QPointer goes null once the old form is deleted. Deferred deletes only run when their
    // events are sent, so the wait sends them on each poll.
    QPointer<TBaseFuseForm> old = main->FuseForm();
    SwitchTo("ATmega8");
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return old.isNull();
    }));
    // The layout string has one letter per bit of the low fuse; the ATmega8 editor reads the same
    // 11100001 as before.
    EXPECT_EQ(main->FuseForm()->Model().Layout(TFuseByte::Low), "IHSRFCBA");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "11100001");

    // AT90S8515: a lock byte that can be programmed but not read, no fuses.
    SwitchTo("AT90S8515");
    main->UpdateActions();
    // Only ProgramLockbits stays enabled for this device.
    EXPECT_FALSE(main->Command("ProgramFuses")->isEnabled());
    EXPECT_FALSE(main->Command("ReadFuses")->isEnabled());
    EXPECT_TRUE(main->Command("ProgramLockbits")->isEnabled());
    EXPECT_FALSE(main->Command("ReadLockBits")->isEnabled());
}

// ---------------------------------------------------------------- direct SPI

// The direct-SPI driver with the two steps the window's commands ask of a
// programmer: detect the device (its signature) and restart the target.
class DirectSpiProgrammer : public TISPUpdate {
public:
    std::string DetectDevice() override { return ReadSignature(); }
    void ReinitTarget() override
    {
        RunTarget();
        ProgEnabled = false;
    }
};

class FuseWindowDirectSpi : public FuseWindow {
protected:
    // A simulated parallel port on the virtual clock is wired to the ATmega88 target. Only a
    // QUELTA-U entry that builds DirectSpiProgrammer is registered, so the window drives the chip
    // through that port.
    void SetUp() override
    {
        auto port = std::make_unique<SimParallelPort>(clock, 1);
        port->Attach(&wiring);
        SetLPTDriver(std::move(port));
        ClearHardware();
        RegisterHardware("QUELTA-U", IspModes, [] { return std::make_unique<DirectSpiProgrammer>(); }, true);
    }
    void TearDown() override
    {
        // The base teardown runs first, while this fixture's hardware is still registered.
        // Afterwards the default Pendix D registration and LPT driver are put back for later
        // tests.
        FuseWindow::TearDown();
        ClearHardware();
        RegisterPendixD();
        SetLPTDriver(nullptr);
        CreateLPTDriver();
    }

    // Declaration order matters: scoped and target take the clock, and wiring takes the target,
    // and members are built in this order.
    VirtualClock clock;
    ScopedClock scoped{clock};
    AvrSerialTarget target{PersonalityATmega88(), clock};
    DirectSpiWiring wiring{target};
};

TEST_F(FuseWindowDirectSpi, ReadChangeProgramAndReadBack)
{
    StartWindow("ATmega88");
    Run("ReadFuses");
    // On this ATmega88 the clock pick changes the low fuse 01100010 to 01100111 (0x67). The boot
    // size lives in the extended fuse: 11111001 becomes 11111011, whose low three bits are 3.
    EXPECT_EQ(Line(), "0|Fuses: Read Complete Low=01100010 High=11011111 Ext=11111001 ");
    Pick("ClockSource", "0111");
    Pick("BootSize", "01 :");
    Run("ProgramFuses");
    EXPECT_EQ(Line(), "0|Fuses: Programmed -  Fuses=01100111 HighFuses=11011111 ExtFuses=11111011");
    EXPECT_EQ(target.LowFuse(), 0x67);
    EXPECT_EQ(target.ExtFuse() & 0x07, 0x03);
    main->FuseForm()->findChild<QPushButton*>("DefaultsButton1")->click();
    Run("ReadFuses");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Low), "01100111");
    EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Extended), "11111011");

    // RSTDISBL ticked and answered No: sent unprogrammed.
    auto* rst = Widget<QGroupBox>("GeneralOptions")->findChild<QCheckBox*>("GeneralOptions:RESET Pin is I/O (RSTDISBL)");
    ASSERT_NE(rst, nullptr);
    rst->click();
    prompts.YesNoAnswer = false;
    Run("ProgramFuses");
    // Index 1, because the warning from ticking the box is index 0.
    EXPECT_EQ(prompts.Shown.value(1).toStdString(), std::string("YesNo: ") + RstdisblQuestion);
    EXPECT_EQ(Line(), "0|Fuses: Programmed -  Fuses=01100111 HighFuses=11011111 ExtFuses=11111011 - RSTDISBL left unprogrammed as answered");
    EXPECT_EQ(target.HighFuse() & 0x80, 0x80);

    prompts.YesNoAnswer = true;  // the lock modes are asked about
    // Each tuple gives a mode, the lock byte it must program, and the list index the read must
    // restore.
    for (auto [mode, bits, index] : {std::tuple{"Mode 2", "11111110", 1}, std::tuple{"Mode 3", "11111100", 2}}) {
        Pick("LB", mode);
        Run("ProgramLockbits");
        EXPECT_EQ(Line(), std::string("0|Lockbits: Programming Complete - Lockbits=") + bits);
        Pick("LB", "Mode 1");
        Run("ReadLockBits");
        EXPECT_EQ(Line().rfind("0|Lockbits: Read Complete- Lockbits=", 0), 0u) << Line();
        EXPECT_EQ(Widget<QComboBox>("LB")->currentIndex(), index);
        EXPECT_EQ(main->FuseEditor()->FuseBits(TFuseByte::Lock), bits);
    }
}

// ---------------------------------------------------------------- looks

// Every visible control of a form gets at least the room it asks for.
void ExpectNothingClipped(QWidget* form)
{
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || qobject_cast<QTabWidget*>(w->parentWidget()) ||
            w->objectName().startsWith("qt_"))
            continue;
        QSize want = w->minimumSizeHint();
        if (!want.isValid())
            continue;
        EXPECT_GE(w->width(), want.width()) << w->objectName().toStdString() << " "
                                            << w->metaObject()->className();
        EXPECT_GE(w->height(), want.height()) << w->objectName().toStdString();
    }
}

void SaveShot(QWidget* widget, const QString& name)
{
    // Nothing is saved unless the variable is set; mkpath creates the folder when it is missing.
    QByteArray folder = qgetenv("QUELTA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

TEST_F(FuseWindow, EveryEditorKindAtTheDefaultWindowSize)
{
    Start("ATmega128");
    // The window opens at 900x640, the size every editor below must fit.
    EXPECT_EQ(main->size(), QSize(900, 640));
    struct {
        const char* Device;
        TFuseEditorKind Kind;
    } shown[] = {{"ATmega128", fekMega128}, {"ATtiny441", fekMega128}, {"AT90S8515", fekBase},
                 {"ATmega103", fekMega103}, {"ATtiny12", fekTiny1011}, {"ATtiny22", fekTiny22}};
    for (auto& s : shown) {
        SCOPED_TRACE(s.Device);
        SwitchTo(s.Device);
        ASSERT_EQ(main->FuseForm()->Model().Kind(), s.Kind);
        // The tab is shown and events processed so the layout gives the form real sizes before the
        // check.
        main->ViewFusesExecute();
        QCoreApplication::processEvents();
        ExpectNothingClipped(main->FuseForm());
        SaveShot(main.get(), QString("fuses-") + s.Device);
        // An editor with check boxes says once what a tick means.
        const QList<QCheckBox*> boxes = main->FuseForm()->findChildren<QCheckBox*>();
        const QList<QLabel*> notes = main->FuseForm()->findChildren<QLabel*>("Label9");
        if (!boxes.isEmpty()) {
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes[0]->text().startsWith("NOTES: A checked box indicates that the "));
            // The ATtiny1011 kind says a tick means logical 1; every other kind with check boxes
            // says logical 0.
            EXPECT_TRUE(notes[0]->text().contains(s.Kind == fekTiny1011 ? "(Set to logical 1)" : "(Set to logical 0)"));
        }
        // The chosen clock line is shown whole.
        if (auto* clock = main->FuseForm()->findChild<QComboBox*>("ClockSource"); clock && clock->currentIndex() >= 0) {
            // The clock box must be at least 30 pixels wider than the advance of its current text.
            EXPECT_GE(clock->width() - 30, clock->fontMetrics().horizontalAdvance(clock->currentText()))
                << clock->currentText().toStdString();
        }
        if (auto* pages = main->FuseForm()->findChild<QTabWidget*>("PageControl1")) {
            // Index 0 of the inner tab widget is saved as the lock-bits picture.
            pages->setCurrentIndex(0);
            QCoreApplication::processEvents();
            ExpectNothingClipped(main->FuseForm());
            SaveShot(main.get(), QString("fuses-") + s.Device + "-lockbits");
        }
    }

    // AT90S2333 is no device of the USB programmer: its editor on its own,
    // at the size of the fuse tab.
    const TDevice* d = DeviceList->FindByName("AT90S2333", 0xFF);
    ASSERT_NE(d, nullptr);
    // The separate AT90S2333 form is sized like the fuse tab of the window, which still shows the
    // ATtiny22 editor from the loop.
    QSize tab = main->FuseForm()->size();
    // The unique_ptr owns the standalone form, which is loaded with the device and its modes
    // before layout.
    std::unique_ptr<TBaseFuseForm> tiny2(CreateFuseForm(d->FuseForm, {}));
    tiny2->Model().LoadDevice(*d, d->Modes);
    tiny2->resize(tab);
    tiny2->show();
    QCoreApplication::processEvents();
    ExpectNothingClipped(tiny2.get());
    SaveShot(tiny2.get(), "fuses-AT90S2333");

    // Edit Hex as the ATtiny22's editor opens it.
    prompts.OnModal = [](QDialog& dialog) {
        dialog.adjustSize();
        dialog.show();
        QCoreApplication::processEvents();
        ExpectNothingClipped(&dialog);
        SaveShot(&dialog, "fuses-edithex");
    };
    main->FuseForm()->EditHexButtonClick();
    prompts.OnModal = {};
}

}  // namespace
