// Bytes the program stamps into an image of its own accord: a serial number
// and the calibration bytes. Before they are written where the loaded image
// holds data (anything but FFh), the user is asked; what the program itself
// stamped there last is no data of the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class THexList;

// What a stamp wrote last: the image, the first address and the bytes.
struct TImageStamp {
    bool Set = false;
    bool EEPROM = false;
    int64_t First = 0;
    std::vector<uint8_t> Bytes;

    // Remembers what Image holds from First on, Count bytes (just stamped).
    void Take(bool eeprom, const THexList& image, int64_t first, int count);
};

// The bytes a stamp is to take: Count bytes of the Flash (or EEPROM) from First.
struct TStampRange {
    bool EEPROM = false;
    int64_t First = 0;
    int Count = 0;
};

// The question before What ("the serial number", "the calibration bytes")
// is written over data of Image in Range: it names the addresses and the
// bytes there. Empty when every byte of the range is FFh or what Own
// stamped there last, or when the range lies outside the image (the
// stamp's own checks refuse that).
std::string StampOverwriteQuestion(const std::string& what, const THexList& image, const TStampRange& range,
                                   const TImageStamp& own);
