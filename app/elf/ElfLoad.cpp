#include "app/elf/ElfLoad.h"

#include "app/Project.h"
#include "app/elf/ElfImage.h"
#include "app/fuses/FuseEditorAccess.h"
#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/image/HexText.h"
#include "core/prog/Hardware.h"

namespace {

constexpr uint32_t FeatureLowFuse = 0x4;
constexpr uint32_t FeatureLockBits = 0x10;
constexpr uint32_t FeatureExtendedFuse = 0x200;
constexpr uint32_t FeatureHighFuse = 0x800;
const char* const DefaultBits = "11111111";

}  // namespace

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
    try {
        parts = SplitElfHex(ConvertElfFile(path, Converter), path);
    } catch (const EElfError& e) {
        // Nothing was loaded: the images stay as they were.
        FFrame.FailOp(e.Status + "!" + e.Detail, {});
        return false;
    }

    for (const std::string& note : parts.LeftOut)
        FFrame.AppendStatusLog(note);
    if (!parts.Signature.empty())
        CheckSignature(parts.Signature);
    ApplyFuses(parts.Fuses, parts.Lock);

    bool loaded = true;
    if (!parts.Flash.empty())
        loaded = FFiles.LoadElfPart(false, parts.Flash, path) && loaded;
    if (!parts.EEPROM.empty())
        loaded = FFiles.LoadElfPart(true, parts.EEPROM, path) && loaded;
    if (loaded)
        FFrame.EndOp("ELF File Loaded", {});
    return loaded;
}

void TElfLoader::CheckSignature(const std::string& signature)
{
    TZarvoProject* project = FFrame.CurrentProject();
    TISPProgrammer* programmer = FWindow.Programmer();
    if (!project->Device || project->Device->SignatureText().find(signature) != std::string::npos)
        return;
    const std::string name = FWindow.SignatureToName(signature);
    // Only a device the programmer can select is offered: the switch would
    // otherwise fall back to the programmer's first device.
    if (name == "Unknown" || !programmer || !DeviceList->FindByName(name, programmer->Modes())) {
        FFrame.AppendStatusLog("ELF FILE LOAD: Device ID " + signature + " in ELF file matches no " +
                               (name == "Unknown" ? "known device" : "device of this programmer (" + name + ")") +
                               "; loading for " + project->Device->Name);
        return;
    }
    const std::string question = "ELF FILE LOAD\rDevice ID in ELF file is " + name + "\r" +
                                 "This Does Not Match Selected Device " + project->Device->Name + "\r" +
                                 "Do you want to change device?";
    if (!FWindow.WarningYesNo(question))
        return;
    FWindow.SwitchDeviceDeferred(name, programmer->Name);
    FFrame.EndOp("Device Changed to " + name, {});
}

void TElfLoader::ApplyFuses(const std::vector<uint8_t>& fuses, const std::optional<uint8_t>& lock)
{
    TISPSettings* settings = FWindow.Settings();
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
    for (size_t i = 0; i < fuses.size() && i < 3; ++i)
        settings->WriteSetting("CONFIG", order[i].Key, TSettingValue(ByteToBinStr(fuses[i])), SettingKindProject);
    if (lock)
        settings->WriteSetting("CONFIG", "LOCKBITS", TSettingValue(ByteToBinStr(*lock)), SettingKindProject);

    TFuseEditorAccess* editor = FWindow.FuseEditor();
    TZarvoProject* project = FFrame.CurrentProject();
    TISPProgrammer* programmer = FWindow.Programmer();
    if (!editor || !project->Device || !programmer)
        return;
    const uint8_t modes = programmer->Modes();
    auto stored = [&](const char* key) {
        return SettingToText(settings->ReadSetting("CONFIG", key, TSettingValue(std::string(DefaultBits))));
    };
    for (size_t i = 0; i < fuses.size() && i < 3; ++i)
        if (project->Device->HasFeature(modes, order[i].Feature))
            editor->SetFuseBits(order[i].Byte, stored(order[i].Key));
    if (lock && project->Device->HasFeature(modes, FeatureLockBits))
        editor->SetFuseBits(TFuseByte::Lock, stored("LOCKBITS"));
}
