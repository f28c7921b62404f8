// Direct SPI on the parallel port: the PC clocks every bit of the AVR's
// serial programming interface on the port pins, and runs the AVR
// serial-programming instruction sequences over the virtual TransferByte.
// The USB driver derives from this class, replaces the link (TransferByte,
// Connect, EnsureProgMode ...) and keeps the fuse, lock-bit and calibration
// sequences.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/prog/SmartParallel.h"

class TDeviceOptions;
class TFuseOptions;

class TISPUpdate : public TSmartParallel {
public:
    // --- fields, after those of TSmartParallel ---
    bool ProgEnabled = false;
    bool WriteInProgress = false;

    TISPUpdate() = default;

    // --- the link ---
    bool Connect() override;
    void Disconnect() override;
    uint8_t TransferByte(uint8_t value, bool flag) override;
    void EnsureProgMode() override;
    void EraseDevice() override;
    void RunTarget() override;
    std::string FirmwareName() override { return {}; }
    // The bits go at a fixed rate, and every blank EEPROM byte is read
    // before it is skipped: no speed and no blank-skipping to set.
    TSetupFieldsUsed SetupFieldsUsed() const override;

    // --- instruction sequences ---
    void ProgramFlash(THexList& buffer) override;
    void ProgramEEPROM(THexList& buffer) override;
    void VerifyFlash(THexList& buffer, bool standalone) override;
    void VerifyEEPROM(THexList& buffer, bool standalone) override;
    void ReadFlash(THexList& buffer) override;
    void ReadEEPROM(THexList& buffer) override;
    std::string ReadSignature() override;
    void ProgramFuse(uint8_t value, bool extended) override;
    void ProgramHighFuse(uint8_t value) override;
    void ProgramLockBits(uint8_t value) override;
    uint8_t ReadFuse(bool extended) override;
    uint8_t ReadHighFuse() override;
    uint8_t ReadLockBits() override;
    uint8_t ReadCalibrationByte() override;
    std::string ReadCalibrationBytes(int count) override;

    // Template helpers, public for tests and for the USB driver.
    // Four two-character fields: "??" the data byte, "XX" sent as 0xFF, else two hex digits.
    // A template that is not eight characters of that form raises EISPException.
    uint8_t ExecuteReadTemplate(const std::string& templ);
    void ExecuteWriteTemplate(const std::string& templ, uint8_t value);

    // The bits a fuse read-back is compared on: positions where the read and
    // the write layout name the same bit (a letter, '0' or '1'); 0xFF when a
    // layout is missing or not eight characters.
    static uint8_t FuseCompareMask(const std::string& readLayout, const std::string& writeLayout);

protected:
    // One four-byte instruction; returns the byte received during the fourth.
    uint8_t Instruction(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    // Programming Enable; returns the byte received during the third byte
    // (0x53 from a target in step).
    uint8_t SendProgEnable();
    // One SCK pulse on the port, so that a target out of step moves by one bit.
    void PulseClock();

    uint8_t ReadFlashByte(uint32_t a);
    void WriteFlashByte(uint32_t a, uint8_t value);
    // data holds one page (FlashPageSize bytes); a is the page's byte address.
    void WriteFlashPage(const uint8_t* data, uint32_t a);
    void LoadExtendedAddress(uint8_t e);
    uint8_t ReadEEPROMByte(uint32_t a);
    void WriteEEPROMByte(uint32_t a, uint8_t value);
    // Data polling after a byte write: reads the byte at a back once a
    // millisecond, at most polls times, until it reads as value; when it
    // never does, the write fails ("<memory> write at XXXXh did not complete ...").
    void PollWrittenByte(const char* memory, uint8_t (TISPUpdate::*readBack)(uint32_t), uint32_t a, uint8_t value,
                         int polls);
    // Writes the record which (0 low, 1 extended, 2 high fuse, 3 lock byte)
    // of the device's option set and waits the fuse write time. Returns the
    // byte sent: value with the record's fixed bits applied.
    uint8_t WriteFuseRecord(int which, uint8_t value);
    // The byte to put into a fuse or lock write instruction: the bits that
    // the write layout fixes at '0' or '1' always win over value, since on
    // the old devices they are part of the instruction itself (a wrong one
    // turns a fuse write into a lock-bit write).
    static uint8_t FuseByteToSend(const TFuseOptions& rec, uint8_t value);
    // Logs a fuse byte written with record rec and read back ("bt=<bits>
    // fs=<bits>") and raises EVerifyError "<what>: Verification Failed" when
    // they differ in the bits both of rec's layouts place alike
    // (FuseCompareMask).
    void CheckFuseWrite(const TFuseOptions& rec, uint8_t value, uint8_t readBack, const std::string& what);
    // A precision delay of n units (one unit is a microsecond on any counter below 10 GHz).
    void DelayUnits(int n);

    // Marks byte a of buffer ps_verified when got is want, else ps_failed;
    // the first failure (errors still 0) goes to the status log as a
    // VerifyLine. errors counts the failures.
    void MarkVerified(THexList& buffer, int a, uint8_t got, uint8_t want, int& errors);
    // Compares read with buffer and marks each byte; logs the first mismatch.
    // Returns the number of differing bytes.
    int CompareAndMark(THexList& buffer, const std::vector<uint8_t>& read);
    // Reads the whole Flash with ReadFlash's progress into out.
    void ReadFlashInto(std::vector<uint8_t>& out);
    // What a failed verify advises: otherwise, or, when no byte of the image
    // that holds data read back right and the lock mode forbids writing or
    // reading, that mode (LockNoteOf); then OtherDeviceNote. The lock mode
    // is lockMode when the read told it (LockMode's numbers), else the lock
    // byte is read (LockMode).
    std::string VerifyAdvice(const THexList& buffer, const std::vector<uint8_t>& read, const std::string& otherwise,
                             std::optional<int> lockMode = std::nullopt);
    // "EEPROM Failed Verify- <errors> errors found  : <advice>", the advice
    // as VerifyAdvice gives it.
    [[noreturn]] void EEPROMVerifyFailed(int errors, const THexList& buffer, const std::vector<uint8_t>& read,
                                         std::optional<int> lockMode = std::nullopt);
    // "the lock bits forbid ... (Mode 2|3) - ..." for a lock mode (LockMode's
    // numbers); empty when it forbids neither (1) or is not known (0).
    static std::string LockNoteOf(int mode);
    // No address where the image holds data (not 0xFF) read back as the image.
    static bool NoDataReadBack(const THexList& buffer, const std::vector<uint8_t>& read);

    // How many programming-enable tries EnsureProgMode makes after the reset.
    int ProgEnableTries = 34;
    // Time a fuse or lock-byte write needs before the next instruction (the
    // AVRs' fuse write time is 4.5 ms at most).
    static constexpr uint32_t FuseWriteDelayMs = 10;
};
