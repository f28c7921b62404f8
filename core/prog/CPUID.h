// Processor identification: the CPUID leaves, vendor, family, model, feature
// flags, a description text and the clock rate.
#pragma once

#include <cstdint>
#include <string>

class TCPUID {
public:
    // Identifies the processor and measures its clock over measureSeconds
    // (a short window: the drivers need the rate, not a second of busy-wait).
    explicit TCPUID(double measureSeconds = 0.02);

    uint32_t CPUID1 = 0, CPUID2 = 0, CPUID3 = 0, CPUID4 = 0; // EAX, EBX, ECX, EDX of leaf 1
    int ProcessorType = 0;     // bits 12-13 of CPUID1
    int ProcessorFamily = 0;   // bits 8-11
    int ProcessorModel = 0;    // bits 4-7
    int ProcessorStepping = 0; // bits 0-3
    std::string ProcessorVendor = "Unknown Vendor";
    double ProcessorSpeed = 0; // MHz; 0 when unknown
    std::string ProcessorDescription;
    uint16_t TimeStampHiHi = 0, TimeStampHiLo = 0, TimeStampLoHi = 0, TimeStampLoLo = 0;
    bool HasFPU = false, HasTimeStamp = false, HasAPIC = false;
    bool HasCPUID = false;
    const std::string VCLVersion = "1.02";

    bool HasTSC() const { return HasTimeStamp; }
    // The time-stamp counter; 0 without one.
    uint64_t ReadTSC() const;
    void UpdateTimeStamp();
    // Time-stamp ticks per second, measured over the given seconds on the
    // performance counter; 0 without a performance counter.
    int64_t MeasureTicks(double seconds);

    // The description text for a processor with or without CPUID.
    static std::string Describe(bool hasCpuid, int family, int model, int type);

private:
    int64_t FMeasuredHz = 0;
    double FMeasuredMHz = 0;
};
