// The USB programmer: an FT2232 (channel A) in MPSSE mode whose serial engine
// clocks the AVR's SPI lines and whose GPIO bytes drive the target's RESET,
// a release line, the target-power switch, a busy and a target line, and
// sense the target's supply.
//
// Low byte (ADBUS): 0 SCK, 1 MOSI, 2 MISO / supply sense (1 = no voltage),
// 4 RESET (low = held), 5 release line. High byte (ACBUS): 1 power (high =
// the programmer powers the target), 2 busy (low during a block transfer),
// 3 target (low while the target is powered or held by the programmer).
//
// Transfers are batched: each block (an instruction stream with the busy
// line pulses around it) goes out in one USB write, ends in send-immediate
// only when an answer is needed, and its answer (exactly the bytes the
// block makes the chip send) comes back in one read. A block clocks at most
// a quarter of a second of SPI bits, whatever the SCK rate, and its
// time-outs grow with its bit time. Writes wait for the target's write time
// by clocking polls of the location being written in the same block, so
// that several bytes or pages go in one transfer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/prog/ISPUpdate.h"
#include "core/usb/FtdiLink.h"

// --- unit state (one for the program) ---
// The low byte's value while programming: MOSI high, everything else low.
inline constexpr uint8_t LowValue = 0x02;
// Directions of the low and high byte, set by ReinitTarget.
extern uint8_t LowDirection;
extern uint8_t HighDirection;
// The default USB latency (key USBLATENCY).
inline constexpr int32_t DefaultLatency = 2;

// The advice that goes with a missing or failing programmer.
inline constexpr const char* UsbDriverAdvice =
    "Please plug in your programmer, or refer to the usb driver troubleshooting guide on the install CD";

// The setup dialog ("ISP Configuration") is the one all programmer drivers
// share (TSetupDialogData, InstallSetupDialog).

class TPendixD;

// SPI instructions gathered into MPSSE blocks sized by their bit time: a
// block is sent once it holds TransferBudgetUs of SPI clocking (at least
// one instruction). Instructions that read have their answers collected in
// Answers, in order.
class TIspBatch {
public:
    static constexpr uint64_t TransferBudgetUs = 250'000;
    static constexpr size_t NoAnswer = size_t(-1);

    explicit TIspBatch(TPendixD& programmer);
    // Adds one 4-byte instruction; with read, returns where the fourth byte
    // of its answer will be in Answers, else NoAnswer.
    size_t Add(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool read);
    // Adds reads of (a, b, c) that clock for at least us microseconds (at
    // least one); returns where the answer of the last one will be.
    size_t Poll(uint8_t a, uint8_t b, uint8_t c, uint64_t us);
    // The block being gathered has room for instructions clocking bits more.
    bool Fits(uint64_t bits) const;
    // The reads Poll adds for us microseconds.
    uint64_t PollCount(uint64_t us) const;
    // Sends the block being gathered (nothing when it is empty).
    void Flush();
    // Called after every block sent, also by an automatic split.
    std::function<void()> AfterTransfer;
    std::vector<uint8_t> Answers;

private:
    // SPI bits of one block at the present clock (one instruction at least).
    uint64_t BudgetBits() const;

    TPendixD& P;
    std::vector<uint8_t> FCommands;
    size_t FAnswers = 0;
    uint64_t FBits = 0;
    int FOp = -1;          // the clocking command being extended
    size_t FLengthAt = 0;  // where its length bytes are
    size_t FLength = 0;
};

class TPendixD : public TISPUpdate {
    friend class TIspBatch;

public:
    // --- fields, after those of TISPUpdate ---
    uint32_t ClockDivisor = 8000;
    uint8_t PowerBit = 1;
    uint8_t BusyBit = 2;
    uint8_t TargetBit = 3;
    bool PowerCapable = false;
    bool TargetPower = false;
    bool Connected = false;
    int32_t PowerTime = 250;
    bool JustReset = false;
    std::vector<uint8_t> EEPROMPage;  // the EEPROM page being written
    bool LinesReleased = false;
    // The device the last different-device prompt offered, and the signature
    // read. The prompt runs inside an operation; the application switches
    // to this device after the operation has ended, when the user said Yes.
    std::string OfferedDeviceName;
    std::string OfferedSignature;
    // The serial number of the programmer in use (key USBSERIAL, with its
    // place in the list under BASEPORT); empty before one was opened.
    std::string SelectedSerial;

    // Takes its link from CreateFtdiLink() (libftdi1, or the simulator).
    TPendixD();
    explicit TPendixD(std::unique_ptr<TFtdiLink> link);
    ~TPendixD() override;

    // --- the link ---
    // Opens the programmer the user has just picked in the programmer list,
    // else the one in use (SelectedSerial). When that one is not attached,
    // the only programmer there is is opened, with a line in the status log;
    // with several, none is opened and the user is asked to choose. With
    // none in use yet: the place an older edition's settings name, else the
    // only programmer there is. A pick that fails leaves the programmer in
    // use as it was, shown in the list, and the failure names it.
    bool Connect() override;
    void ReinitTarget() override;
    void Disconnect() override;
    uint8_t TransferByte(uint8_t value, bool flag) override;
    void SetSpeed(uint8_t index, bool apply) override;
    void ReleaseLines() override;
    void RestoreLines() override;

    // --- operations ---
    void EnsureProgMode() override;
    void EraseDevice() override;
    std::string ReadSignature() override;
    void ProgramEEPROM(THexList& buffer) override;
    void ReadEEPROM(THexList& buffer) override;
    void VerifyEEPROM(THexList& buffer, bool standalone) override;
    void ProgramFlash(THexList& buffer) override;
    void ReadFlash(THexList& buffer) override;
    void VerifyFlash(THexList& buffer, bool standalone) override;
    void ProgramFuse(uint8_t value, bool extended) override;
    void ProgramHighFuse(uint8_t value) override;
    void ProgramLockBits(uint8_t value) override;
    // The calibration bytes go into an image as the selected device's: they
    // are read only from a chip that passed the chip gate.
    uint8_t ReadCalibrationByte() override;
    std::string ReadCalibrationBytes(int count) override;
    void RunTarget() override;
    void Reserved48() override {}
    std::string DetectDevice() override;
    void LoadSettings() override;
    void SaveSettings() override;
    void ShowOptions() override;
    // Everything but the reset delay: the target's reset is timed by the link.
    TSetupFieldsUsed SetupFieldsUsed() const override;

    // --- transfer and line primitives ---
    // Clocks count bytes out and in at the same time; returns what came in.
    std::vector<uint8_t> Exchange(const uint8_t* data, size_t count);
    // Clocks count bytes out, then one byte in (two with twoBytes); returns the first.
    uint8_t SendThenRead(const uint8_t* data, size_t count, bool twoBytes);
    void BusyLineLow();
    void BusyLineHigh();
    void TargetLineLow();
    void TargetLineHigh();
    void PowerLineOn();
    void PowerLineOff();
    void ClockLineHigh();
    void ClockLineLow();

    // The MPSSE divisor of a speed index (8000 for any index above 7).
    static uint32_t DivisorForSpeed(uint8_t index);
    // The high byte as last driven (kept here, never read back from the chip).
    uint8_t HighValue() const { return FHighValue; }
    TFtdiLink& Link() { return *FLink; }

protected:
    // Raises the errors of a link call as EISPException; a failed transfer
    // closes the link, since the programmer is gone or out of step.
    void LinkWrite(const std::vector<uint8_t>& bytes);
    // Writes bytes and reads the answerCount bytes they make the chip send.
    std::vector<uint8_t> LinkTransfer(const std::vector<uint8_t>& bytes, size_t answerCount);
    [[noreturn]] void LinkFailed(const EFtdiError& e, const std::string& what);
    // The latency timer value of the USBLATENCY setting (1 to 255), and
    // setting the chip's latency timer (its errors as LinkWrite's).
    uint8_t LinkLatency() const;
    void SetLinkLatency(uint8_t ms);
    void SendHigh();
    // Sets one line of the high byte to level and drives the byte.
    void SetHighLine(uint8_t bit, bool level);
    static void WaitMs(uint32_t ms);
    // Wait that a write of bits SPI bits sent just now still needs on the engine.
    uint64_t SpiMicroseconds(size_t bits) const;
    // SPI bits the clock runs in us microseconds.
    uint64_t SpiBits(uint64_t us) const;
    // Sends MPSSE commands clocking bits SPI bits as one block (busy line
    // low around them) and returns the answerCount bytes they produce.
    std::vector<uint8_t> RunBlock(const std::vector<uint8_t>& commands, size_t answerCount, uint64_t bits);
    // LinkTransfer of bytes that clock us microseconds of SPI, with time-outs
    // that cover that and the clocking still queued before it (blocks sent
    // without an answer); an answer ends the queue.
    std::vector<uint8_t> ClockedTransfer(const std::vector<uint8_t>& bytes, size_t answerCount, uint64_t us);

    // The common start, which leaves the chip in programming mode. A write
    // (and a calibration read) passes the chip gate, once per chip scope,
    // and stops at an Abort confirmed before it; a read detects the chip
    // unless an auto-program run did.
    void StartOperation(bool writing, TChipWrite write = TChipWrite::Write);
    // The detection: the signature, with the speed search and the
    // questions about another or an unknown device; what it found is
    // reported to the chip gate (ChipDetected). Empty for a locked old
    // device, whose memories read as nothing of theirs until it is erased.
    std::string Detect();
    std::string ReadDetectedSignature();
    // The last detection found a locked old device (00 01 02), and no erase
    // has cleared its lock bits since.
    bool FFoundLocked = false;
    // Connects again within an operation: to the programmer in use only
    // (never to another one, nor to the list's choice).
    bool Reconnect();
    // Appends one four-byte instruction to a stream.
    static void Put(std::vector<uint8_t>& s, uint8_t a, uint8_t b, uint8_t c, uint8_t d);

    // The writes add their instructions to a batch.
    void WriteEEPROMByte(TIspBatch& batch, uint32_t a, uint8_t value);
    void WriteEEPROMPage(TIspBatch& batch, uint32_t a, const std::vector<uint8_t>& page);
    void WriteFlashPage(TIspBatch& batch, const std::vector<uint8_t>& data, uint32_t a);
    // One write (an EEPROM byte or page, a Flash page) and the location its
    // poll reads: the first byte of it that holds data.
    struct TWriteUnit {
        uint32_t Address = 0;        // where the write starts
        uint32_t At = 0;             // the location polled (what a failure names)
        uint8_t Expected = 0xFF;     // what the poll reads there once the write is done; 0xFF: nothing to tell
        std::array<uint8_t, 3> Poll{}; // the read instruction of the polled location
        int Extended = -1;           // the extended address byte the unit needs; -1: none
        uint32_t Writes = 1;         // the instructions of the write (a page's loads and its write)
    };
    static TWriteUnit FlashUnit(uint32_t a, const std::vector<uint8_t>& data, bool extended);
    static TWriteUnit EEPROMUnit(uint32_t a, const std::vector<uint8_t>& data, bool paged);
    // Writes units in batches, each write followed by reads of its polled
    // location for the write time; a batch takes the units that fit in one
    // block whole (at least one). After each transfer, a unit whose last
    // poll reads busy is read once more after another write time (doubled
    // on every try): done by
    // then, it was slow, and the units after it (sent while it was busy)
    // are written again; still busy, the chip refused it: it is written
    // again, at most WriteRetries times, then the operation fails
    // (WriteNotTaken). A poll that reads neither busy nor the value fails at
    // once (WriteReadWrong).
    static constexpr int WriteRetries = 3;
    void WriteUnits(const char* memory, const std::vector<TWriteUnit>& units, uint32_t delayMs,
                    const std::function<void(TIspBatch&, size_t)>& add, const std::function<void(size_t)>& done);
    // Reads in blocks, each in a batch of its own that block(batch, k) fills
    // and sends. The first batch reads the lock byte before anything else:
    // a chip locked against reading (Mode 3) ends the read after the first
    // block, since what it sends cannot be trusted. Returns the lock mode
    // (LockMode's numbers, 0 when the device's lock byte tells none).
    int ReadBlocks(size_t blocks, const std::function<void(TIspBatch&, size_t)>& block);
    // Adds count reads to batch (which may hold instructions of its own),
    // add(i) adding read i with whatever it needs before it and giving where
    // its answer will be, and sends them. partDone(i) follows every transfer
    // that a slow clock splits off, i the last read added before it (0
    // before any). Returns the bytes read, in order.
    std::vector<uint8_t> SendReads(TIspBatch& batch, size_t count, const std::function<size_t(size_t)>& add,
                                   const std::function<void(size_t)>& partDone);
    // Adds the read of the lock byte to a batch when the device's lock mode
    // can be told from it; returns where its answer will be in the batch's
    // Answers, else TIspBatch::NoAnswer.
    size_t AddLockRead(TIspBatch& batch);
    // The lock mode (LockMode's numbers) the answer at lockAt shows; 0 when
    // lockAt is NoAnswer.
    int LockModeAt(const TIspBatch& batch, size_t lockAt) const;
    void WriteFlashByte(uint32_t a, uint8_t value);
    // Reads a Flash byte just written back; fails as WriteUnits does when it
    // does not hold the value.
    void CheckFlashByte(uint32_t a, uint8_t value);
    // One read of a unit's polled location, in a transfer of its own.
    uint8_t ReadPolled(const TWriteUnit& u);
    void LoadExtendedAddress(uint8_t e);
    // Reads count Flash (EEPROM) bytes in blocks (ReadBlocks: the lock byte
    // along with the first), with progress and Abort between them and
    // between the transfers a slow clock splits a block into, into out.
    // Returns the lock mode. ReadEEPROMTo reads only the cells wanted says
    // (all when it is empty); the others read as 0xFF in out.
    int ReadFlashTo(std::vector<uint8_t>& out, int count);
    int ReadEEPROMTo(std::vector<uint8_t>& out, int count, const std::function<bool(int)>& wanted);
    // EEPROM blocks are as large as the largest Flash read block (the
    // sixty-fourth part of 256 KiB): every AVR's EEPROM is one block.
    static constexpr int EEPROMReadBlock = 4096;
    // A reading operation: starts it and reads the part of Flash (or EEPROM)
    // that buffer covers, with the lock mode read along. ReadIntoBuffer
    // stores what it read in buffer; a chip locked in Mode 3 fails and the
    // buffer stays as it was.
    std::vector<uint8_t> ReadCovered(const THexList& buffer, bool flash, int& lockMode);
    void ReadIntoBuffer(THexList& buffer, bool flash);
    // An operation on a chip locked in Mode 3 (a verify before comparing
    // anything, a partial write before writing) fails: failed + "the lock
    // bits forbid reading and writing (Mode 3) - ..." + OtherDeviceNote.
    void FailIfLockedInMode3(int lockMode, const std::string& failed);
    // Write delays: the override, or the device's own when it is 0.
    uint32_t FlashWriteDelay(bool paged) const;
    uint32_t EEPROMWriteDelay() const;
    void ProgramFuseByte(uint8_t value, int which);
    uint32_t FuseWriteDelay() const;

private:
    bool Open(bool userConnect);
    // The index in UsbSerials (of found programmers) to open: the one picked
    // in the list, else the one in use; raises when there is none to open
    // without the user's choice (see Connect).
    int ChooseProgrammer(size_t found, const std::string& picked, bool userConnect);
    // The place in the list of the programmer a reconnect opens (the one in
    // use), -1 when there is none to open without the user's choice.
    int PlaceInUse(size_t found) const;
    // After a connect that failed: the list shows the programmer in use
    // again. Returns " - programmer X stays in use" when that is not the one
    // the connect tried, else nothing.
    std::string KeepProgrammerInUse(size_t found, const std::string& tried);
    // The programmer at index was opened: it is the one in use from now on.
    void RememberProgrammer(int index);

    std::unique_ptr<TFtdiLink> FLink;
    // The settings name the programmer by BASEPORT only (an older edition's).
    bool FPlaceRemembered = false;
    uint8_t FHighValue = 0x0C;
    unsigned FTimeoutMs = 5000;  // the link's time-outs as last set
    // SPI clocking of blocks written without an answer since the last
    // answer: the chip still works through them before it answers again.
    uint64_t FQueuedUs = 0;
    // The divisor at which the target last entered programming mode (0
    // before the first time, and while a handshake is under way). It tells
    // the present speed only while ProgEnabled holds and JustReset does
    // not: a disconnect or a lost link clears ProgEnabled, a reset (also of
    // released lines) sets JustReset.
    uint32_t FProgDivisor = 0;
};

// The registry's factory of the type "QUELTA-U".
std::unique_ptr<TISPProgrammer> CreatePendixD();
// Registers "QUELTA-U" (mode byte 64) unless it is registered already.
void RegisterPendixD();
