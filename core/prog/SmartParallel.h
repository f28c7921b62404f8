// The intelligent programmer on the parallel port: a programmer with its own
// microcontroller, reached over six port lines with a handshaked bit-serial
// byte protocol (one-letter commands, '*' echoes, replies ending in CR or in
// '?' and an error letter). Also the driver-wide settings that every
// programmer driver and the setup dialog share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/prog/Hardware.h"

class TDeviceOptions;
class TFuseOptions;

// --- driver-wide state, one for the program ---
// Which programmer connected last: 0 none yet, 2 the intelligent parallel-port
// programmer, 5 the USB programmer.
extern int32_t ProgrammerKind;
// Programming speed 0 (fastest) to 7 (key SCKSLOWDOWN).
extern uint8_t SpeedIndex;
// Reset delay in milliseconds (key RESETDELAY).
extern uint16_t ResetDelay;
// EEPROM writes and verifies skip 0xFF data (key PARTIALWRITE).
extern bool PartialWrite;
// The USB programmer's latency value (key USBLATENCY).
extern int32_t UsbLatency;
// Serial numbers of the USB programmers found (indexes 0 to 126); never cleared.
extern std::array<std::string, 127> UsbSerials;

// ETargetNotFound's message when the target does not answer, for every
// programmer of this family.
inline constexpr const char* TargetNotRespondingText =
    "Your target device is not responding, check power, connections & clock settings";

// The firmware version the software expects of the intelligent programmer.
inline constexpr uint16_t ExpectedFirmwareVersion = 0x0364;

// The silent abort: an operation the user cancelled; the application's
// exception handler shows nothing for it (ShowOptions raises it on Cancel).
class EAbort : public Exception {
public:
    explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// The link to the intelligent programmer failed (time-out or garbled
// handshake). Programming mode recovers from one of these by reconnecting.
class ELinkError : public EISPException {
public:
    using EISPException::EISPException;
};

// The target answers with the signature of another device than the one
// selected, also after programming mode was entered once more.
class ESignatureMismatch : public EISPException {
public:
    ESignatureMismatch(std::string message, std::string hardwareName, std::string signature)
        : EISPException(std::move(message), std::move(hardwareName)), Signature(std::move(signature)) {}
    std::string Signature;
};

// The setup dialog's settings that a programmer takes back and uses; the
// dialog shows the others disabled, with a note that this programmer does
// not use them. The delays and the connection every programmer uses.
struct TSetupFieldsUsed {
    bool ResetDelay = true;   // "Brown Out Reset Delay"
    bool Speed = true;        // "Programmer ISP Speed"
    bool AutoSpeed = true;    // "Auto Speed Set" (a View toggle)
    bool PartialWrite = true; // "Skip FF's in EEPROM Writes"
    bool UsbLatency = true;   // "USB Latency Delay"
    bool AutoTarget = true;   // "Auto Target Detect" (a View toggle)
};

// What the setup dialog ("ISP Configuration") is given and gives back. The
// dialog shapes itself by ProgrammerKind.
struct TSetupDialogData {
    // given (AddPort, Setup)
    std::vector<std::string> Ports; // "LPT1", "LPT2" ... (parallel programmer)
    const TDevice* Device = nullptr; // its FlashDelay and EEPROMDelay stand for an override of 0
    uint16_t PortIndex = 0;
    uint8_t SpeedIndex = 0;
    uint8_t FlashTime = 0;
    uint8_t EEPROMTime = 0;
    uint16_t ResetDelay = 0;
    bool PartialWrite = true;
    bool PowerOn = false;
    bool PowerOutputAvailable = false;
    int32_t PowerDelay = 250;
    TSetupFieldsUsed Used;
    std::string ProgrammerName; // the programmer type, for the note on unused settings
    // given back when the dialog was closed with Ok (GetPortIndex, GetSpeedIndex ...);
    // FlashTime and EEPROMTime come back 0 when they hold the device's own delay.
    std::string USBLatencyText;      // the USBLatency field's text
    bool PowerVisible = false;       // outputPower shown
    bool PowerEnabledChosen = false; // its item "Enabled" chosen
    bool PowerDelayVisible = false;  // powerDelay shown
    bool LatencyChanged = false;     // FLatencyChanged
    bool PowerChanged = false;       // FPowerChanged
};
// Shows the dialog modally; true when it was closed with Ok.
using TSetupDialogRunner = std::function<bool(TSetupDialogData&)>;
// The application installs the dialog; without one ShowOptions changes nothing.
void InstallSetupDialog(TSetupDialogRunner runner);
const TSetupDialogRunner& SetupDialogRunner();

// The programmer information report: the firmware revision text and the
// report lines ("Additional Information").
struct TStatusReport {
    std::string Firmware;
    std::vector<std::string> Lines;
};
// Shows the information dialog ("ISP Information") modally.
using TInfoDialogRunner = std::function<void(const std::string& softwareRevision, const TStatusReport& report)>;
void InstallInfoDialog(TInfoDialogRunner runner);
const TInfoDialogRunner& InfoDialogRunner();
// The report as the information dialog copies it to the clipboard: the
// heading lines and the report lines, each ended by CR LF.
std::string InformationText(const std::string& softwareRevision, const std::string& firmwareRevision,
                            const std::vector<std::string>& lines);

class TSmartParallel : public TISPProgrammer {
public:
    // --- fields, after those of TISPProgrammer ---
    bool InProgMode = false;
    uint8_t SavedECR = 0;
    int32_t DataOutPin = 16;
    int32_t ClockPin = 14;
    int32_t AckPin = 10;
    int32_t DataInPin = 11;
    int32_t SelectPin = 17;
    int32_t ResetPin = 1;
    int32_t PollLimit = 500000;
    uint16_t PortIndex = 0;
    uint8_t FlashTimeOverride = 0;
    uint8_t EEPROMTimeOverride = 0;

    // Create: StatusAvailable and OptionsAvailable true, pins 16, 14, 10, 11,
    // 17, 1, overrides 0, ResetDelay 20.
    TSmartParallel();

    // --- TISPProgrammer operations of the link ---
    bool Connect() override;
    void Disconnect() override;
    void LeaveProgMode() override;
    void ReadProgrammerID(std::string& id) override;
    void CheckFirmware() override;
    void SaveECR() override;
    void RestoreECR() override;
    void ProbeECR() override;
    void LoadSettings() override;
    void SaveSettings() override;

    // --- TISPProgrammer operations of the programmer ---
    void ProgramFlash(THexList& buffer) override;
    void ProgramEEPROM(THexList& buffer) override;
    void VerifyFlash(THexList& buffer, bool standalone) override;
    void VerifyEEPROM(THexList& buffer, bool standalone) override;
    void ReadFlash(THexList& buffer) override;
    void ReadEEPROM(THexList& buffer) override;
    void EraseDevice() override;
    std::string ReadSignature() override;
    std::string FirmwareName() override { return "corvane"; }
    void ShowOptions() override;
    void ProgramFuse(uint8_t value, bool extended) override;
    void ProgramHighFuse(uint8_t value) override;
    void ProgramLockBits(uint8_t value) override;
    uint8_t ReadHighFuse() override;
    uint8_t ReadFuse(bool extended) override;
    uint8_t ReadLockBits() override;
    void RunTarget() override;
    void ShowStatus(const std::string& softwareVersion) override;
    uint8_t ReadCalibrationByte() override;
    std::string ReadCalibrationBytes(int count) override;
    // The main window detects the target after connecting: programming mode
    // and the signature read, whichever device it belongs to.
    std::string DetectDevice() override;

    // The information report ShowStatus shows.
    TStatusReport StatusReport();

    // --- own virtual operations, in slot order ---
    virtual void EnterProgMode();
    // command 0 sends no command letter.
    virtual void ReadString(char command, int count, std::string& text);
    // Fills buffer[offset .. offset+count-1]; buffer must hold them.
    virtual void ReadBlock(uint8_t* buffer, char command, int offset, int count);
    virtual uint8_t ReceiveByte();
    virtual void SendByte(uint8_t value);
    virtual void SendCommand(char letter);
    // True when the programmer has a byte to send.
    virtual bool WaitReady();
    virtual void ReadResponse();
    virtual uint16_t ExpectedFirmware();
    virtual void ExpectedID(std::string& id);
    virtual void ReservedSmart();
    virtual void EnsureProgMode();
    virtual void SendDeviceParameters(bool fixedSpeed);

    // --- not virtual ---
    void SetAddress(int addr);
    void SetExtendedAddress(uint8_t value);
    void SetDataOutPin(int32_t pin) { DataOutPin = pin; }
    void SetClockPin(int32_t pin) { ClockPin = pin; }
    void SetAckPin(int32_t pin) { AckPin = pin; }
    void SetDataInPin(int32_t pin) { DataInPin = pin; }
    void SetSelectPin(int32_t pin) { SelectPin = pin; }
    void SetResetPin(int32_t pin) { ResetPin = pin; }
    void SetPollLimit(int32_t limit) { PollLimit = limit; }

    // The speed code of the 'O' command for a speed index.
    static uint8_t SpeedCode(uint8_t speedIndex);
    // The bytes of an SPI command template: "??" is value, "XX" 0xFF (a bit
    // of no meaning reads as unprogrammed), else two hex digits. A template
    // that is not eight characters of that form raises EISPException.
    static std::array<uint8_t, 4> TemplateBytes(const std::string& templ, uint8_t value, int* dataIndex = nullptr);

protected:
    // The selected device; raises EISPException when none is set.
    const TDevice& Dev() const;
    // The option set for this programmer type's Modes; raises when the device has none.
    const TDeviceOptions& Options() const;
    bool HasFeature(uint32_t mask) const;
    // Two upper-case hex digits; an address as at least four.
    static std::string Hex2(uint8_t b);
    static std::string HexAddress(uint32_t a);
    // "Verify Failed at XXXXh: Read XXh - Should have been XXh"
    static std::string VerifyLine(uint32_t addr, uint8_t readValue, uint8_t wanted);
    // A write the chip did not take: "<memory>: Programming Failed at 0x<address>
    // - the chip did not take the write (are its lock bits set?)"; without an
    // address when the programmer does not say where. Both failures end with
    // OtherDeviceNote.
    [[noreturn]] void WriteNotTaken(const std::string& memory, std::optional<uint32_t> a);
    // A written location that reads back neither busy nor the value written.
    [[noreturn]] void WriteReadWrong(const std::string& memory, uint32_t a, uint8_t readValue, uint8_t written);
    // WriteNotTaken when the location still reads busy, else WriteReadWrong.
    [[noreturn]] void WriteFailed(const std::string& memory, uint32_t a, uint8_t readValue, uint8_t written);
    // With the signature check off (no different-device prompt), a refused
    // write or a failed verify may come from another device than the one
    // selected: the signature is read, and when it is another known
    // device's, " - the chip reads <signature> (<name>); <selected> is
    // selected". Empty otherwise, also when the signature cannot be read.
    std::string OtherDeviceNote();
    // The lock mode the lock byte reads now: 3 (LB1 and LB2 programmed), 2
    // (LB1), 1 (neither); 0 when the device's lock byte cannot be read or
    // its layout does not place LB1 and LB2.
    int LockMode();
    // The lock byte LockMode reads, or nullptr when it tells no mode.
    const TFuseOptions* LockModeRecord() const;
    // The lock mode (LockMode's 1 to 3) that lock, a byte read through the
    // record LockModeRecord gives, shows.
    static int LockModeOf(const TFuseOptions& record, uint8_t lock);
    // A read that gave nothing but 0xFF from a chip whose lock bits forbid
    // reading fails (ReadForbidden). The lock byte is read only when every
    // byte read is 0xFF.
    void CheckReadNotLocked(const std::string& memory, const std::vector<uint8_t>& read);
    // "<memory>: Read Failed - the lock bits forbid reading (Mode 3) - Erase
    // the device to clear them".
    [[noreturn]] void ReadForbidden(const std::string& memory);
    // Logs a lock byte written (sent) and read back ("bt=<bits> fs=<bits>")
    // and raises EVerifyError when a lock bit reads otherwise than written,
    // each bit compared where the read layout places it; when a bit was to
    // go back to 1, EISPException saying that only a Chip Erase does that.
    void CheckLockWrite(const TFuseOptions& rec, uint8_t sent, uint8_t readBack);
    // What a location reads while the target still writes it: 0xFF, and on
    // the old devices the values their polling cannot confirm (ValueSet).
    bool BusyAnswer(uint8_t value) const;
    // Reads a location just written back (readBack), once more after waitMs
    // when it still reads busy; WriteFailed when it does not hold written.
    void ConfirmWrite(const std::string& memory, uint32_t a, uint8_t written, uint32_t waitMs,
                      const std::function<uint8_t()>& readBack);

    // "ISP timed out: try a different programming speed in setup"
    [[noreturn]] void TimeoutError() const;
    // "Communications with ISP failed during this operation"
    [[noreturn]] void CommError() const;
    // The pin helpers go through LPTDriver; a missing driver reads low and ignores writes.
    bool Pin(int pin) const;
    void SetPinLevel(int pin, bool level) const;
    // Waits ms milliseconds on the clock.
    static void WaitMs(uint32_t ms);
    // The settings every programmer of this family keeps alike; Settings must
    // be set. ReadViewToggles reads the main window's switches stored with
    // the programmer (USBlatencydlg to SIGCHECK). WriteSharedSettings writes
    // BASEPORT to POWERON in that order, powerOn under POWERON.
    void ReadViewToggles();
    void WriteSharedSettings(bool powerOn);

    // Reads the whole Flash in 'b' chunks (with progress and the address
    // switches at 64 KiB and 128 KiB boundaries) and hands each chunk on.
    void ReadFlashChunks(const std::function<void(int addr, const uint8_t* data, int count)>& chunk);
    // Reads the whole EEPROM in 'g' blocks; hands on the bytes that lie in buffer.
    void ReadEEPROMBlocks(THexList& buffer, const std::function<void(int addr, uint8_t value)>& byte);
    // The fuse record which (0 low, 1 extended, 2 high fuse, 3 lock byte) of
    // the device's option set; FindFuseRecord gives nullptr when it has none,
    // FuseRecord raises.
    const TFuseOptions* FindFuseRecord(int which) const;
    const TFuseOptions& FuseRecord(int which) const;
    // Writes fuse record which and reads it back; failText when they differ.
    void WriteFuse(int which, uint8_t value, const char* failText);
    uint8_t ReadFuseByte(int which);
    // What the setup dialog is given: the settings, the device, the power
    // options and the settings this programmer uses.
    TSetupDialogData SetupDialogData(bool powerOn, bool powerOutputAvailable, int32_t powerDelay) const;
    // The intelligent programmer takes the delays, the reset delay, the
    // speed and the blank-skipping; it has no automatic speed or target
    // detection and no USB side.
    virtual TSetupFieldsUsed SetupFieldsUsed() const;
    // The reply to a Flash or EEPROM write; the programmer's verify error
    // ('?' 'V') names the memory and, where known, the address written.
    void WriteResponse(const char* memory, std::optional<uint32_t> a);
    // A command that answers one byte, framed by the fixed speed.
    uint8_t ReadOneByte(char command);
};
