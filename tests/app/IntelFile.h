// A small Intel hex file for the window tests.
#pragma once

#include <cstdio>
#include <string>

// ":10000000" ... : sixteen bytes 0x11, 0x12, ... 0x20 on every line from
// Address on, Count bytes in all.
inline std::string IntelFile(unsigned address, int count)
{
    std::string text;
    char buf[8];
    for (int line = 0; line < count / 16; ++line) {
        const unsigned at = address + 16u * static_cast<unsigned>(line);
        std::snprintf(buf, sizeof buf, ":10%04X", at & 0xFFFF);
        std::string record = std::string(buf) + "00";
        unsigned sum = 0x10 + (at >> 8 & 0xFF) + (at & 0xFF);
        for (int i = 0; i < 16; ++i) {
            const unsigned value = 0x11 + static_cast<unsigned>(i);
            sum += value;
            std::snprintf(buf, sizeof buf, "%02X", value);
            record += buf;
        }
        std::snprintf(buf, sizeof buf, "%02X", (256 - sum % 256) % 256);
        text += record + buf + "\r\n";
    }
    return text + ":00000001FF\r\n";
}
