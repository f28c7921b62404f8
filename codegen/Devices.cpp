#include "codegen/Devices.h"

const std::array<const char*, 3> SelectorDeviceNames = {"ATmega8515", "ATmega8535", "ATmega16"};

namespace {

struct TPanelRow {
    const char* Panel;
    const char* Text[3]; // nullptr: the panel keeps its caption
};

const TPanelRow kPanels[] = {
    {"pins", {"  DIL Package : 40", "  DIL Package : 40", "  DIL Package : 40"}},
    {"io", {"  I/O : 35", "  I/O : 32", "  I/O : 32"}},
    {"sram", {"  SRAM : 512 Bytes", "  SRAM : 512 Bytes", "  SRAM : 1 KBytes"}},
    {"EEprom", {"  EEPROM : 512 Bytes", "  EEPROM : 512 Bytes", "  EEPROM : 512 Bytes"}},
    {"flash", {" Flash : 8 KBytes", " Flash : 8 KBytes", " Flash : 16 KBytes"}},
    {"uart", {"  USART : 1", "  UART : 1", "  UART : 1"}},
    {"spi", {"  SPI : 1", "  SPI : 1", "  SPI : 1"}},
    {"pwm", {"  PWM : 3", "  PWM : 4", "  PWM : 4"}},
    {"timers", {"  Timers : 1x8, 1x16", "  Timers : 2x8, 1x16, RTC", "  Timers : 2x8, 1x16, RTC"}},
    {"anaComp", {"  Analog Comparator : 1", "  Analog Comparator : 1", "  Analog Comparator : 1"}},
    {"ADC", {"  ADC : None", "  ADC : 8x10-bit", "  ADC : 8x10-bit"}},
    {"interrupts", {"  Interrupt Sources : 17", "  Interrupt Sources : 20", "  Interrupt Sources : 20"}},
    {"Twi", {"  Two-wire Interface : None", "  Two-wire Interface : 1", "  Two-wire Interface : 1"}},
};

} // namespace

TAvrDevices::TAvrDevices()
{
    // Design captions: those of the ATmega16.
    for (const TPanelRow& row : kPanels)
        Captions[row.Panel] = row.Text[2];
    Captions["WDT"] = " ISP, WDT, Security Bits,\n Idle Mode, 32 Registers";
}

void TAvrDevices::deviceListClick()
{
    if (ListIndex < 0 || ListIndex > 2)
        return;
    DeviceNumber = ListIndex + FirstDeviceNumber;
    for (const TPanelRow& row : kPanels)
        if (row.Text[ListIndex])
            Captions[row.Panel] = row.Text[ListIndex];
}
