// Erases, programs and verifies Flash, and programs and verifies EEPROM,
// through the USB programmer driver and its real libftdi1 link over the
// simulated libftdi1, FT2232D and FT2232H and the simulated AVR targets, at
// the fastest speed (SCK 1 MHz), and prints for each run the modeled time on
// the virtual clock, the ratio to the floor (the SPI bits of the memory
// instructions at that clock plus the target's own erase and write times),
// the USB round trips (link reads), the libftdi1 reads that waited in vain
// for more than the chip had to send (until its latency timer ran out) and
// the bytes each way.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Clock.h"
#include "core/prog/Host.h"
#include "core/usb/Pendix_d.h"
#include "sim/avr/VirtualClock.h"
#include "sim/ft2232/SimQueltaBoard.h"

namespace {

class BenchHost : public SilentHost {
public:
    std::string SignatureToName(const std::string& sig) override
    {
        const TDevice* d = DeviceList->FindBySignature(sig, 0x40);
        return d ? d->Name : "Unknown";
    }
};

struct Result {
    double Seconds;
    uint64_t RoundTrips;
    uint64_t LatencyWaits;
    uint64_t Writes;
    uint64_t BytesOut;
    uint64_t BytesIn;
    double FloorSeconds;
};

void Print(const char* name, const Result& r)
{
    std::printf("%-64s %8.3f s  floor %8.3f s  ratio %5.3f  round trips %6llu  latency waits %6llu  "
                "bytes out %8llu  in %8llu\n",
                name, r.Seconds, r.FloorSeconds, r.Seconds / r.FloorSeconds, (unsigned long long)r.RoundTrips,
                (unsigned long long)r.LatencyWaits, (unsigned long long)r.BytesOut, (unsigned long long)r.BytesIn);
}

// One run: a fresh simulated programmer and target, connected and detected,
// then `work` measured alone.
Result Run(const SimFt2232Config& chip, const char* target, double floorSeconds,
           const std::function<void(TPendixD&, AvrSerialTarget&)>& work, bool skipBlank = false,
           const std::function<void(TPendixD&)>& prepare = {})
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    BenchHost host;
    InstallProgrammerHost(&host);
    TISPSettings settings;
    SimUsbProgrammer sim(clock, target, "QJX", chip);
    sim.Target().SetClockHz(16e6); // fast enough for the fastest speed
    sim.Target().RecordFrames = false;
    TPendixD p(sim.NewLink());
    p.SetName("QUELTA-U");
    p.SetDevice(DeviceList->FindByName(target, 0x40));
    p.SetSettings(&settings);
    settings.WriteSetting("QUELTA-U", "SCKSLOWDOWN", int64_t(0), 1);
    settings.WriteSetting("QUELTA-U", "PARTIALWRITE", skipBlank, 1);
    p.LoadSettings();
    p.DetectDevice();
    if (prepare)
        prepare(p);
    p.Link().ResetCounters();
    const uint64_t waits0 = sim.Library().LatencyWaits();
    const uint64_t t0 = clock.NowNs();
    work(p, sim.Target());
    Result r{};
    r.Seconds = double(clock.NowNs() - t0) / 1e9;
    r.RoundTrips = p.Link().Counters().Reads;
    r.LatencyWaits = sim.Library().LatencyWaits() - waits0;
    r.Writes = p.Link().Counters().Writes;
    r.BytesOut = p.Link().Counters().BytesWritten;
    r.BytesIn = p.Link().Counters().BytesRead;
    r.FloorSeconds = floorSeconds;
    if (sim.Target().Lost() != 0)
        std::printf("  (the target lost %llu instructions)\n", (unsigned long long)sim.Target().Lost());
    InstallProgrammerHost(nullptr);
    return r;
}

THexList Pattern(int size)
{
    THexList h;
    h.SetSize(size);
    for (int a = 0; a < size; ++a)
        h.SetValue(a, uint8_t((a * 13 + (a >> 9)) % 255)); // never 0xFF
    return h;
}

constexpr double SckHz = 1e6; // speed index 0: 6 MHz / (1 + 5)

// Floor of erasing, programming and verifying paged Flash.
double FlashFloor(const AvrPersonality& p)
{
    const double pages = double(p.FlashSize) / p.FlashPageSize;
    const double programBits = pages * (p.FlashPageSize + 1) * 32.0;
    const double verifyBits = double(p.FlashSize) * 32.0;
    const double extendedBits = p.ExtendedAddress ? 2 * 32.0 : 0.0;
    return (32.0 + programBits + verifyBits + extendedBits) / SckHz + (p.EraseUs + pages * p.FlashWriteUs) / 1e6;
}

double EEPROMFloor(const AvrPersonality& p)
{
    const double size = p.EEPROMSize;
    if (p.EEPROMPageSize > 1) {
        const double pages = size / p.EEPROMPageSize;
        return (pages * (p.EEPROMPageSize + 1) * 32.0 + size * 32.0) / SckHz + pages * p.EEPROMWriteUs / 1e6;
    }
    return (size * 32.0 * 2) / SckHz + size * p.EEPROMWriteUs / 1e6;
}

} // namespace

int main()
{
    RegisterPendixD();
    struct Chip {
        const char* Name;
        SimFt2232Config Config;
    };
    const Chip chips[] = {{"FT2232D (full speed, 1 ms frames, 64-byte packets)", SimFt2232Config{}},
                          {"FT2232H (high speed, 125 us microframes, 512-byte packets)", SimFt2232Config::FT2232H()}};
    for (const Chip& chip : chips) {
        std::printf("USB programmer on the simulated %s, libftdi1 link, SCK 1 MHz, latency timer 2 ms\n", chip.Name);
        for (const char* target : {"ATmega128", "ATmega2560"}) {
            const AvrPersonality& p = *FindPersonality(target);
            THexList flash = Pattern(int(p.FlashSize));
            const Result r = Run(chip.Config, target, FlashFloor(p), [&](TPendixD& d, AvrSerialTarget&) {
                d.EraseDevice();
                d.ProgramFlash(flash);
                d.VerifyFlash(flash, false);
            });
            Print((std::string(target) + " Flash " + std::to_string(p.FlashSize / 1024) +
                   " KiB erase+program+verify").c_str(), r);
        }
        for (const char* target : {"ATmega128", "ATmega2560"}) {
            const AvrPersonality& p = *FindPersonality(target);
            THexList eeprom = Pattern(int(p.EEPROMSize));
            const Result r = Run(chip.Config, target, EEPROMFloor(p), [&](TPendixD& d, AvrSerialTarget&) {
                d.ProgramEEPROM(eeprom);
                d.VerifyEEPROM(eeprom, false);
            });
            Print((std::string(target) + " EEPROM " + std::to_string(p.EEPROMSize / 1024) + " KiB " +
                   (p.EEPROMPageSize > 1 ? "paged" : "byte-wise") + " program+verify").c_str(), r);
        }
        // "Skip FF's in EEPROM Writes" on (its default), an image whose first
        // quarter holds data and the rest 0xFF, on an erased chip: program
        // and verify measured apart. The floor counts the data's writes only.
        for (const char* target : {"ATmega128", "ATmega2560"}) {
            const AvrPersonality& p = *FindPersonality(target);
            THexList eeprom = Pattern(int(p.EEPROMSize));
            for (int a = int(p.EEPROMSize) / 4; a < int(p.EEPROMSize); ++a)
                eeprom.SetValue(a, 0xFF);
            const double quarter = p.EEPROMSize / 4.0;
            const bool paged = p.EEPROMPageSize > 1;
            const double writeFloor =
                paged ? (quarter / p.EEPROMPageSize) * ((p.EEPROMPageSize + 1) * 32.0 / SckHz + p.EEPROMWriteUs / 1e6)
                      : quarter * (32.0 / SckHz + p.EEPROMWriteUs / 1e6);
            const double verifyFloor = p.EEPROMSize * 32.0 / SckHz;
            const std::string name = std::string(target) + " EEPROM " + std::to_string(p.EEPROMSize / 1024) + " KiB " +
                                     (paged ? "paged" : "byte-wise") + " skip FF, 1/4 data: ";
            Print((name + "program").c_str(),
                  Run(chip.Config, target, writeFloor, [&](TPendixD& d, AvrSerialTarget&) { d.ProgramEEPROM(eeprom); },
                      true));
            Print((name + "verify").c_str(),
                  Run(chip.Config, target, verifyFloor,
                      [&](TPendixD& d, AvrSerialTarget&) { d.VerifyEEPROM(eeprom, false); }, true,
                      [&](TPendixD& d) { d.ProgramEEPROM(eeprom); }));
        }
    }
    return 0;
}
