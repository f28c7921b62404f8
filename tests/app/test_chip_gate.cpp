// The chip gate through the real main window (offscreen) on the simulated
// USB programmer, whose board holds an ATmega128 personality that answers
// with the signature a row gives it: every command the window itself
// declares as writing the chip, alone and as a step of an auto-program run,
// on the selected chip, on another chip (the device question answered No
// and Yes) and on a chip with an unknown signature.
#include "app/MainForm.h"
#include "app/PromptDialogs.h"
#include "app/fuses/FuseEditorAccess.h"
#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "app/project/ProjectDialogs.h"
#include "core/image/Hexlist2.h"
#include "core/ui/HexEdits.h"
#include "SimulatorWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <map>

namespace {

class ChipGateWindow : public SimulatorWindow<> {
protected:
    void SetUp() override
    {
        UseSettings("ATmega128");
        PrepareBench();
        sim->Target().SetSignature(ATmega128);
        OpenWindow();
        prompts.YesNoAnswer = true;  // the questions before dangerous bits, the self-test's own
    }

    // The chip the user means and the window's buffers and editor, as a
    // row begins: an erased ATmega128 board answering Signature, data in
    // both buffers, fuse and lock bytes in the editor the chip does not hold.
    void PrepareRow(std::array<uint8_t, 3> signature)
    {
        AvrSerialTarget& chip = sim->Target();
        if (main->CurrentProject()->Device->Name != "ATmega128") {
            chip.SetSignature(ATmega128);
            main->RunGuarded([this] {
                main->SwitchToDevice("ATmega128", "QUELTA-U");
                main->EndOp({}, {});
            });
            ASSERT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
        }
        std::fill(chip.Flash().begin(), chip.Flash().end(), 0xFF);
        std::fill(chip.EEPROM().begin(), chip.EEPROM().end(), 0xFF);
        chip.SetLockBits(0xFF);
        chip.SetSignature(signature);
        TZarvoProject& project = *main->CurrentProject();
        for (int a = 0; a < 0x200; ++a)
            project.Flash.SetValue(a, uint8_t(a * 7 + 1));
        for (int a = 0; a < 0x40; ++a)
            project.EEPROM.SetValue(a, uint8_t(a * 5 + 3));
        TFuseEditorAccess& editor = *main->FuseEditor();
        editor.SetFuseBits(TFuseByte::Low, chip.LowFuse() == 0xEF ? "11100001" : "11101111");
        editor.SetFuseBits(TFuseByte::Lock, "11111100");
        WriteCalibrationPlacement(*main->Settings(), {cmCustomFlash, 0x3003});
        main->ClearStatusLog();
        prompts.Shown.clear();
        prompts.Modals.clear();
    }

    // What a command may have changed: the chip, the buffers, and the
    // calibration bytes shown.
    struct Effects {
        std::vector<uint8_t> Flash, EEPROM, FlashImage, EEPROMImage;
        uint64_t Erases = 0;
        uint8_t Low = 0, High = 0, Ext = 0, Lock = 0;
        bool operator==(const Effects&) const = default;
    };
    Effects Now()
    {
        AvrSerialTarget& chip = sim->Target();
        Effects e{chip.Flash(), chip.EEPROM(), {}, {}, chip.ChipErases(), chip.LowFuse(), chip.HighFuse(),
                  chip.ExtFuse(), chip.LockBits()};
        if (main->CurrentProject()->Device->Name == "ATmega128") {
            e.FlashImage = main->CurrentProject()->Flash.Data();
            e.EEPROMImage = main->CurrentProject()->EEPROM.Data();
        }
        return e;
    }

    // Runs the command; a self-test that has erased the chip is stopped
    // there (an erase is all the row needs to see).
    void RunCommand(const std::string& name)
    {
        QTimer watcher;
        watcher.setInterval(0);
        const uint64_t erases = sim->Target().ChipErases();
        bool aborted = false;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (name == "Programming1" && !aborted && main->Busy() && sim->Target().ChipErases() > erases) {
                aborted = true;
                main->ResetButtonClick();
            }
        });
        watcher.start();
        Run(name.c_str());
    }

    std::vector<std::string> SuccessLines() const
    {
        static const QRegularExpression success("Complete|Programmed|Added to selected location|: Read( - |$)");
        std::vector<std::string> lines;
        for (const std::string& line : main->StatusLog())
            if (success.match(QString::fromStdString(line)).hasMatch())
                lines.push_back(line);
        return lines;
    }

    static constexpr std::array<uint8_t, 3> ATmega128{0x1E, 0x97, 0x02};
};

TEST_F(ChipGateWindow, EveryCommandThatWritesTheChipWritesOnlyTheSelectedDevice)
{
    // The run's steps that do what a command does.
    const std::map<std::string, std::vector<int>> stepsOf = {
        {"DeviceErase", {apsErase}},
        {"ProgramFlash", {apsProgramFlash}},
        {"ProgramEEPROM", {apsProgramEEPROM}},
        {"ProgramFuses", {apsFusesFirst, apsProgramFuses}},
        {"ProgramLockbits", {apsProgramLockBits}},
        {"calibrc", {apsCalibration}},
    };
    // Alone, F5 runs every step that writes.
    const std::vector<int> everyWrite = {apsFusesFirst, apsErase,         apsCalibration,    apsProgramFlash,
                                         apsProgramEEPROM, apsProgramFuses, apsProgramLockBits};
    struct Chip {
        const char* Name;
        std::array<uint8_t, 3> Signature;
        const char* Answer;  // the device question's button; null: not asked
        std::string Refusal; // the line that says nothing was written; empty: the command writes
    };
    const Chip chips[] = {
        {"the selected ATmega128", ATmega128, nullptr, ""},
        {"an ATmega64, No", {0x1E, 0x96, 0x02}, "No", "ATmega64 detected instead of ATmega128 - nothing was written"},
        {"an ATmega64, Yes", {0x1E, 0x96, 0x02}, "Yes", "ATmega64 detected instead of ATmega128 - nothing was written"},
        {"an unknown chip", {0x1E, 0x12, 0x34}, nullptr, "Unknown device signature 1E1234 - nothing was written"},
    };

    std::vector<std::string> commands;
    for (QAction* action : main->Commands(TChipAccess::Writes))
        commands.push_back(action->objectName().toStdString());
    ASSERT_FALSE(commands.empty());
    for (const char* known : {"DeviceErase", "ProgramFlash", "AutoProgram", "calibrc", "ProgramLockbits"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), known), commands.end()) << known;

    for (const std::string& command : commands) {
        std::vector<int> runSteps{-1};  // -1: the command alone
        if (auto s = stepsOf.find(command); s != stepsOf.end())
            runSteps.insert(runSteps.end(), s->second.begin(), s->second.end());
        for (int step : runSteps) {
            for (const Chip& c : chips) {
                const std::string row =
                    command + (step < 0 ? " alone" : " as the run's step " + std::to_string(step)) + ", " + c.Name;
                SCOPED_TRACE(row);
                PrepareRow(c.Signature);
                std::string run = command;
                if (step >= 0 || command == "AutoProgram") {
                    TAutoProgramSteps steps{};
                    for (int s : step >= 0 ? std::vector<int>{step} : everyWrite)
                        steps[s] = true;
                    SaveAutoProgramSteps(*main->Settings(), steps);
                    run = "AutoProgram";
                }
                int questions = 0;
                prompts.OnModal = [&](QDialog& dialog) {
                    if (auto* question = qobject_cast<TMsgDlg*>(&dialog)) {
                        ++questions;
                        ASSERT_NE(c.Answer, nullptr) << "asked on the selected chip";
                        (std::string(c.Answer) == "Yes" ? question->MsgDlgButton : question->Button1)->click();
                    } else if (auto* placement = dynamic_cast<Tcalibrcform*>(&dialog)) {
                        placement->RadioButton3->click();
                        placement->HexEdit1->SetValue(0x3003);
                        placement->Button1->click();
                    }
                };
                const Effects before = Now();
                RunCommand(run);
                prompts.OnModal = {};
                const bool calibrationShown =
                    !prompts.Shown.filter(QRegularExpression("^Message: Calibration Bytes are")).isEmpty();
                if (c.Refusal.empty()) {
                    EXPECT_TRUE(Now() != before || calibrationShown) << "the command reached no chip";
                    EXPECT_EQ(questions, 0);
                    continue;
                }
                const Effects after = Now();
                EXPECT_EQ(after.Flash, before.Flash);
                EXPECT_EQ(after.EEPROM, before.EEPROM);
                EXPECT_EQ(after.Erases, before.Erases);
                EXPECT_EQ(after.Low, before.Low);
                EXPECT_EQ(after.High, before.High);
                EXPECT_EQ(after.Ext, before.Ext);
                EXPECT_EQ(after.Lock, before.Lock);
                EXPECT_FALSE(calibrationShown);
                EXPECT_EQ(SuccessLines(), std::vector<std::string>{});
                const std::vector<std::string> log = main->StatusLog();
                EXPECT_NE(std::find(log.begin(), log.end(), "QUELTA-U: " + c.Refusal), log.end());
                EXPECT_EQ(questions, c.Answer ? 1 : 0);
                EXPECT_FALSE(main->AutoProgramming());
                EXPECT_FALSE(main->Programmer()->ChipChecked()) << "the gate's pass outlived its command";
                if (c.Answer && std::string(c.Answer) == "Yes") {
                    // Switched once the command had unwound; its buffers are the new device's.
                    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega64");
                } else {
                    EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
                    EXPECT_EQ(after.FlashImage, before.FlashImage) << "calibration bytes placed";
                    EXPECT_EQ(after.EEPROMImage, before.EEPROMImage) << "calibration bytes placed";
                }
            }
        }
    }
}

// A chip no device has: automatic speed tries every speed and ends with a
// reset. What the reads show is the chip's own bytes (the board holds an
// ATmega128's), never what a chip outside programming mode sends.
TEST_F(ChipGateWindow, ReadsAfterAnUnknownSignatureShowTheChipsOwnBytes)
{
    ASSERT_TRUE(main->Toggle(TViewToggle::AutoSpeedSetting));
    PrepareRow({0x1E, 0x12, 0x34});
    AvrSerialTarget& chip = sim->Target();
    for (size_t a = 0; a < 0x300; ++a)
        chip.Flash()[a] = uint8_t(a * 3 + 7);
    for (size_t a = 0; a < 0x80; ++a)
        chip.EEPROM()[a] = uint8_t(a * 11 + 5);
    TZarvoProject& project = *main->CurrentProject();
    struct Read {
        const char* Command;
        std::string Line;
        std::function<bool()> Holds;  // the window shows the chip's bytes
    };
    const Read reads[] = {
        {"ReadFuses", "0|Fuses: Read Complete Low=11100001 High=10011001 Ext=11111101 ",
         [&] { return main->FuseEditor()->FuseBits(TFuseByte::Low) == "11100001"; }},
        {"ReadLockBits", "0|Lockbits: Read Complete- Lockbits=11111111",
         [&] { return main->FuseEditor()->FuseBits(TFuseByte::Lock) == "11111111"; }},
        {"ReadFlash", "0|Flash: Read Complete",
         [&] { return std::equal(chip.Flash().begin(), chip.Flash().end(), project.Flash.Data().begin()); }},
        {"VerifyFlash", "0|Flash: Verify Complete", [] { return true; }},
        {"ReadEEPROM", "0|EEPROM: Read Complete",
         [&] { return std::equal(chip.EEPROM().begin(), chip.EEPROM().end(), project.EEPROM.Data().begin()); }},
        {"Verifyeeprom", "0|EEPROM: Verify Complete", [] { return true; }},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.Command);
        prompts.Shown.clear();
        Run(r.Command);
        EXPECT_EQ(Line(), r.Line);
        EXPECT_TRUE(r.Holds());
        EXPECT_TRUE(prompts.Shown.contains(
            "Message: Unkown Device detected. Disable Auto Speed Set in Setup and - Slow down Programmer in Setup"));
    }
}

// A run that programs the fuse bits first detects the chip again (new fuse
// bits may change its clock); a board that now answers with another or an
// unknown signature is not the chip the run passed the gate with: the run
// stops there, reads nothing into the buffers and writes nothing more.
TEST_F(ChipGateWindow, ARunWhoseChipChangesAfterItsFuseBitsStopsBeforeTheErase)
{
    struct Case {
        const char* Name;
        std::array<uint8_t, 3> Signature;  // what the board answers once the fuse bits are written
        std::string Refusal;
    };
    const Case cases[] = {
        {"another device (No)", {0x1E, 0x96, 0x02}, "ATmega64 detected instead of ATmega128 - nothing more was written"},
        {"an unknown signature", {0x1E, 0x12, 0x34}, "Unknown device signature 1E1234 - nothing more was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PrepareRow(ATmega128);
        AvrSerialTarget& chip = sim->Target();
        for (size_t a = 0; a < 0x100; ++a)
            chip.EEPROM()[a] = uint8_t(a ^ 0x5A);
        TAutoProgramSteps steps{};
        for (int s : {apsFusesFirst, apsReadEEPROM, apsErase, apsProgramFlash, apsProgramEEPROM})
            steps[s] = true;
        SaveAutoProgramSteps(*main->Settings(), steps);
        const std::vector<uint8_t> flash = chip.Flash(), eeprom = chip.EEPROM();
        const std::vector<uint8_t> eepromImage = main->CurrentProject()->EEPROM.Data();
        const uint64_t erases = chip.ChipErases();
        const uint8_t low = chip.LowFuse();
        // The board changes as soon as the new fuse bits are on it.
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (chip.LowFuse() != low)
                chip.SetSignature(c.Signature);
        });
        watcher.start();
        prompts.OnModal = [](QDialog& dialog) {
            if (auto* question = qobject_cast<TMsgDlg*>(&dialog))
                question->Button1->click();  // No: the device stays
        };
        Run("AutoProgram");
        watcher.stop();
        prompts.OnModal = {};
        EXPECT_NE(chip.LowFuse(), low) << "the fuse step did not run";
        EXPECT_EQ(chip.ChipErases(), erases);
        EXPECT_EQ(chip.Flash(), flash);
        EXPECT_EQ(chip.EEPROM(), eeprom);
        EXPECT_EQ(main->CurrentProject()->EEPROM.Data(), eepromImage) << "read from a chip the run did not pass";
        const std::vector<std::string> log = main->StatusLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "QUELTA-U: " + c.Refusal), log.end());
        for (const std::string& line : SuccessLines())
            EXPECT_EQ(line.rfind("Fuses: Programmed", 0), 0u) << line;
        EXPECT_FALSE(main->AutoProgramming());
        EXPECT_FALSE(main->Programmer()->ChipChecked());
        EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
    }
}

// Every command that reaches the chip, from the window's own list, owns the
// window from the moment its action fires: whenever it lets the window
// process events or shows a box (its questions before the first operation
// included), the device and programmer lists are disabled, and a pick that
// comes all the same switches nothing under it.
TEST_F(ChipGateWindow, EveryCommandThatReachesTheChipHoldsTheWindowFromItsStart)
{
    std::vector<QAction*> commands = main->Commands(TChipAccess::Reads);
    for (QAction* action : main->Commands(TChipAccess::Writes))
        commands.push_back(action);
    QComboBox& devices = *main->DeviceSelectorBox();
    QComboBox& programmers = *main->HardwareSelectorBox();
    int ran = 0;
    for (QAction* action : commands) {
        const std::string name = action->objectName().toStdString();
        SCOPED_TRACE(name);
        PrepareRow(ATmega128);
        main->UpdateActions();
        if (!action->isEnabled())
            continue;  // not offered on this board (a firmware update without its file)
        ++ran;
        const TISPProgrammer* programmer = main->Programmer();
        bool inCommand = false;
        std::vector<std::string> open;  // the moments the lists could be used
        auto look = [&](const std::string& moment) {
            if (inCommand && (devices.isEnabled() || programmers.isEnabled()))
                open.push_back(moment);
        };
        // The user picks another device in the list while the command waits for an answer.
        bool picked = false;
        auto pickAnotherDevice = [&] {
            if (picked || !inCommand)
                return;
            picked = true;
            if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
                main->grab().save(QString::fromLocal8Bit(folder) + "/command-holds-window-" +
                                  QString::fromStdString(name) + ".png");
            devices.setCurrentIndex(devices.findText("ATmega64"));
            emit devices.activated(devices.currentIndex());
        };
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            look("events");
            // A dialog of the window's own (the programmer's setup): looked at, then cancelled.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                look("dialog " + dialog->windowTitle().toStdString());
                dialog->reject();
            }
        });
        prompts.OnYesNo = [&](const QString& text) {
            look("question " + text.left(40).toStdString());
            pickAnotherDevice();
            return false;  // every question No: the command ends there
        };
        prompts.OnModal = [&](QDialog& dialog) {
            look("box " + dialog.windowTitle().toStdString());
            pickAnotherDevice();
        };
        watcher.start();
        inCommand = true;
        action->trigger();
        inCommand = false;
        watcher.stop();
        prompts.OnYesNo = {};
        prompts.OnModal = {};
        EXPECT_EQ(open, std::vector<std::string>{});
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
        EXPECT_EQ(main->CurrentProject()->Device->Name, "ATmega128");
        EXPECT_EQ(main->Programmer(), programmer) << "the programmer was replaced";
        EXPECT_EQ(devices.currentText(), "ATmega128");
        EXPECT_TRUE(devices.isEnabled());
        EXPECT_TRUE(programmers.isEnabled());
        EXPECT_FALSE(main->Busy());
    }
    EXPECT_GT(ran, 10);
}

// A locked old device answers 00 01 02 in place of its signature until an
// erase clears its lock bits. The window selects an AT90S8515; the board
// holds an AT90S8535 locked in Mode 3.
class LockedOldDeviceWindow : public SimulatorWindow<> {
protected:
    static void SetUpTestSuite() { StartSimulator("AT90S8535"); }

    void SetUp() override
    {
        UseSettings("AT90S8515");
        PrepareBench();
        OpenWindow();
        prompts.YesNoAnswer = true;
    }

    // The window on Device, the board locked (its memories hold an old
    // program), the buffers holding a new one.
    void PrepareRow(const std::string& device)
    {
        if (main->CurrentProject()->Device->Name != device) {
            main->RunGuarded([&] {
                main->SwitchToDevice(device, "QUELTA-U");
                main->EndOp({}, {});
            });
            ASSERT_EQ(main->CurrentProject()->Device->Name, device);
        }
        AvrSerialTarget& chip = sim->Target();
        std::fill(chip.Flash().begin(), chip.Flash().end(), 0x5A);
        std::fill(chip.EEPROM().begin(), chip.EEPROM().end(), 0xA5);
        chip.SetLockBits(0xF9);
        TZarvoProject& project = *main->CurrentProject();
        for (int a = 0; a < 0x100; ++a)
            project.Flash.SetValue(a, uint8_t(a * 7 + 1));
        for (int a = 0; a < 0x40; ++a)
            project.EEPROM.SetValue(a, uint8_t(a * 5 + 3));
        main->ClearStatusLog();
        prompts.Shown.clear();
        prompts.Modals.clear();
        prompts.OnModal = [](QDialog& dialog) {
            if (auto* question = qobject_cast<TMsgDlg*>(&dialog))
                question->Button1->click();  // No: the device stays
        };
    }

    void RunSteps(std::initializer_list<int> chosen)
    {
        TAutoProgramSteps steps{};
        for (int s : chosen)
            steps[s] = true;
        SaveAutoProgramSteps(*main->Settings(), steps);
        Run("AutoProgram");
    }

    bool LogHas(const std::string& line) const
    {
        const std::vector<std::string> log = main->StatusLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    bool LogMentions(const std::string& part) const
    {
        for (const std::string& line : main->StatusLog())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    static bool All(const std::vector<uint8_t>& memory, uint8_t value)
    {
        return std::all_of(memory.begin(), memory.end(), [value](uint8_t b) { return b == value; });
    }

    static constexpr const char* Locked =
        "QUELTA-U: The chip reads 00 01 02 (locked) - erase it first; nothing was written";
};

TEST_F(LockedOldDeviceWindow, OnlyAnEraseReachesTheLockedChipAndTheWriteAfterItComparesTheSignature)
{
    AvrSerialTarget& chip = sim->Target();
    {
        SCOPED_TRACE("a run on a locked chip of another device: erased, then refused");
        PrepareRow("AT90S8515");
        const uint64_t erases = chip.ChipErases();
        RunSteps({apsErase, apsProgramFlash, apsProgramEEPROM});
        EXPECT_EQ(chip.ChipErases(), erases + 1);
        EXPECT_TRUE(All(chip.Flash(), 0xFF)) << "written after the erase";
        EXPECT_TRUE(All(chip.EEPROM(), 0xFF)) << "written after the erase";
        EXPECT_TRUE(LogHas("QUELTA-U: AT90S8535 detected instead of AT90S8515 - nothing was written"));
        EXPECT_EQ(prompts.Modals, QStringList{"Different Device Detected!"});
        EXPECT_FALSE(LogMentions("Programming Complete"));
        EXPECT_FALSE(LogMentions("Auto Program: Complete"));
        EXPECT_EQ(main->CurrentProject()->Device->Name, "AT90S8515");
    }
    {
        SCOPED_TRACE("a run on a locked chip of the selected device: erased, compared, written");
        PrepareRow("AT90S8535");
        RunSteps({apsErase, apsProgramFlash, apsVerifyFlash});
        EXPECT_TRUE(LogMentions("Auto Program: Complete")) << main->StatusText();
        EXPECT_EQ(chip.Flash()[0], 0x01);
        EXPECT_EQ(chip.Flash()[1], 0x08);
        EXPECT_TRUE(prompts.Modals.isEmpty());
    }
    // Alone, every write but the erase refuses the locked chip.
    struct Write {
        const char* Command;
        bool Writes;
    };
    for (const Write& w : {Write{"ProgramFlash", false}, Write{"ProgramEEPROM", false}, Write{"ProgramLockbits", false},
                           Write{"DeviceErase", true}}) {
        SCOPED_TRACE(w.Command);
        PrepareRow("AT90S8515");
        const uint64_t erases = chip.ChipErases();
        Run(w.Command);
        if (w.Writes) {
            EXPECT_EQ(chip.ChipErases(), erases + 1);
            EXPECT_EQ(chip.LockBits() & 0x06, 0x06);
            continue;
        }
        EXPECT_TRUE(LogHas(Locked)) << main->StatusText();
        EXPECT_EQ(chip.ChipErases(), erases);
        EXPECT_TRUE(All(chip.Flash(), 0x5A));
        EXPECT_TRUE(All(chip.EEPROM(), 0xA5));
        EXPECT_EQ(chip.LockBits(), 0xF9);
        EXPECT_FALSE(LogMentions("Complete"));
        EXPECT_FALSE(LogMentions("Programmed"));
    }
}

// What a locked chip sends for its memories is none of its bytes: no read
// or verify of it says Complete, alone or as a run's step before its erase.
TEST_F(LockedOldDeviceWindow, ReadsOfALockedChipSayWhyAndLeaveTheBuffers)
{
    for (const char* command : {"ReadFlash", "ReadEEPROM", "VerifyFlash", "Verifyeeprom"}) {
        SCOPED_TRACE(command);
        PrepareRow("AT90S8515");
        const std::vector<uint8_t> flash = main->CurrentProject()->Flash.Data();
        const std::vector<uint8_t> eeprom = main->CurrentProject()->EEPROM.Data();
        Run(command);
        EXPECT_FALSE(LogMentions("Complete")) << main->StatusText();
        EXPECT_TRUE(LogMentions("the lock bits forbid reading")) << main->StatusText();
        EXPECT_EQ(main->CurrentProject()->Flash.Data(), flash);
        EXPECT_EQ(main->CurrentProject()->EEPROM.Data(), eeprom);
    }
    {
        SCOPED_TRACE("a run that keeps the EEPROM reads it before its erase");
        PrepareRow("AT90S8515");
        const std::vector<uint8_t> eeprom = main->CurrentProject()->EEPROM.Data();
        const uint64_t erases = sim->Target().ChipErases();
        RunSteps({apsReadEEPROM, apsErase, apsProgramFlash, apsProgramEEPROM});
        EXPECT_FALSE(LogMentions("Read Complete"));
        EXPECT_FALSE(LogMentions("Auto Program: Complete"));
        EXPECT_EQ(sim->Target().ChipErases(), erases) << "erased after the EEPROM could not be kept";
        EXPECT_EQ(main->CurrentProject()->EEPROM.Data(), eeprom);
    }
}

}  // namespace
