// A simulated AVR in serial-programming mode. It is driven pin by pin (SCK,
// MOSI, RESET, power; MISO read back) or byte by byte, executes the 4-byte
// serial-programming instructions on its own memories and models what makes
// real targets hard: the ISP clock limit of its CPU clock, AND-only Flash
// programming, page buffers, busy time after writes during which
// instructions are lost, a bit slip at programming enable, no power.
//
// Personalities are written from the data sheets, independent of the
// program's device table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class VirtualClock;

// How the fuse and lock bits are reached.
enum class AvrFuseStyle {
    Mega,     // low AC A0 / 50 00, high AC A8 / 58 08, ext AC A4 / 50 08, lock AC E0..FF / 58 00
    Tiny12,   // fuse AC A0 / 50 00 (one byte), lock AC F9..FF (1111 1211) / 58 00 (xxxx x21x)
    AT90S,    // lock AC F9..FF (1111 1211), FSTRT AC BE/BF (1011 111F), read 58: 12Sx xxxF
};

struct AvrPersonality {
    std::string Name;
    std::array<uint8_t, 3> Signature{};
    uint32_t FlashSize = 0;      // bytes
    uint32_t FlashPageSize = 0;  // bytes; 0 = Flash written byte by byte
    uint32_t EEPROMSize = 0;     // bytes
    uint32_t EEPROMPageSize = 0; // bytes; 0 = no EEPROM page instructions
    bool EchoesProgEnable = true; // 0x53 comes back in the third byte of Programming Enable
    bool ExtendedAddress = false; // Load Extended Address Byte (Flash above 128 KB)
    AvrFuseStyle FuseStyle = AvrFuseStyle::Mega;
    bool HasHighFuse = true;
    bool HasExtFuse = true;
    // Factory values (unprogrammed bits 1).
    uint8_t LowFuse = 0xFF, HighFuse = 0xFF, ExtFuse = 0xFF, LockBits = 0xFF;
    // Bits of the extended fuse that do not exist (they read as 1).
    uint8_t ExtFuseUnused = 0x00;
    std::vector<uint8_t> Calibration;  // calibration bytes 0, 1, ...
    // Write and erase times in microseconds.
    uint32_t FlashWriteUs = 4500;
    uint32_t EEPROMWriteUs = 9000;
    uint32_t EraseUs = 9000;
    uint32_t FuseWriteUs = 4500;
    // What a read of the location being written gives while the write runs:
    // P1 in the first half, P2 in the second.
    uint8_t FlashPoll1 = 0xFF, FlashPoll2 = 0xFF;
    uint8_t EEPROMPoll1 = 0xFF, EEPROMPoll2 = 0xFF;
    double ClockHz = 1'000'000; // CPU clock with the factory fuses
};

// The hand-written personalities.
const AvrPersonality& PersonalityATmega128();
const AvrPersonality& PersonalityATmega2560();
const AvrPersonality& PersonalityATmega88();
const AvrPersonality& PersonalityATtiny12();
const AvrPersonality& PersonalityAT90S8535();
// By name (case-insensitive); nullptr when unknown.
const AvrPersonality* FindPersonality(const std::string& name);
std::vector<std::string> PersonalityNames();

class AvrSerialTarget {
public:
    AvrSerialTarget(const AvrPersonality& personality, VirtualClock& clock);

    // --- pins ---
    void SetPower(bool on);
    bool Powered() const { return FPowered; }
    // RESET low holds the CPU in reset, where the serial interface listens.
    void SetReset(bool level);
    bool Reset() const { return FReset; }
    // MOSI is sampled on the rising SCK edge; MISO changes after the falling edge.
    void SetSck(bool level);
    void SetMosi(bool level);
    // High when the target does not drive it (no power, RESET high).
    bool Miso() const;

    // --- byte level: eight SCK periods of 2 * halfPeriodNs each on the
    // virtual clock, MOSI set before each rising edge, MISO read at it ---
    uint8_t TransferByte(uint8_t value, uint64_t halfPeriodNs);
    // One extra SCK pulse (SCK must be low).
    void PulseSck(uint64_t halfPeriodNs);

    // --- faults ---
    // The next `times` entries into programming mode (RESET going low, or
    // power-up with RESET low) start bits out of step: the target counts
    // `bits` (1..7) clocks that the programmer never sent.
    void SetBitSlip(int bits, int times = 1);
    // A target clock (Hz); SCK high or low phases shorter than 2 CPU clocks
    // (3 at 12 MHz and above) garble the bit.
    void SetClockHz(double hz) { FClockHz = hz; }
    double ClockHz() const { return FClockHz; }
    // The fastest SCK (Hz) the target follows.
    double MaxSckHz() const;
    // Replace the signature the target reports.
    void SetSignature(std::array<uint8_t, 3> sig) { FSignature = sig; }
    // A worn-out chip: Chip Erase is accepted (and takes its time) but
    // leaves the memories and lock bits as they are.
    void SetEraseFails(bool fails) { FEraseFails = fails; }
    // A chip locked in mode 3 that still sends its memories' real bytes
    // when they are read (as some chips and models do) instead of 0xFF.
    void SetLockedReadsData(bool sends) { FLockedReadsData = sends; }

    // --- state ---
    const AvrPersonality& Personality() const { return FP; }
    bool ProgEnabled() const { return FEnabled; }
    std::vector<uint8_t>& Flash() { return FFlash; }
    std::vector<uint8_t>& EEPROM() { return FEEPROM; }
    uint8_t LowFuse() const { return FLowFuse; }
    uint8_t HighFuse() const { return FHighFuse; }
    uint8_t ExtFuse() const { return FExtFuse; }
    uint8_t LockBits() const { return FLock; }
    void SetLockBits(uint8_t v) { FLock = v; }
    // The lock modes of the data sheets: LB1 programmed (mode 2) refuses
    // every Flash and EEPROM write; LB1 and LB2 programmed (mode 3) also
    // read those memories as 0xFF (unless SetLockedReadsData), and an old
    // device (AT90S style) answers 00 01 02 for its signature. Chip Erase
    // clears them.
    bool WritesLocked() const;
    bool ReadsLocked() const;
    // True while a write or erase is still running.
    bool Busy() const;
    // Instructions executed, lost while busy, and garbled bits.
    uint64_t Executed() const { return FExecuted; }
    uint64_t Lost() const { return FLost; }
    uint64_t GarbledBits() const { return FGarbled; }
    uint64_t ChipErases() const { return FErases; }
    // Every complete 4-byte frame the target saw, in order (as received).
    std::vector<std::array<uint8_t, 4>> Frames;
    bool RecordFrames = true;

private:
    bool Active() const;
    void EnterReset();
    bool PhaseTooShort();
    void ByteComplete(uint8_t b);
    void FrameComplete();
    void Execute(const std::array<uint8_t, 4>& f);
    // The byte to shift out during the fourth byte of a read instruction,
    // decided after the third; -1 when the instruction reads nothing.
    int ReadResult(const std::array<uint8_t, 4>& f);
    void StartBusy(uint32_t us, int memory, uint32_t addr, uint32_t len);
    uint8_t PollValue(int memory, uint32_t addr, uint8_t settled) const;
    uint32_t FlashAddress(const std::array<uint8_t, 4>& f) const;
    uint32_t EEPROMAddress(const std::array<uint8_t, 4>& f) const;
    // Flash and EEPROM read as 0xFF: locked in mode 3, and not a chip that
    // sends its real bytes anyway (SetLockedReadsData).
    bool ReadsBlank() const;
    // LB1 and LB2 as FLock holds them (false = programmed).
    bool LockBit1() const;
    bool LockBit2() const;
    uint64_t Now() const;

    const AvrPersonality& FP;
    VirtualClock& FClock;
    std::array<uint8_t, 3> FSignature;
    double FClockHz;
    // pins
    bool FPowered = true;
    bool FReset = true;
    bool FSck = false;
    bool FMosi = false;
    uint64_t FLastEdgeNs = 0;
    // serial state
    bool FEnabled = false;
    bool FInFrame = false;       // locked to 4-byte frames (after AC 53)
    int FByteIndex = 0;          // bytes of the current frame received
    uint8_t FPrevByte = 0;
    int FBitCount = 0;           // bits of the current byte received
    uint8_t FInByte = 0;
    uint8_t FOutByte = 0xFF;     // byte being shifted out
    uint8_t FNextOut = 0xFF;     // byte to shift out after this one
    int FOutPos = 0;             // bits of FOutByte already shifted out
    bool FOutGarbled = false;
    bool FLostRead = false;
    std::array<uint8_t, 4> FFrame{};
    int FSlipBits = 0;
    int FSlipTimes = 0;
    // memories
    std::vector<uint8_t> FFlash, FEEPROM;
    std::vector<uint8_t> FFlashPage, FEEPROMPage;
    uint32_t FEEPROMLoaded = 0;
    uint8_t FLowFuse, FHighFuse, FExtFuse, FLock;
    uint8_t FExtAddr = 0;
    // busy state
    uint64_t FBusyUntilNs = 0;
    uint64_t FBusyStartNs = 0;
    int FBusyMemory = -1; // 0 Flash, 1 EEPROM, 2 fuses or erase
    uint32_t FBusyAddr = 0;
    uint32_t FBusyLen = 0;
    // counters
    uint64_t FExecuted = 0, FLost = 0, FGarbled = 0, FErases = 0;
    bool FEraseFails = false;
    bool FLockedReadsData = false;
};
