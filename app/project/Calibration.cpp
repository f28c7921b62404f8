#include "app/project/Calibration.h"

#include <algorithm>
#include <vector>

#include "app/project/SerialNumbers.h"
#include "core/base/Settings.h"
#include "core/image/HexText.h"
#include "core/image/Hexlist2.h"

TCalibrationPlacement ReadCalibrationPlacement(const TISPSettings& settings)
{
    TCalibrationPlacement placement;
    const int64_t located = ReadIntegerSetting(settings, "Calibration", "Located", cmNone);
    if (located < cmNone || located > cmLoadInstruction)
        throw ECalibration("Calibration Located=" + std::to_string(located) + " is not a placement from 0 to 5");
    placement.Located = static_cast<int>(located);
    placement.Location = ReadIntegerSetting(settings, "Calibration", "Location", -1);
    if (placement.Location < -1 || placement.Location > MaxCalibrationLocation)
        throw ECalibration("Calibration Location=" + std::to_string(placement.Location) +
                           " is not -1 or an address of at most six hex digits");
    return placement;
}

void WriteCalibrationPlacement(TISPSettings& settings, const TCalibrationPlacement& placement)
{
    settings.WriteSetting("Calibration", "Located", TSettingValue(int64_t(placement.Located)), SettingKindProject);
    settings.WriteSetting("Calibration", "Location", TSettingValue(placement.Location), SettingKindProject);
}

TCalibrationChoice CalibrationDialogSelect(int mode, int flashSize, int eepromSize, int64_t value)
{
    TCalibrationChoice choice;
    choice.EEPROMChoices = eepromSize > 0;
    if (!choice.EEPROMChoices && (mode == cmEndOfEEPROM || mode == cmCustomEEPROM))
        mode = cmEndOfFlash;
    const int64_t lastFlash = std::max(flashSize - 1, 0);
    const int64_t lastEEPROM = std::max(eepromSize - 1, 0);
    switch (mode) {
    case cmEndOfEEPROM:
        choice = {cmEndOfEEPROM, lastEEPROM, lastEEPROM, false, choice.EEPROMChoices};
        break;
    case cmCustomFlash:
        choice = {cmCustomFlash, lastFlash, std::clamp<int64_t>(value, 0, lastFlash), true, choice.EEPROMChoices};
        break;
    case cmCustomEEPROM:
        choice = {cmCustomEEPROM, lastEEPROM, std::clamp<int64_t>(value, 0, lastEEPROM), true, choice.EEPROMChoices};
        break;
    default:
        choice = {cmEndOfFlash, lastFlash, lastFlash, false, choice.EEPROMChoices};
        break;
    }
    return choice;
}

TCalibrationChoice CalibrationDialogStart(int flashSize, int eepromSize, const TCalibrationPlacement& stored)
{
    int mode = stored.Located;
    if (eepromSize <= 0 && (mode == cmEndOfEEPROM || mode == cmCustomEEPROM))
        mode = cmNone;
    TCalibrationChoice choice = CalibrationDialogSelect(mode, flashSize, eepromSize, 0);
    if (choice.EditEnabled && stored.Location != -1)
        choice.Value = std::clamp<int64_t>(stored.Location, 0, choice.Maximum);
    return choice;
}

namespace {

std::vector<uint8_t> HexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        std::optional<uint8_t> value = TryHexPairToByte(std::string_view(text).substr(i, 2));
        if (!value)
            throw ECalibration("Calibration bytes: the programmer returned \"" + text + "\", which is not hex");
        bytes.push_back(*value);
    }
    return bytes;
}

bool InFlash(int mode)
{
    return mode == cmEndOfFlash || mode == cmCustomFlash;
}

bool InEEPROM(int mode)
{
    return mode == cmEndOfEEPROM || mode == cmCustomEEPROM;
}

// The address of the last byte for a mode, checked against the size of its
// memory; the problem when there is none.
std::string LastAddress(const TCalibrationPlacement& placement, int flashSize, int eepromSize,
                        const std::string& deviceName, int64_t& last)
{
    const int mode = placement.Located;
    const int size = InEEPROM(mode) ? eepromSize : flashSize;
    const char* memory = InEEPROM(mode) ? "EEPROM" : "Flash";
    if (size <= 0)
        return std::string("the ") + deviceName + " has no " + memory;
    if (mode == cmEndOfFlash || mode == cmEndOfEEPROM) {
        last = size - 1;
        return {};
    }
    if (placement.Location < 0)
        return "no location chosen - choose one with Copy RC Calibration Byte";
    // The instruction word takes two bytes; compared without adding, so
    // that no location can overflow.
    const int64_t bytesAfter = mode == cmLoadInstruction ? 1 : 0;
    if (placement.Location >= int64_t(size) - bytesAfter)
        return "location " + HexNumber(static_cast<uint64_t>(placement.Location)) + " is outside the " + memory +
               " of the " + deviceName + " (" + HexNumber(0) + " to " + HexNumber(static_cast<uint64_t>(size - 1)) +
               ") - choose another with Copy RC Calibration Byte";
    last = placement.Location;
    return {};
}

// N bytes ending at Last of a Flash placement would reach down to the reset vector.
std::string ResetVectorProblem(int64_t n, int64_t last)
{
    return std::to_string(n) + " bytes do not fit below " + HexNumber(static_cast<uint64_t>(last)) +
           " without overwriting the reset vector - choose a higher location";
}

void StoreInstruction(THexList& flash, int64_t at, uint8_t b)
{
    // LDI R16,b: 1110 KKKK dddd KKKK, d = 0 for R16, stored low byte first.
    flash.SetValue(static_cast<int>(at), static_cast<uint8_t>(b & 0x0F));
    flash.SetValue(static_cast<int>(at + 1), static_cast<uint8_t>(0xE0 | (b >> 4)));
}

}  // namespace

bool CalibrationPlacementChosen(const TCalibrationPlacement& placement)
{
    return placement.Located != cmNone && placement.Location != -1;
}

std::string CalibrationPlacementProblem(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte,
                                        int flashSize, int eepromSize, const std::string& deviceName)
{
    if (!severalBytes && !oneByte)
        return "the " + deviceName + " has no calibration bytes";
    if (!CalibrationPlacementChosen(placement))
        return "no location was chosen for the calibration bytes";
    int64_t last = 0;
    if (std::string problem = LastAddress(placement, flashSize, eepromSize, deviceName, last); !problem.empty())
        return problem;
    if (severalBytes && InFlash(placement.Located) && CalibrationBytesRead - 1 > last)
        return ResetVectorProblem(CalibrationBytesRead, last);
    return {};
}

bool CalibrationStampRange(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte, int flashSize,
                           int eepromSize, TStampRange& range)
{
    const int mode = placement.Located;
    if (mode == cmNone || (!severalBytes && !oneByte))
        return false;
    int64_t last = 0;
    if (!LastAddress(placement, flashSize, eepromSize, {}, last).empty())
        return false;
    range.EEPROM = InEEPROM(mode);
    if (mode == cmLoadInstruction) {
        range.First = last;
        range.Count = 2;
        return true;
    }
    range.Count = severalBytes ? CalibrationBytesRead : 1;
    if (range.Count - 1 > last) {
        if (!range.EEPROM)
            return false;  // over the reset vector: refused
        last = range.Count - 1;
    }
    range.First = last - range.Count + 1;
    return true;
}

void PlaceCalibrationBytes(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte, THexList& flash,
                           THexList& eeprom, const TCalibrationReader& reader, const std::string& deviceName)
{
    const int mode = placement.Located;
    if (mode == cmNone || (!severalBytes && !oneByte))
        return;
    int64_t location = 0;
    if (std::string problem = LastAddress(placement, flash.Size(), eeprom.Size(), deviceName, location);
        !problem.empty())
        throw ECalibration("Calibration bytes: " + problem);
    THexList& image = InEEPROM(mode) ? eeprom : flash;
    int64_t last = location;

    if (severalBytes) {
        if (mode == cmLoadInstruction) {
            StoreInstruction(flash, location, reader.ReadByte());
        } else {
            const std::vector<uint8_t> bytes = HexBytes(reader.ReadBytes(CalibrationBytesRead));
            const int64_t n = static_cast<int64_t>(bytes.size());
            if (n - 1 > last) {
                // Moving the bytes down would put them over the reset vector.
                if (InFlash(mode))
                    throw ECalibration("Calibration bytes: " + ResetVectorProblem(n, location));
                last = n - 1;
            }
            for (int64_t i = 0; i < n; ++i)
                image.SetValue(static_cast<int>(last - n + 1 + i), bytes[static_cast<size_t>(i)]);
        }
    }
    if (oneByte) {
        const uint8_t b = reader.ReadByte();
        if (mode == cmLoadInstruction)
            StoreInstruction(flash, location, b);
        else
            image.SetValue(static_cast<int>(last), b);
    }
}
