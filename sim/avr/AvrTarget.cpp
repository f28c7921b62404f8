#include "sim/avr/AvrTarget.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "sim/avr/VirtualClock.h"

// --- personalities (from the data sheets) ---

const AvrPersonality& PersonalityATmega128()
{
    static const AvrPersonality p{
        .Name = "ATmega128",
        .Signature = {0x1E, 0x97, 0x02},
        .FlashSize = 131072,
        .FlashPageSize = 256,
        .EEPROMSize = 4096,
        .EEPROMPageSize = 0,
        .FuseStyle = AvrFuseStyle::Mega,
        .LowFuse = 0xE1, // internal RC 1 MHz
        .HighFuse = 0x99,
        .ExtFuse = 0xFD, // M103C programmed
        .ExtFuseUnused = 0xFC,
        .Calibration = {0xA7, 0xAB, 0xB1, 0xB6},
        .FlashWriteUs = 4500,
        .EEPROMWriteUs = 9000,
        .EraseUs = 9000,
        .FuseWriteUs = 4500,
        .ClockHz = 1'000'000,
    };
    return p;
}

const AvrPersonality& PersonalityATmega2560()
{
    static const AvrPersonality p{
        .Name = "ATmega2560",
        .Signature = {0x1E, 0x98, 0x01},
        .FlashSize = 262144,
        .FlashPageSize = 256,
        .EEPROMSize = 4096,
        .EEPROMPageSize = 8,
        .ExtendedAddress = true,
        .FuseStyle = AvrFuseStyle::Mega,
        .LowFuse = 0x62, // internal RC 8 MHz, CKDIV8
        .HighFuse = 0x99,
        .ExtFuse = 0xFF,
        .ExtFuseUnused = 0xF8,
        .Calibration = {0x9B},
        .FlashWriteUs = 4500,
        .EEPROMWriteUs = 9000,
        .EraseUs = 9000,
        .FuseWriteUs = 4500,
        .ClockHz = 1'000'000,
    };
    return p;
}

const AvrPersonality& PersonalityATmega88()
{
    static const AvrPersonality p{
        .Name = "ATmega88",
        .Signature = {0x1E, 0x93, 0x0A},
        .FlashSize = 8192,
        .FlashPageSize = 64,
        .EEPROMSize = 512,
        .EEPROMPageSize = 4,
        .FuseStyle = AvrFuseStyle::Mega,
        .LowFuse = 0x62,
        .HighFuse = 0xDF,
        .ExtFuse = 0xF9,
        .ExtFuseUnused = 0xF8,
        .Calibration = {0x8E},
        .FlashWriteUs = 4500,
        .EEPROMWriteUs = 3600,
        .EraseUs = 9000,
        .FuseWriteUs = 4500,
        .ClockHz = 1'000'000,
    };
    return p;
}

const AvrPersonality& PersonalityATtiny12()
{
    static const AvrPersonality p{
        .Name = "ATtiny12",
        .Signature = {0x1E, 0x90, 0x05},
        .FlashSize = 1024,
        .FlashPageSize = 0,
        .EEPROMSize = 64,
        .FuseStyle = AvrFuseStyle::Tiny12,
        .HasHighFuse = false,
        .HasExtFuse = false,
        .LowFuse = 0xD2, // BODLEVEL, BODEN off, SPIEN on, RSTDISBL off, internal RC
        .LockBits = 0xFF,
        .Calibration = {0x5A},
        .FlashWriteUs = 4500,
        .EEPROMWriteUs = 4000,
        .EraseUs = 9000,
        .FuseWriteUs = 4500,
        .ClockHz = 1'200'000,
    };
    return p;
}

const AvrPersonality& PersonalityAT90S8535()
{
    static const AvrPersonality p{
        .Name = "AT90S8535",
        .Signature = {0x1E, 0x93, 0x03},
        .FlashSize = 8192,
        .FlashPageSize = 0,
        .EEPROMSize = 512,
        .FuseStyle = AvrFuseStyle::AT90S,
        .HasHighFuse = false,
        .HasExtFuse = false,
        .LowFuse = 0xFF, // bit 0: FSTRT unprogrammed
        .LockBits = 0xFF,
        .Calibration = {}, // no calibration byte
        .FlashWriteUs = 4000,
        .EEPROMWriteUs = 4000,
        .EraseUs = 9000,
        .FuseWriteUs = 4000,
        .FlashPoll1 = 0x7F,
        .FlashPoll2 = 0xFF,
        .EEPROMPoll1 = 0x80,
        .EEPROMPoll2 = 0xFF,
        .ClockHz = 4'000'000,
    };
    return p;
}

namespace {

// Every personality, in the order PersonalityNames lists them.
const std::array<const AvrPersonality*, 5>& AllPersonalities()
{
    static const std::array<const AvrPersonality*, 5> all = {&PersonalityATmega128(), &PersonalityATmega2560(),
                                                             &PersonalityATmega88(), &PersonalityATtiny12(),
                                                             &PersonalityAT90S8535()};
    return all;
}

} // namespace

std::vector<std::string> PersonalityNames()
{
    std::vector<std::string> names;
    for (const AvrPersonality* p : AllPersonalities())
        names.push_back(p->Name);
    return names;
}

const AvrPersonality* FindPersonality(const std::string& name)
{
    auto upper = [](std::string s) {
        for (auto& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string n = upper(name);
    for (const AvrPersonality* p : AllPersonalities())
        if (upper(p->Name) == n)
            return p;
    return nullptr;
}

// --- the target ---

AvrSerialTarget::AvrSerialTarget(const AvrPersonality& personality, VirtualClock& clock)
    : FP(personality), FClock(clock), FSignature(personality.Signature), FClockHz(personality.ClockHz),
      FFlash(personality.FlashSize, 0xFF), FEEPROM(personality.EEPROMSize, 0xFF),
      FFlashPage(std::max<uint32_t>(personality.FlashPageSize, 2), 0xFF),
      FEEPROMPage(std::max<uint32_t>(personality.EEPROMPageSize, 1), 0xFF), FLowFuse(personality.LowFuse),
      FHighFuse(personality.HighFuse), FExtFuse(personality.ExtFuse), FLock(personality.LockBits)
{
}

uint64_t AvrSerialTarget::Now() const { return FClock.NowNs(); }

double AvrSerialTarget::MaxSckHz() const { return FClockHz >= 12e6 ? FClockHz / 6.0 : FClockHz / 4.0; }

void AvrSerialTarget::SetBitSlip(int bits, int times)
{
    FSlipBits = std::clamp(bits, 0, 7);
    FSlipTimes = times;
}

void AvrSerialTarget::EnterReset()
{
    FEnabled = false;
    FInFrame = false;
    FByteIndex = 0;
    FPrevByte = 0;
    FBitCount = 0;
    FInByte = 0;
    FOutByte = 0xFF;
    FNextOut = 0xFF;
    FOutPos = 0;
    FExtAddr = 0;
    std::fill(FFlashPage.begin(), FFlashPage.end(), 0xFF);
    std::fill(FEEPROMPage.begin(), FEEPROMPage.end(), 0xFF);
    FEEPROMLoaded = 0;
    if (FSlipTimes > 0 && FSlipBits > 0) {
        // clocks the programmer never meant: the target is some bits ahead
        FBitCount = FSlipBits;
        FOutPos = FSlipBits;
        --FSlipTimes;
    }
    FLastEdgeNs = 0;
}

bool AvrSerialTarget::Active() const { return FPowered && !FReset; }

void AvrSerialTarget::SetPower(bool on)
{
    if (on == FPowered)
        return;
    FPowered = on;
    FEnabled = false;
    if (on && !FReset)
        EnterReset();
}

void AvrSerialTarget::SetReset(bool level)
{
    if (level == FReset)
        return;
    FReset = level;
    if (!level && FPowered)
        EnterReset();
    if (level)
        FEnabled = false; // the CPU runs; programming mode ends
}

void AvrSerialTarget::SetMosi(bool level) { FMosi = level; }

bool AvrSerialTarget::Miso() const
{
    if (!Active())
        return true;
    const bool bit = (FOutByte >> (7 - std::min(FOutPos, 7))) & 1;
    return FOutGarbled ? !bit : bit;
}

bool AvrSerialTarget::PhaseTooShort()
{
    const uint64_t now = Now();
    const double minNs = (FClockHz >= 12e6 ? 3.0 : 2.0) * 1e9 / FClockHz;
    const bool tooShort = FLastEdgeNs != 0 && double(now - FLastEdgeNs) < minNs;
    FLastEdgeNs = now;
    return tooShort;
}

void AvrSerialTarget::SetSck(bool level)
{
    if (level == FSck)
        return;
    FSck = level;
    if (!Active())
        return;
    if (level) {
        bool bit = FMosi;
        if (PhaseTooShort()) {
            bit = !bit;
            ++FGarbled;
        }
        FInByte = static_cast<uint8_t>((FInByte << 1) | (bit ? 1 : 0));
        if (++FBitCount == 8) {
            const uint8_t b = FInByte;
            FBitCount = 0;
            FInByte = 0;
            ByteComplete(b);
        }
    } else {
        FOutGarbled = PhaseTooShort();
        if (FOutGarbled)
            ++FGarbled;
        if (++FOutPos >= 8) {
            FOutPos = 0;
            FOutByte = FNextOut;
        }
    }
}

void AvrSerialTarget::ByteComplete(uint8_t b)
{
    if (!FInFrame) {
        // Out of programming mode the interface waits for the first two bytes
        // of Programming Enable on its byte boundaries.
        if (FPrevByte == 0xAC && b == 0x53) {
            FInFrame = true;
            FFrame[0] = 0xAC;
            FFrame[1] = 0x53;
            FByteIndex = 2;
            FNextOut = FP.EchoesProgEnable ? b : 0x00;
        } else {
            // nothing is echoed before the target is in step
            FNextOut = 0x00;
        }
        FPrevByte = b;
        return;
    }
    FFrame[static_cast<size_t>(FByteIndex)] = b;
    ++FByteIndex;
    if (FByteIndex == 2) {
        FNextOut = (FFrame[0] == 0xAC && FFrame[1] == 0x53 && !FP.EchoesProgEnable) ? 0x00 : b;
    } else if (FByteIndex == 3) {
        const int r = ReadResult(FFrame);
        FNextOut = r >= 0 ? static_cast<uint8_t>(r) : b;
    } else if (FByteIndex == 4) {
        FNextOut = b;
        FByteIndex = 0;
        FrameComplete();
    } else {
        FNextOut = b;
    }
}

bool AvrSerialTarget::Busy() const { return Now() < FBusyUntilNs; }

void AvrSerialTarget::StartBusy(uint32_t us, int memory, uint32_t addr, uint32_t len)
{
    FBusyStartNs = Now();
    FBusyUntilNs = FBusyStartNs + uint64_t(us) * 1000;
    FBusyMemory = memory;
    FBusyAddr = addr;
    FBusyLen = len;
}

uint8_t AvrSerialTarget::PollValue(int memory, uint32_t addr, uint8_t settled) const
{
    if (!Busy() || memory != FBusyMemory || addr < FBusyAddr || addr >= FBusyAddr + FBusyLen)
        return settled;
    const uint64_t half = FBusyStartNs + (FBusyUntilNs - FBusyStartNs) / 2;
    const bool first = Now() < half;
    if (memory == 0)
        return first ? FP.FlashPoll1 : FP.FlashPoll2;
    return first ? FP.EEPROMPoll1 : FP.EEPROMPoll2;
}

uint32_t AvrSerialTarget::FlashAddress(const std::array<uint8_t, 4>& f) const
{
    uint32_t word = (uint32_t(f[1]) << 8) | f[2];
    if (FP.ExtendedAddress)
        word |= uint32_t(FExtAddr) << 16;
    const uint32_t a = word * 2 + ((f[0] & 0x08) ? 1 : 0);
    return FP.FlashSize ? a % FP.FlashSize : 0;
}

uint32_t AvrSerialTarget::EEPROMAddress(const std::array<uint8_t, 4>& f) const
{
    const uint32_t a = (uint32_t(f[1]) << 8) | f[2];
    return FP.EEPROMSize ? a % FP.EEPROMSize : 0;
}

// The Mega devices keep LB1 and LB2 in bits 0 and 1, the older ones in bits 1 and 2.
bool AvrSerialTarget::LockBit1() const { return (FLock >> (FP.FuseStyle == AvrFuseStyle::Mega ? 0 : 1)) & 1; }

bool AvrSerialTarget::LockBit2() const { return (FLock >> (FP.FuseStyle == AvrFuseStyle::Mega ? 1 : 2)) & 1; }

bool AvrSerialTarget::WritesLocked() const { return !LockBit1(); }

bool AvrSerialTarget::ReadsLocked() const { return !LockBit1() && !LockBit2(); }

bool AvrSerialTarget::ReadsBlank() const { return ReadsLocked() && !FLockedReadsData; }

int AvrSerialTarget::ReadResult(const std::array<uint8_t, 4>& f)
{
    if (!FEnabled)
        return -1;
    const uint8_t op = f[0];
    int result = -1;
    int memory = -1;
    uint32_t addr = 0;
    switch (op) {
    case 0x30:
        if ((f[2] & 3) == 3)
            result = 0xFF;
        else if (FP.FuseStyle == AvrFuseStyle::AT90S && ReadsLocked())
            result = f[2] & 3;  // the old devices hide their signature behind 00 01 02
        else
            result = FSignature[f[2] & 3];
        break;
    case 0x38:
        result = f[2] < FP.Calibration.size() ? FP.Calibration[f[2]] : 0xFF;
        break;
    case 0x20:
    case 0x28:
        memory = 0;
        addr = FlashAddress(f);
        result = FFlash.empty() || ReadsBlank() ? 0xFF : FFlash[addr];
        break;
    case 0xA0:
        memory = 1;
        addr = EEPROMAddress(f);
        result = FEEPROM.empty() || ReadsBlank() ? 0xFF : FEEPROM[addr];
        break;
    case 0x50:
        if (FP.FuseStyle == AvrFuseStyle::Mega)
            result = f[1] == 0x08 ? (FExtFuse | FP.ExtFuseUnused) : FLowFuse;
        else if (FP.FuseStyle == AvrFuseStyle::Tiny12)
            result = FLowFuse;
        break;
    case 0x58:
        if (FP.FuseStyle == AvrFuseStyle::Mega)
            result = f[1] == 0x08 ? FHighFuse : FLock;
        else if (FP.FuseStyle == AvrFuseStyle::Tiny12)
            result = FLock | 0xF9;
        else {
            // 12Sx xxxF: lock bits 1 and 2, SPIEN (always programmed), FSTRT
            const uint8_t lb1 = (FLock >> 1) & 1, lb2 = (FLock >> 2) & 1;
            result = (lb1 << 7) | (lb2 << 6) | 0x1E | (FLowFuse & 1);
        }
        break;
    default:
        break;
    }
    if (result < 0)
        return -1;
    if (Busy()) {
        if (memory >= 0 && memory == FBusyMemory)
            return PollValue(memory, addr, static_cast<uint8_t>(result));
        ++FLost;
        FLostRead = true;
        return 0xFF;
    }
    return result;
}

void AvrSerialTarget::FrameComplete()
{
    const std::array<uint8_t, 4> f = FFrame;
    if (RecordFrames)
        Frames.push_back(f);
    if (!FEnabled) {
        if (f[0] == 0xAC && f[1] == 0x53)
            FEnabled = true;
        return;
    }
    if (FLostRead) {
        FLostRead = false;
        return;
    }
    const bool isRead = f[0] == 0x30 || f[0] == 0x38 || f[0] == 0x20 || f[0] == 0x28 || f[0] == 0xA0 ||
                        f[0] == 0x50 || f[0] == 0x58;
    if (isRead) {
        ++FExecuted;
        return;
    }
    if (Busy() && !(f[0] == 0xAC && f[1] == 0x53)) {
        ++FLost;
        return;
    }
    ++FExecuted;
    Execute(f);
}

void AvrSerialTarget::Execute(const std::array<uint8_t, 4>& f)
{
    const uint8_t op = f[0];
    switch (op) {
    case 0xAC: {
        const uint8_t b2 = f[1];
        if (b2 == 0x53)
            return; // programming enable again
        if (b2 == 0x80) {
            if (!FEraseFails) {
                std::fill(FFlash.begin(), FFlash.end(), 0xFF);
                std::fill(FEEPROM.begin(), FEEPROM.end(), 0xFF);
                FLock = FP.LockBits;
            }
            ++FErases;
            StartBusy(FP.EraseUs, 2, 0, 0);
            return;
        }
        if (FP.FuseStyle == AvrFuseStyle::Mega) {
            if (b2 == 0xA0)
                FLowFuse = f[3];
            else if (b2 == 0xA8 && FP.HasHighFuse)
                FHighFuse = f[3];
            else if (b2 == 0xA4 && FP.HasExtFuse)
                FExtFuse = f[3] | FP.ExtFuseUnused;
            else if ((b2 & 0xE0) == 0xE0)
                FLock &= f[3]; // lock bits are cleared only by chip erase
            else
                return;
        } else {
            if ((b2 & 0xF8) == 0xF8)
                FLock &= static_cast<uint8_t>(b2 | 0xF9);
            else if (FP.FuseStyle == AvrFuseStyle::Tiny12 && (b2 & 0xE0) == 0xA0)
                FLowFuse = f[3];
            else if (FP.FuseStyle == AvrFuseStyle::AT90S && (b2 & 0xFE) == 0xBE)
                FLowFuse = static_cast<uint8_t>((FLowFuse & 0xFE) | (b2 & 1));
            else
                return;
        }
        StartBusy(FP.FuseWriteUs, 2, 0, 0);
        return;
    }
    case 0x40:
    case 0x48:
        if (FP.FlashPageSize > 0) {
            // Loading the page buffer is allowed; writing the page is not.
            const uint32_t words = FP.FlashPageSize / 2;
            const uint32_t idx = (f[2] & (words - 1)) * 2 + (op == 0x48 ? 1 : 0);
            FFlashPage[idx] = f[3];
        } else if (!FFlash.empty() && !WritesLocked()) {
            const uint32_t a = FlashAddress(f);
            FFlash[a] &= f[3]; // programming only clears bits
            StartBusy(FP.FlashWriteUs, 0, a, 1);
        }
        return;
    case 0x4C:
        if (FP.FlashPageSize > 0 && !FFlash.empty() && WritesLocked()) {
            std::fill(FFlashPage.begin(), FFlashPage.end(), 0xFF);
        } else if (FP.FlashPageSize > 0 && !FFlash.empty()) {
            const uint32_t start = FlashAddress({0x4C, f[1], f[2], 0}) & ~(FP.FlashPageSize - 1);
            for (uint32_t i = 0; i < FP.FlashPageSize; ++i)
                FFlash[start + i] &= FFlashPage[i];
            std::fill(FFlashPage.begin(), FFlashPage.end(), 0xFF);
            StartBusy(FP.FlashWriteUs, 0, start, FP.FlashPageSize);
        }
        return;
    case 0x4D:
        if (FP.ExtendedAddress)
            FExtAddr = f[2] & 1;
        return;
    case 0xC0:
        if (!FEEPROM.empty() && !WritesLocked()) {
            const uint32_t a = EEPROMAddress(f);
            FEEPROM[a] = f[3];
            StartBusy(FP.EEPROMWriteUs, 1, a, 1);
        }
        return;
    case 0xC1:
        if (FP.EEPROMPageSize > 0) {
            const uint32_t i = f[2] & (FP.EEPROMPageSize - 1);
            FEEPROMPage[i] = f[3];
            FEEPROMLoaded |= 1u << i;
        }
        return;
    case 0xC2:
        if (FP.EEPROMPageSize > 0 && !FEEPROM.empty() && WritesLocked()) {
            FEEPROMLoaded = 0;
            std::fill(FEEPROMPage.begin(), FEEPROMPage.end(), 0xFF);
        } else if (FP.EEPROMPageSize > 0 && !FEEPROM.empty()) {
            const uint32_t start = EEPROMAddress(f) & ~(FP.EEPROMPageSize - 1);
            for (uint32_t i = 0; i < FP.EEPROMPageSize; ++i)
                if (FEEPROMLoaded & (1u << i))
                    FEEPROM[start + i] = FEEPROMPage[i];
            FEEPROMLoaded = 0;
            std::fill(FEEPROMPage.begin(), FEEPROMPage.end(), 0xFF);
            StartBusy(FP.EEPROMWriteUs, 1, start, FP.EEPROMPageSize);
        }
        return;
    default:
        return;
    }
}

uint8_t AvrSerialTarget::TransferByte(uint8_t value, uint64_t halfPeriodNs)
{
    uint8_t result = 0;
    for (int i = 7; i >= 0; --i) {
        SetMosi((value >> i) & 1);
        FClock.Advance(halfPeriodNs);
        SetSck(true);
        result = static_cast<uint8_t>((result << 1) | (Miso() ? 1 : 0));
        FClock.Advance(halfPeriodNs);
        SetSck(false);
    }
    return result;
}

void AvrSerialTarget::PulseSck(uint64_t halfPeriodNs)
{
    FClock.Advance(halfPeriodNs);
    SetSck(true);
    FClock.Advance(halfPeriodNs);
    SetSck(false);
}
