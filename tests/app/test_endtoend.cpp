// The real main window (offscreen) with the real USB driver on the simulated
// FT2232 and an ATmega128 target: the Device menu's commands from the menu
// actions down to the target's memories, their status lines, abort, the
// prompts, and the failures a user meets (no power, no programmer, another
// device on the connector).
#include "app/MainForm.h"
#include "app/PromptDialogs.h"
#include "app/project/AutoProgramSteps.h"
#include "app/viewer/hexview2.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/SmartParallel.h"
#include "SimulatorWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace {

const std::string Ready = "If the device signatures are incorrect please check the device selected, lockbits or speed "
                          "in setup screen";

class EndToEnd : public SimulatorWindow<> {
protected:
    void SetUp() override
    {
        UseSettings("ATmega128");
        // Every test starts with the bench as a user leaves it: plugged in,
        // powered, the right chip, erased.
        PrepareBench();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
        OpenWindow();
        ExpectDetected("ATmega128 with Signature: 1E9702 - ");
    }

    void TearDown() override
    {
        // A test's progress watch may capture its own locals, gone by now.
        QObject::disconnect(progressWatch);
        SimulatorWindow::TearDown();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return data;
    }

    void Fill(THexList& image, const std::vector<uint8_t>& data)
    {
        image.Clear();
        for (size_t i = 0; i < data.size(); ++i)
            image.SetValue(static_cast<int>(i), data[i]);
    }

    bool LogHas(const std::string& line) const
    {
        std::vector<std::string> log = main->StatusLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    QMetaObject::Connection progressWatch;  // a test's watch on the progress bar
};

TEST_F(EndToEnd, FlashAndEEPROMEraseProgramReadVerify)
{
    TZarvoProject& project = *main->CurrentProject();
    AvrSerialTarget& target = sim->Target();
    std::fill(target.Flash().begin(), target.Flash().begin() + 4096, 0x00);

    Run("DeviceErase");
    EXPECT_EQ(Line(), "0|Erase: Complete");
    EXPECT_EQ(main->HintText(), "HINT:  ");
    EXPECT_TRUE(std::all_of(target.Flash().begin(), target.Flash().end(), [](uint8_t b) { return b == 0xFF; }));

    // Flash: the image's bytes reach the target; the viewer comes to the front.
    const std::vector<uint8_t> code = Pattern(3000, 0x11);
    Fill(project.Flash, code);
    main->Pages()->setCurrentIndex(main->Pages()->indexOf(main->Pages()->widget(3)));
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(std::equal(code.begin(), code.end(), target.Flash().begin()));
    EXPECT_EQ(target.Flash()[code.size()], 0xFF);
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "FlashTab");
    EXPECT_EQ(main->ProgressBar()->format(), "Ready...");

    project.Flash.Clear();
    Run("ReadFlash");
    EXPECT_EQ(Line(), "0|Flash: Read Complete");
    EXPECT_TRUE(std::equal(code.begin(), code.end(), project.Flash.Data().begin()));
    EXPECT_EQ(project.Flash.GetValue(project.Flash.Size() - 1), target.Flash().back());

    Run("VerifyFlash");
    EXPECT_EQ(Line(), "0|Flash: Verify Complete");
    EXPECT_TRUE(project.Flash.GetStatus(100) & ps_verified);

    // EEPROM: programmed, read back into a cleared image, verified.
    const std::vector<uint8_t> data = Pattern(300, 0x40);
    Fill(project.EEPROM, data);
    Run("ProgramEEPROM");
    EXPECT_EQ(Line(), "0|EEPROM: Programming Complete");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), target.EEPROM().begin()));
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "EEPROMTab");

    project.EEPROM.SetValue(5, 0x00);  // reading clears the image first
    target.EEPROM()[4000] = 0x5A;
    Run("ReadEEPROM");
    EXPECT_EQ(Line(), "0|EEPROM: Read Complete");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), project.EEPROM.Data().begin()));
    EXPECT_EQ(project.EEPROM.GetValue(4000), 0x5A);
    Run("Verifyeeprom");
    EXPECT_EQ(Line(), "0|EEPROM: Verify Complete");

    // The hidden full verifies say so and leave the hint alone.
    main->SetStatusMessage({}, 0, "kept");
    Run("Flash19");
    EXPECT_EQ(Line(), "0|Flash: Full Verify Complete");
    Run("EEPROM18");
    EXPECT_EQ(Line(), "0|EEPROM: Full Verify Complete");
    EXPECT_EQ(main->HintText(), "HINT: kept");

    Run("DeviceRun");
    EXPECT_EQ(Line(), "0|Run Mode: Operation Complete");
    EXPECT_TRUE(sim->Board().ReleaseLine());
}

TEST_F(EndToEnd, HexFileReloadedIntoTheImageIsProgrammed)
{
    // An Intel hex file of 64 bytes at 0x100, read through the File menu's Reload.
    const std::vector<uint8_t> code = Pattern(64, 0x70);
    QTemporaryDir files;
    const std::string path = files.filePath("blink.hex").toStdString();
    {
        std::ofstream out(path);
        for (size_t at = 0; at < code.size(); at += 16) {
            unsigned address = 0x100 + static_cast<unsigned>(at);
            unsigned sum = 16 + (address >> 8) + (address & 0xFF);
            char line[80];
            std::snprintf(line, sizeof line, ":10%04X00", address);
            out << line;
            for (size_t i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, "%02X", code[at + i]);
                out << line;
                sum += code[at + i];
            }
            std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            out << line;
        }
        out << ":00000001FF\n";
    }
    main->ImageFiles()->LoadFlashd.FileName = path;
    Run("ReloadFlash");
    THexList& flash = main->CurrentProject()->Flash;
    EXPECT_EQ(flash.GetValue(0x100), code[0]);
    EXPECT_EQ(flash.GetValue(0xFF), 0xFF);

    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(std::equal(code.begin(), code.end(), sim->Target().Flash().begin() + 0x100));
    EXPECT_EQ(sim->Target().Flash()[0xFF], 0xFF);

    // The Flash viewer's pop-up: the file commands above the device commands.
    QStringList items;
    for (QAction* action : main->FlashPopup()->actions())
        items << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(items, (QStringList{"&Reload Flash File", "&Load New Flash File", "&Clear Flash Buffer", "-",
                                  "&Program Flash", "&Verify Flash", "Rea&d Flash"}));
    Run("ClearFlashBuffer");
    EXPECT_EQ(flash.GetValue(0x100), 0xFF);
}

TEST_F(EndToEnd, FailingVerifyShowsTheFailedBytesInFront)
{
    TZarvoProject& project = *main->CurrentProject();
    const std::vector<uint8_t> code = Pattern(600, 0x22);
    Fill(project.Flash, code);
    Run("ProgramFlash");
    sim->Target().Flash()[300] = 0x00;  // a byte the chip lost
    main->Pages()->setCurrentIndex(3);

    Run("VerifyFlash");
    EXPECT_EQ(main->StatusText(), "2|QUELTA-U: Flash Failed Verify - 1 error : See Setup for options, inc. latency delay");
    EXPECT_TRUE(main->Blinking());
    EXPECT_EQ(main->Pages()->currentWidget()->objectName(), "FlashTab");
    EXPECT_TRUE(project.Flash.GetStatus(300) & ps_failed);
    EXPECT_TRUE(project.Flash.GetStatus(299) & ps_verified);
    EXPECT_NE(main->FlashView()->ByteColor(300), main->FlashView()->ByteColor(299));

    // With "Pop up Warnings" the box is an error box naming the first
    // failing byte, as the status log does.
    const std::string mismatch = "Verify Failed at 012Ch: Read 00h - Should have been 57h";
    EXPECT_TRUE(LogHas(mismatch));
    main->SetToggle(TViewToggle::PopUpWarnings, true);
    sim->Target().Flash()[400] = 0x00;
    prompts.Shown.clear();
    Run("VerifyFlash");
    EXPECT_EQ(prompts.Shown, QStringList{QString::fromStdString(
                                 "Error: QUELTA-U: Flash Failed Verify - 2 errors : See Setup for options, inc. "
                                 "latency delay\n\n" + mismatch)});

    // A failure without a mismatch names none.
    project.Flash.Clear();
    prompts.Shown.clear();
    Run("ProgramFlash");
    EXPECT_EQ(prompts.Shown, QStringList{"Error: Flash Buffer is Empty"});
    main->SetToggle(TViewToggle::PopUpWarnings, false);
}

// WCAG contrast of a text colour on a background, 1 to 21.
double Contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a line of the list looks like on the screen: its background (the
// commonest pixel of its row) and its ink (the pixel that stands out most).
struct TDrawnLine {
    QColor Background, Ink;
    // The ink's colour as a user would name it.
    std::string Hue() const
    {
        const int hue = Ink.hsvHue();
        if (Ink.hsvSaturation() < 60)
            return "grey";
        if (hue <= 10 || hue >= 350)
            return "red";
        if (hue >= 15 && hue <= 45)
            return "orange";
        if (hue >= 90 && hue <= 160)
            return "green";
        return "hue " + std::to_string(hue);
    }
};

TDrawnLine DrawnLine(QListWidget* list, int row)
{
    const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = list->visualItemRect(list->item(row)).intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    TDrawnLine drawn;
    if (counts.empty())
        return drawn;
    drawn.Background = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                  return a.second < b.second;
                              })->first);
    drawn.Ink = drawn.Background;
    for (const auto& [pixel, n] : counts)
        if (Contrast(QColor(pixel), drawn.Background) > Contrast(drawn.Ink, drawn.Background))
            drawn.Ink = QColor(pixel);
    return drawn;
}

TEST_F(EndToEnd, StatusLogLinesTakeTheIndicatorsColourAndAreSavedPlain)
{
    TZarvoProject& project = *main->CurrentProject();
    Fill(project.Flash, Pattern(600, 0x22));
    Run("ProgramFlash");
    main->Command("ClearStatus1")->trigger();
    Run("VerifyFlash");
    sim->Target().Flash()[0x10] = 0x00;  // a byte the chip lost
    Run("VerifyFlash");
    ASSERT_EQ(main->StatusText().rfind("2|", 0), 0u) << main->StatusText();
    // The Status tab comes to the front with the last line, the failure, selected.
    main->Command("ViewStatus")->trigger();
    QCoreApplication::processEvents();

    auto* list = main->findChild<QListWidget*>("ListBox1");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->currentRow(), list->count() - 1);
    const std::vector<std::string> log = main->StatusLog();
    auto drawn = [&](const std::string& start) {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().toStdString().rfind(start, 0) == 0)
                return DrawnLine(list, row);
        ADD_FAILURE() << "no line \"" << start << "\"";
        return TDrawnLine{};
    };
    for (const char* dark : {"", "-dark"}) {
        SCOPED_TRACE(*dark ? "on a dark palette" : "on the default palette");
        if (*dark) {
            QPalette palette = list->palette();
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            list->setPalette(palette);
        }
        const std::pair<const char*, const char*> lines[] = {
            {"Flash: Verifying", "orange"},
            {"Flash: Verify Complete - ", "green"},
            {"Verify Failed at 0010h: Read 00h - Should have been ", "red"},
            {"QUELTA-U: Flash Failed Verify - 1 error", "red"},  // the selected line
        };
        for (auto [start, hue] : lines) {
            const TDrawnLine line = drawn(start);
            EXPECT_EQ(line.Hue(), hue) << start;
            EXPECT_GE(Contrast(line.Ink, line.Background), 4.5) << start << ": hard to read";
        }
        if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
            main->grab().save(QString::fromLocal8Bit(folder) + "/status-log" + dark + ".png");
    }

    // Saved as the plain lines: no colour codes or mark-up.
    prompts.SaveName = QDir(config.path()).filePath("status.log");
    main->Command("SaveStatus1")->trigger();
    std::ifstream saved(prompts.SaveName.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    std::string expected;
    for (const std::string& line : log)
        expected += line + "\n";
    EXPECT_EQ(text, expected);
}

TEST_F(EndToEnd, EmptyFlashBufferIsRefusedWithoutTouchingTheTarget)
{
    sim->Target().Flash()[0] = 0x12;
    main->CurrentProject()->Flash.Clear();
    const uint64_t executed = sim->Target().Executed();
    Run("ProgramFlash");
    EXPECT_EQ(main->StatusText(), "2|Flash Buffer is Empty");
    EXPECT_EQ(main->HintText(),
              "HINT: The flash buffer contains all FFh values and this is the default state of an erased AVR");
    EXPECT_EQ(sim->Target().Executed(), executed);
    EXPECT_EQ(sim->Target().Flash()[0], 0x12);
}

TEST_F(EndToEnd, FusesLockBitsAndCalibrationBytesRead)
{
    // The fuse and calibration commands of the window are not built yet: the
    // window's own programmer object is asked, as those commands will.
    TISPProgrammer& programmer = *main->Programmer();
    AvrSerialTarget& target = sim->Target();
    EXPECT_EQ(programmer.ReadFuse(false), target.LowFuse());
    EXPECT_EQ(programmer.ReadHighFuse(), target.HighFuse());
    EXPECT_EQ(programmer.ReadFuse(true) | 0xFC, target.ExtFuse() | 0xFC);
    target.SetLockBits(0xFC);
    EXPECT_EQ(programmer.ReadLockBits() & 0x3F, 0x3C);
    EXPECT_EQ(programmer.ReadCalibrationBytes(main->CurrentProject()->Device->CalibrationBytes), "A7ABB1B6");
    EXPECT_EQ(programmer.ReadCalibrationByte(), 0xA7);
}

TEST_F(EndToEnd, AbortDuringProgrammingStopsMidWrite)
{
    TZarvoProject& project = *main->CurrentProject();
    const std::vector<uint8_t> code = Pattern(64 * 1024, 0x33);
    Fill(project.Flash, code);
    prompts.YesNoAnswer = true;
    bool pressed = false;
    progressWatch = QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        if (!pressed && main->Busy() && value > main->ProgressBar()->maximum() / 4) {
            pressed = true;
            main->Command("ResetIt")->trigger();  // the button reads "Abort" now
        }
    });
    Run("ProgramFlash");
    ASSERT_TRUE(pressed);
    EXPECT_EQ(main->StatusText(), "2|Operation Cancelled by user");
    EXPECT_EQ(main->ResetCaption(), "Reset");
    EXPECT_FALSE(main->Busy());
    EXPECT_TRUE(prompts.Shown.contains("YesNo: Are you sure you want to cancel the operation?"));
    AvrSerialTarget& target = sim->Target();
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 4096, target.Flash().begin()));
    EXPECT_TRUE(std::all_of(target.Flash().begin() + 48 * 1024, target.Flash().end(), [](uint8_t b) { return b == 0xFF; }));

    // The window works on: the next operation runs to its end.
    Run("VerifyFlash");
    EXPECT_EQ(main->StatusText().substr(0, 2), "2|");  // the rest was never written
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
}

// Abort confirmed as soon as the line is up, while the operation's start
// processes the window's events: the operation stops at its first progress
// report, before it writes anything.
TEST_F(EndToEnd, AbortAsAnOperationStartsStopsItBeforeItWrites)
{
    Fill(main->CurrentProject()->Flash, Pattern(64 * 1024, 0x3C));
    prompts.YesNoAnswer = true;
    bool pressed = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!pressed && main->StatusText() == "1|Flash: Programming") {
            pressed = true;
            main->ResetButtonClick();  // the first moment the window processes events
        }
    });
    watcher.start();
    Run("ProgramFlash");
    watcher.stop();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(main->StatusText(), "2|Operation Cancelled by user");
    EXPECT_TRUE(std::all_of(sim->Target().Flash().begin(), sim->Target().Flash().end(),
                            [](uint8_t b) { return b == 0xFF; }));
    // Nothing of it is left for the next operation.
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
}

// The tool bar's Reset button reads "Abort" exactly while the window is
// busy (a press then asks to cancel the operation) and "Reset" otherwise:
// looked at every moment the window processes events, through single
// operations and an auto-program run, and from inside the Abort question
// asked as an operation starts.
TEST_F(EndToEnd, TheResetButtonReadsAbortFromAnOperationsStartToItsEnd)
{
    const QToolButton* button = main->findChild<QToolButton*>("RESET");
    ASSERT_NE(button, nullptr);
    Fill(main->CurrentProject()->Flash, Pattern(4 * 1024, 0x3C));
    QStringList differed;  // moments the caption did not say what a press does
    bool pressAtStart = true;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if ((button->text() == "Abort") != main->Busy())
            differed << QString::fromStdString(main->StatusText()) + ": " + button->text();
        if (pressAtStart && main->StatusText() == "1|Flash: Programming") {
            pressAtStart = false;
            main->ResetButtonClick();  // the first moment the operation processes events
        }
    });
    QString captionAsked;
    prompts.OnYesNo = [&](const QString& question) {
        if (question == "Are you sure you want to cancel the operation?")
            captionAsked = button->text();
        return true;
    };
    watcher.start();
    Run("ProgramFlash");
    ASSERT_FALSE(pressAtStart);
    EXPECT_EQ(captionAsked, "Abort");
    EXPECT_EQ(main->StatusText(), "2|Operation Cancelled by user");

    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    Run("ResetIt");
    TAutoProgramSteps steps{};
    for (int step : {apsErase, apsProgramFlash, apsVerifyFlash})
        steps[step] = true;
    SaveAutoProgramSteps(*main->Settings(), steps);
    Run("AutoProgram");
    EXPECT_EQ(main->StatusText().rfind("0|Auto Program: Complete", 0), 0u) << main->StatusText();
    watcher.stop();
    EXPECT_TRUE(differed.isEmpty()) << differed.join("\n").toStdString();
    EXPECT_EQ(button->text(), "Reset");
}

TEST_F(EndToEnd, TypingIntoTheViewersDuringAnOperationChangesNothing)
{
    TZarvoProject& project = *main->CurrentProject();
    const std::vector<uint8_t> code = Pattern(64 * 1024, 0x5A);
    Fill(project.Flash, code);
    const std::vector<uint8_t> image(project.Flash.Data().begin(), project.Flash.Data().end());
    THexWindow* viewer = main->FlashView();
    bool typed = false;
    progressWatch = QObject::connect(main->ProgressBar(), &QProgressBar::valueChanged, main.get(), [&](int value) {
        if (!typed && main->Busy() && value > main->ProgressBar()->maximum() / 4) {
            typed = true;
            // The user types over the last byte and over the second byte of
            // the top row, in hex and as characters.
            QTest::keyClick(viewer, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(viewer, "12");
            QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, QPoint(viewer->CharWidth() * 13 + 6, 8));
            QTest::keyClicks(viewer, "34");
            QTest::keyClick(viewer, Qt::Key_Tab);
            QTest::keyClicks(viewer, "AB");
            QTest::keyClick(viewer, Qt::Key_Return);
        }
    });
    Run("ProgramFlash");
    ASSERT_TRUE(typed);
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), project.Flash.Data().begin()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), sim->Target().Flash().begin()));
    // Once the operation has ended, the viewer takes typed bytes again.
    EXPECT_FALSE(viewer->Readonly());
    QTest::keyClick(viewer, Qt::Key_Home, Qt::ControlModifier);
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, QPoint(viewer->CharWidth() * 9 + 6, 8));
    QTest::keyClicks(viewer, "12");
    EXPECT_EQ(project.Flash.Data()[0], 0x12);
}

TEST_F(EndToEnd, NoTargetPowerAndNoProgrammer)
{
    sim->Board().ExternalPower = false;
    Run("ResetIt");
    EXPECT_EQ(main->StatusText(), "2|QUELTA-U: No Voltage Detected");
    EXPECT_FALSE(main->Busy());

    sim->Board().ExternalPower = true;
    sim->SetPlugged(false);
    Run("ResetIt");
    EXPECT_EQ(main->StatusText(), "2|QUELTA-U: No USB devices found");
    EXPECT_EQ(main->HintText(),
              "HINT: Please plug in your programmer, or refer to the usb driver troubleshooting guide on the install CD");
    Fill(main->CurrentProject()->Flash, Pattern(100, 1));
    Run("ProgramFlash");
    EXPECT_EQ(main->StatusText().substr(0, 12), "2|QUELTA-U: ");

    // Plugged back in, Reset finds it again.
    sim->SetPlugged(true);
    Run("ResetIt");
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");
    EXPECT_EQ(main->HintText(), "HINT: " + Ready);
}

TEST_F(EndToEnd, AnotherDeviceOnTheConnectorStopsTheWriteAndYesSwitchesAfterIt)
{
    TZarvoProject& project = *main->CurrentProject();
    Fill(project.Flash, Pattern(500, 0x44));
    sim->Target().SetSignature({0x1E, 0x96, 0x02});  // an ATmega64 answers

    std::string deviceWhileAsked;
    QString question;
    prompts.OnModal = [&](QDialog& dialog) {
        auto* msg = qobject_cast<TMsgDlg*>(&dialog);
        if (!msg)
            return;
        question = msg->MessageLabel->text();
        deviceWhileAsked = main->CurrentProject()->Device->Name;
        msg->MsgDlgButton->click();  // Yes
        EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");  // not under the running write
    };
    Run("ProgramFlash");
    EXPECT_TRUE(prompts.Modals.contains("Different Device Detected!"));
    EXPECT_EQ(question, "ATmega64 detected.\n\nWould you like to swap to this device?");
    EXPECT_EQ(deviceWhileAsked, "ATmega128");
    EXPECT_TRUE(std::all_of(sim->Target().Flash().begin(), sim->Target().Flash().end(),
                            [](uint8_t b) { return b == 0xFF; }));
    const std::vector<std::string> log = main->StatusLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "QUELTA-U: ATmega64 detected instead of ATmega128 - nothing was written"),
              log.end());
    // After the failed write had unwound, the window switched.
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega64");
    EXPECT_EQ(main->DeviceSelectorBox()->currentText(), "ATmega64");
    EXPECT_EQ(main->CurrentProject()->Flash.Size(), 64 * 1024);
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega64 with Signature: 1E9602");
    EXPECT_EQ(main->HintText(), "HINT: " + Ready);
}

TEST_F(EndToEnd, EnterInTheDifferentDevicePromptAnswersNo)
{
    sim->Target().SetSignature({0x1E, 0x96, 0x02});  // an ATmega64 answers
    prompts.OnModal = [&](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog)) {
            msg->show();
            QTest::keyClick(msg, Qt::Key_Return);
        }
    };
    Run("ReadEEPROM");
    EXPECT_TRUE(prompts.Modals.contains("Different Device Detected!"));
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128") << "a switch clears the images: Enter keeps them";
}

TEST_F(EndToEnd, NoKeepsTheDeviceAndDontAskAgainStopsAsking)
{
    Fill(main->CurrentProject()->Flash, Pattern(500, 0x55));
    sim->Target().SetSignature({0x1E, 0x96, 0x02});
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog))
            msg->Button1->click();  // No
    };
    Run("ProgramFlash");
    EXPECT_EQ(main->StatusText(), "2|QUELTA-U: ATmega64 detected instead of ATmega128 - nothing was written");
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");

    // Reading asks as well, and goes on with the selected device.
    prompts.Modals.clear();
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* msg = qobject_cast<TMsgDlg*>(&dialog)) {
            msg->MsgDlgDontAsk->click();
            msg->Button1->click();
        }
    };
    Run("ReadEEPROM");
    EXPECT_EQ(prompts.Modals.count("Different Device Detected!"), 1);
    EXPECT_EQ(Line(), "0|EEPROM: Read Complete");
    EXPECT_FALSE(main->Toggle(TViewToggle::SignatureCheck));
    EXPECT_FALSE(main->Command("SignatureCheck1")->isChecked());

    prompts.Modals.clear();
    Run("Verifyeeprom");
    EXPECT_FALSE(prompts.Modals.contains("Different Device Detected!"));
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");

    // Clicking the toggle on again unticks the box, and the question comes back.
    main->Command("SignatureCheck1")->trigger();
    EXPECT_FALSE(main->MsgDlg()->MsgDlgDontAsk->isChecked());
    Run("Verifyeeprom");
    EXPECT_TRUE(prompts.Modals.contains("Different Device Detected!"));
}

TEST_F(EndToEnd, StartUpNotesAndTheirBoxesSurviveTheNextStart)
{
    // The target runs at 1 MHz: the first start's automatic speed search
    // lowered the speed and said so. A new user sees the latency note too:
    // a missing key leaves the toggle at its design value (on).
    EXPECT_TRUE(prompts.Modals.contains("Speed Setup"));
    EXPECT_TRUE(prompts.Modals.contains("USB latency note"));
    ASSERT_TRUE(main->Toggle(TViewToggle::LatencyWarning));
    EXPECT_EQ(main->speedDlg1()->Label1->text().left(33), "Programmer speed has been set to ");

    auto restart = [this] {
        main->close();
        main.reset();
        prompts.Modals.clear();
        main = std::make_unique<TMain>(std::vector<std::string>{}, std::make_unique<FakePrompts>(prompts));
        main->show();
        return WaitFor([this] { return main->StartUpFinished() && !main->Busy(); }, SimulatorWaitMs);
    };
    // The found speed is kept: the next start neither searches nor tells.
    // The note comes up, and the user ticks its box.
    prompts.OnModal = [](QDialog& dialog) {
        if (auto* note = qobject_cast<TLatencyDLG*>(&dialog))
            note->MsgDlgDontAsk->click();
    };
    ASSERT_TRUE(restart());
    EXPECT_EQ(prompts.Modals, QStringList{"USB latency note"});
    EXPECT_FALSE(main->Toggle(TViewToggle::LatencyWarning));

    ASSERT_TRUE(restart());
    EXPECT_TRUE(prompts.Modals.isEmpty());
    EXPECT_FALSE(main->Command("LatencyWarning1")->isChecked());
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");
}

TEST_F(EndToEnd, ProgrammerListNamesTheFoundProgrammerAndReconnects)
{
    auto* list = main->findChild<QComboBox*>("USBconnection");
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->currentText().toStdString(), UsbSerials[0]);
    main->SetStatusMessage("something else", skInfo, {});
    QMetaObject::invokeMethod(list, "activated", Qt::DirectConnection, Q_ARG(int, list->currentIndex()));
    EXPECT_EQ(Line(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702");
}

TEST_F(EndToEnd, UnknownSignatureStopsAWrite)
{
    Fill(main->CurrentProject()->Flash, Pattern(500, 0x66));
    sim->Target().SetSignature({0x1E, 0x12, 0x34});
    Run("ProgramFlash");
    EXPECT_EQ(main->StatusText(), "2|QUELTA-U: Unknown device signature 1E1234 - nothing was written");
    EXPECT_TRUE(prompts.Shown.contains(
        "Message: Unkown Device detected. Disable Auto Speed Set in Setup and - Slow down Programmer in Setup"));
    EXPECT_TRUE(std::all_of(sim->Target().Flash().begin(), sim->Target().Flash().end(),
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
}

}  // namespace
