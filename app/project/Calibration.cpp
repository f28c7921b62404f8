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

// The address of the last byte for a mode, checked against its image.
int64_t LastAddress(const TCalibrationPlacement& placement, const THexList& flash, const THexList& eeprom,
                    const std::string& deviceName)
{
    const int mode = placement.Located;
    const THexList& image = (mode == cmEndOfEEPROM || mode == cmCustomEEPROM) ? eeprom : flash;
    const char* memory = (mode == cmEndOfEEPROM || mode == cmCustomEEPROM) ? "EEPROM" : "Flash";
    if (image.Size() <= 0)
        throw ECalibration(std::string("Calibration bytes: the ") + deviceName + " has no " + memory);
    if (mode == cmEndOfFlash || mode == cmEndOfEEPROM)
        return image.Size() - 1;
    if (placement.Location < 0)
        throw ECalibration("Calibration bytes: no location chosen - choose one with Copy RC Calibration Byte");
    // The instruction word takes two bytes; compared without adding, so
    // that no location can overflow.
    const int64_t bytesAfter = mode == cmLoadInstruction ? 1 : 0;
    if (placement.Location >= int64_t(image.Size()) - bytesAfter)
        throw ECalibration("Calibration bytes: location " + HexNumber(static_cast<uint64_t>(placement.Location)) +
                           " is outside the " + memory + " of the " + deviceName + " (" + HexNumber(0) + " to " +
                           HexNumber(static_cast<uint64_t>(image.Size() - 1)) +
                           ") - choose another with Copy RC Calibration Byte");
    return placement.Location;
}

void StoreInstruction(THexList& flash, int64_t at, uint8_t b)
{
    // LDI R16,b: 1110 KKKK dddd KKKK, d = 0 for R16, stored low byte first.
    flash.SetValue(static_cast<int>(at), static_cast<uint8_t>(b & 0x0F));
    flash.SetValue(static_cast<int>(at + 1), static_cast<uint8_t>(0xE0 | (b >> 4)));
}

}  // namespace

void PlaceCalibrationBytes(const TCalibrationPlacement& placement, bool severalBytes, bool oneByte, THexList& flash,
                           THexList& eeprom, const TCalibrationReader& reader, const std::string& deviceName)
{
    const int mode = placement.Located;
    if (mode == cmNone || (!severalBytes && !oneByte))
        return;
    const int64_t location = LastAddress(placement, flash, eeprom, deviceName);
    THexList& image = (mode == cmEndOfEEPROM || mode == cmCustomEEPROM) ? eeprom : flash;
    int64_t last = location;

    if (severalBytes) {
        if (mode == cmLoadInstruction) {
            StoreInstruction(flash, location, reader.ReadByte());
        } else {
            const std::vector<uint8_t> bytes = HexBytes(reader.ReadBytes(4));
            const int64_t n = static_cast<int64_t>(bytes.size());
            if (n - 1 > last) {
                // Moving the bytes down would put them over the reset vector.
                if (InFlash(mode))
                    throw ECalibration("Calibration bytes: " + std::to_string(n) + " bytes do not fit below " +
                                       HexNumber(static_cast<uint64_t>(location)) +
                                       " without overwriting the reset vector - choose a higher location");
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
