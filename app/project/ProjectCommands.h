// Projects and production runs in the main window: the project file's load
// and save with their File-menu commands, the auto-program run (F5) and its
// options, serial numbers and calibration bytes.
//
// TProjectCommands holds the logic and reaches the window only through
// TProjectFrame. Most frame methods have the names and signatures the main
// window already uses, so there they are overrides as they stand.
//
// Menu wiring (action name, caption, shortcut, place, enabling):
//   LoadWorkSpace        "Load Project Settings..."    -   File       always
//   SaveWorkspace        "Save Project Settings..."    -   File       always
//   AutoProgram          "&Auto Program"               F5  Device     AutoProgramUpdate
//   AutoProgramoptions   "Auto Program &Options..."    -   Device     always
//   SeialNumbers1        "Serial &Numbers..."          -   Device     always
//   ReadCal              "RC &Calibration Byte"        -   Device     CalibrationUpdate
//   calibrc              "Cop&y RC Calibration Byte..." -  Device     CalibrationUpdate
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageFiles.h"
#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "app/project/ProjectChanges.h"
#include "app/project/ProjectFile.h"
#include "app/project/ProjectReplacement.h"
#include "app/import/StudioImport.h"
#include "app/project/RunChecks.h"
#include "app/project/RunQuestions.h"
#include "app/project/SerialNumbers.h"
#include "core/prog/Host.h"

class QWidget;
class TFuseEditorAccess;
class TAutoProgramDialog;
class TDevice;
class TISPProgrammer;
class TISPSettings;
class TMainPrompts;
class TOperationTimer;
class TSerialNum;
class Tcalibrcform;

class TProjectFrame {
public:
    virtual ~TProjectFrame() = default;

    // The operation frame (see TImageFilesFrame).
    virtual void StartOp(const std::string& msg, const std::string& hint) = 0;
    virtual void EndOp(const std::string& msg, const std::string& hint) = 0;
    virtual void FailOp(const std::string& msg, const std::string& hint) = 0;
    virtual void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint) = 0;
    // A line for the status log alone; the status line stays.
    virtual void AppendStatusLog(const std::string& line) = 0;
    // The status line as shown, with its kind prefix ("2|" for an error).
    virtual std::string StatusText() const = 0;
    virtual TOperationTimer& Timing() = 0;
    virtual bool AbortRequested() = 0;
    virtual bool CanOperate() const = 0;
    virtual void ProcessMessages() = 0;
    // While held, the window stays busy between the operations of a run:
    // no command but Abort, no device switch, no closing.
    virtual void HoldBusy(bool hold) = 0;
    virtual bool AutoProgramming() = 0;
    virtual void SetAutoProgramming(bool value) = 0;

    // State.
    virtual TZarvoProject* CurrentProject() const = 0;
    virtual TISPProgrammer* Programmer() const = 0;
    virtual TISPSettings* Settings() const = 0;
    virtual TImageFiles* ImageFiles() const = 0;
    // The docked fuse editor; null while there is none (the fuse values
    // then stay in the settings store).
    virtual TFuseEditorAccess* FuseEditor() const = 0;
    virtual bool Toggle(TViewToggle toggle) = 0;
    virtual void SetToggle(TViewToggle toggle, bool checked) = 0;
    virtual THexWindow* FlashView() const = 0;
    virtual THexWindow* EEPROMView() const = 0;
    virtual void ViewFlashExecute() = 0;
    virtual void FlashTabShow() = 0;
    // The project file last loaded or saved.
    virtual const std::string& ProjectFileName() const = 0;
    virtual void SetProjectFileName(const std::string& fileName) = 0;
    // Saves the environment settings now, as closing does; raises when
    // they cannot be saved.
    virtual void SaveEnvironmentSettings() = 0;

    // Device and programmer. While the hardware is deferred, a device
    // switch neither disconnects nor connects and detects.
    virtual void SetDeferHardware(bool defer) = 0;
    virtual void SwitchToDevice(const std::string& deviceName, const std::string& hardwareName) = 0;
    virtual void EndOpDetected(const std::string& signature) = 0;

    // Boxes and file dialogs.
    virtual TMainPrompts& Prompts() = 0;
    // A warning with Yes and No (default No); true for Yes.
    virtual bool WarningYesNo(const std::string& text) = 0;
    // Before Command replaces the Flash and/or EEPROM buffer: Save, Discard
    // or Cancel for each that holds edits no file holds; false when the
    // buffers are to stay as they are.
    virtual bool AskToSaveEdits(bool flash, bool eeprom, const std::string& command) = 0;
    // Runs Command; a failure is reported as the application's exception
    // handler reports it. False when it failed.
    virtual bool RunReported(const std::function<void()>& command) = 0;
    // The questions Program Fuses and Program Lockbits would ask now.
    virtual std::vector<std::string> ProgramFusesQuestions() = 0;
    virtual std::string ProgramLockBitsQuestion() = 0;
    virtual std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) = 0;

    // The window's commands that a run chains (each raises on failure).
    virtual void DeviceEraseExecute() = 0;
    virtual void ReadEEPROMExecute() = 0;
    virtual void ProgramFlashExecute() = 0;
    virtual void VerifyFlashExecute() = 0;
    virtual void ProgramEEPROMExecute() = 0;
    virtual void VerifyeepromExecute() = 0;
    virtual void ProgramFusesExecute() = 0;
    virtual void ProgramLockBitsExecute() = 0;
    virtual void DeviceRunExecute() = 0;
};

// A project named on the command line or by a later start: a project
// file, or an IDE project whose conversion is made in memory and written
// only once the questions are answered.
struct TNamedProject {
    std::string File;                      // the project file the load reads
    std::optional<TStudioProject> Studio;  // the conversion that writes it
};

class TProjectCommands {
public:
    static constexpr const char* ProjectFilter = "Project File (*.prj)|*.prj";
    static constexpr const char* LocationNotValid = "Location is not valid! - Please enter another";

    // Dialogs are parented to DialogParent (the main window).
    TProjectCommands(TProjectFrame& frame, QWidget* dialogParent);
    ~TProjectCommands();

    // --- project file ---
    // A project whose device the programmer type it selects cannot program
    // is refused before anything changes. Once its settings are the
    // window's, the file is the window's project file (SetProjectFileName),
    // as after a save.
    void LoadProjectFile(const std::string& fileName);
    void SaveProjectFile(const std::string& fileName);
    // The File menu's Load Project Settings. The menu asks about the
    // buffers' edits before this runs (before the file dialog): the load
    // then asks only about the project's settings.
    void LoadWorkSpaceExecute();
    // A file chosen that exists and is not the project file held (another
    // project, with a serial counter of its own) is replaced only after a
    // Yes; saving over the project file held asks nothing.
    void SaveWorkspaceExecute();
    // The File menu's load and save once a file is chosen: the load or save
    // as one operation ("Loading Workspace" ... "Workspace loaded
    // successfully").
    void LoadWorkspace(const std::string& fileName);
    void SaveWorkspace(const std::string& fileName);

    // --- the loaded project against its file ---
    // What a save of the project would write now.
    TProjectState CurrentState() const;
    // The settings of the project file held that differ from it, in the
    // user's words; empty without a project file.
    std::vector<std::string> ProjectChanges() const;
    // The title's mark while they differ; empty otherwise.
    std::string ProjectMark() const;
    // Before Command replaces the project's settings (empty Command: before
    // closing): Save, Discard or Cancel when they differ from its file.
    // False when they are to stay as they are (Cancel, or a save that
    // failed and was reported).
    bool AskToSaveProject(const std::string& command);
    // The project names the project file held, unchanged since it was
    // loaded or saved (an IDE project's conversion would change nothing in
    // it), and the window still holds its Flash and EEPROM files.
    bool HoldsProject(const TNamedProject& project) const;
    // The window took a project from elsewhere (an older configuration):
    // a project file held before no longer describes it.
    void ProjectNamed(const std::string& name);
    // The settings store holds the older configuration KeyPath as the
    // window's project: nothing of the project before stays. The serial
    // numbering is the configuration's (disabled when it has none), and a
    // configuration with a running number of its own (SERIALNUMBER) keeps
    // it in its CONFIG values; without one, the number is kept as without a
    // project.
    void ConfigurationTaken(const std::string& keyPath);
    // Another project takes the window's place (see ProjectReplacement.h):
    // checked, asked about, written, loaded. False, with the status line
    // saying so, when the user keeps the window's edits (nothing is
    // written then).
    bool ReplaceProject(const TProjectReplacement& replacement);
    // ReplaceProject with a named project (Command: what loads it): the
    // project file is loaded with Load (LoadWorkspace when empty), an IDE
    // project's conversion written first.
    bool ReplaceProject(const TNamedProject& project, const std::string& command,
                        const std::function<void(const std::string&)>& load = {});
    const TProjectChanges& Changes() const { return FChanges; }
    // The question before Save Project Settings replaces FileName.
    static std::string ReplaceQuestion(const std::string& fileName);

    // --- auto program ---
    void AutoProgramExecute();
    bool AutoProgramUpdate() const { return FFrame.CanOperate(); }
    void AutoProgramoptionsExecute();
    int DevicesProgrammed() const { return FDevicesProgrammed; }
    // A question a step of the running auto-program run would ask, answered
    // Yes before the run reached the target (or by an earlier board of the
    // same production series).
    bool AnsweredInRun(const std::string& question) const { return FSeries.Answered(question); }
    bool SerialIncremented() const { return FSerialIncremented; }

    // --- serial numbers ---
    void SeialNumbers1Click();
    // The dialog's OK: writes the current number into the image it names;
    // an invalid location or a number that does not fit is shown in a box.
    void SerialNumberOk();
    const TSerialNumbers& Serial() const { return FSerial; }
    void SetSerial(const TSerialNumbers& values) { FSerial = values; }
    // The project file the running number is kept in (the one last loaded
    // or saved); empty while it is kept in the environment settings.
    const std::string& SerialProjectFile() const { return FSerialProjectFile; }
    // Once the environment settings are loaded: without a project, the runs
    // go on from the number they stored there.
    void RestoreSerialNumber();
    TSerialNum* SerialNum() const { return FSerialNum; }

    // --- calibration bytes ---
    bool CalibrationUpdate() const;
    void ReadCalExecute();
    void AutoProgram3Click();
    // The run's step: places the bytes where the stored placement says.
    // It asks nothing (the run asked before it reached the chip) and raises
    // when the bytes cannot be placed.
    void CopyCalibrationBytes();

private:
    // The File menu's load or save: dialog, operation, the file remembered.
    void RunWorkspaceCommand(bool save);
    // Before a save onto FileName: true to write it (see SaveWorkspaceExecute).
    bool ConfirmReplace(const std::string& fileName);
    // The project file is the window's, as loaded: its settings as they
    // are now are what the file (FileText) holds.
    void ProjectFileHeld(const std::string& fileName, const std::string& fileText);
    // The state a save into FileName writes: the image files as that file
    // names them.
    TProjectState SaveState(const std::string& fileName) const;
    // The replacement of a named project (Command: what loads it).
    TProjectReplacement Replacement(const TNamedProject& project, const std::string& command, bool buffersAsked,
                                    const std::function<void(const std::string&)>& load);
    // The serial numbering of a project or configuration, its running
    // number kept in Store (empty: the environment settings).
    void TakeSerialNumbers(const TProjectValues& values, const std::string& store);
    // The current programmer type's name, which a project without HARDWARE keeps.
    std::string CurrentProgrammerType() const;
    // The options dialog; steps that need EEPROM stay selectable (the run
    // skips them on a device without EEPROM). True when confirmed.
    bool ShowAutoProgramDialog(bool byteWiseFlash, bool disableUnavailable);
    bool AskCalibrationPlacement(TCalibrationPlacement& placement);
    // The question before the serial number (the calibration bytes) go
    // over data of the image; empty when none is due.
    std::string SerialQuestion(const TSerialNumbers& serial) const;
    std::string CalibrationQuestion(const TCalibrationPlacement& placement) const;
    // Asks Question (when there is one): true to write. A Yes while a run
    // prepares holds for its series.
    bool ConfirmStamp(const std::string& question);
    // The number has just been written into its image: those bytes are its own.
    void SerialStamped();
    void PlaceCalibration(const TCalibrationPlacement& placement);
    void RunSteps(const TAutoProgramSteps& steps, int first, int last);
    // Between two steps of a run: an Abort confirmed at any time since the
    // run started ends it here (the log says Where), as an aborted board.
    void StopIfAborted(const std::string& where);
    // What comes before the run's first step that reaches the target: the
    // Reload Files step, the questions, then the checks that need no chip.
    // Empty when the run goes on, else why it was cancelled.
    std::string PrepareRun(const TAutoProgramSteps& steps);
    // Every question the run's steps would ask, asked before the target is
    // reached; empty when the run goes on, else why it was cancelled.
    std::string AskBeforeTheTarget(const TAutoProgramSteps& steps);
    TRunChecks RunChecksOf(const TAutoProgramSteps& steps) const;
    std::string SeriesKeyOf(const TAutoProgramSteps& steps) const;
    void RunStep(int step);
    bool ReloadFilesStep();
    void IncrementSerialNumber();
    void RollBackSerialNumber();
    // The run stopped after a write holding its number began: the number
    // stays used and the log names it.
    void KeepSerialNumber();
    // Where a run's number is stored at once: the project file, else the
    // environment settings, saved there and then.
    TSerialNumberStore SerialNumberStore();
    void RepaintViewers();
    const TDevice* Device() const;
    bool DeviceHas(uint32_t feature) const;

    TProjectFrame& FFrame;
    QWidget* FDialogParent;
    TProjectChanges FChanges;
    TSerialNum* FSerialNum = nullptr;  // owned by the dialog parent
    TSerialNumbers FSerial;
    // What the numbering and the calibration placement wrote last: no data
    // of the image to ask about.
    TImageStamp FSerialStamp;
    TImageStamp FCalibrationStamp;
    std::string FSerialProjectFile;
    // The image files as the project loaded or saved last names them.
    TProjectImageName FFlashName, FEEPROMName;
    int FDevicesProgrammed = 0;
    TProductionSeries FSeries;
    bool FSerialIncremented = false;
    bool FSerialWriteStarted = false;  // a write of the image holding the run's number has begun
};
