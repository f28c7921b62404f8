// The device selector's data and state, without a window: the three devices
// Genrix generates for and the feature summary shown for each.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

// Device numbers: list position + 7.
constexpr int FirstDeviceNumber = 7;
extern const std::array<const char*, 3> SelectorDeviceNames;

class TAvrDevices {
public:
    TAvrDevices();

    int32_t DeviceNumber = 7;
    int ListIndex = 2; // the deviceList's selection

    // Panel name -> caption.
    std::map<std::string, std::string> Captions;

    // The list was clicked: the number and the captions follow the selection.
    void deviceListClick();
    // Activation selects the ATmega16 without updating the captions.
    void FormActivate() { ListIndex = 2; }
};
