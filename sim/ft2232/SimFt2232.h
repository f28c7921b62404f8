// A simulated FT2232 (the full-speed FT2232D by default, or the high-speed
// FT2232H) for tests, benchmarks and QUELTA_SIMULATOR runs.
//
// The chip is modelled at the level the USB driver speaks to it:
// - the MPSSE engine byte by byte: GPIO low/high bytes (0x80..0x83), loop-back
//   (0x84/0x85), clock divisor (0x86), send-immediate (0x87) and the clocked
//   data commands (0x10..0x3F without TMS); the H also takes its clock
//   commands 0x8A..0x8D, 0x97, 0x98; any other opcode answers 0xFA and the
//   opcode, as the chip does;
// - its USB side as the host controller sees it: frames (1 ms, 125 us on the
//   H) of packet slots, one bulk packet each (64 bytes, 512 on the H); finite
//   receive (host to chip) and transmit (chip to host) buffers; an IN packet
//   starts with two modem-status bytes and goes out only while the host has
//   an IN transfer posted, when a full packet is ready, after send-immediate,
//   or once the latency timer has run out since the last packet (then with
//   whatever is ready, possibly nothing but the status bytes); a packet
//   shorter than the packet size ends the host's IN transfer; OUT transfers
//   go in chunks, each taken packet by packet as the receive buffer has room;
//   a transfer submitted or posted by the host starts with the next frame,
//   and a packet the chip refuses (NAK) is tried again in the next frame;
//   a host that writes much and never reads stalls the engine;
// - all of it on the virtual clock.
//
// What sits between the driver and the chip is the simulated libftdi1
// (SimLibFtdi.h); what the pins drive is a SimFt2232Wiring (the programmer
// board, see SimQueltaBoard.h). Faults can be injected per chip.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>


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
    bool HighSpeed = false;         // an FT2232H on a high-speed port
    size_t RxBufferSize = 384;      // host to chip, per channel
    size_t TxBufferSize = 128;      // chip to host, per channel
    size_t PacketSize = 64;         // bulk packet size (two status bytes in each IN packet)
    unsigned PacketsPerFrame = 19;  // bulk packets in one frame, both directions together
    uint64_t FrameNs = 1'000'000;
    uint64_t CommandNs = 333;       // engine time to decode one command byte
    double BaseClockHz = 6e6;       // SCK = BaseClockHz / (1 + divisor)
    uint64_t ControlRequestNs = 1'000'000; // a control request (latency, bit mode, EEPROM ...)
    uint16_t BcdDevice = 0x0500;    // the device release: 0x0500 FT2232C/D, 0x0700 FT2232H

    // The high-speed FT2232H: 125 us microframes, 512-byte packets, 4 KiB
    // buffers; its clock divide-by-5 is on after reset, so SCK is the D's.
    static SimFt2232Config FT2232H();
};

// Counters of one channel.
struct SimFt2232Stats {
    uint64_t OutPackets = 0;
    uint64_t InPackets = 0;
    uint64_t StatusOnlyPackets = 0; // IN packets with nothing but the status bytes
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

    // --- the USB side, as the host controller drives it ---
    // Queues one bulk OUT transfer of count bytes in chunks of chunkSize;
    // every chunk must be taken within timeoutNs of its start. Returns its id.
    uint64_t SubmitOut(const uint8_t* data, size_t count, size_t chunkSize, uint64_t timeoutNs);
    // The OUT transfer is over (all taken, timed out or dropped); taken:
    // its bytes taken by the chip.
    bool OutFinished(uint64_t id, size_t* taken = nullptr) const;
    // Drops what is left of an OUT transfer (cancel).
    void CancelOut(uint64_t id);
    // Posts a bulk IN transfer of at most maxBytes (status bytes included).
    void PostIn(size_t maxBytes);
    bool InPosted() const { return FInPosted; }
    bool InFinished() const { return FInPosted && FInDone; }
    // Takes the finished (or cancelled) IN transfer's bytes: the packets as
    // they came, each with its two status bytes; the sizes of the packets.
    std::vector<uint8_t> TakeIn(std::vector<size_t>* packetSizes = nullptr);
    // Simulates the next packet slot (or skips to the next frame when
    // nothing can move before it). The virtual clock is not moved.
    void Step();
    // Start of the next slot to simulate.
    uint64_t NextSlotNs() const
    {
        return (FSlot / FConfig.PacketsPerFrame) * FConfig.FrameNs + (FSlot % FConfig.PacketsPerFrame) * SlotNs();
    }
    // Nothing to take, to work on or to send.
    bool Idle() const { return FOut.empty() && FRx.empty() && FTx.empty() && !Clocking(); }
    // Bytes the chip has taken from the host since creation.
    uint64_t BytesTaken() const { return FBytesTaken; }
    // Drops the chip's buffers (both directions) and what the engine holds.
    void Purge();
    void SetLatencyTimer(uint8_t ms) { FLatencyMs = ms; }
    uint8_t LatencyTimer() const { return FLatencyMs; }
    void SetBitMode(uint8_t mask, uint8_t mode);
    // Brings the simulation up to the clock's present time.
    void CatchUp();
    // Lets the engine work through the bytes it has taken (as far as its
    // transmit buffer allows): the pins change at their own times, which
    // may lie ahead of the clock.
    void Settle();

    // --- state, for tests ---
    bool MpsseEnabled() const { return FMpsse; }
    uint16_t Divisor() const { return FDivisor; }
    double SckHz() const;
    bool Loopback() const { return FLoopback; }
    uint8_t LowValue() const { return FLowValue; }
    uint8_t LowDirection() const { return FLowDirection; }
    uint8_t HighValue() const { return FHighValue; }
    uint8_t HighDirection() const { return FHighDirection; }
    const SimFt2232Stats& Stats() const { return FStats; }
    uint64_t EngineTimeNs() const { return FEngineNs; }

private:
    struct TimedByte {
        uint8_t Value;
        uint64_t TimeNs;
    };

    struct OutChunk {
        std::vector<uint8_t> Data;
        size_t Pos = 0;
        uint64_t Id = 0;
        uint64_t EarliestNs = 0;    // start of the chunk (its transfer submitted or the last chunk done)
        uint64_t TimeoutNs = 0;
        bool LastOfTransfer = false;
    };
    struct OutState {
        size_t Taken = 0;
        bool Finished = false;
    };

    uint64_t SlotNs() const { return FConfig.FrameNs / FConfig.PacketsPerFrame; }
    // The host controller takes a transfer submitted now into the next frame.
    uint64_t NextFrameNs() const;
    // Data bytes of the IN packet the chip would send at time t; -1 = NAK.
    int InPacketData(uint64_t t) const;
    void RunEngine(uint64_t untilNs);
    // Output bytes the next input byte will produce before it can be taken.
    size_t OutputNeeded(uint8_t next) const;
    bool Clocking() const;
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

    const SimFt2232Config& FConfig;
    VirtualClock& FClock;
    SimFt2232Wiring* FWiring = nullptr;

    // bus
    uint64_t FSlot = 0;                 // next slot to simulate
    bool FOutTurn = true;               // OUT goes first when both directions could use a slot
    std::deque<OutChunk> FOut;          // submitted by the host, not yet taken
    std::vector<OutState> FOutStates;   // by transfer id
    uint64_t FBytesTaken = 0;
    std::deque<TimedByte> FRx;          // in the chip, waiting for the engine
    std::deque<TimedByte> FTx;          // produced by the engine, not yet sent
    size_t FFlushCount = 0;             // send-immediate: bytes of FTx to send now
    uint64_t FLastInNs = 0;             // last IN packet (latency timer)
    uint8_t FLatencyMs = 16;
    bool FInPosted = false;
    bool FInDone = false;
    uint64_t FInEarliestNs = 0;
    size_t FInMax = 0;
    std::vector<uint8_t> FIn;           // the posted IN transfer's bytes so far
    std::vector<size_t> FInPackets;

    // engine
    bool FMpsse = false;
    uint64_t FEngineNs = 0;
    bool FStalled = false;              // the engine waits for room in the transmit buffer
    bool FLoopback = true;
    uint16_t FDivisor = 0xFFFF;
    bool FDivideBy5 = true;             // the H's clock divide-by-5 (0x8A off, 0x8B on)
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
    bool UserAreaReadFails = false;  // the EEPROM cannot be read
    int64_t UnplugAfterBytes = -1;   // unplugged once that many bytes were written; -1 never
    int ShortReadAt = 0;             // the n-th IN packet with data after opening (1 = first) loses its last byte; 0 never
};

// One FT2232 chip on the simulated bus.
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
    int ReadsSinceOpen = 0;          // IN packets with data since the last open
    int Opens = 0;                   // channels opened (claimed) since creation

    // The configuration EEPROM as the chip holds it (a 93C56): the header
    // with the string pointers, the manufacturer, product and serial
    // strings, then the user area, the checksum in the last word.
    std::vector<uint8_t> EepromImage() const;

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
