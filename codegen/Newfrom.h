// TAVRAPP: the peripheral wizard "Application Builder" of Genrix, without a
// window. It holds the state of every control (TWizardModel), the page flow,
// the rules that keep related controls consistent, the baud-rate calculation
// and the settings file. The Qt dialog shows it; the generator reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codegen/WizardModel.h"

class TIniFile;

// Page indices of the wizard.
enum TWizardPage {
    pgStart = 0, pgTimer = 1, pgTimer8 = 2, pgTimer2 = 3, pgTimer2b = 4, pgTimer16 = 5,
    pgTimer16p2 = 6, pgInterrupts = 7, pgInterrupt2 = 8, pgUART = 9, pgUSART = 10, pgSPI = 11,
    pgTwoWire = 12, pgTimer3 = 13, pgA2D = 14, pgExtMem = 15, pgPortA = 16, pgPortB = 17,
    pgPortC = 18, pgPortD = 19, pgPortE = 20, pgFinal = 21, WizardPageCount = 22
};

// Device numbers of the selector.
enum : uint16_t { devATmega8515 = 7, devATmega8535 = 8, devATmega16 = 9 };

class TAVRAPP {
public:
    TAVRAPP();

    // Messages for the user ("Invalid Value  - Loading Default 0xFF", ...).
    std::function<void(const std::string&)> OnMessage;
    // Failures for the user (the settings file could not be read or
    // written) and choices that the output cannot follow as made; OnMessage
    // when not set.
    std::function<void(const std::string&)> OnWarning;
    // The save dialog: proposed file (full path) and default extension;
    // returns the chosen path, or nothing when the user cancels.
    std::function<std::optional<std::string>(const std::string& proposed, const std::string& ext)>
        OnSaveDialog;

    void SetOutputFile(const std::string& path);
    void SetOutputType(uint8_t type);
    void SetDevice(uint16_t number);
    void SetSettingsFile(const std::string& path);
    const std::string& GetOutputFile() const { return FOutputFile; }
    uint8_t GetOutputType() const { return FOutputType; }
    uint16_t GetDevice() const { return FDeviceNumber; }
    const std::string& GetSettingsFile() const { return FSettingsFile; }

    TWizardModel& Controls() { return FControls; }
    const TWizardModel& Controls() const { return FControls; }
    TWizardControl& operator[](const std::string& name) { return FControls[name]; }
    const TWizardControl& operator[](const std::string& name) const { return FControls[name]; }

    uint16_t UbrrValue() const { return FUbrrValue; }
    const std::string& ErrorText() const { return FErrorText; }
    // False when the last calculation found no usable divisor ("Not Possible",
    // or a crystal or baud-rate text that is not a number).
    bool BaudPossible() const { return FBaudPossible; }
    // Why the last calculation found no divisor, in words for the user (empty
    // when it found one): said when Next or Final refuses the rate.
    const std::string& BaudProblem() const { return FBaudProblem; }
    // The USART is set up as the clock master (not as a synchronous slave):
    // its baud rate is made from the crystal, so the divisor is written.
    bool UsartMakesBaudRate() const;
    // The frequency of the crystal on the USART page, in Hz: a list entry's
    // table value or a typed number of MHz; nothing when the text is neither.
    std::optional<double> CrystalHz() const;
    // The crystal's text as the generated file and the settings file write
    // it: a typed number with a decimal comma ("7,3728 MHz") has a point.
    std::string CrystalText() const;
    // "Double Transmission Rate" is ticked, but only normal speed reaches the
    // baud rate (double speed's divisor would be above 4095): the divisor and
    // the error are normal speed's, and the USART is set up for normal speed.
    bool NormalSpeedFallback() const { return FNormalSpeedFallback; }
    bool PageFlag(int index) const { return FPageFlags.at(static_cast<size_t>(index)); }

    // Run sequence: prepare (loads the settings), then activate.
    void showSettings();
    void FormActivate();

    // Page flow.
    int ActivePage() const { return FActivePage; }
    const std::string& NextCaption() const { return FNextCaption; }
    bool BackEnabled() const { return FBackEnabled; }
    void TheNextButtonClick();
    void TheBackButtonClick();
    void CancelClick() { FModalResult = 2; }
    // 0 while the wizard runs, 1 after Finish, 2 after Cancel.
    int ModalResult() const { return FModalResult; }

    // The user changed a control: the window has written the new state into
    // the model; this runs the control's click or change handler, if any.
    void UserClick(const std::string& name);
    void UserChange(const std::string& name);
    void LoadDefaultsClick();

    // Page initialisers by index (0..21).
    void InitPage(int page);

    // Settings file.
    void LoadWizardSettings();
    void SaveWizardSettings();
    void EraseWizardSettings();

    // Hex text of the Timer 2 compare value: four digits, or nothing when the
    // text is not one to four hex digits or does not fit the 8-bit register.
    static std::optional<std::string> CheckCompareValue(const std::string& text);
    // The Timer 2 compare value as four hex digits ("00FF" with a message
    // when the text is refused).
    std::string ParseCompareValue(const std::string& text) const;

    // Device-dependent texts.
    bool Is8515() const { return FDeviceNumber == devATmega8515; }
    // Top of the device's internal SRAM: the stack pointer's default.
    uint16_t RamEnd() const { return Is8515() || FDeviceNumber == devATmega8535 ? 0x025F : 0x045F; }

    // A pin that a chosen peripheral drives, so that it must be an output.
    struct TDrivenPin {
        char Port;        // 'A'..'E'
        int Pin;          // 0..7
        const char* Name; // "OC0", "TXD", "MOSI", ...
    };
    // Every pin the current choices drive: the output-compare pins of the
    // timers with an output action, the USART's TxD while it transmits (and
    // XCK as synchronous master while it runs), and, with SPI enabled, the
    // master's MOSI, SCK and SS (unless the user made SS an input) or the
    // slave's MISO.
    std::vector<TDrivenPin> DrivenPins() const;
    // The same for one port: bit n set for pin n.
    uint8_t DrivenMask(char port) const;
    // Flash size of the device, in words.
    uint16_t FlashWords() const;
    // Boot reset address (words) of "Boot Size" item i on this device.
    uint16_t BootResetAddress(int bootSizeItem) const;
    // The linker option that places a C program at the chosen boot reset
    // address ("-Wl,--section-start=.text=0x3800"), for "Reset BRA, I. V. BRA".
    std::string BootLinkOption() const;

    // Handlers (public so that tests can drive them as a click would).
    void CorAssemblerClick();
    void WDTEnableClick();
    void SRamAccessClick();
    void DevicesClick();
    void sourceT8Click();
    void T8operationClick();
    void T8outputPinClick();
    void T8pwmOutClick();
    void Source16Click();
    void InputCapture16Click();
    void useACpin16Click();
    void Operation16Click();
    void waveforms16Change();
    void ctc16Change();
    void Interrupt1Click();
    void Interrupt2Click();
    void Interrupt12Click();
    void interrupt18Click();
    void IntVectorsClick();
    void AnaDisableClick();
    void outCompareT2Click();
    void SectorLimitsChange();
    void UbaudrateChange();
    void UmodeSelectClick();
    void UClockSourceClick();
    void spi3Click();
    void PinClick(const std::string& dirBox);

    // The boxes of pin n of port p ('A'..'E'): its direction, its pull-up
    // (as an input) and its initial value (as an output).
    static std::string DirBox(char port, int pin);
    static std::string PullBox(char port, int pin);
    static std::string InitBox(char port, int pin);

private:
    void BuildControls();
    void ShowPage(int page);
    void Finish();
    void Message(const std::string& text) const;
    void Warn(const std::string& text) const;
    // What C output does with a vector choice that places the reset or the
    // vectors in the boot section: the note shown under the choice while it stands, and
    // the warning a click that makes it gives. Both empty for assembler
    // output and for the other choices.
    struct TVectorAdvice {
        std::string Note;
        std::string Warning;
    };
    TVectorAdvice VectorAdvice() const;
    // Shows the note under the vector choice (hidden when there is none).
    void VectorNote();
    // The user made a vector choice, or the output type, that C output
    // cannot follow as chosen: says what the C file does instead.
    void WarnVectorChoice() const;
    // Number boxes of a page that are empty or whose value does not fit: message, false.
    bool CheckNumberBoxes(int page);
    // The USART's baud rate cannot be made while the divisor is needed: message, false.
    bool BaudRateAccepted() const;
    // Timer 2's compare box holding a value the register cannot take: message, false.
    bool CompareBoxAccepted() const;
    void LoadFrom(const TIniFile& ini);
    void SaveTo(TIniFile& ini) const;
    static void EraseSectionsOf(TIniFile& ini);
    std::string FolderOf(const std::string& path) const;

    void InitStartPage();
    void InitTimerPage();
    void InitTimer8Page();
    void InitTimer2Page();
    void InitTimer16Page();
    void InitTimer16p2Page();
    void InitInterruptsPage();
    void InitInterrupt2Page();
    void InitUsartPage();
    void InitSpiPage();
    void InitTimer3Page();
    void InitExtMemPage();
    void InitPortAPage();
    void InitPortBPage();
    void InitPortCPage();
    void InitPortDPage();
    void InitPortEPage();
    void InitFinalPage();

    void PinInUse(char port, int pin, const std::string& caption, bool output);
    void PortDefaults(char port);
    // PinClick for every pin of the port, its top pin first.
    void PinClicks(char port);
    // SPI is chosen and enabled: it owns pins 4 to 7 of port B.
    bool SpiOn() const;
    // SPI is chosen and enabled as master.
    bool SpiMaster() const;
    // The USART is chosen with its receiver or transmitter enabled (XCK runs).
    bool UsartOn() const;
    // An editable list's text, with the entry it names chosen (-1 for none).
    void SetListText(const std::string& name, const std::string& text);

    TWizardModel FControls;
    uint8_t FOutputType = 2;
    uint16_t FDeviceNumber = devATmega16;
    std::string FOutputFile;
    std::string FOutputFolder;
    std::string FSettingsFile;
    uint16_t FUbrrValue = 0;
    std::string FErrorText;
    bool FBaudPossible = true;
    std::string FBaudProblem;
    bool FNormalSpeedFallback = false;
    bool FLoading = false; // the settings file's choices are being put in
    std::array<bool, 26> FPageFlags{};
    int FActivePage = 0;
    std::string FNextCaption = "&Next";
    bool FBackEnabled = false;
    int FModalResult = 0;
    int FSetupPort = 0;
    bool FStackPointerChosen = false; // the user's stack pointer, not the device's entry
    bool FDefaultsPending = false; // Defaults pressed: erase the sections when finishing
};
