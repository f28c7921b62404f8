// AVR programs in ELF form: the outside converter avr-objcopy turns the file
// into Intel hex, and the hex text is split into what the programmer loads:
// the Flash part, the EEPROM part, the fuse and lock bytes and the device
// signature. No window here; the main window's ELF load (ElfLoad.h) uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A conversion or split that failed: Status is the status line ("Error: ..."),
// Detail names the file and what went wrong (the converter's own message
// when it gave one).
class EElfError : public std::runtime_error {
public:
    EElfError(std::string status, std::string detail)
        : std::runtime_error(status + ": " + detail), Status(std::move(status)), Detail(std::move(detail))
    {
    }
    std::string Status;
    std::string Detail;
};

inline const char* const ElfConvertFailed = "Error: Unable to convert ELF file";
inline const char* const ElfOutputUnreadable = "Error: Unable to open converted ELF file";

// The converter, found on the PATH.
inline const char* const ElfConverter = "avr-objcopy";

// Runs the converter on ElfPath into a private temporary folder of its own
// (removed again before the call returns) and gives the Intel hex lines it
// wrote. BuiltFor, when given, receives the file's ElfDeviceName, read from
// the same file. Raises EElfError when the file is missing, the converter
// cannot be started, ends with a failure, or writes no data, and when the
// file changed while it was read (a build still writing it): the lines and
// the device name would then be of two different files.
std::vector<std::string> ConvertElfFile(const std::string& elfPath, const std::string& converter = ElfConverter,
                                        std::string* builtFor = nullptr);

// What an ELF file holds, split by the address ranges the AVR toolchain gives
// its sections (extended linear address 0x0081 EEPROM, 0x0082 fuses, 0x0083
// lock bits, 0x0084 signature, 0x0085 user signature).
struct TElfParts {
    // Intel hex lines of the program memory (all that lies below the special
    // sections, extended-address records included) and of the EEPROM, each
    // ended by an end record; empty when the file has no such data.
    std::vector<std::string> Flash;
    std::vector<std::string> EEPROM;
    // The fuse bytes in section order: low, high, extended (devices with
    // fewer fuse bytes have a shorter section).
    std::vector<uint8_t> Fuses;
    std::optional<uint8_t> Lock;
    // Six upper-case hex digits, first signature byte first; empty when none.
    std::string Signature;
    // What the file holds that no memory of the project takes, one line
    // each for the status log (the user signatures: this programmer does not
    // write that row).
    std::vector<std::string> LeftOut;
};

// Splits the converter's output. The program's start address (an Intel hex
// type 03 or 05 record) is left out wherever it stands; the user signature
// section is left out and named in LeftOut. A record of a fuse,
// lock or signature section that is not a well-formed data record raises
// EElfError (status ElfOutputUnreadable) naming the line.
TElfParts SplitElfHex(const std::vector<std::string>& lines, const std::string& elfPath);

// The device an ELF file was built for, as the AVR toolchain's start-up
// files name it in the note section ".note.gnu.avr.deviceinfo" (the name
// given to -mmcu, e.g. "atmega88"); empty when the file has no such note
// or is not a 32-bit little-endian AVR ELF file. Reads only the file's
// headers and that section; never raises.
std::string ElfDeviceName(const std::string& elfPath);

// The line markers, as the converter writes them.
inline const char* const ElfEEPROMMarker = ":02000004008179";
inline const char* const ElfFuseMarker = ":02000004008278";
inline const char* const ElfLockMarker = ":02000004008377";
inline const char* const ElfSignatureMarker = ":02000004008476";
inline const char* const ElfUserSignatureMarker = ":02000004008575";
inline const char* const ElfEndRecord = ":00000001FF";
