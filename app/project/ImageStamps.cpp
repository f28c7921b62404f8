/*
 * Remembers what a stamp last wrote and builds the question asked before a stamp would cover image
 * data. Take copies the bytes just stamped; StampOverwriteQuestion walks a range and treats a byte
 * as data only when it is not FFh and not the unchanged byte Take recorded there. Take must run
 * after each stamp for its own bytes to stay silent next time.
 */
#include "app/project/ImageStamps.h"

#include "app/project/SerialNumbers.h"
#include "core/image/Hexlist2.h"

void TImageStamp::Take(bool eeprom, const THexList& image, int64_t first, int count)
{
    Set = true;
    EEPROM = eeprom;
    First = first;
    Bytes.clear();
    // Stops at the image's end, so a range past Size() keeps fewer bytes: First 0x3FE, Count 4,
    // size 0x400 keeps two.
    for (int64_t a = first; a < first + count && a < image.Size(); ++a)
        Bytes.push_back(image.GetValue(static_cast<int>(a)));
}

std::string StampOverwriteQuestion(const std::string& what, const THexList& image, const TStampRange& range,
                                   const TImageStamp& own)
{
    if (range.Count <= 0 || range.First < 0 || range.First + range.Count > image.Size())
        return {};
    static const char* const digits = "0123456789ABCDEF";
    bool data = false;
    std::string bytes;
    for (int64_t a = range.First; a < range.First + range.Count; ++a) {
        const uint8_t b = image.GetValue(static_cast<int>(a));
        // Own only in the same memory, inside the recorded bytes and still equal; a byte edited
        // since counts as data again.
        const bool stamped = own.Set && own.EEPROM == range.EEPROM && a >= own.First &&
                             a < own.First + static_cast<int64_t>(own.Bytes.size()) &&
                             own.Bytes[static_cast<size_t>(a - own.First)] == b;
        data = data || (b != 0xFF && !stamped);
        if (!bytes.empty())
            bytes += ' ';
        bytes += digits[b >> 4];
        bytes += digits[b & 15];
    }
    if (!data)
        return {};
    const uint64_t first = static_cast<uint64_t>(range.First);
    const std::string where =
        range.Count == 1 ? HexNumber(first) : HexNumber(first) + " to " + HexNumber(first + range.Count - 1);
    const char* memory = range.EEPROM ? "EEPROM" : "Flash";
    return std::string("The ") + memory + " image holds data at " + where + " (" + bytes + "), where " + what +
           " would be written.\r\rWrite " + what + " over it?";
}
