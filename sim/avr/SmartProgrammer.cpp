#include "sim/avr/SmartProgrammer.h"

#include <string>

#include "sim/avr/AvrTarget.h"
#include "sim/avr/VirtualClock.h"

namespace {
constexpr uint64_t SpiHalfNs = 5000; // the programmer clocks the target at 100 kHz
}

SimSmartProgrammer::SimSmartProgrammer(VirtualClock& clock, AvrSerialTarget* target)
    : FClock(clock), FTarget(target)
{
}

bool SimSmartProgrammer::DrivesPin(int pin, bool& level)
{
    if (CurrentFault == Fault::Unplugged)
        return false;
    if (pin == 10) {
        level = CurrentFault == Fault::Silent ? false : FAck;
        return true;
    }
    if (pin == 11) {
        level = FDataIn;
        return true;
    }
    return false;
}

void SimSmartProgrammer::PinWritten(int pin, bool level)
{
    if (pin == 1) {
        FResetPin = level;
        if (!level) {
            FResetLowSince = FClock.NowNs();
        } else if (FClock.NowNs() - FResetLowSince >= ResetPulseNs) {
            // reset: start again and announce ourselves
            ++Resets;
            FPowered = true;
            FOut.clear();
            FHaveCommand = false;
            FInProg = false;
            FBit = 0;
            FAck = true;
            for (char c : ID)
                FOut.push_back(static_cast<uint8_t>(c));
            FDataIn = FOut.empty();
        }
        return;
    }
    if (pin == 16) {
        FDataOut = level;
        return;
    }
    if (pin != 14 || !FPowered || !FResetPin || (CurrentFault != Fault::None && CurrentFault != Fault::WrongEcho))
        return;
    if (level == FClockPin)
        return;
    FClockPin = level;
    if (level) {
        // rising clock: one bit moves
        if (FBit == 0) {
            FSending = !FOut.empty();
            FShift = FSending ? FOut.front() : 0;
        }
        if (FSending) {
            FDataIn = (FShift >> (7 - FBit)) & 1;
        } else {
            FShift = static_cast<uint8_t>((FShift << 1) | (FDataOut ? 1 : 0));
            const uint8_t echo = CurrentFault == Fault::WrongEcho ? '+' : '*';
            FDataIn = (echo >> (7 - FBit)) & 1;
        }
        FAck = false;
    } else {
        // falling clock: the bit is done
        FAck = true;
        if (++FBit == 8) {
            FBit = 0;
            if (FSending) {
                ++BytesSent;
                FOut.pop_front();
            } else {
                ByteReceived(FShift);
            }
            FDataIn = FOut.empty(); // low: a byte to send; high: ready to receive
        }
    }
}

int SimSmartProgrammer::ArgsNeeded()
{
    const std::vector<uint8_t>& a = FCmd.Args;
    switch (FCmd.Letter) {
    case 'T':
        return 4;
    case 'O':
    case 'F':
    case 'f':
        return 3;
    case 'X':
    case 'A':
    case 'b':
    case 'L':
        return 2;
    case 'z':
    case 'I':
        return 1;
    case 'B':
        return 64;
    case 'Q':
    case 'G': {
        // Q: count low, high; per page: size, page high, low, data.
        // G: count high, low; per block: address high, low, size, data.
        if (a.size() < 2)
            return 2;
        const int count = FCmd.Letter == 'Q' ? a[0] | (a[1] << 8) : (a[0] << 8) | a[1];
        // Each block is carried out as soon as its bytes are in: the
        // programmer has room for one page, not for the whole command.
        while (FBlocksSeen < count) {
            if (a.size() < FBlockPos + 3)
                return static_cast<int>(FBlockPos + 3);
            const uint8_t sizeByte = FCmd.Letter == 'Q' ? a[FBlockPos] : a[FBlockPos + 2];
            const size_t size = FCmd.Letter == 'Q' && sizeByte == 0 ? 256 : sizeByte;
            if (a.size() < FBlockPos + 3 + size)
                return static_cast<int>(FBlockPos + 3 + size);
            if (FInProg)
                WriteBlock(FBlockPos);
            FBlockPos += 3 + size;
            ++FBlocksSeen;
        }
        return static_cast<int>(FBlockPos);
    }
    default:
        return 0;
    }
}

void SimSmartProgrammer::ByteReceived(uint8_t b)
{
    ++BytesReceived;
    if (!FHaveCommand) {
        FHaveCommand = true;
        FCmd = Command{static_cast<char>(b), {}};
        FBlockPos = 2;
        FBlocksSeen = 0;
    } else {
        FCmd.Args.push_back(b);
    }
    const uint64_t start = FClock.NowNs();
    const bool complete = static_cast<int>(FCmd.Args.size()) >= ArgsNeeded();
    if (complete) {
        FHaveCommand = false;
        Commands.push_back(FCmd);
        Execute();
    }
    TargetNs += FClock.NowNs() - start;
}

void SimSmartProgrammer::Reply(const std::vector<uint8_t>& bytes, bool terminator)
{
    for (uint8_t b : bytes)
        FOut.push_back(b);
    if (terminator)
        FOut.push_back(0x0D);
}

uint8_t SimSmartProgrammer::Spi(uint8_t b) { return FTarget ? FTarget->TransferByte(b, SpiHalfNs) : 0xFF; }

uint8_t SimSmartProgrammer::Instruction(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
{
    Spi(b1);
    Spi(b2);
    Spi(b3);
    return Spi(b4);
}

void SimSmartProgrammer::WriteDelay(int index, uint32_t fallbackMs)
{
    const uint32_t ms = LastT.size() == 4 ? LastT[static_cast<size_t>(index)] : fallbackMs;
    FClock.Advance(uint64_t(ms) * 1'000'000);
}

void SimSmartProgrammer::WriteBlock(size_t pos)
{
    const std::vector<uint8_t>& a = FCmd.Args;
    if (FCmd.Letter == 'Q') {
        const uint32_t size = a[pos] == 0 ? 256 : a[pos];
        const uint32_t page = (uint32_t(a[pos + 1]) << 8) | a[pos + 2];
        WriteFlashPage(page * size, &a[pos + 3], size);
        return;
    }
    const uint32_t addr = (uint32_t(a[pos]) << 8) | a[pos + 1];
    const uint32_t size = a[pos + 2];
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t e = addr + i;
        Instruction(0xC0, static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e), a[pos + 3 + i]);
        WriteDelay(2, 10);
    }
}

void SimSmartProgrammer::WriteFlashPage(uint32_t start, const uint8_t* data, uint32_t size)
{
    // Load the page buffer word by word, then write the page; the target's
    // own extended address (set through 'I') chooses the 128 KiB half.
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t word = (start + i) >> 1;
        Instruction((i & 1) ? 0x48 : 0x40, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), data[i]);
    }
    const uint32_t word = start >> 1;
    Instruction(0x4C, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0x00);
    WriteDelay(0, 10);
}

void SimSmartProgrammer::Execute()
{
    const Command& c = FCmd;
    if (FFailCode && (FFailLetter == 0 || FFailLetter == c.Letter)) {
        const char code = FFailCode;
        FFailCode = 0;
        FInProg = false;
        Reply({'?', static_cast<uint8_t>(code)}, false);
        return;
    }
    switch (c.Letter) {
    case 'P': {
        bool ok = false;
        if (FTarget) {
            FTarget->SetReset(true);
            FClock.Advance(1'000'000);
            FTarget->SetReset(false);
            FClock.Advance(20'000'000);
            for (int attempt = 0; attempt < 32 && !ok; ++attempt) {
                Spi(0xAC);
                Spi(0x53);
                ok = Spi(0xFF) == 0x53;
                Spi(0xFF);
                if (!ok)
                    FTarget->PulseSck(SpiHalfNs);
            }
        }
        if (!ok) {
            Reply({'?', 'C'}, false);
            return;
        }
        FInProg = true;
        Reply({});
        return;
    }
    case 'p':
        if (FTarget)
            FTarget->SetReset(true);
        FInProg = false;
        Reply({});
        return;
    case 'S': {
        std::vector<uint8_t> id(ID.begin(), ID.end());
        Reply(id);
        return;
    }
    case 'V':
        Reply({static_cast<uint8_t>(Firmware >> 8), static_cast<uint8_t>(Firmware & 0xFF)});
        return;
    case 'v':
        Reply({HardwareMajor, HardwareMinor, 0x00}, false);
        return;
    case 'T':
        LastT = c.Args;
        Reply({});
        return;
    case 'O':
        LastO = c.Args;
        Reply({});
        return;
    case 'X':
        LastX = c.Args;
        Reply({});
        return;
    case 'z':
        FAddr = (FAddr & 0xFFFF) | (uint32_t(c.Args[0] & 1) << 16);
        Reply({0x0D}, false);
        return;
    case 'A':
        FAddr = (FAddr & 0x10000) | (uint32_t(c.Args[0]) << 8) | c.Args[1];
        Reply({});
        return;
    case 'I':
        Reply({Spi(c.Args[0])});
        return;
    case 'E':
        if (!FInProg) {
            Reply({'?', 'C'}, false);
            return;
        }
        Instruction(0xAC, 0x80, 0xFF, 0xFF);
        WriteDelay(3, 10);
        Reply({});
        return;
    case 's': {
        if (!FInProg) {
            Reply({'?', 'C'}, false);
            return;
        }
        std::vector<uint8_t> sig;
        for (uint8_t i = 0; i < 3; ++i) {
            Spi(0x30);
            Spi(0x00);
            Spi(i);
            sig.push_back(Spi(0x00));
        }
        Reply(sig);
        return;
    }
    default:
        break;
    }
    // The commands below reach the target's memories: only in programming mode.
    const bool memoryCommand = std::string("BQbGgFfLlK").find(c.Letter) != std::string::npos;
    if (!memoryCommand) {
        Reply({'?', 'U'}, false); // unknown command
        return;
    }
    if (!FInProg) {
        Reply({'?', 'C'}, false);
        return;
    }
    const std::vector<uint8_t>& a = c.Args;
    switch (c.Letter) {
    case 'B':
        // Flash without pages, byte by byte; blank bytes need no write.
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t addr = FAddr;
            AdvanceAddress(1);
            if (a[i] == 0xFF)
                continue;
            const uint32_t word = addr >> 1;
            Instruction((addr & 1) ? 0x48 : 0x40, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), a[i]);
            WriteDelay(0, 10);
        }
        Reply({});
        return;
    case 'Q': // the pages were written as they came in
    case 'G':
        Reply({});
        return;
    case 'b': {
        const int count = a[0] | (a[1] << 8);
        std::vector<uint8_t> data;
        for (int i = 0; i < count; ++i) {
            const uint32_t word = FAddr >> 1;
            data.push_back(Instruction((FAddr & 1) ? 0x28 : 0x20, static_cast<uint8_t>(word >> 8),
                                       static_cast<uint8_t>(word), 0x00));
            AdvanceAddress(1);
        }
        Reply(data);
        return;
    }
    case 'g': {
        std::vector<uint8_t> data;
        for (int i = 0; i < 64; ++i) {
            const uint32_t e = FAddr & 0xFFFF;
            data.push_back(Instruction(0xA0, static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e), 0x00));
            AdvanceAddress(1);
        }
        Reply(data);
        return;
    }
    case 'F':
        Instruction(a[0], a[1], 0x00, a[2]);
        FClock.Advance(10'000'000);
        Reply({});
        return;
    case 'f':
        Reply({Instruction(a[0], a[1], 0x00, 0x00)});
        return;
    case 'L':
        Instruction(0xAC, a[0], 0xFF, a[1]);
        FClock.Advance(10'000'000);
        Reply({});
        return;
    case 'l':
        Reply({Instruction(0x58, 0x00, 0x00, 0x00)});
        return;
    case 'K':
        Reply({Instruction(0x38, 0x00, 0x00, 0x00)});
        return;
    default:
        return;
    }
}
