// The intelligent programmer's operations on top of its link: erase,
// signature, Flash and EEPROM write, read and verify with the block
// commands, fuses, lock bits, calibration bytes, run, the setup command and
// the information report.
//
// Every loop over an image is bounded by the image and by the device: bytes
// beyond the image are sent as blank (0xFF) and read bytes beyond it are
// dropped, so an image of any size is safe.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Host.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"

namespace {

// The page-less Flash write sends exactly this many bytes per 'B', padding any part past the image
// or the device with 0xFF.
constexpr int FlashBlock = 64;      // bytes of one 'B' command
constexpr int EEPROMReadBlock = 64; // bytes of one 'g' reply
// Bytes per 'b' read. 8192 divides 0x10000, so chunk starts land exactly on every 64 KiB boundary
// where ReadFlashChunks resets the address (0x10000 is the eighth chunk start).
constexpr int FlashReadChunk = 8192;
// Caps only the log lines of a Flash verify; mismatches beyond it are still marked ps_failed and
// still make the verify fail.
constexpr int MaxFlashMismatchLines = 1000;
// Splits page writes into 'Q' commands and moves the extended address on reads; a 0x40000-byte
// device has two halves, 0x30000 also two (rounded up).
constexpr int HalfFlash = 0x20000; // what one extended-address value reaches

// The image's byte at a, blank outside it.
uint8_t ImageByte(const THexList& image, int a) { return a >= 0 && a < image.Size() ? image.GetValue(a) : 0xFF; }

// A block holds at least one byte other than 0xFF (only the part inside the image counts).
bool Used(const THexList& image, int start, int length)
{
    // The block is clipped to the image and a negative start is raised to 0, so a block wholly
    // past the image counts as blank; start 60, length 16, image size 64 checks only 60..63.
    const int end = std::min(start + length, image.Size());
    for (int a = std::max(start, 0); a < end; ++a)
        if (image.GetValue(a) != 0xFF)
            return true;
    return false;
}

} // namespace

// --- erase and signature ---

void TSmartParallel::EraseDevice()
{
    // The erase is framed by SendDeviceParameters(true) and (false), as the signature and
    // single-byte reads are; the address is set to 0 before 'E'.
    EnsureProgMode();
    SendDeviceParameters(true);
    SetAddress(0);
    SendCommand('E');
    // The chip is given 20 ms before the reply to 'E' is awaited.
    WaitMs(20);
    ReadResponse();
    SendDeviceParameters(false);
}

// Receives three bytes and turns each into two hex digits, so bytes 0x12 0x34 0x56 give "123456".
std::string TSmartParallel::ReadSignature()
{
    // After a signature mismatch programming mode stands, and StatusReport reads the signature
    // then; skipping EnsureProgMode here keeps that read from running the check that raised the
    // mismatch.
    if (!InProgMode)
        EnsureProgMode();
    SendDeviceParameters(true);
    SendCommand('s');
    std::string sig;
    for (int i = 0; i < 3; ++i)
        sig += Hex2(ReceiveByte());
    ReadResponse();
    SendDeviceParameters(false);
    return sig;
}

// When entering programming mode raises ESignatureMismatch, the signature it carries is used;
// otherwise it is read afresh. Any other exception passes to the caller, and ChipDetected is not
// called then.
std::string TSmartParallel::DetectDevice()
{
    std::string signature;
    bool mismatch = false;
    try {
        EnsureProgMode();
    } catch (const ESignatureMismatch& e) {
        signature = e.Signature;
        mismatch = true;
    }
    if (!mismatch)
        signature = ReadSignature();
    ChipDetected(signature);
    return signature;
}

// --- Flash ---

void TSmartParallel::WriteResponse(const char* memory, std::optional<uint32_t> a)
{
    // Only EVerifyError is turned into WriteNotTaken (which never returns); time-outs and link
    // errors pass through as they are.
    try {
        ReadResponse();
    } catch (const EVerifyError&) {
        // The programmer polls what it writes: a write the chip did not take.
        WriteNotTaken(memory, a);
    }
}

// Two ways to write: 64-byte 'B' blocks when the device has no Flash pages, else one 'Q' per 128
// KiB half carrying whole pages.
void TSmartParallel::ProgramFlash(THexList& buffer)
{
    EnsureProgMode();
    const TDevice& d = Dev();
    // The smaller of device and image; bytes at or past it are always sent as 0xFF, so a large
    // image never writes beyond the device.
    const int flashSize = std::min(d.FlashSize, buffer.Size());
    if (!HasFeature(dfFlashPages)) {
        // 64-byte blocks; blank blocks are skipped and the address set anew.
        if (buffer.Size() == 0 || flashSize <= 0)
            return;
        // The loop ends at the block holding the image's last used line, never past the device's
        // last byte.
        const int last = std::min(buffer.LastUsedLineEnd(), flashSize - 1);
        SetAddress(0);
        // next is where the programmer's address stands after the previous block; with blocks 0
        // and 128 used and 64 blank, next is 64 when addr is 128, so SetAddress(128) is sent
        // before that 'B'.
        int next = 0;
        for (int addr = 0; addr <= last; addr += FlashBlock) {
            if (!Used(buffer, addr, FlashBlock))
                continue;
            // The programmer's address counts 16 bits: a new 64 KiB block needs its 'z'.
            if (next != addr || (addr > 0 && (addr & 0xFFFF) == 0))
                SetAddress(addr);
            SendCommand('B');
            for (int i = 0; i < FlashBlock; ++i)
                SendByte(addr + i < flashSize ? ImageByte(buffer, addr + i) : 0xFF);
            // Progress is measured in bytes against the device's full Flash size.
            DoProgress(addr + FlashBlock, d.FlashSize);
            // A programmer that never becomes ready raises TimeoutError before its reply is read.
            if (!WaitReady())
                TimeoutError();
            // The block's start address goes along so that a refused write can name where it
            // failed.
            WriteResponse("Flash", uint32_t(addr));
            next = addr + FlashBlock;
        }
        return;
    }

    // Page writing: one 'Q' per 128 KiB half, carrying the used pages.
    const int pageSize = d.FlashPageSize;
    // Checked before pagesPerHalf divides by the page size.
    if (pageSize <= 0)
        Fail("The device " + d.Name + " has no Flash page size");
    const bool extended = HasFeature(dfExtendedAddress);
    const int halves = d.FlashSize > HalfFlash ? (d.FlashSize + HalfFlash - 1) / HalfFlash : 1;
    // Pages one 'Q' may carry: a 128 KiB half with 256-byte pages gives 512; a 32 KiB device with
    // 128-byte pages gives 256.
    const int pagesPerHalf = std::min(d.FlashSize, HalfFlash) / pageSize;
    // Pages of a half that hold data of the image.
    auto usedPages = [&](int base) {
        std::vector<int> pages;
        for (int p = 0; p < pagesPerHalf; ++p) {
            const int start = base + p * pageSize;
            // Pages starting past the image end the scan of this half; a last page reaching past
            // it is checked only up to flashSize.
            if (start >= flashSize)
                break;
            if (Used(buffer, start, std::min(pageSize, flashSize - start)))
                pages.push_back(p);
        }
        return pages;
    };
    // Every half is scanned before any is sent so that the page total for progress is known.
    std::vector<std::vector<int>> perHalf;
    int total = 0;
    for (int h = 0; h < halves; ++h) {
        perHalf.push_back(usedPages(h * HalfFlash));
        total += static_cast<int>(perHalf.back().size());
    }
    // Here progress counts pages, not bytes.
    DoProgress(0, total);
    int done = 0;
    for (int h = 0; h < halves; ++h) {
        const std::vector<int>& pages = perHalf[static_cast<size_t>(h)];
        if (pages.empty())
            continue;
        // The half's index is the extended address; it is set only on devices with
        // dfExtendedAddress.
        if (extended)
            SetExtendedAddress(static_cast<uint8_t>(h));
        const int base = h * HalfFlash;
        const auto count = static_cast<int>(pages.size());
        SendCommand('Q');
        // The page count goes low byte first, unlike the 'G' count of the EEPROM write, which goes
        // high byte first.
        SendByte(static_cast<uint8_t>(count & 0xFF));
        SendByte(static_cast<uint8_t>((count >> 8) & 0xFF));
        for (int p : pages) {
            SendByte(static_cast<uint8_t>(pageSize & 0xFF));
            // Each page's number within its half goes high byte first, after the page size byte.
            SendByte(static_cast<uint8_t>((p >> 8) & 0xFF));
            SendByte(static_cast<uint8_t>(p & 0xFF));
            const int start = base + p * pageSize;
            for (int i = 0; i < pageSize; ++i)
                SendByte(start + i < flashSize ? ImageByte(buffer, start + i) : 0xFF);
            DoProgress(++done, total);
        }
        // One reply per half; it gives no address, so a refused write is reported without one.
        WriteResponse("Flash", std::nullopt);
    }
}

// Always reads the device's whole Flash, whatever the image size; callers drop what lies beyond
// their image. A device size of 0 runs no loop.
void TSmartParallel::ReadFlashChunks(const std::function<void(int addr, const uint8_t* data, int count)>& chunk)
{
    EnsureProgMode();
    const TDevice& d = Dev();
    const bool extended = HasFeature(dfExtendedAddress);
    SetAddress(0);
    if (extended)
        SetExtendedAddress(0);
    const int size = d.FlashSize;
    const int chunkSize = std::min(FlashReadChunk, size);
    DoProgress(0, size);
    // One buffer serves every chunk and is overwritten by the next, so chunk must copy what it
    // keeps.
    std::vector<uint8_t> data(static_cast<size_t>(std::max(chunkSize, 0)));
    for (int addr = 0; addr < size; addr += chunkSize) {
        // At 0x10000 only the address is set again; at 0x20000 the extended address becomes 1
        // first, then the address is set.
        if (addr > 0 && (addr & 0xFFFF) == 0) {
            if (extended && addr % HalfFlash == 0)
                SetExtendedAddress(static_cast<uint8_t>(addr / HalfFlash));
            SetAddress(addr);
        }
        DoProgress(addr, size);
        const int count = std::min(chunkSize, size - addr);
        ReadBlock(data.data(), 'b', 0, count);
        // Lets the main window handle its messages between chunks.
        Main().ProcessMessages();
        chunk(addr, data.data(), count);
    }
}

// The read is kept apart, prefilled with 0xFF and sized to the smaller of device and image, so a
// chip found locked leaves buffer untouched.
void TSmartParallel::ReadFlash(THexList& buffer)
{
    // Kept apart until it is known that the lock bits let the chip be read.
    std::vector<uint8_t> read(static_cast<size_t>(std::max(std::min(Dev().FlashSize, buffer.Size()), 0)), 0xFF);
    ReadFlashChunks([&](int addr, const uint8_t* data, int count) {
        for (int i = 0; i < count && addr + i < static_cast<int>(read.size()); ++i)
            read[static_cast<size_t>(addr + i)] = data[i];
    });
    // Raises when every byte read is 0xFF and the lock bits forbid reading; only then is the lock
    // byte read.
    CheckReadNotLocked("Flash", read);
    for (int a = 0; a < static_cast<int>(read.size()); ++a) {
        buffer.SetValue(a, read[static_cast<size_t>(a)]);
        buffer.SetStatus(a, ps_read);
    }
}

// Compares every byte up to the image's end, 0xFF bytes included, and marks each byte verified or
// failed.
void TSmartParallel::VerifyFlash(THexList& buffer, bool)
{
    int mismatches = 0;
    bool failed = false;
    ReadFlashChunks([&](int addr, const uint8_t* data, int count) {
        for (int i = 0; i < count && addr + i < buffer.Size(); ++i) {
            const int a = addr + i;
            const uint8_t want = buffer.GetValue(a);
            if (data[i] == want) {
                buffer.SetStatus(a, ps_verified);
                continue;
            }
            buffer.SetStatus(a, ps_failed);
            failed = true;
            if (mismatches < MaxFlashMismatchLines) {
                Main().AppendStatusLog(VerifyLine(static_cast<uint32_t>(a), data[i], want));
                ++mismatches;
            }
        }
    });
    // Raised once after the whole read, so every byte has its status by then.
    if (failed)
        throw EVerifyError("Flash: Verification Failed");
}

// --- EEPROM ---

void TSmartParallel::ProgramEEPROM(THexList& buffer)
{
    const TDevice& d = Dev();
    // The device's EEPROM page size when it writes pages, else 16-byte blocks.
    const int block = HasFeature(dfEEPROMPages) && d.EEPROMPageSize > 0 ? d.EEPROMPageSize : 16;
    const int size = std::min(d.EEPROMSize, buffer.Size());
    // The blocks to send: all blocks that reach into the image, or with
    // PartialWrite those that hold data and the blank ones where the chip
    // holds data (the EEPROM is read once to tell).
    std::vector<int> blocks;
    bool blankBlocks = false;
    // Without PartialWrite every block is sent; with it, size 64 and data only in 0..15 gives
    // blocks {0}, and the three others mark blankBlocks.
    for (int addr = 0; addr < size; addr += block) {
        if (!PartialWrite || Used(buffer, addr, std::min(block, size - addr)))
            blocks.push_back(addr);
        else
            blankBlocks = true;
    }
    // Raised before the chip is touched, when no block holds data under PartialWrite or the size
    // is 0.
    if (blocks.empty())
        Fail("EEPROM buffer is empty");
    // Only when a block was skipped is the chip read; a blank image block is then still written
    // wherever the chip holds data there, so such data is overwritten with 0xFF.
    if (blankBlocks) {
        std::vector<uint8_t> chip(static_cast<size_t>(size), 0xFF);
        ReadEEPROMBlocks(buffer, [&](int addr, uint8_t value) {
            if (addr < size)
                chip[static_cast<size_t>(addr)] = value;
        });
        blocks.clear();
        for (int addr = 0; addr < size; addr += block) {
            const int end = std::min(addr + block, size);
            if (Used(buffer, addr, end - addr) ||
                std::any_of(chip.begin() + addr, chip.begin() + end, [](uint8_t b) { return b != 0xFF; }))
                blocks.push_back(addr);
        }
    }
    // The read above enters programming mode too; this covers the case where no read was needed.
    EnsureProgMode();
    SetAddress(0);
    DoProgress(0, d.EEPROMSize);
    const auto count = static_cast<int>(blocks.size());
    SendCommand('G');
    // The block count goes high byte first.
    SendByte(static_cast<uint8_t>((count >> 8) & 0xFF));
    SendByte(static_cast<uint8_t>(count & 0xFF));
    for (int addr : blocks) {
        // A block is cut at the image's end, so that nothing beyond it is written.
        const int length = std::min(block, size - addr);
        // Each block carries its address (high, low), its length and then its bytes; addr + i
        // stays below size, so GetValue reads inside the image.
        SendByte(static_cast<uint8_t>((addr >> 8) & 0xFF));
        SendByte(static_cast<uint8_t>(addr & 0xFF));
        SendByte(static_cast<uint8_t>(length));
        for (int i = 0; i < length; ++i)
            SendByte(buffer.GetValue(addr + i));
        DoProgress(addr + length, d.EEPROMSize);
    }
    // A single reply covers the whole 'G'; it gives no address.
    WriteResponse("EEPROM", std::nullopt);
}

// Each 'g' always answers 64 bytes, and all are received so that the reply stays in step; a
// 100-byte EEPROM takes two 'g' commands (128 bytes), and byte is called only for addresses below
// both the EEPROM and the image size.
void TSmartParallel::ReadEEPROMBlocks(THexList& buffer, const std::function<void(int addr, uint8_t value)>& byte)
{
    EnsureProgMode();
    const TDevice& d = Dev();
    DoProgress(0, d.EEPROMSize);
    SetAddress(0);
    for (int addr = 0; addr < d.EEPROMSize;) {
        DoProgress(addr, d.EEPROMSize);
        SendCommand('g');
        for (int i = 0; i < EEPROMReadBlock; ++i, ++addr) {
            const uint8_t value = ReceiveByte();
            // The main window's messages are handled after every byte received.
            Main().ProcessMessages();
            if (addr < buffer.Size() && addr < d.EEPROMSize)
                byte(addr, value);
        }
        // Each 64-byte block ends with its own reply.
        ReadResponse();
    }
}

void TSmartParallel::ReadEEPROM(THexList& buffer)
{
    std::vector<uint8_t> read(static_cast<size_t>(std::max(std::min(Dev().EEPROMSize, buffer.Size()), 0)), 0xFF);
    // Every address handed on is below both sizes, so it lies inside read without a further check.
    ReadEEPROMBlocks(buffer, [&](int addr, uint8_t value) { read[static_cast<size_t>(addr)] = value; });
    CheckReadNotLocked("EEPROM", read);
    for (int a = 0; a < static_cast<int>(read.size()); ++a) {
        buffer.SetValue(a, read[static_cast<size_t>(a)]);
        buffer.SetStatus(a, ps_read);
    }
}

// Unlike the Flash verify, every mismatch is logged, with no cap.
void TSmartParallel::VerifyEEPROM(THexList& buffer, bool)
{
    bool failed = false;
    ReadEEPROMBlocks(buffer, [&](int addr, uint8_t value) {
        // Every byte: a chip that differs where the image is blank differs.
        const uint8_t want = buffer.GetValue(addr);
        if (value == want) {
            buffer.SetStatus(addr, ps_verified);
            return;
        }
        buffer.SetStatus(addr, ps_failed);
        Main().AppendStatusLog(VerifyLine(static_cast<uint32_t>(addr), value, want));
        failed = true;
    });
    if (failed)
        throw EVerifyError("EEPROM: Verification Failed");
}

// --- fuses, lock bits, calibration ---

const TFuseOptions* TSmartParallel::FindFuseRecord(int which) const
{
    // Options raises when the device has no option set, so only the record itself may be missing;
    // any which other than 0 to 2 means the lock byte.
    const TDeviceOptions& o = Options();
    switch (which) {
    case 0:
        return o.LowFuse ? &*o.LowFuse : nullptr;
    case 1:
        return o.ExtFuses ? &*o.ExtFuses : nullptr;
    case 2:
        return o.HighFuses ? &*o.HighFuses : nullptr;
    default:
        return o.LockBits ? &*o.LockBits : nullptr;
    }
}

const TFuseOptions& TSmartParallel::FuseRecord(int which) const
{
    static const char* const what[4] = {"low fuse", "extended fuse", "high fuse", "lock byte"};
    const TFuseOptions* record = FindFuseRecord(which);
    if (!record)
        Fail("The device " + Dev().Name + " has no " + what[which >= 0 && which < 3 ? which : 3]);
    return *record;
}

void TSmartParallel::WriteFuse(int which, uint8_t value, const char* failText)
{
    EnsureProgMode();
    SendDeviceParameters(true);
    const TFuseOptions& record = FuseRecord(which);
    // The layout's fixed bits are part of the instruction on the old devices.
    value = TFuseOptions::MergeFixedBits(record.WriteLayout, value);
    // Only bytes 0, 1 and 3 of the instruction go with 'F'.
    const std::array<uint8_t, 4> cmd = TemplateBytes(record.WriteCommand, value);
    SendCommand('F');
    SendByte(cmd[0]);
    SendByte(cmd[1]);
    SendByte(cmd[3]);
    ReadResponse();
    // ReadFuseByte frames itself with SendDeviceParameters(true) and (false), so the (false) below
    // is sent a second time.
    const uint8_t readBack = ReadFuseByte(which);
    // Compared only when the write and read layouts match; when they differ no check is made.
    if (record.WriteLayout == record.ReadLayout && readBack != value)
        throw EVerifyError(failText);
    SendDeviceParameters(false);
}

uint8_t TSmartParallel::ReadFuseByte(int which)
{
    EnsureProgMode();
    SendDeviceParameters(true);
    // The read template is filled with 0xFF; 'f' sends its first two bytes and 0xFF, then takes
    // the byte answered.
    const std::array<uint8_t, 4> cmd = TemplateBytes(FuseRecord(which).ReadCommand, 0xFF);
    SendCommand('f');
    SendByte(cmd[0]);
    SendByte(cmd[1]);
    SendByte(0xFF);
    const uint8_t result = ReceiveByte();
    ReadResponse();
    SendDeviceParameters(false);
    return result;
}

void TSmartParallel::ProgramFuse(uint8_t value, bool extended)
{
    WriteFuse(extended ? 1 : 0, value,
              extended ? "Extended Fuse: Verification Failed" : "Low Fuses: Verification Failed");
}

void TSmartParallel::ProgramHighFuse(uint8_t value) { WriteFuse(2, value, "High Fuse: Verification Failed"); }

uint8_t TSmartParallel::ReadFuse(bool extended) { return ReadFuseByte(extended ? 1 : 0); }

uint8_t TSmartParallel::ReadHighFuse() { return ReadFuseByte(2); }

void TSmartParallel::ProgramLockBits(uint8_t value)
{
    EnsureProgMode();
    const TDeviceOptions& o = Options();
    const std::string templ = o.LockBits ? o.LockBits->WriteCommand : std::string("AC??XXFF");
    if (o.LockBits)
        value = TFuseOptions::MergeFixedBits(o.LockBits->WriteLayout, value);
    const std::array<uint8_t, 4> cmd = TemplateBytes(templ, value);
    SendCommand('L');
    SendByte(cmd[1]);
    SendByte(cmd[3]);
    ReadResponse();
    // The write is checked only when the device has a lock record and its lock bits can be read.
    if (o.LockBits && o.HasFeature(dfLockBitsReadable))
        CheckLockWrite(*o.LockBits, value, ReadLockBits());
}

uint8_t TSmartParallel::ReadOneByte(char command)
{
    EnsureProgMode();
    SendDeviceParameters(true);
    SendCommand(command);
    const uint8_t result = ReceiveByte();
    ReadResponse();
    SendDeviceParameters(false);
    return result;
}

uint8_t TSmartParallel::ReadLockBits() { return ReadOneByte('l'); }

uint8_t TSmartParallel::ReadCalibrationByte() { return ReadOneByte('K'); }

// Each calibration byte takes four 'I' exchanges carrying 0x38, 0x00, the index and 0xFF; only the
// answer to the last is kept. A count of 2 gives four hex digits, and a count of 0 or less gives
// an empty string.
std::string TSmartParallel::ReadCalibrationBytes(int count)
{
    EnsureProgMode();
    SendDeviceParameters(true);
    std::string result;
    for (int i = 0; i < count; ++i) {
        const uint8_t instruction[4] = {0x38, 0x00, static_cast<uint8_t>(i), 0xFF};
        uint8_t last = 0xFF;
        for (uint8_t b : instruction) {
            SendCommand('I');
            SendByte(b);
            last = ReceiveByte();
            ReadResponse();
        }
        result += Hex2(last);
    }
    SendDeviceParameters(false);
    return result;
}

// The target is taken into programming mode and then out of it, whatever state the link was in
// before.
void TSmartParallel::RunTarget()
{
    EnsureProgMode();
    LeaveProgMode();
}

// --- setup and information ---

void TSmartParallel::ShowOptions()
{
    const TSetupDialogRunner& dialog = SetupDialogRunner();
    // Without an installed dialog nothing changes and nothing is raised.
    if (!dialog)
        return;
    // The power options go through unchanged, with a fixed power delay of 250.
    TSetupDialogData d = SetupDialogData(PowerOn, PowerOutputAvailable, 250);
    if (LPTDriver) {
        // The driver is opened before its ports are counted; they are offered as "LPT1" to "LPTn".
        LPTDriver->OpenDriver(1);
        for (int i = 1; i <= LPTDriver->PortCount(); ++i)
            d.Ports.push_back("LPT" + std::to_string(i));
    }
    // Cancel raises the silent EAbort before any field changes.
    if (!dialog(d))
        throw EAbort("Cancelled");
    PortIndex = d.PortIndex;
    // The speed index is kept within 0 to 7.
    SpeedIndex = std::min<uint8_t>(d.SpeedIndex, 7);
    EEPROMTimeOverride = d.EEPROMTime;
    FlashTimeOverride = d.FlashTime;
    ResetDelay = d.ResetDelay;
    PartialWrite = d.PartialWrite;
    // The settings are saved, then the link is opened anew so that the new port and speed take
    // effect.
    SaveSettings();
    Disconnect();
    Connect();
}

TSetupDialogData TSmartParallel::SetupDialogData(bool powerOn, bool powerOutputAvailable, int32_t powerDelay) const
{
    TSetupDialogData d;
    d.Device = Device;
    d.PortIndex = PortIndex;
    d.SpeedIndex = SpeedIndex;
    d.FlashTime = FlashTimeOverride;
    d.EEPROMTime = EEPROMTimeOverride;
    d.ResetDelay = ResetDelay;
    d.PartialWrite = PartialWrite;
    d.PowerOn = powerOn;
    d.PowerOutputAvailable = powerOutputAvailable;
    d.PowerDelay = powerDelay;
    d.Used = SetupFieldsUsed();
    d.ProgrammerName = Name;
    return d;
}

TSetupFieldsUsed TSmartParallel::SetupFieldsUsed() const
{
    // Only the automatic speed, the USB latency and the automatic target detection are switched
    // off.
    TSetupFieldsUsed used;
    used.AutoSpeed = false;
    used.UsbLatency = false;
    used.AutoTarget = false;
    return used;
}

TStatusReport TSmartParallel::StatusReport()
{
    TStatusReport report;
    // Stays as it is when the programmer cannot be reached.
    report.Firmware = "Unknown Hardware not available";
    std::vector<std::string>& lines = report.Lines;
    char address[8];
    // The base address as at least three hex digits, 0x278 giving "278"; 0 without a driver.
    std::snprintf(address, sizeof address, "%03X", LPTDriver ? LPTDriver->BaseAddress() : 0u);
    lines.push_back("Printer Port: LPT" + std::to_string(PortIndex + 1) + " Port Address:" + address);
    lines.push_back(LPTDriver && LPTDriver->IsOpen() ? "Printer Port Driver: OK" : "Printer Port Driver: Unavailable");

    bool connected = true;
    bool targetMissing = false;
    bool mismatch = false;
    // ESignatureMismatch derives from EISPException, so it has to be caught first, or a mismatch
    // would read as a failed link.
    try {
        EnsureProgMode();
    } catch (const ESignatureMismatch&) {
        mismatch = true; // reported with the signature below
    } catch (const EISPException&) {
        connected = false;
        lines.push_back("*Communications to Programmer Failed");
    } catch (const ETargetNotFound&) {
        targetMissing = true;
    }
    lines.push_back("======== General Information =======");
    // A failed link ends the report after the port lines and the heading.
    if (!connected)
        return report;
    std::string id;
    ReadString('S', 9, id);
    lines.push_back("Programmer ID: " + id);
    SendCommand('v');
    const uint8_t major = ReceiveByte();
    const uint8_t minor = ReceiveByte();
    // The third byte of the 'v' reply, like that of the 'V' reply, is read and dropped.
    ReceiveByte();
    lines.push_back("Hardware Version: " + std::to_string(major) + "." + std::to_string(minor));
    SendCommand('V');
    const uint8_t hi = ReceiveByte();
    const uint8_t lo = ReceiveByte();
    ReceiveByte();
    // The major part in decimal and the minor in hex: bytes 3 and 0x64 give "3.64", the form of
    // ExpectedFirmwareVersion 0x0364.
    report.Firmware = std::to_string(hi) + "." + Hex2(lo);
    lines.push_back("Device Selected: " + (Device ? Device->Name : std::string()));
    // A silent target ends the report before any signature is read.
    if (targetMissing) {
        lines.push_back("*Target device not responding");
        return report;
    }
    // After a mismatch programming mode stands; the signature is read as it is.
    const std::string sig = ReadSignature();
    // After a mismatch the signature is always reported as not recognised, with the selected
    // device's own signature beside it.
    if (!mismatch && Device && Device->HasSignature(sig)) {
        lines.push_back("Target Device Signature: " + sig + " (OK)");
    } else {
        lines.push_back("Signature Read " + sig + " Not Recognised");
        lines.push_back("Correct Sig: " + (Device ? Device->SignatureText() : std::string()));
    }
    return report;
}

void TSmartParallel::ShowStatus(const std::string& softwareVersion)
{
    // The report is built, and the programmer is talked to, even when no information dialog is
    // installed.
    const TStatusReport report = StatusReport();
    if (const TInfoDialogRunner& dialog = InfoDialogRunner())
        dialog(softwareVersion, report);
}
