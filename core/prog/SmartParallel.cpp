#include "core/prog/SmartParallel.h"

#include <cstdint>

#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/Clock.h"
#include "core/prog/Host.h"
#include "core/prog/ParallelPort.h"

int32_t ProgrammerKind = 0;
uint8_t SpeedIndex = 0;
uint16_t ResetDelay = 20;
bool PartialWrite = true;
int32_t UsbLatency = 5;
std::array<std::string, 127> UsbSerials;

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

void TSmartParallel::TimeoutError() const { Fail("ISP timed out: try a different programming speed in setup"); }

void TSmartParallel::CommError() const { Fail("Communications with ISP failed during this operation"); }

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
    if (addr == 0) {
        SendCommand('z');
        SendByte(0);
        ReceiveByte();
    }
    SendCommand('A');
    SendByte(static_cast<uint8_t>((addr >> 8) & 0xFF));
    SendByte(static_cast<uint8_t>(addr & 0xFF));
    ReadResponse();
    if (addr == 0x10000) {
        SendCommand('z');
        SendByte(1);
        ReceiveByte();
    }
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
        const std::string sig = ReadSignature();
        if (Device && !Device->HasSignature(sig)) {
            LeaveProgMode();
            EnterProgMode();
            ReadSignature();
        }
    };
    try {
        SendDeviceParameters(false);
        entry();
        return;
    } catch (const EISPException&) {
        // one reconnect, then the entry step once more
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
    host.SetToggle(TViewToggle::LatencyWarning, flag("USBlatencydlg", false));
    host.SetToggle(TViewToggle::AutoSpeedSetting, flag("AUTOSPEED", true));
    host.SetToggle(TViewToggle::AutoTargetDetect, flag("AUTODETECT", false));
    host.SetToggle(TViewToggle::FuseWarnings, flag("FUSEWARNING", true));
    host.SetToggle(TViewToggle::PopUpWarnings, flag("POPUPWARNING", true));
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
