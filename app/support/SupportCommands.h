// The hidden Support menu of the main window: test images, the self-test of
// programmer and target, and a few service entries.
//
// Menu wiring (action name, caption, place):
//   RandomData1             "Random Data"                 Generate Test Files
//   PageFile                "Generate Paged Test File"    Generate Test Files (TImageFiles::PageFileUpdate)
//   FillWithXPagesofData1   "Fill With X Pages of Data"   Generate Test Files
//   EncodeFile1             "Encode File"                 Build Tools (does nothing)
//   Copydevicelisttoclipboard1 "Copy device list to clipboard."  Build Tools
//   Programming1            "Programming"                 Test Routines
//   NewZcommand1            "New 'Z' command"             Test Routines
//   USBconfig1              "USBconfig"                   the menu itself
#pragma once

#include <optional>
#include <string>

#include "app/support/TestPatterns.h"
#include "core/prog/Host.h"

class THexList;
class THexWindow;
class TISPProgrammer;
class TZarvoProject;

// What the Support commands need of the main window.
class TSupportFrame {
public:
    virtual ~TSupportFrame() = default;
    // The operation frame (a message after "!" only goes to the status log).
    virtual void StartOp(const std::string& msg, const std::string& hint) = 0;
    virtual void EndOp(const std::string& msg, const std::string& hint) = 0;
    virtual void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint) = 0;
    // A plain box with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // An error box with an OK button.
    virtual void ErrorMessage(const std::string& text) = 0;
    // An input box; none when the user cancelled.
    virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt) = 0;
    virtual TISPProgrammer* Programmer() const = 0;
    virtual TZarvoProject* CurrentProject() const = 0;
    virtual THexWindow* FlashView() const = 0;
    virtual THexWindow* EEPROMView() const = 0;
    // A question with Yes and No (No the default); true for Yes. "\r"
    // separates its lines.
    virtual bool WarningYesNo(const std::string& text) = 0;
    // The Device menu's Program Fuses command as a step of a running
    // operation: no status lines of its own, nothing in the status log.
    virtual void ProgramFusesQuietly() = 0;
    // The programmer chosen in the tool bar.
    virtual std::string UsbConnectionText() = 0;
    // The Flash (or EEPROM) image now holds test data, not its file.
    virtual void BufferHoldsTestData(bool eeprom) { (void)eeprom; }
    // Before Command puts test data into the Flash and/or EEPROM buffer:
    // Save, Discard or Cancel for each that holds edits no file holds;
    // false when the buffers are to stay as they are.
    virtual bool AskToSaveEdits(bool flash, bool eeprom, const std::string& command)
    {
        (void)flash, (void)eeprom, (void)command;
        return true;
    }
};

class TSupportCommands {
public:
    static constexpr const char* FillCaption = "Please enter number of bytes/pages to fill";
    static constexpr const char* FillPrompt =
        "Please enter a decimal number of bytes/pages to fill.  For mega devices it will expect pages";
    static constexpr const char* NotANumber = "Please enter a decimal numer";
    static constexpr int FuseTries = 500;
    static constexpr const char* SelfTestQuestion =
        "The self-test erases the target device and programs it with test data many times over, and writes "
        "the fuses shown on the Fuses tab 500 times.\rThe Flash and EEPROM buffers are replaced with test "
        "data.\r\rRun the self-test?";

    explicit TSupportCommands(TSupportFrame& frame) : FFrame(frame) {}

    void RandomData1Click();
    void PagedTestFile1Click();
    void FillWithXPagesofData1Click();
    void EncodeFile1Click() {}
    void Programming1Click();
    void NewZcommand1Click();
    void USBconfig1Click();

    // Each command that fills a buffer asks about its edits first; the
    // self-test asks once for all of its fills.

    // The random generator (tests seed it).
    TTestBytes& TestBytes() { return FBytes; }

private:
    // Random Data and Generate Paged Test File once asked.
    void FillRandom(TZarvoProject& project);
    void FillPaged(TZarvoProject& project);
    TISPProgrammer& NeedProgrammer() const;
    // Runs a verify; true when it passed, false when the target's memory
    // differed (the image then holds the failed bytes). Any other error
    // passes through.
    bool Verified(THexList& image, void (TISPProgrammer::*verify)(THexList&, bool), bool standalone);
    // An error box and the error line with the same text.
    void StageFailed(const std::string& text);

    TSupportFrame& FFrame;
    TTestBytes FBytes;
};
