/*
 * Loads an AVR ELF file into the current project; the conversion and split run first, and nothing
 * changes unless both succeed. The file's signature, or the device name from its note when it has
 * none, is compared with the selected device. A mismatch is either logged or offered as a device
 * switch, and a switch cancelled over unsaved edits ends the load. Fuse and lock bytes are stored
 * as project settings and shown in the fuse editor only when the file is for the selected device.
 * Then the Flash and EEPROM parts are handed to the image files.
 */
#include "app/elf/ElfLoad.h"

#include "app/Project.h"
#include "app/elf/ElfImage.h"
#include "app/fuses/FuseEditorAccess.h"
#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/image/HexText.h"
#include "core/prog/Hardware.h"

namespace {

// Feature bits checked with HasFeature before a byte is shown in the fuse editor.
constexpr uint32_t FeatureLowFuse = 0x4;
constexpr uint32_t FeatureLockBits = 0x10;
constexpr uint32_t FeatureExtendedFuse = 0x200;
constexpr uint32_t FeatureHighFuse = 0x800;
// The value read back when a fuse setting is missing.
const char* const DefaultBits = "11111111";

}  // namespace

// Tries the name as given, then in lower case with one suffix stripped, in the order pa, pb, p, a.
// E.g. "ATmega88PA" becomes "atmega88pa", "pa" matches first, and "atmega88" is looked up. Because
// "pa" is tried before "p" and "a", the whole suffix is stripped rather than one letter. At least
// one character must remain.
const TDevice* DeviceOfToolchainName(const std::string& name)
{
    constexpr uint8_t AnyModes = 0xFF;
    if (name.empty())
        return nullptr;
    if (const TDevice* device = DeviceList->FindByName(name, AnyModes))
        return device;
    // The suffixes of the variants the database counts as their base device
    // (their signatures are the base device's further signatures).
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* suffix : {"pa", "pb", "p", "a"}) {
        const size_t n = std::char_traits<char>::length(suffix);
        if (lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0)
            if (const TDevice* device = DeviceList->FindByName(lower.substr(0, lower.size() - n), AnyModes))
                return device;
    }
    return nullptr;
}

TElfLoader::TElfLoader(TImageFilesFrame& frame, TElfFrame& window, TImageFiles& files)
    : Converter(ElfConverter), FFrame(frame), FWindow(window), FFiles(files)
{
}

void TElfLoader::ELF1Click()
{
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Open;
    request.Title = LoadElfTitle;
    request.DefaultExt = LoadElfDefaultExt;
    request.FileName = LoadElfD.FileName;
    request.FileMustExist = true;
    std::optional<TFileDialogAnswer> answer = FFrame.AskFileName(request);
    // A cancelled dialog returns before the file name changes, so a later reload still reads the
    // previous file.
    if (!answer)
        return;
    LoadElfD.FileName = answer->FileName;
    LoadElfFile();
}

bool TElfLoader::ReloadELFFile1Click()
{
    if (LoadElfD.FileName.empty())
        return false;
    return LoadElfFile();
}

bool TElfLoader::ReloadELFUpdate() const
{
    // Reload is enabled only with a project open, images derived from an ELF file, and a file name
    // to read.
    return FFrame.CurrentProject() && FFiles.ElfDerived(false) && !LoadElfD.FileName.empty();
}

bool TElfLoader::LoadElfFile(const std::string& fileName)
{
    LoadElfD.FileName = fileName;
    return LoadElfFile();
}

bool TElfLoader::LoadElfFile()
{
    TZarvoProject* project = FFrame.CurrentProject();
    if (!project)
        return false;
    const std::string path = LoadElfD.FileName;
    TElfParts parts;
    std::string builtFor;  // the chip the build named, read with the conversion
    try {
        // EElfError from either the conversion or the split lands in the catch below before any
        // state is touched.
        parts = SplitElfHex(ConvertElfFile(path, Converter, &builtFor), path);
    } catch (const EElfError& e) {
        // Nothing was loaded: the images stay as they were.
        FFrame.FailOp(e.Status + "!" + e.Detail, {});
        return false;
    }

    // The left-out notes are logged before the device check, so they appear even when the load is
    // then cancelled.
    for (const std::string& note : parts.LeftOut)
        FFrame.AppendStatusLog(note);
    // The signature names the chip; without one, the name the build gave.
    const std::optional<std::string> other =
        OtherChip(parts.Signature, parts.Signature.empty() ? builtFor : std::string());
    if (!other) {
        FFrame.FailOp("ELF File Load: Cancelled - " + path +
                          " was not loaded; the device and the window's edits stay as they were",
                      {});
        return false;
    }
    const std::string& otherChip = *other;
    // Fuse and lock bytes are applied only when the file matches the selected device or the device
    // was just switched to its chip.
    if (otherChip.empty())
        ApplyFuses(parts.Fuses, parts.Lock);
    else if (!parts.Fuses.empty() || parts.Lock)
        // Another chip's bits: the fuse editor and the project keep this one's.
        FFrame.AppendStatusLog(std::string("ELF FILE LOAD: ") +
                               (parts.Fuses.empty() ? "lock bits" : parts.Lock ? "fuse and lock bytes" : "fuse bytes") +
                               " not applied - they are for the " + otherChip + ", not the " + project->Device->Name);

    bool loaded = true;
    // Each LoadElfPart call comes before "&& loaded", so the EEPROM part is loaded even when the
    // Flash part failed. A file with neither part leaves loaded true.
    if (!parts.Flash.empty())
        loaded = FFiles.LoadElfPart(false, parts.Flash, path) && loaded;
    if (!parts.EEPROM.empty())
        loaded = FFiles.LoadElfPart(true, parts.EEPROM, path) && loaded;
    if (loaded)
        FFrame.EndOp("ELF File Loaded", {});
    return loaded;
}

std::optional<std::string> TElfLoader::OtherChip(const std::string& signature, const std::string& builtFor)
{
    const TDevice* selected = FFrame.CurrentProject()->Device;
    // With no device selected the file counts as matching.
    if (!selected)
        return std::string();
    // The device offered (Name), and the chip the file is for when the
    // device stays (Other).
    std::string name, other;
    if (!signature.empty()) {
        // The file's signature only has to occur somewhere in the device's signature text, so any
        // of the signatures that text holds counts as a match.
        if (selected->SignatureText().find(signature) != std::string::npos)
            return std::string();
        name = FWindow.SignatureToName(signature);
        // name is what OfferDevice looks up and switches to; other is what the load reports when
        // the device stays.
        other = name == "Unknown" ? "chip with signature " + signature : name;
    } else {
        if (builtFor.empty())
            return std::string();  // the file names no chip
        const TDevice* device = DeviceOfToolchainName(builtFor);
        if (device && device->Name == selected->Name)
            return std::string();
        name = device ? device->Name : "Unknown";
        // A build name the database does not know is reported as the file gives it.
        other = device ? device->Name : builtFor;
    }
    switch (OfferDevice(name, signature.empty() ? "Device " + builtFor : "Device ID " + signature)) {
    case TOffer::Kept: return other;
    case TOffer::Switched: return std::string();
    case TOffer::Cancelled: break;
    }
    return std::nullopt;
}

TElfLoader::TOffer TElfLoader::OfferDevice(const std::string& name, const std::string& named)
{
    TZarvoProject* project = FFrame.CurrentProject();
    TISPProgrammer* programmer = FWindow.Programmer();
    // Only a device the programmer can select is offered: the switch would
    // otherwise fall back to the programmer's first device.
    if (name == "Unknown" || !programmer || !DeviceList->FindByName(name, programmer->Modes())) {
        FFrame.AppendStatusLog("ELF FILE LOAD: " + named + " in ELF file matches no " +
                               (name == "Unknown" ? "known device" : "device of this programmer (" + name + ")") +
                               "; loading for " + project->Device->Name);
        return TOffer::Kept;
    }
    const std::string question = "ELF FILE LOAD\rDevice ID in ELF file is " + name + "\r" +
                                 "This Does Not Match Selected Device " + project->Device->Name + "\r" +
                                 "Do you want to change device?";
    if (!FWindow.WarningYesNo(question))
        return TOffer::Kept;
    // The switch drops an unsaved edit of the project's settings (a fuse):
    // asked about as every switch does. The ELF commands have asked about
    // the buffers, which the file replaces.
    const std::string hardware = programmer->Name;
    if (!FWindow.AskBeforeDeviceSwitch(false))
        return TOffer::Cancelled;
    // After the switch OtherChip returns an empty name, so the file's fuse and lock bytes are
    // applied.
    FWindow.SwitchDeviceDeferred(name, hardware);
    FFrame.EndOp("Device Changed to " + name, {});
    return TOffer::Switched;
}

void TElfLoader::ApplyFuses(const std::vector<uint8_t>& fuses, const std::optional<uint8_t>& lock)
{
    TISPSettings* settings = FWindow.Settings();
    // Without settings the bytes are neither stored nor shown.
    if (!settings)
        return;
    struct TFuse {
        const char* Key;
        TFuseByte Byte;
        uint32_t Feature;
    };
    // Section order: low, high, extended.
    static const TFuse order[] = {
        {"FUSES", TFuseByte::Low, FeatureLowFuse},
        {"HIGHFUSES", TFuseByte::High, FeatureHighFuse},
        {"EXTFUSES", TFuseByte::Extended, FeatureExtendedFuse},
    };
    // At most three fuse bytes, keyed in section order: a section with two bytes writes only FUSES
    // and HIGHFUSES.
    for (size_t i = 0; i < fuses.size() && i < 3; ++i)
        settings->WriteSetting("CONFIG", order[i].Key, TSettingValue(ByteToBinStr(fuses[i])), SettingKindProject);
    if (lock)
        settings->WriteSetting("CONFIG", "LOCKBITS", TSettingValue(ByteToBinStr(*lock)), SettingKindProject);

    TFuseEditorAccess* editor = FWindow.FuseEditor();
    TZarvoProject* project = FFrame.CurrentProject();
    TISPProgrammer* programmer = FWindow.Programmer();
    // The settings are already written even when there is no editor, device or programmer to show
    // them.
    if (!editor || !project->Device || !programmer)
        return;
    const uint8_t modes = programmer->Modes();
    // Reads back what was just stored, falling back to all ones, so the editor shows the setting's
    // own text.
    auto stored = [&](const char* key) {
        return SettingToText(settings->ReadSetting("CONFIG", key, TSettingValue(std::string(DefaultBits))));
    };
    // Only bytes the device has in the programmer's modes are shown; the others stay in the
    // settings alone.
    for (size_t i = 0; i < fuses.size() && i < 3; ++i)
        if (project->Device->HasFeature(modes, order[i].Feature))
            editor->SetFuseBits(order[i].Byte, stored(order[i].Key));
    if (lock && project->Device->HasFeature(modes, FeatureLockBits))
        editor->SetFuseBits(TFuseByte::Lock, stored("LOCKBITS"));
}
