#include "core/prog/CPUID.h"

#include <cmath>
#include <cstring>

#include "core/prog/Clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QUELTA_X86 1
#endif

TCPUID::TCPUID(double measureSeconds)
{
#ifdef QUELTA_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    HasCPUID = __get_cpuid(0, &a, &b, &c, &d) != 0;
    if (HasCPUID) {
        char vendor[13];
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        vendor[12] = 0;
        ProcessorVendor = vendor;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            CPUID1 = a;
            CPUID2 = b;
            CPUID3 = c;
            CPUID4 = d;
        }
        ProcessorType = (CPUID1 >> 12) & 3;
        ProcessorFamily = (CPUID1 >> 8) & 0xF;
        ProcessorModel = (CPUID1 >> 4) & 0xF;
        ProcessorStepping = CPUID1 & 0xF;
    }
#endif
    ProcessorDescription = Describe(HasCPUID, ProcessorFamily, ProcessorModel, ProcessorType);
    if (HasCPUID) {
        HasFPU = (CPUID4 & 1u) != 0;
        HasTimeStamp = (CPUID4 & (1u << 4)) != 0 && TheClock().HasTimeStamp();
        HasAPIC = (CPUID4 & (1u << 9)) != 0;
    }
    if (HasTimeStamp) {
        UpdateTimeStamp();
        FMeasuredHz = MeasureTicks(measureSeconds);
    }
    if (FMeasuredHz == 0) {
        const uint32_t stated = TheClock().StatedProcessorMHz();
        FMeasuredHz = static_cast<int64_t>(stated) * 1'000'000;
    }
    if (FMeasuredMHz > 0)
        ProcessorSpeed = FMeasuredMHz;
    else if (FMeasuredHz > 0)
        ProcessorSpeed = static_cast<double>(FMeasuredHz) / 1'000'000.0;
}

uint64_t TCPUID::ReadTSC() const { return HasTimeStamp ? TheClock().TimeStamp() : 0; }

void TCPUID::UpdateTimeStamp()
{
    if (!HasTimeStamp)
        return;
    const uint64_t t = ReadTSC();
    TimeStampHiHi = static_cast<uint16_t>(t >> 48);
    TimeStampHiLo = static_cast<uint16_t>(t >> 32);
    TimeStampLoHi = static_cast<uint16_t>(t >> 16);
    TimeStampLoLo = static_cast<uint16_t>(t);
}

int64_t TCPUID::MeasureTicks(double seconds)
{
    Clock& clock = TheClock();
    const uint64_t frequency = clock.CounterFrequency();
    if (frequency == 0 || seconds <= 0)
        return 0;
    const uint64_t start = ReadTSC();
    clock.BusyWaitCounts(static_cast<uint64_t>(double(frequency) * seconds));
    const uint64_t end = ReadTSC();
    const int64_t ticks = std::llround(double(end - start) / seconds);
    FMeasuredMHz = double(ticks) / 1'000'000.0;
    return ticks;
}

std::string TCPUID::Describe(bool hasCpuid, int family, int model, int type)
{
    if (!hasCpuid)
        return "Unknown Type";
    const std::string overdrive = type == 1 ? " Overdrive" : "";
    switch (family) {
    case 4: {
        std::string suffix;
        if (model < 2)
            suffix = " DX";
        else if (model == 2)
            suffix = " SX";
        else if (model == 3)
            suffix = " DX2";
        else if (model == 4)
            suffix = " SL";
        else if (model == 5)
            suffix = " SX2";
        else if (model == 7)
            suffix = " DX2 WriteBack";
        else if (model == 8)
            suffix = " DX4";
        return "Intel 486" + overdrive + suffix;
    }
    case 5: {
        std::string suffix;
        if (model == 1)
            suffix = " 60/66 Mhz";
        else if (model == 2)
            suffix = " 75-200 Mhz";
        else if (model == 3)
            suffix = " (486 - Pentuim)";
        else if (model == 4)
            suffix = " MMX 166/200 Mhz";
        else if (model == 6)
            suffix = " (75,90,100,120,133)";
        return "Intel Pentium" + overdrive + suffix;
    }
    case 6: {
        std::string base;
        if (model == 1)
            base = "Intel Pentium Pro";
        else if (model == 3)
            base = "Intel Pentium II";
        else if (model == 5)
            base = "Intel Pentium P6";
        else
            base = "Unknown Type";
        return base + overdrive;
    }
    default:
        return family > 6 ? "Unknown Pentium model" : "Unknown Type";
    }
}
