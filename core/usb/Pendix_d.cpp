#include "core/usb/Pendix_d.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Clock.h"
#include "core/prog/Host.h"
#include "core/prog/rdtsc.h"

uint8_t LowDirection = 0xF3;
uint8_t HighDirection = 0x0C;

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Channel A of the programmer's FT2232 as the vendor's library lists it:
// described "Dual RS232 A", serial number "<serial>A". Other FTDI devices
// (adapters, converters, other dual-channel chips) are never ours to open.
constexpr const char* ProgrammerDescription = "Dual RS232 A";

// What the user chooses from when the programmer to open is not known.
constexpr const char* ListedAdvice = "The Programmer list shows the serial numbers of the programmers attached";

bool IsProgrammer(const TFtDeviceEntry& e)
{
    return e.Description == ProgrammerDescription && e.SerialNumber.size() >= 2 && e.SerialNumber.back() == 'A';
}

} // namespace

// ---------------------------------------------------------------- construction

TPendixD::TPendixD() : TPendixD(CreateFtdiLink()) {}

TPendixD::TPendixD(std::unique_ptr<TFtdiLink> link) : FLink(std::move(link))
{
    if (!FLink)
        throw std::invalid_argument("TPendixD needs an FT2232 link");
}

TPendixD::~TPendixD()
{
    FLink->Close();
}

// ---------------------------------------------------------------- link helpers

void TPendixD::WaitMs(uint32_t ms)
{
    if (ms)
        TheClock().SleepMilliseconds(ms);
}

void TPendixD::LinkFailed(const EFtdiError& e, const std::string& what)
{
    if (e.Status == TFtStatus::IoError || e.Status == TFtStatus::Timeout || e.Status == TFtStatus::NotOpen) {
        FLink->Close();
        Connected = false;
        ProgEnabled = false;
    }
    Fail("USB programmer: " + what + " failed - " + e.Message, UsbDriverAdvice);
}

void TPendixD::LinkWrite(const std::vector<uint8_t>& bytes)
{
    LinkTransfer(bytes, 0);
}

std::vector<uint8_t> TPendixD::LinkTransfer(const std::vector<uint8_t>& bytes, size_t answerCount)
{
    std::vector<uint8_t> answer(answerCount);
    try {
        FLink->Transfer(bytes.data(), bytes.size(), answer.data(), answerCount);
    } catch (const EFtdiError& e) {
        LinkFailed(e, answerCount ? "reading" : "writing");
    }
    return answer;
}

uint64_t TPendixD::SpiMicroseconds(size_t bits) const
{
    // SCK = 6 MHz / (1 + divisor)
    const uint64_t divisor = ClockDivisor & 0xFFFF;
    return (bits * (1 + divisor) + 5) / 6;
}

void TPendixD::Put(std::vector<uint8_t>& s, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    s.insert(s.end(), {a, b, c, d});
}

// ---------------------------------------------------------------- lines

void TPendixD::SendHigh()
{
    LinkWrite({0x82, FHighValue, HighDirection});
}

void TPendixD::SetHighLine(uint8_t bit, bool level)
{
    const unsigned mask = 1u << bit;
    FHighValue = static_cast<uint8_t>(level ? (FHighValue | mask) : (FHighValue & ~mask));
    SendHigh();
}

void TPendixD::BusyLineLow() { SetHighLine(BusyBit, false); }

void TPendixD::BusyLineHigh() { SetHighLine(BusyBit, true); }

void TPendixD::TargetLineLow() { SetHighLine(TargetBit, false); }

void TPendixD::TargetLineHigh() { SetHighLine(TargetBit, true); }

void TPendixD::PowerLineOn()
{
    FHighValue = static_cast<uint8_t>((FHighValue | (1u << PowerBit)) & ~(1u << TargetBit));
    SendHigh();
}

void TPendixD::PowerLineOff()
{
    FHighValue = static_cast<uint8_t>((FHighValue & ~(1u << PowerBit)) | (1u << TargetBit));
    SendHigh();
}

void TPendixD::ClockLineHigh()
{
    LinkWrite({0x80, static_cast<uint8_t>(LowValue | (1u << ClockPin)), LowDirection});
}

void TPendixD::ClockLineLow()
{
    LinkWrite({0x80, static_cast<uint8_t>(LowValue & ~(1u << ClockPin)), LowDirection});
}

void TPendixD::ReleaseLines()
{
    LinkWrite({0x80, 0x32, 0x33});
    LinesReleased = true;
}

void TPendixD::RestoreLines()
{
    LinkWrite({0x80, LowValue, LowDirection});
}

// ---------------------------------------------------------------- transfers

uint64_t TPendixD::SpiBits(uint64_t us) const
{
    const uint64_t divisor = ClockDivisor & 0xFFFF;
    return us * 6 / (1 + divisor);
}

std::vector<uint8_t> TPendixD::ClockedTransfer(const std::vector<uint8_t>& bytes, size_t answerCount, uint64_t us)
{
    const unsigned ms = 5000 + static_cast<unsigned>(std::min<uint64_t>(2 * (us + FQueuedUs) / 1000, 1u << 30));
    if (ms != FTimeoutMs) {
        FLink->SetTimeouts(ms, ms);
        FTimeoutMs = ms;
    }
    std::vector<uint8_t> answer = LinkTransfer(bytes, answerCount);
    FQueuedUs = answerCount ? 0 : FQueuedUs + us;
    return answer;
}

std::vector<uint8_t> TPendixD::RunBlock(const std::vector<uint8_t>& commands, size_t answerCount, uint64_t bits)
{
    // Busy low, the commands, busy high in one write; send-immediate only
    // when an answer is awaited.
    const uint8_t busyLow = static_cast<uint8_t>(FHighValue & ~(1u << BusyBit));
    FHighValue = static_cast<uint8_t>(FHighValue | (1u << BusyBit));
    std::vector<uint8_t> w;
    w.reserve(commands.size() + 9);
    w.insert(w.end(), {0x82, busyLow, HighDirection});
    w.insert(w.end(), commands.begin(), commands.end());
    w.insert(w.end(), {0x82, FHighValue, HighDirection});
    // An answer of whole packets (62 data bytes on the full-speed chip, 510
    // on the high-speed one) does not end libftdi1's read until the latency
    // timer's status packet: one byte more (the pins) makes the last packet short.
    const bool pad = answerCount && (answerCount % 62 == 0 || answerCount % 510 == 0);
    if (pad)
        w.push_back(0x81);
    if (answerCount)
        w.push_back(0x87);
    // Time-outs that leave room for the clocking itself and for the blocks
    // sent before without an answer, which the chip clocks out first: on a
    // slow clock a page's loads keep it busy far longer than its poll.
    std::vector<uint8_t> answer = ClockedTransfer(w, answerCount + (pad ? 1 : 0), SpiMicroseconds(bits));
    answer.resize(answerCount);
    return answer;
}

std::vector<uint8_t> TPendixD::Exchange(const uint8_t* data, size_t count)
{
    if (count == 0)
        return {};
    if (count > 0x10000)
        throw std::length_error("MPSSE transfer of more than 65536 bytes");
    std::vector<uint8_t> c{0x31, uint8_t((count - 1) & 0xFF), uint8_t((count - 1) >> 8)};
    c.insert(c.end(), data, data + count);
    return RunBlock(c, count, 8 * count);
}

uint8_t TPendixD::SendThenRead(const uint8_t* data, size_t count, bool twoBytes)
{
    std::vector<uint8_t> c{0x11, uint8_t((count - 1) & 0xFF), uint8_t((count - 1) >> 8)};
    c.insert(c.end(), data, data + count);
    c.insert(c.end(), {0x20, uint8_t(twoBytes ? 1 : 0), 0x00});
    return RunBlock(c, twoBytes ? 2 : 1, 8 * (count + (twoBytes ? 2 : 1)))[0];
}

// ---------------------------------------------------------------- batches

TIspBatch::TIspBatch(TPendixD& programmer) : P(programmer) {}

uint64_t TIspBatch::BudgetBits() const
{
    return std::max<uint64_t>(P.SpiBits(TransferBudgetUs), 32);
}

size_t TIspBatch::Add(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool read)
{
    if (FBits && FBits + 32 > BudgetBits())
        Flush();
    const int op = read ? 0x31 : 0x11;
    if (op != FOp || FLength + 4 > 0x10000) {
        FCommands.insert(FCommands.end(), {uint8_t(op), 0, 0});
        FOp = op;
        FLengthAt = FCommands.size() - 2;
        FLength = 0;
    }
    FLength += 4;
    FCommands[FLengthAt] = uint8_t((FLength - 1) & 0xFF);
    FCommands[FLengthAt + 1] = uint8_t((FLength - 1) >> 8);
    FCommands.insert(FCommands.end(), {a, b, c, d});
    FBits += 32;
    if (!read)
        return NoAnswer;
    FAnswers += 4;
    return Answers.size() + FAnswers - 1;
}

bool TIspBatch::Fits(uint64_t bits) const
{
    return FBits + bits <= BudgetBits();
}

uint64_t TIspBatch::PollCount(uint64_t us) const
{
    return std::max<uint64_t>(1, (P.SpiBits(us) + 31) / 32);
}

size_t TIspBatch::Poll(uint8_t a, uint8_t b, uint8_t c, uint64_t us)
{
    const uint64_t count = PollCount(us);
    size_t last = NoAnswer;
    for (uint64_t i = 0; i < count; ++i)
        last = Add(a, b, c, 0xFF, true);
    return last;
}

void TIspBatch::Flush()
{
    if (FCommands.empty())
        return;
    const std::vector<uint8_t> answer = P.RunBlock(FCommands, FAnswers, FBits);
    Answers.insert(Answers.end(), answer.begin(), answer.end());
    FCommands.clear();
    FAnswers = 0;
    FBits = 0;
    FOp = -1;
    if (AfterTransfer)
        AfterTransfer();
}

uint8_t TPendixD::TransferByte(uint8_t value, bool flag)
{
    const uint8_t result = ClockedTransfer({0x31, 0x00, 0x00, value, 0x87}, 1, SpiMicroseconds(8))[0];
    Main().ProcessMessages();
    return result;
}

uint32_t TPendixD::DivisorForSpeed(uint8_t index)
{
    static constexpr uint32_t table[8] = {5, 29, 53, 99, 249, 399, 799, 61440};
    return index < 8 ? table[index] : 8000;
}

void TPendixD::SetSpeed(uint8_t index, bool apply)
{
    ClockDivisor = DivisorForSpeed(index);
    if (apply) {
        LinkWrite({0x86, uint8_t(ClockDivisor & 0xFF), uint8_t((ClockDivisor >> 8) & 0xFF)});
        WaitMs(5);
    }
}

// ---------------------------------------------------------------- connect

bool TPendixD::Connect()
{
    return Open(true);
}

bool TPendixD::Reconnect()
{
    return Open(false);
}

int TPendixD::PlaceInUse(size_t found) const
{
    if (!SelectedSerial.empty()) {
        for (size_t k = 0; k < found; ++k)
            if (UsbSerials[k] == SelectedSerial)
                return static_cast<int>(k);
        return -1;
    }
    // Settings of an older edition name the programmer by its place in the
    // list; taken once, until the programmer it finds is remembered.
    if (FPlaceRemembered)
        return static_cast<int>(std::min<size_t>(PortIndex, found - 1));
    return found == 1 ? 0 : -1;
}

std::string TPendixD::KeepProgrammerInUse(size_t found, const std::string& tried)
{
    const int place = PlaceInUse(found);
    Main().UsbConnectionSelect(place);
    const std::string kept = place >= 0 ? UsbSerials[static_cast<size_t>(place)] : SelectedSerial;
    return kept.empty() || kept == tried ? std::string() : " - programmer " + kept + " stays in use";
}

int TPendixD::ChooseProgrammer(size_t found, const std::string& picked, bool userConnect)
{
    ProgrammerHost& host = Main();
    const std::string& wanted = picked.empty() ? SelectedSerial : picked;
    if (!wanted.empty()) {
        for (size_t k = 0; k < found; ++k)
            if (UsbSerials[k] == wanted)
                return static_cast<int>(k);
        // Never another board behind the user's back: a reconnect within an
        // operation goes to the programmer in use or fails; a connect the
        // user asked for takes the only programmer there is, and says so.
        if (userConnect && found == 1) {
            host.AppendStatusLog("Programmer " + wanted + " not found - using programmer " + UsbSerials[0] +
                                 ", the only one attached");
            return 0;
        }
        if (const std::string kept = KeepProgrammerInUse(found, wanted); !kept.empty())
            Fail("Programmer " + wanted + " not found" + kept, ListedAdvice);
        if (userConnect)
            Fail("Programmer " + wanted + " not found - choose the programmer to use in the Programmer list",
                 ListedAdvice);
        Fail("Programmer " + wanted + " not found - plug it in again, or choose another in the Programmer list",
             UsbDriverAdvice);
    }
    if (const int place = PlaceInUse(found); place >= 0)
        return place;
    host.UsbConnectionSelect(-1);
    Fail(std::to_string(found) + " programmers found - choose the programmer to use in the Programmer list",
         ListedAdvice);
}

void TPendixD::RememberProgrammer(int index)
{
    SelectedSerial = UsbSerials[static_cast<size_t>(index)];
    PortIndex = static_cast<uint16_t>(index);
    FPlaceRemembered = false;
    if (Settings && !Name.empty()) {
        Settings->WriteSetting(Name, "USBSERIAL", SelectedSerial, SettingKindEnvironment);
        Settings->WriteSetting(Name, "BASEPORT", int64_t(PortIndex), SettingKindEnvironment);
    }
}

bool TPendixD::Open(bool userConnect)
{
    Connected = false;
    ClockPin = 0;
    DataInPin = 2;
    DataOutPin = 1;
    ResetPin = 4;
    PowerBit = 1;
    BusyBit = 2;
    TargetBit = 3;
    SetSpeed(SpeedIndex, false);
    CpuMHz();
    ProgEnabled = false;

    std::vector<TFtDeviceEntry> devices;
    try {
        devices = FLink->ListDevices();
    } catch (const std::exception&) {
        Fail("No USB Driver - have you plugged in hardware?");
    }
    if (devices.empty())
        Fail("No USB devices found!", UsbDriverAdvice);
    if (PortIndex > 126)
        PortIndex = 0;

    // The programmer to open: the one the user has just picked in the list
    // (after a connect the list shows the one opened), else the one in use.
    ProgrammerHost& host = Main();
    const std::string picked = userConnect ? host.UsbConnectionText() : std::string();

    // The list is built afresh: every programmer present now, in bus order.
    host.UsbConnectionClear();
    UsbSerials.fill(std::string());
    size_t found = 0;
    for (const TFtDeviceEntry& e : devices) {
        if (!IsProgrammer(e) || found >= UsbSerials.size())
            continue;
        UsbSerials[found] = e.SerialNumber.substr(0, e.SerialNumber.size() - 1);
        host.UsbConnectionAdd(UsbSerials[found]);
        ++found;
    }
    if (found == 0)
        Fail("No USB devices available!", UsbDriverAdvice);
    const int index = ChooseProgrammer(found, picked, userConnect);
    host.UsbConnectionSelect(index);

    FLink->Close();
    const std::string& chosen = UsbSerials[static_cast<size_t>(index)];
    try {
        FLink->OpenBySerial(chosen + "A", ProgrammerDescription);
    } catch (const EFtdiError& e) {
        // A pick that does not open leaves the programmer in use as it was:
        // the list shows it again, and the next operation opens it.
        const std::string kept = KeepProgrammerInUse(found, chosen);
        switch (e.Status) {
        case TFtStatus::DeviceNotFound: Fail("USB device was not found" + kept);
        case TFtStatus::DeviceInUse:
            Fail("USB device " + chosen + " is in use by another program" + kept, UsbDriverAdvice);
        case TFtStatus::AccessDenied:
            Fail("USB device " + chosen + " could not be opened: no permission" + kept,
                 "Install the udev rule 99-quelta-ft2232.rules (see README) and plug the programmer in again");
        default: Fail("USB device " + chosen + " could not be opened - " + e.Message + kept, UsbDriverAdvice);
        }
    }
    RememberProgrammer(index);
    try {
        std::vector<uint8_t> userArea;
        try {
            userArea = FLink->ReadUserArea();
        } catch (const EFtdiError& e) {
            Fail("Reading the USB programmer's EEPROM failed - " + e.Message, UsbDriverAdvice);
        }
        PowerCapable = userArea.size() > 8 && userArea[8] == '1';
        if (!PowerCapable)
            TargetPower = false;
        ProgrammerKind = 5;
        Connected = true;
        ReinitTarget();
    } catch (...) {
        // No handle stays open behind a failed connect.
        FLink->Close();
        Connected = false;
        throw;
    }
    // (InAutoProgram is the auto-program run's: a reconnection within the
    // run, after a byte-wise Flash write say, leaves it set.)
    LinesReleased = false;
    return true;
}

uint8_t TPendixD::LinkLatency() const
{
    return static_cast<uint8_t>(std::clamp<int32_t>(UsbLatency, 1, 255));
}

void TPendixD::SetLinkLatency(uint8_t ms)
{
    try {
        FLink->SetLatencyTimer(ms);
    } catch (const EFtdiError& e) {
        LinkFailed(e, "setting the latency timer");
    }
}

void TPendixD::ReinitTarget()
{
    try {
        FLink->SetLatencyTimer(LinkLatency());
        FLink->SetBitMode(0x3B, 0);
        FLink->SetBitMode(0x3B, 2);
        // Whatever the chip sent before the mode change is stale.
        FLink->Purge();
        FLink->SetTimeouts(5000, 5000);
        FTimeoutMs = 5000;
        FQueuedUs = 0;
    } catch (const EFtdiError& e) {
        LinkFailed(e, "setting up MPSSE mode");
    }
    WaitMs(50);
    // The mode change let go of every pin: idle levels (power off, busy and target high).
    FHighValue = 0x0C;
    LinkWrite({0x86, uint8_t(ClockDivisor & 0xFF), uint8_t((ClockDivisor >> 8) & 0xFF), 0x85});

    if (PowerCapable) {
        LowDirection = 0xF3;
        HighDirection = 0x0E;
        if (TargetPower) {
            PowerLineOn();
            TargetLineLow();
            WaitMs(static_cast<uint32_t>(std::max<int32_t>(PowerTime, 0)));
        } else {
            PowerLineOff();
            TargetLineHigh();
        }
        const uint8_t sense = LinkTransfer({0x80, 0x02, LowDirection, 0x81, 0x87}, 1)[0];
        if (sense & 0x04) {
            Disconnect();
            if (TargetPower)
                Fail("No Voltage Detected! Check for Overcurrent Trip, 100mA",
                     "Target Power output may have tripped due to over-current");
            Fail("No Voltage Detected!");
        }
        LowDirection = 0x33;
    } else {
        LowDirection = 0xF3;
        HighDirection = 0x0C;
    }
    FHighValue = TargetPower ? 0x06 : 0x0C;
    SendHigh();
    LinkWrite({0x80, 0x02, LowDirection});
    // RESET pulse.
    LinkWrite({0x80, 0x12, 0x33});
    WaitMs(10);
    LinkWrite({0x80, 0x02, LowDirection});
    WaitMs(30);
    // The reset took the chip out of programming mode.
    JustReset = true;
    ProgEnabled = false;
    LinesReleased = false;
}

void TPendixD::Disconnect()
{
    if (!Connected) {
        FLink->Close();
        return;
    }
    // The lines go idle when the programmer is still there; a programmer
    // that has gone does not stop the rest.
    try {
        if (TargetPower && PowerCapable)
            PowerLineOff();
        TargetLineHigh();
        BusyLineHigh();
    } catch (const EISPException&) {
    }
    SaveSettings();
    ProgEnabled = false;
    InProgMode = false;
    FLink->Close();
    Connected = false;
}

// ---------------------------------------------------------------- programming mode

void TPendixD::EnsureProgMode()
{
    static constexpr uint8_t progEnable[4] = {0xAC, 0x53, 0xFF, 0xFF};
    // A failed transfer closed the link: connect again first.
    if (!Connected)
        Reconnect();
    if (LinesReleased)
        ReinitTarget();
    const bool echo = HasFeature(dfProgEnableEcho);
    // A target still in programming mode at the present speed (it answered
    // there, and was neither reset nor let go since) is asked at that speed;
    // the slow handshake follows only when it does not echo.
    if (echo && ProgEnabled && !JustReset && FProgDivisor == ClockDivisor &&
        ClockDivisor == DivisorForSpeed(SpeedIndex) && Exchange(progEnable, 4)[2] == 0x53)
        return;
    FProgDivisor = 0;
    SetSpeed(8, true);
    if (echo && Exchange(progEnable, 4)[2] == 0x53) {
        ProgEnabled = true;
        SetSpeed(SpeedIndex, true);
        FProgDivisor = ClockDivisor;
        JustReset = false;
        return;
    }
    if (!JustReset) {
        ReleaseLines();
        WaitMs(50);
        RestoreLines();
        WaitMs(50);
    }
    if (!echo) {
        Exchange(progEnable, 4);
        return;
    }
    JustReset = true;
    bool answered = false;
    for (int attempt = 0; attempt < 36; ++attempt) {
        if (Exchange(progEnable, 4)[2] == 0x53) {
            answered = true;
            break;
        }
        // One extra clock to get back in step with the target.
        ClockLineHigh();
        WaitMs(5);
        ClockLineLow();
        WaitMs(5);
    }
    ProgEnabled = answered;
    if (answered) {
        if (TargetPower && PowerCapable)
            PowerLineOn();
        else
            TargetLineLow();
        SetSpeed(SpeedIndex, true);
        FProgDivisor = ClockDivisor;
        return;
    }
    // An auto-program run ends by this error unless the caller (automatic
    // target detection) tries again; its state is the run's own.
    Disconnect();
    Reconnect();
    if (TargetPower && PowerCapable)
        PowerLineOff();
    else
        TargetLineHigh();
    throw ETargetNotFound(TargetNotRespondingText);
}

std::string TPendixD::ReadSignature()
{
    ProgrammerHost& host = Main();
    if (host.Toggle(TViewToggle::AutoTargetDetect)) {
        bool found = false;
        for (int attempt = 0; attempt < 25; ++attempt) {
            try {
                EnsureProgMode();
            } catch (const ETargetNotFound&) {
                host.SetStatusMessage("Device not found - Auto Detecting Target " + std::to_string(attempt), skBusy,
                                      "Check your connections and target power");
            }
            if (ProgEnabled) {
                found = true;
                break;
            }
            host.ProcessMessages();
            if (host.AbortRequested())
                throw EAbortOp("Operation Aborted");
        }
        if (!found)
            throw ETargetNotFound(TargetNotRespondingText);
    } else {
        EnsureProgMode();
    }
    std::string sig;
    for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t instruction[3] = {0x30, 0xFF, i};
        sig += Hex2(SendThenRead(instruction, 3, false));
    }
    return sig;
}

std::string TPendixD::DetectDevice()
{
    return Detect();
}

std::string TPendixD::Detect()
{
    FFoundLocked = false;
    const std::string signature = ReadDetectedSignature();
    FFoundLocked = signature.empty();
    ChipDetected(signature);
    return signature;
}

std::string TPendixD::ReadDetectedSignature()
{
    if (!Connected)
        Reconnect();
    ProgrammerHost& host = Main();
    const uint8_t saved = SpeedIndex;
    const std::string deviceName = Dev().Name;
    const bool oldDevice = Contains(deviceName, "AT90S") || Contains(deviceName, "ATmega103");
    auto speedMessage = [&] {
        if (SpeedIndex != saved && host.Toggle(TViewToggle::ShowSpeedMessage))
            host.ShowSpeedPrompt("Programmer speed has been set to " + std::to_string(SpeedIndex + 1));
    };

    std::string sig;
    if (host.Toggle(TViewToggle::AutoSpeedSetting)) {
        SpeedIndex = 0;
        sig = ReadSignature();
        std::string name = host.SignatureToName(sig);
        if (name != "Unknown") {
            speedMessage();
        } else {
            SpeedIndex = 0;
            ReinitTarget();
            bool found = false;
            // The slower speeds, down to the slowest (index 7).
            while (SpeedIndex < 7 && !found) {
                ++SpeedIndex;
                SetSpeed(SpeedIndex, true);
                sig = ReadSignature();
                if (Contains(sig, "1E")) {
                    name = host.SignatureToName(sig);
                    if (name == "Unknown")
                        ReinitTarget();
                    else
                        found = true;
                }
            }
            if (found) {
                speedMessage();
            } else {
                // Back to the speed kept, on the chip as well; the search
                // ended with a reset, and what follows the detection reads
                // (or is refused) on a chip in programming mode.
                SpeedIndex = saved;
                SetSpeed(SpeedIndex, true);
                EnsureProgMode();
                if (oldDevice && sig == "000102") {
                    host.ShowMessage("Device Lockbits set READING: " + sig + " instead of signature bytes" + "\r" +
                                     "Disable Auto Speed Set in Setup and try again or Erase device");
                    return {};
                }
            }
        }
    } else {
        sig = ReadSignature();
    }
    if (oldDevice && sig == "000102")
        return {};
    if (sig == "FFFFFF")
        Fail("Device not Detected READING: " + sig + " instead of signature bytes",
             "The device may be faulty, check connections and please try again!");
    if (!Dev().HasSignature(sig)) {
        const std::string name = host.SignatureToName(sig);
        if (name != "Unknown") {
            if (!host.MsgDlgDontAsk()) {
                OfferedDeviceName = name;
                OfferedSignature = sig;
                // The switch (when chosen) comes after the operation; a
                // write refuses this chip at the chip gate.
                host.ShowDifferentDevicePrompt(name + " detected.\r\n\r\nWould you like to swap to this device?");
            }
        } else {
            // 00 01 02 is what a target out of step answers; only a locked
            // old device (handled above) says so for good. Nothing to show.
            if (sig != "000102")
                host.ShowMessage("Unkown Device detected. Disable Auto Speed Set in Setup and - Slow down Programmer in Setup");
        }
    }
    return sig;
}

void TPendixD::StartOperation(bool writing, TChipWrite write)
{
    if (writing && RequireCheckedChip(write)) {
        // The detection of the chip gate leaves the chip in programming mode.
    } else if (!writing && !InAutoProgram) {
        Detect();
    } else if (!Connected || !ProgEnabled || LinesReleased) {
        // Detected earlier in this command or run, and let go of since (a
        // byte-wise Flash write ends with a reconnection): back into
        // programming mode first.
        EnsureProgMode();
    }
    // An Abort confirmed before the first byte written stops the write there.
    if (writing && Main().AbortRequested())
        throw EAbortOp("Operation Aborted");
}

void TPendixD::EraseDevice()
{
    StartOperation(true, TChipWrite::Erase);
    static constexpr uint8_t chipErase[4] = {0xAC, 0x80, 0xFF, 0xFF};
    Exchange(chipErase, 4);
    FFoundLocked = false;
    WaitMs(5u * Options().Timings.EraseDelay);
}

uint8_t TPendixD::ReadCalibrationByte()
{
    StartOperation(true);
    return TISPUpdate::ReadCalibrationByte();
}

std::string TPendixD::ReadCalibrationBytes(int count)
{
    StartOperation(true);
    return TISPUpdate::ReadCalibrationBytes(count);
}

void TPendixD::RunTarget()
{
    StartOperation(false);
    ReleaseLines();
}

// ---------------------------------------------------------------- EEPROM

uint32_t TPendixD::EEPROMWriteDelay() const
{
    return EEPROMTimeOverride ? EEPROMTimeOverride : Options().Timings.EEPROMDelay;
}

uint32_t TPendixD::FlashWriteDelay(bool paged) const
{
    if (FlashTimeOverride)
        return FlashTimeOverride;
    // Pages take the device's delay, single bytes the option set's.
    return paged ? static_cast<uint32_t>(std::max(Dev().FlashDelay, 0)) : Options().Timings.FlashDelay;
}

void TPendixD::WriteEEPROMByte(TIspBatch& batch, uint32_t a, uint8_t value)
{
    batch.Add(0xC0, uint8_t(a >> 8), uint8_t(a), value, false);
}

void TPendixD::WriteEEPROMPage(TIspBatch& batch, uint32_t a, const std::vector<uint8_t>& page)
{
    for (size_t i = 0; i < page.size(); ++i)
        batch.Add(0xC1, 0x00, uint8_t(i), page[i], false);
    batch.Add(0xC2, uint8_t(a >> 8), uint8_t(a), 0x00, false);
}

namespace {

// The offset of the first byte of a write that holds data (the last when
// none does); its poll shows whether the write was taken.
size_t PolledOffset(const std::vector<uint8_t>& data)
{
    size_t i = 0;
    while (i + 1 < data.size() && data[i] == 0xFF)
        ++i;
    return i;
}

} // namespace

TPendixD::TWriteUnit TPendixD::EEPROMUnit(uint32_t a, const std::vector<uint8_t>& data, bool paged)
{
    const size_t i = PolledOffset(data);
    const uint32_t at = a + uint32_t(i);
    return {a, at, data.empty() ? uint8_t(0xFF) : data[i], {0xA0, uint8_t(at >> 8), uint8_t(at)}, -1,
            paged ? uint32_t(data.size() + 1) : 1u};
}

TPendixD::TWriteUnit TPendixD::FlashUnit(uint32_t a, const std::vector<uint8_t>& data, bool extended)
{
    const size_t i = PolledOffset(data);
    const uint32_t at = a + uint32_t(i);
    const uint32_t w = at / 2;
    return {a, at, data.empty() ? uint8_t(0xFF) : data[i],
            {uint8_t((at & 1) ? 0x28 : 0x20), uint8_t(w >> 8), uint8_t(w)}, extended ? int((a >> 17) & 1) : -1,
            uint32_t(data.size() + 1)};
}

void TPendixD::WriteUnits(const char* memory, const std::vector<TWriteUnit>& units, uint32_t delayMs,
                          const std::function<void(TIspBatch&, size_t)>& add, const std::function<void(size_t)>& done)
{
    ProgrammerHost& host = Main();
    std::vector<int> retries(units.size(), 0);
    // The extended address byte the target holds (the operation starts at 0).
    int extended = 0;
    auto select = [&](TIspBatch& batch, const TWriteUnit& u) {
        if (u.Extended >= 0 && u.Extended != extended) {
            batch.Add(0x4D, 0x00, uint8_t(u.Extended), 0xFF, false);
            extended = u.Extended;
        }
    };
    size_t next = 0;
    while (next < units.size()) {
        TIspBatch batch(*this);
        std::vector<std::pair<size_t, size_t>> sent; // unit, its last poll
        const uint64_t polls = batch.PollCount(uint64_t(delayMs) * 1000);
        auto bits = [&](const TWriteUnit& u) {
            return 32 * (u.Writes + polls + (u.Extended >= 0 && u.Extended != extended ? 1 : 0));
        };
        while (next < units.size() && (sent.empty() || batch.Fits(bits(units[next])))) {
            const TWriteUnit& u = units[next];
            select(batch, u);
            add(batch, next);
            // The write time, spent reading the location being written.
            sent.emplace_back(next, batch.Poll(u.Poll[0], u.Poll[1], u.Poll[2], uint64_t(delayMs) * 1000));
            ++next;
        }
        batch.Flush();
        for (const auto& [unit, poll] : sent) {
            const TWriteUnit& u = units[unit];
            const uint8_t got = batch.Answers[poll];
            if (u.Expected == 0xFF || got == u.Expected) {
                done(unit);
                continue;
            }
            if (!BusyAnswer(got))
                WriteReadWrong(memory, u.At, got, u.Expected);
            // Still busy at the end of its write time: slow, or refused. Each
            // try waits twice as long as the one before.
            WaitMs(delayMs << retries[unit]);
            if (u.Extended >= 0 && u.Extended != extended)
                LoadExtendedAddress(uint8_t(extended = u.Extended));
            const uint8_t now = ReadPolled(u);
            if (now == u.Expected) {
                // Done by now; what came after it arrived while it was busy.
                done(unit);
                next = unit + 1;
            } else if (!BusyAnswer(now) || retries[unit]++ == WriteRetries) {
                WriteFailed(memory, u.At, now, u.Expected);
            } else {
                next = unit;
            }
            break;
        }
        host.ProcessMessages();
    }
}

size_t TPendixD::AddLockRead(TIspBatch& batch)
{
    const TFuseOptions* lock = LockModeRecord();
    if (!lock)
        return TIspBatch::NoAnswer;
    int dataIndex = -1;
    const std::array<uint8_t, 4> b = TemplateBytes(lock->ReadCommand, 0xFF, &dataIndex);
    const size_t last = batch.Add(b[0], b[1], b[2], b[3], true);
    // Add gives where the fourth byte's answer goes; the lock byte is the
    // template's "??" byte.
    return dataIndex < 0 ? TIspBatch::NoAnswer : last - 3 + size_t(dataIndex);
}

int TPendixD::LockModeAt(const TIspBatch& batch, size_t lockAt) const
{
    // AddLockRead asks for an answer only when LockModeRecord names a record.
    return lockAt == TIspBatch::NoAnswer ? 0 : LockModeOf(*LockModeRecord(), batch.Answers[lockAt]);
}

void TPendixD::ProgramEEPROM(THexList& buffer)
{
    StartOperation(true);
    const uint32_t delay = EEPROMWriteDelay();
    const int size = std::min(Dev().EEPROMSize, buffer.Size());
    // A 0xFF byte is skipped only where the chip reads 0xFF already: one
    // read of the EEPROM costs less than a write per cell.
    const int pageSize = Dev().EEPROMPageSize;
    const int unit = pageSize < 2 ? 1 : pageSize; // a byte or a page
    // With partial writes, the units the image leaves blank (0xFF): only
    // their cells are read (none, no transfer, when there is no such unit).
    std::vector<bool> blankUnit;
    for (int a = 0; a < size; a += unit) {
        bool blank = PartialWrite;
        for (int i = a; i < std::min(a + unit, size) && blank; ++i)
            blank = buffer.GetValue(i) == 0xFF;
        blankUnit.push_back(blank);
    }
    std::vector<uint8_t> chip;
    // A chip locked in Mode 3 takes no write, and what it sends cannot be
    // trusted: nothing is written.
    FailIfLockedInMode3(ReadEEPROMTo(chip, size, [&](int a) { return blankUnit[size_t(a / unit)]; }),
                        "EEPROM: Programming Failed - ");
    // The unit at a (n bytes) is left out where the chip is blank too.
    auto skip = [&](int a, int n) {
        return blankUnit[size_t(a / unit)] &&
               std::all_of(chip.begin() + a, chip.begin() + a + n, [](uint8_t b) { return b == 0xFF; });
    };
    DoProgress(0, Dev().EEPROMSize);
    std::vector<TWriteUnit> units;
    if (pageSize < 2) {
        for (int a = 0; a < size; ++a)
            if (!skip(a, 1))
                units.push_back(EEPROMUnit(uint32_t(a), {buffer.GetValue(a)}, false));
        const bool raise = UsbLatency < 6;
        if (raise)
            SetLinkLatency(6);
        try {
            WriteUnits(
                "EEPROM", units, delay,
                [&](TIspBatch& batch, size_t u) { WriteEEPROMByte(batch, units[u].Address, units[u].Expected); },
                [&](size_t u) { DoProgress(int(units[u].Address) + 1, Dev().EEPROMSize); });
        } catch (...) {
            if (raise && FLink->IsOpen())
                try { FLink->SetLatencyTimer(LinkLatency()); } catch (...) {}
            throw;
        }
        if (raise)
            SetLinkLatency(LinkLatency());
        return;
    }
    std::vector<std::vector<uint8_t>> pages;
    for (int a = 0; a < size; a += pageSize) {
        const int n = std::min(pageSize, size - a);
        if (skip(a, n))
            continue;
        std::vector<uint8_t> page(size_t(n), 0xFF);
        for (int i = 0; i < n; ++i)
            page[size_t(i)] = buffer.GetValue(a + i);
        units.push_back(EEPROMUnit(uint32_t(a), page, true));
        pages.push_back(std::move(page));
    }
    WriteUnits(
        "EEPROM", units, delay,
        [&](TIspBatch& batch, size_t u) {
            EEPROMPage = pages[u];
            WriteEEPROMPage(batch, units[u].Address, EEPROMPage);
        },
        [&](size_t u) { DoProgress(int(units[u].Address + pages[u].size()), Dev().EEPROMSize); });
}

int TPendixD::ReadEEPROMTo(std::vector<uint8_t>& out, int count, const std::function<bool(int)>& wanted)
{
    out.assign(size_t(std::max(count, 0)), 0xFF);
    std::vector<uint32_t> cells;
    for (int a = 0; a < count; ++a)
        if (!wanted || wanted(a))
            cells.push_back(uint32_t(a));
    ProgrammerHost& host = Main();
    auto progress = [&](size_t i) {
        DoProgress(int(cells[i]), Dev().EEPROMSize);
        host.ProcessMessages();
    };
    const size_t blocks = (cells.size() + EEPROMReadBlock - 1) / EEPROMReadBlock;
    return ReadBlocks(blocks, [&](TIspBatch& batch, size_t k) {
        const size_t first = k * EEPROMReadBlock, n = std::min(cells.size() - first, size_t(EEPROMReadBlock));
        progress(first);
        const std::vector<uint8_t> bytes = SendReads(
            batch, n,
            [&](size_t i) {
                const uint32_t a = cells[first + i];
                return batch.Add(0xA0, uint8_t(a >> 8), uint8_t(a), 0xFF, true);
            },
            [&](size_t i) { progress(first + i); });
        for (size_t i = 0; i < n; ++i)
            out[cells[first + i]] = bytes[i];
    });
}

void TPendixD::ReadEEPROM(THexList& buffer)
{
    ReadIntoBuffer(buffer, false);
}

void TPendixD::VerifyEEPROM(THexList& buffer, bool standalone)
{
    int lockMode = 0;
    const std::vector<uint8_t> data = ReadCovered(buffer, false, lockMode);
    FailIfLockedInMode3(lockMode, "EEPROM Failed Verify- ");
    const int size = int(data.size());
    int errors = 0;
    // Every byte: a chip that differs where the image is blank differs.
    for (int a = 0; a < size; ++a) {
        DoProgress(a, Dev().EEPROMSize);
        MarkVerified(buffer, a, data[size_t(a)], buffer.GetValue(a), errors);
    }
    if (errors)
        EEPROMVerifyFailed(errors, buffer, data, lockMode);
}

// ---------------------------------------------------------------- Flash

void TPendixD::LoadExtendedAddress(uint8_t e)
{
    TransferByte(0x4D, false);
    TransferByte(0x00, false);
    TransferByte(e, false);
    TransferByte(0xFF, false);
}

void TPendixD::WriteFlashByte(uint32_t a, uint8_t value)
{
    if (value == 0xFF)
        return;
    FHighValue = static_cast<uint8_t>(FHighValue & ~(1u << BusyBit)); // stays low until the next block
    LinkWrite({0x82, FHighValue, HighDirection, 0x11, 0x03, 0x00, uint8_t((a & 1) ? 0x48 : 0x40),
               uint8_t(a / 512), uint8_t(a / 2), value});
    // Nothing comes back: count the write time from when the instruction has
    // been clocked out, not from when the USB write returned.
    TheClock().SleepMilliseconds(FlashWriteDelay(false));
    TheClock().BusyWaitMicroseconds(double(SpiMicroseconds(32)));
}

void TPendixD::WriteFlashPage(TIspBatch& batch, const std::vector<uint8_t>& data, uint32_t a)
{
    const uint32_t pageSize = uint32_t(Dev().FlashPageSize);
    const uint32_t wordMask = (pageSize - 1) / 2;
    for (uint32_t i = 0; i < data.size(); ++i)
        batch.Add((i & 1) ? 0x48 : 0x40, 0xFF, uint8_t((i / 2) & wordMask), data[i], false);
    const uint32_t w = a / 2;
    batch.Add(0x4C, uint8_t(w >> 8), uint8_t((w & 0xFF) & ~wordMask), 0xFF, false);
}

void TPendixD::ProgramFlash(THexList& buffer)
{
    StartOperation(true);
    if (HasFeature(dfFlashNotProgrammed))
        return;
    const int flashSize = Dev().FlashSize;
    auto byteAt = [&](int a) { return a < buffer.Size() ? buffer.GetValue(a) : uint8_t(0xFF); };
    if (HasFeature(dfFlashPages)) {
        const int pageSize = Dev().FlashPageSize;
        if (pageSize <= 0)
            Fail("Device " + Dev().Name + " has no Flash page size");
        const bool extended = HasFeature(dfExtendedAddress);
        if (extended)
            LoadExtendedAddress(0);
        const int pages = flashSize / pageSize;
        std::vector<TWriteUnit> units;
        std::vector<uint8_t> page(static_cast<size_t>(pageSize));
        auto pageAt = [&](uint32_t a) -> const std::vector<uint8_t>& {
            for (int i = 0; i < pageSize; ++i)
                page[size_t(i)] = byteAt(int(a) + i);
            return page;
        };
        for (int p = 0; p < pages; ++p) {
            bool write = !PartialWrite;
            for (int i = 0; i < pageSize && !write; ++i)
                write = byteAt(p * pageSize + i) != 0xFF;
            if (write)
                units.push_back(FlashUnit(uint32_t(p * pageSize), pageAt(uint32_t(p * pageSize)), extended));
        }
        const int total = int(units.size());
        DoProgress(0, total);
        int k = 0;
        WriteUnits(
            "Flash", units, FlashWriteDelay(true),
            [&](TIspBatch& batch, size_t u) { WriteFlashPage(batch, pageAt(units[u].Address), units[u].Address); },
            [&](size_t) { DoProgress(++k, total); });
        return;
    }
    // The bytes go out without an answer; the first one written is read back
    // once, so that a chip that takes no write stops the operation at once.
    bool checked = false;
    for (int a = 0; a < flashSize; ++a) {
        DoProgress(a, flashSize);
        const uint8_t value = byteAt(a);
        WriteFlashByte(uint32_t(a), value);
        if (value != 0xFF && !checked) {
            checked = true;
            CheckFlashByte(uint32_t(a), value);
        }
    }
    Disconnect();
    Reconnect();
}

void TPendixD::CheckFlashByte(uint32_t a, uint8_t value)
{
    const TWriteUnit u = FlashUnit(a, {value}, false);
    ConfirmWrite("Flash", a, value, FlashWriteDelay(false), [&] { return ReadPolled(u); });
}

uint8_t TPendixD::ReadPolled(const TWriteUnit& u)
{
    TIspBatch batch(*this);
    const size_t at = batch.Add(u.Poll[0], u.Poll[1], u.Poll[2], 0xFF, true);
    batch.Flush();
    return batch.Answers[at];
}

int TPendixD::ReadBlocks(size_t blocks, const std::function<void(TIspBatch&, size_t)>& block)
{
    int lockMode = 0;
    for (size_t k = 0; k < blocks; ++k) {
        TIspBatch batch(*this);
        const size_t lockAt = k == 0 ? AddLockRead(batch) : TIspBatch::NoAnswer;
        block(batch, k);
        if (k == 0 && (lockMode = LockModeAt(batch, lockAt)) == 3)
            break;
    }
    return lockMode;
}

std::vector<uint8_t> TPendixD::SendReads(TIspBatch& batch, size_t count, const std::function<size_t(size_t)>& add,
                                         const std::function<void(size_t)>& partDone)
{
    std::vector<size_t> at(count);
    size_t added = 0;
    batch.AfterTransfer = [&] { partDone(added); };
    for (size_t i = 0; i < count; ++i) {
        at[i] = add(i);
        added = i;
    }
    batch.AfterTransfer = nullptr;
    batch.Flush();
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = batch.Answers[at[i]];
    return bytes;
}

int TPendixD::ReadFlashTo(std::vector<uint8_t>& out, int count)
{
    out.assign(size_t(std::max(count, 0)), 0xFF);
    if (count <= 0) {
        DoProgress(0, 0);
        return 0;
    }
    // 64 blocks for the whole memory; never a block of 0 bytes.
    const int blockLength = std::max(1, count / 64);
    const bool extended = HasFeature(dfExtendedAddress);
    DoProgress(0, count + blockLength);
    ProgrammerHost& host = Main();
    auto progress = [&](size_t a) {
        DoProgress(int(a), count + blockLength);
        host.ProcessMessages();
    };
    const size_t blocks = size_t((count + blockLength - 1) / blockLength);
    return ReadBlocks(blocks, [&](TIspBatch& batch, size_t k) {
        const uint32_t s = uint32_t(k) * uint32_t(blockLength);
        const size_t n = size_t(std::min(blockLength, count - int(s)));
        progress(s);
        // The extended address byte: 0 before the first block, and the
        // byte a block starts in when that is 1, then wherever a read
        // crosses into the next.
        int current = (s >> 17) & 1;
        if (extended && (k == 0 || current))
            batch.Add(0x4D, 0x00, uint8_t(current), 0xFF, false);
        // A block that a slow clock splits into several transfers reports
        // its parts as well.
        const std::vector<uint8_t> bytes = SendReads(
            batch, n,
            [&](size_t i) {
                const uint32_t addr = s + uint32_t(i);
                if (extended && int((addr >> 17) & 1) != current) {
                    current = (addr >> 17) & 1;
                    batch.Add(0x4D, 0x00, uint8_t(current), 0xFF, false);
                }
                const uint32_t w = addr / 2;
                return batch.Add((addr & 1) ? 0x28 : 0x20, uint8_t(w >> 8), uint8_t(w), 0xFF, true);
            },
            [&](size_t i) { progress(s + i); });
        std::copy(bytes.begin(), bytes.end(), out.begin() + s);
    });
}

std::vector<uint8_t> TPendixD::ReadCovered(const THexList& buffer, bool flash, int& lockMode)
{
    StartOperation(false);
    const int count = std::min(flash ? Dev().FlashSize : Dev().EEPROMSize, buffer.Size());
    std::vector<uint8_t> data;
    lockMode = flash ? ReadFlashTo(data, count) : ReadEEPROMTo(data, count, {});
    // A chip that answered 00 01 02 for its signature is locked in Mode 3,
    // whether or not its lock byte can be read: what came back is not its.
    if (FFoundLocked)
        lockMode = 3;
    return data;
}

void TPendixD::ReadIntoBuffer(THexList& buffer, bool flash)
{
    int lockMode = 0;
    const std::vector<uint8_t> data = ReadCovered(buffer, flash, lockMode);
    if (lockMode == 3)
        ReadForbidden(flash ? "Flash" : "EEPROM");
    for (size_t a = 0; a < data.size(); ++a)
        buffer.SetValue(int(a), data[a]);
}

void TPendixD::FailIfLockedInMode3(int lockMode, const std::string& failed)
{
    if (lockMode == 3)
        Fail(failed + LockNoteOf(lockMode) + OtherDeviceNote());
}

void TPendixD::ReadFlash(THexList& buffer)
{
    ReadIntoBuffer(buffer, true);
}

void TPendixD::VerifyFlash(THexList& buffer, bool standalone)
{
    int lockMode = 0;
    const std::vector<uint8_t> data = ReadCovered(buffer, true, lockMode);
    FailIfLockedInMode3(lockMode, "Flash Failed Verify - ");
    const int errors = CompareAndMark(buffer, data);
    if (errors)
        Fail("Flash Failed Verify - " + CountedText(errors, "error") + " : " +
             VerifyAdvice(buffer, data, "See Setup for options, inc. latency delay", lockMode));
}

// ---------------------------------------------------------------- fuses

void TPendixD::ProgramFuseByte(uint8_t value, int which)
{
    const TFuseOptions* fuse = FindFuseRecord(which);
    static const char* names[3] = {"Low Fuses", "Extended Fuse", "High Fuse"};
    if (!fuse)
        Fail(std::string(Dev().Name) + " has no " + names[which]);
    StartOperation(true);
    const uint8_t sent = FuseByteToSend(*fuse, value);
    ExecuteWriteTemplate(fuse->WriteCommand, sent);
    // The target ignores instructions while it writes the fuse byte.
    WaitMs(FuseWriteDelay());
    const uint8_t readBack = ExecuteReadTemplate(fuse->ReadCommand);
    CheckFuseWrite(*fuse, sent, readBack, names[which]);
}

void TPendixD::ProgramFuse(uint8_t value, bool extended)
{
    ProgramFuseByte(value, extended ? 1 : 0);
}

void TPendixD::ProgramHighFuse(uint8_t value)
{
    ProgramFuseByte(value, 2);
}

uint32_t TPendixD::FuseWriteDelay() const
{
    // A fuse or lock byte takes as long as a Flash write.
    return Options().Timings.FlashDelay;
}

void TPendixD::ProgramLockBits(uint8_t value)
{
    const TDeviceOptions& o = Options();
    if (!o.LockBits)
        Fail(Dev().Name + " has no lock bits");
    StartOperation(true);
    const uint8_t sent = FuseByteToSend(*o.LockBits, value);
    ExecuteWriteTemplate(o.LockBits->WriteCommand, sent);
    WaitMs(FuseWriteDelay());
    if (o.HasFeature(dfLockBitsReadable))
        CheckLockWrite(*o.LockBits, sent, ReadLockBits());
}

// ---------------------------------------------------------------- settings

void TPendixD::LoadSettings()
{
    SetPollLimit(500000);
    if (!Settings)
        return;
    const TISPSettings& s = *Settings;
    auto num = [&](const char* key, int64_t def) { return SettingToInt(s.ReadSetting(Name, key, def), def); };
    auto flag = [&](const char* key, bool def) { return SettingToBool(s.ReadSetting(Name, key, def), def); };
    // Values read from a store are text: a Boolean back is a key not there.
    auto stored = [&](const char* key) { return !std::holds_alternative<bool>(s.ReadSetting(Name, key, false)); };
    // Out-of-range numbers are pulled to the nearest value allowed.
    PortIndex = static_cast<uint16_t>(std::clamp<int64_t>(num("BASEPORT", 0), 0, 0xFFFF));
    // The programmer in use, by its serial number; settings of an older
    // edition hold only its place in the list.
    SelectedSerial = SettingToText(s.ReadSetting(Name, "USBSERIAL", std::string()));
    FPlaceRemembered = !stored("USBSERIAL") && stored("BASEPORT");
    SpeedIndex = static_cast<uint8_t>(std::clamp<int64_t>(num("SCKSLOWDOWN", 3), 0, 7));
    FlashTimeOverride = static_cast<uint8_t>(std::clamp<int64_t>(num("FLASHTIME", 0), 0, 255));
    EEPROMTimeOverride = static_cast<uint8_t>(std::clamp<int64_t>(num("EEPROMTIME", 0), 0, 255));
    ResetDelay = static_cast<uint16_t>(std::clamp<int64_t>(num("RESETDELAY", 50), 0, 0xFFFF));
    PartialWrite = flag("PARTIALWRITE", true);
    UsbLatency = static_cast<int32_t>(std::clamp<int64_t>(num("USBLATENCY", DefaultLatency), 1, 255));
    ReadViewToggles();
    TargetPower = flag("POWERON", false);
    PowerTime = static_cast<int32_t>(std::clamp<int64_t>(num("POWERTIME", 250), 0, 60000));
    Main().SetToggle(TViewToggle::ShowSpeedMessage, flag("SHOWSPEEDCHANGE", true));
}

void TPendixD::SaveSettings()
{
    if (!Settings || Name.empty())
        return;
    // The parallel-port keys, with the power switch under POWERON, then our own.
    WriteSharedSettings(TargetPower);
    const uint8_t k = SettingKindEnvironment;
    Settings->WriteSetting(Name, "POWERTIME", int64_t(PowerTime), k);
    // An older edition's place stays until the programmer it finds is remembered.
    if (!FPlaceRemembered)
        Settings->WriteSetting(Name, "USBSERIAL", SelectedSerial, k);
    Settings->WriteSetting(Name, "SHOWSPEEDCHANGE", Main().Toggle(TViewToggle::ShowSpeedMessage), k);
}

void TPendixD::ShowOptions()
{
    const TSetupDialogRunner& dialog = SetupDialogRunner();
    if (!dialog)
        return;
    TSetupDialogData d = SetupDialogData(TargetPower, PowerCapable, PowerTime);
    if (!dialog(d))
        throw EAbort("Cancelled");
    // The latency text: a number from 1 to 255; no number gives 16, as does
    // anything above 255.
    int64_t latency = 16;
    try {
        size_t used = 0;
        const long long v = std::stoll(d.USBLatencyText, &used);
        if (used == d.USBLatencyText.size())
            latency = v;
    } catch (const std::exception&) {
    }
    if (latency < 1)
        latency = 1;
    else if (latency > 255)
        latency = 16;
    UsbLatency = static_cast<int32_t>(latency);
    PartialWrite = d.PartialWrite;
    PortIndex = d.PortIndex;
    SpeedIndex = std::min<uint8_t>(d.SpeedIndex, 7);
    FlashTimeOverride = d.FlashTime;
    EEPROMTimeOverride = d.EEPROMTime;
    TargetPower = d.PowerVisible && d.PowerEnabledChosen;
    if (d.PowerDelayVisible)
        PowerTime = d.PowerDelay;
    SaveSettings();
    if (d.LatencyChanged || d.PowerChanged) {
        Disconnect();
        Reconnect();
    }
    DetectDevice();
}

TSetupFieldsUsed TPendixD::SetupFieldsUsed() const
{
    TSetupFieldsUsed used;
    used.ResetDelay = false;
    return used;
}

// ---------------------------------------------------------------- registry

std::unique_ptr<TISPProgrammer> CreatePendixD()
{
    auto programmer = std::make_unique<TPendixD>();
    programmer->SetStatusAvailable(false);
    return programmer;
}

void RegisterPendixD()
{
    if (IndexOfHardware("QUELTA-U") < 0)
        RegisterHardware("QUELTA-U", 64, CreatePendixD, true);
}

namespace {
// Registered when the driver's unit is part of the program.
const bool PendixDRegistered = (RegisterPendixD(), true);
} // namespace
