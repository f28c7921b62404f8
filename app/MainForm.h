// The main window of QUELTA-U: start-up, command line and closing, the
// operation frame (status line, status log, progress, elapsed time, Abort),
// the application's exception handler, and the services the programmer
// drivers use (ProgrammerHost).
//
// Every command runs inside RunGuarded(): an exception never crosses Qt's
// event loop but goes to AppException, which ends the operation with an
// error line.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageFiles.h"
#include "app/help/HelpCommands.h"
#include "app/support/SupportCommands.h"
#include "app/elf/ElfLoad.h"
#include "app/import/OldConfigImport.h"
#include "app/fuses/FuseEditorAccess.h"
#include "app/Project.h"
#include "app/project/ProjectCommands.h"
#include "app/Prompts.h"
#include "app/StatusMessage.h"
#include "app/UnsavedEdits.h"
#include "app/CommandLine.h"
#include "core/prog/ChipGate.h"
#include "core/prog/Hardware.h"
#include "core/prog/Host.h"
#include "core/prog/NelvarTimer.h"

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolButton;
class TISPSettings;
class TStatusLog;
class TStatusPanel;
class TCheckSumBox;
class TBaseFuseForm;
class TeditBinaryForm;
class TFuseOperationsFrame;
struct TFuseTarget;
class THexWindow;
class TMsgDlg;
class TLatencyDLG;
class TspeedDlg1;

// Texts and keys shared with the rest of the program.
inline const std::string EnvironmentKey = RegistryRoot + "\\GLOBAL";
inline const char* const CantExitWhileBusy = "Can't exit while programming operation in progress";
inline const char* const DetectedDeviceHint =
    "If the device signatures are incorrect please check the device selected, lockbits or speed in setup screen";
inline const char* const OldAT90SHint = "Old AT90S device. Adjust Setup Button - USB Latency value to speed it up";
inline constexpr uint32_t FeatureOldAT90S = 0x200000;

class TMain : public QMainWindow,
              public ProgrammerHost,
              public TImageFilesFrame,
              public THelpFrame,
              public TSupportFrame,
              public TElfFrame,
              public TConfigImportFrame,
              public TProjectFrame {
    Q_OBJECT
public:
    // arguments: the command line without the program name. prompts: the
    // boxes to show (tests pass their own); null shows the real ones.
    explicit TMain(std::vector<std::string> arguments = {}, std::unique_ptr<TMainPrompts> prompts = {},
                   QWidget* parent = nullptr);
    ~TMain() override;

    // The one main window while it exists.
    static TMain* Instance();

    // --- operation frame ---
    void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint) override;
    void StartOp(const std::string& msg, const std::string& hint);
    void StartProgressOp(const std::string& msg);
    void EndOp(const std::string& msg, const std::string& hint);
    void FailOp(const std::string& msg, const std::string& hint);
    void SetBusy(bool value);
    bool Busy() const { return FBusy; }
    bool CanOperate() const override;
    // The programmer's progress callback: may raise EAbortOp "Operation Aborted".
    void OperationProgress(int position, int total);
    void ResetButtonClick();
    void Timer1Timer();
    void ClearStatus1Click();
    void SaveStatus1Click();
    void StatusSheetShow();
    void ViewFlashExecute() override;
    void ViewEEPROMExecute();
    void ViewStatusExecute();

    // --- the application's exception handler ---
    // Runs a command; any exception goes to AppException.
    void RunGuarded(const std::function<void()>& command);
    void AppException(std::exception_ptr error);

    // --- start-up and closing ---
    void StartUp();
    void SaveEnvironment();
    void FileExitExecute();
    // Ends the program as Exit does, but asks nothing: a running operation
    // is aborted and open dialogs are cancelled first (a signal to end).
    void EndWithoutQuestions();

    // --- device and programmer ---
    void SwitchToDevice(const std::string& deviceName, const std::string& hardwareName);
    std::string SignatureToName(const std::string& signature) override;
    // "ISP Initialized; Detected Device: " ... and its hint, ending an operation.
    void EndOpDetected(const std::string& signature);
    // The window caption: "QUELTA", and " - " + text when text is not empty,
    // followed by the marks of unsaved buffer edits and project settings.
    void ShowFileInCaption(const std::string& text) override;
    // The caption again, with the marks as they are now.
    void UpdateTitle();
    const std::string& CaptionFile() const { return FCaptionFile; }
    void FlashTabShow();
    void EEPROMTabShow();
    void Copydevicelisttoclipboard1Click();
    // The Yes of the different-device prompt: the switch to the detected
    // device waits until the command that asked has ended.
    void DifferentDeviceAccepted();
    // A switch waits for the command or run that asked for it to unwind.
    bool DeviceSwitchPending() const { return FSwitchAccepted || FPendingSwitch.has_value(); }

    // --- memory operations (Device menu, viewer pop-ups, auto-program steps) ---
    void DeviceEraseExecute();
    void ProgramFlashExecute();
    void ReadFlashExecute();
    void VerifyFlashExecute();
    void ProgramEEPROMExecute();
    void ReadEEPROMExecute();
    void VerifyeepromExecute();
    void DeviceRunExecute();
    void Flash19Click();   // Full Verify > Flash
    void EEPROM18Click();  // Full Verify > EEPROM

    // --- fuse and lock bits (Device menu, auto-program steps) ---
    // The docked editor of the current device; null while there is none.
    virtual TFuseEditorAccess* FuseEditor() const;
    virtual void ProgramFusesExecute();
    // Program Fuses as a step of the self-test: no status lines, no log.
    void ProgramFusesQuietly() override;
    virtual void ProgramLockBitsExecute();
    virtual void ReadFusesExecute();
    virtual void ReadLockBitsExecute();
    // View > Fuses && Lockbits (F12): the fuse tab to the front.
    void ViewFusesExecute();
    TBaseFuseForm* FuseForm() const;
    TeditBinaryForm* editBinaryForm() const { return FeditBinaryForm; }

    // --- what later parts of the window plug in ---
    // Reloads the Flash image from its file (asked by a later start).
    virtual void ReloadFlashExecute();
    // Loads a project file into the project and the settings store.
    virtual void LoadProjectFile(const std::string& fileName);
    // Writes the current state as a project file.
    void SaveProjectFile(const std::string& fileName);
    TProjectCommands* ProjectCommands() const { return FProjectCommands.get(); }
    // --- TProjectFrame (the rest is shared with the operation frame) ---
    void HoldBusy(bool hold) override
    {
        FHoldBusy = hold;
        if (hold)
            SetBusy(true);
    }
    void SetDeferHardware(bool defer) override { FDeferHardware = defer; }
    void SetProjectFileName(const std::string& fileName) override;
    void SaveEnvironmentSettings() override;
    TMainPrompts& Prompts() override { return *FPrompts; }
    bool RunReported(const std::function<void()>& command) override;
    // --- questions an auto-program run asks before it starts (TProjectFrame) ---
    // Save, Discard or Cancel for each chosen image with unsaved edits, before
    // Command replaces it (empty Command: before closing); false when the
    // images are to stay as they are.
    bool AskToSaveEdits(bool flash, bool eeprom, const std::string& command) override;
    std::vector<std::string> ProgramFusesQuestions() override;
    std::string ProgramLockBitsQuestion() override;

    // --- ELF files, IDE projects and older configurations (TElfFrame, TConfigImportFrame) ---
    bool WarningYesNo(const std::string& text) override;
    void SwitchDeviceDeferred(const std::string& device, const std::string& hardware) override;
    bool AskBeforeDeviceSwitch(bool buffers) override;
    void ConfigurationTaken(const std::string& keyPath) override;
    bool ReplaceProject(const TProjectReplacement& replacement) override;
    TElfLoader* ElfLoader() const { return FElfLoader.get(); }
    TOldConfigImport* OldConfigImport() const { return FOldConfigImport.get(); }
    TLoadConfigForm* LoadConfigForm() const { return FLoadConfigForm; }

    // --- a later start asked this instance to come to the front ---
    // Argument: the later start's first command-line argument (empty: it
    // had none), Folder: the folder it was started in. A project it names
    // is opened once no operation runs: the project the window holds
    // reloads its Flash file, another is loaded as Load Project Settings
    // loads it.
    void ActivationRequested(const QString& folder, const QString& argument);

    // --- TImageFilesFrame (the rest is shared with the operation frame) ---
    void ErrorMessage(const std::string& text) override;
    std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) override;
    void RefreshCaption() override;
    void BufferReplaced(bool eeprom) override;
    // --- TSupportFrame: the Support menu's test data went into a buffer ---
    void BufferHoldsTestData(bool eeprom) override;
    // --- THelpFrame: a firmware update put a buffer back after its device switch ---
    void BufferRestored(bool eeprom) override;

    // --- ProgrammerHost ---
    void AppendStatusLog(const std::string& line) override;
    void ViewReadMe() override;
    void ProcessMessages() override;
    bool Toggle(TViewToggle toggle) override;
    void SetToggle(TViewToggle toggle, bool checked) override;
    bool MsgDlgDontAsk() override;
    void SetMsgDlgDontAsk(bool checked) override;
    void ShowDifferentDevicePrompt(const std::string& message) override;
    void ShowSpeedPrompt(const std::string& message) override;
    void ShowMessage(const std::string& text) override;
    void UsbConnectionClear() override;
    void UsbConnectionAdd(const std::string& item) override;
    int UsbConnectionCount() override;
    void UsbConnectionSelect(int index) override;
    std::string UsbConnectionText() override;
    bool AutoProgramming() override { return FAutoProgramming; }
    // A run starts with no Abort pending; while it goes on, a confirmed
    // Abort stays until the run has ended (StartOp and EndOp keep it).
    void SetAutoProgramming(bool value) override
    {
        if (value && !FAutoProgramming)
            FAbortRequested = false;
        FAutoProgramming = value;
    }
    bool AbortRequested() override { return FAbortRequested; }
    TNelvarTimer* NelvarTimer1() override { return FNelvarTimer1.get(); }

    // --- state, for the rest of the window and for tests ---
    TISPProgrammer* Programmer() const { return FProgrammer.get(); }
    TZarvoProject* CurrentProject() const override { return FProject.get(); }
    TISPSettings* Settings() const { return FSettings.get(); }
    bool Started() const { return FStarted; }
    // The deferred start-up has run to its end or stopped at an error.
    bool StartUpFinished() const { return FStartUpFinished; }
    const std::string& ProjectFileName() const { return FProjectFileName; }
    std::string StatusText() const { return FStatusText; }
    std::string HintText() const;
    std::vector<std::string> StatusLog() const;
    QString ResetCaption() const;
    bool Blinking() const;
    TOperationTimer& Timing() { return FTiming; }
    QAction* Command(const QString& objectName) const;
    // The commands that do Chip to the chip on the board, in the order the
    // window created them.
    std::vector<QAction*> Commands(TChipAccess chip) const;
    // Runs the enable rules of every command (menus run it when they open,
    // the operation frame when the window leaves the busy state).
    void UpdateActions();
    QTabWidget* Pages() const { return PageControl; }
    QComboBox* DeviceSelectorBox() const { return DeviceSelector; }
    QComboBox* HardwareSelectorBox() const { return HardwareSelector; }
    QProgressBar* ProgressBar() const { return LMDProgress1; }
    THexWindow* FlashView() const override { return FlashViewer; }
    THexWindow* EEPROMView() const override { return EEPROMViewer; }
    TImageFiles* ImageFiles() const { return FImageFiles.get(); }
    TMsgDlg* MsgDlg() const { return FMsgDlg; }
    TLatencyDLG* LatencyDLG() const { return FLatencyDLG; }
    TspeedDlg1* speedDlg1() const { return FspeedDlg1; }
    QMenu* FlashPopup() const { return FLASHPOPUP; }
    QMenu* EEPROMPopup() const { return EEPROMPOPUP; }

    // --- Help menu, Support menu and checksums (app/help/MainFormHelp.cpp) ---
    THelpCommands* Help() const { return FHelp.get(); }
    TSupportCommands* Support() const { return FSupport.get(); }
    TCheckSumBox* CheckSumBox() const { return FCheckSumBox; }
    QMenu* SupportMenu() const { return Test1; }
    void ViewCheckSumExecute();
    void ClearStatusLog() override;
    void AppendLogText(const std::string& line) override;
    void ShowSupportMenu() override;
    void ShowDialog(QDialog& dialog) override;
    void SwitchToSelectedDevice() override;
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A Yes/No question (default No), unless a step of the running
    // auto-program run had it answered before the run started.
    bool AskYesNo(const std::string& text);
    // The project a command line names, found by Lookup (an Atmel Studio 6
    // project is taken as named: its conversion says what is wrong); raises
    // when nothing loadable is there, naming where it looked.
    std::string CommandLineProjectFile(const TCommandLine& commandLine, TProjectLookup lookup);
    // The project File names: a project file, or an IDE project (Atmel
    // Studio 6 when Studio6, AVR Studio 5 by its name) converted in memory.
    // Nothing when an Atmel Studio 6 project cannot be converted: the error
    // is shown.
    std::optional<TNamedProject> NamedProject(const std::string& file, bool studio6);
    // A later start's project (see ActivationRequested).
    void OpenLaterStartProject(const std::string& folder, const std::string& argument);
    // Run, after asking about the edits of the chosen images that Command
    // would replace (AskToSaveEdits); nothing when the user keeps them.
    std::function<void()> Replacing(bool flash, bool eeprom, const std::string& command, std::function<void()> run);
    // The verify marks of the images are superseded by the command starting.
    void ForgetVerifyMarks(bool flash, bool eeprom);
    // The File menu's Save of one image; true when the file was written.
    bool SaveImage(TUnsavedEdits::TImage which);

    struct TCommand {
        QAction* Action;
        std::function<bool()> Enabled;  // empty: always enabled when idle
        bool WhileBusy = false;         // stays usable while an operation runs
        TChipAccess Chip = TChipAccess::None;
    };

    // FailOp with the error box shown or not (the exception handler's own
    // box has already shown the failure).
    void EndFailedOp(const std::string& msg, const std::string& hint, bool box);
    void FormCreate();
    void CreateMenusAndActions();
    // Every command says what it does to the chip (Commands lists them by it).
    QAction* AddCommand(QMenu* menu, const QString& name, const QString& caption, TChipAccess chip,
                        std::function<void()> execute, std::function<bool()> enabled = {},
                        const QKeySequence& shortCut = {});
    QAction* AddToggle(QMenu* menu, TViewToggle toggle, const QString& name, const QString& caption);
    // A command that reaches the programmer holds the window busy from the
    // moment its action fires to its end, its questions and dialogs before
    // its first operation included: no other command starts, and neither
    // the device nor the programmer can be switched under it. Commands
    // usable while busy (Abort, the switches of the View menu, ...) are not
    // held by the wrapper; Reset, the Abort button's idle half, holds the
    // window itself.
    bool HoldsWindow(const QAction* action) const;
    void HoldForCommand(bool hold);
    void ReleaseProject();
    void RunHeldStart();
    void FirmwareUpdate1Click();
    void ProgrammerOptionsExecute();
    void ProgrammerStatusExecute();
    std::string DetectedHint() const;
    void CreateDeviceCommands(QMenu* device);
    void CreateFileCommands(QMenu* file);
    void CreateHelpCommands(QMenu* view);
    void ShowPrompt(QDialog& dialog);
    // The environment written to disk now; programmerSettings: the
    // programmer's settings (and with them the View toggles) go into the
    // store first.
    void StoreSettingsNow(bool programmerSettings);
    std::vector<bool> ToggleValues();
    void SwitchToOfferedDevice();
    void RunAcceptedSwitch();
    // A switch asked for while an auto-program run went on, made now.
    struct TPendingSwitch {
        std::string Device, Hardware;
        bool DeferHardware = false;  // as SwitchDeviceDeferred: no connection, no detection
    };
    void SwitchAsAsked(const TPendingSwitch& asked);
    bool FlashUsable() const;
    bool EEPROMUsable() const;
    void ShowFlashViewer();
    void ShowEEPROMViewer();
    // One memory command of the Device menu: the busy line, the driver call,
    // the viewer repainted and brought to the front whether the call worked
    // or not, then the closing line and hint.
    void RunMemoryCommand(const std::string& busy, void (TMain::*show)(), const std::function<void()>& call,
                          const std::string& done, const std::string& hint);
    uint32_t TickCount() const;
    // The fuse tab: the editor of the new device replaces the docked one;
    // the commands run one operation of core/fuses on it.
    void CreateFuseCommands(QMenu* program, QMenu* read);
    void ReleaseFuseEditor();
    void DockFuseEditor(const TDevice& device, uint8_t modes);
    void RunFuseOperation(void (*operation)(TFuseOperationsFrame&, const TFuseTarget&));

    // Widgets (names as the form has them).
    QComboBox* HardwareSelector = nullptr;
    QComboBox* DeviceSelector = nullptr;
    QComboBox* USBconnection = nullptr;
    QToolButton* ResetButton = nullptr;  // "Setup"
    QToolButton* RESET = nullptr;        // "Reset" / "Abort"
    QTabWidget* PageControl = nullptr;
    QWidget* FlashTab = nullptr;
    QWidget* EEPROMTab = nullptr;
    QWidget* FusesTab = nullptr;
    QWidget* FusesHolder = nullptr;
    QPointer<TBaseFuseForm> FFuseForm;
    TeditBinaryForm* FeditBinaryForm = nullptr;
    QWidget* StatusSheet = nullptr;
    THexWindow* FlashViewer = nullptr;
    THexWindow* EEPROMViewer = nullptr;
    TStatusLog* ListBox1 = nullptr;
    QLabel* HintLabel = nullptr;
    TStatusPanel* StatusPanel0 = nullptr;
    QProgressBar* LMDProgress1 = nullptr;
    QTimer* Timer1 = nullptr;

    QMenu* FLASHPOPUP = nullptr;
    QMenu* EEPROMPOPUP = nullptr;
    QMenu* Test1 = nullptr;  // "Support", hidden
    TMsgDlg* FMsgDlg = nullptr;
    TLatencyDLG* FLatencyDLG = nullptr;
    TspeedDlg1* FspeedDlg1 = nullptr;

    QAction* ResetIt = nullptr;
    QAction* PlugandProgramMode1 = nullptr;
    std::vector<TCommand> FCommands;
    QAction* FToggles[8] = {};

    std::unique_ptr<TMainPrompts> FPrompts;
    std::unique_ptr<TImageFiles> FImageFiles;
    std::unique_ptr<THelpCommands> FHelp;
    std::unique_ptr<TSupportCommands> FSupport;
    TCheckSumBox* FCheckSumBox = nullptr;
    std::unique_ptr<TElfLoader> FElfLoader;
    std::unique_ptr<TOldConfigImport> FOldConfigImport;
    TLoadConfigForm* FLoadConfigForm = nullptr;
    std::unique_ptr<TProjectCommands> FProjectCommands;
    bool FHoldBusy = false;  // a run or a project load keeps the window busy between its operations
    int FCommandHolds = 0;   // commands holding the window (HoldForCommand)
    std::vector<std::string> FArguments;

    // The precision delays of the direct-SPI sequences, measured once when
    // the window is created.
    std::unique_ptr<TNelvarTimer> FNelvarTimer1;

    // Owned objects (the program-wide ISPSettings points at FSettings).
    std::unique_ptr<TISPSettings> FSettings;
    std::unique_ptr<TZarvoProject> FProject;
    std::unique_ptr<TISPProgrammer> FProgrammer;

    // Operation frame.
    bool FBusy = false;
    bool FAbortRequested = false;
    TOperationTimer FTiming;
    std::string FStatusText;
    bool FBlinkOn = false;
    bool FWaitCursor = false;
    std::string FFirstMismatch;     // the first verify mismatch the running operation logged
    bool FQuietFuseWrites = false;  // the self-test's fuse writes: nothing into the log
    TUnsavedEdits FEdits;

    // Start-up and closing.
    bool FStartUpPosted = false;
    bool FStarted = false;
    bool FStartUpFinished = false;
    bool FClosed = false;
    int FCommandDepth = 0;        // commands running (nested through event processing)
    bool FCloseDeferred = false;  // closing asked while a command ran
    bool FEndRequested = false;   // ended from outside: close without questions
    bool FDeferHardware = false;
    bool FAutoProgramming = false;
    std::string FProjectFileName;
    // A later start's request, held while an operation runs.
    struct TLaterStart {
        std::string Folder, Argument;
    };
    std::optional<TLaterStart> FHeldStart;
    std::string FCaptionFile;
    // The different-device prompt: a Yes waiting for its command to end, and
    // the question already answered during the current command.
    bool FSwitchAccepted = false;
    std::string FOfferAsked;
    // A switch to a named device asked for under a running auto-program run.
    std::optional<TPendingSwitch> FPendingSwitch;
    bool FEnvironmentLoaded = false;

    friend class TStatusPanel;
};
