// The wizard without windows: baud rate, page flow, pin use, refusals,
// and the register values the generator derives from the choices.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "codegen/AVRTool.h"
#include "tests/base/DecimalComma.h"
#include "tests/base/FileSizeLimit.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

// Value assigned to a register in C output ("\tREG = 0xVV;"), -1 when absent.
int CValue(const std::string& text, const std::string& reg)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex("\t" + reg + " = 0x([0-9A-F]+);")))
        return std::stoi(m[1].str(), nullptr, 16);
    return -1;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

// ---------------------------------------------------------------- baud rate

TEST(BaudRate, DivisorAndErrorText)
{
    struct Case {
        const char* crystal; // entry text; typed when not in the list
        const char* baud;
        bool sync, doubleRate;
        int ubrr;            // -1: Not Possible
        const char* label;
    };
    const Case cases[] = {
        // The documented cases.
        {"8 MHz", "19200", false, false, 25, "Error: 0.2%"},
        {"4 MHz", "76800", false, true, 6, "Error: -7.0%"},
        {"24 MHz", "2400", false, false, 624, "Error: 0.0%"},
        {"1 MHz", "115200", false, false, -1, "Not Possible"},
        {"20 MHz", "2400", true, false, -1, "Not Possible"},
        // Exactly half-way: ties go to the even neighbour.
        {"24 MHz", "200000", false, false, 6, "Error: 7.1%"},    // x = 6.5
        {"24 MHz", "600000", false, false, 2, "Error: -16.7%"},  // x = 1.5
        {"24 MHz", "8000000", true, false, 0, "Error: 50.0%"},   // x = 0.5
        {"16 MHz", "80000", false, false, 12, "Error: -3.8%"},   // x = 11.5
        {"16 MHz", "160000", false, true, 12, "Error: -3.8%"},   // x = 11.5, double rate
        // Other crystals of the table, and the table's own rounded values.
        {"11.059 MHz", "9600", false, false, 71, "Error: 0.0%"},
        {"7.3728 MHz", "115200", false, false, 3, "Error: 0.0%"},
        {"2 MHz", "9600", true, false, 103, "Error: 0.2%"},
        // A typed crystal.
        {"3.579545 MHz", "9600", false, false, 22, "Error: 1.3%"},
        // Limits: x = 4095 is possible, above is not.
        {"1 MHz", "15", false, false, 4166, ""},
        // Double speed out of reach (x = 6665.7): normal speed's divisor;
        // out of reach at normal speed too (x = 4999): not possible.
        {"16 MHz", "300", false, true, 3332, "Error: 0.0% at Normal Speed (Double Rate not possible)"},
        {"16 MHz", "200", false, true, -1, "Not Possible"},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        w.Controls().SetIndex("UmodeSelect", c.sync ? 1 : 0);
        w.Controls().SetChecked("UdoubleRate", c.doubleRate);
        const auto& items = w.Controls()["Ucrystal"].Items;
        int idx = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == c.crystal)
                idx = static_cast<int>(i);
        w.Controls()["Ucrystal"].Index = idx;
        w.Controls().SetText("Ucrystal", c.crystal);
        Type(w, "Ubaudrate", c.baud);
        SCOPED_TRACE(std::string(c.crystal) + " " + c.baud);
        if (std::string(c.label).empty()) {
            EXPECT_EQ(w.Controls().Caption("Label89"), "Not Possible"); // x = 4165.7
            continue;
        }
        if (c.ubrr < 0) {
            EXPECT_FALSE(w.BaudPossible());
        } else {
            EXPECT_TRUE(w.BaudPossible());
            EXPECT_EQ(w.UbrrValue(), c.ubrr);
        }
        EXPECT_EQ(w.Controls().Caption("Label89"), c.label);
    }
}

TEST(BaudRate, UpperLimitIsInclusive)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    // 1 MHz / 16 / B - 1 = 4095 exactly for B = 62500 / 4096 (not an integer);
    // 16 MHz with 244 baud gives x = 4097.4 (above), 245 gives 4080.6 (inside).
    ChooseList(w, "Ucrystal", 13);
    Type(w, "Ubaudrate", "244");
    EXPECT_FALSE(w.BaudPossible());
    Type(w, "Ubaudrate", "245");
    EXPECT_TRUE(w.BaudPossible());
    EXPECT_EQ(w.UbrrValue(), 4081);
}

TEST(BaudRate, NotPossibleLeavesNoStaleTextAndNoDivisor)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox3");
    Type(w, "Ubaudrate", "19200");
    EXPECT_EQ(w.ErrorText(), "Error: 0.2%");
    ChooseList(w, "Ucrystal", 0); // 1 MHz
    Type(w, "Ubaudrate", "115200");
    EXPECT_EQ(w.ErrorText(), "Not Possible");
    EXPECT_EQ(w.Controls().Caption("Label89"), "Not Possible");

    const std::string c = Generate(w);
    EXPECT_EQ(CValue(c, "UBRRH"), -1);
    EXPECT_EQ(CValue(c, "UBRRL"), -1);
    EXPECT_TRUE(Contains(c, "Not Possible")) << c;
    EXPECT_FALSE(Contains(c, "Error: 0.2%"));
    EXPECT_EQ(BuildC(c, devATmega16, dir), "");
}

// A rate the USART cannot be set up for -- a text that is not a number, or a
// divisor out of reach -- shows in the label while the user types, with no
// box; Next on the USART page and Final refuse it with a message, so that no
// file runs the USART without its divisor.
TEST(BaudRate, UnusableRateIsShownWhileTypingAndRefusedAtNextAndFinal)
{
    struct Case {
        const char* Crystal; // typed
        const char* Baud;    // typed
        const char* Label;
        const char* Problem;
    };
    const Case cases[] = {
        {"8 MHz", "abc", "Not a baud rate", "Baud Rate \"abc\" is not a whole number of baud above 0, such as 9600."},
        {"8 MHz", "", "Not a baud rate", "Baud Rate \"\" is not a whole number of baud above 0, such as 9600."},
        {"8 MHz", "0", "Not a baud rate", "Baud Rate \"0\" is not a whole number of baud above 0, such as 9600."},
        {"8 MHz", "-9600", "Not a baud rate", "Baud Rate \"-9600\" is not a whole number of baud above 0, such as 9600."},
        {"8 MHz", "96OO", "Not a baud rate", "Baud Rate \"96OO\" is not a whole number of baud above 0, such as 9600."},
        {"", "9600", "Not a crystal frequency", "Crystal Frequency \"\" is not a frequency in MHz, such as 7.3728 MHz."},
        // One decimal separator, a point or a comma; no digit grouping.
        {"7.372,8 MHz", "9600", "Not a crystal frequency",
         "Crystal Frequency \"7.372,8 MHz\" is not a frequency in MHz, such as 7.3728 MHz."},
        {"1,000,000", "9600", "Not a crystal frequency",
         "Crystal Frequency \"1,000,000\" is not a frequency in MHz, such as 7.3728 MHz."},
        {"0 MHz", "9600", "Not a crystal frequency",
         "Crystal Frequency \"0 MHz\" is not a frequency in MHz, such as 7.3728 MHz."},
        // F_CPU would not fit its unsigned long.
        {"5000 MHz", "9600", "Not a crystal frequency",
         "Crystal Frequency \"5000 MHz\" is not a frequency in MHz, such as 7.3728 MHz."},
        // Out of reach of the divisor: below 8 MHz / 16 / 4096, above 1 MHz / 16.
        {"8 MHz", "122", "Not Possible", "122 baud is Not Possible from 8 MHz: choose 123 to 500000 baud, or another crystal."},
        {"1 MHz", "115200", "Not Possible",
         "115200 baud is Not Possible from 1 MHz: choose 16 to 62500 baud, or another crystal."},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.Crystal + "\" \"" + c.Baud + "\"");
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox3");
        w.TheNextButtonClick();
        ASSERT_EQ(w.ActivePage(), pgUSART);
        Type(w, "Ucrystal", c.Crystal);
        Type(w, "Ubaudrate", c.Baud);
        EXPECT_TRUE(run.Messages.empty()) << run.Messages.front();
        EXPECT_FALSE(w.BaudPossible());
        EXPECT_EQ(w.Controls().Caption("Label89"), c.Label);
        EXPECT_EQ(w.BaudProblem(), c.Problem);

        w.TheNextButtonClick();
        EXPECT_EQ(w.ActivePage(), pgUSART);
        ASSERT_EQ(run.Messages.size(), 1u);
        EXPECT_EQ(run.Messages[0], c.Problem);

        // Mended, Next goes on; a rate spoilt behind the page still stops Final.
        Type(w, "Ucrystal", "8 MHz");
        Type(w, "Ubaudrate", "9600");
        EXPECT_EQ(w.BaudProblem(), "");
        w.TheNextButtonClick();
        ASSERT_EQ(w.ActivePage(), pgFinal);
        w.Controls().SetText("Ucrystal", c.Crystal);
        w.Controls().SetText("Ubaudrate", c.Baud);
        w.OnSaveDialog = [&](const std::string&, const std::string&) {
            return std::optional<std::string>(dir.File("out.c"));
        };
        w.TheNextButtonClick();
        EXPECT_EQ(w.ModalResult(), 0);
        ASSERT_EQ(run.Messages.size(), 2u);
        EXPECT_EQ(run.Messages[1], c.Problem);
        EXPECT_FALSE(std::filesystem::exists(dir.File("app.set")));
    }
}

// A synchronous slave takes its clock from XCK: its page writes no divisor,
// so the rate fields are off and no rate is refused. Asynchronous, the fields
// are on whatever the clock source shows.
TEST(BaudRate, SlaveNeedsNoRate)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox3");
    w.TheNextButtonClick();
    ASSERT_EQ(w.ActivePage(), pgUSART);
    Choose(w, "UmodeSelect", 1);
    Choose(w, "UClockSource", 1);
    EXPECT_FALSE(w.Controls().Enabled("Ubaudrate"));
    EXPECT_FALSE(w.Controls().Enabled("Ucrystal"));
    Type(w, "Ubaudrate", "x");
    w.TheNextButtonClick();
    EXPECT_EQ(w.ActivePage(), pgFinal);
    EXPECT_TRUE(run.Messages.empty()) << run.Messages.front();

    w.TheBackButtonClick();
    ASSERT_EQ(w.ActivePage(), pgUSART);
    Choose(w, "UmodeSelect", 0);
    EXPECT_TRUE(w.Controls().Enabled("Ubaudrate"));
    EXPECT_TRUE(w.Controls().Enabled("Ucrystal"));
    w.TheNextButtonClick();
    EXPECT_EQ(w.ActivePage(), pgUSART);
    ASSERT_EQ(run.Messages.size(), 1u);
}

// ---------------------------------------------------------------- warnings

// Ticking "Double Transmission Rate" where only normal speed makes the baud
// rate warns at once and keeps normal speed's divisor; the window's label
// follows every change of the rate, the crystal, the mode or the box.
TEST(Warnings, DoubleRateThatCannotMakeTheBaudRate)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox3");
    ChooseList(w, "Ucrystal", 13); // 16 MHz
    Type(w, "Ubaudrate", "300");
    EXPECT_EQ(w.Controls().Caption("Label89"), "Error: 0.0%");
    ASSERT_TRUE(run.Messages.empty());

    Tick(w, "UdoubleRate");
    ASSERT_EQ(run.Messages.size(), 1u);
    EXPECT_EQ(run.Messages[0], "Double Transmission Rate cannot make 300 baud from 16 MHz (its divisor would be "
                               "above 4095): the USART is set up for Normal Speed, UBRR = 3332 (Error: 0.0%).");
    EXPECT_TRUE(w.NormalSpeedFallback());
    EXPECT_EQ(w.UbrrValue(), 3332);
    EXPECT_EQ(w.Controls().Caption("Label89"), "Error: 0.0% at Normal Speed (Double Rate not possible)");

    Tick(w, "UdoubleRate", false);
    EXPECT_FALSE(w.NormalSpeedFallback());
    EXPECT_EQ(w.Controls().Caption("Label89"), "Error: 0.0%");
    // Where double speed makes the rate, it is used without a word.
    Type(w, "Ubaudrate", "9600");
    Tick(w, "UdoubleRate");
    EXPECT_FALSE(w.NormalSpeedFallback());
    EXPECT_EQ(w.UbrrValue(), 207);
    EXPECT_EQ(w.Controls().Caption("Label89"), "Error: 0.2%");
    // Typing a rate shows the label, not a box at every key.
    Type(w, "Ubaudrate", "300");
    EXPECT_TRUE(w.NormalSpeedFallback());
    EXPECT_EQ(w.Controls().Caption("Label89"), "Error: 0.0% at Normal Speed (Double Rate not possible)");
    EXPECT_EQ(run.Messages.size(), 1u);
    // Synchronous mode has no double speed: the divisor follows the mode.
    Choose(w, "UmodeSelect", 1);
    EXPECT_FALSE(w.NormalSpeedFallback());
    EXPECT_EQ(w.Controls().Caption("Label89"), "Not Possible"); // x = 26665.7
    Choose(w, "UmodeSelect", 0);
    EXPECT_TRUE(w.NormalSpeedFallback());
    EXPECT_EQ(run.Messages.size(), 1u);
}

// Vectors in the boot section: assembler places its table there by .org; a
// C program has its table where it is linked. "Reset $0000, I. V. BRA" in C
// leaves the vectors at $0000, "Reset BRA, I. V. BRA" names the link option;
// both are said when chosen, on the page and in the file.
TEST(Warnings, VectorChoicesInC)
{
    struct Case {
        bool Assembler;
        int Vectors;
        const char* Note;   // "" for none
        const char* Warning; // start of the message, "" for none
        bool Ivsel;
    };
    const Case cases[] = {
        {false, 0, "", "", false},
        {false, 1, "C: the vectors stay at $0000 with the program (IVSEL not set)",
         "Reset $0000, I. V. BRA in C: a C program linked at $0000 has its interrupt vectors at $0000", false},
        {false, 2, "C: linked at $0000, while BOOTRST starts the chip at $1E00 in erased Flash",
         "Reset BRA, I. V. $0000 in C: the C program is linked at $0000 with its vectors, while the programmed "
         "BOOTRST fuse starts the chip at the boot reset address $1E00 (words), in erased Flash",
         false},
        {false, 3, "C: link with -Wl,--section-start=.text=0x3C00",
         "Reset BRA, I. V. BRA in C: the program must be linked into the boot section "
         "(-Wl,--section-start=.text=0x3C00)",
         true},
        {true, 1, "", "", true},
        {true, 3, "", "", true},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE("vector choice " + std::to_string(c.Vectors) + (c.Assembler ? " (asm)" : " (C)"));
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string(), c.Assembler);
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox2");
        Tick(w, "Interrupt7");
        Choose(w, "bootsize", 2); // 1024 bytes, $1E00
        Choose(w, "IntVectors", c.Vectors);
        EXPECT_EQ(w.Controls().Visible("VectorNote"), *c.Note != '\0');
        EXPECT_EQ(w.Controls().Caption("VectorNote"), c.Note);
        if (*c.Warning) {
            ASSERT_EQ(run.Messages.size(), 1u);
            EXPECT_EQ(run.Messages[0].rfind(c.Warning, 0), 0u) << run.Messages[0];
        } else {
            EXPECT_TRUE(run.Messages.empty()) << run.Messages.front();
        }
        const std::string text = Generate(w);
        // The GICR write that sets IVSEL.
        EXPECT_EQ(Contains(text, "out %0,%1\\n\\tout %0,%2") || Contains(text, "; IVSEL bit"), c.Ivsel) << text;
        if (!c.Assembler && c.Vectors == 1) {
            EXPECT_TRUE(Contains(text, "    // Interrupt vectors: a C program linked at $0000 has its vector table\r\n"
                                       "    // at $0000, so they stay there (IVSEL is not set).\r\n"));
        }
        if (!c.Assembler && c.Vectors == 2) {
            EXPECT_TRUE(Contains(text, "    // Reset BRA, I. V. $0000: the programmed BOOTRST fuse starts the chip at "
                                       "the boot\r\n    // reset address $1E00 (words), but this program is linked at "
                                       "$0000 with its\r\n    // vectors: the chip reaches it only by running through "
                                       "erased Flash to the end\r\n"))
                << text;
        }
        if (!c.Assembler && c.Vectors == 3) {
            EXPECT_TRUE(Contains(text, "    // Reset BRA, I. V. BRA: this program runs from the boot section at $1E00 "
                                       "(words).\r\n    // Build it there:  avr-gcc -mmcu=atmega16 -Os ... "
                                       "-Wl,--section-start=.text=0x3C00\r\n"
                                       "    // Program the BOOTRST fuse and BOOTSZ1/0 for the 1024-byte boot section;"))
                << text;
            // The note follows the boot size.
            Choose(w, "bootsize", 0);
            EXPECT_EQ(w.Controls().Caption("VectorNote"), "C: link with -Wl,--section-start=.text=0x3F00");
            EXPECT_TRUE(Contains(Generate(w), "-Wl,--section-start=.text=0x3F00\r\n"));
        }
        EXPECT_EQ(c.Assembler ? BuildAsm(text, devATmega16, dir) : BuildC(text, devATmega16, dir), "");
    }
}

// Choices from the settings file come in without a message; the note is on
// the page, and turning the output to C with such a choice warns.
TEST(Warnings, StoredVectorChoiceWarnsOnlyWhenTheUserMakesIt)
{
    TTempDir dir;
    WriteFile(dir.File("app.set"), "[start]\r\ncheckbox2=1\r\nCorAssembler=1\r\n"
                                   "[Interrupts]\r\nIntVectors=1\r\n"
                                   "[Usart]\r\nUCrystal=13\r\nUBaudRateText=300\r\nUdoubleRate=1\r\n");
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    EXPECT_TRUE(run.Messages.empty()) << run.Messages.front();
    EXPECT_EQ(w.GetOutputType(), 1);
    EXPECT_FALSE(w.Controls().Visible("VectorNote"));

    Tick(w, "CorAssembler", false);
    ASSERT_EQ(run.Messages.size(), 1u);
    EXPECT_EQ(run.Messages[0].rfind("Reset $0000, I. V. BRA in C:", 0), 0u) << run.Messages[0];
    w.InitPage(pgInterrupt2);
    EXPECT_TRUE(w.Controls().Visible("VectorNote"));
    // The stored double rate meets its baud rate when the page is prepared.
    w.InitPage(pgUSART);
    EXPECT_TRUE(w.NormalSpeedFallback());
    EXPECT_EQ(run.Messages.size(), 1u);
}

// ---------------------------------------------------------------- page flow

TEST(PageFlow, NextAndBackVisitTheTickedPages)
{
    struct Case {
        uint16_t device;
        std::vector<const char*> ticks;
        std::vector<int> forward; // pages shown by Next, ending on the final page
    };
    const Case cases[] = {
        {devATmega16, {}, {pgFinal}},
        {devATmega16, {"Timer1"}, {pgTimer16, pgFinal}}, // "Normal": the second timer 1 page is skipped
        {devATmega16, {"CheckBox1", "CheckBox2", "CheckBox3"}, {pgTimer8, pgInterrupts, pgInterrupt2, pgUSART, pgFinal}},
        {devATmega16, {"spiChecked", "twi", "Timer2", "A2D"}, {pgSPI, pgTwoWire, pgTimer3, pgA2D, pgFinal}},
        {devATmega16, {"Ports", "Ports2", "PortC", "PortD", "portE", "SRamAccess"}, {pgPortA, pgPortB, pgPortC, pgPortD, pgFinal}},
        {devATmega8515, {"Ports", "portE", "SRamAccess", "Timer2", "A2D", "twi"}, {pgExtMem, pgPortA, pgPortE, pgFinal}},
        {devATmega8535, {"portE", "SRamAccess", "PortD"}, {pgPortD, pgFinal}},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        TWizardRun run = MakeWizard(c.device, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        for (const char* t : c.ticks)
            if (w.Controls().Enabled(t))
                Tick(w, t);
        std::vector<int> shown;
        EXPECT_FALSE(w.BackEnabled());
        while (w.ActivePage() != pgFinal && shown.size() < 30) {
            w.TheNextButtonClick();
            shown.push_back(w.ActivePage());
            EXPECT_TRUE(w.BackEnabled());
        }
        EXPECT_EQ(shown, c.forward);
        EXPECT_EQ(w.NextCaption(), "&Final");
        // Back retraces the same pages down to the start page.
        std::vector<int> back;
        while (w.ActivePage() != pgStart && back.size() < 30) {
            w.TheBackButtonClick();
            back.push_back(w.ActivePage());
        }
        std::vector<int> expectedBack(c.forward.rbegin() + 1, c.forward.rend());
        expectedBack.push_back(pgStart);
        EXPECT_EQ(back, expectedBack);
        EXPECT_EQ(w.NextCaption(), "&Next");
        EXPECT_FALSE(w.BackEnabled());
    }
}

TEST(PageFlow, Timer1OperationOpensItsSecondPage)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "Timer1");
    w.TheNextButtonClick();
    ASSERT_EQ(w.ActivePage(), pgTimer16);
    Choose(w, "Operation16", 1);
    w.TheNextButtonClick();
    EXPECT_EQ(w.ActivePage(), pgTimer16p2);
    w.TheBackButtonClick();
    Choose(w, "Operation16", 0);
    w.TheNextButtonClick();
    EXPECT_EQ(w.ActivePage(), pgFinal);
}

TEST(PageFlow, DeviceDisablesWhatItLacks)
{
    TTempDir dir;
    {
        TWizardRun run = MakeWizard(devATmega8535, dir.Path().string());
        for (const char* n : {"portE", "SRamAccess", "SRAMWaitState"}) {
            EXPECT_FALSE(run.Wizard->Controls().Enabled(n)) << n;
            EXPECT_FALSE(run.Wizard->Controls().Checked(n)) << n;
        }
        EXPECT_EQ(run.Wizard->Controls().Caption("Label1"), "Device = ATmega8535");
    }
    {
        TWizardRun run = MakeWizard(devATmega8515, dir.Path().string());
        for (const char* n : {"Timer2", "A2D", "twi"})
            EXPECT_FALSE(run.Wizard->Controls().Enabled(n)) << n;
        EXPECT_EQ(run.Wizard->Controls().Text("StackPointer"), "025F"); // RAMEND
    }
}

// ---------------------------------------------------------------- refusals

TEST(Refusals, CompareValueMustBeHexAndFitTheRegister)
{
    struct Case { const char* text; bool accepted; };
    const Case cases[] = {{"FF", true}, {"0", true}, {"7f", true}, {"00FF", true},
                          {"1FF", false}, {".", false}, {"FG", false}, {"", false}, {"12345", false}};
    TTempDir dir;
    for (const Case& c : cases) {
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "Timer2");
        w.TheNextButtonClick();
        ASSERT_EQ(w.ActivePage(), pgTimer3);
        Tick(w, "outCompareT2");
        w.Controls().SetText("CompValueT2", c.text);
        w.TheNextButtonClick();
        EXPECT_EQ(w.ActivePage(), c.accepted ? pgFinal : pgTimer3) << c.text;
        EXPECT_EQ(run.Messages.size(), c.accepted ? 0u : 1u) << c.text;
    }
    EXPECT_EQ(*TAVRAPP::CheckCompareValue("FF"), "00FF");
    EXPECT_EQ(*TAVRAPP::CheckCompareValue("7f"), "007F");
}

TEST(Refusals, NumberBoxThatDoesNotFitItsRegister)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox1");
    w.TheNextButtonClick();
    w.Controls().SetText("T8compareVal", "1FF");
    w.TheNextButtonClick();
    EXPECT_EQ(w.ActivePage(), pgTimer8);
    ASSERT_EQ(run.Messages.size(), 1u);
    w.Controls().SetText("T8compareVal", "FF");
    w.TheNextButtonClick();
    EXPECT_EQ(w.ActivePage(), pgFinal);
}

// An emptied number box holds no number: Next refuses its page as it
// refuses a value that does not fit, for every number box the user sees.
TEST(Refusals, AnEmptiedNumberBoxIsRefused)
{
    struct Page {
        int page;
        std::function<void(TAVRAPP&)> reach; // from the start page
    };
    const Page pages[] = {
        {pgTimer8, [](TAVRAPP& w) { Tick(w, "CheckBox1"); w.TheNextButtonClick(); }},
        {pgTimer16, [](TAVRAPP& w) { Tick(w, "Timer1"); w.TheNextButtonClick(); }},
        {pgTimer16p2,
         [](TAVRAPP& w) {
             Tick(w, "Timer1");
             w.TheNextButtonClick();
             Choose(w, "Operation16", 1);
             w.TheNextButtonClick();
         }},
        {pgTwoWire, [](TAVRAPP& w) { Tick(w, "twi"); w.TheNextButtonClick(); }},
        {pgTimer3, [](TAVRAPP& w) { Tick(w, "Timer2"); w.TheNextButtonClick(); }},
    };
    std::set<std::string> checked;
    for (const Page& p : pages) {
        std::vector<std::string> boxes;
        {
            TTempDir dir;
            TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
            for (const TWizardControl& c : run.Wizard->Controls().Controls())
                if (c.Page == p.page && c.Kind == TControlKind::Number && c.Visible)
                    boxes.push_back(c.Name);
        }
        ASSERT_FALSE(boxes.empty()) << p.page;
        for (const std::string& box : boxes) {
            SCOPED_TRACE(box);
            TTempDir dir; // settings of its own: no run leaves choices for the next
            TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
            TAVRAPP& w = *run.Wizard;
            p.reach(w);
            ASSERT_EQ(w.ActivePage(), p.page);
            const TWizardControl& c = w.Controls()[box];
            const std::string before = c.Text;
            Type(w, box, "");
            w.TheNextButtonClick();
            EXPECT_EQ(w.ActivePage(), p.page) << "the page is refused";
            EXPECT_EQ(run.Messages, std::vector<std::string>{"\"" + c.Caption + "\" is empty: enter 0 to " +
                                                              c.Rules.ValueToText(c.Rules.MaxValue) + " (hex)"});
            Type(w, box, before);
            w.TheNextButtonClick();
            EXPECT_NE(w.ActivePage(), p.page);
            EXPECT_EQ(run.Messages.size(), 1u);
            checked.insert(box);
        }
    }
    // Every number box a page shows is in the table above.
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    for (const TWizardControl& c : run.Wizard->Controls().Controls())
        if (c.Kind == TControlKind::Number && c.Visible)
            EXPECT_EQ(checked.count(c.Name), 1u) << c.Name;
}

TEST(Refusals, CancellingTheSaveDialogWritesNothing)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox1");
    w.TheNextButtonClick();
    w.TheNextButtonClick();
    ASSERT_EQ(w.ActivePage(), pgFinal);
    std::string proposed;
    w.OnSaveDialog = [&](const std::string& p, const std::string& ext) {
        proposed = p + "|" + ext;
        return std::optional<std::string>();
    };
    w.TheNextButtonClick();
    EXPECT_EQ(proposed, dir.Path().string() + "/output.c|c");
    EXPECT_EQ(w.ModalResult(), 0);
    EXPECT_EQ(w.ActivePage(), pgFinal);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "nothing may be written";
}

TEST(Refusals, InvalidStackPointerFallsBackToTheDevicesDefault)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string(), true);
    TAVRAPP& w = *run.Wizard;
    TCodeGen gen(w);
    std::vector<std::string> messages;
    gen.OnMessage = [&](const std::string& t, const std::string&) { messages.push_back(t); };
    auto spLines = [&] {
        const auto head = std::find(gen.Lines.begin(), gen.Lines.end(), "\t\t;        Stack Pointer Setup Code   ");
        return *(head + 1) + "|" + *(head + 3);
    };
    // Not hex, too long, or outside SRAM (registers and I/O below 0x60,
    // nothing above RAMEND): the top of SRAM with a message.
    for (const char* sp : {"0G1", "00.F", "12345", "0000", "005F", "0460", "FFFF"}) {
        messages.clear();
        w.Controls().SetText("StackPointer", sp);
        gen.Build();
        EXPECT_EQ(messages, std::vector<std::string>{"Invalid stackPointer - Selecting Default Value"}) << sp;
        EXPECT_EQ(spLines(), "\t\tldi r16,$04\t\t; Stack Pointer Setup |\t\tldi r16,$5F\t\t; Stack Pointer Setup ")
            << sp;
    }
    // The empty entry is the top of SRAM too, without a word.
    messages.clear();
    w.Controls().SetText("StackPointer", "");
    gen.Build();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(spLines(), "\t\tldi r16,$04\t\t; Stack Pointer Setup |\t\tldi r16,$5F\t\t; Stack Pointer Setup ");
    // Inside SRAM the value stands.
    w.Controls().SetText("StackPointer", "0060");
    gen.Build();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(spLines(), "\t\tldi r16,$00\t\t; Stack Pointer Setup |\t\tldi r16,$60\t\t; Stack Pointer Setup ");
}

// A save that is refused or fails says which file and why, under the
// "File Error" caption.
TEST(Refusals, FailedSaveNamesTheFileAndTheCause)
{
    struct Case {
        const char* Name;
        const char* File;  // in the test's folder
        void (*Prepare)(const std::string& file);
        const char* Cause; // what the message says after the file's name
    };
    const Case cases[] = {
        {"missing folder", "no/such/folder/out.c", [](const std::string&) {},
         ": cannot create the file: No such file or directory"},
        {"read-only file", "out.c",
         [](const std::string& file) {
             WriteFile(file, "/* kept */\r\n");
             std::filesystem::permissions(file, std::filesystem::perms::owner_read);
         },
         ": the file is read-only"},
        {"folder in its place", "out.c", [](const std::string& file) { std::filesystem::create_directory(file); },
         " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TCodeGen gen(*run.Wizard);
        std::string caption, text;
        gen.OnMessage = [&](const std::string& t, const std::string& cap) { text = t; caption = cap; };
        gen.Build();
        const std::string file = dir.File(c.File);
        c.Prepare(file);
        EXPECT_FALSE(gen.Save(file));
        EXPECT_EQ(text, "ERROR SAVING TO FILE\n" + file + c.Cause);
        EXPECT_EQ(caption, "File Error");
    }
}

// A save that fails half-way (here: a file size limit) leaves the file it
// was to replace as it was.
TEST(Refusals, FailedSaveKeepsTheOldOutput)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TCodeGen gen(*run.Wizard);
    std::string caption, text;
    gen.OnMessage = [&](const std::string& t, const std::string& c) { text = t; caption = c; };
    gen.Build();
    const std::string out = dir.File("out.c");
    WriteFile(out, "/* the user's own file */\r\n");

    {
        FileSizeLimit small(64);
        EXPECT_FALSE(gen.Save(out));
    }

    EXPECT_EQ(caption, "File Error");
    EXPECT_EQ(text, "ERROR SAVING TO FILE\n" + out + ": cannot write the file: File too large");
    EXPECT_EQ(ReadFile(out), "/* the user's own file */\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "a temporary was left";
}

// ---------------------------------------------------------------- run sequence

namespace {
struct TFakeWindows : TToolWindows {
    bool SelectorOk = true;
    int SelectorIndex = 2;
    std::string Output;
    std::vector<std::string> Shown;
    bool ShowSelector(TAvrDevices& s) override
    {
        Shown.push_back("selector:" + std::to_string(s.DeviceNumber));
        s.ListIndex = SelectorIndex;
        s.deviceListClick();
        return SelectorOk;
    }
    int ShowWizard(TAVRAPP& w) override
    {
        w.FormActivate();
        Shown.push_back("wizard:" + std::to_string(w.GetDevice()));
        RunToFinish(w, Output);
        return w.ModalResult();
    }
    void ShowMessage(const std::string& text, const std::string&) override { Shown.push_back("message:" + text); }
};
} // namespace

TEST(RunSequence, SelectorCancelledEndsWithoutFiles)
{
    TTempDir dir;
    TFakeWindows win;
    win.SelectorOk = false;
    TTool tool(win);
    EXPECT_FALSE(tool.Run(dir.File("AVROUT.C"), 2, dir.File("app.set")));
    EXPECT_EQ(win.Shown, (std::vector<std::string>{"selector:9", "message:Device Selector Cancelled"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(RunSequence, ChosenDeviceReachesWizardAndOutput)
{
    TTempDir dir;
    TFakeWindows win;
    win.SelectorIndex = 0;
    win.Output = dir.File("chosen.c");
    TTool tool(win);
    EXPECT_TRUE(tool.Run(dir.File("AVROUT.C"), 2, dir.File("app.set")));
    EXPECT_EQ(win.Shown, (std::vector<std::string>{"selector:9", "wizard:7"}));
    EXPECT_TRUE(Contains(ReadFile(win.Output), "ATmega8515 C Language File"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("app.set")));
}

// ---------------------------------------------------------------- pin use

TEST(PinUse, SpiMasterOnAtmega16)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "spiChecked");
    Tick(w, "Ports2");
    Tick(w, "spi1");
    Tick(w, "spi3");
    w.InitPage(pgPortB);
    const TWizardModel& m = w.Controls();
    EXPECT_EQ(m.Caption("PortB7"), "B7:SCK in Use");
    EXPECT_EQ(m.Caption("PortB6"), "B6:MISO in Use");
    EXPECT_EQ(m.Caption("PortB5"), "B5:MOSI in Use");
    EXPECT_EQ(m.Caption("PortB4"), "B4:SS in Use");
    // The master drives SCK and MOSI; SS is an output the user may untick.
    EXPECT_FALSE(m.Enabled("PortB7"));
    EXPECT_FALSE(m.Enabled("PortB6"));
    EXPECT_FALSE(m.Enabled("PortB5"));
    EXPECT_TRUE(m.Enabled("PortB4"));
    EXPECT_TRUE(m.Checked("PortB4"));
    EXPECT_EQ(CValue(Generate(w), "DDRB"), 0xF0); // pins 7 and 6 count as outputs
    // SS made an input on purpose stays one.
    Tick(w, "PortB4", false);
    w.InitPage(pgPortB);
    EXPECT_FALSE(w.Controls().Checked("PortB4"));
    EXPECT_EQ(CValue(Generate(w), "DDRB"), 0xE0);
}

// A pin is "in Use" only while the peripheral that drives it runs.
TEST(PinUse, PeripheralPinsOnlyWhileThePeripheralRuns)
{
    struct Case {
        const char* Name;
        uint16_t Device;
        void (*Setup)(TAVRAPP&);
        const char* Box;
        const char* Caption;
        bool Enabled;
    };
    auto usartSync = [](TAVRAPP& w) {
        Tick(w, "CheckBox3");
        Choose(w, "UmodeSelect", 1);
        Choose(w, "UClockSource", 0);
    };
    auto usartSyncOff = [](TAVRAPP& w) {
        Tick(w, "CheckBox3");
        Choose(w, "UmodeSelect", 1);
        Tick(w, "Urxen", false);
        Tick(w, "Utxen", false);
    };
    const Case cases[] = {
        {"transmitter on", devATmega16, [](TAVRAPP& w) { Tick(w, "CheckBox3"); }, "PortD1", "D1:TXD in Use", false},
        {"receive only", devATmega16,
         [](TAVRAPP& w) {
             Tick(w, "CheckBox3");
             Tick(w, "Utxen", false);
         },
         "PortD1", "PortD1", true},
        {"synchronous master", devATmega8535, usartSync, "PortB0", "B0:XCK in Use", false},
        {"synchronous, USART off", devATmega8535, usartSyncOff, "PortB0", "PortB0", true},
        {"synchronous, USART off (ATmega8515)", devATmega8515, usartSyncOff, "PortD4", "PortD4", true},
        {"SPI master not enabled", devATmega16,
         [](TAVRAPP& w) {
             Tick(w, "spiChecked");
             Tick(w, "spi3");
         },
         "PortB7", "PortB7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TWizardRun run = MakeWizard(c.Device, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        c.Setup(w);
        w.InitPage(pgPortB);
        w.InitPage(pgPortD);
        EXPECT_EQ(w.Controls().Caption(c.Box), c.Caption);
        EXPECT_EQ(w.Controls().Enabled(c.Box), c.Enabled);
    }
}

TEST(PinUse, ExternalMemoryHighMaskOnAtmega8515)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega8515, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "SRamAccess");
    w.Controls().SetIndex("portcUsed", 4);
    w.InitPage(pgPortC);
    const char* expected[8] = {"A8", "A9", "A10", "A11", "PortC4", "PortC5", "PortC6", "PortC7"};
    for (int pin = 0; pin < 8; ++pin) {
        EXPECT_EQ(w.Controls().Caption("PortC" + std::to_string(pin)), expected[pin]);
        EXPECT_TRUE(w.Controls().Checked("PortC" + std::to_string(pin)));
    }
}

TEST(PinUse, TwoWireOnAtmega16AndTimer0CounterOnAtmega8535)
{
    TTempDir dir;
    {
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "twi");
        Tick(w, "CheckBox82"); // PC1 initial value, untouched
        w.InitPage(pgPortC);
        EXPECT_EQ(w.Controls().Caption("PortC0"), "PC0: SCL in use");
        EXPECT_EQ(w.Controls().Caption("PortC1"), "PC1: SDA in use");
        EXPECT_FALSE(w.Controls().Enabled("PortC0"));
        EXPECT_TRUE(w.Controls().Checked("CheckBox75"));
        EXPECT_TRUE(w.Controls().Checked("CheckBox74"));
        EXPECT_FALSE(w.Controls().Checked("CheckBox76")); // PC7's initial value
    }
    {
        TWizardRun run = MakeWizard(devATmega8535, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox1");
        Choose(w, "sourceT8", 1);
        w.InitPage(pgPortB);
        EXPECT_EQ(w.Controls().Caption("PortB0"), "B0:T0 in Use");
        EXPECT_FALSE(w.Controls().Checked("PortB0"));
        EXPECT_FALSE(w.Controls().Enabled("PortB0"));
        // Unticked again: the default caption returns and the box is enabled.
        Tick(w, "CheckBox1", false);
        w.InitPage(pgPortB);
        EXPECT_EQ(w.Controls().Caption("PortB0"), "PortB0");
        EXPECT_TRUE(w.Controls().Enabled("PortB0"));
    }
}

TEST(PinUse, ConflictRulesOfTimer0AndTheComparator)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox1");
    Choose(w, "T8operation", 3);
    Choose(w, "T8pwmOut", 2);
    EXPECT_TRUE(w.Controls().Checked("PortB3"));
    Tick(w, "CheckBox2");
    Tick(w, "Interrupt12");
    Tick(w, "AnaDisable", false);
    EXPECT_TRUE(w.Controls().Checked("AnaDisable")) << "OC0 already holds PB3";
    EXPECT_EQ(w.Controls()["AnaDisable"].Hint, "Timer 0 using PB3");
    Choose(w, "T8pwmOut", 0);
    Tick(w, "AnaDisable", false);
    EXPECT_FALSE(w.Controls().Checked("AnaDisable"));
    Choose(w, "T8pwmOut", 2);
    EXPECT_EQ(w.Controls().Index("T8pwmOut"), 0);
    EXPECT_EQ(w.Controls()["T8pwmOut"].Hint, "Analog Comparator uses same Pin PB3");
    Tick(w, "interrupt18");
    EXPECT_FALSE(w.Controls().Checked("interrupt18"));
}

// ---------------------------------------------------------------- register values

TEST(Timer1, WaveformRows)
{
    struct Row { int item; int a; int b; const char* top; bool icr; bool ocra; };
    // TCCR1B also carries the prescaler (item 1 = 0x01).
    const Row rows[] = {
        {0, 0x01, 0x01, "TOP is 0x00FF", false, true},  {1, 0x02, 0x01, "TOP is 0x01FF", false, true},
        {2, 0x03, 0x01, "TOP is 0x03FF", false, true},  {3, 0x02, 0x11, "TOP is ICR1 Register", true, true},
        {4, 0x03, 0x11, "TOP is OCR1A Register", false, true}, {5, 0x01, 0x09, "TOP is 0x00FF", false, true},
        {6, 0x02, 0x09, "TOP is 0x01FF", false, true},  {7, 0x03, 0x09, "TOP is 0x03FF", false, true},
        {8, 0x02, 0x19, "TOP is ICR1 Register", true, true}, {9, 0x03, 0x19, "TOP is OCR1A Register", false, true},
        {10, 0x00, 0x11, "TOP is ICR1 Register", true, true}, {11, 0x01, 0x11, "TOP is OCR1A Register", false, true},
    };
    TTempDir dir;
    for (const Row& r : rows) {
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "Timer1");
        Choose(w, "Operation16", 1);
        ChooseList(w, "waveforms16", r.item);
        w.InitPage(pgTimer16p2);
        const std::string c = Generate(w);
        SCOPED_TRACE("waveform item " + std::to_string(r.item));
        EXPECT_EQ(CValue(c, "TCCR1A"), r.a);
        EXPECT_EQ(CValue(c, "TCCR1B"), r.b);
        EXPECT_EQ(w.Controls().Caption("TopValName16"), r.top);
        EXPECT_EQ(CValue(c, "ICR1") != -1, r.icr);
        EXPECT_EQ(CValue(c, "OCR1A") != -1, r.ocra);
    }
}

TEST(Timer1, ChannelBAndCtcSources)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "Timer1");
    Choose(w, "Operation16", 1);
    w.InitPage(pgTimer16p2);
    Choose(w, "AltOutB16", 2);
    EXPECT_EQ(CValue(Generate(w), "TCCR1A") & 0x30, 0x30);
    // Clear on Compare keeps the user's ICR1 source.
    Choose(w, "Operation16", 2);
    ChooseList(w, "ctc16", 1);
    w.InitPage(pgTimer16p2);
    EXPECT_EQ(w.Controls().Caption("TopValName16"), "TOP is ICR1 Register");
    EXPECT_EQ(CValue(Generate(w), "TCCR1B"), 0x19);
    // Values of 0 are not written.
    w.Controls().SetValue("ocr1a16", 0);
    w.Controls().SetValue("icr16val", 0);
    w.Controls().SetValue("ocr1b16", 0);
    Tick(w, "useOcr1b");
    Tick(w, "InputCapture16");
    const std::string c = Generate(w);
    EXPECT_EQ(CValue(c, "OCR1A"), -1);
    EXPECT_EQ(CValue(c, "OCR1B"), -1);
    EXPECT_EQ(CValue(c, "ICR1"), -1);
}

TEST(Usart, ControlValues)
{
    struct Case {
        int dataBits, parity, stop, mode, polarity, source;
        bool dbl, multi, rx, tx;
        int ucsra, ucsrb, ucsrc;
        bool ubrr;
    };
    const Case cases[] = {
        {2, 1, 1, 0, 0, 0, false, false, true, true, 0x20, 0x18, 0xAC, true}, // 7 bits, even, 2 stop
        {0, 0, 0, 0, 0, 0, false, false, true, true, 0x20, 0x18, 0x80, true}, // 5 bits, none, 1 stop
        {4, 0, 0, 0, 0, 0, false, false, true, true, 0x20, 0x1C, 0x86, true}, // 9 bits
        {3, 2, 0, 0, 0, 0, true, true, false, true, 0x23, 0x08, 0xB6, true},  // odd, double, multi
        // UCPOL 0: TX on the rising XCK edge; 1: TX on the falling edge.
        {3, 0, 0, 1, 1, 0, false, false, true, false, 0x20, 0x10, 0xC6, true}, // synchronous master
        {3, 0, 0, 1, 0, 1, false, false, true, true, 0x20, 0x18, 0xC7, false}, // synchronous slave
    };
    TTempDir dir;
    for (const Case& c : cases) {
        TWizardRun run = MakeWizard(devATmega8535, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox3");
        TWizardModel& m = w.Controls();
        m.SetIndex("UdataBits", c.dataBits);
        m.SetIndex("Uparity", c.parity);
        m.SetIndex("Ustopbits", c.stop);
        m.SetIndex("UmodeSelect", c.mode);
        m.SetIndex("UClkPolarity", c.polarity);
        m.SetIndex("UClockSource", c.source);
        m.SetChecked("UdoubleRate", c.dbl);
        m.SetChecked("Umultiprocessor", c.multi);
        m.SetChecked("Urxen", c.rx);
        m.SetChecked("Utxen", c.tx);
        w.InitPage(pgUSART);
        const std::string text = Generate(w);
        SCOPED_TRACE(::testing::Message() << "data " << c.dataBits << " parity " << c.parity << " mode " << c.mode);
        EXPECT_EQ(CValue(text, "UCSRA"), c.ucsra);
        EXPECT_EQ(CValue(text, "UCSRB"), c.ucsrb);
        EXPECT_EQ(CValue(text, "UCSRC"), c.ucsrc);
        EXPECT_EQ(CValue(text, "UBRRL") != -1, c.ubrr);
    }
}

// F_CPU is the crystal the USART's divisor is computed for, so that the
// delay routines and the baud rate agree; where no crystal is known (no
// USART, a synchronous slave, a text that is no frequency) the fixed line.
TEST(Usart, CpuClockIsTheChosenCrystal)
{
    const std::string fixed = "#define F_CPU 8000000UL  // 8 MHz, change to match clock frequency";
    struct Case {
        const char* Crystal; // chosen when in the list, else typed
        bool Usart, Slave;
        const char* Line; // nullptr: the fixed line
        int Ubrrl;        // at 9600 baud; -1 when none is written
    };
    const Case cases[] = {
        {"16 MHz", true, false, "#define F_CPU 16000000UL  // 16 MHz, the crystal chosen for the USART", 103},
        {"1 MHz", true, false, "#define F_CPU 1000000UL  // 1 MHz, the crystal chosen for the USART", 6},
        {"7.3728 MHz", true, false, "#define F_CPU 7372800UL  // 7.3728 MHz, the crystal chosen for the USART", 47},
        // The table's value, which the divisor is computed for.
        {"11.059 MHz", true, false, "#define F_CPU 11059000UL  // 11.059 MHz, the crystal chosen for the USART", 71},
        {"24 MHz", true, false, "#define F_CPU 24000000UL  // 24 MHz, the crystal chosen for the USART", 155},
        {"3.579545", true, false, "#define F_CPU 3579545UL  // 3.579545 MHz, the crystal chosen for the USART", 22},
        {" 12 mhz", true, false, "#define F_CPU 12000000UL  // 12 MHz, the crystal chosen for the USART", 77},
        {"16 MHz", false, false, nullptr, -1},
        {"16 MHz", true, true, nullptr, -1},
        {"fast", true, false, nullptr, -1},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Crystal) + (c.Usart ? " USART" : "") + (c.Slave ? " slave" : ""));
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "UseDelay");
        Tick(w, "CheckBox3", c.Usart);
        const auto& items = w.Controls()["Ucrystal"].Items;
        const auto entry = std::find(items.begin(), items.end(), c.Crystal);
        if (entry != items.end())
            ChooseList(w, "Ucrystal", static_cast<int>(entry - items.begin()));
        else
            Type(w, "Ucrystal", c.Crystal);
        Type(w, "Ubaudrate", "9600");
        if (c.Slave) {
            Choose(w, "UmodeSelect", 1);
            Choose(w, "UClockSource", 1);
        }
        const std::string text = Generate(w);
        const std::string line = c.Line ? c.Line : fixed;
        EXPECT_TRUE(Contains(text, "\r\n" + line + "\r\n#include <util/delay.h>\r\n")) << text;
        EXPECT_EQ(text.find("#define F_CPU"), text.rfind("#define F_CPU"));
        EXPECT_EQ(CValue(text, "UBRRL"), c.Ubrrl);
        EXPECT_EQ(BuildC(text, devATmega16, dir), "");
    }
}

// On a desktop whose locale writes a decimal comma (Qt hands the desktop's
// locale to the C library), a crystal typed with a point or with a comma is
// the same crystal; the window, the generated file and the settings write its
// numbers as C does, with a point, and the file builds.
TEST(DecimalComma, TypedCrystalIsReadWithPointOrCommaAndWrittenWithAPoint)
{
    DecimalComma comma;
    if (!comma.Active())
        GTEST_SKIP() << comma.Why();
    struct Case {
        const char* Crystal; // typed
        const char* Baud;
        int Ubrr;
        const char* Error;
        const char* Clock; // F_CPU's value and comment
    };
    const Case cases[] = {
        {"7.3728", "9600", 47, "Error: 0.0%", "7372800UL  // 7.3728 MHz"},
        {"7,3728", "9600", 47, "Error: 0.0%", "7372800UL  // 7.3728 MHz"},
        {"7,3728 MHz", "115200", 3, "Error: 0.0%", "7372800UL  // 7.3728 MHz"},
        {"16", "19200", 51, "Error: 0.2%", "16000000UL  // 16 MHz"},
        {" 3,579545 mhz", "9600", 22, "Error: 1.3%", "3579545UL  // 3.579545 MHz"},
        {"4,", "76800", 2, "Error: 8.5%", "4000000UL  // 4 MHz"},
        {",5", "2400", 12, "Error: 0.2%", "500000UL  // 0.5 MHz"},
        {"20", "115200", 10, "Error: -1.4%", "20000000UL  // 20 MHz"},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.Crystal + "\" " + c.Baud);
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox3");
        Tick(w, "UseDelay");
        Type(w, "Ucrystal", c.Crystal);
        Type(w, "Ubaudrate", c.Baud);
        EXPECT_TRUE(w.BaudPossible()) << w.BaudProblem();
        EXPECT_EQ(w.UbrrValue(), c.Ubrr);
        EXPECT_EQ(w.Controls().Caption("Label89"), c.Error);
        const std::string text = Generate(w);
        EXPECT_TRUE(Contains(text, std::string("\r\n#define F_CPU ") + c.Clock + ", the crystal chosen for the USART\r\n"))
            << text;
        EXPECT_TRUE(Contains(text, "\tUBRRL = 0x" + Hex2(c.Ubrr) + ";\t/* " + c.Error + " Baud Rate Registers*/"))
            << text;
        EXPECT_EQ(BuildC(text, devATmega16, dir), "");
    }

    // Assembler names the crystal in a comment: with a point. The settings
    // keep the typed crystal and the error label with a point as well, and
    // read them back.
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string(), true);
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox3");
    Type(w, "Ucrystal", "7,3728 MHz");
    Type(w, "Ubaudrate", "19200");
    RunToFinish(w, dir.File("out.asm"));
    ASSERT_EQ(w.ModalResult(), 1) << (run.Messages.empty() ? "" : run.Messages.back());
    const std::string text = Generate(w);
    EXPECT_TRUE(Contains(text, "\t\tout UBRRH,r16\t\t;  Frequency= 7.3728 MHz\r\n")) << text;
    EXPECT_TRUE(Contains(text, "\t\tldi r16,$17\t\t; Error: 0.0%\r\n")) << text;
    EXPECT_EQ(BuildAsm(text, devATmega16, dir), "");
    const std::string settings = ReadFile(dir.File("app.set"));
    EXPECT_TRUE(Contains(settings, "\r\nUCrystalText=7.3728 MHz\r\n")) << settings;
    EXPECT_TRUE(Contains(settings, "\r\nError=Error: 0.0%\r\n")) << settings;
    TWizardRun again = MakeWizard(devATmega16, dir.Path().string(), true);
    EXPECT_EQ(again.Wizard->Controls().Text("Ucrystal"), "7.3728 MHz");
    EXPECT_EQ(again.Wizard->Controls().Index("Ucrystal"), 8);
}

TEST(Generator, DeviceSpecificRegistersAndVectors)
{
    TTempDir dir;
    // Timer interrupt mask bits follow each device's own TIMSK layout.
    struct Case { uint16_t device; int timsk; };
    for (Case c : {Case{devATmega8515, 0x08 | 0x40 | 0x20 | 0x80 | 0x02 | 0x01}, Case{devATmega16, 0x3F}}) {
        TWizardRun run = MakeWizard(c.device, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox2");
        Tick(w, "Timer1");
        for (const char* n : {"Interrupt3", "Interrupt4", "Interrupt5", "Interrupt6", "Interrupt7", "Interrupt17"})
            Tick(w, n);
        w.InitPage(pgInterrupts);
        EXPECT_EQ(CValue(Generate(w), "TIMSK"), c.timsk) << c.device;
    }
    // Rising-edge INT2: EMCUCR on the ATmega8515, MCUCSR elsewhere.
    for (uint16_t device : {devATmega8515, devATmega8535}) {
        TWizardRun run = MakeWizard(device, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox2");
        Tick(w, "interrupt18");
        Choose(w, "Int2Level", 0);
        const std::string c = Generate(w);
        EXPECT_EQ(CValue(c, "GICR"), 0x20);
        if (device == devATmega8515)
            EXPECT_EQ(CValue(c, "EMCUCR"), 0x01);
        else
            EXPECT_TRUE(Contains(c, "\tMCUCSR |= 0x40;"));
        EXPECT_EQ(BuildC(c, device, dir), "");
    }
}

// Moving the vectors writes GICR twice, IVCE and then IVSEL, with the
// external interrupts' enables in both writes; the two writes stand side by
// side (in C one asm statement of two out instructions).
TEST(Generator, VectorMoveWritesIvceThenIvselWithTheEnables)
{
    TTempDir dir;
    for (uint16_t device : {devATmega8515, devATmega8535, devATmega16})
        for (bool assembler : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(device) + (assembler ? " asm" : " C"));
            TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
            TAVRAPP& w = *run.Wizard;
            Tick(w, "CheckBox2");
            Tick(w, "Interrupt1");
            Tick(w, "Interrupt2");
            Choose(w, "IntVectors", assembler ? 1 : 3);
            const std::string text = Generate(w);
            const std::string pair =
                assembler ? "\t\tldi r16,$C1\t\t\r\n\t\tout GICR,r16\t\t; INT0 Enabled INT1 Enabled\r\n"
                            "\t\tldi r16,$C2\t\t\r\n\t\tout GICR,r16\t\t; IVSEL bit\r\n"
                          : "\t/* GICR = 0xC1, then 0xC2: INT0 Enabled INT1 Enabled, IVSEL Bit */\r\n"
                            "\t/* IVSEL within four cycles of IVCE: one asm statement, timed right at any "
                            "optimisation level */\r\n"
                            "\t__asm__ __volatile__ (\"out %0,%1\\n\\tout %0,%2\"\r\n"
                            "\t\t: : \"I\" (_SFR_IO_ADDR(GICR)), \"r\" ((uint8_t)0xC1), \"r\" ((uint8_t)0xC2));\r\n";
            EXPECT_TRUE(Contains(text, pair)) << text;
            EXPECT_FALSE(Contains(text, "\tGICR = ")) << text;
            EXPECT_EQ(assembler ? BuildAsm(text, device, dir) : BuildC(text, device, dir), "");
        }
}

TEST(Generator, VectorPlacementInTheBootBlock)
{
    struct Case { uint16_t device; int choice; int boot; std::vector<std::string> lines; };
    const Case cases[] = {
        {devATmega8515, 1, 0, {".org $F81"}},
        {devATmega16, 1, 0, {".org $1F82"}},
        {devATmega8535, 2, 0, {".org $001", ".org $F80"}},
        {devATmega16, 2, 3, {".org $002", ".org $1C00"}},
        {devATmega8535, 3, 1, {".org $F00"}},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        TWizardRun run = MakeWizard(c.device, dir.Path().string(), true);
        TAVRAPP& w = *run.Wizard;
        Tick(w, "CheckBox2");
        Tick(w, "Interrupt1");
        Choose(w, "IntVectors", c.choice);
        Choose(w, "bootsize", c.boot);
        w.InitPage(pgInterrupt2);
        TCodeGen gen(w);
        gen.Build();
        std::vector<std::string> orgs;
        for (const std::string& l : gen.Lines)
            if (l.rfind(".org", 0) == 0)
                orgs.push_back(l);
        EXPECT_EQ(orgs, c.lines) << "device " << c.device << " choice " << c.choice;
        std::string text;
        for (const std::string& l : gen.Lines) text += l + "\r\n";
        // 20 vector lines on the bigger devices, each label defined once.
        int vectors = 0;
        for (const std::string& l : gen.Lines)
            if (l.rfind("\t\tjmp    ", 0) == 0 || l.rfind("\t\trjmp    ", 0) == 0)
                ++vectors;
        EXPECT_EQ(vectors, c.device == devATmega8515 ? 16 : 20);
        EXPECT_EQ(BuildAsm(text, c.device, dir), "") << text;
        // The vector table moved to the boot block is switched on with IVSEL.
        const bool moved = c.choice == 1 || c.choice == 3;
        EXPECT_EQ(Contains(text, "out GICR,r16\t\t; IVSEL bit"), moved);
    }
}

TEST(Generator, WatchdogEmptyPeriodStillLoadsItsValue)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega8515, dir.Path().string(), true);
    TAVRAPP& w = *run.Wizard;
    Tick(w, "WDTEnable");
    ChooseList(w, "WDTPeriod", 8);
    TCodeGen gen(w);
    gen.Build();
    auto it = std::find(gen.Lines.begin(), gen.Lines.end(), "\t\tout WDTCR,r16\t\t; ");
    ASSERT_NE(it, gen.Lines.end());
    EXPECT_EQ(*(it - 1), "\t\tldi  r16,$08\t\t; WDT Setup ");
}

TEST(Generator, SeparateFunctionsAreAllCalled)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    for (const char* n : {"WDTEnable", "CheckBox1", "Timer1", "Timer2", "CheckBox2", "CheckBox3", "A2D", "spiChecked",
                          "twi", "Ports", "Ports2", "PortC", "PortD", "DisablePullups"})
        Tick(w, n);
    Tick(w, "Interrupt7");
    TCodeGen gen(w);
    gen.Build();
    EXPECT_EQ(gen.EmittedFunctions.size(), 15u);
    std::string text;
    for (const std::string& l : gen.Lines) text += l + "\r\n";
    for (const std::string& f : gen.EmittedFunctions) {
        EXPECT_TRUE(Contains(text, "void " + f + "(void)")) << f;
        EXPECT_TRUE(Contains(text, "\t" + f + "();")) << f;
    }
    EXPECT_EQ(BuildC(text, devATmega16, dir), "");
}

// ---------------------------------------------------------------- what the comments promise

TEST(Generator, OC1AReachesItsPinInEveryModeButNormal)
{
    TTempDir dir;
    for (uint16_t device : {devATmega8515, devATmega8535, devATmega16})
        for (int operation : {1, 2})  // PWM, Clear on Compare
            for (bool portPage : {false, true}) {
                SCOPED_TRACE("device " + std::to_string(device) + " operation " + std::to_string(operation) +
                             (portPage ? " with" : " without") + " the port D page");
                TWizardRun run = MakeWizard(device, dir.Path().string());
                TAVRAPP& w = *run.Wizard;
                Tick(w, "Timer1");
                Choose(w, "Operation16", operation);
                Choose(w, "outA16", 1);  // Toggle
                if (portPage) {
                    Tick(w, "PortD");
                    w.InitPage(pgPortD);
                    EXPECT_EQ(w.Controls().Caption(TAVRAPP::DirBox('D', 5)), "D5:OC1A in Use");
                    EXPECT_FALSE(w.Controls().Enabled(TAVRAPP::DirBox('D', 5)));
                }
                const std::string c = Generate(w);
                ASSERT_GE(CValue(c, "DDRD"), 0) << c;
                EXPECT_EQ(CValue(c, "DDRD") & 0x20, 0x20) << c;
                EXPECT_EQ(CValue(c, "TCCR1A") & 0xC0, 0x40) << c;
            }
    // Normal operation leaves the pin to the port page.
    TWizardRun run = MakeWizard(devATmega8515, dir.Path().string());
    Tick(*run.Wizard, "Timer1");
    Choose(*run.Wizard, "outA16", 1);
    EXPECT_EQ(CValue(Generate(*run.Wizard), "DDRD"), -1);
}

TEST(Generator, ExternalInterruptsAreEnabledAfterTheirEdges)
{
    TTempDir dir;
    for (uint16_t device : {devATmega8515, devATmega16})
        for (bool assembler : {false, true})
            for (int level : {0, 1}) {  // rising, falling
                SCOPED_TRACE("device " + std::to_string(device) + (assembler ? " asm" : " C") + " level " +
                             std::to_string(level));
                TWizardRun run = MakeWizard(device, dir.Path().string(), assembler);
                TAVRAPP& w = *run.Wizard;
                Tick(w, "CheckBox2");
                Tick(w, "Interrupt1");
                Choose(w, "Int0LevelMega", 2);
                Tick(w, "interrupt18");
                Choose(w, "Int2Level", level);
                const std::string text = Generate(w);
                const std::string edgeReg = device == devATmega8515 ? "EMCUCR" : "MCUCSR";
                const size_t enable = text.find(assembler ? "out GICR" : "\tGICR = ");
                const size_t edge = text.find(assembler ? "out " + edgeReg : "\t" + edgeReg);
                const size_t sense = text.find(assembler ? "out MCUCR" : "\tMCUCR = ");
                const size_t clear = text.find(assembler ? "out GIFR" : "\tGIFR = 0x20;");
                ASSERT_NE(enable, std::string::npos) << text;
                ASSERT_NE(sense, std::string::npos) << text;
                EXPECT_LT(sense, enable);
                if (level == 0) {
                    ASSERT_NE(edge, std::string::npos) << text;
                    ASSERT_NE(clear, std::string::npos) << text;
                    EXPECT_LT(edge, clear);
                    EXPECT_LT(clear, enable);
                } else {
                    EXPECT_EQ(clear, std::string::npos) << text;
                }
                EXPECT_EQ(assembler ? BuildAsm(text, device, dir) : BuildC(text, device, dir), "");
            }
}

TEST(Generator, CommentFragmentsDoNotRunTogether)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox2");
    Tick(w, "Interrupt12");
    Choose(w, "AnComp", 0);
    Tick(w, "AnaDisable");
    Tick(w, "CheckBox3");
    Tick(w, "spiChecked");
    Tick(w, "Timer2");
    w.InitPage(pgUSART);
    const std::string withInterrupts = Generate(w);
    EXPECT_TRUE(Contains(withInterrupts, "/* Interrupt Disabled, Comparator Disabled */"))
        << withInterrupts;
    Tick(w, "CheckBox2", false);
    Tick(w, "spi3");
    Tick(w, "outCompareT2");
    Choose(w, "outT2", 1);
    Tick(w, "clearT2");
    const std::string text = Generate(w);
    EXPECT_TRUE(Contains(text, "/* No Interrupts, RXEN enabled")) << text;
    for (const char* joined : {"ToggleComparator", "InterruptsRXEN", "ClearMaster", "MatchPrescaler", "Disabled,  */",
                               " , ", "EnabledACK"})
        EXPECT_FALSE(Contains(withInterrupts, joined) || Contains(text, joined)) << joined;
}
