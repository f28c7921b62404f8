#include "sim/ft2232/SimFt2232.h"

#include <algorithm>
#include <cmath>

#include "core/usb/LibFtdiLink.h"
#include "sim/avr/VirtualClock.h"

namespace {

constexpr size_t InPacketData = 62; // a 64-byte in packet carries two modem-status bytes

bool IsShiftCommand(uint8_t op)
{
    return op < 0x80 && (op & 0x40) == 0 && (op & 0x30) != 0;
}

void AdvanceTo(VirtualClock& clock, uint64_t ns)
{
    if (ns > clock.NowNs())
        clock.Advance(ns - clock.NowNs());
}

} // namespace

// ---------------------------------------------------------------- channel

SimMpsseChannel::SimMpsseChannel(const SimFt2232Config& config, VirtualClock& clock)
    : FConfig(config), FClock(clock)
{
}

double SimMpsseChannel::SckHz() const
{
    return FConfig.BaseClockHz / (1.0 + FDivisor);
}

uint64_t SimMpsseChannel::BitNs() const
{
    if (FBitNsDivisor != FDivisor) {
        FBitNsDivisor = FDivisor;
        FBitNs = static_cast<uint64_t>(std::llround((1.0 + FDivisor) * 1e9 / FConfig.BaseClockHz));
    }
    return FBitNs;
}

void SimMpsseChannel::DriveLow(uint64_t t)
{
    if (FWiring)
        FWiring->LowPinsChanged(FLowValue, FLowDirection, t);
}

void SimMpsseChannel::DriveHigh(uint64_t t)
{
    if (FWiring)
        FWiring->HighPinsChanged(FHighValue, FHighDirection, t);
}

uint8_t SimMpsseChannel::ReadLow(uint64_t t)
{
    const uint8_t in = FWiring ? FWiring->LowPinLevels(t) : 0xFF;
    return static_cast<uint8_t>((in & ~FLowDirection) | (FLowValue & FLowDirection));
}

uint8_t SimMpsseChannel::ReadHigh(uint64_t t)
{
    const uint8_t in = FWiring ? FWiring->HighPinLevels(t) : 0xFF;
    return static_cast<uint8_t>((in & ~FHighDirection) | (FHighValue & FHighDirection));
}

void SimMpsseChannel::SetBitMode(uint8_t mask, uint8_t mode)
{
    CatchUp();
    const uint64_t t = std::max(FEngineNs, FClock.NowNs());
    FEngineNs = t;
    FOp = -1;
    FArgs.clear();
    FDataLeft = 0;
    if (mode == 0x02) {
        FMpsse = true;
        return;
    }
    // Any other mode takes the engine off the pins: they become inputs.
    FMpsse = false;
    FLowDirection = 0;
    FHighDirection = 0;
    DriveLow(t);
    DriveHigh(t);
}

void SimMpsseChannel::Purge()
{
    CatchUp();
    FOutPending.clear();
    FRx.clear();
    FTx.clear();
    FHost.clear();
    FFlushCount = 0;
    FOp = -1;
    FArgs.clear();
    FDataLeft = 0;
}

void SimMpsseChannel::Emit(uint8_t b, uint64_t t)
{
    FTx.push_back({b, t});
}

uint8_t SimMpsseChannel::ClockBits(uint8_t out, int bits, uint64_t& t)
{
    const uint8_t op = static_cast<uint8_t>(FOp);
    const bool lsbFirst = op & 0x08;
    const bool outOnFalling = op & 0x01;
    const bool inOnFalling = op & 0x04;
    const bool write = op & 0x10;
    const uint64_t half = BitNs() / 2;
    const uint64_t rest = BitNs() - half;
    uint8_t in = 0;
    // The usual SPI byte (MSB first, out on the falling, in on the rising
    // edge) may go to the wiring in one piece.
    if (bits == 8 && !lsbFirst && outOnFalling && !inOnFalling && !FLoopback && FWiring &&
        (FLowDirection & 0x03) == 0x03 && !(FLowValue & 0x01)) {
        const uint8_t mosi = write ? out : ((FLowValue & 0x02) ? 0xFF : 0x00);
        if (FWiring->ClockByte(mosi, t, BitNs(), in)) {
            t += 8 * BitNs();
            FLowValue = static_cast<uint8_t>((mosi & 1) ? (FLowValue | 0x02) : (FLowValue & ~0x02));
            return in;
        }
    }
    for (int i = 0; i < bits; ++i) {
        const int bitIndex = lsbFirst ? i : 7 - i;
        const bool bit = (out >> bitIndex) & 1;
        auto setMosi = [&] {
            if (write)
                FLowValue = static_cast<uint8_t>(bit ? (FLowValue | 0x02) : (FLowValue & ~0x02));
        };
        auto sample = [&](uint64_t at) {
            const bool level = FLoopback ? (FLowValue & 0x02) != 0 : (ReadLow(at) & 0x04) != 0;
            if (level)
                in = static_cast<uint8_t>(in | (1u << bitIndex));
        };
        if (outOnFalling) {
            setMosi();
            DriveLow(t);
        }
        t += half;
        FLowValue |= 0x01; // SCK rises
        DriveLow(t);
        if (!inOnFalling)
            sample(t);
        if (!outOnFalling) {
            setMosi();
            DriveLow(t);
        }
        t += rest;
        FLowValue &= static_cast<uint8_t>(~0x01); // SCK falls
        DriveLow(t);
        if (inOnFalling)
            sample(t);
    }
    return in;
}

size_t SimMpsseChannel::OutputNeeded(uint8_t next) const
{
    if (!FMpsse)
        return 0;
    if (FOp < 0) {
        if (next == 0x81 || next == 0x83)
            return 1;
        if (next == 0x80 || next == 0x82 || next == 0x84 || next == 0x85 || next == 0x86 || next == 0x87)
            return 0;
        return IsShiftCommand(next) ? 0 : 2;
    }
    const uint8_t op = static_cast<uint8_t>(FOp);
    if (!IsShiftCommand(op))
        return 0;
    const bool bitMode = op & 0x02;
    const bool write = op & 0x10;
    const bool read = op & 0x20;
    if (FArgs.size() < FArgsNeeded) // a length byte
        return (bitMode && read && !write && FArgs.size() + 1 == FArgsNeeded) ? 1 : 0;
    return read ? 1 : 0; // a data byte of a write command
}

void SimMpsseChannel::StartCommand(uint8_t op, uint64_t& t)
{
    FOp = op;
    FArgs.clear();
    FDataLeft = 0;
    switch (op) {
    case 0x80: case 0x82: case 0x86: FArgsNeeded = 2; return;
    case 0x81: case 0x83: case 0x84: case 0x85: case 0x87: FArgsNeeded = 0; ExecuteCommand(t); return;
    default: break;
    }
    if (IsShiftCommand(op)) {
        FArgsNeeded = (op & 0x02) ? 1 : 2;
        return;
    }
    // Not a command this chip knows: "bad command" and the opcode.
    FStats.BadCommands++;
    Emit(0xFA, t);
    Emit(op, t);
    FOp = -1;
}

void SimMpsseChannel::ExecuteCommand(uint64_t& t)
{
    const uint8_t op = static_cast<uint8_t>(FOp);
    switch (op) {
    case 0x80:
        FLowValue = FArgs[0];
        FLowDirection = FArgs[1];
        DriveLow(t);
        FOp = -1;
        return;
    case 0x82:
        FHighValue = FArgs[0];
        FHighDirection = FArgs[1];
        DriveHigh(t);
        FOp = -1;
        return;
    case 0x81: Emit(ReadLow(t), t); FOp = -1; return;
    case 0x83: Emit(ReadHigh(t), t); FOp = -1; return;
    case 0x84: FLoopback = true; FOp = -1; return;
    case 0x85: FLoopback = false; FOp = -1; return;
    case 0x86: FDivisor = static_cast<uint16_t>(FArgs[0] | (FArgs[1] << 8)); FOp = -1; return;
    case 0x87: FFlushCount = FTx.size(); FOp = -1; return;
    default: break;
    }
    // A shift command whose length is complete.
    const bool bitMode = op & 0x02;
    const bool write = op & 0x10;
    if (bitMode) {
        if (write) {
            FDataLeft = 1;
        } else {
            const int bits = (FArgs[0] & 7) + 1;
            Emit(ClockBits(0xFF, bits, t), t);
            FOp = -1;
        }
        return;
    }
    const uint32_t count = uint32_t(FArgs[0] | (FArgs[1] << 8)) + 1;
    FDataLeft = count; // write: data bytes to come; read only: bytes to clock
}

void SimMpsseChannel::ProcessByte(uint8_t b, uint64_t t)
{
    FStats.BytesToChip++;
    if (!FMpsse) { // bytes outside MPSSE mode go out of the UART
        FEngineNs = t;
        return;
    }
    if (FOp < 0) {
        t += FConfig.CommandNs;
        StartCommand(b, t);
        FEngineNs = t;
        return;
    }
    const uint8_t op = static_cast<uint8_t>(FOp);
    if (FArgs.size() < FArgsNeeded) {
        FArgs.push_back(b);
        t += FConfig.CommandNs;
        if (FArgs.size() == FArgsNeeded)
            ExecuteCommand(t);
        FEngineNs = t;
        return;
    }
    // A data byte of a write command.
    const bool bitMode = op & 0x02;
    const bool read = op & 0x20;
    const int bits = bitMode ? (FArgs[0] & 7) + 1 : 8;
    const uint8_t in = ClockBits(b, bits, t);
    if (read)
        Emit(in, t);
    if (--FDataLeft == 0)
        FOp = -1;
    FEngineNs = t;
}

void SimMpsseChannel::RunEngine(uint64_t untilNs)
{
    bool stalled = false;
    for (;;) {
        // A read-only byte command clocks without further input.
        if (FOp >= 0 && IsShiftCommand(static_cast<uint8_t>(FOp)) && !(FOp & 0x10) && !(FOp & 0x02) &&
            FArgs.size() == FArgsNeeded && FDataLeft > 0) {
            if (FEngineNs >= untilNs)
                break;
            if (FTx.size() >= FConfig.TxBufferSize) {
                stalled = true;
                break;
            }
            uint64_t t = FEngineNs;
            Emit(ClockBits(0xFF, 8, t), t);
            FEngineNs = t;
            if (--FDataLeft == 0)
                FOp = -1;
            continue;
        }
        if (FRx.empty())
            break;
        const TimedByte next = FRx.front();
        const uint64_t t = std::max(FEngineNs, next.TimeNs);
        if (t >= untilNs)
            break;
        if (FTx.size() + OutputNeeded(next.Value) > FConfig.TxBufferSize) {
            stalled = true;
            break;
        }
        FRx.pop_front();
        ProcessByte(next.Value, t);
    }
    if (stalled)
        FStats.EngineStalls++;
}

void SimMpsseChannel::SimulateFrame()
{
    const uint64_t s = FrameStart(FFrame);
    const uint64_t e = s + FConfig.FrameNs;
    const uint64_t slot = FConfig.FrameNs / FConfig.PacketsPerFrame;
    for (unsigned k = 0; k < FConfig.PacketsPerFrame && !FOutPending.empty(); ++k) {
        const uint64_t tk = s + k * slot;
        RunEngine(tk);
        if (tk < FOutEarliestNs)
            continue;
        const size_t n = std::min<size_t>(64, FOutPending.size());
        if (FConfig.RxBufferSize - FRx.size() < n)
            continue; // NAK: no room, the host tries again in the next slot
        for (size_t i = 0; i < n; ++i) {
            FRx.push_back({FOutPending.front(), tk + slot});
            FOutPending.pop_front();
        }
        FLastTakenNs = tk + slot;
        FStats.OutPackets++;
    }
    RunEngine(e);

    // In packets at the end of the frame.
    for (unsigned p = 0; p < FConfig.PacketsPerFrame; ++p) {
        size_t ready = 0;
        while (ready < FTx.size() && FTx[ready].TimeNs <= e)
            ++ready;
        const bool latencyOut = e >= FLastInNs + uint64_t(FLatencyMs) * 1'000'000;
        if (ready == 0) {
            if (latencyOut)
                FLastInNs = e; // a packet of status bytes only
            break;
        }
        const size_t room = FConfig.HostBufferSize - FHost.size();
        const size_t n = std::min({ready, InPacketData, room});
        if (n == 0)
            break; // the host has no room: the chip keeps its bytes
        if (!(n == InPacketData || FFlushCount > 0 || latencyOut))
            break;
        for (size_t i = 0; i < n; ++i) {
            FHost.push_back({FTx.front().Value, e});
            FTx.pop_front();
        }
        FFlushCount = FFlushCount > n ? FFlushCount - n : 0;
        FLastInNs = e;
        FStats.InPackets++;
        FStats.BytesToHost += n;
    }
    FFrame++;
}

void SimMpsseChannel::CatchUp()
{
    const uint64_t now = FClock.NowNs();
    while (FrameStart(FFrame) + FConfig.FrameNs <= now) {
        // Idle: nothing to take, process or send, and no read-only clocking
        // under way (a command waiting for its data bytes waits on the host).
        const bool clocking = FOp >= 0 && IsShiftCommand(static_cast<uint8_t>(FOp)) && !(FOp & 0x10) &&
                              FArgs.size() == FArgsNeeded && FDataLeft > 0;
        const bool idle = FOutPending.empty() && FRx.empty() && FTx.empty() && !clocking;
        if (idle) {
            // Nothing moves: jump, keeping the latency timer's phase.
            const uint64_t target = now / FConfig.FrameNs;
            const uint64_t latency = uint64_t(std::max<uint8_t>(FLatencyMs, 1)) * 1'000'000;
            const uint64_t end = FrameStart(target);
            if (end > FLastInNs)
                FLastInNs += (end - FLastInNs) / latency * latency;
            FEngineNs = std::max(FEngineNs, end);
            FFrame = target;
            break;
        }
        SimulateFrame();
    }
}

bool SimMpsseChannel::HostWrite(const uint8_t* data, size_t count, unsigned timeoutMs)
{
    CatchUp();
    const uint64_t start = FClock.NowNs();
    const uint64_t deadline = start + uint64_t(timeoutMs) * 1'000'000;
    FOutEarliestNs = start;
    FOutPending.insert(FOutPending.end(), data, data + count);
    while (!FOutPending.empty()) {
        if (FrameStart(FFrame) > deadline) {
            FOutPending.clear();
            AdvanceTo(FClock, deadline);
            return false;
        }
        SimulateFrame();
    }
    AdvanceTo(FClock, FLastTakenNs);
    return true;
}

size_t SimMpsseChannel::HostRead(uint8_t* data, size_t count, unsigned timeoutMs)
{
    CatchUp();
    const uint64_t start = FClock.NowNs();
    const uint64_t deadline = start + uint64_t(timeoutMs) * 1'000'000;
    while (FHost.size() < count && FrameStart(FFrame) < deadline)
        SimulateFrame();
    size_t n = 0;
    uint64_t end = start;
    while (n < count && n < FHost.size() && FHost[n].TimeNs <= deadline) {
        data[n] = FHost[n].Value;
        end = std::max(end, FHost[n].TimeNs);
        ++n;
    }
    FHost.erase(FHost.begin(), FHost.begin() + static_cast<std::ptrdiff_t>(n));
    AdvanceTo(FClock, n < count ? deadline : end);
    return n;
}

// ---------------------------------------------------------------- chip and bus

SimFt2232Chip::SimFt2232Chip(VirtualClock& clock, std::string serial, std::string product, SimFt2232Config config)
    : UserArea(64, 0), FClock(clock), FSerial(std::move(serial)), FProduct(std::move(product)), FConfig(config)
{
    FChannels.push_back(std::make_unique<SimMpsseChannel>(FConfig, FClock));
    FChannels.push_back(std::make_unique<SimMpsseChannel>(FConfig, FClock));
}

SimFt2232Link::SimFt2232Link(std::shared_ptr<SimFt2232Bus> bus, VirtualClock& clock)
    : FBus(std::move(bus)), FClock(clock)
{
}

SimFt2232Link::~SimFt2232Link()
{
    Close();
}

std::vector<TFtDeviceEntry> SimFt2232Link::ListDevices()
{
    ControlRequest();
    if (FBus->ListFails)
        throw EFtdiError(TFtStatus::LibraryFailed, "listing FTDI devices failed");
    std::vector<TFtDeviceEntry> result;
    for (const auto& chip : FBus->Chips) {
        if (!chip->Plugged)
            continue;
        for (char c : {'A', 'B'})
            result.push_back({chip->Product() + ' ' + c, chip->Serial() + c});
    }
    return result;
}

void SimFt2232Link::ControlRequest()
{
    FClock.Advance(FChip ? FChip->Config().ControlRequestNs : 1'000'000);
}

void SimFt2232Link::OpenBySerial(const std::string& serial)
{
    Close();
    std::string chipSerial;
    const int channel = TLibFtdiLink::SplitChannelSerial(serial, chipSerial);
    std::shared_ptr<SimFt2232Chip> found;
    for (const auto& chip : FBus->Chips)
        if (chip->Plugged && channel >= 0 && channel < 2 && chip->Serial() == chipSerial)
            found = chip;
    if (!found)
        throw EFtdiError(TFtStatus::DeviceNotFound, "no FTDI channel with serial number \"" + serial + "\"");
    if (found->Faults.InUse || found->ChannelOpen[channel])
        throw EFtdiError(TFtStatus::DeviceInUse, "device \"" + serial + "\" is in use by another program");
    FChip = found;
    FChannelIndex = channel;
    FChannel = &found->Channel(channel);
    found->ChannelOpen[channel] = true;
    found->ReadsSinceOpen = 0;
    ControlRequest();
}

void SimFt2232Link::Close() noexcept
{
    if (FChip)
        FChip->ChannelOpen[FChannelIndex] = false;
    FChip.reset();
    FChannel = nullptr;
    FChannelIndex = -1;
}

SimMpsseChannel& SimFt2232Link::Require(const char* what)
{
    if (!FChip)
        throw EFtdiError(TFtStatus::NotOpen, std::string(what) + ": no FTDI device is open");
    if (!FChip->Plugged)
        throw EFtdiError(TFtStatus::IoError, std::string(what) + ": the device was unplugged");
    return *FChannel;
}

void SimFt2232Link::Write(const uint8_t* data, size_t count)
{
    SimMpsseChannel& channel = Require("write");
    FCounters.Writes++;
    const int64_t limit = FChip->Faults.UnplugAfterBytes;
    if (limit >= 0 && FChip->BytesWritten + count > uint64_t(limit)) {
        const size_t part = uint64_t(limit) > FChip->BytesWritten ? size_t(uint64_t(limit) - FChip->BytesWritten) : 0;
        channel.HostWrite(data, part, FWriteTimeoutMs);
        FChip->BytesWritten += part;
        FChip->Plugged = false;
        throw EFtdiError(TFtStatus::IoError, "writing to the programmer failed: the device was unplugged");
    }
    if (!channel.HostWrite(data, count, FWriteTimeoutMs))
        throw EFtdiError(TFtStatus::Timeout, "writing " + std::to_string(count) + " bytes to the programmer timed out");
    FChip->BytesWritten += count;
    FCounters.BytesWritten += count;
}

void SimFt2232Link::Read(uint8_t* data, size_t count)
{
    SimMpsseChannel& channel = Require("read");
    FCounters.Reads++;
    FChip->ReadsSinceOpen++;
    size_t got = channel.HostRead(data, count, FReadTimeoutMs);
    if (FChip->Faults.ShortReadAt == FChip->ReadsSinceOpen && got > 0 && got == count) {
        got = count - 1; // the last byte is lost: wait out the time-out
        FClock.Advance(uint64_t(FReadTimeoutMs) * 1'000'000);
    }
    FCounters.BytesRead += got;
    if (got < count)
        throw EFtdiError(TFtStatus::Timeout, "short read: " + std::to_string(got) + " of " + std::to_string(count) +
                                                 " bytes received");
}

void SimFt2232Link::Purge()
{
    Require("purge").Purge();
    ControlRequest();
}

void SimFt2232Link::SetTimeouts(unsigned readMs, unsigned writeMs)
{
    FReadTimeoutMs = readMs;
    FWriteTimeoutMs = writeMs;
}

void SimFt2232Link::SetLatencyTimer(uint8_t ms)
{
    SimMpsseChannel& channel = Require("latency timer");
    if (ms == 0)
        throw EFtdiError(TFtStatus::InvalidParameter, "a latency timer of 0 ms is not allowed");
    channel.CatchUp();
    channel.SetLatencyTimer(ms);
    ControlRequest();
}

void SimFt2232Link::SetBitMode(uint8_t mask, uint8_t mode)
{
    Require("bit mode").SetBitMode(mask, mode);
    ControlRequest();
}

std::vector<uint8_t> SimFt2232Link::ReadUserArea()
{
    Require("user area");
    ControlRequest();
    if (FChip->Faults.UserAreaReadFails)
        throw EFtdiError(TFtStatus::EepromReadFailed, "reading the programmer's EEPROM failed");
    return FChip->UserArea;
}
