// The current project: the selected device and its Flash and EEPROM images.
// The project file itself (load and save) joins this class later.
#pragma once

#include "core/devices/DeviceObj.h"
#include "core/image/Hexlist2.h"

class TZarvoProject {
public:
    const TDevice* Device = nullptr;
    THexList Flash;
    THexList EEPROM;

    // Selects a device and sizes both images to it (cleared).
    void SelectDevice(const TDevice* device)
    {
        Device = device;
        Flash.SetSize(device ? device->FlashSize : 0);
        EEPROM.SetSize(device ? device->EEPROMSize : 0);
    }
};
