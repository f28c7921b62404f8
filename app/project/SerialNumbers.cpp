/*
 * Keeps the numbering of serial numbers written into the Flash or EEPROM image, and the rules that
 * move the number from board to board. The number is written big-endian at Location. Counting up
 * checks the size and location first, hands the new number to the caller's store, and only then
 * writes it and makes it current. Counting down gives a number back and reports whether the store
 * took it. The project-file store compares the file's current key with what the window's TSaveBase
 * knew before writing, and numbers are kept as signed 32-bit integers in both the project file and
 * the environment settings.
 */
#include "app/project/SerialNumbers.h"

#include <algorithm>
#include <filesystem>

#include "core/base/IniFile.h"
#include "core/base/IniMerge.h"
#include "core/base/SafeFile.h"
#include "core/base/Settings.h"
#include "core/image/Hexlist2.h"

namespace {
int Radix(int base)
{
    switch (base) {
    case sbBinary: return 2;
    case sbDecimal: return 10;
    case sbOctal: return 8;
    // Covers sbHexadecimal and any value outside the enum.
    default: return 16;
    }
}

// One template serves both TargetImage overloads, const and non-const; smDisabled and unknown
// modes give null.
template <class Image>
Image* ImageOfMode(int mode, Image* flash, Image* eeprom)
{
    switch (mode) {
    case smFlash: return flash;
    case smEEPROM: return eeprom;
    default: return nullptr;
    }
}
}  // namespace

int64_t StoredSerialNumber(uint32_t number)
{
    // Reinterprets the bits: 0xFFFFFFFF is stored as -1 and 0x80000000 as -2147483648.
    return static_cast<int32_t>(number);
}

std::optional<uint32_t> SerialNumberFromStored(int64_t value)
{
    // Accepts INT32_MIN..UINT32_MAX; a negative value wraps back, so -1 reads as 0xFFFFFFFF, and
    // 0..INT32_MAX read the same either way.
    if (value < INT32_MIN || value > int64_t(UINT32_MAX))
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string HexNumber(uint64_t value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    // Digits are built from the low nibble up; do-while gives "0" for zero. Example:
    // HexNumber(0x1F4, 4) yields "0x01F4".
    do {
        text.insert(text.begin(), hex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(text.size()) < digits)
        text.insert(text.begin(), '0');
    return "0x" + text;
}

uint32_t TSerialNumbers::Limit() const
{
    switch (ByteCount()) {
    case 2: return 0xFFFF;
    case 3: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

bool TSerialNumbers::LocationValid(int imageSize) const
{
    // Example: Location 0x3FE with 2 bytes in a 1024-byte image ends at 1024 and is valid; 0x3FF
    // is not.
    return Location >= 0 && Location + ByteCount() <= imageSize;
}

THexList* TSerialNumbers::TargetImage(THexList& flash, THexList& eeprom) const
{
    return ImageOfMode(Mode, &flash, &eeprom);
}

const THexList* TSerialNumbers::TargetImage(const THexList* flash, const THexList* eeprom) const
{
    return ImageOfMode(Mode, flash, eeprom);
}

std::string TSerialNumbers::TargetName() const
{
    return Mode == smEEPROM ? "the EEPROM image" : "the Flash image";
}

namespace {

std::string LocationProblem(const TSerialNumbers& serial, int imageSize)
{
    if (serial.LocationValid(imageSize))
        return {};
    // A negative location is shown as 0 in the message.
    return "location " + HexNumber(static_cast<uint64_t>(std::max<int64_t>(serial.Location, 0))) +
           " leaves no room for " + std::to_string(serial.ByteCount()) + " bytes in " + serial.TargetName() + " (" +
           std::to_string(imageSize) + " bytes)";
}

}  // namespace

void TSerialNumbers::WriteSerialNumber(THexList& image) const
{
    // Both checks come before any byte is set, so a failure leaves the image untouched.
    if (const std::string problem = LocationProblem(*this, image.Size()); !problem.empty())
        throw ESerialNumber("Serial Number: " + problem);
    if (!Fits(Number))
        throw ESerialNumber("Serial Number: " + HexNumber(Number) + " does not fit in " + std::to_string(ByteCount()) +
                            " bytes");
    const int n = ByteCount();
    for (int i = 0; i < n; ++i) {
        // Most significant byte first: Number 0x123456 in 3 bytes uses shifts 16, 8, 0 and writes
        // 0x12, 0x34, 0x56 at Location, Location+1, Location+2.
        const int shift = 8 * (n - 1 - i);
        image.SetValue(static_cast<int>(Location) + i, static_cast<uint8_t>(Number >> shift));
    }
}

std::string SerialNumberText(uint32_t number, int base)
{
    const int radix = Radix(base);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Repeated division by the radix, low digit first; 10 in binary gives "1010".
    do {
        text.insert(text.begin(), digits[number % radix]);
        number /= radix;
    } while (number != 0);
    return text;
}

bool ParseSerialNumber(const std::string& text, int base, uint32_t& number)
{
    const int radix = Radix(base);
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        // Rejects valid hex digits that exceed the base, such as '8' in octal; on any false return
        // Number is left unchanged.
        if (digit >= radix)
            return false;
        value = value * radix + digit;
        // Checked after each digit; the value is at most 32 bits before the multiply and the radix
        // at most 16, so the 64-bit product cannot overflow.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    number = static_cast<uint32_t>(value);
    return true;
}

std::string CountUpProblem(const TSerialNumbers& serial, const THexList* image)
{
    // Computed in 64 bits so 0xFFFFFFFF + 1 is 0x100000000 and fails Fits, rather than wrapping to
    // 0.
    const uint64_t number = uint64_t(serial.Number) + 1;
    if (!serial.Fits(number))
        return HexNumber(number) + " does not fit in " + std::to_string(serial.ByteCount()) +
               " bytes - set the numbering up again in Serial Numbers";
    return image ? LocationProblem(serial, image->Size()) : std::string();
}

void CountSerialNumberUp(TSerialNumbers& serial, THexList* image, const TSerialNumberStore& store)
{
    if (const std::string problem = CountUpProblem(serial, image); !problem.empty())
        throw ESerialNumber("Serial Number: " + problem);
    // Works on a copy: if store throws, the caller's numbering and the image are unchanged.
    TSerialNumbers next = serial;
    next.Number = serial.Number + 1;
    // Stored before the image is written, so a run killed after this point skips a number rather
    // than reusing one.
    store(next.Number);
    if (image)
        next.WriteSerialNumber(*image);
    serial = next;
}

bool CountSerialNumberDown(TSerialNumbers& serial, THexList* image, const TSerialNumberStore& store)
{
    if (serial.Number > 0)
        --serial.Number;
    // The write is skipped when the number cannot go into the image; the store still runs.
    if (image && serial.LocationValid(image->Size()) && serial.Fits(serial.Number))
        serial.WriteSerialNumber(*image);
    try {
        store(serial.Number);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

namespace {

// The file's number when someone else changed it since the base (a store
// of Number would write over it): the problem, else empty.
std::string ChangedElsewhere(const TIniFile& file, uint32_t number, const TSaveBase* base)
{
    // Without a valid base there is nothing to compare against, so no conflict is reported.
    if (!base || !base->Valid())
        return {};
    const std::optional<TSaveConflict> conflict =
        base->StoreConflict("CONFIG", "SERIALNUMBER", SettingToText(StoredSerialNumber(number)), TIniValues::Of(file));
    if (!conflict)
        return {};
    std::string now = "nothing (the key was removed)";
    int64_t stored = 0;
    if (conflict->File) {
        const std::optional<uint32_t> value =
            IniParseInteger(*conflict->File, stored) ? SerialNumberFromStored(stored) : std::nullopt;
        // Shows the file's value in hex when it parses as a 32-bit number, else the raw text
        // quoted.
        now = value ? HexNumber(*value) : "\"" + *conflict->File + "\"";
    }
    return "its serial number was changed elsewhere to " + now + " since it was loaded or saved here";
}

}  // namespace

std::string ProjectFileStoreProblem(const std::string& projectFile, uint32_t number, const TSaveBase* base)
{
    // The rule of every save, before the file is read: a FIFO would block
    // the read, a read-only file must not be replaced.
    try {
        CheckSaveTarget(projectFile);
    } catch (const ESaveError& e) {
        return e.Cause();
    }
    std::error_code ec;
    // The error_code overload does not throw; an error counts as the file being gone.
    if (!std::filesystem::exists(projectFile, ec))
        return "the file is gone";
    if (!base || !base->Valid())
        return {};
    try {
        return ChangedElsewhere(TIniFileEdit{std::filesystem::path(projectFile)}.ReadIni(), number, base);
    } catch (const EIniError& e) {
        return e.Message;
    }
}

void StoreProjectSerialNumber(const std::string& projectFile, uint32_t number, const TSaveBase* base)
{
    const std::string failed = "Serial Number: " + HexNumber(number) + " could not be stored in the project file ";
    // Called without the base, so only the save-target and existence rules apply here; the
    // conflict is checked against the text read below, the same text that is rewritten.
    if (const std::string problem = ProjectFileStoreProblem(projectFile, number); !problem.empty())
        throw ESerialNumber(failed + projectFile + ": " + problem);
    try {
        // Read from the folder the save writes into (one walk of the path).
        TIniFileEdit edit{std::filesystem::path(projectFile)};
        bool exists = false;
        TIniFile file = edit.ReadIni(&exists);
        if (!exists)
            throw ESerialNumber(failed + projectFile + ": the file is gone");
        // The number the file holds is checked in the text the store replaces.
        if (const std::string problem = ChangedElsewhere(file, number, base); !problem.empty())
            throw ESerialNumber(failed + projectFile + ": " + problem);
        WriteSerialNumberKey(file, number);
        edit.Write(file.Text());
    } catch (const EIniError& e) {
        throw ESerialNumber(failed + projectFile + ": " + e.Message);
    }
}

void WriteSerialNumberKey(TIniFile& file, uint32_t number)
{
    file.WriteInteger("CONFIG", "SERIALNUMBER", StoredSerialNumber(number));
}

void WriteEnvironmentSerialNumber(TISPSettings& settings, uint32_t number)
{
    // Stored in the same signed form as the project file.
    settings.WriteSetting("ENVIRONMENT", "SERIALNUMBER", TSettingValue(StoredSerialNumber(number)),
                          SettingKindEnvironment);
}

std::optional<uint32_t> ReadEnvironmentSerialNumber(const TISPSettings& settings)
{
    const TSettingValue value = settings.ReadSetting("ENVIRONMENT", "SERIALNUMBER", TSettingValue(std::string()));
    int64_t number = 0;
    // An integer setting is used as it is; any other value is parsed from its text, and failure to
    // parse gives nothing.
    if (const int64_t* stored = std::get_if<int64_t>(&value))
        number = *stored;
    else if (!IniParseInteger(SettingToText(value), number))
        return std::nullopt;
    return SerialNumberFromStored(number);
}
