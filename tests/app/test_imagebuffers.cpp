// What the Flash buffer holds, as the user meets it in the real main window
// over the real USB driver on the simulated programmer with an ATmega88:
// after the buffers are cleared (a device picked in the Device list, Yes to
// a device switch, a file too large refused, the Support self-test) the file
// names stay for Reload, the title and status line say what the buffer
// holds and how to get the file back, and Program Flash asks before it
// writes a buffer that no longer holds its named file; the same after Read
// Flash. Also the Save dialog's entries and the extension they give a name
// typed without one, and the open dialog's entries.
#include "app/MainForm.h"
#include "core/image/FileLoader.h"
#include "IntelFile.h"
#include "RealQuestionBox.h"
#include "SimulatorWindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// The self-test's fuse stage only needs to reach the command.
class TestMain : public TMain {
public:
    using TMain::TMain;
    void ProgramFusesExecute() override {}
};

class ImageBuffers : public SimulatorWindow<TestMain> {
protected:
    static void SetUpTestSuite() { StartSimulator("ATmega88"); }

    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        UseSettings("ATmega88");
        PrepareBench();
        OpenWindow({}, 120000);
        program = Write("prog.hex", IntelFile(0, 64));
    }

    std::string Write(const std::string& name, const std::string& text) const
    {
        const std::string path = (files.path() + "/" + QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // File > Load > Flash..., the file chosen in the dialog.
    void LoadFlash(const std::string& path)
    {
        WhenModalShows<QFileDialog>(
            [path](QFileDialog* dialog) { AcceptFileName(dialog, QString::fromStdString(path)); }, "Open " + path);
        Run("LoadFlash");
    }

    // The user picks an entry of the Device list.
    void PickDevice(const QString& name)
    {
        QComboBox* box = main->DeviceSelectorBox();
        const int index = box->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        box->setCurrentIndex(index);
        QMetaObject::invokeMethod(box, "activated", Qt::DirectConnection, Q_ARG(int, index));
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
    }

    std::string Title() const { return main->windowTitle().toStdString(); }
    bool LogHas(const std::string& start) const
    {
        const auto log = main->StatusLog();
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    std::string FlashCaption(const std::string& path) const
    {
        return TImageFiles::ShortenPath(path, main->font(), TImageFiles::CaptionPathWidth);
    }

    // Program Flash answered with No: true when it asked Question first.
    bool ProgramFlashAsks(const std::string& question)
    {
        prompts.Shown.clear();
        prompts.YesNoAnswer = false;
        Run("ProgramFlash");
        const bool asked = !prompts.Shown.isEmpty() && prompts.Shown[0] == QString::fromStdString("YesNo: " + question);
        for (const QString& shown : prompts.Shown)
            EXPECT_TRUE(asked || !shown.startsWith("YesNo:")) << shown.toStdString();
        return asked;
    }

    bool TargetBlank() const
    {
        return std::all_of(sim->Target().Flash().begin(), sim->Target().Flash().end(), [](uint8_t b) { return b == 0xFF; });
    }

    QTemporaryDir files;
    std::string program;
};

TEST_F(ImageBuffers, ADevicePickedInTheListClearsTheBufferButNotItsFileName)
{
    LoadFlash(program);
    EXPECT_EQ(Title(), "QUELTA - Flash: " + FlashCaption(program));

    PickDevice("ATmega168");
    const std::string cleared = "Flash: buffer cleared - Ctrl+R reloads ";
    EXPECT_EQ(Title(), "QUELTA - " + cleared + FlashCaption(program));
    EXPECT_EQ(main->StatusText(), "0|" + cleared + program);
    EXPECT_EQ(main->CurrentProject()->Flash.FileName, program);
    // Back to the target's own device: cleared again.
    PickDevice("ATmega88");
    EXPECT_EQ(Title(), "QUELTA - " + cleared + FlashCaption(program));
    EXPECT_EQ(main->ImageFiles()->BufferState(false), TImageFiles::TBufferState::Cleared);

    // A blank buffer is refused as ever; one the user has typed into asks
    // first, and No writes nothing.
    Run("ProgramFlash");
    EXPECT_EQ(main->StatusText(), "2|Flash Buffer is Empty");
    main->CurrentProject()->Flash.SetValue(0x20, 0x5A);
    const std::string question = "The Flash buffer does not hold\n" + program +
                                 "\nIt was cleared (Ctrl+R reloads the file).\n\nProgram it to the chip anyway?";
    EXPECT_TRUE(ProgramFlashAsks(question));
    EXPECT_EQ(main->StatusText(), "2|Flash: Programming Cancelled");
    EXPECT_TRUE(TargetBlank());
    prompts.YesNoAnswer = true;
    Run("ProgramFlash");
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_EQ(sim->Target().Flash()[0x20], 0x5A);

    // Ctrl+R brings the file back: the title names it, Program Flash asks nothing.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QTest::keyClick(main.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([this] { return !main->Busy(); }));
    EXPECT_EQ(Line(), "0|Flash: File Reloaded");
    EXPECT_EQ(Title(), "QUELTA - Flash: " + FlashCaption(program));
    Run("DeviceErase");
    EXPECT_FALSE(ProgramFlashAsks(question));
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_EQ(sim->Target().Flash()[0x3F], 0x20);
}

TEST_F(ImageBuffers, YesToADeviceSwitchClearsTheBufferAndSaysSo)
{
    PickDevice("ATmega168");
    LoadFlash(program);
    // The target is an ATmega88: Yes to the offered switch.
    main->DifferentDeviceAccepted();
    ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
    ASSERT_EQ(main->CurrentProject()->Device->Name, "ATmega88");
    EXPECT_EQ(Title(), "QUELTA - Flash: buffer cleared - Ctrl+R reloads " + FlashCaption(program));
    EXPECT_EQ(main->StatusText(), "0|Flash: buffer cleared - Ctrl+R reloads " + program);
}

TEST_F(ImageBuffers, AFileTooLargeRefusedLeavesABufferThatAsksBeforeItIsWritten)
{
    LoadFlash(program);
    // Data at 0x2000: beyond the 8 KiB of the ATmega88.
    const std::string large = Write("large.hex", IntelFile(0x1FF0, 32));
    LoadFlash(large);
    EXPECT_EQ(main->StatusText().rfind("2|Flash File Load - Warning: bad data or file larger than device", 0), 0u)
        << main->StatusText();
    EXPECT_EQ(Title(), "QUELTA - Flash: " + FlashCaption(large) + " not loaded - buffer marked failed");
    EXPECT_TRUE(ProgramFlashAsks("The Flash buffer does not hold\n" + large +
                                 "\nIts load failed.\n\nProgram it to the chip anyway?"));
    EXPECT_TRUE(TargetBlank());
}

// A build rewrites the file with a fault and Reload fails: the buffer keeps
// its older bytes, marked failed. Verify asks before it compares the chip
// with them (default No), and a Yes says what it compared.
TEST_F(ImageBuffers, VerifyAfterAFailedReloadAsksAndSaysWhatItCompared)
{
    struct Case {
        const char* Name;
        const char* Load;
        const char* Reload;
        const char* Verify;
    };
    const Case cases[] = {{"Flash", "LoadFlash", "ReloadFlash", "VerifyFlash"},
                          {"EEPROM", "LoadEEPROM", "ReloadEEPROM", "Verifyeeprom"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = c.Name, file = Write(name + ".hex", IntelFile(0, 64));
        WhenModalShows<QFileDialog>(
            [file](QFileDialog* dialog) { AcceptFileName(dialog, QString::fromStdString(file)); }, "Open " + file);
        Run(c.Load);
        Run(name == "Flash" ? "ProgramFlash" : "ProgramEEPROM");
        ASSERT_EQ(Line(), "0|" + name + ": Programming Complete");

        // The build writes a line with a bad checksum.
        Write(name + ".hex", ":10000000112233445566778899AABBCCDDEEFF0000\r\n:00000001FF\r\n");
        Run(c.Reload);
        ASSERT_EQ(main->StatusText()[0], '2') << main->StatusText();
        const std::string caption = TImageFiles::ShortenPath(file, main->font(), TImageFiles::CaptionPathWidth);
        EXPECT_EQ(Title(), "QUELTA - " + name + ": " + caption + " not loaded - buffer marked failed");

        const QString question = QString::fromStdString("YesNo: The " + name + " buffer does not hold\n" + file +
                                                        "\nIts load failed.\n\nVerify the chip against it anyway?");
        // Enter in the real box: No.
        QString defaultButton;
        AnswerInTheRealBoxWithEnter(prompts, main.get(), defaultButton, QString("verify-%1.png").arg(c.Name));
        prompts.Shown.clear();
        main->ClearStatusLog();
        Run(c.Verify);
        prompts.OnYesNo = {};
        EXPECT_EQ(defaultButton, "No");
        EXPECT_EQ(prompts.Shown, QStringList{question});
        EXPECT_EQ(main->StatusText(), "2|" + name + ": Verify Cancelled");
        EXPECT_FALSE(LogHas(name + ": Verifying"));

        prompts.Shown.clear();
        prompts.YesNoAnswer = true;
        Run(c.Verify);
        EXPECT_EQ(prompts.Shown, QStringList{question});
        EXPECT_EQ(Line(), "0|" + name + ": Verify Complete - compared with the bytes the buffer held before, not " +
                              file);
        if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty()) {
            main->ViewStatusExecute();
            main->grab().save(QString::fromLocal8Bit(folder) + QString("/verified-%1.png").arg(c.Name));
        }

        // Fixed and reloaded, the buffer holds its file again: no question, the plain line.
        Write(name + ".hex", IntelFile(0, 64));
        Run(c.Reload);
        prompts.Shown.clear();
        Run(c.Verify);
        EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join("; ").toStdString();
        EXPECT_EQ(Line(), "0|" + name + ": Verify Complete");
    }
}

TEST_F(ImageBuffers, TheSelfTestLeavesTestDataThatTheTitleNames)
{
    LoadFlash(program);
    Run("Programming1", 120000);
    ASSERT_NE(main->StatusText()[0], '2') << main->StatusText();
    const std::string testData = "Flash: buffer holds test data - Ctrl+R reloads ";
    EXPECT_EQ(Title(), "QUELTA - " + testData + FlashCaption(program));
    EXPECT_EQ(main->StatusText(), "0|" + testData + program);
    EXPECT_TRUE(ProgramFlashAsks("The Flash buffer does not hold\n" + program +
                                 "\nIt holds test data (Ctrl+R reloads the file).\n\nProgram it to the chip anyway?"));

    // The EEPROM names no file: its tab's title says test data, and Program
    // EEPROM asks all the same (default No); the chip keeps what it holds.
    main->ViewEEPROMExecute();
    EXPECT_EQ(Title(), "QUELTA - EEPROM: buffer holds test data");
    std::fill(sim->Target().EEPROM().begin(), sim->Target().EEPROM().end(), 0xA5);
    prompts.Shown.clear();
    prompts.YesNoAnswer = false;
    Run("ProgramEEPROM");
    EXPECT_EQ(prompts.Shown, QStringList{"YesNo: The EEPROM buffer holds test data, not a file of yours.\n\n"
                                         "Program it to the chip anyway?"});
    EXPECT_EQ(main->StatusText(), "2|EEPROM: Programming Cancelled");
    EXPECT_EQ(sim->Target().EEPROM()[0], 0xA5);
    // Yes programs it.
    prompts.YesNoAnswer = true;
    Run("ProgramEEPROM");
    EXPECT_EQ(Line(), "0|EEPROM: Programming Complete");
    const THexList& image = main->CurrentProject()->EEPROM;
    int written = 0;
    for (int a = 0; a < image.Size(); ++a)
        if (image.GetValue(a) != 0xFF) {  // (FF bytes may be skipped)
            ++written;
            EXPECT_EQ(sim->Target().EEPROM()[a], image.GetValue(a)) << a;
        }
    EXPECT_GT(written, 0);
}

// Read Flash replaces the buffer with the chip's contents: with no file
// loaded that is a copy to program into the next chip; after a load the
// title and status line say the buffer no longer holds the file, Program
// Flash asks first, and a Save makes the saved file the buffer's file.
TEST_F(ImageBuffers, ReadFlashLeavesTheChipsDataNotTheFile)
{
    sim->Target().Flash()[0x100] = 0x77;
    Run("ReadFlash");
    EXPECT_EQ(Line(), "0|Flash: Read Complete");
    EXPECT_EQ(Title(), "QUELTA - Flash: buffer holds data read from the chip");
    EXPECT_FALSE(ProgramFlashAsks({}));
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");

    LoadFlash(program);
    Run("ReadFlash");
    const std::string read = "Flash: buffer holds data read from the chip - Ctrl+R reloads ";
    EXPECT_EQ(Title(), "QUELTA - " + read + FlashCaption(program));
    EXPECT_EQ(main->StatusText(), "0|" + read + program);
    const std::vector<std::string> log = main->StatusLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].rfind("Flash: Read Complete - ", 0), 0u) << log[log.size() - 2];
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0x100), 0x77);
    EXPECT_EQ(main->CurrentProject()->Flash.GetValue(0x00), 0xFF);

    // Program Flash asks (default No): the chip keeps what it holds.
    sim->Target().Flash()[0x100] = 0x66;
    EXPECT_TRUE(ProgramFlashAsks("The Flash buffer does not hold\n" + program +
                                 "\nIt holds data read from the chip (Ctrl+R reloads the file).\n\n"
                                 "Program it to the chip anyway?"));
    EXPECT_EQ(main->StatusText(), "2|Flash: Programming Cancelled");
    EXPECT_EQ(sim->Target().Flash()[0x100], 0x66);

    // Saved, the buffer holds the saved file: named in the title, programmed without a question.
    const std::string copy = (files.path() + "/copy.hex").toStdString();
    WhenModalShows<QFileDialog>(
        [&](QFileDialog* dialog) {
            dialog->selectNameFilter("Intel Hex (*.hex)");
            dialog->setDirectory(files.path());
            AcceptFileName(dialog, "copy");
        },
        "Intel Hex, copy typed, Save");
    Run("SaveFlash");
    EXPECT_EQ(Line(), "0|Flash: File Saved (" + copy + ")");
    EXPECT_EQ(Title(), "QUELTA - Flash: " + FlashCaption(copy));
    Run("DeviceErase");
    EXPECT_FALSE(ProgramFlashAsks({}));
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_EQ(sim->Target().Flash()[0x100], 0x77);
}

// Save: each entry of the dialog shows its pattern once, and a name typed
// without extension gets the chosen entry's; the status line names the
// loaded format without its file pattern.
TEST_F(ImageBuffers, SaveAddsTheChosenEntrysExtension)
{
    LoadFlash(program);
    EXPECT_EQ(Line(), "0|Flash File Load: File loaded (Intel Intellex 8/MDS)");
    QStringList shown;
    WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        shown = dialog->nameFilters();
        dialog->selectNameFilter("Motorola (*.s)");
        AcceptFileName(dialog, files.path() + "/copy");
    }, "Motorola, " + (files.path() + "/copy").toStdString() + " typed, Save");
    Run("SaveFlash");
    EXPECT_EQ(shown, (QStringList{"Intel Hex (*.hex)", "Intel Hex - Full listing (*.hex)", "Motorola (*.s)",
                                  "Extended Tektronix (*.tek)", "Tektronix (*.tek)", "Atmel Generic 16-bit (*.hex)",
                                  "Atmel Generic 8-bit (*.hex)", "Binary (*.bin)"}));
    const std::string saved = (files.path() + "/copy.s").toStdString();
    EXPECT_EQ(Line(), "0|Flash: File Saved (" + saved + ")");
    EXPECT_FALSE(QFile::exists(files.path() + "/copy.hex"));
    THexList back;
    back.SetSize(main->CurrentProject()->Flash.Size());
    TLoadReport report;
    ASSERT_EQ(TFileLoader::LoadImageFile(saved, back, &report), 0) << report.Error;
    EXPECT_EQ(report.FileType, ftMotorolaS1);
    EXPECT_EQ(back.Data(), main->CurrentProject()->Flash.Data());
}

// The open dialogs list their entries in order (the entry chosen is the
// file type), each with one pattern list.
TEST_F(ImageBuffers, OpenDialogsShowEachEntrysPatternsOnce)
{
    QStringList flash, eeprom;
    WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        flash = dialog->nameFilters();
        dialog->reject();
    });
    Run("LoadFlash");
    WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        eeprom = dialog->nameFilters();
        dialog->reject();
    });
    Run("LoadEEPROM");
    const QStringList entries{"Auto-detect (*)", "Hex (*.hex)", "Binary (*.bin)", "Motorola (*.s)"};
    EXPECT_EQ(flash, entries);
    EXPECT_EQ(eeprom, QStringList(entries) << "EEPROM File (*.eep)");
}

}  // namespace
