// The main window's "Import old QUELTA projects" (ImportoldQUELTAprojects1):
// the user picks a configuration of an older edition in TLoadConfigForm, and
// it is loaded like a project file: settings, device and programmer type,
// image files, fuse and lock bytes, then the target is detected.
#pragma once

#include <string>

#include "app/ImageFiles.h"
#include "app/project/ProjectReplacement.h"

class TFuseEditorAccess;
class TISPProgrammer;
class TISPSettings;
class TLoadConfigForm;

// What the import needs of the main window besides the image-file frame.
class TConfigImportFrame {
public:
    virtual ~TConfigImportFrame() = default;
    virtual TISPSettings* Settings() const = 0;
    virtual TISPProgrammer* Programmer() const = 0;
    // The docked fuse editor; null while there is none.
    virtual TFuseEditorAccess* FuseEditor() const = 0;
    // Selects device and programmer type with the window's device switch,
    // without connecting the programmer or detecting the target.
    virtual void SwitchDeviceDeferred(const std::string& device, const std::string& hardware) = 0;
    // The name of the project the window works on (FProjectFileName).
    virtual void SetProjectFileName(const std::string& name) = 0;
    // The settings store holds the configuration KeyPath as the window's
    // project now: the serial numbering and where its number is kept are
    // the configuration's, nothing of the project before.
    virtual void ConfigurationTaken(const std::string& keyPath) = 0;
    // The configuration takes the window's place as every other project
    // does (checked, the buffers' and the project's unsaved edits asked
    // about, loaded); false when the user keeps the window's edits.
    virtual bool ReplaceProject(const TProjectReplacement& replacement) = 0;
    // Ends the operation with the detected device and signature.
    virtual void EndOpDetected(const std::string& signature) = 0;
    // Lets pending window events run.
    virtual void ProcessMessages() = 0;
};

class TOldConfigImport {
public:
    TOldConfigImport(TImageFilesFrame& frame, TConfigImportFrame& window, TImageFiles& files,
                     TLoadConfigForm& form);

    void ImportoldQUELTAprojects1Click();
    // Loads one configuration (its full key path). True when everything
    // loaded; a failure is reported and the load never ends with a success line.
    // A configuration LoadOldConfigurationSettings refuses raises its
    // EISPException before anything changes.
    bool LoadConfiguration(const std::string& keyPath);

private:
    TImageFilesFrame& FFrame;
    TConfigImportFrame& FWindow;
    TImageFiles& FFiles;
    TLoadConfigForm& FForm;
};
