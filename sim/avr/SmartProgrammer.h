// The intelligent parallel-port programmer, simulated at its pins: reset
// detection and the ID burst, the clock/ack handshake of every bit, the '*'
// echo of every byte it receives, replies ending in CR or '?' and an error
// letter. Commands that reach the target run on an AvrSerialTarget.
// Faults can be injected: a wrong echo, silence, an unplugged cable, an
// error reply.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/avr/SimParallelPort.h"

class VirtualClock;
class AvrSerialTarget;

class SimSmartProgrammer : public SimPortDevice {
public:
    // Pins at the connector (PC side): DataOut 16, Clock 14, Ack 10,
    // DataIn 11, Select 17, Reset 1.
    SimSmartProgrammer(VirtualClock& clock, AvrSerialTarget* target = nullptr);

    void PinWritten(int pin, bool level) override;
    bool DrivesPin(int pin, bool& level) override;

    // --- what the programmer is ---
    std::string ID = "ATQUELTAA";
    uint16_t Firmware = 0x0364;
    uint8_t HardwareMajor = 2, HardwareMinor = 1;
    // Shortest RESET low pulse that resets the programmer.
    uint64_t ResetPulseNs = 100'000'000;

    // --- faults ---
    enum class Fault {
        None,
        WrongEcho, // clocks back '+' instead of '*'
        Silent,    // holds the handshake line low: never ready
        Unplugged, // drives nothing: the inputs float high
    };
    Fault CurrentFault = Fault::None;
    // The reply of the next command (of the next one with that letter, when
    // one is given) becomes '?' and code.
    void FailNextCommand(char code, char letter = 0)
    {
        FFailCode = code;
        FFailLetter = letter;
    }

    // --- what it saw ---
    struct Command {
        char Letter = 0;
        std::vector<uint8_t> Args;
    };
    std::vector<Command> Commands;
    int Resets = 0;
    bool InProgMode() const { return FInProg; }
    // The device parameters last received.
    std::vector<uint8_t> LastT, LastO, LastX;
    // Bytes that crossed the link (each '*' echo rides with its byte).
    uint64_t BytesReceived = 0, BytesSent = 0;
    // Time the programmer spent on the target (SPI and write delays), in ns.
    uint64_t TargetNs = 0;
    // The address the memory commands work at: bits 0-15 from 'A' (they
    // count up and wrap at 64 KiB), bit 16 from 'z'.
    uint32_t Address() const { return FAddr; }

private:
    void ByteReceived(uint8_t b);
    void Execute();
    void Reply(const std::vector<uint8_t>& bytes, bool terminator = true);
    // Argument bytes the command needs, judged from those received so far
    // (the 'Q' and 'G' blocks carry their own sizes).
    int ArgsNeeded();
    uint8_t Spi(uint8_t b);
    uint8_t Instruction(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    // Waits a write delay of the 'T' command (index 0 Flash, 2 EEPROM, 3 erase), in ms.
    void WriteDelay(int index, uint32_t fallbackMs);
    void AdvanceAddress(uint32_t n) { FAddr = (FAddr & 0x10000) | ((FAddr + n) & 0xFFFF); }
    void WriteFlashPage(uint32_t start, const uint8_t* data, uint32_t size);
    // Writes the 'Q' page or 'G' block whose header starts at args[pos].
    void WriteBlock(size_t pos);

    VirtualClock& FClock;
    AvrSerialTarget* FTarget;
    bool FAck = true;
    bool FDataIn = true;
    bool FClockPin = false;
    bool FDataOut = false;
    bool FResetPin = false;
    uint64_t FResetLowSince = 0;
    bool FPowered = false; // out of reset at least once
    // the byte in transfer
    bool FSending = false; // this byte goes to the PC
    int FBit = 0;
    uint8_t FShift = 0;
    std::deque<uint8_t> FOut;
    // the command being collected
    bool FHaveCommand = false;
    Command FCmd;
    char FFailCode = 0;
    char FFailLetter = 0;
    bool FInProg = false;
    uint32_t FAddr = 0;
    // where the next block header of a 'Q' or 'G' starts, and blocks seen
    size_t FBlockPos = 2;
    int FBlocksSeen = 0;
};
