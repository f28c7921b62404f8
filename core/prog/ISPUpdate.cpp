#include "core/prog/ISPUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/devices/DeviceObj.h"
#include "core/image/HexText.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Clock.h"
#include "core/prog/Host.h"
#include "core/prog/NelvarTimer.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/rdtsc.h"

// --- the link ---

bool TISPUpdate::Connect()
{
    CpuMHz();
    LoadSettings();
    ProgEnabled = false;
    if (!LPTDriver)
        throw EBadPort("Parallel Port unavailable or port in use!");
    LPTDriver->OpenDriver(1);
    if (!LPTDriver->IsOpen())
        LPTDriver->OpenDriver(2);
    if (!LPTDriver->IsOpen())
        throw EBadPort("Parallel Port unavailable or port in use!");
    LPTDriver->WriteECR(0);
    if (PortIndex > 2)
        PortIndex = 0;
    LPTDriver->SelectPort(PortIndex + 1);
    if (LPTDriver->SelectedPort() != PortIndex + 1) {
        LPTDriver->CloseDriver(); // leave the programmer disconnected
        throw EBadPort("Bad Port");
    }
    LPTDriver->AcquirePort(); // not taken: the transfers go ahead all the same

    for (int pin = 1; pin <= 17; ++pin)
        SetPinLevel(pin, false);
    for (int pin = 2; pin <= 10; ++pin)
        SetPinLevel(pin, true);

    WaitMs(ResetDelay);
    SetPinLevel(ClockPin, false);
    WaitMs(ResetDelay);
    SetPinLevel(SelectPin, false);
    WaitMs(ResetDelay);
    SetPinLevel(ResetPin, false);
    WaitMs(ResetDelay);
    SetPinLevel(ResetPin, true);
    WaitMs(ResetDelay);
    return true;
}

void TISPUpdate::Disconnect()
{
    // Lines down while the port is still ours, then give it back and close
    // the access driver once.
    SetPinLevel(ResetPin, false);
    SetPinLevel(SelectPin, false);
    if (LPTDriver) {
        LPTDriver->ReleasePort();
        LPTDriver->CloseDriver();
    }
    SaveSettings();
    InProgMode = false;
    ProgEnabled = false;
}

uint8_t TISPUpdate::TransferByte(uint8_t value, bool)
{
    SetPinLevel(ClockPin, false);
    uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
        result = static_cast<uint8_t>(result << 1);
        SetPinLevel(DataOutPin, (value & 0x80) != 0);
        WaitCounterTicks(500);
        SetPinLevel(ClockPin, true);
        if (Pin(DataInPin))
            result |= 1;
        WaitCounterTicks(500);
        SetPinLevel(ClockPin, false);
        value = static_cast<uint8_t>(value << 1);
    }
    return result;
}

uint8_t TISPUpdate::Instruction(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
{
    TransferByte(b1, false);
    TransferByte(b2, false);
    TransferByte(b3, false);
    return TransferByte(b4, false);
}

uint8_t TISPUpdate::SendProgEnable()
{
    TransferByte(0xAC, false);
    TransferByte(0x53, false);
    const uint8_t third = TransferByte(0xFF, false);
    TransferByte(0xFF, false);
    return third;
}

void TISPUpdate::PulseClock()
{
    SetPinLevel(ClockPin, true);
    WaitCounterTicks(500);
    SetPinLevel(ClockPin, false);
    WaitCounterTicks(500);
}

void TISPUpdate::EnsureProgMode()
{
    const bool echo = HasFeature(dfProgEnableEcho);
    if (echo && SendProgEnable() == 0x53) {
        ProgEnabled = true;
        return;
    }
    SetPinLevel(ResetPin, true);
    WaitMs(500);
    SetPinLevel(ResetPin, false);
    WaitMs(500);
    if (!echo) {
        SendProgEnable();
        return;
    }
    bool answered = false;
    for (int attempt = 0; attempt < ProgEnableTries; ++attempt) {
        if (SendProgEnable() == 0x53) {
            answered = true;
            break;
        }
        // A target out of step by some bits never sees the instruction where
        // it expects it; each extra SCK pulse moves it on by one bit.
        PulseClock();
    }
    ProgEnabled = answered;
    if (!answered) {
        Main().ViewReadMe();
        throw ETargetNotFound(TargetNotRespondingText);
    }
}

void TISPUpdate::EraseDevice()
{
    SetPinLevel(ResetPin, false);
    for (int i = 0; i < 2; ++i) {
        EnsureProgMode();
        Instruction(0xAC, 0x80, 0xFF, 0xFF);
        WaitMs(5u * Options().Timings.EraseDelay);
    }
}

void TISPUpdate::RunTarget()
{
    EnsureProgMode();
    SetPinLevel(ResetPin, true);
}

TSetupFieldsUsed TISPUpdate::SetupFieldsUsed() const
{
    TSetupFieldsUsed used = TSmartParallel::SetupFieldsUsed();
    used.Speed = false;
    used.PartialWrite = false;
    return used;
}

// --- templates ---

uint8_t TISPUpdate::ExecuteReadTemplate(const std::string& templ)
{
    int dataIndex = -1;
    const auto bytes = TemplateBytes(templ, 0xFF, &dataIndex);
    uint8_t result = 0xFF;
    for (int i = 0; i < 4; ++i) {
        const uint8_t r = TransferByte(bytes[static_cast<size_t>(i)], false);
        if (i == dataIndex)
            result = r;
    }
    return result;
}

void TISPUpdate::ExecuteWriteTemplate(const std::string& templ, uint8_t value)
{
    const auto bytes = TemplateBytes(templ, value);
    for (uint8_t b : bytes)
        TransferByte(b, false);
}

// --- signature and calibration ---

std::string TISPUpdate::ReadSignature()
{
    EnsureProgMode();
    std::string sig;
    for (uint8_t i = 0; i < 3; ++i)
        sig += Hex2(Instruction(0x30, 0xFF, i, 0xFF));
    return sig;
}

uint8_t TISPUpdate::ReadCalibrationByte()
{
    EnsureProgMode();
    return Instruction(0x38, 0xFF, 0, 0xFF);
}

std::string TISPUpdate::ReadCalibrationBytes(int count)
{
    EnsureProgMode();
    std::string result;
    for (int i = 0; i < count; ++i)
        result += Hex2(Instruction(0x38, 0xFF, static_cast<uint8_t>(i), 0xFF));
    return result;
}

// --- fuses and lock bits ---

uint8_t TISPUpdate::FuseByteToSend(const TFuseOptions& rec, uint8_t value)
{
    return TFuseOptions::MergeFixedBits(rec.WriteLayout, value);
}

uint8_t TISPUpdate::WriteFuseRecord(int which, uint8_t value)
{
    const TFuseOptions& rec = FuseRecord(which);
    const uint8_t sent = FuseByteToSend(rec, value);
    ExecuteWriteTemplate(rec.WriteCommand, sent);
    WaitMs(FuseWriteDelayMs);
    return sent;
}

void TISPUpdate::CheckFuseWrite(const TFuseOptions& rec, uint8_t value, uint8_t readBack, const std::string& what)
{
    // Bits the read layout leaves undefined ('x') read back as anything.
    const uint8_t mask = FuseCompareMask(rec.ReadLayout, rec.WriteLayout);
    Main().AppendStatusLog("bt=" + ByteToBinStr(value) + " fs=" + ByteToBinStr(readBack));
    if ((value & mask) != (readBack & mask))
        throw EVerifyError(what + ": Verification Failed");
}

uint8_t TISPUpdate::FuseCompareMask(const std::string& readLayout, const std::string& writeLayout)
{
    if (readLayout.size() != 8 || writeLayout.size() != 8)
        return 0xFF;
    uint8_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        const char r = readLayout[size_t(i)];
        if (r != 'x' && r == writeLayout[size_t(i)])
            mask = static_cast<uint8_t>(mask | (0x80 >> i));
    }
    return mask;
}

void TISPUpdate::ProgramFuse(uint8_t value, bool extended)
{
    const int which = extended ? 1 : 0;
    const uint8_t sent = WriteFuseRecord(which, value);
    CheckFuseWrite(FuseRecord(which), sent, ReadFuse(extended), extended ? "Extended Fuse" : "Low Fuses");
}

void TISPUpdate::ProgramHighFuse(uint8_t value)
{
    const uint8_t sent = WriteFuseRecord(2, value);
    CheckFuseWrite(FuseRecord(2), sent, ReadHighFuse(), "High Fuse");
}

std::string TISPUpdate::VerifyAdvice(const THexList& buffer, const std::vector<uint8_t>& read,
                                     const std::string& otherwise, std::optional<int> lockMode)
{
    // Nothing of the image came back: a chip whose lock bits keep it from
    // being written or read looks like this.
    if (NoDataReadBack(buffer, read)) {
        std::string note = LockNoteOf(lockMode ? *lockMode : LockMode());
        if (!note.empty())
            return note + OtherDeviceNote();
    }
    return otherwise + OtherDeviceNote();
}

std::string TISPUpdate::LockNoteOf(int mode)
{
    switch (mode) {
    case 3: return "the lock bits forbid reading and writing (Mode 3) - Erase the device to clear them";
    case 2: return "the lock bits forbid writing (Mode 2) - Erase the device to clear them";
    default: return {};
    }
}

void TISPUpdate::EEPROMVerifyFailed(int errors, const THexList& buffer, const std::vector<uint8_t>& read,
                                    std::optional<int> lockMode)
{
    Fail("EEPROM Failed Verify- " + CountedText(errors, "error") + " found  : " +
         VerifyAdvice(buffer, read, "Check Setup button for options", lockMode));
}

bool TISPUpdate::NoDataReadBack(const THexList& buffer, const std::vector<uint8_t>& read)
{
    const int n = std::min(buffer.Size(), static_cast<int>(read.size()));
    for (int a = 0; a < n; ++a) {
        const uint8_t want = buffer.GetValue(a);
        if (want != 0xFF && read[static_cast<size_t>(a)] == want)
            return false;
    }
    return true;
}

void TISPUpdate::ProgramLockBits(uint8_t value)
{
    const uint8_t sent = WriteFuseRecord(3, value);
    if (HasFeature(dfLockBitsReadable))
        CheckLockWrite(FuseRecord(3), sent, ReadLockBits());
}

uint8_t TISPUpdate::ReadFuse(bool extended)
{
    return ExecuteReadTemplate(FuseRecord(extended ? 1 : 0).ReadCommand);
}

uint8_t TISPUpdate::ReadHighFuse() { return ExecuteReadTemplate(FuseRecord(2).ReadCommand); }

uint8_t TISPUpdate::ReadLockBits() { return ExecuteReadTemplate(FuseRecord(3).ReadCommand); }

// --- Flash ---

void TISPUpdate::DelayUnits(int n)
{
    if (n <= 0)
        return;
    TNelvarTimer* timer = Main().NelvarTimer1();
    if (!timer) {
        TheClock().BusyWaitMicroseconds(n);
        return;
    }
    // The window's timer, on the time-stamp counter when it has one. A unit
    // is the smallest whole number not below 1 / step / 10000: a microsecond
    // on any counter below 10 GHz.
    const bool ticks = timer->TickTimerExists;
    const long double step = ticks ? timer->TimeStampTimerMinmicrosec : timer->QuantumTimerMinmicrosec;
    const long double unit = step > 0 ? std::max(1.0L, std::ceil(1.0L / step / 10000.0L)) : 1.0L;
    if (ticks)
        timer->DelayTS(unit * n);
    else
        timer->DelayQT(unit * n);
}

uint8_t TISPUpdate::ReadFlashByte(uint32_t a)
{
    if (!HasFeature(dfFlashPages) && WriteInProgress)
        DelayUnits(10);
    const uint32_t w = a / 2;
    return Instruction((a & 1) ? 0x28 : 0x20, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 0xFF);
}

void TISPUpdate::WriteFlashByte(uint32_t a, uint8_t value)
{
    WriteInProgress = true;
    const TDeviceOptions& o = Options();
    if (FlashTimeOverride == 0)
        FlashTimeOverride = o.Timings.FlashDelay;
    if (value == 0xFF)
        return;
    const uint32_t w = a / 2;
    Instruction((a & 1) ? 0x48 : 0x40, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), value);
    if (o.HasFeature(dfDataPolling) && !o.ValueSet.test(value))
        PollWrittenByte("Flash", &TISPUpdate::ReadFlashByte, a, value, std::max(10, 10 * FlashTimeOverride));
    else
        WaitMs(5u * FlashTimeOverride);
    WriteInProgress = false;
}

void TISPUpdate::PollWrittenByte(const char* memory, uint8_t (TISPUpdate::*readBack)(uint32_t), uint32_t a,
                                 uint8_t value, int polls)
{
    uint8_t last = 0;
    for (int i = 0; i < polls; ++i) {
        WaitMs(1);
        last = (this->*readBack)(a);
        if (last == value)
            return;
    }
    WriteInProgress = false;
    WriteFailed(memory, a, last, value);
}

void TISPUpdate::LoadExtendedAddress(uint8_t e) { Instruction(0x4D, 0x00, e, 0xFF); }

void TISPUpdate::WriteFlashPage(const uint8_t* data, uint32_t a)
{
    const uint32_t ps = static_cast<uint32_t>(Dev().FlashPageSize);
    const uint32_t wordMask = (ps - 1) / 2;
    for (uint32_t i = 0; i < ps; ++i)
        Instruction((i & 1) ? 0x48 : 0x40, 0xFF, static_cast<uint8_t>((i / 2) & wordMask), data[i]);
    const uint32_t w = a / 2;
    Instruction(0x4C, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>((w & 0xFF) & ~wordMask), 0xFF);
    const uint32_t delay = 5u * (FlashTimeOverride ? FlashTimeOverride : static_cast<uint32_t>(Dev().FlashDelay));
    WaitMs(delay);
    // One byte of the page that holds data shows whether the chip took the
    // page: it reads busy (0xFF) while the page is written and after a
    // refused write, the data once written.
    uint32_t i = 0;
    while (i < ps && data[i] == 0xFF)
        ++i;
    if (i == ps)
        return;
    ConfirmWrite("Flash", a + i, data[i], delay, [&] { return ReadFlashByte(a + i); });
}

void TISPUpdate::ProgramFlash(THexList& buffer)
{
    EnsureProgMode();
    if (HasFeature(dfFlashNotProgrammed))
        return;
    const TDevice& dev = Dev();
    const int flashSize = dev.FlashSize;
    if (!HasFeature(dfFlashPages)) {
        for (int a = 0; a < flashSize; ++a) {
            DoProgress(a, flashSize);
            WriteFlashByte(static_cast<uint16_t>(a), buffer.GetValue(a));
        }
        return;
    }
    const int ps = dev.FlashPageSize;
    if (ps <= 0 || flashSize % ps != 0)
        Fail("The device " + dev.Name + " has no valid Flash page size");
    const bool ext = HasFeature(dfExtendedAddress);
    if (ext)
        LoadExtendedAddress(0);
    const int pages = flashSize / ps;
    auto used = [&](int p) {
        const uint8_t* d = buffer.DataPtr(p * ps, ps);
        for (int i = 0; i < ps; ++i)
            if (d[i] != 0xFF)
                return true;
        return false;
    };
    int count = 0;
    for (int p = 0; p < pages; ++p)
        if (used(p))
            ++count;
    DoProgress(0, count);
    int k = 0;
    for (int p = 0; p < pages; ++p) {
        if (!used(p))
            continue;
        const uint32_t a = static_cast<uint32_t>(p) * static_cast<uint32_t>(ps);
        if (ext && (a & 0x20000))
            LoadExtendedAddress(1);
        WriteFlashPage(buffer.DataPtr(p * ps, ps), a);
        DoProgress(k, count);
        ++k;
    }
}

void TISPUpdate::ReadFlashInto(std::vector<uint8_t>& out)
{
    const int flashSize = Dev().FlashSize;
    out.assign(static_cast<size_t>(flashSize), 0xFF);
    DoProgress(0, flashSize / 512);
    const bool ext = HasFeature(dfExtendedAddress);
    if (ext)
        LoadExtendedAddress(0);
    for (int a = 0; a < flashSize; ++a) {
        if (a > 0 && a % 512 == 0)
            DoProgress(a / 512, flashSize / 512);
        if (ext && (a & 0x20000))
            LoadExtendedAddress(1);
        out[static_cast<size_t>(a)] = ReadFlashByte(static_cast<uint32_t>(a));
    }
}

void TISPUpdate::ReadFlash(THexList& buffer)
{
    EnsureProgMode();
    std::vector<uint8_t> data;
    const int flashSize = Dev().FlashSize;
    if (buffer.Size() < flashSize)
        buffer.GetValue(flashSize - 1); // the image's own range error, before anything is read
    ReadFlashInto(data);
    CheckReadNotLocked("Flash", data);
    for (int a = 0; a < flashSize; ++a) {
        buffer.SetValue(a, data[static_cast<size_t>(a)]);
        buffer.SetStatus(a, ps_read);
    }
}

void TISPUpdate::MarkVerified(THexList& buffer, int a, uint8_t got, uint8_t want, int& errors)
{
    if (want == got) {
        buffer.SetStatus(a, ps_verified);
        return;
    }
    buffer.SetStatus(a, ps_failed);
    if (errors == 0)
        Main().AppendStatusLog(VerifyLine(static_cast<uint32_t>(a), got, want));
    ++errors;
}

int TISPUpdate::CompareAndMark(THexList& buffer, const std::vector<uint8_t>& read)
{
    int errors = 0;
    const int n = std::min(buffer.Size(), static_cast<int>(read.size()));
    for (int a = 0; a < n; ++a) {
        const uint8_t want = buffer.GetValue(a);
        MarkVerified(buffer, a, read[static_cast<size_t>(a)], want, errors);
    }
    return errors;
}

void TISPUpdate::VerifyFlash(THexList& buffer, bool)
{
    EnsureProgMode();
    EnsureProgMode();
    std::vector<uint8_t> data;
    ReadFlashInto(data);
    data.resize(static_cast<size_t>(buffer.Size()), 0xFF);
    const int errors = CompareAndMark(buffer, data);
    if (errors > 0)
        Fail("Flash Failed Verify - " + CountedText(errors, "error") + " found : " +
             VerifyAdvice(buffer, data, "Check Setup button for options"));
}

// --- EEPROM ---

uint8_t TISPUpdate::ReadEEPROMByte(uint32_t a)
{
    return Instruction(0xA0, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0xFF);
}

void TISPUpdate::WriteEEPROMByte(uint32_t a, uint8_t value)
{
    WriteInProgress = true;
    const TDeviceOptions& o = Options();
    if (EEPROMTimeOverride == 0)
        EEPROMTimeOverride = o.Timings.EEPROMDelay;
    if (value == 0xFF && ReadEEPROMByte(a) == 0xFF)
        return;
    Instruction(0xC0, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), value);
    // A cell being written reads 0xFF: a 0xFF write cannot be polled, only waited for.
    if (o.HasFeature(dfDataPolling) && value != 0xFF && !o.ValueSet.test(value))
        PollWrittenByte("EEPROM", &TISPUpdate::ReadEEPROMByte, a, value,
                        std::max(10, static_cast<int>(EEPROMTimeOverride)));
    else
        WaitMs(EEPROMTimeOverride);
    WriteInProgress = false;
}

void TISPUpdate::ProgramEEPROM(THexList& buffer)
{
    EnsureProgMode();
    const int size = Dev().EEPROMSize;
    DoProgress(0, size);
    for (int a = 0; a < size; ++a) {
        DoProgress(a, size);
        WriteEEPROMByte(static_cast<uint32_t>(a), buffer.GetValue(a));
    }
}

void TISPUpdate::ReadEEPROM(THexList& buffer)
{
    EnsureProgMode();
    const int size = Dev().EEPROMSize;
    std::vector<uint8_t> data(static_cast<size_t>(std::max(size, 0)));
    for (int a = 0; a < size; ++a) {
        DoProgress(a, size);
        data[static_cast<size_t>(a)] = ReadEEPROMByte(static_cast<uint32_t>(a));
    }
    CheckReadNotLocked("EEPROM", data);
    for (int a = 0; a < size; ++a)
        buffer.SetValue(a, data[static_cast<size_t>(a)]);
}

void TISPUpdate::VerifyEEPROM(THexList& buffer, bool)
{
    EnsureProgMode();
    const int size = Dev().EEPROMSize;
    DoProgress(0, size);
    int errors = 0;
    std::vector<uint8_t> read(static_cast<size_t>(size));
    for (int a = 0; a < size; ++a) {
        DoProgress(a, size);
        const uint8_t got = ReadEEPROMByte(static_cast<uint32_t>(a));
        read[static_cast<size_t>(a)] = got;
        MarkVerified(buffer, a, got, buffer.GetValue(a), errors);
    }
    if (errors > 0)
        EEPROMVerifyFailed(errors, buffer, read);
}
