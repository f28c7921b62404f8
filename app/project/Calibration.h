// Calibration bytes of the internal RC oscillator: where they are placed in
// the Flash or EEPROM image (kept in the settings store, section
// "Calibration", keys "Located" and "Location", as project settings) and the
// placement itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/project/ImageStamps.h"
#include "core/base/ISPDefs.h"

class THexList;
class TISPSettings;

enum TCalibrationMode {
    cmNone,
    cmEndOfFlash,
    cmEndOfEEPROM,
    cmCustomFlash,
    cmCustomEEPROM,
    cmLoadInstruction,  // LDI R16,<byte> as an instruction word in Flash
};

// A placement that cannot be made (nothing of it is stored).
class ECalibration : public EISPException {
public:
    using EISPException::EISPException;
};

struct TCalibrationPlacement {
    int Located = cmNone;
    int64_t Location = -1;  // address of the last byte; -1: none chosen yet
};

// The highest location a placement may name.
inline constexpr int64_t MaxCalibrationLocation = 0xFFFFFF;

// The stored placement, cmNone and -1 when absent. A Located that is not a
// mode from 0 to 5, or a Location that is neither -1 nor an address from 0
// to MaxCalibrationLocation, raises ECalibration naming key and value.
TCalibrationPlacement ReadCalibrationPlacement(const TISPSettings& settings);
void WriteCalibrationPlacement(TISPSettings& settings, const TCalibrationPlacement& placement);

// What the dialog shows for a mode (1 to 4): the checked choice, the
// location field's maximum, value and whether it can be edited.
struct TCalibrationChoice {
    int Mode = cmEndOfFlash;
    int64_t Maximum = 0;
    int64_t Value = 0;
    bool EditEnabled = false;
    bool EEPROMChoices = true;  // the two EEPROM choices are offered
};

// The dialog's state when it opens with a stored placement. The end-of-
// memory choices always show the current device's last address.
TCalibrationChoice CalibrationDialogStart(int flashSize, int eepromSize, const TCalibrationPlacement& stored);
// The state after the user picks Mode; Value is what the field holds.
TCalibrationChoice CalibrationDialogSelect(int mode, int flashSize, int eepromSize, int64_t value);

// Reads the calibration bytes from the target.
struct TCalibrationReader {
    std::function<uint8_t()> ReadByte;                // the one byte
    std::function<std::string(int count)> ReadBytes;  // two hex digits per byte, byte 0 first
};

// The caption of the dialog that asks where the bytes go.
inline constexpr const char* CalibrationPlacementCaption = "Configure Internal RC Calibrator";

// A placement has been chosen: a mode, and the location the dialog gave
// with it. Copy RC Calibration Byte asks for one first when not.
bool CalibrationPlacementChosen(const TCalibrationPlacement& placement);

// The bytes PlaceCalibrationBytes reads for a device with several.
inline constexpr int CalibrationBytesRead = 4;

// Why the bytes cannot be placed for a device of these features and sizes,
// found before anything is read from the chip: no calibration bytes, no
// placement chosen, a location outside its memory, bytes that would cover
// the reset vector. The text follows "Calibration bytes: "; empty when they
// can be placed.
std::string CalibrationPlacementProblem(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte,
                                        int flashSize, int eepromSize, const std::string& deviceName);

// The bytes PlaceCalibrationBytes would take (the bytes read from a device
// with several are CalibrationBytesRead); false when it would place none or
// refuse the placement.
bool CalibrationStampRange(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte, int flashSize,
                           int eepromSize, TStampRange& range);

// Places the bytes by the placement into the images (status bytes stay).
// End of Flash and end of EEPROM are the images' last addresses, whatever
// location is stored. Raises ECalibration before anything is stored when a
// custom location lies outside its image, when no location has been chosen
// for a custom mode, or when the bytes would have to be moved down onto the
// reset vector at the start of Flash.
void PlaceCalibrationBytes(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte, THexList& flash,
                           THexList& eeprom, const TCalibrationReader& reader, const std::string& deviceName);
