#include "sim/avr/SmartProgrammer.h"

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
                FOut.pop_front();
            } else {
                ByteReceived(FShift);
            }
            FDataIn = FOut.empty(); // low: a byte to send; high: ready to receive
        }
    }
}

int SimSmartProgrammer::ArgCount(char letter) const
{
    switch (letter) {
    case 'T':
        return 4;
    case 'O':
        return 3;
    case 'X':
    case 'A':
        return 2;
    case 'z':
    case 'I':
        return 1;
    default:
        return 0;
    }
}

void SimSmartProgrammer::ByteReceived(uint8_t b)
{
    if (!FHaveCommand) {
        FHaveCommand = true;
        FCmd = Command{static_cast<char>(b), {}};
    } else {
        FCmd.Args.push_back(b);
    }
    if (static_cast<int>(FCmd.Args.size()) >= ArgCount(FCmd.Letter)) {
        FHaveCommand = false;
        Commands.push_back(FCmd);
        Execute();
    }
}

void SimSmartProgrammer::Reply(const std::vector<uint8_t>& bytes, bool terminator)
{
    for (uint8_t b : bytes)
        FOut.push_back(b);
    if (terminator)
        FOut.push_back(0x0D);
}

uint8_t SimSmartProgrammer::Spi(uint8_t b) { return FTarget ? FTarget->TransferByte(b, SpiHalfNs) : 0xFF; }

void SimSmartProgrammer::Execute()
{
    const Command& c = FCmd;
    if (FFailCode) {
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
        Reply({0x0D}, false);
        return;
    case 'A':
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
        Spi(0xAC);
        Spi(0x80);
        Spi(0xFF);
        Spi(0xFF);
        FClock.Advance(10'000'000);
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
        Reply({'?', 'U'}, false); // unknown command
        return;
    }
}
