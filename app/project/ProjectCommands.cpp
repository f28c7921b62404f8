#include "app/project/ProjectCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QComboBox>
#include <QScopeGuard>

#include "app/Project.h"
#include "app/Prompts.h"
#include "app/StatusMessage.h"
#include "app/fuses/FuseEditorAccess.h"
#include "app/project/ProjectDialogs.h"
#include "app/project/ProjectFile.h"
#include "app/viewer/hexview2.h"
#include "core/base/IniFile.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/ChipGate.h"
#include "core/prog/Hardware.h"
#include "core/prog/SmartParallel.h"

namespace {

// An auto-program run's state, set as the run starts and released on every
// way out, whatever a step or a driver did meanwhile: the run flag (a
// confirmed Abort stays until the run has ended, a device switch waits
// until then), the window held busy between the steps, and, once the run's
// one detection has passed the chip gate, the programmer's chip scope and
// InAutoProgram. Nothing else sets or clears them while the run goes on.
class TRunState {
public:
    explicit TRunState(TProjectFrame& frame) : FFrame(frame)
    {
        FFrame.SetAutoProgramming(true);
        // The run is one operation: no idle moment between its steps.
        FFrame.HoldBusy(true);
    }
    ~TRunState() { End(); }
    TRunState(const TRunState&) = delete;
    TRunState& operator=(const TRunState&) = delete;

    // The run's one detection: the chip gate for all its steps, which then
    // neither detect nor pass it again. The programmer stays the same
    // object until the run has ended (a device switch waits).
    void PassChipGate(TISPProgrammer& programmer)
    {
        FProgrammer = &programmer;
        FChip.emplace(programmer);
        FChip->Pass();
        programmer.InAutoProgram = true;
    }

    void End()
    {
        if (FEnded)
            return;
        FEnded = true;
        if (FProgrammer)
            FProgrammer->InAutoProgram = false;
        FChip.reset();
        FFrame.HoldBusy(false);
        FFrame.SetAutoProgramming(false);
    }

private:
    TProjectFrame& FFrame;
    TISPProgrammer* FProgrammer = nullptr;
    std::optional<TChipScope> FChip;
    bool FEnded = false;
};

}  // namespace

TProjectCommands::TProjectCommands(TProjectFrame& frame, QWidget* dialogParent)
    : FFrame(frame), FDialogParent(dialogParent), FSerialNum(new TSerialNum(dialogParent))
{
    FSerialNum->ConfirmOk = [this](const TSerialNumbers& values) { return ConfirmStamp(SerialQuestion(values)); };
}

TProjectCommands::~TProjectCommands() = default;

const TDevice* TProjectCommands::Device() const
{
    TZarvoProject* project = FFrame.CurrentProject();
    return project ? project->Device : nullptr;
}

bool TProjectCommands::DeviceHas(uint32_t feature) const
{
    const TDevice* device = Device();
    TISPProgrammer* programmer = FFrame.Programmer();
    return device && programmer && device->HasFeature(programmer->Modes(), feature);
}

void TProjectCommands::RepaintViewers()
{
    if (THexWindow* viewer = FFrame.FlashView())
        viewer->Repaint();
    if (THexWindow* viewer = FFrame.EEPROMView())
        viewer->Repaint();
}

// ---------------------------------------------------------------- project file

void TProjectCommands::LoadProjectFile(const std::string& fileName)
{
    TZarvoProject* project = FFrame.CurrentProject();
    TISPSettings* settings = FFrame.Settings();
    if (!project || !settings)
        throw EISPException("No project to load into");
    // A missing file would load as an empty project and reset the device.
    // The file is read once: what is checked and loaded is what the next
    // save compares with.
    CheckProjectFile(fileName);
    std::string fileText;
    ReadWholeFile(fileName, fileText);

    // Nothing else may start between the load's own operations.
    FFrame.HoldBusy(true);
    const auto release = qScopeGuard([this] { FFrame.HoldBusy(false); });
    FFrame.StartOp("Loading Project", {});

    // Refused (a device the project's programmer cannot select, a damaged
    // file): nothing has changed yet.
    LoadProjectText(*settings, fileName, fileText, CurrentProgrammerType());
    const TProjectValues values = ReadProjectValues(*settings);
    FChanges.Forget();

    FFrame.SetDeferHardware(true);
    {
        const auto undefer = qScopeGuard([this] { FFrame.SetDeferHardware(false); });
        FFrame.SwitchToDevice(values.Device, values.Hardware);
    }
    project = FFrame.CurrentProject();
    TISPProgrammer* programmer = FFrame.Programmer();
    if (!programmer || !project->Device)
        throw EISPException("No programmer for the project's device " + values.Device);
    TImageFiles& files = *FFrame.ImageFiles();
    // The images are the files the project names, beside the project when
    // it names them relative to its folder, whether they load or not: an
    // image the project names no file for, or a file that is not there,
    // keeps nothing of an earlier job.
    FFlashName = {fileName, values.FlashFile, ProjectImagePath(fileName, values.FlashFile)};
    FEEPROMName = {fileName, values.EEPROMFile, ProjectImagePath(fileName, values.EEPROMFile)};

    // The images: EEPROM first. A failure is reported per image and the
    // load goes on; the load then does not end as a success.
    std::string missing;
    auto loadImage = [&](bool eeprom, const std::string& file, bool hasMemory) {
        if (file.empty() || !hasMemory) {
            files.NameFile(eeprom, file, false);
            return;
        }
        bool loaded = false;
        try {
            loaded = files.LoadNamedFile(eeprom, file);
        } catch (const std::exception& e) {
            FFrame.Prompts().ErrorBox(QString::fromStdString(e.what()));
        }
        if (!loaded)
            missing += std::string(missing.empty() ? "" : ", ") + (eeprom ? "EEPROM file " : "Flash file ") + file;
    };
    loadImage(true, FEEPROMName.Path, project->Device->EEPROMSize > 0);
    loadImage(false, FFlashName.Path, project->Device->FlashSize > 0);

    programmer->LoadSettings();

    if (TFuseEditorAccess* editor = FFrame.FuseEditor()) {
        if (DeviceHas(dfLowFuse))
            editor->SetFuseBits(TFuseByte::Low, values.LowFuse);
        if (DeviceHas(dfExtendedFuse))
            editor->SetFuseBits(TFuseByte::Extended, values.ExtFuse);
        editor->SetFuseBits(TFuseByte::Lock, values.LockBits);
        if (DeviceHas(dfHighFuse))
            editor->SetFuseBits(TFuseByte::High, values.HighFuse);
    }

    TakeSerialNumbers(values, std::filesystem::absolute(fileName).string());

    SpeedIndex = static_cast<uint8_t>(values.ProgSpeed);
    FFrame.SetToggle(TViewToggle::HardwareDiagnostics, values.HardwareDiag);
    FFrame.SetToggle(TViewToggle::AutoSpeedSetting, values.AutoSpeed);
    FFrame.SetToggle(TViewToggle::AutoTargetDetect, values.AutoDetect);

    RepaintViewers();
    FFrame.FlashTabShow();
    FFrame.ProcessMessages();
    ProjectFileHeld(fileName, fileText);

    programmer->SaveSettings();  // the project's speed becomes the driver's
    programmer->Connect();
    std::string signature = programmer->DetectDevice();
    FFrame.HoldBusy(false);
    FFrame.EndOpDetected(signature);
    if (!missing.empty())
        throw EISPException("Project Load: not loaded: " + missing);
    FFrame.EndOp("Project Load Complete", {});
}

void TProjectCommands::TakeSerialNumbers(const TProjectValues& values, const std::string& store)
{
    TSerialNumbers serial = values.Serial;
    if (!values.SerialBaseStored)
        serial.Base = FSerial.Base;  // a file of an earlier edition: the dialog keeps its base
    FSerial = serial;
    FSerialProjectFile = store;
}

void TProjectCommands::ConfigurationTaken(const std::string& keyPath)
{
    FChanges.Forget();
    // No project file names the images any more.
    FFlashName = {};
    FEEPROMName = {};
    // The configuration's own numbering, none when it has none; a running
    // number of its own is kept where the configuration keeps its values.
    TISPSettings* settings = FFrame.Settings();
    const TProjectValues values = settings ? ReadProjectValues(*settings) : TProjectValues{};
    TakeSerialNumbers(values, values.SerialNumberStored ? RegistryValuesFile(keyPath + "\\CONFIG").string() : "");
}

void TProjectCommands::SaveProjectFile(const std::string& fileName)
{
    TISPSettings* settings = FFrame.Settings();
    if (!FFrame.CurrentProject() || !settings)
        throw EISPException("No project to save");
    if (TISPProgrammer* programmer = FFrame.Programmer())
        programmer->SaveSettings();
    const TProjectState state = SaveState(fileName);
    // The loaded project gets what changed in the window since it was
    // loaded or saved, and keeps what others wrote into it since; another
    // one was asked about and is replaced.
    const bool inPlace = SameFile(fileName, FFrame.ProjectFileName());
    const bool held = inPlace && FChanges.Tracking() && SameFile(fileName, FChanges.FileName());
    const TProjectSaved saved = ::SaveProjectFile(
        *settings, fileName, state.Values, state.Scope, inPlace ? TProjectWrite::InPlace : TProjectWrite::Replace,
        held ? &FChanges.Base() : nullptr, [this](const std::string& question) { return FFrame.WarningYesNo(question); });
    TZarvoProject& project = *FFrame.CurrentProject();
    FFlashName = {fileName, state.Values.FlashFile, project.Flash.FileName};
    FEEPROMName = {fileName, state.Values.EEPROMFile, project.EEPROM.FileName};
    // The running number is kept in this file from now on.
    FSerialProjectFile = std::filesystem::absolute(fileName).string();
    // The file as this save left it (not read back: someone may write it
    // meanwhile). A setting asked about and kept as the file has it stays
    // the window's change.
    FChanges.Saved(fileName, saved.Text, ProjectSettingsOf(CurrentState()), saved.Base,
                   saved.Base.Unwritten(saved.Values));
    FFrame.SetProjectFileName(fileName);
}

TProjectState TProjectCommands::SaveState(const std::string& fileName) const
{
    TProjectState state = CurrentState();
    if (TZarvoProject* project = FFrame.CurrentProject()) {
        state.Values.FlashFile = ProjectImageName(fileName, project->Flash.FileName, FFlashName);
        state.Values.EEPROMFile = ProjectImageName(fileName, project->EEPROM.FileName, FEEPROMName);
    }
    return state;
}

TProjectState TProjectCommands::CurrentState() const
{
    TProjectState state;
    TZarvoProject* project = FFrame.CurrentProject();
    TISPSettings* settings = FFrame.Settings();
    TISPProgrammer* programmer = FFrame.Programmer();
    if (!project)
        return state;
    TProjectValues& values = state.Values;
    values.Device = project->Device ? project->Device->Name : std::string();
    values.Hardware = programmer ? programmer->Name : std::string();
    values.FlashFile = ProjectImageName(FFlashName.ProjectFile, project->Flash.FileName, FFlashName);
    values.EEPROMFile = ProjectImageName(FEEPROMName.ProjectFile, project->EEPROM.FileName, FEEPROMName);
    values.Serial = FSerial;
    values.ProgSpeed = SpeedIndex;
    values.HardwareDiag = FFrame.Toggle(TViewToggle::HardwareDiagnostics);
    values.AutoSpeed = FFrame.Toggle(TViewToggle::AutoSpeedSetting);
    values.AutoDetect = FFrame.Toggle(TViewToggle::AutoTargetDetect);

    TProjectSaveScope& scope = state.Scope;
    scope.FlashFile = !values.FlashFile.empty();
    scope.EEPROMFile = project->Device && project->Device->EEPROMSize > 0 && !values.EEPROMFile.empty();
    if (TFuseEditorAccess* editor = FFrame.FuseEditor()) {
        // Without an editor the values loaded from the project stay in the
        // store and are written back as they were.
        scope.LowFuse = DeviceHas(dfLowFuse);
        scope.ExtFuse = DeviceHas(dfExtendedFuse);
        scope.HighFuse = DeviceHas(dfHighFuse);
        scope.LockBits = true;
        if (scope.LowFuse)
            values.LowFuse = editor->FuseBits(TFuseByte::Low);
        if (scope.ExtFuse)
            values.ExtFuse = editor->FuseBits(TFuseByte::Extended);
        if (scope.HighFuse)
            values.HighFuse = editor->FuseBits(TFuseByte::High);
        values.LockBits = editor->FuseBits(TFuseByte::Lock);
    }
    if (settings) {
        state.Steps = LoadAutoProgramSteps(*settings);
        try {
            state.Calibration = ReadCalibrationPlacement(*settings);
        } catch (const ECalibration&) {
            state.CalibrationValid = false;
        }
    }
    return state;
}

std::string TProjectCommands::CurrentProgrammerType() const
{
    TISPProgrammer* programmer = FFrame.Programmer();
    return programmer ? programmer->Name : std::string();
}

void TProjectCommands::ProjectFileHeld(const std::string& fileName, const std::string& fileText)
{
    // What a save would write now against what the file held: the next
    // save writes only what changes in the window from here on.
    TSaveBase base;
    if (const TISPSettings* settings = FFrame.Settings()) {
        const TProjectState state = SaveState(fileName);
        base = TSaveBase::Loaded(ProjectSaveValues(*settings, state.Values, state.Scope),
                                 TIniValues::Of(TIniFile::FromText(fileText)));
    }
    FChanges.Loaded(fileName, fileText, ProjectSettingsOf(CurrentState()), std::move(base));
    FFrame.SetProjectFileName(fileName);
}

std::vector<std::string> TProjectCommands::ProjectChanges() const
{
    return FChanges.Tracking() ? FChanges.Changes(ProjectSettingsOf(CurrentState())) : std::vector<std::string>{};
}

std::string TProjectCommands::ProjectMark() const
{
    return ProjectChanges().empty() ? std::string() : TProjectChanges::Mark(FChanges.FileName());
}

bool TProjectCommands::AskToSaveProject(const std::string& command)
{
    const std::vector<std::string> changes = ProjectChanges();
    if (changes.empty())
        return true;
    const std::string fileName = FChanges.FileName();
    switch (FFrame.Prompts().SaveDiscardCancel(
        QString::fromStdString(TProjectChanges::Question(fileName, changes, command)))) {
    case TSaveAnswer::Discard: return true;
    case TSaveAnswer::Cancel: return false;
    case TSaveAnswer::Save: break;
    }
    return FFrame.RunReported([&] { SaveWorkspace(fileName); });
}

void TProjectCommands::ProjectNamed(const std::string& name)
{
    if (FChanges.Tracking() && name != FChanges.FileName())
        FChanges.Forget();
}

bool TProjectCommands::HoldsProject(const TNamedProject& project) const
{
    // Read once: the IDE may write the file again while it is looked at.
    const std::string text = ProjectFileText(project.File);
    if (project.Studio && StudioProjectText(*project.Studio, text) != text)
        return false;  // the IDE's build changed what the project file names
    return FChanges.SameProjectAsHeld(project.File, text, ProjectSettingsOf(CurrentState()));
}

bool TProjectCommands::ReplaceProject(const TProjectReplacement& replacement)
{
    // A project that would be refused is refused before anything is asked.
    if (replacement.Check)
        replacement.Check();
    if (!((replacement.BuffersAsked || FFrame.AskToSaveEdits(true, true, replacement.Command)) &&
          AskToSaveProject(replacement.Command))) {
        FFrame.FailOp("Project Load: Cancelled - " + replacement.Name +
                          " was not loaded; the window keeps its edits",
                      {});
        return false;
    }
    if (replacement.Write)
        replacement.Write();
    replacement.Load();
    return true;
}

bool TProjectCommands::ReplaceProject(const TNamedProject& project, const std::string& command,
                                      const std::function<void(const std::string&)>& load)
{
    return ReplaceProject(Replacement(project, command, false, load));
}

TProjectReplacement TProjectCommands::Replacement(const TNamedProject& project, const std::string& command,
                                                  bool buffersAsked,
                                                  const std::function<void(const std::string&)>& load)
{
    TProjectReplacement replacement;
    replacement.Name = project.File;
    replacement.Command = command;
    replacement.BuffersAsked = buffersAsked;
    replacement.Check = [this, project] {
        TISPSettings* settings = FFrame.Settings();
        if (!settings)
            return;
        TISPSettings trial = *settings;
        if (project.Studio) {
            // A conversion that could not be written is refused before a
            // question; the one it would write is tried (one reading of the file).
            LoadProjectText(trial, project.File, CheckStudioProjectWritable(*project.Studio), CurrentProgrammerType());
        } else {
            LoadProjectSettings(trial, project.File, CurrentProgrammerType());
        }
    };
    // The conversion goes into the project file as it is once the
    // questions are answered (a Save has written the window's settings).
    if (project.Studio)
        replacement.Write = [studio = *project.Studio] { WriteStudioProject(studio); };
    replacement.Load = [this, file = project.File, load] {
        if (load)
            load(file);
        else
            LoadWorkspace(file);
    };
    return replacement;
}

namespace {
TFileDialogRequest ProjectDialog(TFileDialogRequest::TKind kind, const std::string& lastProject,
                                 const TZarvoProject* project)
{
    TFileDialogRequest request;
    request.Kind = kind;
    request.Title = kind == TFileDialogRequest::Open ? "Load Project Settings" : "Save Project Settings";
    request.Filter = TProjectCommands::ProjectFilter;
    request.DefaultExt = "prj";
    request.FileMustExist = kind == TFileDialogRequest::Open;
    request.OverwritePrompt = false;
    // Start where the user's files are: the last project, else the folder
    // of the Flash file, else the home folder.
    if (!lastProject.empty())
        request.FileName = lastProject;
    else if (project && !project->Flash.FileName.empty())
        request.FileName = QFileInfo(QString::fromStdString(project->Flash.FileName))
                               .absoluteDir()
                               .filePath("project.prj")
                               .toStdString();
    else
        request.FileName = QDir::home().filePath("project.prj").toStdString();
    if (kind == TFileDialogRequest::Open && lastProject.empty())
        request.FileName = QFileInfo(QString::fromStdString(request.FileName)).absolutePath().toStdString() + "/";
    return request;
}
}  // namespace

void TProjectCommands::LoadWorkSpaceExecute()
{
    RunWorkspaceCommand(false);
}

void TProjectCommands::SaveWorkspaceExecute()
{
    RunWorkspaceCommand(true);
}

void TProjectCommands::RunWorkspaceCommand(bool save)
{
    std::optional<TFileDialogAnswer> answer = FFrame.AskFileName(
        ProjectDialog(save ? TFileDialogRequest::Save : TFileDialogRequest::Open, FFrame.ProjectFileName(),
                      FFrame.CurrentProject()));
    if (!answer)
        return;
    if (save) {
        if (!ConfirmReplace(answer->FileName))
            return;
        SaveWorkspace(answer->FileName);
    } else {
        ReplaceProject(Replacement({answer->FileName, {}}, "Load Project Settings", true, {}));
    }
}

bool TProjectCommands::ConfirmReplace(const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec) || SameFile(fileName, FFrame.ProjectFileName()))
        return true;
    if (FFrame.WarningYesNo(ReplaceQuestion(fileName)))
        return true;
    FFrame.FailOp("Project Save: Cancelled - " + fileName + " was not replaced", {});
    return false;
}

std::string TProjectCommands::ReplaceQuestion(const std::string& fileName)
{
    return "The file\n" + fileName +
           "\nalready exists and is not the project loaded in the window.\n\nReplace it with this window's "
           "project settings? Its own settings, its serial number among them, are lost.";
}

void TProjectCommands::LoadWorkspace(const std::string& fileName)
{
    FFrame.StartOp("Loading Workspace", {});
    LoadProjectFile(fileName);
    FFrame.EndOp("Workspace loaded successfully", {});
}

void TProjectCommands::SaveWorkspace(const std::string& fileName)
{
    FFrame.StartOp("Saving Workspace", {});
    SaveProjectFile(fileName);
    FFrame.EndOp("Workspace Saved successfully", {});
}

// ---------------------------------------------------------------- auto program

bool TProjectCommands::ShowAutoProgramDialog(bool byteWiseFlash, bool disableUnavailable)
{
    TISPSettings& settings = *FFrame.Settings();
    TAutoProgramDialog dialog(FDialogParent);
    dialog.SetSteps(LoadAutoProgramSteps(settings));
    dialog.SetByteWiseFlash(byteWiseFlash);
    if (disableUnavailable) {
        if (!DeviceHas(dfLowFuse)) {
            dialog.DisableStep(apsFusesFirst);
            dialog.DisableStep(apsProgramFuses);
        }
        if (!DeviceHas(dfOneCalibrationByte | dfFourCalibrationBytes))
            dialog.DisableStep(apsCalibration);
    }
    if (dialog.scksel->currentIndex() < 0)
        dialog.scksel->setCurrentIndex(std::min<int>(SpeedIndex, 7));
    if (!ExecuteDialog(FFrame.Prompts(), dialog))
        return false;
    SaveAutoProgramSteps(settings, dialog.Steps());
    if (dialog.scksel->currentIndex() >= 0)
        SpeedIndex = static_cast<uint8_t>(dialog.scksel->currentIndex());
    return true;
}

void TProjectCommands::AutoProgramoptionsExecute()
{
    const TDevice* device = Device();
    if (!device || !FFrame.Settings())
        return;
    ShowAutoProgramDialog(device->FlashPageSize == 0, true);
}

void TProjectCommands::AutoProgramExecute()
{
    // A second start while a run goes on is ignored, and leaves that run's
    // serial-number flag and timing alone.
    if (FFrame.AutoProgramming())
        return;
    TOperationTimer& timing = FFrame.Timing();
    timing.AccumulateTime = true;
    timing.ShowTotalTime = false;
    FSerialIncremented = false;
    const TDevice* device = Device();
    if (!FFrame.Programmer() || !device || !FFrame.Settings())
        return;
    TRunState run(FFrame);

    TAutoProgramSteps steps{};
    std::string cancelled;  // why the run stopped before the target
    try {
        FFrame.StartOp("Auto Programming Device", {});
        steps = LoadAutoProgramSteps(*FFrame.Settings());
        if (std::none_of(steps.begin(), steps.end(), [](bool on) { return on; })) {
            // Closed without OK: the user chose no run, and none is reported.
            if (!ShowAutoProgramDialog(device->FlashPageSize == 0, false))
                throw EAbortOp("Operation Aborted");
            steps = LoadAutoProgramSteps(*FFrame.Settings());
        }
        FSeries.StartRun(SeriesKeyOf(steps));
        cancelled = PrepareRun(steps);
        if (cancelled.empty()) {
            // The run's one detection is the chip gate for all its steps: a
            // chip that is not the project's device stops the run here,
            // before anything reaches it (a Yes at the device question
            // switches the device once the run has ended).
            run.PassChipGate(*FFrame.Programmer());
            StopIfAborted("before its first step");
            RunSteps(steps, apsReloadFiles + 1, AutoProgramStepCount - 1);
        }
    } catch (...) {
        // Only the run that counted the number up counts it down again, and
        // only while no write that holds it has begun.
        if (FSerialIncremented && steps[apsSerialNumber]) {
            if (FSerialWriteStarted)
                KeepSerialNumber();
            else
                RollBackSerialNumber();
        }
        FSerialIncremented = false;
        FSerialWriteStarted = false;
        run.End();
        FSeries.EndRun(SeriesKeyOf(steps));
        throw;
    }
    FSerialIncremented = false;
    FSerialWriteStarted = false;
    run.End();
    if (!cancelled.empty()) {
        FSeries.CancelRun();
        FFrame.FailOp("Auto Program: Cancelled - " + cancelled + "; nothing was sent to the chip", " ");
        return;
    }
    FSeries.EndRun(SeriesKeyOf(steps));
    // A board counts once its run has completed: a failed, aborted or
    // cancelled run programmed none.
    ++FDevicesProgrammed;
    timing.AccumulateTime = false;
    timing.ShowTotalTime = true;
    FFrame.EndOp("Auto Program: Complete (" + CountedText(FDevicesProgrammed, "device") + " programmed this session)",
                 {});
    timing.ShowTotalTime = false;
}

std::string TProjectCommands::SeriesKeyOf(const TAutoProgramSteps& steps) const
{
    TZarvoProject* project = FFrame.CurrentProject();
    const TDevice* device = Device();
    if (!project || !device)
        return {};
    std::vector<std::string> fuses;
    if (TFuseEditorAccess* editor = FFrame.FuseEditor())
        for (TFuseByte which : {TFuseByte::Low, TFuseByte::High, TFuseByte::Extended, TFuseByte::Lock})
            fuses.push_back(editor->FuseBits(which));
    return SeriesKey(device->Name, steps, project->Flash, project->EEPROM, fuses);
}

std::string TProjectCommands::PrepareRun(const TAutoProgramSteps& steps)
{
    // The Reload Files step reaches no target: the questions and the checks
    // are about what it loaded.
    if (steps[apsReloadFiles]) {
        if (!FFrame.AskToSaveEdits(true, true, "Reload Files"))
            return "the buffers hold edits that Reload Files would replace";
        // The reload's own line, above, names the file and what is wrong with it.
        if (!ReloadFilesStep() || StatusColourOf(FFrame.StatusText()) == TStatusColour::Red)
            return std::string("\"") + AutoProgramStepTexts[apsReloadFiles] +
                   "\": the image files could not be reloaded";
    }
    if (std::string cancelled = AskBeforeTheTarget(steps); !cancelled.empty())
        return cancelled;
    return RunCheckFailure(RunChecksOf(steps));
}

TRunChecks TProjectCommands::RunChecksOf(const TAutoProgramSteps& steps) const
{
    const TDevice& device = *Device();
    TZarvoProject& project = *FFrame.CurrentProject();
    TRunChecks run;
    run.Steps = steps;
    run.DeviceName = device.Name;
    run.HasEEPROM = device.EEPROMSize > 0;
    run.ByteWiseFlash = device.FlashPageSize == 0;
    run.CalibrationByte = DeviceHas(dfOneCalibrationByte);
    run.CalibrationBytes = DeviceHas(dfFourCalibrationBytes);
    run.FuseBytes = DeviceHas(dfLowFuse | dfHighFuse | dfExtendedFuse);
    run.LockBitsProgrammable = DeviceHas(dfLockBitsProgrammable);
    run.FuseEditor = FFrame.FuseEditor() != nullptr;
    run.Flash = &project.Flash;
    run.EEPROM = &project.EEPROM;
    if (steps[apsCalibration]) {
        try {
            run.Calibration = ReadCalibrationPlacement(*FFrame.Settings());
        } catch (const ECalibration& e) {
            run.CalibrationUnreadable = e.Message;
        }
    }
    run.Serial = FSerial;
    run.SerialProjectFile = FSerialProjectFile;
    run.SerialProjectBase = FChanges.BaseOf(FSerialProjectFile);
    return run;
}

std::string TProjectCommands::AskBeforeTheTarget(const TAutoProgramSteps& steps)
{
    const bool hasEEPROM = Device() && Device()->EEPROMSize > 0;
    // Edits that the Read EEPROM step would replace (Reload Files has asked).
    if (!steps[apsReloadFiles] && RunReplacesBuffer(steps, true, hasEEPROM) &&
        !FFrame.AskToSaveEdits(false, true, "Read EEPROM"))
        return "the EEPROM buffer holds edits that Read EEPROM would replace";
    TRunPlan plan;
    plan.Steps = steps;
    plan.HasEEPROM = hasEEPROM;
    TImageFiles& files = *FFrame.ImageFiles();
    plan.FlashQuestion = files.ProgramQuestion(false);
    plan.EEPROMQuestion = files.ProgramQuestion(true);
    plan.FlashVerifyQuestion = files.VerifyQuestion(false);
    plan.EEPROMVerifyQuestion = files.VerifyQuestion(true);
    if (steps[apsSerialNumber])
        plan.SerialQuestion = SerialQuestion(FSerial);
    if (steps[apsFusesFirst] || steps[apsProgramFuses])
        plan.FuseQuestions = FFrame.ProgramFusesQuestions();
    if (steps[apsProgramLockBits])
        plan.LockQuestion = FFrame.ProgramLockBitsQuestion();
    // Where the calibration bytes go, unless there are none to place (the
    // checks then cancel the run).
    TCalibrationPlacement placement;
    if (steps[apsCalibration] && DeviceHas(dfOneCalibrationByte | dfFourCalibrationBytes)) {
        try {
            placement = ReadCalibrationPlacement(*FFrame.Settings());
            plan.CalibrationPlacement = !CalibrationPlacementChosen(placement);
            if (!plan.CalibrationPlacement)
                plan.CalibrationQuestion = CalibrationQuestion(placement);
        } catch (const ECalibration&) {
            // A stored placement that cannot be read: the checks name it.
        }
    }
    // Each question answered Yes is the series' (and asked no more).
    for (const TRunQuestion& question : RunQuestions(plan)) {
        if (question.Kind == TRunQuestionKind::CalibrationPlacement) {
            // The dialog asks about data under the place chosen at its OK.
            if (!AskCalibrationPlacement(placement))
                return question.Reason;
            continue;
        }
        if (FSeries.Answered(question.Asked))
            continue;
        if (!FFrame.WarningYesNo(RunQuestionText(question)))
            return question.Reason;
        FSeries.Accept(question.Asked);
        for (const std::string& also : question.AlsoAnswers)
            FSeries.Accept(also);
    }
    return {};
}

void TProjectCommands::RunSteps(const TAutoProgramSteps& steps, int first, int last)
{
    const bool hasEEPROM = Device() && Device()->EEPROMSize > 0;
    const bool byteWiseFlash = Device() && Device()->FlashPageSize == 0;
    for (int step = first; step <= last; ++step) {
        if (!steps[step] || (StepNeedsEEPROM(step) && !hasEEPROM))
            continue;
        const std::string name = "\"" + StepName(step, byteWiseFlash) + "\"";
        try {
            RunStep(step);
        } catch (...) {
            // The failure's own line follows; this one names the step.
            FFrame.AppendStatusLog("Auto Program: stopped at " + name);
            throw;
        }
        // A command that reports its failure as a status line ends the run
        // as well: the board is not finished.
        const std::string status = FFrame.StatusText();
        if (StatusColourOf(status) == TStatusColour::Red)
            throw EISPException("Auto Program: stopped at " + name + ": " + status.substr(2));
        StopIfAborted("after " + name);
    }
}

void TProjectCommands::StopIfAborted(const std::string& where)
{
    if (!FFrame.AbortRequested())
        return;
    FFrame.AppendStatusLog("Auto Program: stopped " + where);
    throw EAbortOp("Operation Aborted");
}

bool TProjectCommands::ReloadFilesStep()
{
    TImageFiles& files = *FFrame.ImageFiles();
    return files.ReloadFlashExecute() && files.ReloadEEPROMExecute();
}

void TProjectCommands::RunStep(int step)
{
    TISPProgrammer* programmer = FFrame.Programmer();
    if (FSerialIncremented && ((step == apsProgramFlash && FSerial.Mode == smFlash) ||
                               (step == apsProgramEEPROM && FSerial.Mode == smEEPROM)))
        FSerialWriteStarted = true;  // from here on the chip may hold the number
    switch (step) {
    case apsFusesFirst:
        try {
            FFrame.ProgramFusesExecute();
        } catch (...) {
            try {
                programmer->ReinitTarget();
                programmer->DetectDevice();
            } catch (...) {
            }
            throw;
        }
        programmer->ReinitTarget();
        programmer->DetectDevice();
        break;
    case apsReadEEPROM: FFrame.ReadEEPROMExecute(); break;
    case apsErase: FFrame.DeviceEraseExecute(); break;
    case apsCalibration:
        CopyCalibrationBytes();
        FFrame.ViewFlashExecute();
        break;
    case apsSerialNumber: IncrementSerialNumber(); break;
    case apsProgramFlash: FFrame.ProgramFlashExecute(); break;
    case apsVerifyFlash: FFrame.VerifyFlashExecute(); break;
    case apsProgramEEPROM: FFrame.ProgramEEPROMExecute(); break;
    case apsVerifyEEPROM: FFrame.VerifyeepromExecute(); break;
    case apsProgramFuses: FFrame.ProgramFusesExecute(); break;
    case apsProgramLockBits: FFrame.ProgramLockBitsExecute(); break;
    case apsRun: FFrame.DeviceRunExecute(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- serial numbers

TSerialNumberStore TProjectCommands::SerialNumberStore()
{
    return [this](uint32_t number) {
        if (!FSerialProjectFile.empty()) {
            // A number someone else wrote into the file since the load is not written over.
            StoreProjectSerialNumber(FSerialProjectFile, number, FChanges.BaseOf(FSerialProjectFile));
            FChanges.SerialNumberStored(FSerialProjectFile, number);
            return;
        }
        TISPSettings* settings = FFrame.Settings();
        if (!settings)
            throw ESerialNumber("Serial Number: no settings to keep " + HexNumber(number) + " in");
        WriteEnvironmentSerialNumber(*settings, number);
        try {
            FFrame.SaveEnvironmentSettings();
        } catch (const std::exception& e) {
            throw ESerialNumber("Serial Number: " + HexNumber(number) + " could not be stored in the settings: " +
                                e.what());
        }
    };
}

void TProjectCommands::IncrementSerialNumber()
{
    TZarvoProject& project = *FFrame.CurrentProject();
    CountSerialNumberUp(FSerial, FSerial.TargetImage(project.Flash, project.EEPROM), SerialNumberStore());
    SerialStamped();
    FSerialIncremented = true;
    RepaintViewers();
    FFrame.ViewFlashExecute();
}

void TProjectCommands::RollBackSerialNumber()
{
    TZarvoProject& project = *FFrame.CurrentProject();
    // A number that cannot be stored again stays stored one ahead: it is
    // skipped, never given twice. The run's own failure is what is reported.
    CountSerialNumberDown(FSerial, FSerial.TargetImage(project.Flash, project.EEPROM), SerialNumberStore());
    SerialStamped();
    RepaintViewers();
    FFrame.ViewFlashExecute();
}

void TProjectCommands::KeepSerialNumber()
{
    // The write may have reached the chip: giving the number back could put
    // it on two boards. It stays used, as when the program is killed.
    FFrame.SetStatusMessage(
        "Serial Number: " + HexNumber(FSerial.Number) + " stays used - the stopped board may hold it", skBusy, {});
}

void TProjectCommands::RestoreSerialNumber()
{
    if (!FSerialProjectFile.empty() || !FFrame.Settings())
        return;
    if (std::optional<uint32_t> number = ReadEnvironmentSerialNumber(*FFrame.Settings()))
        FSerial.Number = *number;
}

void TProjectCommands::SeialNumbers1Click()
{
    if (TISPProgrammer* programmer = FFrame.Programmer())
        programmer->LoadSettings();
    FSerialNum->SetValues(FSerial);
    if (!ExecuteDialog(FFrame.Prompts(), *FSerialNum))
        return;  // Cancel keeps the numbering as it was
    FSerial = FSerialNum->Values();
    SerialNumberOk();
}

void TProjectCommands::SerialNumberOk()
{
    if (TISPProgrammer* programmer = FFrame.Programmer())
        programmer->SaveSettings();
    TZarvoProject* project = FFrame.CurrentProject();
    if (!project)
        return;
    THexList* image = FSerial.TargetImage(project->Flash, project->EEPROM);
    if (!image)
        return;
    if (!FSerial.LocationValid(image->Size())) {
        FFrame.Prompts().ErrorBox(LocationNotValid);
        return;
    }
    if (!FSerial.Fits(FSerial.Number)) {
        FFrame.Prompts().ErrorBox(QString::fromStdString("Serial Number: " + HexNumber(FSerial.Number) +
                                                         " does not fit in " + std::to_string(FSerial.ByteCount()) +
                                                         " bytes"));
        return;
    }
    FSerial.WriteSerialNumber(*image);
    SerialStamped();
    RepaintViewers();
}

std::string TProjectCommands::SerialQuestion(const TSerialNumbers& serial) const
{
    TZarvoProject* project = FFrame.CurrentProject();
    const THexList* image = project ? serial.TargetImage(&project->Flash, &project->EEPROM) : nullptr;
    return image ? StampOverwriteQuestion("the serial number", *image, serial.StampRange(), FSerialStamp)
                 : std::string();
}

void TProjectCommands::SerialStamped()
{
    TZarvoProject* project = FFrame.CurrentProject();
    const THexList* image = project ? FSerial.TargetImage(&project->Flash, &project->EEPROM) : nullptr;
    if (image && FSerial.LocationValid(image->Size()))
        FSerialStamp.Take(FSerial.Mode == smEEPROM, *image, FSerial.Location, FSerial.ByteCount());
}

bool TProjectCommands::ConfirmStamp(const std::string& question)
{
    if (question.empty())
        return true;
    if (!FFrame.WarningYesNo(question))
        return false;
    // Asked before a run reached the chip: the answer holds for its series.
    if (FSeries.Running())
        FSeries.Accept(question);
    return true;
}

// ---------------------------------------------------------------- calibration bytes

bool TProjectCommands::CalibrationUpdate() const
{
    return DeviceHas(dfOneCalibrationByte | dfFourCalibrationBytes) && FFrame.CanOperate();
}

void TProjectCommands::ReadCalExecute()
{
    const TDevice* device = Device();
    TISPProgrammer* programmer = FFrame.Programmer();
    if (!device || !programmer)
        return;
    FFrame.StartOp("Calibration byte(s): Reading", {});
    // Another device's bytes are no use: the chip gate comes first.
    TChipScope chip(*programmer);
    chip.Pass();
    const std::string text = programmer->ReadCalibrationBytes(device->CalibrationBytes);
    FFrame.EndOp("Calibration byte(s): Read", {});
    std::string message = "Calibration Bytes are: ";
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        char index[8];
        std::snprintf(index, sizeof index, "%02X", static_cast<unsigned>(i / 2));
        message += "\r\n0x0" + std::string(index) + "=" + text.substr(i, 2);
    }
    FFrame.Prompts().CaptionedMessage("Read Calibration Byte", QString::fromStdString(message));
}

bool TProjectCommands::AskCalibrationPlacement(TCalibrationPlacement& placement)
{
    const TDevice* device = Device();
    Tcalibrcform dialog(FDialogParent);
    dialog.Prepare(device->Name, device->CalibrationBytes, device->FlashSize, device->EEPROMSize, placement);
    dialog.ConfirmOk = [this](const TCalibrationPlacement& chosen) {
        return ConfirmStamp(CalibrationQuestion(chosen));
    };
    if (!ExecuteDialog(FFrame.Prompts(), dialog))
        return false;
    placement = dialog.Placement();
    WriteCalibrationPlacement(*FFrame.Settings(), placement);
    return true;
}

void TProjectCommands::PlaceCalibration(const TCalibrationPlacement& placement)
{
    TZarvoProject& project = *FFrame.CurrentProject();
    TISPProgrammer* programmer = FFrame.Programmer();
    // Only the selected device's own bytes go into its image.
    TChipScope chip(*programmer);
    chip.Pass();
    TCalibrationReader reader{[programmer] { return programmer->ReadCalibrationByte(); },
                              [programmer](int count) { return programmer->ReadCalibrationBytes(count); }};
    PlaceCalibrationBytes(placement, DeviceHas(dfFourCalibrationBytes), DeviceHas(dfOneCalibrationByte),
                          project.Flash, project.EEPROM, reader, project.Device->Name);
    if (TStampRange range; CalibrationStampRange(placement, DeviceHas(dfFourCalibrationBytes),
                                                 DeviceHas(dfOneCalibrationByte), project.Flash.Size(),
                                                 project.EEPROM.Size(), range))
        FCalibrationStamp.Take(range.EEPROM, range.EEPROM ? project.EEPROM : project.Flash, range.First, range.Count);
    RepaintViewers();
}

std::string TProjectCommands::CalibrationQuestion(const TCalibrationPlacement& placement) const
{
    TZarvoProject* project = FFrame.CurrentProject();
    TStampRange range;
    if (!project || !CalibrationStampRange(placement, DeviceHas(dfFourCalibrationBytes),
                                           DeviceHas(dfOneCalibrationByte), project->Flash.Size(),
                                           project->EEPROM.Size(), range))
        return {};
    return StampOverwriteQuestion("the calibration bytes", range.EEPROM ? project->EEPROM : project->Flash, range,
                                  FCalibrationStamp);
}

void TProjectCommands::AutoProgram3Click()
{
    if (!Device() || !FFrame.Programmer() || !FFrame.Settings())
        return;
    TCalibrationPlacement placement = ReadCalibrationPlacement(*FFrame.Settings());
    if (!AskCalibrationPlacement(placement))
        return;
    FFrame.StartOp("Calibration byte(s): Reading", {});
    PlaceCalibration(placement);
    FFrame.EndOp("Calibration byte(s): Added to selected location", {});
}

void TProjectCommands::CopyCalibrationBytes()
{
    const TDevice* device = Device();
    if (!device || !FFrame.Programmer() || !FFrame.Settings())
        return;
    // The run has asked where the bytes go before it reached the chip; a
    // step that cannot place them stops the run, never passes unnoticed.
    const TCalibrationPlacement placement = ReadCalibrationPlacement(*FFrame.Settings());
    const TZarvoProject& project = *FFrame.CurrentProject();
    if (std::string problem = CalibrationPlacementProblem(placement, DeviceHas(dfFourCalibrationBytes),
                                                          DeviceHas(dfOneCalibrationByte), project.Flash.Size(),
                                                          project.EEPROM.Size(), device->Name);
        !problem.empty())
        throw ECalibration("Calibration bytes: " + problem);
    PlaceCalibration(placement);
}
