// A simulated FT2232D for tests, benchmarks and QUELTA_SIMULATOR runs.
//
// The chip is modelled at the level the USB driver speaks to it:
// - the MPSSE engine byte by byte: GPIO low/high bytes (0x80..0x83), loop-back
//   (0x84/0x85), clock divisor (0x86), send-immediate (0x87) and the clocked
//   data commands (0x10..0x3F without TMS); any other opcode answers 0xFA and
//   the opcode, as the chip does;
// - full-speed USB: 1 ms frames of at most PacketsPerFrame 64-byte packets;
//   the chip's receive buffer (host to chip) and transmit buffer (chip to
//   host) are finite; data goes to the host at the end of a frame when a full
//   packet (62 data bytes) is ready, after send-immediate, or when the
//   latency timer has run out since the last packet; a host that writes much
//   and never reads stalls the engine;
// - all of it on the virtual clock: a write returns when its last packet was
//   taken, a read when its last byte arrived.
//
// What the pins drive is a SimFt2232Wiring (the programmer board, see
// SimQueltaBoard.h). Faults can be injected per chip.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/usb/FtdiLink.h"

class VirtualClock;

// What the FT2232's GPIO pins are wired to. Times are the engine's, in
// nanoseconds on the virtual clock.
class SimFt2232Wiring {
public:
    virtual ~SimFt2232Wiring() = default;
    // The low byte (ADBUS) or high byte (ACBUS) changed: value of every pin
    // the chip drives (direction bit 1); pins with direction 0 are inputs.
    virtual void LowPinsChanged(uint8_t value, uint8_t direction, uint64_t timeNs) = 0;
    virtual void HighPinsChanged(uint8_t value, uint8_t direction, uint64_t timeNs) = 0;
    // Levels of the input pins at that time (bits of output pins are ignored).
    virtual uint8_t LowPinLevels(uint64_t timeNs) = 0;
    virtual uint8_t HighPinLevels(uint64_t timeNs) = 0;
    // A whole byte on SCK/MOSI/MISO, most significant bit first: MOSI set
    // before each rising edge, MISO sampled at it, SCK low again at the end;
    // the same as the edges one by one, only faster. Returns false when the
    // wiring wants the edges one by one.
    virtual bool ClockByte(uint8_t out, uint64_t startNs, uint64_t bitNs, uint8_t& in) { return false; }
};

struct SimFt2232Config {
    size_t RxBufferSize = 384;      // host to chip, per channel
    size_t TxBufferSize = 128;      // chip to host, per channel
    size_t HostBufferSize = 65536;  // the host driver's receive buffer
    unsigned PacketsPerFrame = 19;  // full-speed bulk packets in one 1 ms frame
    uint64_t FrameNs = 1'000'000;
    uint64_t CommandNs = 333;       // engine time to decode one command byte
    double BaseClockHz = 6e6;       // SCK = BaseClockHz / (1 + divisor)
    uint64_t ControlRequestNs = 1'000'000; // a control request (latency, bit mode, EEPROM ...)
};

// Counters of one channel.
struct SimFt2232Stats {
    uint64_t OutPackets = 0;
    uint64_t InPackets = 0;
    uint64_t BytesToChip = 0;
    uint64_t BytesToHost = 0;
    uint64_t BadCommands = 0;
    uint64_t EngineStalls = 0;  // times the engine waited on a full transmit buffer
};

// One channel (A or B) of the chip: its MPSSE engine and its USB pipes.
class SimMpsseChannel {
public:
    SimMpsseChannel(const SimFt2232Config& config, VirtualClock& clock);

    void SetWiring(SimFt2232Wiring* wiring) { FWiring = wiring; }

    // --- the host side ---
    // Queues bytes and runs the bus until the last packet was taken by the
    // chip; false when that took longer than timeoutMs (the bytes not taken
    // are dropped). The virtual clock moves to the end.
    bool HostWrite(const uint8_t* data, size_t count, unsigned timeoutMs);
    // Runs the bus until count bytes arrived or timeoutMs passed; returns the
    // bytes received (fewer on a time-out).
    size_t HostRead(uint8_t* data, size_t count, unsigned timeoutMs);
    void Purge();
    void SetLatencyTimer(uint8_t ms) { FLatencyMs = ms; }
    uint8_t LatencyTimer() const { return FLatencyMs; }
    void SetBitMode(uint8_t mask, uint8_t mode);
    // Brings the simulation up to the clock's present time.
    void CatchUp();

    // --- state, for tests ---
    bool MpsseEnabled() const { return FMpsse; }
    uint16_t Divisor() const { return FDivisor; }
    double SckHz() const;
    bool Loopback() const { return FLoopback; }
    uint8_t LowValue() const { return FLowValue; }
    uint8_t LowDirection() const { return FLowDirection; }
    uint8_t HighValue() const { return FHighValue; }
    uint8_t HighDirection() const { return FHighDirection; }
    size_t HostBuffered() const { return FHost.size(); }
    const SimFt2232Stats& Stats() const { return FStats; }
    uint64_t EngineTimeNs() const { return FEngineNs; }

private:
    struct TimedByte {
        uint8_t Value;
        uint64_t TimeNs;
    };

    void SimulateFrame();
    void RunEngine(uint64_t untilNs);
    // Output bytes the next input byte will produce before it can be taken.
    size_t OutputNeeded(uint8_t next) const;
    void ProcessByte(uint8_t b, uint64_t t);
    void StartCommand(uint8_t op, uint64_t& t);
    void ExecuteCommand(uint64_t& t);
    uint8_t ClockBits(uint8_t out, int bits, uint64_t& t);
    void Emit(uint8_t b, uint64_t t);
    void DriveLow(uint64_t t);
    void DriveHigh(uint64_t t);
    uint8_t ReadLow(uint64_t t);
    uint8_t ReadHigh(uint64_t t);
    uint64_t BitNs() const;
    uint64_t FrameStart(uint64_t frame) const { return frame * FConfig.FrameNs; }

    const SimFt2232Config& FConfig;
    VirtualClock& FClock;
    SimFt2232Wiring* FWiring = nullptr;

    // bus
    uint64_t FFrame = 0;                // next frame to simulate
    std::deque<uint8_t> FOutPending;    // written by the host, not yet taken
    uint64_t FLastTakenNs = 0;          // when the last out packet was taken
    uint64_t FOutEarliestNs = 0;        // the pending bytes were written then
    std::deque<TimedByte> FRx;          // in the chip, waiting for the engine
    std::deque<TimedByte> FTx;          // produced by the engine, not yet sent
    size_t FFlushCount = 0;             // send-immediate: bytes of FTx to send now
    uint64_t FLastInNs = 0;             // last in packet (latency timer)
    std::deque<TimedByte> FHost;        // arrived at the host, time of arrival
    uint8_t FLatencyMs = 16;

    // engine
    bool FMpsse = false;
    uint64_t FEngineNs = 0;
    bool FLoopback = true;
    uint16_t FDivisor = 0xFFFF;
    mutable int32_t FBitNsDivisor = -1;  // the divisor FBitNs was computed for
    mutable uint64_t FBitNs = 0;
    uint8_t FLowValue = 0, FLowDirection = 0, FHighValue = 0, FHighDirection = 0;
    int FOp = -1;                       // command being assembled; -1 none
    std::vector<uint8_t> FArgs;
    size_t FArgsNeeded = 0;
    uint32_t FDataLeft = 0;             // data bytes (write) or bytes to clock (read only)

    SimFt2232Stats FStats;
};

// Faults a chip can show.
struct SimFt2232Faults {
    bool InUse = false;              // another program holds the chip
    bool UserAreaReadFails = false;  // the EEPROM user area cannot be read
    int64_t UnplugAfterBytes = -1;   // unplugged once that many bytes were written; -1 never
    int ShortReadAt = 0;             // the n-th read after opening (1 = first) comes back short; 0 never
};

// One FT2232D chip on the simulated bus.
class SimFt2232Chip {
public:
    SimFt2232Chip(VirtualClock& clock, std::string serial, std::string product = "Dual RS232",
                  SimFt2232Config config = {});

    const std::string& Serial() const { return FSerial; }
    const std::string& Product() const { return FProduct; }
    SimMpsseChannel& Channel(int index) { return *FChannels.at(static_cast<size_t>(index)); }
    std::vector<uint8_t> UserArea;   // 64 bytes; the ninth '1' = can switch target power
    SimFt2232Faults Faults;
    bool Plugged = true;
    bool ChannelOpen[2] = {false, false};
    uint64_t BytesWritten = 0;       // since creation, for UnplugAfterBytes
    int ReadsSinceOpen = 0;

    VirtualClock& Clock() { return FClock; }
    const SimFt2232Config& Config() const { return FConfig; }

private:
    VirtualClock& FClock;
    std::string FSerial;
    std::string FProduct;
    SimFt2232Config FConfig;
    std::vector<std::unique_ptr<SimMpsseChannel>> FChannels;
};

// The simulated USB bus: the chips plugged in now.
class SimFt2232Bus {
public:
    std::vector<std::shared_ptr<SimFt2232Chip>> Chips;
    bool ListFails = false;  // the library cannot enumerate
};

// The link the driver uses, on the simulated bus.
class SimFt2232Link : public TFtdiLink {
public:
    SimFt2232Link(std::shared_ptr<SimFt2232Bus> bus, VirtualClock& clock);
    ~SimFt2232Link() override;

    std::vector<TFtDeviceEntry> ListDevices() override;
    void OpenBySerial(const std::string& serial) override;
    void Close() noexcept override;
    bool IsOpen() const override { return FChip != nullptr; }
    void Write(const uint8_t* data, size_t count) override;
    void Read(uint8_t* data, size_t count) override;
    void Purge() override;
    void SetTimeouts(unsigned readMs, unsigned writeMs) override;
    void SetLatencyTimer(uint8_t ms) override;
    void SetBitMode(uint8_t mask, uint8_t mode) override;
    std::vector<uint8_t> ReadUserArea() override;

    SimMpsseChannel* OpenChannel() { return FChannel; }

private:
    SimMpsseChannel& Require(const char* what);
    void ControlRequest();

    std::shared_ptr<SimFt2232Bus> FBus;
    VirtualClock& FClock;
    std::shared_ptr<SimFt2232Chip> FChip;
    int FChannelIndex = -1;
    SimMpsseChannel* FChannel = nullptr;
    unsigned FReadTimeoutMs = 5000;
    unsigned FWriteTimeoutMs = 5000;
};
