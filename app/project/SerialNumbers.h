// Serial numbers stamped into an image: the settings of the numbering and
// the rules that write the current number (most significant byte first, at
// increasing addresses from the location) into the Flash or EEPROM image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/project/ImageStamps.h"
#include "core/base/ISPDefs.h"

class THexList;
class TISPSettings;
class TIniFile;
class TSaveBase;

enum TSerialMode { smDisabled, smFlash, smEEPROM };
// Bases of the number's display, in the order of the dialog's choice.
enum TSerialBase { sbBinary, sbDecimal, sbHexadecimal, sbOctal };

// A serial number that cannot be written: an invalid location, or a number
// that no longer fits its size.
class ESerialNumber : public EISPException {
public:
    using EISPException::EISPException;
};

struct TSerialNumbers {
    uint32_t Number = 0;   // the current number
    int64_t Location = 0;  // byte address inside the chosen image
    int Mode = smDisabled;
    int SizeIndex = 0;     // 0: 2 bytes, 1: 3 bytes, 2: 4 bytes
    int Base = sbHexadecimal;

    int ByteCount() const { return SizeIndex + 2; }
    // The largest number that fits the size.
    uint32_t Limit() const;
    bool Fits(uint64_t number) const { return number <= Limit(); }
    // The whole number fits inside an image of ImageSize bytes.
    bool LocationValid(int imageSize) const;
    // The image the mode names; null when numbering is disabled.
    THexList* TargetImage(THexList& flash, THexList& eeprom) const;
    // The same of images that may be missing (null).
    const THexList* TargetImage(const THexList* flash, const THexList* eeprom) const;
    // Writes the number into Image; status bytes stay. Raises ESerialNumber
    // (nothing written) when the location leaves no room for the number or
    // the number does not fit the size.
    void WriteSerialNumber(THexList& image) const;
    // "the Flash image" or "the EEPROM image".
    std::string TargetName() const;
    // The bytes the number takes in its image.
    TStampRange StampRange() const { return {Mode == smEEPROM, Location, ByteCount()}; }
};

// The number as the dialog shows it in a base: upper-case digits, no prefix.
std::string SerialNumberText(uint32_t number, int base);
// Reads digits of a base (empty text is 0); false for a character that is
// not a digit of the base or a value beyond 32 bits.
bool ParseSerialNumber(const std::string& text, int base, uint32_t& number);
// "0x" and upper-case hex digits, at least Digits of them.
std::string HexNumber(uint64_t value, int digits = 1);

// Numbers are stored as earlier editions read them: signed 32-bit integers.
int64_t StoredSerialNumber(uint32_t number);
// The number a stored value holds, read as a signed or an unsigned 32-bit
// integer; nothing for a value outside both.
std::optional<uint32_t> SerialNumberFromStored(int64_t value);

// Production runs keep their number outside the program at once, so that no
// number goes to two boards even when the program is killed or left without
// saving the project: the number a board gets is stored before the board is
// programmed, and a failed board's number, given back, is stored again. A
// run killed in between leaves the stored number one ahead: a number is
// skipped, never given twice.
using TSerialNumberStore = std::function<void(uint32_t number)>;

// Why the number cannot be counted up for the next board and written into
// Image (null: the numbering writes nowhere): the text that follows
// "Serial Number: "; empty when it can.
std::string CountUpProblem(const TSerialNumbers& serial, const THexList* image);

// Counts the number up for the next board: Number + 1 is handed to Store,
// then written into Image (when there is one) and made the current number.
// Raises ESerialNumber, with nothing changed or stored, when the number no
// longer fits its size or the location leaves no room in Image; whatever
// Store raises passes with nothing changed.
void CountSerialNumberUp(TSerialNumbers& serial, THexList* image, const TSerialNumberStore& store);
// Gives a failed board's number back: Number - 1 (not below 0) becomes the
// current number, is written into Image (when there is one) and handed to
// Store. False when Store failed; the stored number then stays one ahead.
bool CountSerialNumberDown(TSerialNumbers& serial, THexList* image, const TSerialNumberStore& store);

// Why Number cannot be stored in the project file (the rule of every save:
// "it is not a regular file", "the file is read-only"; "the file is gone";
// or, with the Base of the window that loaded the file, the number someone
// else wrote into the file since: "its serial number was changed elsewhere
// to 0x1F4 since it was loaded or saved here"); empty when it can.
std::string ProjectFileStoreProblem(const std::string& projectFile, uint32_t number,
                                    const TSaveBase* base = nullptr);

// Stores the number as CONFIG SERIALNUMBER of a project file in one atomic
// write; every other line of the file stays as it is. Raises ESerialNumber
// naming the file when it is gone, is refused by the rule of every save (not
// a regular file, read-only), or cannot be read or written; and, with the
// Base of the window that loaded the file, when the file's number is not
// the one the base knew (someone else changed it since): the message names
// both numbers, and nothing is written.
void StoreProjectSerialNumber(const std::string& projectFile, uint32_t number, const TSaveBase* base = nullptr);
// The one key StoreProjectSerialNumber writes, into a project file's text.
void WriteSerialNumberKey(TIniFile& file, uint32_t number);

// The number of the runs made without a project, kept in the environment
// settings (ENVIRONMENT SERIALNUMBER). Reading gives nothing when the
// setting is absent or not a 32-bit number.
void WriteEnvironmentSerialNumber(TISPSettings& settings, uint32_t number);
std::optional<uint32_t> ReadEnvironmentSerialNumber(const TISPSettings& settings);
