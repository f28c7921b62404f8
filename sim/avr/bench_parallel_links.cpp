// Figures of the parallel-port links, run on the simulator: the modeled time
// (virtual clock) of whole operations, and what the simulation costs in real
// time. Prints its figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"
#include "core/prog/Hardware.h"
#include "core/prog/ISPUpdate.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"
#include "sim/avr/AvrTarget.h"
#include "sim/avr/SimParallelPort.h"
#include "sim/avr/SmartProgrammer.h"
#include "sim/avr/VirtualClock.h"

namespace {

template <class F>
void Measure(const char* what, VirtualClock& clock, F&& f)
{
    const uint64_t v0 = clock.NowNs();
    const auto r0 = std::chrono::steady_clock::now();
    f();
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    const double modeled = double(clock.NowNs() - v0) / 1e9;
    std::printf("%-52s modeled %9.3f s   simulated in %7.3f s real\n", what, modeled, real);
}

} // namespace

int main()
{
    RegisterHardware("QUELTA-U", 64, nullptr, true);
    {
        VirtualClock clock;
        ScopedClock scoped(clock);
        AvrSerialTarget target(PersonalityATmega88(), clock);
        DirectSpiWiring wiring(target);
        auto port = std::make_unique<SimParallelPort>(clock);
        port->Attach(&wiring);
        SetLPTDriver(std::move(port));
        TISPUpdate isp;
        isp.SetName("QUELTA-U");
        const TDevice* dev = DeviceList->FindByName("ATmega88", 64);
        isp.SetDevice(dev);
        THexList flash;
        flash.SetSize(dev->FlashSize);
        for (int a = 0; a < dev->FlashSize; ++a)
            flash.SetValue(a, static_cast<uint8_t>(a * 13 + 1));
        THexList eeprom;
        eeprom.SetSize(dev->EEPROMSize);
        for (int a = 0; a < dev->EEPROMSize; ++a)
            eeprom.SetValue(a, static_cast<uint8_t>(a ^ 0x5A));
        Measure("direct SPI: connect", clock, [&] { isp.Connect(); });
        Measure("direct SPI: ATmega88 signature", clock, [&] { isp.ReadSignature(); });
        Measure("direct SPI: ATmega88 chip erase", clock, [&] { isp.EraseDevice(); });
        Measure("direct SPI: ATmega88 program Flash (8 KB, pages)", clock, [&] { isp.ProgramFlash(flash); });
        Measure("direct SPI: ATmega88 verify Flash (8 KB)", clock, [&] { isp.VerifyFlash(flash, true); });
        Measure("direct SPI: ATmega88 program EEPROM (512 B)", clock, [&] { isp.ProgramEEPROM(eeprom); });
        Measure("direct SPI: ATmega88 verify EEPROM (512 B)", clock, [&] { isp.VerifyEEPROM(eeprom, true); });
        isp.Disconnect();
        SetLPTDriver(nullptr);
    }
    {
        VirtualClock clock;
        ScopedClock scoped(clock);
        AvrSerialTarget target(PersonalityATmega88(), clock);
        SimSmartProgrammer programmer(clock, &target);
        auto port = std::make_unique<SimParallelPort>(clock);
        port->Attach(&programmer);
        SetLPTDriver(std::move(port));
        TSmartParallel smart;
        smart.SetName("QUELTA-U");
        smart.SetDevice(DeviceList->FindByName("ATmega88", 64));
        Measure("intelligent programmer: connect (reset, ID)", clock, [&] { smart.Connect(); });
        Measure("intelligent programmer: 1000 x 'S' (ID)", clock, [&] {
            std::string id;
            for (int i = 0; i < 1000; ++i)
                smart.ReadProgrammerID(id);
        });
        smart.Disconnect();
        SetLPTDriver(nullptr);
    }
    ClearHardware();
    return 0;
}
