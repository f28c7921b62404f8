#include "core/devices/DeviceObj.h"

#include <stdexcept>
#include <string>

namespace {

const TFuseInfo FuseInfoTable[] = {
    {'A', "CKSEL0", "Clock select bit 0: with the other clock select bits, chooses the clock source."},
    {'B', "CKSEL1", "Clock select bit 1: with the other clock select bits, chooses the clock source."},
    {'C', "CKSEL2", "Clock select bit 2: with the other clock select bits, chooses the clock source."},
    {'D', "RSTDISBL", "Used to select pin 1 function as either I/O or RESET.  Note: Setting Reset pin to I/O will disable further low voltage programming"},
    {'F', "CKSEL3", "Clock select bit 3: with the other clock select bits, chooses the clock source."},
    {'G', "OCDEN", "Enables the On-Chip Debug system."},
    {'H', "BODEN", "Enables the Brown-out Detector."},
    {'I', "BODLEVEL", "Selects the Brown-out Detector trigger level."},
    {'J', "INTCAP", "Connects the internal load capacitors of the crystal oscillator."},
    {'K', "SPIEN", "Used to enable disable the In-System Programming capability."},
    {'L', "RCEN", "Selects the internal RC oscillator as clock source."},
    {'M', "FSTRT", "Selects the short start-up time."},
    {'N', "BOOTRST", "Selects the Reset Vector: application start or boot loader section."},
    {'O', "BOOTSZ0", "Boot size bit 0: with BOOTSZ1, selects the size of the boot loader section."},
    {'P', "BOOTSZ1", "Boot size bit 1: with BOOTSZ0, selects the size of the boot loader section."},
    {'Q', "EESAVE", "Allows EEPROM data to remain after chip erase."},
    {'R', "SUT0", "Start-up time bit 0: with SUT1, selects the start-up time."},
    {'S', "SUT1", "Start-up time bit 1: with SUT0, selects the start-up time."},
    {'T', "LB1", "Lock Bit."},
    {'U', "LB2", "Lock Bit."},
    {'V', "LB3", "Lock Bit."},
    {'W', "LB4", "Lock Bit."},
    {'X', "LB5", "Lock Bit."},
    {'Y', "LB6", "Lock Bit."},
    {'Z', "JTAGEN", "Enables the JTAG interface."},
    {'!', "CKOPT", "Selects the oscillator option (amplitude or frequency range)."},
    {'$', "M103C", "Selects the ATmega103 compatibility mode."},
    {'+', "WDTON", "Watchdog Timer always on."},
    {'a', "S8515C", "Selects the AT90S8515 compatibility mode."},
    {'b', "S8535C", "Selects the AT90S8535 compatibility mode."},
    {'c', "PLLCK", "Uses the PLL as system clock."},
    {'d', "M161C", "Selects the ATmega161 compatibility mode."},
    {'e', "CKDIV8", "Divides the system clock by 8."},
    {'f', "CKOUT", "Outputs the system clock on the CLKO pin."},
    {'g', "BODLEVEL0", "Brown-out Detector trigger level bit 0."},
    {'h', "BODLEVEL1", "Brown-out Detector trigger level bit 1."},
    {'i', "BODLEVEL2", "Brown-out Detector trigger level bit 2."},
    {'j', "SPMEN", "Self-programming enable: allows the SPM instruction."},
    {'k', "DWEN", "debugWire Enable"},
    {'l', "PSC2RB", "PSC2 reset behaviour."},
    {'m', "PSC1RB", "PSC1 reset behaviour."},
    {'n', "PSC0RB", "PSC0 reset behaviour."},
    {'o', "PSCRV", "PSC output reset value."},
    {'p', "HWBE", "Hardware boot enable: the HWB pin selects the boot loader after reset."},
    {'r', "PCCRB", "PSC reset behaviour."},
    {'s', "PCCRVA", "PSC output A reset value."},
    {'t', "PCCRVB", "PSC output B reset value."},
    {'u', "BODPD1", "Brown-out Detector mode in sleep, bit 1."},
    {'v', "BODPD0", "Brown-out Detector mode in sleep, bit 0."},
    {'w', "BODACT1", "Brown-out Detector mode when active, bit 1."},
    {'x', "BODACT0", "Brown-out Detector mode when active, bit 0."},
    {'y', "ULPOSCSEL2", "Ultra-low-power oscillator frequency select bit 2."},
    {'z', "ULPOSCSEL1", "Ultra-low-power oscillator frequency select bit 1."},
    {'%', "ULPOSCSEL0", "Ultra-low-power oscillator frequency select bit 0."},
};

} // namespace

int TFuseInfoList::Count()
{
    return static_cast<int>(std::size(FuseInfoTable));
}

const TFuseInfo& TFuseInfoList::Items(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Fuse bit index " + std::to_string(index) + " out of range");
    return FuseInfoTable[index];
}

const TFuseInfo* TFuseInfoList::Find(char letter)
{
    for (const TFuseInfo& info : FuseInfoTable)
        if (info.Letter == letter)
            return &info;
    return nullptr;
}
