// Programs and verifies 128 KiB of Flash (ATmega128) through the intelligent
// parallel-port programmer's driver on the simulated port and programmer,
// and prints the modeled time on the virtual clock beside the floor of the
// link: the bytes that crossed it, each at eight handshaked bit cycles of
// four port accesses (clock up, acknowledge, clock down, acknowledge) at the
// port's access time. The ratio shows what the protocol's framing, the
// driver's polling and the programmer's own SPI and write times add; the
// programmer's time on the target (its SPI at 100 kHz and the write delays,
// during which the link waits) is printed beside it.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Clock.h"
#include "core/prog/Hardware.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/SmartProgrammer.h"
#include "sim/avr/VirtualClock.h"

namespace {

constexpr double AccessSeconds = 1e-6; // the simulated port's time per pin access (ISA port I/O)
constexpr int AccessesPerBit = 4;

struct Run {
    double Modeled = 0;
    double Real = 0;
    uint64_t Bytes = 0;
    double Target = 0;
};

template <class F>
Run Measure(VirtualClock& clock, SimSmartProgrammer& programmer, F&& f)
{
    const uint64_t v0 = clock.NowNs();
    const uint64_t b0 = programmer.BytesReceived + programmer.BytesSent;
    const uint64_t t0 = programmer.TargetNs;
    const auto r0 = std::chrono::steady_clock::now();
    f();
    Run r;
    r.Real = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    r.Modeled = double(clock.NowNs() - v0) / 1e9;
    r.Bytes = programmer.BytesReceived + programmer.BytesSent - b0;
    r.Target = double(programmer.TargetNs - t0) / 1e9;
    return r;
}

void Print(const char* what, const Run& r)
{
    const double floor = double(r.Bytes) * 8 * AccessesPerBit * AccessSeconds;
    std::printf("%-34s modeled %8.3f s  link bytes %7llu  link floor %7.3f s  ratio %5.2f  | programmer on target "
                "%7.3f s  link time %7.3f s  ratio to floor %5.2f  (simulated in %.2f s)\n",
                what, r.Modeled, static_cast<unsigned long long>(r.Bytes), floor, r.Modeled / floor, r.Target,
                r.Modeled - r.Target, (r.Modeled - r.Target) / floor, r.Real);
}

} // namespace

int main()
{
    RegisterHardware("QUELTA-U", 64, nullptr, true);
    VirtualClock clock;
    ScopedClock scoped(clock);
    AvrSerialTarget target(PersonalityATmega128(), clock);
    SimSmartProgrammer programmer(clock, &target);
    auto port = std::make_unique<SimParallelPort>(clock);
    port->SetAccessNs(static_cast<uint64_t>(AccessSeconds * 1e9));
    port->Attach(&programmer);
    SetLPTDriver(std::move(port));

    TSmartParallel smart;
    smart.SetName("QUELTA-U");
    const TDevice* dev = DeviceList->FindByName("ATmega128", 64);
    smart.SetDevice(dev);
    SpeedIndex = 0;
    THexList flash;
    flash.SetSize(dev->FlashSize);
    for (int a = 0; a < dev->FlashSize; ++a)
        flash.SetValue(a, static_cast<uint8_t>(a * 13 + (a >> 9) + 1));

    smart.Connect();
    smart.EraseDevice();
    const Run program = Measure(clock, programmer, [&] { smart.ProgramFlash(flash); });
    const Run verify = Measure(clock, programmer, [&] { smart.VerifyFlash(flash, true); });
    Run both;
    both.Modeled = program.Modeled + verify.Modeled;
    both.Real = program.Real + verify.Real;
    both.Bytes = program.Bytes + verify.Bytes;
    both.Target = program.Target + verify.Target;
    std::printf("intelligent parallel-port programmer, ATmega128, 128 KiB Flash, port access %.1f us, %d accesses "
                "per bit\n",
                AccessSeconds * 1e6, AccessesPerBit);
    Print("program Flash (128 KiB, 'Q' pages)", program);
    Print("verify Flash (128 KiB, 'b' chunks)", verify);
    Print("program + verify", both);
    smart.Disconnect();
    SetLPTDriver(nullptr);
    ClearHardware();
    return 0;
}
