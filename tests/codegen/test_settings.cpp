// The settings file "app.set": defaults, a full round trip, unknown keys,
// names without regard to case, "Save Settings" off, and Defaults.
#include <gtest/gtest.h>

#include "core/base/IniFile.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

// Every stored choice away from its default, and consistent: loading runs the
// click handlers, which tick PB2 for the comparator input and untick PE0 for
// input capture.
void ChooseEverything(TAVRAPP& w)
{
    TWizardModel& m = w.Controls();
    for (const char* n : {"SRamAccess", "SRAMWaitState", "WDTEnable", "CheckBox1", "Timer1", "CheckBox2", "CheckBox3",
                          "Ports", "Ports2", "PortC", "PortD", "portE", "spiChecked", "CorAssembler"})
        Tick(w, n);
    m.SetIndex("WDTPeriod", 3);
    m.SetValue("timer0Init", 0x12);
    m.SetIndex("Prescaler", 2);
    m.SetIndex("source1", 0);
    m.SetIndex("prescaler2", 3);
    m.SetValue("timer1Init", 0x1234);
    m.SetText("ValueA", "ABCD");
    m.SetText("ValueB", "0123");
    m.SetChecked("PWMMode", true);
    m.SetChecked("outCompareT2", true);
    m.SetValue("timer2init", 0x44);
    m.SetIndex("outT2", 2);
    m.SetText("CompValueT2", "7E");
    m.SetIndex("pRESCALERt2", 6);
    m.SetIndex("Int0LevelMega", 3);
    m.SetIndex("Int1LevelMega", 2);
    for (const char* n : {"Interrupt1", "Interrupt2", "Interrupt3", "Interrupt4", "Interrupt6", "Interrupt9", "Interrupt16",
                          "Interrupt17", "interrupt19"})
        m.SetChecked(n, true);
    m.SetChecked("AnaDisable", false);
    m.SetIndex("AnComp", 2);
    m.SetChecked("UseSPI", false);
    m.SetChecked("spi2", true);
    m.SetChecked("spi4", true);
    m.SetIndex("ClockRate", 3);
    m.SetChecked("AdcEnable", false);
    m.SetChecked("ADCFreeRun", false);
    m.SetIndex("adcChannel2", 30);
    m.SetIndex("VoltageRef", 2);
    m.SetChecked("LeftAdjust", true);
    m.SetIndex("ADCPrescaler", 5);
    for (const char* n : {"PortA7", "CheckBox40", "CheckBox59", "PortB0", "CheckBox21", "CheckBox33", "CheckBox80",
                          "PortD3", "CheckBox44", "CheckBox67", "PortE1", "PortE2", "PortB2", "CheckBox17", "CheckBox18",
                          "CheckBox91", "CheckBox89"})
        m.SetChecked(n, true);
    m.SetIndex("OptimizeC", 1);
    m.SetText("Author", "Ann Author");
    m.SetText("Company", "Zarvo; Ltd = test");
    m.SetText("Comment", " spaces kept ");
    m.SetIndex("T8operation", 2);
    m.SetIndex("sourceT8", 0);
    m.SetIndex("edgeT8", 1);
    m.SetIndex("T8outputPin", 3);
    m.SetIndex("T8pwmOut", 1);
    m.SetIndex("PrescalerT8", 5);
    m.SetValue("T8compareVal", 0x33);
    m.SetValue("T8InitValue", 0x22);
    m.SetIndex("Int2Level", 1);
    m.SetIndex("IntVectors", 2);
    m.SetIndex("bootsize", 0);
    m.SetIndex("SectorLimits", 5);
    m.SetIndex("upperWait", 2);
    m.SetIndex("lowerWait", 1);
    m.SetIndex("portcUsed", 6);
    m.SetChecked("BusKeeper", true);
    m.SetChecked("DisablePullups", true);
    m.SetIndex("UmodeSelect", 1);
    m.SetIndex("UClockSource", 1);
    m.SetIndex("UClkPolarity", 1);
    m.SetIndex("Ucrystal", 13);
    m.SetIndex("Ubaudrate", 9);
    m.SetIndex("Uparity", 2);
    m.SetIndex("Ustopbits", 1);
    m.SetIndex("UdataBits", 4);
    m.SetChecked("Umultiprocessor", true);
    m.SetChecked("Urxen", false);
    m.SetChecked("Utxen", false);
    m.SetChecked("UdoubleRate", true);
    m.SetCaption("Label89", "Error: 2.1%");
    m.SetValue("ocr1b16", 0x100);
    m.SetValue("ocr1a16", 0x200);
    m.SetValue("icr16val", 0x300);
    m.SetValue("timer16Init", 0x400);
    m.SetIndex("waveforms16", 9);
    m.SetIndex("outA16", 3);
    m.SetIndex("outB16", 2);
    m.SetIndex("AltOutB16", 1);
    m.SetIndex("prescaler16", 4);
    m.SetIndex("Source16", 1);
    m.SetIndex("Edge16", 1);
    m.SetIndex("Operation16", 1);
    m.SetIndex("CaptureEdge16", 1);
    m.SetChecked("InputCapture16", true);
    m.SetChecked("useOcr1b", true);
    m.SetChecked("InputCaptureNoise", true);
    m.SetChecked("useACpin16", true);
    m.SetChecked("ackenable", true);
    m.SetChecked("genCall", true);
    m.SetChecked("twienable", false);
    m.SetIndex("TWIPrescaler", 3);
    m.SetValue("bitRate", 0x40);
    m.SetValue("slaveAddress", 0x11);
}

std::string SaveOf(TAVRAPP& w)
{
    w.Controls().SetChecked("SaveSettings", true);
    w.SaveWizardSettings();
    return ReadFile(w.GetSettingsFile());
}

} // namespace

TEST(SettingsFile, MissingFileGivesTheDefaults)
{
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    const TWizardModel& m = run.Wizard->Controls();
    EXPECT_EQ(m.Index("OptimizeC"), 0);            // "Separate Functions", not the form's design choice
    EXPECT_EQ(m.ItemText("UdataBits"), "5-Bit Data");
    EXPECT_EQ(m.Text("Ucrystal"), "8 MHz");
    EXPECT_EQ(m.Text("Ubaudrate"), "19200");
    EXPECT_TRUE(m.Checked("AnaDisable"));
    EXPECT_EQ(m.Value("T8InitValue"), 255);
    EXPECT_EQ(m.Index("bootsize"), 3);
    EXPECT_EQ(m.Index("WDTPeriod"), 7);
    EXPECT_TRUE(m.Checked("Urxen"));
    EXPECT_TRUE(m.Checked("twienable"));
    EXPECT_EQ(m.Value("slaveAddress"), 127);
    EXPECT_EQ(m.Text("CompValueT2"), "FF");
    EXPECT_EQ(run.Wizard->GetOutputType(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.File("app.set")));
}

TEST(SettingsFile, FullRoundTripKeepsEveryChoice)
{
    TTempDir dir;
    TWizardRun first = MakeWizard(devATmega8515, dir.Path().string());
    ChooseEverything(*first.Wizard);
    const std::string saved = SaveOf(*first.Wizard);
    EXPECT_NE(saved.find("\r\n"), std::string::npos);
    EXPECT_NE(saved.find("[Timer16]\r\nocr1b16=256\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Company=Zarvo; Ltd = test\r\n"), std::string::npos);

    TWizardRun second = MakeWizard(devATmega8515, dir.Path().string());
    const TWizardModel& a = first.Wizard->Controls();
    const TWizardModel& b = second.Wizard->Controls();
    EXPECT_EQ(second.Wizard->GetOutputType(), 1); // the stored CorAssembler tick ran its handler
    for (const char* n : {"WDTPeriod", "IntVectors", "bootsize", "Ucrystal", "Ubaudrate", "UdataBits", "waveforms16",
                          "adcChannel2", "Int0LevelMega", "Int1LevelMega", "T8outputPin", "portcUsed", "AltOutB16"})
        EXPECT_EQ(b.Index(n), a.Index(n)) << n;
    for (const char* n : {"PortA7", "CheckBox40", "CheckBox59", "PortB0", "CheckBox80", "PortD3", "CheckBox67", "PortE1",
                          "PortE2", "CheckBox17", "CheckBox18", "CheckBox89", "CheckBox91", "outCompareT2", "DisablePullups"})
        EXPECT_TRUE(b.Checked(n)) << n;
    for (const char* n : {"Author", "Company", "Comment", "ValueA", "CompValueT2"})
        EXPECT_EQ(b.Text(n), a.Text(n)) << n;
    for (const char* n : {"T8compareVal", "timer16Init", "icr16val", "bitRate", "slaveAddress", "timer0Init"})
        EXPECT_EQ(b.Value(n), a.Value(n)) << n;
    EXPECT_EQ(b.Caption("Label89"), "Error: 2.1%");
    // Saved again, the file is the same byte for byte.
    EXPECT_EQ(SaveOf(*second.Wizard), saved);
}

TEST(SettingsFile, UnknownKeysAndSectionsAreKeptNamesMatchWithoutCase)
{
    TTempDir dir;
    WriteFile(dir.File("app.set"),
              "; kept comment\r\n[Setup]\r\nPort=888\r\n[START]\r\nTIMER0=1\r\nCustom=7\r\n[Mine]\r\nfoo=bar\r\n"
              "[usart]\r\nucrystal=13\r\n");
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    EXPECT_TRUE(w.Controls().Checked("CheckBox1"));
    EXPECT_EQ(w.Controls().Text("Ucrystal"), "16 MHz");
    const std::string saved = SaveOf(w);
    TIniFile ini = TIniFile::FromText(saved);
    EXPECT_EQ(ini.ReadString("Setup", "Port"), "888");
    EXPECT_EQ(ini.ReadString("start", "Custom"), "7");
    EXPECT_EQ(ini.ReadString("Mine", "foo"), "bar");
    EXPECT_EQ(ini.ReadString("start", "timer0"), "1");
    EXPECT_EQ(saved.rfind("; kept comment\r\n", 0), 0u);
    EXPECT_EQ(ini.ReadSections().size(), 20u); // 18 sections of the wizard and "Mine" ... plus "Setup"
}

TEST(SettingsFile, SaveSettingsOffLeavesTheFileAlone)
{
    TTempDir dir;
    WriteFile(dir.File("app.set"), "[start]\r\ntimer1=1\r\n");
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    Tick(w, "CheckBox1");
    w.Controls().SetChecked("SaveSettings", false);
    RunToFinish(w, dir.File("out.c"));
    ASSERT_EQ(w.ModalResult(), 1);
    EXPECT_EQ(ReadFile(dir.File("app.set")), "[start]\r\ntimer1=1\r\n");
}

TEST(SettingsFile, DefaultsEraseOnlyWhenTheWizardFinishes)
{
    TTempDir dir;
    {
        TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
        TAVRAPP& w = *run.Wizard;
        Tick(w, "Timer1");
        Tick(w, "CheckBox1");
        Choose(w, "Operation16", 1);
        RunToFinish(w, dir.File("out.c"));
        ASSERT_EQ(w.ModalResult(), 1);
    }
    const std::string before = ReadFile(dir.File("app.set"));

    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    TAVRAPP& w = *run.Wizard;
    EXPECT_TRUE(w.Controls().Checked("Timer1"));
    w.LoadDefaultsClick();
    EXPECT_FALSE(w.Controls().Checked("Timer1"));
    EXPECT_FALSE(w.Controls().Checked("CheckBox1"));
    EXPECT_EQ(w.Controls().Index("Operation16"), 1); // the Timer16 section survives
    EXPECT_EQ(ReadFile(dir.File("app.set")), before) << "not erased before Finish";

    // Cancelling the wizard now leaves the file as it was.
    w.CancelClick();
    EXPECT_EQ(ReadFile(dir.File("app.set")), before);

    // Finishing (without saving) erases the sections Defaults cleared.
    TWizardRun again = MakeWizard(devATmega16, dir.Path().string());
    again.Wizard->LoadDefaultsClick();
    again.Wizard->Controls().SetChecked("SaveSettings", false);
    RunToFinish(*again.Wizard, dir.File("out.c"));
    TIniFile ini(dir.File("app.set"));
    EXPECT_FALSE(ini.SectionExists("start"));
    EXPECT_TRUE(ini.SectionExists("Timer16"));
    EXPECT_EQ(ini.ReadString("Timer16", "operation16"), "1");
}

TEST(SettingsFile, BadValuesFallBackToDefaults)
{
    TTempDir dir;
    WriteFile(dir.File("app.set"), "[start]\r\nwdtPeriod=99\r\ntimer0=abc\r\n[Usart]\r\nUCrystal=-4\r\n[TWI]\r\nBitRate=x\r\n");
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string());
    const TWizardModel& m = run.Wizard->Controls();
    EXPECT_EQ(m.Index("WDTPeriod"), 7);
    EXPECT_FALSE(m.Checked("CheckBox1"));
    EXPECT_EQ(m.Index("Ucrystal"), 9);
    EXPECT_EQ(m.Value("bitRate"), 255);
}
