#include "core/prog/SmartParallel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/image/HexText.h"
#include "core/prog/Clock.h"
#include "core/prog/Host.h"
#include "core/prog/ParallelPort.h"

int32_t ProgrammerKind = 0;
uint8_t SpeedIndex = 0;
uint16_t ResetDelay = 20;
bool PartialWrite = true;
int32_t UsbLatency = 5;
std::array<std::string, 127> UsbSerials;

namespace {
TSetupDialogRunner& SetupDialog()
{
    static TSetupDialogRunner runner;
    return runner;
}
TInfoDialogRunner& InfoDialog()
{
    static TInfoDialogRunner runner;
    return runner;
}
} // namespace

void InstallSetupDialog(TSetupDialogRunner runner) { SetupDialog() = std::move(runner); }

const TSetupDialogRunner& SetupDialogRunner() { return SetupDialog(); }

void InstallInfoDialog(TInfoDialogRunner runner) { InfoDialog() = std::move(runner); }

const TInfoDialogRunner& InfoDialogRunner() { return InfoDialog(); }

std::string InformationText(const std::string& softwareRevision, const std::string& firmwareRevision,
                            const std::vector<std::string>& lines)
{
    std::string text = "ISP Information\r\n";
    text += "ISP Software Revision: " + softwareRevision + "\r\n";
    text += "ISP Firmware Revision: " + firmwareRevision + "\r\n";
    text += "Additional Information:\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

TSmartParallel::TSmartParallel()
{
    InProgMode = false;
    StatusAvailable = true;
    SetDataOutPin(16);
    SetClockPin(14);
    SetAckPin(10);
    SetDataInPin(11);
    SetSelectPin(17);
    SetResetPin(1);
    FlashTimeOverride = 0;
    EEPROMTimeOverride = 0;
    ResetDelay = 20;
    OptionsAvailable = true;
}

// --- helpers ---

void TSmartParallel::TimeoutError() const
{
    throw ELinkError("ISP timed out: try a different programming speed in setup", Name);
}

void TSmartParallel::CommError() const
{
    throw ELinkError("Communications with ISP failed during this operation", Name);
}

const TDevice& TSmartParallel::Dev() const
{
    if (!Device)
        Fail("No device selected");
    return *Device;
}

const TDeviceOptions& TSmartParallel::Options() const
{
    const TDeviceOptions* o = Dev().OptionsForModes(Modes());
    if (!o)
        Fail("The device " + Dev().Name + " cannot be programmed with this programmer");
    return *o;
}

bool TSmartParallel::HasFeature(uint32_t mask) const { return Options().HasFeature(mask); }

std::string TSmartParallel::Hex2(uint8_t b)
{
    char t[3];
    std::snprintf(t, sizeof t, "%02X", b);
    return t;
}

std::string TSmartParallel::HexAddress(uint32_t a)
{
    char t[16];
    std::snprintf(t, sizeof t, "%04X", a);
    return t;
}

std::string TSmartParallel::VerifyLine(uint32_t addr, uint8_t readValue, uint8_t wanted)
{
    return "Verify Failed at " + HexAddress(addr) + "h: Read " + Hex2(readValue) + "h - Should have been " +
           Hex2(wanted) + "h";
}

void TSmartParallel::WriteNotTaken(const std::string& memory, std::optional<uint32_t> a)
{
    Fail(memory + ": Programming Failed" + (a ? " at 0x" + HexAddress(*a) : std::string()) +
         " - the chip did not take the write (are its lock bits set?)" + OtherDeviceNote());
}

void TSmartParallel::WriteReadWrong(const std::string& memory, uint32_t a, uint8_t readValue, uint8_t written)
{
    Fail(memory + ": Programming Failed at 0x" + HexAddress(a) + " - read back " + Hex2(readValue) +
         "h after writing " + Hex2(written) +
         "h (is the chip erased and unlocked? is the programmer too fast for the target's clock?)" +
         OtherDeviceNote());
}

void TSmartParallel::WriteFailed(const std::string& memory, uint32_t a, uint8_t readValue, uint8_t written)
{
    if (BusyAnswer(readValue))
        WriteNotTaken(memory, a);
    WriteReadWrong(memory, a, readValue, written);
}

std::string TSmartParallel::OtherDeviceNote()
{
    ProgrammerHost& host = Main();
    if (!Device || !host.MsgDlgDontAsk())
        return {};
    std::string sig;
    try {
        sig = ReadSignature();
    } catch (const Exception&) {
        return {}; // the failure at hand is what the user sees
    }
    if (Device->HasSignature(sig))
        return {};
    const std::string name = host.SignatureToName(sig);
    if (name == "Unknown")
        return {};
    return " - the chip reads " + sig + " (" + name + "); " + Device->Name + " is selected";
}

const TFuseOptions* TSmartParallel::LockModeRecord() const
{
    const TDeviceOptions& o = Options();
    if (!o.LockBits || !o.HasFeature(dfLockBitsReadable))
        return nullptr;
    // LB1 ('T') and LB2 ('U') where the lock byte reads them.
    const std::string& layout = o.LockBits->ReadLayout;
    if (layout.size() != 8 || layout.find('T') == std::string::npos || layout.find('U') == std::string::npos)
        return nullptr;
    return &*o.LockBits;
}

int TSmartParallel::LockModeOf(const TFuseOptions& record, uint8_t lock)
{
    // 0 = programmed.
    const std::string& layout = record.ReadLayout;
    const size_t lb1 = layout.find('T'), lb2 = layout.find('U');
    const bool lb1Programmed = !((lock >> (7 - lb1)) & 1), lb2Programmed = !((lock >> (7 - lb2)) & 1);
    return lb1Programmed && lb2Programmed ? 3 : lb1Programmed ? 2 : 1;
}

int TSmartParallel::LockMode()
{
    const TFuseOptions* record = LockModeRecord();
    return record ? LockModeOf(*record, ReadLockBits()) : 0;
}

void TSmartParallel::CheckReadNotLocked(const std::string& memory, const std::vector<uint8_t>& read)
{
    // A chip locked in mode 3 reads as blank; a blank chip costs one lock-byte read.
    if (read.empty() || std::any_of(read.begin(), read.end(), [](uint8_t b) { return b != 0xFF; }))
        return;
    if (LockMode() == 3)
        ReadForbidden(memory);
}

void TSmartParallel::ReadForbidden(const std::string& memory)
{
    Fail(memory + ": Read Failed - the lock bits forbid reading (Mode 3) - Erase the device to clear them");
}

void TSmartParallel::CheckLockWrite(const TFuseOptions& rec, uint8_t sent, uint8_t readBack)
{
    Main().AppendStatusLog("bt=" + ByteToBinStr(sent) + " fs=" + ByteToBinStr(readBack));
    // Each lock bit of the write layout (a letter) where the read layout has it.
    const std::string& w = rec.WriteLayout;
    const std::string& r = rec.ReadLayout;
    if (w.size() != 8 || r.size() != 8)
        return;
    bool differs = false, backToOne = false;
    for (size_t i = 0; i < 8; ++i) {
        const char bit = w[i];
        const size_t j = r.find(bit);
        if (bit == '0' || bit == '1' || bit == 'x' || j == std::string::npos)
            continue;
        const bool wanted = (sent >> (7 - i)) & 1, got = (readBack >> (7 - j)) & 1;
        differs = differs || wanted != got;
        backToOne = backToOne || (wanted && !got);
    }
    if (!differs)
        return;
    const std::string what = "the chip reads " + ByteToBinStr(readBack) + " after writing " + ByteToBinStr(sent);
    if (backToOne)
        Fail("Lockbits: Verification Failed - only a Chip Erase clears lock bits: " + what,
             "Erase the device (its Flash and EEPROM as well), then program the lock bits");
    throw EVerifyError("Lockbits: Verification Failed - " + what);
}

bool TSmartParallel::BusyAnswer(uint8_t value) const
{
    return value == 0xFF || Options().ValueSet.test(value);
}

void TSmartParallel::ConfirmWrite(const std::string& memory, uint32_t a, uint8_t written, uint32_t waitMs,
                                  const std::function<uint8_t()>& readBack)
{
    uint8_t got = readBack();
    if (got != written && BusyAnswer(got)) {
        WaitMs(waitMs);
        got = readBack();
    }
    if (got != written)
        WriteFailed(memory, a, got, written);
}

std::array<uint8_t, 4> TSmartParallel::TemplateBytes(const std::string& templ, uint8_t value, int* dataIndex)
{
    if (dataIndex)
        *dataIndex = -1;
    if (templ.size() != 8)
        throw EISPException("Invalid SPI command template \"" + templ + "\"");
    std::array<uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i) {
        const char c1 = templ[static_cast<size_t>(2 * i)];
        const char c2 = templ[static_cast<size_t>(2 * i + 1)];
        if (c1 == '?' && c2 == '?') {
            bytes[static_cast<size_t>(i)] = value;
            if (dataIndex)
                *dataIndex = i;
        } else if ((c1 == 'X' || c1 == 'x') && (c2 == 'X' || c2 == 'x')) {
            bytes[static_cast<size_t>(i)] = 0xFF;
        } else {
            const std::optional<uint8_t> b = TryHexPairToByte(std::string_view(templ).substr(2 * size_t(i), 2));
            if (!b)
                throw EISPException("Invalid SPI command template \"" + templ + "\"");
            bytes[static_cast<size_t>(i)] = *b;
        }
    }
    return bytes;
}

bool TSmartParallel::Pin(int pin) const { return LPTDriver ? LPTDriver->GetPin(pin) : false; }

void TSmartParallel::SetPinLevel(int pin, bool level) const
{
    if (LPTDriver)
        LPTDriver->SetPin(pin, level);
}

void TSmartParallel::WaitMs(uint32_t ms) { TheClock().SleepMilliseconds(ms); }

uint8_t TSmartParallel::SpeedCode(uint8_t speedIndex)
{
    static const uint8_t codes[8] = {0, 1, 3, 4, 6, 10, 100, 255};
    return speedIndex < 8 ? codes[speedIndex] : 255;
}

// --- bit layer ---

bool TSmartParallel::WaitReady()
{
    Clock& clock = TheClock();
    const uint64_t deadline = clock.NowMicroseconds() + 2'000'000;
    for (;;) {
        if (clock.NowMicroseconds() > deadline)
            TimeoutError();
        Main().ProcessMessages();
        if (Pin(AckPin))
            return !Pin(DataInPin);
    }
}

void TSmartParallel::SendByte(uint8_t value)
{
    if (WaitReady())
        TimeoutError();
    Clock& clock = TheClock();
    uint8_t echo = 0;
    for (int bit = 7; bit >= 0; --bit) {
        echo = static_cast<uint8_t>(echo << 1);
        SetPinLevel(SelectPin, false);
        SetPinLevel(ClockPin, false);
        SetPinLevel(DataOutPin, (value >> bit) & 1);
        SetPinLevel(ClockPin, true);
        int polls = 0;
        while (Pin(AckPin) && polls < 65535)
            ++polls;
        if (Pin(AckPin))
            TimeoutError();
        if (Pin(DataInPin))
            echo |= 1;
        SetPinLevel(ClockPin, false);
        const uint64_t deadline = clock.NowMicroseconds() + 1'000'000;
        while (!Pin(AckPin)) {
            if (clock.NowMicroseconds() > deadline)
                TimeoutError();
        }
    }
    if (echo != '*')
        CommError();
}

void TSmartParallel::SendCommand(char letter) { SendByte(static_cast<uint8_t>(letter)); }

uint8_t TSmartParallel::ReceiveByte()
{
    if (!WaitReady())
        CommError();
    // Waits, at most PollLimit polls, for the acknowledge line to reach level.
    auto awaitAck = [this](bool level) {
        int polls = 0;
        while (Pin(AckPin) != level) {
            if (++polls >= PollLimit)
                CommError();
        }
    };
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        value = static_cast<uint8_t>(value << 1);
        awaitAck(true);
        SetPinLevel(ClockPin, true);
        awaitAck(false);
        if (Pin(DataInPin))
            value |= 1;
        SetPinLevel(ClockPin, false);
    }
    return value;
}

// --- reply layer ---

void TSmartParallel::ReadResponse()
{
    WaitReady();
    const uint8_t b = ReceiveByte();
    if (b == 0x0D)
        return;
    if (b == '?') {
        InProgMode = false;
        const uint8_t code = ReceiveByte();
        switch (code) {
        case '$':
            throw EBadCheckSum("Bad CheckSum");
        case 'C':
            throw ETargetNotFound(TargetNotRespondingText);
        case 'V':
            throw EVerifyError("Your target device failed verification");
        default:
            CommError();
        }
    }
    CommError();
}

void TSmartParallel::ReadString(char command, int count, std::string& text)
{
    text.clear();
    if (command != 0)
        SendCommand(command);
    for (int i = 0; i < count; ++i)
        text.push_back(static_cast<char>(ReceiveByte()));
    ReadResponse();
}

void TSmartParallel::ReadBlock(uint8_t* buffer, char command, int offset, int count)
{
    SendCommand(command);
    SendByte(static_cast<uint8_t>(count & 0xFF));
    SendByte(static_cast<uint8_t>((count >> 8) & 0xFF));
    for (int i = 0; i < count; ++i)
        buffer[offset + i] = ReceiveByte();
    ReadResponse();
}

// --- commands ---

void TSmartParallel::SetAddress(int addr)
{
    // 'A' carries 16 address bits; 'z' sets bit 16 at each 64 KiB boundary
    // (0 before 'A' in an even 64 KiB block, 1 after it in an odd one).
    const bool boundary = (addr & 0xFFFF) == 0;
    const uint8_t bit16 = static_cast<uint8_t>((addr >> 16) & 1);
    auto extended = [this](uint8_t value) {
        SendCommand('z');
        SendByte(value);
        ReceiveByte();
    };
    if (boundary && bit16 == 0)
        extended(0);
    SendCommand('A');
    SendByte(static_cast<uint8_t>((addr >> 8) & 0xFF));
    SendByte(static_cast<uint8_t>(addr & 0xFF));
    ReadResponse();
    if (boundary && bit16 == 1)
        extended(1);
}

void TSmartParallel::SetExtendedAddress(uint8_t value)
{
    const uint8_t bytes[4] = {0x4D, 0x00, value, 0xFF};
    for (uint8_t b : bytes) {
        SendCommand('I');
        SendByte(b);
        ReceiveByte();
        ReadResponse();
    }
}

void TSmartParallel::EnterProgMode()
{
    SendCommand('P');
    ReadResponse();
    InProgMode = true;
}

void TSmartParallel::LeaveProgMode()
{
    if (InProgMode) {
        SendCommand('p');
        ReadResponse();
    }
    InProgMode = false;
}

void TSmartParallel::EnsureProgMode()
{
    auto entry = [this] {
        if (!InProgMode)
            EnterProgMode();
        std::string sig = ReadSignature();
        if (Device && !Device->HasSignature(sig)) {
            // Once more from the start: a target may answer wrongly right after reset.
            LeaveProgMode();
            EnterProgMode();
            sig = ReadSignature();
            if (!Device->HasSignature(sig))
                throw ESignatureMismatch("The target's signature " + sig + " is not the signature of the selected " +
                                             Device->Name + " (" + Device->SignatureText() + ")",
                                         Name, sig);
        }
    };
    try {
        SendDeviceParameters(false);
        entry();
        return;
    } catch (const ELinkError&) {
        // the link was lost: one reconnect, then the entry step once more
    } catch (const EBadCheckSum&) {
        // the programmer received garbage: the same
    }
    Disconnect();
    Connect();
    entry();
}

void TSmartParallel::SendDeviceParameters(bool fixedSpeed)
{
    if (!Device)
        Fail("No device selected");
    const uint8_t modes = Modes();
    uint8_t opt1 = 0x14;
    if (Device->HasFeature(modes, dfProgEnableEcho))
        opt1 |= 0x01;
    uint8_t opt2 = 0x00;
    if (Device->HasFeature(modes, dfDataPolling))
        opt2 |= 0x02;
    if (Device->HasFeature(modes, dfEEPROMPages))
        opt2 |= 0x04;
    if (Device->HasFeature(modes, 0x100000))
        opt2 |= 0x08;
    const uint8_t speed = fixedSpeed ? 4 : SpeedCode(SpeedIndex);

    const uint8_t flash = FlashTimeOverride ? FlashTimeOverride : static_cast<uint8_t>(Device->FlashDelay & 0xFF);
    const uint8_t eeprom =
        EEPROMTimeOverride ? EEPROMTimeOverride : static_cast<uint8_t>(Device->EEPROMDelay & 0xFF);
    SendCommand('T');
    SendByte(flash);
    SendByte(flash);
    SendByte(eeprom);
    SendByte(static_cast<uint8_t>(Device->EraseDelay & 0xFF));
    ReadResponse();

    SendCommand('O');
    SendByte(opt1);
    SendByte(opt2);
    SendByte(speed);
    ReadResponse();

    SendCommand('X');
    SendByte(static_cast<uint8_t>(ResetDelay >> 8));
    SendByte(static_cast<uint8_t>(ResetDelay & 0xFF));
    ReadResponse();
}

uint16_t TSmartParallel::ExpectedFirmware() { return ExpectedFirmwareVersion; }

void TSmartParallel::ExpectedID(std::string& id) { id = "ATQUELTAA"; }

void TSmartParallel::ReservedSmart() {}

void TSmartParallel::ReadProgrammerID(std::string& id) { ReadString('S', 9, id); }

void TSmartParallel::CheckFirmware()
{
    SendCommand('V');
    const uint8_t hi = ReceiveByte();
    const uint8_t lo = ReceiveByte();
    ReadResponse();
    if (static_cast<uint16_t>(hi * 256 + lo) != ExpectedFirmware())
        throw EFirmwareMisMatch("Your ISP needs a firmware update");
}

// --- connecting ---

bool TSmartParallel::Connect()
{
    if (!LPTDriver || LPTDriver->PortCount() == 0)
        return false;
    LPTDriver->OpenDriver(1);
    if (!LPTDriver->IsOpen())
        Fail("LPT port not found or in use by another program");
    LoadSettings();
    InProgMode = false;
    if (PortIndex > 2)
        PortIndex = 0;
    LPTDriver->SelectPort(PortIndex + 1);
    if (LPTDriver->BaseAddress() == 0)
        throw EBadPort("Bad Port");

    for (int pin = 1; pin <= 17; ++pin)
        SetPinLevel(pin, false);
    for (int pin = 2; pin <= 9; ++pin)
        SetPinLevel(pin, true);
    WaitMs(300);

    SetPinLevel(ClockPin, false);
    SetPinLevel(SelectPin, false);
    SetPinLevel(ResetPin, false);
    WaitMs(500);
    SetPinLevel(ResetPin, true);
    WaitMs(500);

    std::string id;
    for (int i = 0; i < 9; ++i)
        id.push_back(static_cast<char>(ReceiveByte()));
    std::string expected;
    ExpectedID(expected);
    if (id != expected && id != "ZARVO ISP") {
        Main().ShowMessage(
            "You have appear to have selected the wrong programmer from the \r\n"
            "programmer pull down menu.  Please check your settings and re-try.");
        Fail("ISP is not responding, check your communications settings");
    }
    CheckFirmware();
    SendDeviceParameters(false);
    ProgrammerKind = 2;
    return true;
}

void TSmartParallel::Disconnect()
{
    SetPinLevel(ResetPin, false);
    SetPinLevel(SelectPin, false);
    if (LPTDriver)
        LPTDriver->CloseDriver();
    SaveSettings();
    InProgMode = false;
}

// --- ECR ---

void TSmartParallel::SaveECR()
{
    if (!LPTDriver)
        return;
    SavedECR = LPTDriver->ReadECR();
    LPTDriver->WriteECR(ECRValue);
}

void TSmartParallel::RestoreECR()
{
    if (LPTDriver)
        LPTDriver->WriteECR(SavedECR);
}

void TSmartParallel::ProbeECR()
{
    DoProgress(0, 255);
    for (int v = 0; v <= 255; ++v) {
        if (LPTDriver)
            LPTDriver->WriteECR(static_cast<uint8_t>(v));
        bool ok = true;
        try {
            EnsureProgMode();
        } catch (...) {
            ok = false;
        }
        DoProgress(v, 255);
        if (ok) {
            ECRValue = static_cast<uint8_t>(v);
            if (Settings)
                Settings->WriteSetting("ENVIRONMENT", "ECRregister", int64_t(v), SettingKindEnvironment);
            return;
        }
    }
}

// --- settings ---

void TSmartParallel::LoadSettings()
{
    SetPollLimit(500000);
    if (!Settings)
        return;
    const TISPSettings& s = *Settings;
    auto num = [&](const char* key, int64_t def, int64_t lo, int64_t hi) {
        const int64_t v = SettingToInt(s.ReadSetting(Name, key, def), def);
        return (v < lo || v > hi) ? def : v;
    };
    auto flag = [&](const char* key, bool def) { return SettingToBool(s.ReadSetting(Name, key, def), def); };

    PortIndex = static_cast<uint16_t>(num("BASEPORT", 0, 0, 0xFFFF));
    SpeedIndex = static_cast<uint8_t>(num("SCKSLOWDOWN", 3, 0, 7));
    FlashTimeOverride = static_cast<uint8_t>(num("FLASHTIME", 0, 0, 255));
    EEPROMTimeOverride = static_cast<uint8_t>(num("EEPROMTIME", 0, 0, 255));
    PartialWrite = flag("PARTIALWRITE", true);
    ResetDelay = static_cast<uint16_t>(num("RESETDELAY", 50, 0, 0xFFFF));
    UsbLatency = static_cast<int32_t>(num("USBLATENCY", 5, INT32_MIN, INT32_MAX));
    ReadViewToggles();
    PowerOn = flag("POWERON", false);
}

void TSmartParallel::ReadViewToggles()
{
    const TISPSettings& s = *Settings;
    auto flag = [&](const char* key, bool def) { return SettingToBool(s.ReadSetting(Name, key, def), def); };
    ProgrammerHost& host = Main();
    // A missing key leaves the toggle's design value: the note is shown once
    // to a new user, and failures only beep until the user asks for boxes.
    host.SetToggle(TViewToggle::LatencyWarning,
                   flag("USBlatencydlg", DefaultToggleValue(TViewToggle::LatencyWarning)));
    host.SetToggle(TViewToggle::AutoSpeedSetting, flag("AUTOSPEED", true));
    host.SetToggle(TViewToggle::AutoTargetDetect, flag("AUTODETECT", false));
    host.SetToggle(TViewToggle::FuseWarnings, flag("FUSEWARNING", true));
    host.SetToggle(TViewToggle::PopUpWarnings, flag("POPUPWARNING", DefaultToggleValue(TViewToggle::PopUpWarnings)));
    host.SetToggle(TViewToggle::SignatureCheck, flag("SIGCHECK", true));
    host.SetMsgDlgDontAsk(!host.Toggle(TViewToggle::SignatureCheck));
}

void TSmartParallel::SaveSettings()
{
    if (!Settings || Name.empty())
        return;
    WriteSharedSettings(PowerOn);
}

void TSmartParallel::WriteSharedSettings(bool powerOn)
{
    TISPSettings& s = *Settings;
    ProgrammerHost& host = Main();
    const uint8_t k = SettingKindEnvironment;
    s.WriteSetting(Name, "BASEPORT", int64_t(PortIndex), k);
    s.WriteSetting(Name, "SCKSLOWDOWN", int64_t(SpeedIndex), k);
    s.WriteSetting(Name, "FLASHTIME", int64_t(FlashTimeOverride), k);
    s.WriteSetting(Name, "EEPROMTIME", int64_t(EEPROMTimeOverride), k);
    s.WriteSetting(Name, "RESETDELAY", int64_t(ResetDelay), k);
    s.WriteSetting(Name, "PARTIALWRITE", PartialWrite, k);
    s.WriteSetting(Name, "USBLATENCY", int64_t(UsbLatency), k);
    s.WriteSetting(Name, "USBlatencydlg", host.Toggle(TViewToggle::LatencyWarning), k);
    s.WriteSetting(Name, "AUTOSPEED", host.Toggle(TViewToggle::AutoSpeedSetting), k);
    s.WriteSetting(Name, "AUTODETECT", host.Toggle(TViewToggle::AutoTargetDetect), k);
    s.WriteSetting(Name, "FUSEWARNING", host.Toggle(TViewToggle::FuseWarnings), k);
    s.WriteSetting(Name, "POPUPWARNING", host.Toggle(TViewToggle::PopUpWarnings), k);
    s.WriteSetting(Name, "SIGCHECK", host.Toggle(TViewToggle::SignatureCheck), k);
    s.WriteSetting(Name, "POWERON", powerOn, k);
}
