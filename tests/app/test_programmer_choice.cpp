// Which programmer the real main window (offscreen) opens when several
// simulated USB programmers are plugged in: the one picked in the tool
// bar's programmer list, else the one in use, found by its serial number
// wherever the bus lists it. Another board is never written in its stead
// unless it is the only programmer there is, and then the status log says
// so. A pick that fails leaves the programmer in use shown and used.
// Pictures of the tool bar asking for a choice and after a failed pick go
// to QUELTA_GRAB_DIR when it is set.
#include "app/MainForm.h"
#include "core/base/Settings.h"
#include "SimulatorWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

class ProgrammerChoice : public SimulatorWindow<> {
protected:
    void SetUp() override
    {
        UseSettings("ATmega128");
        PrepareBench();
        sim->Target().SetSignature({0x1E, 0x97, 0x02});
    }

    void TearDown() override
    {
        SimulatorWindow::TearDown();
        others.clear();  // they leave the bus: the bench's own QJX alone again
    }

    // The programmers on the bus, in the order it lists them: "QJX" is the
    // bench's own, any other serial a programmer of its own with an
    // ATmega128 target, plugged in now. The bench's own not named is
    // unplugged.
    void Attach(const std::vector<std::string>& order)
    {
        auto named = [&order](const std::string& serial) {
            return std::find(order.begin(), order.end(), serial) != order.end();
        };
        for (const std::string& serial : order)
            if (serial != "QJX" && !others.count(serial))
                others[serial] = std::make_unique<SimUsbProgrammer>(*sim, "ATmega128", serial);
        std::vector<std::shared_ptr<SimFt2232Chip>> chips;
        for (const std::string& serial : order)
            chips.push_back(ChipOf(serial));
        for (const auto& chip : sim->Bus()->Chips)
            if (!named(chip->Serial()))
                chips.push_back(chip);
        for (const auto& chip : chips)
            chip->Plugged = named(chip->Serial());
        sim->Bus()->Chips = chips;
    }

    std::shared_ptr<SimFt2232Chip> ChipOf(const std::string& serial) const
    {
        for (const auto& chip : sim->Bus()->Chips)
            if (chip->Serial() == serial)
                return chip;
        ADD_FAILURE() << "no programmer " << serial;
        return nullptr;
    }

    AvrSerialTarget& TargetOf(const std::string& serial)
    {
        return serial == "QJX" ? sim->Target() : others.at(serial)->Target();
    }

    // The user's environment names the programmer in use.
    void Remember(const std::string& serial)
    {
        TISPSettings settings;
        settings.LoadSettings(EnvironmentKey, false, 1);
        settings.WriteSetting("QUELTA-U", "USBSERIAL", TSettingValue(serial), 1);
        settings.SaveSettings(EnvironmentKey, false, 1);
    }

    QComboBox* List() const { return main->findChild<QComboBox*>("USBconnection"); }

    QStringList Listed() const
    {
        QStringList items;
        for (int i = 0; i < List()->count(); ++i)
            items << List()->itemText(i);
        return items;
    }

    // The user picks a programmer in the tool bar's list.
    void Pick(const QString& serial)
    {
        const int index = List()->findText(serial);
        ASSERT_GE(index, 0) << serial.toStdString();
        List()->setCurrentIndex(index);
        QMetaObject::invokeMethod(List(), "activated", Qt::DirectConnection, Q_ARG(int, index));
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, SimulatorWaitMs));
    }

    // Program Flash of a small image; true when the board of serial holds it.
    void ProgramFlash()
    {
        THexList& flash = main->CurrentProject()->Flash;
        flash.Clear();
        for (int a = 0; a < int(image.size()); ++a)
            flash.SetValue(a, image[size_t(a)]);
        Run("ProgramFlash");
    }
    bool Holds(const std::string& serial)
    {
        return std::equal(image.begin(), image.end(), TargetOf(serial).Flash().begin());
    }
    bool Erased(const std::string& serial)
    {
        const std::vector<uint8_t>& flash = TargetOf(serial).Flash();
        return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
    }
    // Nothing went to the programmer: never opened, no byte sent.
    void ExpectUntouched(const std::string& serial)
    {
        EXPECT_EQ(ChipOf(serial)->Opens, 0) << serial;
        EXPECT_EQ(ChipOf(serial)->BytesWritten, 0u) << serial;
        EXPECT_TRUE(Erased(serial)) << serial;
    }

    bool LogHas(const std::string& line) const
    {
        const std::vector<std::string> log = main->StatusLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    std::map<std::string, std::unique_ptr<SimUsbProgrammer>> others;
    const std::vector<uint8_t> image{0x0C, 0x94, 0x46, 0x00, 0x11, 0x24, 0x1F, 0xBE, 0xCF, 0xEF, 0xD0, 0xE1};
};

TEST_F(ProgrammerChoice, TheToolBarsChoiceIsOpenedAndRemembered)
{
    Remember("QJX");
    Attach({"QJX", "QJY"});
    OpenWindow();
    ExpectDetected("ATmega128 with Signature: 1E9702");
    EXPECT_EQ(Listed(), (QStringList{"QJX", "QJY"}));
    EXPECT_EQ(List()->currentText(), "QJX");
    const int ownOpens = ChipOf("QJX")->Opens;

    Pick("QJY");
    EXPECT_EQ(ChipOf("QJY")->Opens, 1);
    EXPECT_EQ(ChipOf("QJX")->Opens, ownOpens);
    EXPECT_EQ(List()->currentText(), "QJY");
    ExpectDetected("ATmega128 with Signature: 1E9702");
    ProgramFlash();
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(Holds("QJY"));
    EXPECT_TRUE(Erased("QJX"));

    // The next start opens the programmer chosen, listed second as it is.
    CloseWindow();
    OpenWindow();
    EXPECT_EQ(List()->currentText(), "QJY");
    EXPECT_EQ(ChipOf("QJX")->Opens, ownOpens);
    EXPECT_EQ(ChipOf("QJY")->Opens, 2);
}

TEST_F(ProgrammerChoice, AProgrammerListedFirstIsNotWrittenInsteadOfTheOneInUse)
{
    Remember("QJX");
    OpenWindow();
    ExpectDetected("ATmega128 with Signature: 1E9702");

    // Another programmer plugged in enumerates first: Reset and Program
    // Flash still go to QJX.
    Attach({"QJY", "QJX"});
    Run("ResetIt");
    ExpectDetected("ATmega128 with Signature: 1E9702");
    EXPECT_EQ(Listed(), (QStringList{"QJY", "QJX"}));
    EXPECT_EQ(List()->currentText(), "QJX");
    ProgramFlash();
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(Holds("QJX"));
    ExpectUntouched("QJY");
}

TEST_F(ProgrammerChoice, WithTheOneInUseGoneTheOnlyOtherIsUsedAndTheLogSaysSo)
{
    Remember("QJX");
    OpenWindow();
    Attach({"QJY"});
    Run("ResetIt");
    EXPECT_TRUE(LogHas("Programmer QJX not found - using programmer QJY, the only one attached"));
    ExpectDetected("ATmega128 with Signature: 1E9702");
    if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty()) {
        main->Command("ViewStatus")->trigger();
        main->grab().save(QString::fromLocal8Bit(folder) + "/programmer-replaced.png");
    }
    EXPECT_EQ(List()->currentText(), "QJY");
    ProgramFlash();
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(Holds("QJY"));
}

TEST_F(ProgrammerChoice, WithTheOneInUseGoneAndSeveralOthersNoneIsOpenedUntilTheUserChooses)
{
    Remember("QJX");
    OpenWindow();
    const int ownOpens = ChipOf("QJX")->Opens;
    Attach({"QJY", "QJZ"});
    Run("ResetIt");
    const std::string choose = "2|QUELTA-U: Programmer QJX not found - choose the programmer to use in the Programmer list";
    EXPECT_EQ(main->StatusText(), choose);
    EXPECT_EQ(main->HintText(), "HINT: The Programmer list shows the serial numbers of the programmers attached");
    EXPECT_EQ(Listed(), (QStringList{"QJY", "QJZ"}));
    EXPECT_EQ(List()->currentIndex(), -1);
    EXPECT_TRUE(List()->isEnabled());
    if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
        main->grab().save(QString::fromLocal8Bit(folder) + "/programmer-choice.png");

    // Program Flash before a choice writes no board.
    ProgramFlash();
    EXPECT_EQ(main->StatusText().rfind("2|QUELTA-U: Programmer QJX not found", 0), 0u) << main->StatusText();
    ExpectUntouched("QJY");
    ExpectUntouched("QJZ");
    EXPECT_EQ(ChipOf("QJX")->Opens, ownOpens);

    Pick("QJZ");
    ExpectDetected("ATmega128 with Signature: 1E9702");
    ProgramFlash();
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(Holds("QJZ"));
    ExpectUntouched("QJY");
}

TEST_F(ProgrammerChoice, SeveralAttachedAndNoneChosenYetOpensNone)
{
    Attach({"QJY", "QJX"});
    const int ownOpens = ChipOf("QJX")->Opens;
    OpenWindow();
    EXPECT_EQ(main->StatusText(),
              "2|QUELTA-U: 2 programmers found - choose the programmer to use in the Programmer list");
    EXPECT_EQ(List()->currentIndex(), -1);
    ExpectUntouched("QJY");
    EXPECT_EQ(ChipOf("QJX")->Opens, ownOpens);
    Pick("QJX");
    ExpectDetected("ATmega128 with Signature: 1E9702");
}


// Opening the programmer picked is an operation: while it runs (here its
// detection asks about the chip it found) nothing else can start on a
// programmer and the tool bar's button aborts it.
TEST_F(ProgrammerChoice, APickRunsAsAnOperation)
{
    Remember("QJX");
    Attach({"QJX", "QJY"});
    TargetOf("QJY").SetSignature({0x1E, 0x96, 0x02});
    OpenWindow();
    bool asked = false, busy = false, flashEnabled = true;
    QString caption;
    prompts.OnModal = [&](QDialog&) {
        asked = true;
        busy = main->Busy();
        main->UpdateActions();
        flashEnabled = main->Command("ProgramFlash")->isEnabled();
        caption = main->findChild<QToolButton*>("RESET")->text();
    };
    Pick("QJY");
    prompts.OnModal = {};
    ASSERT_TRUE(asked);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(flashEnabled);
    EXPECT_EQ(caption, "Abort");
    ExpectDetected("ATmega64 with Signature: 1E9602");
    EXPECT_EQ(main->findChild<QToolButton*>("RESET")->text(), "Reset");
}

// A pick that fails (the programmer held by another program, or unplugged
// since the list was filled) leaves the programmer in use as it was: the list
// shows it again, the line says so, and whatever the user does next (an
// operation, Reset, Setup) goes to the programmer the list shows.
TEST_F(ProgrammerChoice, AFailedPickLeavesTheProgrammerInUseShownAndUsed)
{
    struct Failure {
        const char* how;
        std::function<void()> prepare;  // with QJX in use and listed
        std::string line;
    };
    const Failure failures[] = {
        {"held by another program", [this] { ChipOf("QJY")->Faults.InUse = true; },
         "2|QUELTA-U: USB device QJY is in use by another program - programmer QJX stays in use"},
        {"unplugged since listed",
         [this] {
             Attach({"QJX", "QJY", "QJZ"});
             Run("ResetIt");
             Attach({"QJX", "QJZ"});
         },
         "2|QUELTA-U: Programmer QJY not found - programmer QJX stays in use"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.how);
        PrepareBench();
        Remember("QJX");
        Attach({"QJX", "QJY"});
        ChipOf("QJY")->Faults.InUse = false;
        OpenWindow();
        ExpectDetected("ATmega128 with Signature: 1E9702");
        const char* const nextCommands[] = {"ResetIt", "ProgrammerOptions", "ProgramFlash"};
        for (const char* next : nextCommands) {
            SCOPED_TRACE(next);
            failure.prepare();
            Pick("QJY");
            EXPECT_EQ(main->StatusText(), failure.line);
            EXPECT_TRUE(LogHas(failure.line.substr(2)));
            EXPECT_EQ(List()->currentText(), "QJX");
            if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR");
                !folder.isEmpty() && &failure == failures && next == nextCommands[0])
                main->grab().save(QString::fromLocal8Bit(folder) + "/programmer-pick-failed.png");

            const int ownOpens = ChipOf("QJX")->Opens;
            QString named;
            if (next == std::string("ProgrammerOptions")) {
                WhenModalShows<QDialog>([&named](QDialog* setup) {
                    if (auto* label = setup->findChild<QLabel*>("Label2"))
                        named = label->text().trimmed();
                    if (auto* ok = setup->findChild<QPushButton*>("Button1"))
                        ok->click();
                });
            }
            if (next == std::string("ProgramFlash"))
                ProgramFlash();
            else
                Run(next);
            if (next == std::string("ProgramFlash")) {
                EXPECT_EQ(Line(), "0|Flash: Programming Complete");
                EXPECT_TRUE(Holds("QJX"));
            } else {
                ExpectDetected("ATmega128 with Signature: 1E9702");
            }
            if (next == std::string("ProgrammerOptions")) {
                EXPECT_EQ(named, "QJX");
            }
            EXPECT_GT(ChipOf("QJX")->Opens, ownOpens);
            EXPECT_EQ(List()->currentText(), "QJX");
            EXPECT_EQ(ChipOf("QJY")->Opens, 0);
            EXPECT_EQ(ChipOf("QJY")->BytesWritten, 0u);
            EXPECT_TRUE(Erased("QJY"));
        }
    }

    // Once the other program has let go, picking QJY opens it.
    Attach({"QJX", "QJY"});
    Run("ResetIt");
    ChipOf("QJY")->Faults.InUse = true;
    Pick("QJY");
    EXPECT_EQ(List()->currentText(), "QJX");
    ChipOf("QJY")->Faults.InUse = false;
    Pick("QJY");
    ExpectDetected("ATmega128 with Signature: 1E9702");
    EXPECT_EQ(List()->currentText(), "QJY");
    ProgramFlash();
    EXPECT_EQ(Line(), "0|Flash: Programming Complete");
    EXPECT_TRUE(Holds("QJY"));
}

}  // namespace
