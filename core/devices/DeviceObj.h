// The device database: every AVR microcontroller the programmer knows, with
// its memories, programming modes, delays, fuse and lock layouts, feature
// flags and the texts its fuse editor shows.
//
// A device can carry several option sets, one per family of programmer types;
// every look-up takes the mode byte of the current programmer type and a set
// matches when the AND of the two mode bytes is not zero.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Feature flags of an option set (TDeviceOptions::Features).
enum TDeviceFeature : uint32_t {
    dfDataPolling = 0x1,            // byte writes poll the location for completion
    dfLowFuseReadable = 0x2,        // reading fuses reads the low fuse
    dfLowFuse = 0x4,                // programmable low fuse
    dfLockBitsReadable = 0x8,       // the lock bits can be read
    dfLockBitsProgrammable = 0x10,  // the lock bits can be programmed
    dfProgEnableEcho = 0x20,        // echoes 0x53 in the third byte of Programming Enable
    dfOneCalibrationByte = 0x40,    // one RC calibration byte can be copied
    dfFlashPages = 0x100,           // Flash is written page by page
    dfExtendedFuse = 0x200,         // extended fuse byte
    dfHighFuse = 0x800,             // high fuse byte
    dfExtendedAddress = 0x2000,     // Flash above 128 KB needs the extended address byte
    dfFourCalibrationBytes = 0x8000,// four calibration bytes
    dfFlashNotProgrammed = 0x10000, // the Flash operation writes nothing
    dfEEPROMPages = 0x80000,        // EEPROM written in pages (intelligent programmer)
    dfOldAT90S = 0x200000,          // an old AT90S device (slow; latency hint)
};

// The mode byte of the one programmer type this system registers.
inline constexpr uint8_t IspModes = 0x40;

// The delays of one option set, in the units the drivers use:
// chip erase waits 5 * EraseDelay ms; EEPROMDelay and FlashDelay are the
// time of one byte or page write in ms.
struct TTimings {
    uint8_t EraseDelay = 0;
    uint8_t EEPROMDelay = 0;
    uint8_t FlashDelay = 0;

    TTimings() = default;
    TTimings(uint8_t eraseDelay, uint8_t flashDelay, uint8_t eepromDelay)
        : EraseDelay(eraseDelay), EEPROMDelay(eepromDelay), FlashDelay(flashDelay) {}
    bool operator==(const TTimings&) const = default;
};

// Which byte a fuse record describes.
enum TFuseByteKind { fbLowFuse, fbExtFuse, fbHighFuse, fbLockBits };

// One fuse or lock byte (a plain TFuseOptions describes the low fuse).
//
// Layouts are eight characters, bit 7 first: '0'/'1' fixed bits, a letter
// names a fuse bit (see TFuseInfoList), 'x' in a read layout is undefined.
// Command templates are four groups of two characters, first byte first:
// two hex digits, "XX" (sent as 0xFF) or "??" (the data byte).
class TFuseOptions {
public:
    std::string WriteCommand;
    std::string ReadCommand;
    std::string ReadLayout;
    std::string WriteLayout;
    std::string Default; // eight '0'/'1', bit 7 first; empty when the byte has none

    TFuseOptions() = default;
    TFuseOptions(std::string writeLayout, std::string readLayout, std::string writeCommand,
                 std::string readCommand, std::string defaultBits);
    virtual ~TFuseOptions() = default;
    TFuseOptions(const TFuseOptions&) = default;
    TFuseOptions& operator=(const TFuseOptions&) = default;

    virtual TFuseByteKind Kind() const { return fbLowFuse; }

    // Forces the bits that Layout fixes at '1' or '0' onto Value; positions
    // holding a letter (or anything else) keep Value's bit. Layouts shorter
    // than eight characters fix nothing in the missing positions.
    static uint8_t MergeFixedBits(std::string_view layout, uint8_t value);

    // The default byte as it must be sent: Default with the fixed bits of
    // WriteLayout applied (a Default bit never overrides a fixed bit).
    // An empty Default counts as all ones.
    uint8_t DefaultByte() const;
    // The same as eight '0'/'1' characters, bit 7 first.
    std::string DefaultBits() const;
};

class TExtFuses : public TFuseOptions {
public:
    using TFuseOptions::TFuseOptions;
    TFuseByteKind Kind() const override { return fbExtFuse; }
};

class THighFuses : public TFuseOptions {
public:
    using TFuseOptions::TFuseOptions;
    TFuseByteKind Kind() const override { return fbHighFuse; }
};

class TLockBits : public TFuseOptions {
public:
    using TFuseOptions::TFuseOptions;
    TFuseByteKind Kind() const override { return fbLockBits; }
};

// One option set of a device: the data one family of programmer types uses.
class TDeviceOptions {
public:
    uint8_t Modes = 0;               // 0: no programmer type selects this set
    TTimings Timings;
    std::optional<TFuseOptions> LowFuse;
    std::optional<TLockBits> LockBits;
    std::optional<TExtFuses> ExtFuses;
    std::optional<THighFuses> HighFuses;
    uint32_t Features = 0;
    // Byte values that data polling cannot confirm: writes of these wait the full delay.
    std::bitset<256> ValueSet;

    TDeviceOptions() = default;
    TDeviceOptions(uint8_t modes, uint32_t features, std::optional<TFuseOptions> lowFuse,
                   std::optional<TLockBits> lockBits, std::optional<TExtFuses> extFuses,
                   std::optional<THighFuses> highFuses, TTimings timings);

    bool HasFeature(uint32_t mask) const { return (Features & mask) != 0; }
};

// The fuse editor a device uses; the application maps each kind to its form.
enum TFuseEditorKind {
    fekBase,     // lock modes only
    fekMega128,  // the general editor of the newer devices
    fekMega103,  // the ATmega103 editor
    fekTiny1011, // the small tiny devices
    fekTiny2,    // the same without reset-disable and start-up groups
    fekTiny22,   // RCEN, FSTRT and SPIEN controls
};

// One device.
class TDevice {
public:
    uint8_t Code = 0;            // device code of the older devices, 0 for the newer ones
    int FlashSize = 0;           // bytes
    int EEPROMSize = 0;          // bytes; 0 = no EEPROM
    std::string Name;
    uint8_t Modes = 0;
    int FlashPageSize = 0;       // bytes; 0 = not set
    int EEPROMPageSize = 0;      // bytes; 0 = not set
    // Choice lists of the fuse editor: lines "<bits> : <description>" separated by CR LF.
    std::string BootSizeText;
    std::string ClockSourceText;
    std::string BODLevelText;
    std::string ULPFrequencyText;
    // Copies of the first option set's timings.
    int EEPROMDelay = 0;
    int FlashDelay = 0;
    int EraseDelay = 0;
    int CalibrationBytes = 0;    // 0, 1, 2 or 4
    TFuseEditorKind FuseForm = fekBase;
    std::vector<std::string> Signatures; // six upper-case hex digits each, first byte first
    std::vector<TDeviceOptions> Options;

    TDevice(std::string name, uint8_t code, uint8_t modes, int calibrationBytes, int flashSize,
            int eepromSize, std::vector<TDeviceOptions> options);

    void AddSignatures(const std::vector<std::string>& signatures);
    void SetFuseForm(TFuseEditorKind kind) { FuseForm = kind; }
    void SetFlashPageSize(int size) { FlashPageSize = size; }
    void SetEEPROMPageSize(int size) { EEPROMPageSize = size; }
    void SetBootSizeText(std::string text) { BootSizeText = std::move(text); }
    void SetClockSourceText(std::string text) { ClockSourceText = std::move(text); }
    void SetBODLevelText(std::string text) { BODLevelText = std::move(text); }
    void SetULPFrequencyText(std::string text) { ULPFrequencyText = std::move(text); }

    // The last option set whose Modes AND modes is not zero; nullptr when none.
    const TDeviceOptions* OptionsForModes(uint8_t modes) const;
    TDeviceOptions* OptionsForModes(uint8_t modes);
    // True when OptionsForModes(modes) exists and its Features AND mask is not zero.
    bool HasFeature(uint8_t modes, uint32_t mask) const;
    // Exact, case-sensitive comparison with each signature; an empty text never matches.
    bool HasSignature(std::string_view sig) const;
    // The signatures joined with " - ".
    std::string SignatureText() const;
    bool UsableWith(uint8_t modes) const { return (Modes & modes) != 0; }
};

// True when a choice-list line ("<bits> : <description>") offers a bit pattern
// the device reserves: its description is "Reserved". Some clock-source lists
// must show such patterns to keep their length; an editor must never write one.
bool IsReservedChoice(std::string_view line);

// The ordered list of devices; devices are never removed.
class TDeviceList {
public:
    TDeviceList() = default;
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;
    TDeviceList(TDeviceList&&) = default;
    TDeviceList& operator=(TDeviceList&&) = default;

    TDevice& Add(TDevice device);
    TDevice* Last();

    int Count() const { return static_cast<int>(FList.size()); }
    // The device at index; throws std::out_of_range naming the index when there is none.
    const TDevice* Items(int index) const;

    // The last device (in list order) whose upper-cased name equals the
    // upper-cased name and whose Modes AND modes is not zero; nullptr when none.
    const TDevice* FindByName(std::string_view name, uint8_t modes) const;
    // The first device whose Modes AND modes is not zero; nullptr when none.
    const TDevice* FirstForModes(uint8_t modes) const;
    // The names of all devices usable with modes, sorted without regard to case.
    std::vector<std::string> NamesForModes(uint8_t modes) const;
    // Detection: the first device in list order that has exactly this signature
    // (six hex digits, compared as upper case). An empty or partial signature
    // matches nothing. modes = 0 searches every device.
    const TDevice* FindBySignature(std::string_view sig, uint8_t modes = 0) const;

    // Fills an empty list with the program's device table.
    void BuildDeviceTable();

private:
    std::vector<std::unique_ptr<TDevice>> FList;
};

// The program-wide device list, built once on first use (the program's
// start-up touches it first, before any window exists) and never changed.
const TDeviceList& TheDeviceList();

// `DeviceList->FindByName(...)`: access to the program-wide list that is safe
// at any time, also during static initialisation.
struct TDeviceListRef {
    const TDeviceList* operator->() const { return &TheDeviceList(); }
    const TDeviceList& operator*() const { return TheDeviceList(); }
};
inline constexpr TDeviceListRef DeviceList{};

// One row of the fuse-bit letter table.
struct TFuseInfo {
    char Letter;
    const char* Name;
    const char* Description;
};

// The fuse-bit letter table: the vocabulary of the layout letters.
class TFuseInfoList {
public:
    static int Count();
    static const TFuseInfo& Items(int index); // throws std::out_of_range
    // The row of a letter; nullptr when the letter has none.
    static const TFuseInfo* Find(char letter);
};
