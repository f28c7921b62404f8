#include "app/import/OldConfigImport.h"

#include "app/Project.h"
#include "app/fuses/FuseEditorAccess.h"
#include "app/import/LoadConfigForm.h"
#include "app/import/OldConfigurations.h"
#include "app/project/ProjectFile.h"
#include "app/viewer/hexview2.h"
#include "core/base/Settings.h"
#include "core/image/FileLoader.h"
#include "core/prog/Hardware.h"

namespace {

constexpr uint32_t FeatureLowFuse = 0x4;
constexpr uint32_t FeatureExtendedFuse = 0x200;
constexpr uint32_t FeatureHighFuse = 0x800;

int DetectType(const std::string& fileName)
{
    try {
        return TFileLoader::DetectFileType(fileName);
    } catch (const EFileLoader&) {
        return ftNotFound;
    }
}

}  // namespace

TOldConfigImport::TOldConfigImport(TImageFilesFrame& frame, TConfigImportFrame& window, TImageFiles& files,
                                   TLoadConfigForm& form)
    : FFrame(frame), FWindow(window), FFiles(files), FForm(form)
{
}

void TOldConfigImport::ImportoldQUELTAprojects1Click()
{
    std::string keyPath;
    if (!FForm.Execute(OldConfigurationRoots, keyPath, 0))
        return;
    // The configuration replaces both buffers and the project's settings.
    TProjectReplacement replacement;
    replacement.Name = keyPath;
    replacement.Command = "the old configuration";
    replacement.Check = [this, keyPath] {
        if (TISPSettings* settings = FWindow.Settings()) {
            TISPSettings trial = *settings;
            TISPProgrammer* current = FWindow.Programmer();
            LoadOldConfigurationSettings(trial, keyPath, current ? current->Name : std::string());
        }
    };
    replacement.Load = [this, keyPath] { LoadConfiguration(keyPath); };
    FWindow.ReplaceProject(replacement);
}

bool TOldConfigImport::LoadConfiguration(const std::string& keyPath)
{
    TISPSettings* settings = FWindow.Settings();
    if (!FFrame.CurrentProject() || !settings)
        return false;
    FFrame.StartOp("Loading Workspace", {});
    FFrame.StartOp("Loading Project", {});
    // A configuration that is refused (a device the programmer it selects
    // cannot program, for one) leaves everything as it was, the name of the
    // project included.
    TISPProgrammer* current = FWindow.Programmer();
    LoadOldConfigurationSettings(*settings, keyPath, current ? current->Name : std::string());
    FWindow.SetProjectFileName(keyPath);
    FWindow.ConfigurationTaken(keyPath);

    auto text = [&](const char* key, const char* fallback) {
        return SettingToText(settings->ReadSetting("CONFIG", key, TSettingValue(std::string(fallback))));
    };
    FWindow.SwitchDeviceDeferred(text("DEVICE", ""), text("HARDWARE", ""));
    TZarvoProject* project = FFrame.CurrentProject();
    const TDevice* device = project->Device;

    // The image files, EEPROM first; each failure is reported where it
    // happens. The images name the configuration's files, loaded or not: an
    // empty name forgets the file of the project before.
    std::vector<std::string> failed;
    auto loadImage = [&](const char* key, bool hasMemory, const char* boxText, bool eeprom) {
        const std::string file = text(key, "");
        if (file.empty() || !hasMemory) {
            FFiles.NameFile(eeprom, file, false);
            return;
        }
        if (DetectType(file) <= 0) {
            FFiles.NameFile(eeprom, file, true);
            FFrame.ErrorMessage(boxText + file);
            failed.push_back(file);
            return;
        }
        if (!FFiles.LoadNamedFile(eeprom, file))
            failed.push_back(file);
    };
    loadImage("EEPROMFILE", device && device->EEPROMSize > 0, "EEPROM: Could not open ", true);
    loadImage("FLASHFILE", device && device->FlashSize > 0, "Flash: Could not open ", false);

    TISPProgrammer* programmer = FWindow.Programmer();
    if (programmer)
        programmer->LoadSettings();

    if (TFuseEditorAccess* editor = FWindow.FuseEditor(); editor && device && programmer) {
        const uint8_t modes = programmer->Modes();
        if (device->HasFeature(modes, FeatureLowFuse))
            editor->SetFuseBits(TFuseByte::Low, text("FUSES", "11111111"));
        if (device->HasFeature(modes, FeatureExtendedFuse))
            editor->SetFuseBits(TFuseByte::Extended, text("EXTFUSES", "11111111"));
        editor->SetFuseBits(TFuseByte::Lock, text("LOCKBITS", "11111111"));
        if (device->HasFeature(modes, FeatureHighFuse))
            editor->SetFuseBits(TFuseByte::High, text("HIGHFUSES", "11111111"));
    }

    for (THexWindow* viewer : {FFrame.FlashView(), FFrame.EEPROMView()})
        if (viewer)
            viewer->Repaint();
    FFrame.ViewFlashExecute();
    FWindow.ProcessMessages();

    if (programmer) {
        programmer->Connect();
        FWindow.EndOpDetected(programmer->DetectDevice());
    }
    FWindow.SetProjectFileName(keyPath);
    if (!failed.empty()) {
        std::string files;
        for (const std::string& file : failed)
            files += (files.empty() ? "" : ", ") + file;
        FFrame.FailOp("Project Load: image files not loaded!" + files, {});
        return false;
    }
    FFrame.EndOp("Project Load Complete", {});
    FFrame.EndOp("Workspace loaded successfully", {});
    return true;
}
