// Small Intel hex files for the window tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Data from Address on as Intel hex data records of up to sixteen bytes,
// then the end record; every line ended by LineEnd.
inline std::string IntelHex(unsigned address, const std::vector<uint8_t>& data, const char* lineEnd = "\r\n")
{
    std::string text;
    char buf[16];
    for (size_t at = 0; at < data.size(); at += 16) {
        const unsigned n = static_cast<unsigned>(std::min<size_t>(16, data.size() - at));
        const unsigned where = address + static_cast<unsigned>(at);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", n, where & 0xFFFF);
        text += buf;
        unsigned sum = n + (where >> 8 & 0xFF) + (where & 0xFF);
        for (size_t i = at; i < at + n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[i]);
            text += buf;
            sum += data[i];
        }
        std::snprintf(buf, sizeof buf, "%02X", (256 - sum % 256) % 256);
        text += std::string(buf) + lineEnd;
    }
    return text + ":00000001FF" + lineEnd;
}

// ":10000000" ... : sixteen bytes 0x11, 0x12, ... 0x20 on every line from
// Address on, Count bytes in all.
inline std::string IntelFile(unsigned address, int count)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < count / 16 * 16; ++i)
        data.push_back(static_cast<uint8_t>(0x11 + i % 16));
    return IntelHex(address, data);
}

// Data at address 0 as an Intel hex file at Path, with line feeds.
inline void WriteHex(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream(path, std::ios::binary) << IntelHex(0, data, "\n");
}
