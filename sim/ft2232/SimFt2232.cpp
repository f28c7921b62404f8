#include "sim/ft2232/SimFt2232.h"

#include <algorithm>
#include <cmath>

#include "sim/avr/VirtualClock.h"

namespace {

constexpr uint8_t ModemStatus = 0x32; // CTS and DSR, as an idle channel reports them
constexpr uint8_t LineStatus = 0x60;  // transmitter empty

bool IsShiftCommand(uint8_t op)
{
    return op < 0x80 && (op & 0x40) == 0 && (op & 0x30) != 0;
}

// The H's commands without arguments: divide-by-5 off/on, three-phase
// clocking on/off, adaptive clocking on/off.
bool IsHighSpeedCommand(uint8_t op)
{
    return op == 0x8A || op == 0x8B || op == 0x8C || op == 0x8D || op == 0x96 || op == 0x97;
}

} // namespace

SimFt2232Config SimFt2232Config::FT2232H()
{
    SimFt2232Config c;
    c.HighSpeed = true;
    c.RxBufferSize = 4096;
    c.TxBufferSize = 4096;
    c.PacketSize = 512;
    c.PacketsPerFrame = 13;
    c.FrameNs = 125'000;
    c.CommandNs = 67;
    c.ControlRequestNs = 250'000;
    c.BcdDevice = 0x0700;
    return c;
}

// ---------------------------------------------------------------- channel

SimMpsseChannel::SimMpsseChannel(const SimFt2232Config& config, VirtualClock& clock)
    : FConfig(config), FClock(clock)
{
}

double SimMpsseChannel::SckHz() const
{
    return (FDivideBy5 ? FConfig.BaseClockHz : 5 * FConfig.BaseClockHz) / (1.0 + FDivisor);
}

uint64_t SimMpsseChannel::BitNs() const
{
    const int32_t key = FDivisor | (FDivideBy5 ? 0 : 0x10000);
    if (FBitNsDivisor != key) {
        FBitNsDivisor = key;
        FBitNs = static_cast<uint64_t>(std::llround(1e9 / SckHz()));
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
    FRx.clear();
    FTx.clear();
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
        if (FConfig.HighSpeed && IsHighSpeedCommand(next))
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
    if (FConfig.HighSpeed && IsHighSpeedCommand(op)) {
        if (op == 0x8A || op == 0x8B)
            FDivideBy5 = op == 0x8B;
        FOp = -1;
        return;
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

bool SimMpsseChannel::Clocking() const
{
    // A read-only byte command clocks without further input.
    return FOp >= 0 && IsShiftCommand(static_cast<uint8_t>(FOp)) && !(FOp & 0x10) && !(FOp & 0x02) &&
           FArgs.size() == FArgsNeeded && FDataLeft > 0;
}

void SimMpsseChannel::RunEngine(uint64_t untilNs)
{
    bool stalled = false;
    for (;;) {
        if (Clocking()) {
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
    if (stalled && !FStalled)
        FStats.EngineStalls++;
    FStalled = stalled;
}

void SimMpsseChannel::Settle()
{
    RunEngine(UINT64_MAX);
}

uint64_t SimMpsseChannel::SubmitOut(const uint8_t* data, size_t count, size_t chunkSize, uint64_t timeoutNs)
{
    const uint64_t id = FOutStates.size();
    FOutStates.push_back({});
    if (count == 0) {
        FOutStates.back().Finished = true;
        return id;
    }
    chunkSize = std::max<size_t>(chunkSize, 1);
    const uint64_t start = NextFrameNs();
    for (size_t pos = 0; pos < count; pos += chunkSize) {
        OutChunk c;
        c.Data.assign(data + pos, data + std::min(count, pos + chunkSize));
        c.Id = id;
        c.EarliestNs = start;
        c.TimeoutNs = timeoutNs;
        c.LastOfTransfer = pos + chunkSize >= count;
        FOut.push_back(std::move(c));
    }
    return id;
}

bool SimMpsseChannel::OutFinished(uint64_t id, size_t* taken) const
{
    if (id >= FOutStates.size())
        return true;
    if (taken)
        *taken = FOutStates[id].Taken;
    return FOutStates[id].Finished;
}

void SimMpsseChannel::CancelOut(uint64_t id)
{
    std::erase_if(FOut, [id](const OutChunk& c) { return c.Id == id; });
    if (id < FOutStates.size())
        FOutStates[id].Finished = true;
}

uint64_t SimMpsseChannel::NextFrameNs() const
{
    const uint64_t now = std::max(FClock.NowNs(), NextSlotNs());
    return (now + FConfig.FrameNs - 1) / FConfig.FrameNs * FConfig.FrameNs;
}

void SimMpsseChannel::PostIn(size_t maxBytes)
{
    FInPosted = true;
    FInEarliestNs = NextFrameNs();
    FInDone = false;
    FInMax = std::max(maxBytes, FConfig.PacketSize);
    FIn.clear();
    FInPackets.clear();
}

std::vector<uint8_t> SimMpsseChannel::TakeIn(std::vector<size_t>* packetSizes)
{
    FInPosted = false;
    FInDone = false;
    if (packetSizes)
        *packetSizes = std::move(FInPackets);
    FInPackets.clear();
    return std::move(FIn);
}

int SimMpsseChannel::InPacketData(uint64_t t) const
{
    size_t ready = 0;
    while (ready < FTx.size() && FTx[ready].TimeNs <= t)
        ++ready;
    const size_t dataMax = FConfig.PacketSize - 2;
    if (ready >= dataMax)
        return int(dataMax);
    if (FFlushCount > 0 && ready > 0)
        return int(std::min(ready, FFlushCount));
    if (t >= FLastInNs + uint64_t(FLatencyMs) * 1'000'000)
        return int(ready); // the latency timer: whatever there is, perhaps nothing
    return -1;
}

void SimMpsseChannel::Step()
{
    const uint64_t t = NextSlotNs();
    const uint64_t e = t + SlotNs();
    RunEngine(t);

    // An OUT chunk that was not taken in time ends its transfer.
    while (!FOut.empty() && FOut.front().TimeoutNs && t > FOut.front().EarliestNs + FOut.front().TimeoutNs)
        CancelOut(FOut.front().Id);

    size_t outBytes = 0;
    if (!FOut.empty() && FOut.front().EarliestNs <= t) {
        const OutChunk& c = FOut.front();
        const size_t n = std::min(FConfig.PacketSize, c.Data.size() - c.Pos);
        if (FConfig.RxBufferSize - FRx.size() >= n)
            outBytes = n;
    }
    const int inBytes = FInPosted && !FInDone && t >= FInEarliestNs ? InPacketData(t) : -1;
    const bool out = outBytes > 0 && (inBytes < 0 || FOutTurn);
    const bool in = !out && inBytes >= 0;
    if (out) {
        OutChunk& c = FOut.front();
        for (size_t i = 0; i < outBytes; ++i)
            FRx.push_back({c.Data[c.Pos + i], e});
        c.Pos += outBytes;
        FBytesTaken += outBytes;
        FOutStates[c.Id].Taken += outBytes;
        FStats.OutPackets++;
        if (c.Pos == c.Data.size()) {
            const uint64_t id = c.Id;
            const bool last = c.LastOfTransfer;
            FOut.pop_front();
            if (last)
                FOutStates[id].Finished = true;
            else if (!FOut.empty())
                FOut.front().EarliestNs = std::max(FOut.front().EarliestNs, e); // the next chunk is submitted now
        }
        FOutTurn = false;
    } else if (in) {
        const size_t n = size_t(inBytes);
        FIn.push_back(ModemStatus);
        FIn.push_back(LineStatus);
        for (size_t i = 0; i < n; ++i) {
            FIn.push_back(FTx.front().Value);
            FTx.pop_front();
        }
        FInPackets.push_back(n + 2);
        if (FStalled && n > 0) // the engine goes on once there is room, not before
            FEngineNs = std::max(FEngineNs, e);
        FFlushCount = FFlushCount > n ? FFlushCount - n : 0;
        FLastInNs = t;
        FStats.InPackets++;
        FStats.BytesToHost += n;
        if (n == 0)
            FStats.StatusOnlyPackets++;
        // A short packet, or the transfer's full length, ends the transfer.
        if (n + 2 < FConfig.PacketSize || FIn.size() + FConfig.PacketSize > FInMax)
            FInDone = true;
        FOutTurn = true;
    }
    if (!out && !in) {
        // Nothing could move in this slot: the host controller tries again
        // in the next frame.
        const uint64_t perFrame = FConfig.PacketsPerFrame;
        FSlot = (FSlot / perFrame + 1) * perFrame;
    } else {
        ++FSlot;
    }
    RunEngine(NextSlotNs());
}

void SimMpsseChannel::CatchUp()
{
    const uint64_t now = FClock.NowNs();
    while (NextSlotNs() + SlotNs() <= now) {
        const bool idle = FOut.empty() && FRx.empty() && !Clocking() && !FInPosted;
        if (idle) {
            // Nothing moves: jump.
            const uint64_t frame = now / FConfig.FrameNs;
            FSlot = frame * FConfig.PacketsPerFrame +
                    std::min<uint64_t>(FConfig.PacketsPerFrame - 1, (now - frame * FConfig.FrameNs) / SlotNs());
            FEngineNs = std::max(FEngineNs, NextSlotNs());
            break;
        }
        Step();
    }
}

// ---------------------------------------------------------------- chip and bus

SimFt2232Chip::SimFt2232Chip(VirtualClock& clock, std::string serial, std::string product, SimFt2232Config config)
    : UserArea(64, 0), FClock(clock), FSerial(std::move(serial)), FProduct(std::move(product)), FConfig(config)
{
    FChannels.push_back(std::make_unique<SimMpsseChannel>(FConfig, FClock));
    FChannels.push_back(std::make_unique<SimMpsseChannel>(FConfig, FClock));
}

std::vector<uint8_t> SimFt2232Chip::EepromImage() const
{
    std::vector<uint8_t> e(256, 0xFF);
    std::fill(e.begin(), e.begin() + 0x1A, 0x00);
    e[0x02] = 0x03; e[0x03] = 0x04; // vendor 0x0403
    e[0x04] = 0x10; e[0x05] = 0x60; // product 0x6010
    e[0x06] = uint8_t(FConfig.BcdDevice); e[0x07] = uint8_t(FConfig.BcdDevice >> 8);
    size_t at = 0x1A;
    auto put = [&](size_t pointer, const std::string& text) {
        const size_t length = 2 + 2 * text.size();
        e[pointer] = uint8_t(at);
        e[pointer + 1] = uint8_t(length);
        e[at] = uint8_t(length);
        e[at + 1] = 0x03; // string descriptor
        for (size_t i = 0; i < text.size(); ++i) {
            e[at + 2 + 2 * i] = uint8_t(text[i]);
            e[at + 3 + 2 * i] = 0;
        }
        at += length;
    };
    put(0x0E, "FTDI");
    put(0x10, FProduct);
    put(0x12, FSerial);
    for (size_t i = 0; i < UserArea.size() && at + 2 < e.size(); ++i)
        e[at++] = UserArea[i];
    uint16_t checksum = 0xAAAA;
    for (size_t i = 0; i + 2 < e.size(); i += 2) {
        checksum = uint16_t(checksum ^ (e[i] | (e[i + 1] << 8)));
        checksum = uint16_t((checksum << 1) | (checksum >> 15));
    }
    e[254] = uint8_t(checksum);
    e[255] = uint8_t(checksum >> 8);
    return e;
}
