// The intelligent programmer on the parallel port: a programmer with its own
// microcontroller, reached over six port lines with a handshaked bit-serial
// byte protocol (one-letter commands, '*' echoes, replies ending in CR or in
// '?' and an error letter). Also the driver-wide settings that every
// programmer driver and the setup dialog share.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/prog/Hardware.h"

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

protected:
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
};
