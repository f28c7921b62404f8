// The real main window on the offscreen platform: start-up and command line,
// the operation frame, the exception handler, closing.
#include "app/ErrorLines.h"
#include "app/MainForm.h"
#include "app/viewer/hexview2.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "core/prog/SmartParallel.h"
#include "WindowFixture.h"
#include "tests/base/UnreadableFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A main window whose Reload Flash command only counts its runs and records whether any of them
// came while an operation was in progress, so the tests can see when a reload asked by a later
// start really runs without reading any file.
class TestMain : public TMain {
public:
    using TMain::TMain;
    void ReloadFlashExecute() override
    {
        ++Reloads;
        // The OR keeps the flag set once it is set: a single reload during an operation still
        // shows after later reloads that ran idle.
        ReloadedWhileBusy = ReloadedWhileBusy || Busy();
    }
    int Reloads = 0;
    bool ReloadedWhileBusy = false;
};

// Starts TestMain windows through WindowFixture and gives the tests two more tools: reading and
// writing the stored environment that the next start-up reads, and writing small project files
// into a temporary folder that lasts for one test.
class MainWindowTest : public WindowFixture {
protected:
    void TearDown() override
    {
        // A test's OnCall may capture its own locals: closing the window
        // below calls the programmer again after they are gone.
        script.OnCall = {};
        WindowFixture::TearDown();
    }

    // The arguments are the window's command line, one string per argument, as in
    // "PROJECT=<path>".
    TestMain& Start(std::vector<std::string> arguments = {}) { return StartWindow<TestMain>(std::move(arguments)); }

    // A value of the stored environment, as the next start would read it.
    std::string Stored(const std::string& key)
    {
        // A fresh settings object loaded from the store sees only what was saved, not the window's
        // copy in memory; this is how the tests prove that closing wrote the values.
        TISPSettings settings;
        settings.LoadSettings(EnvironmentKey, false, SettingKindEnvironment);
        return SettingToText(settings.ReadSetting("ENVIRONMENT", key, TSettingValue(std::string("<none>"))));
    }

    void Store(const std::string& key, const std::string& value)
    {
        // The store is loaded before the write so that the other stored keys survive; call this
        // before Start for the value to reach the start-up.
        TISPSettings settings;
        settings.LoadSettings(EnvironmentKey, false, SettingKindEnvironment);
        settings.WriteSetting("ENVIRONMENT", key, TSettingValue(value), SettingKindEnvironment);
        settings.SaveSettings(EnvironmentKey, false, SettingKindEnvironment);
    }

    // The lines of the status log that name a detected chip.
    static std::vector<std::string> DetectionLines(const TMain& main)
    {
        // rfind with position 0 can only match at the start, so this keeps just the lines that
        // begin with the detection text.
        std::vector<std::string> lines;
        for (const std::string& line : main.StatusLog())
            if (line.rfind("ISP Initialized; Detected Device:", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    // The whole line, suffix included, that a detection of the script's default signature leaves
    // in the log; the first-run test expects the same text in the status bar.
    static constexpr const char* Detected1E9702 = "ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702 - 00:00";

    std::string WriteProject(const QString& name)
    {
        // mkpath creates any folders in the name first, so names such as "Mixed Case/My Blink.prj"
        // can be written; the file holds only a device and a project version, with CRLF line ends.
        QString path = projects.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        std::ofstream(path.toStdString()) << "[CONFIG]\r\nDEVICE=ATmega128\r\n[PROJECT]\r\nVersion=2\r\n";
        return path.toStdString();
    }

    // Removed with its contents when the test ends, so every test starts with an empty projects
    // folder.
    QTemporaryDir projects;
};

const std::string DetectedHint = std::string("HINT: ") + DetectedDeviceHint;

// With nothing stored, the start-up picks the first programmer type and the first device for the
// mode bits passed to FirstForModes, connects once, detects, and binds both hex viewers to the new
// project's images.
TEST_F(MainWindowTest, FirstRunSelectsTheFirstTypeAndDeviceAndDetects)
{
    TMain& main = Start();
    ASSERT_NE(main.Programmer(), nullptr);
    EXPECT_EQ(main.Programmer()->Name, "QUELTA-U");
    EXPECT_EQ(main.CurrentProject()->Device, DeviceList->FirstForModes(0x40));
    EXPECT_EQ(main.StatusText(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702 - 00:00");
    EXPECT_EQ(main.HintText(), std::string("HINT: ") + OldAT90SHint);  // the first device is an old one
    EXPECT_EQ(script.Count("Connect"), 1);
    // The expectation is two because the switch to the chosen device runs its own detection before
    // the start-up runs one.
    EXPECT_EQ(script.Count("DetectDevice"), 2);  // the switch's own and the start-up's
    EXPECT_EQ(main.DeviceSelectorBox()->currentText().toStdString(), main.CurrentProject()->Device->Name);
    EXPECT_EQ(main.HardwareSelectorBox()->currentText(), "QUELTA-U");
    EXPECT_EQ(main.ResetCaption(), "Reset");
    EXPECT_TRUE(main.Command("ProgrammerOptions")->isEnabled());
    EXPECT_EQ(main.FlashView()->Data(), &main.CurrentProject()->Flash);
    EXPECT_EQ(main.EEPROMView()->Data(), &main.CurrentProject()->EEPROM);
    // The flash image is sized to the chosen device's flash, so its size follows the device.
    EXPECT_EQ(main.CurrentProject()->Flash.Size(), main.CurrentProject()->Device->FlashSize);
}

TEST_F(MainWindowTest, ClosingStoresTypeAndDeviceForTheNextStart)
{
    Store("LASTDEVICE", "atmega8");  // found without regard to case
    TMain& main = Start();
    EXPECT_EQ(main.CurrentProject()->Device->Name, "ATmega8");
    EXPECT_EQ(main.HintText(), DetectedHint);
    // RunGuarded wraps the switch in the operation frame, and EndOp makes the window idle again; a
    // window that is still busy refuses to close, as a later test shows.
    main.RunGuarded([&] {
        main.SwitchToDevice("ATmega128", "QUELTA-U");
        main.EndOp("done", {});
    });
    // Set only to see that closing stores the driver's value, written as the text "53".
    main.Programmer()->ECRValue = 53;
    EXPECT_TRUE(main.close());
    EXPECT_EQ(Stored("LASTDEVICE"), "ATmega128");
    EXPECT_EQ(Stored("LASTHARDWARE"), "QUELTA-U");
    EXPECT_EQ(Stored("ECRregister"), "53");
    // Closing frees the programmer and the project, and the viewers must not keep pointers into
    // the freed images.
    EXPECT_EQ(main.Programmer(), nullptr);
    EXPECT_EQ(main.CurrentProject(), nullptr);
    EXPECT_EQ(main.FlashView()->Data(), nullptr);  // the viewers let go of the freed images

    // A second start reads the environment the first window's close wrote.
    TMain& next = Start();
    EXPECT_EQ(next.CurrentProject()->Device->Name, "ATmega128");
}

// Values that match no programmer type and no device fall back to the same choice as a first run.
TEST_F(MainWindowTest, UnknownStoredTypeAndDeviceFallBack)
{
    Store("LASTHARDWARE", "STK500");
    Store("LASTDEVICE", "ATmega999");
    TMain& main = Start();
    EXPECT_EQ(main.Programmer()->Name, "QUELTA-U");
    EXPECT_EQ(main.CurrentProject()->Device, DeviceList->FirstForModes(0x40));
}

// Closing writes the environment before it makes its first hardware call, and a failing hardware
// step neither stops the later steps nor makes the close fail.
TEST_F(MainWindowTest, ClosingSavesBeforeTheHardwareAndSurvivesItsFailure)
{
    TMain& main = Start();
    main.RunGuarded([&] {
        main.SwitchToDevice("ATmega8", "QUELTA-U");
        main.EndOp("done", {});
    });
    std::string storedAtFirstHardwareCall;
    // The programmer calls this on each scripted call; the value read at the first hardware step
    // proves the environment was already saved then.
    script.OnCall = [&](const std::string& call) {
        if (call == "LeaveProgMode")
            storedAtFirstHardwareCall = Stored("LASTDEVICE");
    };
    script.Failing = {"LeaveProgMode", "Disconnect"};
    // Cleared so that only the calls made by the close are compared below.
    script.Calls.clear();
    EXPECT_TRUE(main.close());
    EXPECT_EQ(storedAtFirstHardwareCall, "ATmega8");
    EXPECT_EQ(Stored("LASTDEVICE"), "ATmega8");
    // every hardware step was still tried, the programmer freed, the error shown
    EXPECT_EQ(script.Calls,
              (std::vector<std::string>{"SaveSettings", "LeaveProgMode", "RestoreECR", "Disconnect"}));
    // Equal counts mean that every programmer the window created was freed, even with two steps
    // failing.
    EXPECT_EQ(script.Destroyed, script.Created);
    EXPECT_TRUE(prompts.Shown.contains("Error: QUELTA-U: LeaveProgMode failed!"));
}

// With no programmer type registered, the start-up fails before any programmer exists: the error
// is shown, the window ends idle with Programmer Options disabled, and closing must not overwrite
// the stored device with nothing.
TEST_F(MainWindowTest, StartUpFailingBeforeAProgrammerExistsClosesAndKeepsTheEnvironment)
{
    Store("LASTDEVICE", "ATmega8");
    ClearHardware();  // no programmer type at all
    TMain& main = Start();
    EXPECT_EQ(main.Programmer(), nullptr);
    // The leading digit of StatusText tracks the outcome in these tests: 0 after success, 1 while
    // an operation runs, 2 after a failure.
    EXPECT_EQ(main.StatusText(), "2|Internal error: Invalid Hardware Select");
    EXPECT_FALSE(main.Busy());
    EXPECT_FALSE(main.Command("ProgrammerOptions")->isEnabled());
    EXPECT_TRUE(main.close());
    EXPECT_EQ(Stored("LASTDEVICE"), "ATmega8");
}

// A close asked inside RunGuarded, after EndOp but before the command returns, is refused and
// deferred; the window and its programmer stay, and the close goes ahead once the guarded command
// has ended.
TEST_F(MainWindowTest, ClosingAskedWhileACommandRunsWaitsForItsEnd)
{
    TMain& main = Start();
    bool stillThere = false;
    main.RunGuarded([&] {
        main.EndOp("between two steps", {});  // idle, but the command goes on
        EXPECT_FALSE(main.close());
        main.ProcessMessages();
        stillThere = main.Programmer() != nullptr && main.isVisible();
    });
    EXPECT_TRUE(stillThere);
    // WaitFor lets events through until the deferred close has hidden the window.
    EXPECT_TRUE(WaitFor([&] { return !main.isVisible(); }));
    EXPECT_EQ(main.Programmer(), nullptr);
    EXPECT_EQ(Stored("LASTHARDWARE"), "QUELTA-U");
}

// The window is built but never shown, so its start-up never ran: closing it creates no programmer
// and writes nothing over the stored environment.
TEST_F(MainWindowTest, ClosingBeforeTheStartUpRanLeavesTheStoredEnvironmentAlone)
{
    Store("LASTDEVICE", "ATmega8");
    window = std::make_unique<TestMain>(std::vector<std::string>{}, std::make_unique<FakePrompts>(prompts));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(Stored("LASTDEVICE"), "ATmega8");
    EXPECT_EQ(script.Created, 0);
}

// StartOp without RunGuarded leaves the window busy until EndOp, so the command states can be
// checked while the operation is in progress.
TEST_F(MainWindowTest, WhileAnOperationRunsOnlyAbortTheSwitchesTabsLogAndHelpWorkAndClosingIsRefused)
{
    TMain& main = Start();
    main.StartOp("Flash: Programming", {});
    EXPECT_EQ(main.ResetCaption(), "Abort");
    EXPECT_EQ(main.StatusText(), "1|Flash: Programming");
    // Commands that would start hardware work, load files or leave the program must be disabled
    // while busy; the lists name every command these expectations cover.
    for (const char* name : {"FileExit", "ProgrammerOptions", "ProgrammerStatus", "DeviceErase", "ProgramFlash",
                             "LoadFlash", "ReloadFlash", "LoadWorkSpace", "AutoProgram", "AutoProgramoptions",
                             "SeialNumbers1", "ViewReadMe", "ViewCheckSum", "ImportoldQUELTAprojects1"})
        EXPECT_FALSE(main.Command(name)->isEnabled()) << name;
    // Abort (the ResetIt command), the option toggles, the tab switches, the status log commands
    // and Help stay usable.
    for (const char* name : {"ResetIt", "PopUpWarnings1", "SignatureCheck1", "FuseWarnings1", "ViewFlash",
                             "ViewEEPROM", "ViewStatus", "ClearStatus1", "SaveStatus1", "HelpTopics1", "About1"})
        EXPECT_TRUE(main.Command(name)->isEnabled()) << name;
    EXPECT_FALSE(main.DeviceSelectorBox()->isEnabled());

    // Closing while busy is refused with a message box, and the programmer is kept.
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(prompts.Shown.back(), "Message: Can't exit while programming operation in progress\n\rClick Abort then exit");
    EXPECT_NE(main.Programmer(), nullptr);

    main.EndOp({}, {});  // an empty message: nothing logged, but idle again
    // The empty message adds no line, so the newest log line is still the one the operation
    // started with.
    EXPECT_EQ(main.StatusLog().back(), "Flash: Programming");
    EXPECT_EQ(main.ResetCaption(), "Reset");
    EXPECT_TRUE(main.Command("FileExit")->isEnabled());
    EXPECT_TRUE(main.DeviceSelectorBox()->isEnabled());
}

// The loop runs twice on the same window, answering No and then Yes to the cancel question, and
// counts the progress calls that return.
TEST_F(MainWindowTest, AbortStopsTheOperationAtTheNextProgressCall)
{
    TMain& main = Start();
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "Yes" : "No");
        prompts.YesNoAnswer = answer;
        int progressCalls = 0;
        main.RunGuarded([&] {
            main.StartProgressOp("Flash: Programming");
            for (int i = 0; i <= 100; ++i) {
                // After the user confirms Abort, the next DoProgress throws out of the loop; with
                // Yes, calls for i = 0..10 return and the call for i = 11 throws, so the count is
                // 11.
                main.Programmer()->DoProgress(i, 100);
                ++progressCalls;
                if (i == 10)
                    main.Command("ResetIt")->trigger();  // the user presses Abort
            }
            main.EndOp("Flash: Programming Complete", " ");
        });
        EXPECT_FALSE(main.Busy());
        EXPECT_EQ(main.ResetCaption(), "Reset");
        EXPECT_EQ(prompts.Shown.back(), "YesNo: Are you sure you want to cancel the operation?");
        if (answer) {
            // Cancelling ends the operation as a failure: the cancel line is shown with the error
            // digit and the status blinks.
            EXPECT_EQ(progressCalls, 11);
            EXPECT_EQ(main.StatusText(), "2|Operation Cancelled by user");
            EXPECT_EQ(main.StatusLog().back(), "Operation Cancelled by user");
            EXPECT_TRUE(main.Blinking());
        } else {
            // With No, all 101 calls return, the operation completes normally, and its end resets
            // the progress bar to 0.
            EXPECT_EQ(progressCalls, 101);
            EXPECT_EQ(main.StatusText(), "0|Flash: Programming Complete - 00:00");
            EXPECT_EQ(main.ProgressBar()->value(), 0);
        }
    }
}

// Each kind of exception thrown inside the operation frame ends the operation and maps to its own
// status text, log line, hint and, for some, a box; every failure beeps once and starts the
// blinking.
TEST_F(MainWindowTest, ExceptionHandlerMapsFailuresToErrorLines)
{
    TMain& main = Start();
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* status;
        const char* log;
        std::string hint;
        const char* box;  // the box shown first, or nullptr
    };
    // The cases share one window and run in order: a case whose exception carries no hint keeps
    // the hint the verify case set before it, so reordering them changes what the hint
    // expectations must be.
    const Case cases[] = {
        {"driver", [] { throw EISPException("No USB devices found!", "QUELTA-U", "Plug in your programmer"); },
         "2|QUELTA-U: No USB devices found", "QUELTA-U: No USB devices found", "HINT: Plug in your programmer",
         nullptr},
        {"verify", [] { throw EVerifyError("Flash: Verification Failed"); }, "2|Flash: Verification Failed",
         "Flash: Verification Failed", "HINT: " + VerifyErrorHint, nullptr},
        {"target (hint kept)", [] { throw ETargetNotFound("Your target device is not responding"); },
         "2|Your target device is not responding", "Your target device is not responding",
         "HINT: " + VerifyErrorHint, nullptr},
        {"file error", [] { throw std::runtime_error("Cannot open blink.hex"); }, "2|Error: Cannot open blink.hex",
         "Error: Cannot open blink.hex", "HINT: " + VerifyErrorHint, "Error: Cannot open blink.hex"},
        {"firmware", [] { throw EFirmwareMisMatch("Your ISP needs a firmware update"); },
         "2|Firmware Update Required", "Firmware Update Required", "HINT: " + VerifyErrorHint,
         "OkCancel: Firmware Update Required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Shown.clear();
        // The beep count is read before each case, so each case checks that its own failure beeps
        // exactly once.
        int beeps = prompts.Beeps;
        main.RunGuarded([&] {
            main.StartOp("Working", {});
            c.fail();
        });
        EXPECT_FALSE(main.Busy());
        EXPECT_EQ(main.StatusText(), c.status);
        EXPECT_EQ(main.StatusLog().back(), c.log);
        EXPECT_EQ(main.HintText(), c.hint);
        EXPECT_EQ(prompts.Beeps, beeps + 1);
        EXPECT_TRUE(main.Blinking());
        // value(0) gives an empty string when no box was shown, so a missing box fails the
        // comparison instead of reading past the end of the list.
        if (c.box)
            EXPECT_EQ(prompts.Shown.value(0).toStdString(), c.box);
        else
            EXPECT_TRUE(prompts.Shown.isEmpty());
    }
}

// With pop-up warnings on, each failure shows exactly one box, including a thrown int, which
// becomes "Unknown error".
TEST_F(MainWindowTest, PopUpWarningsShowsTheFailureInABox)
{
    TMain& main = Start();
    main.SetToggle(TViewToggle::PopUpWarnings, true);
    // One box per failure: an exception of a class the program does not
    // know gets the standard error box and no second one from the pop-up.
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* status;
        const char* box;
    };
    const Case cases[] = {
        {"known class", [] { throw ETargetNotFound("No target"); }, "2|No target", "Error: No target"},
        {"file error", [] { throw std::runtime_error("Cannot open blink.hex"); }, "2|Error: Cannot open blink.hex",
         "Error: Cannot open blink.hex"},
        {"not an exception class", [] { throw 42; }, "2|Error: Unknown error", "Error: Unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Shown.clear();
        main.RunGuarded([&] {
            main.StartOp("Working", {});
            c.fail();
        });
        EXPECT_EQ(main.StatusText(), c.status);
        // Comparing the whole list proves there is one box and not two.
        EXPECT_EQ(prompts.Shown, QStringList{c.box});
    }
}

// An exception thrown in a menu command's slot is caught by the window: it becomes an error
// status, and the window ends idle with the command enabled again.
TEST_F(MainWindowTest, ExceptionsFromMenuCommandsNeverLeaveTheEventLoop)
{
    TMain& main = Start();
    script.Failing = {"ShowOptions"};
    main.Command("ProgrammerOptions")->trigger();
    EXPECT_EQ(main.StatusText(), "2|QUELTA-U: ShowOptions failed");
    EXPECT_FALSE(main.Busy());
    EXPECT_TRUE(main.Command("ProgrammerOptions")->isEnabled());
}

// Confirmed options are followed by a signature read that names the device; cancelled options end
// as an error status.
TEST_F(MainWindowTest, SetupConfirmedNamesTheDeviceCancelledSaysSo)
{
    TMain& main = Start();
    script.Calls.clear();
    main.Command("ProgrammerOptions")->trigger();
    EXPECT_EQ(script.Calls, (std::vector<std::string>{"ShowOptions", "ReadSignature"}));
    EXPECT_EQ(main.StatusText(), "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702 - 00:00");
    script.CancelOptions = true;
    main.Command("ProgrammerOptions")->trigger();
    EXPECT_EQ(main.StatusText(), "2|Options Cancelled");
    EXPECT_FALSE(main.Busy());
    // a silent abort anywhere else only ends the operation
    auto lines = main.StatusLog().size();
    main.RunGuarded([&] {
        main.StartOp("Working", {});
        throw EAbort("Cancelled");
    });
    EXPECT_FALSE(main.Busy());
    EXPECT_EQ(main.StatusLog().size(), lines + 1);  // only the start line
}

// Reset disconnects, connects and detects again, naming the device whose signature the script now
// answers, or "Unknown" for a signature the device list lacks.
TEST_F(MainWindowTest, ResetReconnectsAndNamesTheDetectedDevice)
{
    TMain& main = Start();
    script.Calls.clear();
    script.Signature = "1E9307";
    main.Command("ResetIt")->trigger();
    EXPECT_EQ(script.Calls, (std::vector<std::string>{"Disconnect", "Connect", "DetectDevice"}));
    EXPECT_EQ(main.StatusText(), "0|ISP Initialized; Detected Device: ATmega8 with Signature: 1E9307 - 00:00");
    script.Signature = "123456";
    main.Command("ResetIt")->trigger();
    EXPECT_EQ(main.StatusLog().back(), "ISP Initialized; Detected Device: Unknown with Signature: 123456 - 00:00");
}

// Covers saving the status log to a file, refusing unwritable targets, and clearing the log,
// starting from a failure so that the status blinks.
TEST_F(MainWindowTest, StatusLogClearAndSave)
{
    TMain& main = Start();
    // No StartOp here: a failure thrown directly inside RunGuarded still produces the error line
    // and the blinking.
    main.RunGuarded([] { throw ETargetNotFound("No target"); });
    ASSERT_TRUE(main.Blinking());
    std::vector<std::string> lines = main.StatusLog();

    // An empty name stands for a cancelled save dialog: nothing may be written into the projects
    // folder.
    prompts.SaveName.clear();  // cancelled: no file
    main.Command("SaveStatus1")->trigger();
    EXPECT_TRUE(QDir(projects.path()).isEmpty());

    prompts.SaveName = projects.filePath("status.log");
    main.Command("SaveStatus1")->trigger();
    QFile saved(prompts.SaveName);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // SkipEmptyParts drops the empty piece after the final newline, so the count matches the log's
    // lines one for one.
    QStringList savedLines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(savedLines.size(), qsizetype(lines.size()));
    EXPECT_EQ(savedLines.back().toStdString(), "No target");

    prompts.SaveName = projects.filePath("no/such/folder/status.log");
    main.Command("SaveStatus1")->trigger();
    // A prefix check, since the message goes on after the path.
    EXPECT_EQ(main.StatusText().rfind("2|Error: Cannot write the status log to " + prompts.SaveName.toStdString(), 0),
              0u);

    // Through the rule of every save: a read-only log stays as it was.
    prompts.SaveName = projects.filePath("kept.log");
    {
        QFile kept(prompts.SaveName);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept\n");
    }
    // Owner read-only, so the save must fail and leave the earlier content in place.
    QFile::setPermissions(prompts.SaveName, QFileDevice::ReadOwner);
    main.Command("SaveStatus1")->trigger();
    EXPECT_EQ(main.StatusText(), "2|Error: Cannot write the status log to " + prompts.SaveName.toStdString() +
                                     ": the file is read-only");
    QFile kept(prompts.SaveName);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept\n"));

    // Clearing empties the log and the status text and stops the blinking.
    main.Command("ClearStatus1")->trigger();
    EXPECT_TRUE(main.StatusLog().empty());
    EXPECT_EQ(main.StatusText(), "");
    EXPECT_FALSE(main.Blinking());
}

// The log follows its newest line unless the user scrolled away from the end, and it keeps the
// user's place across tab switches and while hidden.
TEST_F(MainWindowTest, TheStatusLogShowsItsNewestLineUnlessTheUserScrolledUp)
{
    TMain& main = Start();
    // A fixed size keeps the log shorter than the lines added, so there is something to scroll.
    main.resize(640, 420);
    auto* log = main.findChild<QListWidget*>("ListBox1");
    ASSERT_NE(log, nullptr);
    int added = 0;
    // Lines as the window and the drivers add them, more than the log shows at once.
    auto arrive = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            const std::string text = "Line " + std::to_string(++added);
            // Even i goes through the status message and odd i through the log alone, so both ways
            // of adding a line are covered.
            i % 2 ? main.AppendStatusLog(text) : main.SetStatusMessage(text, skInfo, {});
        }
        // Lets the queued scrolling run before anything is checked.
        QCoreApplication::processEvents();
    };
    auto newestInView = [&] {
        QCoreApplication::processEvents();
        // The newest item must hold the newest text and lie wholly inside the viewport; an empty
        // rectangle means it is not laid out or not visible.
        const QRect line = log->visualItemRect(log->item(log->count() - 1));
        return log->item(log->count() - 1)->text().toStdString() == "Line " + std::to_string(added) &&
               !line.isEmpty() && log->viewport()->rect().contains(line);
    };

    // Lines that arrive while the Status tab is in front, while another tab
    // is, and while the window is hidden (minimised) are in view when the
    // log is seen.
    main.ViewStatusExecute();
    arrive(60);
    EXPECT_TRUE(newestInView()) << "the Status tab in front";
    main.ViewFlashExecute();
    arrive(60);
    main.ViewStatusExecute();
    EXPECT_TRUE(newestInView()) << "another tab in front";
    main.hide();
    arrive(60);
    main.show();
    EXPECT_TRUE(WaitFor([&] { return main.isVisible(); }));
    EXPECT_TRUE(newestInView()) << "the window hidden";
    // When the variable names a folder, a picture of the window is saved there for a human check;
    // otherwise this does nothing.
    if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
        main.grab().save(QString::fromLocal8Bit(folder) + "/status-log-newest.png");

    // Scrolled up to read: new lines leave the view where it is.
    QScrollBar* bar = log->verticalScrollBar();
    // Scrolling to the top means the user is reading: 30 new lines must leave the bar at 0.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    arrive(30);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(newestInView());
    // Back down at the end: followed again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    arrive(30);
    EXPECT_TRUE(newestInView()) << "scrolled back to the end";

    // Scrolled up to a place, away to another tab and back: the same place,
    // also when lines arrived meanwhile; at the end, the end again.
    const int row = 40;
    // Row 40 is placed at the top; the ASSERT below makes sure this is not already the end, where
    // the log would follow new lines.
    log->scrollToItem(log->item(row), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int place = bar->value();
    ASSERT_LT(place, bar->maximum());
    // Checked once with no new lines and once with 20 arriving while another tab is in front; the
    // top visible row must still be row 40.
    for (int lines : {0, 20}) {
        SCOPED_TRACE(lines);
        main.ViewFlashExecute();
        arrive(lines);
        main.ViewStatusExecute();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), place);
        EXPECT_EQ(log->indexAt(QPoint(1, 1)).row(), row);
        EXPECT_FALSE(newestInView());
    }
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    main.ViewEEPROMExecute();
    arrive(5);
    main.ViewStatusExecute();
    EXPECT_TRUE(newestInView()) << "left at the end";
    // Following the end also moves the current row to the last line.
    EXPECT_EQ(log->currentRow(), log->count() - 1);
}

// Activation from a later start reloads only when it names a project, and a reload asked during an
// operation waits until the operation ends.
TEST_F(MainWindowTest, ReloadAskedByALaterStartWaitsForTheRunningOperation)
{
    const std::string project = WriteProject("Blink.prj");
    TestMain& main = Start({"PROJECT=" + project});
    const QString again = QString::fromStdString("PROJECT=" + project);
    // Empty arguments only bring the window forward and reload nothing.
    main.ActivationRequested(projects.path(), {});
    EXPECT_EQ(main.Reloads, 0);
    main.ActivationRequested(projects.path(), again);
    // The reload runs from the event loop, so WaitFor lets events through until it has happened.
    EXPECT_TRUE(WaitFor([&] { return main.Reloads == 1; }));

    main.StartOp("Flash: Programming", {});
    main.ActivationRequested(projects.path(), again);
    // These calls process events the way a transfer does, and the pending reload must still not
    // run during them.
    for (int i = 0; i < 20; ++i)
        main.OperationProgress(i, 20);  // lets events through, as a transfer does
    EXPECT_EQ(main.Reloads, 1);
    main.EndOp("Flash: Programming Complete", {});
    EXPECT_TRUE(WaitFor([&] { return main.Reloads == 2; }));
    EXPECT_FALSE(main.ReloadedWhileBusy);
}

// A project asked before the window was shown is loaded by the start-up itself, not as a reload,
// with the relative name resolved against the folder the request came from.
TEST_F(MainWindowTest, ALaterStartsProjectAskedBeforeTheStartUpIsLoadedAfterIt)
{
    const std::string project = WriteProject("Later.prj");
    auto created = std::make_unique<TestMain>(std::vector<std::string>{}, std::make_unique<FakePrompts>(prompts));
    TestMain& main = *created;
    // The fixture owns the window from here, so it is closed when the test ends.
    window = std::move(created);
    main.ActivationRequested(projects.path(), "Later.prj");
    main.show();
    EXPECT_TRUE(WaitFor([&] { return main.ProjectFileName() == project && !main.Busy(); }));
    EXPECT_TRUE(main.StartUpFinished());
    EXPECT_EQ(main.Reloads, 0);
    EXPECT_EQ(main.StatusLog().back(), "Workspace loaded successfully - 00:00");
}

// A path with a space and mixed case is kept exactly; during start-up only the project load
// touches the hardware, and the project's own settings become the window's.
TEST_F(MainWindowTest, ProjectOnTheCommandLineIsLoadedWithItsPathUnchanged)
{
    std::string project = WriteProject("Mixed Case/My Blink.prj");
    TMain& main = Start({"PROJECT=" + project});
    EXPECT_EQ(main.ProjectFileName(), project);
    EXPECT_EQ(main.StatusLog().back(), "Workspace loaded successfully - 00:00");
    // No hardware during the start itself: only the project load connects
    // and detects, once, and its line is the only one naming a chip.
    EXPECT_EQ(script.Count("Connect"), 1);
    EXPECT_EQ(script.Count("DetectDevice"), 1);
    EXPECT_EQ(DetectionLines(main), std::vector<std::string>{Detected1E9702});
    EXPECT_EQ(SettingToText(main.Settings()->ReadSetting("PROJECT", "Version", TSettingValue(std::string()))), "2");
}

// Each command-line form is checked for the project it loads, the last log line, the number of
// detections, any box, and whether the program closes on its own.
TEST_F(MainWindowTest, CommandLineForms)
{
    std::string project = WriteProject("Blink.prj");
    struct Case {
        std::vector<std::string> args;
        std::string loaded;    // project file loaded, empty when none
        std::string lastLine;  // last line of the status log
        int detects;
        const char* box;
        bool closes = false;  // the program closes once its start-up has returned
    };
    // A key other than PROJECT still names the project; a bare path is taken as the project too; a
    // missing file shows a box only in the PROJECT= form; a folder is refused by name; and an
    // unreadable .cproj path shows an error box and then closes the program without detecting.
    const Case cases[] = {
        // The project load connects and detects once.
        {{"X=" + project}, project, "Workspace loaded successfully - 00:00", 1, nullptr},
        {{project}, project, "Workspace loaded successfully - 00:00", 2, nullptr},  // connects, names no device
        {{"PROJECT=" + projects.filePath("missing.prj").toStdString()}, "",
         "Project file specified in commandline not found - Looked in: " + projects.filePath("missing.prj").toStdString(),
         1, "Message: Error in Project Load Syntax."},
        {{projects.filePath("other.prj").toStdString()}, "",
         "Project file specified in commandline not found - Looked in: " + projects.filePath("other.prj").toStdString(), 1,
         nullptr},
        // A folder is named as one.
        {{projects.path().toStdString()}, "",
         "Project file specified in commandline: " + projects.path().toStdString() + " is a folder, not a project file",
         1, nullptr},
        // An Atmel Studio 6 project that cannot be read: the box, then the program closes.
        {{"/home/ann/Blink/Blink.cproj"}, "", "Attempting to switch to Device:ATmega128 Hardware:QUELTA-U", 0,
         "Error: Unable to open AVRStudio project file\n/home/ann/Blink/Blink.cproj", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        script.Calls.clear();
        prompts.Shown.clear();
        TMain& main = Start(c.args);
        EXPECT_EQ(main.ProjectFileName(), c.loaded);
        EXPECT_EQ(main.StatusLog().back(), c.lastLine);
        // Counts only the calls of this case's window, since the list is cleared before each
        // start.
        EXPECT_EQ(script.Count("DetectDevice"), c.detects);
        // A chip is named only by a detection whose answer is shown: the
        // project load's.
        EXPECT_EQ(DetectionLines(main),
                  c.loaded.empty() ? std::vector<std::string>{} : std::vector<std::string>{Detected1E9702});
        if (c.box)
            EXPECT_TRUE(prompts.Shown.value(0).startsWith(c.box)) << prompts.Shown.value(0).toStdString();
        else
            EXPECT_TRUE(prompts.Shown.isEmpty());
        if (c.closes) {
            EXPECT_TRUE(WaitFor([&main] { return !main.isVisible(); })) << "the window closing";
            EXPECT_EQ(main.Programmer(), nullptr);
        } else {
            EXPECT_NE(main.Programmer(), nullptr);
        }
        // Each case's window is closed before the next case starts another one.
        main.close();
    }
}

// A name with no folder that is not found in the current folder is read beside the program, and
// the project keeps that full path as its name.
TEST_F(MainWindowTest, ProjectWithoutFolderIsTakenFromTheProgramFolder)
{
    // The process id keeps the file name apart from other test runs that use the same program
    // folder.
    QString name = QString("quelta-test-%1.prj").arg(QCoreApplication::applicationPid());
    QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    {
        std::ofstream(beside.toStdString()) << "[CONFIG]\r\nDEVICE=ATmega8\r\n[PROJECT]\r\nVersion=2\r\n";
    }
    TMain& main = Start({"PROJECT=" + name.toStdString()});
    // Removed right after the start, which has already read it, so no file is left beside the
    // program.
    QFile::remove(beside);
    EXPECT_EQ(main.ProjectFileName(), beside.toStdString());
    EXPECT_EQ(main.StatusLog().back(), "Workspace loaded successfully - 00:00");
}

// When the folder the program was started in cannot be read back, a relative name is refused
// instead of being looked for beside the program or in the window's own folder.
TEST_F(MainWindowTest, ARelativeNameIsNeverReadInTheWindowsOwnFolder)
{
    // Found here or beside the program, it would be another project.
    const QString name = QString("quelta-test-%1.prj").arg(QCoreApplication::applicationPid());
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    { std::ofstream(beside.toStdString()) << "[CONFIG]\r\nDEVICE=ATmega8\r\n[PROJECT]\r\nVersion=2\r\n"; }
    WriteProject(name);
    // Holds the current folder open and returns to it on scope exit, so the later tests run in the
    // folder they started in; the negation discards fchdir's result without a warning.
    struct TBack {
        int Fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ~TBack()
        {
            (void)!::fchdir(Fd);
            ::close(Fd);
        }
    } back;
    const std::string refused = "Project file specified in commandline: " + name.toStdString() +
                                " is a relative path, and the folder QUELTA-U was started in cannot be read back";

    // Started in a folder that was deleted: the name is not looked for beside the program.
    {
        // Puts the process into a folder that no longer exists, so its path cannot be read back.
        const TUnreadableFolder gone(TUnreadableFolder::TKind::Deleted, projects.path().toStdString(), {});
        ASSERT_TRUE(gone.Made());
        ASSERT_EQ(::fchdir(gone.Fd()), 0);
        TestMain& main = Start({name.toStdString()});
        EXPECT_EQ(main.ProjectFileName(), "");
        EXPECT_EQ(main.StatusLog().back(), refused);
        // The file beside the program names another device; a device that is still different
        // proves it was not read.
        EXPECT_NE(main.CurrentProject()->Device->Name, "ATmega8");
    }
    QFile::remove(beside);

    // A later start that names no folder of its own: not read in the window's,
    // which holds a project of that name.
    ASSERT_EQ(::chdir(QFile::encodeName(projects.path()).constData()), 0);
    TestMain& main = Start();
    for (const std::string& argument : {name.toStdString(), "PROJECT=" + name.toStdString()}) {
        SCOPED_TRACE(argument);
        // The empty first argument is a later start that names no folder of its own; both the bare
        // and the PROJECT= form must end in the refusal line, with nothing loaded and no reload.
        main.ActivationRequested("", QString::fromStdString(argument));
        EXPECT_TRUE(WaitFor([&] { return main.StatusLog().back() == refused; }));
        EXPECT_EQ(main.ProjectFileName(), "");
        EXPECT_EQ(main.Reloads, 0);
    }
}

// Switching to an old device or to one of the two boards sets the global driver values before the
// programmer saves its settings; the OnCall hook records them at that moment.
TEST_F(MainWindowTest, OldDevicesAndTheTwoBoardsSetTheDriverValuesBeforeTheyAreSaved)
{
    TMain& main = Start();
    int speedAtSave = -1, delayAtSave = -1;
    script.OnCall = [&](const std::string& call) {
        if (call == "SaveSettings") {
            speedAtSave = SpeedIndex;
            delayAtSave = ResetDelay;
        }
    };
    // Known starting values, so any change seen at the save comes from the switch.
    SpeedIndex = 0;
    ResetDelay = 20;
    main.RunGuarded([&] {
        main.SwitchToDevice("AT90S8535", "QUELTA-U");
        main.EndOpDetected("1E9303");
    });
    // The old device raises the speed index from 0 to 1 and leaves the delay at 20.
    EXPECT_EQ(speedAtSave, 1);
    EXPECT_EQ(delayAtSave, 20);
    EXPECT_EQ(main.HintText(), std::string("HINT: ") + OldAT90SHint);
    main.RunGuarded([&] {
        main.SwitchToDevice("MORVEKM162", {});  // keeps the programmer
        main.EndOpDetected("1E9404");
    });
    EXPECT_EQ(delayAtSave, 250);
    EXPECT_EQ(main.HintText(), DetectedHint);
    // A switch with no programmer name keeps the current programmer, so only two are ever created.
    EXPECT_EQ(script.Created, 2);  // the start-up's and the first switch's
    // The globals outlive the test, so they are put back to the same values for the tests after
    // it.
    SpeedIndex = 0;
    ResetDelay = 20;
}

// While the window exists, drivers reach it through Main() as a ProgrammerHost: log lines,
// toggles, the prompt's don't-ask box, signature names and the USB connection list all land in the
// window.
TEST_F(MainWindowTest, DriversReachTheWindowThroughTheHost)
{
    TMain& main = Start();
    ProgrammerHost& host = Main();
    ASSERT_EQ(&host, static_cast<ProgrammerHost*>(&main));
    host.AppendStatusLog("Flash: 0x0010 read 12 expected 34");
    EXPECT_EQ(main.StatusLog().back(), "Flash: 0x0010 read 12 expected 34");
    EXPECT_TRUE(host.Toggle(TViewToggle::SignatureCheck));
    main.Command("SignatureCheck1")->trigger();  // the user unticks it
    EXPECT_FALSE(host.Toggle(TViewToggle::SignatureCheck));
    // The box reads true once the signature check is off, the opposite of the toggle.
    EXPECT_TRUE(host.MsgDlgDontAsk());  // the prompt's box mirrors the toggle
    host.SetToggle(TViewToggle::AutoTargetDetect, true);
    EXPECT_TRUE(main.Command("AutoTargetDetect1")->isChecked());
    EXPECT_EQ(host.SignatureToName("1E9307"), "ATmega8");
    EXPECT_EQ(host.SignatureToName(""), "Unknown");
    host.UsbConnectionAdd("A1B2C3");
    host.UsbConnectionSelect(0);
    EXPECT_EQ(host.UsbConnectionText(), "A1B2C3");
    window->close();
    // Once the window is destroyed, Main() no longer returns it.
    window.reset();
    EXPECT_NE(&Main(), &host);  // back to the silent host once the window is gone
}

// No command may use Ctrl+Alt with F1 to F12, and the programming keys reach their commands when
// pressed on the window.
TEST_F(MainWindowTest, ProgrammingKeysAreOnesTheDesktopDelivers)
{
    TMain& main = Start();
    // Ctrl+Alt+F1..F12 switch consoles: no command may need them.
    for (QAction* action : main.actions())
        for (const QKeySequence& key : action->shortcuts())
            for (int f = Qt::Key_F1; f <= Qt::Key_F12; ++f)
                EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(f))) << action->objectName().toStdString();
    EXPECT_EQ(main.Command("ProgramFlash")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    EXPECT_EQ(main.Command("ProgramEEPROM")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F7));
    // The keys reach the commands through the window.
    main.activateWindow();
    script.Calls.clear();
    // The flash image gets a set byte before the programming keys are pressed.
    main.CurrentProject()->Flash.SetValue(0, 0x12);
    // The key starts the operation; WaitFor lets events through until it has ended.
    QTest::keyClick(&main, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(WaitFor([&] { return !main.Busy(); }));
    EXPECT_EQ(script.Count("ProgramFlash"), 1);
    QTest::keyClick(&main, Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_TRUE(WaitFor([&] { return !main.Busy(); }));
    EXPECT_EQ(script.Count("ProgramEEPROM"), 1);
}

// Command keys must not take the hex digits the viewers type, while Shift+R, which is no hex
// digit, reaches Reload ELF from the viewers and the other panes.
TEST_F(MainWindowTest, ShiftRReachesReloadElfFromTheViewersWhichKeepTheKeysTheyType)
{
    TMain& main = StartWindow<TestMain>({}, "ATmega128");
    // No command's key is a hex digit, alone or with Shift: the viewers'
    // hex column keeps those for typing.
    for (QAction* action : main.actions())
        for (const QKeySequence& key : action->shortcuts()) {
            // Only the first chord of each sequence is checked.
            const Qt::Key k = key[0].key();
            const bool digit = (k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_F);
            // Blocks a hex-digit key with no modifier or with Shift alone; the same digit with
            // Ctrl or Alt is allowed.
            EXPECT_FALSE(digit && (key[0].keyboardModifiers() & ~Qt::ShiftModifier) == Qt::NoModifier)
                << action->objectName().toStdString() << " " << key.toString().toStdString();
        }
    // Buffers loaded from an ELF file: Reload ELF (Shift+R) is offered. The
    // question about the typed edits is answered Cancel, so nothing is
    // replaced.
    main.ElfLoader()->LoadElfD.FileName = "/nowhere/prog.elf";
    main.RunGuarded(
        [&] { main.ImageFiles()->LoadElfPart(false, {":0100000012ED", ":00000001FF"}, "/nowhere/prog.elf"); });
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    // Recomputes which commands are enabled after the load.
    main.UpdateActions();
    QAction* reloadElf = main.Command("ReloadElf");
    ASSERT_TRUE(reloadElf->isEnabled());
    QSignalSpy reloads(reloadElf, &QAction::triggered);
    main.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &main; }));

    for (THexWindow* view : {main.FlashView(), main.EEPROMView()}) {
        SCOPED_TRACE(view->objectName().toStdString());
        ASSERT_NE(view->Data(), nullptr);
        const THexList& image = *view->Data();
        // The view's tab must be in front before the view can take the focus.
        main.Pages()->setCurrentWidget(view->parentWidget());
        view->setFocus();
        ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }));
        const qsizetype before = reloads.count();
        prompts.Shown.clear();

        // The hex column takes hex digits, with Shift too (Shift+A..F are no
        // command's keys).
        view->SetCursor(0);
        // From offset 0, "12" fills byte 0 with 0x12, then Shift+A and Shift+F fill byte 1 with
        // 0xAF, leaving the cursor at offset 2.
        QTest::keyClicks(view, "12");
        QTest::keyClick(view, 'A', Qt::ShiftModifier);
        QTest::keyClick(view, 'F', Qt::ShiftModifier);
        EXPECT_EQ(image.GetValue(0), 0x12);
        EXPECT_EQ(image.GetValue(1), 0xAF);
        EXPECT_EQ(view->Cursor(), 2);

        // Shift+R is no hex digit: it reaches the window's Reload ELF, which
        // asks about the edits it would replace.
        QTest::keyClick(view, 'R', Qt::ShiftModifier);
        EXPECT_EQ(reloads.count(), before + 1);
        EXPECT_TRUE(prompts.Shown.join('\n').contains("Reload ELF")) << prompts.Shown.join('\n').toStdString();
        EXPECT_EQ(image.GetValue(0), 0x12);
        EXPECT_TRUE(view->hasFocus());

        // The character column types every character: Shift+R is an R there.
        QTest::keyClick(view, Qt::Key_Tab);
        QTest::keyClick(view, 'R', Qt::ShiftModifier);
        EXPECT_EQ(image.GetValue(2), 'R');
        EXPECT_EQ(reloads.count(), before + 1);
        // The second Tab returns the view to hex mode, as it was before these keys.
        QTest::keyClick(view, Qt::Key_Tab);
        EXPECT_EQ(view->ColumnMode(), THexWindow::cmHex);
    }

    // The other panes leave it to the window as well.
    main.ViewStatusExecute();
    for (QWidget* pane : {static_cast<QWidget*>(main.findChild<QListWidget*>("ListBox1")),
                          static_cast<QWidget*>(main.DeviceSelectorBox())}) {
        ASSERT_NE(pane, nullptr);
        SCOPED_TRACE(pane->objectName().toStdString());
        pane->setFocus();
        ASSERT_TRUE(WaitFor([&] { return pane->hasFocus(); }));
        const qsizetype before = reloads.count();
        QTest::keyClick(pane, 'R', Qt::ShiftModifier);
        EXPECT_EQ(reloads.count(), before + 1);
    }
}

// The view commands are checked to match the tab in front, and triggering one brings its tab
// forward.
TEST_F(MainWindowTest, ViewActionsFollowTheTabs)
{
    TMain& main = Start();
    EXPECT_TRUE(main.Command("ViewFlash")->isChecked());
    main.Command("ViewStatus")->trigger();
    EXPECT_EQ(main.Pages()->currentWidget()->objectName(), "StatusSheet");
    main.Command("ViewEEPROM")->trigger();
    EXPECT_EQ(main.Pages()->currentWidget()->objectName(), "EEPROMTab");
    EXPECT_TRUE(main.Command("ViewEEPROM")->isChecked());
    EXPECT_FALSE(main.Command("ViewFlash")->isChecked());
}

}  // namespace
