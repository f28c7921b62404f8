#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "app/ChoiceBox.h"
#include "app/CommandLine.h"
#include "app/ErrorLines.h"
#include "app/PromptDialogs.h"
#include "app/StatusLog.h"
#include "app/import/LoadConfigForm.h"
#include "app/import/StudioImport.h"
#include "app/fuses/FuseForms.h"
#include "app/viewer/hexview2.h"
#include "core/base/Registry.h"
#include "core/base/SafeFile.h"
#include "core/base/Settings.h"
#include "core/devices/DeviceObj.h"
#include "core/fuses/FuseOperations.h"
#include "core/prog/SmartParallel.h"
#include "core/ui/corvanef.h"
#include "core/usb/Pendix_d.h"

namespace {

TMain* TheMain = nullptr;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Panel 0 of the status bar: the coloured indicator and the status line.
class TStatusPanel : public QWidget {
public:
    explicit TStatusPanel(TMain* main) : QWidget(main), FMain(main)
    {
        setMinimumWidth(450);
        setMinimumHeight(fontMetrics().height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const std::string& text = FMain->FStatusText;
        if (text.size() < 2 || text[1] != '|')
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRect r = rect();
        int h = r.height();
        painter.setPen(Qt::black);
        painter.setBrush(IndicatorColour(StatusColourOf(text), FMain->FBlinkOn));
        painter.drawEllipse(QRect(r.left() + 4, r.top() + (h - 12) / 2, 12, 12));
        painter.setPen(Qt::black);
        QFontMetrics fm = painter.fontMetrics();
        int y = r.top() + (h - fm.height()) / 2 + fm.ascent();
        painter.drawText(r.left() + 4 + h, y, Q(text.substr(2)));
    }

private:
    TMain* FMain;
};

TMain* TMain::Instance()
{
    return TheMain;
}

TMain::TMain(std::vector<std::string> arguments, std::unique_ptr<TMainPrompts> prompts, QWidget* parent)
    : QMainWindow(parent), FPrompts(std::move(prompts)), FArguments(std::move(arguments))
{
    if (!FPrompts)
        FPrompts = std::make_unique<QtMainPrompts>(this);
    FormCreate();
}

TMain::~TMain()
{
    // FormDestroy: the programmer and the project go before the store they use.
    FProgrammer.reset();
    ReleaseProject();
    if (ISPSettings == FSettings.get())
        ISPSettings = nullptr;
    FSettings.reset();
    InstallProgrammerHost(nullptr);
    InstallSetupDialog(nullptr);
    InstallInfoDialog(nullptr);
    if (FWaitCursor)
        QApplication::restoreOverrideCursor();
    if (TheMain == this)
        TheMain = nullptr;
}

void TMain::FormCreate()
{
    TheMain = this;
    FAutoProgramming = false;
    FSettings = std::make_unique<TISPSettings>();
    // A setting changed both here and in its settings file since the start.
    FSettings->OnSaveQuestion = [this](const std::string& question) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const bool yes = FPrompts->YesNo(Q(question));
        QApplication::restoreOverrideCursor();
        return yes;
    };
    ISPSettings = FSettings.get();
    FProjectFileName.clear();
    FNelvarTimer1 = std::make_unique<TNelvarTimer>();
    InstallProgrammerHost(this);
    InstallProgrammerDialogs(this);  // the drivers' setup and information dialogs

    setWindowTitle("QUELTA");
    resize(900, 640);

    // Tool bar: programmer type, device, programmer, Setup and Reset.
    auto* tools = addToolBar("Tools");
    tools->setObjectName("ToolBar");
    tools->setMovable(false);
    // Its item in the menu a right click on the bars opens.
    tools->toggleViewAction()->setText("&Tools");
    tools->addWidget(new QLabel("Hardware "));
    HardwareSelector = new TChoiceBox;
    HardwareSelector->setObjectName("HardwareSelector");
    HardwareSelector->setToolTip("Remove lead from target after changing Hardware selection");
    HardwareSelector->setMinimumContentsLength(12);
    tools->addWidget(HardwareSelector);
    tools->addSeparator();
    tools->addWidget(new QLabel("Device "));
    DeviceSelector = new TChoiceBox;
    DeviceSelector->setObjectName("DeviceSelector");
    DeviceSelector->setMinimumContentsLength(14);
    tools->addWidget(DeviceSelector);
    tools->addSeparator();
    tools->addWidget(new QLabel("Programmer "));
    USBconnection = new TChoiceBox;
    USBconnection->setObjectName("USBconnection");
    USBconnection->setMinimumContentsLength(12);
    tools->addWidget(USBconnection);
    tools->addSeparator();
    ResetButton = new QToolButton;
    ResetButton->setObjectName("ResetButton");
    tools->addWidget(ResetButton);
    RESET = new QToolButton;
    RESET->setObjectName("RESET");
    tools->addWidget(RESET);

    // Pages: Flash, EEPROM, fuses and the status log.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    PageControl = new QTabWidget;
    PageControl->setObjectName("PageControl");
    FlashTab = new QWidget;
    FlashTab->setObjectName("FlashTab");
    EEPROMTab = new QWidget;
    EEPROMTab->setObjectName("EEPROMTab");
    for (auto [tab, viewer, name] : {std::tuple{FlashTab, &FlashViewer, "FlashViewer"},
                                     std::tuple{EEPROMTab, &EEPROMViewer, "EEPROMViewer"}}) {
        auto* tabLayout = new QVBoxLayout(tab);
        tabLayout->setContentsMargins(0, 0, 0, 0);
        *viewer = new THexWindow;
        (*viewer)->setObjectName(name);
        (*viewer)->SetBackColor(palette().color(QPalette::Button));
        (*viewer)->SetLabelColor(viewer == &FlashViewer ? QColor(0x00, 0x00, 0x80) : QColor(0x00, 0x80, 0x00));
        tabLayout->addWidget(*viewer);
        const auto which = viewer == &FlashViewer ? TUnsavedEdits::Flash : TUnsavedEdits::EEPROM;
        connect(*viewer, &THexWindow::DataEdited, this, [this, view = *viewer, which] {
            if (view->Data()) {
                FEdits.Edited(which);
                RefreshCaption();
            }
        });
    }
    FusesTab = new QWidget;
    FusesTab->setObjectName("FusesTab");
    auto* fusesLayout = new QVBoxLayout(FusesTab);
    fusesLayout->setContentsMargins(0, 0, 0, 0);
    FusesHolder = new QWidget;
    FusesHolder->setObjectName("FusesHolder");
    auto* holderLayout = new QVBoxLayout(FusesHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto* noFuses = new QLabel("No Fuses or Lockbits for this device.");
    noFuses->setObjectName("NoFuses");
    noFuses->setAlignment(Qt::AlignCenter);
    holderLayout->addWidget(noFuses);
    fusesLayout->addWidget(FusesHolder);
    StatusSheet = new QWidget;
    StatusSheet->setObjectName("StatusSheet");
    auto* statusLayout = new QVBoxLayout(StatusSheet);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new TStatusLog;
    ListBox1->setObjectName("ListBox1");
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    ListBox1->setFont(mono);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    statusLayout->addWidget(ListBox1);
    PageControl->addTab(FlashTab, "Flash Memory");
    PageControl->addTab(EEPROMTab, "EEPROM Memory");
    PageControl->addTab(FusesTab, "Fuses && Lock Bits");
    PageControl->addTab(StatusSheet, "Status");
    layout->addWidget(PageControl);
    HintLabel = new QLabel("HINTS:");
    HintLabel->setObjectName("HintLabel");
    layout->addWidget(HintLabel);
    setCentralWidget(central);

    // Status bar: indicator and status line, then the progress bar.
    StatusPanel0 = new TStatusPanel(this);
    StatusPanel0->setObjectName("StatusPanel0");
    statusBar()->addWidget(StatusPanel0, 1);
    LMDProgress1 = new QProgressBar;
    LMDProgress1->setObjectName("LMDProgress1");
    LMDProgress1->setFixedWidth(120);
    LMDProgress1->setRange(0, 65535);
    LMDProgress1->setValue(0);
    LMDProgress1->setFormat("Ready...");
    LMDProgress1->setAlignment(Qt::AlignCenter);
    statusBar()->addPermanentWidget(LMDProgress1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { RunGuarded([this] { Timer1Timer(); }); });

    FImageFiles = std::make_unique<TImageFiles>(*this);
    FElfLoader = std::make_unique<TElfLoader>(*this, *this, *FImageFiles);
    FImageFiles->ReloadElf = [this] { return FElfLoader->ReloadELFFile1Click(); };
    FImageFiles->LoadElf = [this](const std::string& file) { return FElfLoader->LoadElfFile(file); };
    FLoadConfigForm = new TLoadConfigForm(this, *FPrompts);
    FOldConfigImport = std::make_unique<TOldConfigImport>(*this, *this, *FImageFiles, *FLoadConfigForm);
    FProjectCommands = std::make_unique<TProjectCommands>(*this, this);

    // The prompts, created once and reused.
    FMsgDlg = new TMsgDlg(this);
    FLatencyDLG = new TLatencyDLG(this);
    FspeedDlg1 = new TspeedDlg1(this);
    FeditBinaryForm = new TeditBinaryForm(this);

    CreateMenusAndActions();

    connect(PageControl, &QTabWidget::currentChanged, this, [this](int) {
        QWidget* page = PageControl->currentWidget();
        if (page == StatusSheet)
            StatusSheetShow();
        else if (page == FlashTab)
            FlashTabShow();
        else if (page == EEPROMTab)
            EEPROMTabShow();
        UpdateActions();
    });
    // A switch clears both buffers: their edits are asked about first, and
    // kept with the selection put back.
    auto showInUse = [this] {
        HardwareSelector->setCurrentIndex(HardwareSelector->findText(Q(FProgrammer->Name)));
        DeviceSelector->setCurrentIndex(DeviceSelector->findText(Q(FProject->Device->Name)));
    };
    auto keepsEdits = [this, showInUse] {
        if (AskBeforeDeviceSwitch(true))
            return false;
        showInUse();
        return true;
    };
    // Nothing switches under a command or an operation (the lists are
    // disabled while one runs): a pick that comes all the same is refused.
    auto refusedWhileBusy = [this, showInUse] {
        if (!FBusy)
            return false;
        showInUse();
        return true;
    };
    connect(HardwareSelector, &QComboBox::activated, this, [this, keepsEdits, refusedWhileBusy](int) {
        RunGuarded([this, keepsEdits, refusedWhileBusy] {
            if (!FProgrammer || !FProject || !FProject->Device || refusedWhileBusy())
                return;
            if (HardwareSelector->currentText().toStdString() == FProgrammer->Name &&
                DeviceSelector->currentText().toStdString() == FProject->Device->Name)
                return;
            if (keepsEdits())
                return;
            SwitchToDevice(DeviceSelector->currentText().toStdString(), HardwareSelector->currentText().toStdString());
            EndOpDetected(FProgrammer->DetectDevice());
        });
    });
    connect(DeviceSelector, &QComboBox::activated, this, [this, keepsEdits, refusedWhileBusy](int) {
        RunGuarded([this, keepsEdits, refusedWhileBusy] {
            if (!FProgrammer || !FProject || !FProject->Device || refusedWhileBusy())
                return;
            if (HardwareSelector->currentText().toStdString() == FProgrammer->Name &&
                DeviceSelector->currentText().toStdString() == FProject->Device->Name)
                return;
            if (keepsEdits())
                return;
            SwitchToDevice(DeviceSelector->currentText().toStdString(), HardwareSelector->currentText().toStdString());
            EndOpDetected(FProgrammer->ReadSignature());
        });
    });
    connect(USBconnection, &QComboBox::activated, this, [this](int) {
        RunGuarded([this] {
            if (!FProgrammer)
                return;
            // Opening a programmer is an operation like Reset: nothing else
            // reaches a programmer meanwhile, and the button aborts it.
            StartOp("Programmer: Opening " + USBconnection->currentText().toStdString(), {});
            FProgrammer->Connect();
            EndOpDetected(FProgrammer->DetectDevice());
        });
    });

    SetBusy(false);
    PageControl->setCurrentWidget(FlashTab);
    // Never so narrow that the tool bar hides Programmer, Setup and Abort.
    setMinimumSize(tools->sizeHint().width() + 2 * style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent), 360);
}

QAction* TMain::AddCommand(QMenu* menu, const QString& name, const QString& caption, TChipAccess chip,
                           std::function<void()> execute, std::function<bool()> enabled, const QKeySequence& shortCut)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!shortCut.isEmpty())
        action->setShortcut(shortCut);
    connect(action, &QAction::triggered, this, [this, action, execute = std::move(execute)] {
        RunGuarded([&] {
            const bool hold = HoldsWindow(action);
            if (hold)
                HoldForCommand(true);
            const auto release = qScopeGuard([&] {
                if (hold)
                    HoldForCommand(false);
            });
            execute();
        });
    });
    if (menu)
        menu->addAction(action);
    addAction(action);  // short-cuts work wherever the focus is
    FCommands.push_back({action, std::move(enabled), false, chip});
    return action;
}

bool TMain::HoldsWindow(const QAction* action) const
{
    for (const auto& command : FCommands)
        if (command.Action == action)
            return command.Chip != TChipAccess::None && !command.WhileBusy;
    return false;
}

void TMain::HoldForCommand(bool hold)
{
    if (hold) {
        // An Abort confirmed from here on is the command's own.
        if (FCommandHolds++ == 0 && !FAutoProgramming)
            FAbortRequested = false;
        SetBusy(true);
        return;
    }
    if (--FCommandHolds > 0)
        return;
    SetBusy(false);
}

QAction* TMain::AddToggle(QMenu* menu, TViewToggle toggle, const QString& name, const QString& caption)
{
    // A click only inverts the check mark; the drivers read and store it.
    QAction* action = AddCommand(menu, name, caption, TChipAccess::None, [] {});
    action->setCheckable(true);
    action->setChecked(DefaultToggleValue(toggle));
    FToggles[static_cast<int>(toggle)] = action;
    return action;
}

void TMain::CreateMenusAndActions()
{
    QMenu* file = menuBar()->addMenu("&File");
    QMenu* device = menuBar()->addMenu("&Device");
    QMenu* view = menuBar()->addMenu("&View");
    for (QMenu* menu : {file, device, view})
        connect(menu, &QMenu::aboutToShow, this, &TMain::UpdateActions);


    CreateDeviceCommands(device);
    CreateFileCommands(file);
    AddCommand(file, "ImportoldQUELTAprojects1", "&Import old QUELTA projects...", TChipAccess::None,
               [this] { FOldConfigImport->ImportoldQUELTAprojects1Click(); });
    file->addSeparator();
    AddCommand(file, "FileExit", "E&xit", TChipAccess::None, [this] { FileExitExecute(); });
    PlugandProgramMode1 = new QAction("Plug and Program &Mode", this);
    PlugandProgramMode1->setObjectName("PlugandProgramMode1");
    PlugandProgramMode1->setShortcut(QKeySequence(Qt::Key_F8));
    PlugandProgramMode1->setVisible(false);
    PlugandProgramMode1->setEnabled(false);
    device->addAction(PlugandProgramMode1);

    AddCommand(
        view, "ViewFlash", "&Flash Memory", TChipAccess::None, [this] { ViewFlashExecute(); },
        [this] { return PageControl->isTabEnabled(PageControl->indexOf(FlashTab)); }, QKeySequence(Qt::Key_F10));
    AddCommand(
        view, "ViewEEPROM", "&EEPROM Memory", TChipAccess::None, [this] { ViewEEPROMExecute(); },
        [this] { return PageControl->isTabEnabled(PageControl->indexOf(EEPROMTab)); }, QKeySequence(Qt::Key_F11));
    AddCommand(
        view, "ViewStatus", "S&tatus", TChipAccess::None, [this] { ViewStatusExecute(); },
        [this] { return PageControl->isTabEnabled(PageControl->indexOf(StatusSheet)); });
    AddCommand(view, "ViewFuses", "Fuses && &Lockbits", TChipAccess::None, [this] { ViewFusesExecute(); }, {},
               QKeySequence(Qt::Key_F12));
    for (const char* name : {"ViewFlash", "ViewEEPROM", "ViewStatus", "ViewFuses"})
        Command(name)->setCheckable(true);
    view->addSeparator();
    QAction* options = AddCommand(
        view, "ProgrammerOptions", "&Setup...", TChipAccess::Reads, [this] { ProgrammerOptionsExecute(); },
        [this] { return CanOperate() && FProgrammer->OptionsAvailable; });
    ResetButton->setDefaultAction(options);
    AddCommand(
        view, "ProgrammerStatus", "&Information", TChipAccess::Reads, [this] { ProgrammerStatusExecute(); },
        [this] { return CanOperate() && FProgrammer->StatusAvailable; });
    CreateHelpCommands(view);
    view->addSeparator();
    AddToggle(view, TViewToggle::PopUpWarnings, "PopUpWarnings1", "&Pop up Warnings");
    AddToggle(view, TViewToggle::SignatureCheck, "SignatureCheck1", "Si&gnature Check");
    AddToggle(view, TViewToggle::HardwareDiagnostics, "HardwareDiagnostics1", "&Hardware Diagnostics")
        ->setVisible(false);
    AddToggle(view, TViewToggle::LatencyWarning, "LatencyWarning1", "Late&ncy Warning");
    AddToggle(view, TViewToggle::AutoSpeedSetting, "AutoSpeedSetting1", "&Auto Speed Setting");
    AddToggle(view, TViewToggle::AutoTargetDetect, "AutoTargetDetect1", "Auto Target &Detect");
    AddToggle(view, TViewToggle::FuseWarnings, "FuseWarnings1", "Fuse &Warnings");
    AddToggle(view, TViewToggle::ShowSpeedMessage, "ShowSpeedMessage1", "Show Speed &Message");
    // Two toggles drive the box of their prompt that switches the same thing off.
    connect(FToggles[static_cast<int>(TViewToggle::SignatureCheck)], &QAction::triggered, this,
            [this](bool checked) { SetMsgDlgDontAsk(!checked); });
    connect(FToggles[static_cast<int>(TViewToggle::AutoSpeedSetting)], &QAction::triggered, this,
            [this](bool checked) { FspeedDlg1->CheckBox2->setChecked(!checked); });

    // Reset, which reads "Abort" while an operation runs.
    ResetIt = AddCommand(nullptr, "ResetIt", "Reset", TChipAccess::Reads, [this] { ResetButtonClick(); }, {},
                         QKeySequence(Qt::CTRL | Qt::Key_A));
    RESET->setDefaultAction(ResetIt);

    // Pop-up menu of the status log.
    auto* logMenu = new QMenu(this);
    logMenu->setObjectName("PopupMenu2");
    AddCommand(logMenu, "ClearStatus1", "&Clear Status", TChipAccess::None, [this] { ClearStatus1Click(); });
    AddCommand(logMenu, "SaveStatus1", "&Save Status...", TChipAccess::None, [this] { SaveStatus1Click(); });

    // What stays usable while an operation runs: Abort, the switches, the
    // tabs, the status log and the help; nothing that reaches the target or
    // changes the images.
    for (const char* name : {"ResetIt", "PopUpWarnings1", "SignatureCheck1", "HardwareDiagnostics1",
                             "LatencyWarning1", "AutoSpeedSetting1", "AutoTargetDetect1", "FuseWarnings1",
                             "ShowSpeedMessage1", "ViewFlash", "ViewEEPROM", "ViewStatus", "ClearStatus1",
                             "SaveStatus1", "HelpTopics1", "QuickStartGuide1", "HomePage1", "Checkforupdate1",
                             "About1"})
        for (auto& command : FCommands)
            if (command.Action->objectName() == name)
                command.WhileBusy = true;
    connect(ListBox1, &QWidget::customContextMenuRequested, this, [this, logMenu](const QPoint& at) {
        UpdateActions();
        logMenu->popup(ListBox1->viewport()->mapToGlobal(at));
    });
}

void TMain::CreateDeviceCommands(QMenu* device)
{
    auto hint = [](QAction* action, const char* text) {
        action->setStatusTip(text);
        action->setToolTip(text);
        return action;
    };
    auto operate = [this] { return CanOperate(); };
    auto eepromTab = [this] { return PageControl->isTabEnabled(PageControl->indexOf(EEPROMTab)) && CanOperate(); };
    auto eepromSize = [this] {
        return FProject && FProject->Device && FProject->Device->EEPROMSize != 0 && CanOperate();
    };

    hint(AddCommand(device, "DeviceErase", "&Erase", TChipAccess::Writes, [this] { DeviceEraseExecute(); }, operate),
         "Perform bulk erase on device");
    QMenu* program = device->addMenu("&Program");
    QMenu* read = device->addMenu("&Read");
    QMenu* verify = device->addMenu("&Verify");
    // Ctrl+Alt+F1..F12 switch to a text console on a Linux desktop: programming
    // takes Shift with the F-key that verifies (reading takes Ctrl).
    QAction* programFlash = hint(AddCommand(program, "ProgramFlash", "&Flash", TChipAccess::Writes,
                                            [this] { ProgramFlashExecute(); }, operate,
                                            QKeySequence(Qt::SHIFT | Qt::Key_F6)),
                                 "Program devices Flash memory area");
    QAction* programEEPROM = hint(AddCommand(program, "ProgramEEPROM", "&EEPROM", TChipAccess::Writes,
                                             [this] { ProgramEEPROMExecute(); }, eepromTab,
                                             QKeySequence(Qt::SHIFT | Qt::Key_F7)),
                                  "Program device EEPROM area");
    // (An auto-program run asks about the edits its Read EEPROM step replaces before it starts.)
    QAction* readFlash = hint(AddCommand(read, "ReadFlash", "&Flash", TChipAccess::Reads,
                                         Replacing(true, false, "Read Flash", [this] { ReadFlashExecute(); }), operate,
                                         QKeySequence(Qt::CTRL | Qt::Key_F6)),
                              "Read flash memory");
    QAction* readEEPROM = hint(AddCommand(read, "ReadEEPROM", "&EEPROM", TChipAccess::Reads,
                                          Replacing(false, true, "Read EEPROM", [this] { ReadEEPROMExecute(); }),
                                          eepromSize, QKeySequence(Qt::CTRL | Qt::Key_F7)),
                               "Read eeprom area");
    QAction* verifyFlash = hint(AddCommand(verify, "VerifyFlash", "&Flash", TChipAccess::Reads,
                                           [this] { VerifyFlashExecute(); }, operate, QKeySequence(Qt::Key_F6)),
                                "Verify flash");
    QAction* verifyEEPROM = hint(AddCommand(verify, "Verifyeeprom", "&EEPROM", TChipAccess::Reads,
                                            [this] { VerifyeepromExecute(); }, eepromTab, QKeySequence(Qt::Key_F7)),
                                 "Verify EEPROM");
    CreateFuseCommands(program, read);
    // "Full Verify" is hidden; its two items stay reachable for the program.
    QMenu* fullVerify = device->addMenu("&Full Verify");
    fullVerify->menuAction()->setObjectName("FullVerify");
    fullVerify->menuAction()->setVisible(false);
    AddCommand(fullVerify, "Flash19", "&Flash", TChipAccess::Reads, [this] { Flash19Click(); });
    AddCommand(fullVerify, "EEPROM18", "&EEPROM", TChipAccess::Reads, [this] { EEPROM18Click(); });
    hint(AddCommand(device, "DeviceRun", "R&un", TChipAccess::Reads, [this] { DeviceRunExecute(); }, operate,
                    QKeySequence(Qt::Key_F9)),
         "Allow target to run");
    TProjectCommands& project = *FProjectCommands;
    device->addSeparator();
    AddCommand(device, "AutoProgram", "&Auto Program", TChipAccess::Writes,
               [&project] { project.AutoProgramExecute(); }, [&project] { return project.AutoProgramUpdate(); },
               QKeySequence(Qt::Key_F5));
    AddCommand(device, "AutoProgramoptions", "Auto Program &Options...", TChipAccess::None,
               [&project] { project.AutoProgramoptionsExecute(); });
    AddCommand(device, "SeialNumbers1", "Serial &Numbers...", TChipAccess::None,
               [&project] { project.SeialNumbers1Click(); });
    auto calibration = [&project] { return project.CalibrationUpdate(); };
    // The calibration bytes go into an image as the selected device's: they
    // pass the chip gate as a write does.
    AddCommand(device, "ReadCal", "RC &Calibration Byte", TChipAccess::Writes,
               [&project] { project.ReadCalExecute(); }, calibration);
    AddCommand(device, "calibrc", "Cop&y RC Calibration Byte...", TChipAccess::Writes,
               [&project] { project.AutoProgram3Click(); }, calibration);

    // The viewers' pop-up menus carry the same commands under their own captions.
    auto popup = [this](const char* name, std::vector<std::pair<const char*, QAction*>> items) {
        auto* menu = new QMenu(this);
        menu->setObjectName(name);
        for (auto [caption, target] : items) {
            QAction* item = menu->addAction(caption);
            item->setObjectName(QString(name) + ":" + QString(caption).remove('&'));
            connect(item, &QAction::triggered, target, &QAction::trigger);
            connect(menu, &QMenu::aboutToShow, item, [this, item, target] {
                UpdateActions();
                item->setEnabled(target->isEnabled());
            });
        }
        return menu;
    };
    FLASHPOPUP = popup("FLASHPOPUP", {{"&Program Flash", programFlash}, {"&Verify Flash", verifyFlash},
                                      {"Rea&d Flash", readFlash}});
    EEPROMPOPUP = popup("EEPROMPOPUP", {{"&Program EEPROM", programEEPROM}, {"&Verify EEPROM", verifyEEPROM},
                                        {"Rea&d EEPROM", readEEPROM}});
    FlashViewer->SetPopUpMenu(FLASHPOPUP);
    EEPROMViewer->SetPopUpMenu(EEPROMPOPUP);
}

void TMain::CreateFileCommands(QMenu* file)
{
    TImageFiles& files = *FImageFiles;
    QMenu* load = file->addMenu("&Load");
    QMenu* reload = file->addMenu("&Reload");
    QMenu* save = file->addMenu("&Save");
    // (The reloads answer whether they reloaded; the menu ignores it.)
    // A command that replaces a buffer first asks about edits no file holds.
    // (Clear asks in TImageFiles.)
    auto add = [&](QMenu* menu, const char* name, const char* caption, auto execute,
                   bool (TImageFiles::*enabled)() const, QKeySequence key = {}, const char* replaces = nullptr,
                   bool eeprom = false) {
        std::function<void()> run = [&files, execute] { (files.*execute)(); };
        return AddCommand(
            menu, name, caption, TChipAccess::None, replaces ? Replacing(!eeprom, eeprom, replaces, run) : run,
            [&files, enabled] { return (files.*enabled)(); }, key);
    };
    QAction* loadFlash = add(load, "LoadFlash", "&Flash...", &TImageFiles::LoadFlashExecute,
                             &TImageFiles::LoadFlashUpdate, QKeySequence(Qt::CTRL | Qt::Key_O), "Load Flash");
    QAction* loadEEPROM = add(load, "LoadEEPROM", "&EEPROM...", &TImageFiles::LoadEEPROMExecute,
                              &TImageFiles::LoadEEPROMUpdate, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O),
                              "Load EEPROM", true);
    QAction* reloadFlash = add(reload, "ReloadFlash", "&Flash", &TImageFiles::ReloadFlashExecute,
                               &TImageFiles::ReloadFlashUpdate, QKeySequence(Qt::CTRL | Qt::Key_R), "Reload Flash");
    QAction* reloadEEPROM = add(reload, "ReloadEEPROM", "&EEPROM", &TImageFiles::ReloadEEPROMExecute,
                                &TImageFiles::ReloadEEPROMUpdate, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
                                "Reload EEPROM", true);
    AddCommand(load, "ELF1", "E&LF File...", TChipAccess::None,
               Replacing(true, true, "Load ELF File", [this] { FElfLoader->ELF1Click(); }));
    AddCommand(
        reload, "ReloadElf", "ReloadE&lf", TChipAccess::None,
        Replacing(true, true, "Reload ELF", [this] { FElfLoader->ReloadELFFile1Click(); }),
        [this] { return FElfLoader->ReloadELFUpdate(); }, QKeySequence(Qt::SHIFT | Qt::Key_R));
    AddCommand(
        save, "SaveFlash", "&Flash...", TChipAccess::None, [this] { SaveImage(TUnsavedEdits::Flash); },
        [&files] { return files.SaveFlashUpdate(); });
    AddCommand(
        save, "SaveEEPROM", "&EEPROM...", TChipAccess::None, [this] { SaveImage(TUnsavedEdits::EEPROM); },
        [&files] { return files.SaveEEPROMUpdate(); });
    file->addSeparator();
    TProjectCommands& project = *FProjectCommands;
    AddCommand(file, "LoadWorkSpace", "Load &Project Settings...", TChipAccess::None,
               Replacing(true, true, "Load Project Settings", [&project] { project.LoadWorkSpaceExecute(); }));
    AddCommand(file, "SaveWorkspace", "Sa&ve Project Settings...", TChipAccess::None,
               [&project] { project.SaveWorkspaceExecute(); });
    QAction* clearFlash = add(nullptr, "ClearFlashBuffer", "Clear Flash Buffer", &TImageFiles::ClearFlashBufferExecute,
                              &TImageFiles::ClearFlashBufferUpdate);
    QAction* clearEEPROM = add(nullptr, "ClearEEPROMBuffer", "Clear EEPROM Buffer",
                               &TImageFiles::ClearEEPROMBufferExecute, &TImageFiles::ClearEEPROMBufferUpdate);

    // The viewers' pop-ups: reload, load and clear above the device commands.
    auto front = [this](QMenu* menu, std::vector<std::pair<const char*, QAction*>> items) {
        QAction* first = menu->actions().value(0);
        for (auto [caption, target] : items) {
            auto* item = new QAction(caption, menu);
            item->setObjectName(menu->objectName() + ":" + QString(caption).remove('&'));
            menu->insertAction(first, item);
            connect(item, &QAction::triggered, target, &QAction::trigger);
            connect(menu, &QMenu::aboutToShow, item, [this, item, target] {
                UpdateActions();
                item->setEnabled(target->isEnabled());
            });
        }
        menu->insertSeparator(first);
    };
    front(FLASHPOPUP, {{"&Reload Flash File", reloadFlash}, {"&Load New Flash File", loadFlash},
                       {"&Clear Flash Buffer", clearFlash}});
    front(EEPROMPOPUP, {{"&Reload EEPROM File", reloadEEPROM}, {"&Load New EEPROM File", loadEEPROM},
                        {"&Clear EEPROM Buffer", clearEEPROM}});
}

std::vector<QAction*> TMain::Commands(TChipAccess chip) const
{
    std::vector<QAction*> actions;
    for (const auto& command : FCommands)
        if (command.Chip == chip)
            actions.push_back(command.Action);
    return actions;
}

QAction* TMain::Command(const QString& objectName) const
{
    for (const auto& command : FCommands)
        if (command.Action->objectName() == objectName)
            return command.Action;
    return nullptr;
}

void TMain::UpdateActions()
{
    for (const auto& command : FCommands) {
        bool enabled = (!FBusy || command.WhileBusy) && (!command.Enabled || command.Enabled());
        command.Action->setEnabled(enabled);
    }
    if (auto* a = Command("ViewFlash"))
        a->setChecked(PageControl->currentWidget() == FlashTab);
    if (auto* a = Command("ViewEEPROM"))
        a->setChecked(PageControl->currentWidget() == EEPROMTab);
    if (auto* a = Command("ViewStatus"))
        a->setChecked(PageControl->currentWidget() == StatusSheet);
    if (auto* a = Command("ViewFuses"))
        a->setChecked(PageControl->currentWidget() == FusesTab);
}

// ---------------------------------------------------------------- operation frame

uint32_t TMain::TickCount() const
{
    return OperationTickCount();
}

void TMain::SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint)
{
    TStatusLine line = ParseStatusMessage(msg, kind);
    if (line.Error) {
        FPrompts->Beep();
        Timer1->start();
    }
    if (line.Busy && !FWaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FWaitCursor = true;
    } else if (!line.Busy && FWaitCursor) {
        QApplication::restoreOverrideCursor();
        FWaitCursor = false;
    }
    FStatusText = line.Text;
    StatusPanel0->update();
    if (!hint.empty())
        HintLabel->setText(Q("HINT: " + hint));
    if (!line.LogLine.empty())
        ListBox1->AddLine(line.LogLine, line.Colour);
    if (!line.Error)
        QCoreApplication::processEvents();
}

void TMain::SetBusy(bool value)
{
    FBusy = value || FHoldBusy || FCommandHolds > 0;
    // The button reads what it does: while the window is busy it asks to
    // cancel the operation, from the operation's first moment to its end.
    ResetIt->setText(FBusy ? "Abort" : "Reset");
    // The programmer reads the images while it works: no typing into them.
    FlashViewer->SetReadonly(FBusy);
    EEPROMViewer->SetReadonly(FBusy);
    // Nothing switches the device or the programmer under a busy window
    // (set before any event of the operation is processed).
    DeviceSelector->setEnabled(!FBusy);
    HardwareSelector->setEnabled(!FBusy);
    USBconnection->setEnabled(!FBusy);
    ResetButton->setEnabled(!FBusy);
    UpdateActions();
    if (!value && FHeldStart)
        QTimer::singleShot(0, this, &TMain::RunHeldStart);
    if (!value && DeviceSwitchPending() && FCommandDepth == 0)
        QTimer::singleShot(0, this, &TMain::RunAcceptedSwitch);
}

bool TMain::CanOperate() const
{
    return !FBusy && FProgrammer != nullptr;
}

void TMain::StartOp(const std::string& msg, const std::string& hint)
{
    // An Abort confirmed while the operation starts (its line is up, the
    // events below are processed) stops it at its first progress report;
    // one confirmed during an auto-program run ends the run, whichever of
    // its steps is starting.
    // A command holding the window has cleared it as it started.
    if (!FAutoProgramming && FCommandHolds == 0)
        FAbortRequested = false;
    SetBusy(true);
    LMDProgress1->setFormat("%p%");
    SetStatusMessage(msg, skBusy, hint);
    QCoreApplication::processEvents();
    FFirstMismatch.clear();
    Timer1->stop();
    FTiming.Start(TickCount());
    QCoreApplication::processEvents();
    StatusPanel0->repaint();
}

void TMain::StartProgressOp(const std::string& msg)
{
    StartOp(msg, {});
    LMDProgress1->setValue(0);
    LMDProgress1->setFormat("%p%");
    LMDProgress1->setRange(0, 1);
    LMDProgress1->setValue(0);
    QCoreApplication::processEvents();
}

void TMain::EndOp(const std::string& msg, const std::string& hint)
{
    // A run's step that ends leaves a confirmed Abort to the run, which
    // stops before its next step.
    if (!FAutoProgramming)
        FAbortRequested = false;
    LMDProgress1->setValue(0);
    LMDProgress1->setFormat("Ready...");
    if (FProgrammer)
        FProgrammer->ResetAbort();
    SetBusy(false);
    std::string elapsed = FTiming.End(TickCount());
    FFirstMismatch.clear();
    if (!msg.empty())
        SetStatusMessage(msg + " - " + elapsed, skInfo, hint);
    Timer1->start();
    StatusPanel0->update();
}

void TMain::FailOp(const std::string& msg, const std::string& hint)
{
    EndFailedOp(msg, hint, Toggle(TViewToggle::PopUpWarnings));
}

void TMain::EndFailedOp(const std::string& msg, const std::string& hint, bool box)
{
    const std::string mismatch = FFirstMismatch;
    EndOp({}, {});
    SetStatusMessage(msg, skError, hint);
    if (box)
        FPrompts->ErrorBox(Q(FailureBoxText(msg, mismatch)));
}

void TMain::OperationProgress(int position, int total)
{
    if (position != -1 && total != -1) {
        if (LMDProgress1->maximum() != total)
            LMDProgress1->setRange(0, total);
        LMDProgress1->setValue(position);
    }
    QCoreApplication::processEvents();
    if (FAbortRequested)
        throw EAbortOp("Operation Aborted");
}

std::string TMain::DetectedHint() const
{
    if (FProgrammer && FProject && FProject->Device &&
        FProject->Device->HasFeature(FProgrammer->Modes(), FeatureOldAT90S))
        return OldAT90SHint;
    return DetectedDeviceHint;
}

void TMain::EndOpDetected(const std::string& signature)
{
    EndOp("ISP Initialized; Detected Device: " + SignatureToName(signature) + " with Signature: " + signature,
          DetectedHint());
}

void TMain::ResetButtonClick()
{
    if (FBusy) {
        if (FPrompts->YesNo("Are you sure you want to cancel the operation?"))
            FAbortRequested = true;
        return;
    }
    // The button is the Abort while the window is busy, so the command's
    // wrapper leaves it alone: a reset holds the window itself.
    HoldForCommand(true);
    const auto release = qScopeGuard([this] { HoldForCommand(false); });
    StartOp("Reset: Resetting ISP", {});
    if (!FProgrammer)
        throw EISPException("No programmer has been created: choose a programmer type under Hardware");
    FProgrammer->Disconnect();
    UsbSerials[0].clear();  // the USB driver looks for its programmer afresh
    FProgrammer->Connect();
    std::string signature = FProgrammer->DetectDevice();
    EndOpDetected(signature);
}

void TMain::Timer1Timer()
{
    if (!FStatusText.empty() && FStatusText[0] == '2') {
        FBlinkOn = !FBlinkOn;
        StatusPanel0->update();
    }
}

bool TMain::Blinking() const
{
    return Timer1->isActive() && !FStatusText.empty() && FStatusText[0] == '2';
}

void TMain::ClearStatus1Click()
{
    ListBox1->clear();
    Timer1->stop();
    SetStatusMessage({}, 0, {});
}

void TMain::SaveStatus1Click()
{
    QString name = FPrompts->SaveFileName("Save Status", "status.log", "Log file (*.log)", "log");
    if (name.isEmpty())
        return;
    QByteArray text;
    for (int i = 0; i < ListBox1->count(); ++i)
        text += ListBox1->item(i)->text().toUtf8() + '\n';
    try {
        SaveFileWhole(name.toStdString(), std::string_view(text.constData(), static_cast<size_t>(text.size())));
    } catch (const ESaveError& e) {
        throw std::runtime_error("Cannot write the status log to " + name.toStdString() + ": " + e.Cause());
    }
}

void TMain::StatusSheetShow()
{
    // A user who scrolled up to read comes back to the same place; only a
    // log that follows its end shows its newest line.
    if (ListBox1->count() > 0 && ListBox1->FollowsNewest()) {
        ListBox1->setCurrentRow(ListBox1->count() - 1);
        ListBox1->scrollToItem(ListBox1->currentItem());
    }
}

void TMain::ViewFlashExecute()
{
    if (PageControl->isTabEnabled(PageControl->indexOf(FlashTab)))
        PageControl->setCurrentWidget(FlashTab);
}

void TMain::ViewEEPROMExecute()
{
    if (PageControl->isTabEnabled(PageControl->indexOf(EEPROMTab)))
        PageControl->setCurrentWidget(EEPROMTab);
}

void TMain::ViewStatusExecute()
{
    if (PageControl->isTabEnabled(PageControl->indexOf(StatusSheet)))
        PageControl->setCurrentWidget(StatusSheet);
}

std::string TMain::HintText() const
{
    return HintLabel->text().toStdString();
}

std::vector<std::string> TMain::StatusLog() const
{
    std::vector<std::string> lines;
    for (int i = 0; i < ListBox1->count(); ++i)
        lines.push_back(ListBox1->item(i)->text().toStdString());
    return lines;
}

QString TMain::ResetCaption() const
{
    return ResetIt->text();
}

// ---------------------------------------------------------------- exception handler

void TMain::RunGuarded(const std::function<void()>& command)
{
    ++FCommandDepth;
    try {
        command();
    } catch (...) {
        AppException(std::current_exception());
    }
    if (--FCommandDepth == 0) {
        FOfferAsked.clear();
        // A command may have changed a buffer or a project setting: the
        // title's marks follow.
        UpdateTitle();
        // A command that cleared a buffer, or filled it with test data, ends
        // with a line that says so (an error line stays in view).
        if (FImageFiles)
            FImageFiles->ShowBufferNotes(StatusColourOf(FStatusText) == TStatusColour::Red);
        if (FCloseDeferred) {
            FCloseDeferred = false;
            FSwitchAccepted = false;
            FPendingSwitch.reset();
            QTimer::singleShot(0, this, &QWidget::close);
        } else if (DeviceSwitchPending()) {
            // The command and its operation have unwound: nothing uses the
            // old programmer object or the old images any more.
            QTimer::singleShot(0, this, &TMain::RunAcceptedSwitch);
        }
    }
}

void TMain::AppException(std::exception_ptr error)
{
    try {
        // (A failed auto-program run has rolled its serial number back
        // before its failure arrives here.)
        RESET->setEnabled(true);
        SetBusy(false);
        TErrorLine line = ErrorLineFor(error);
        if (line.FollowUp == TErrorFollowUp::Silent) {
            EndOp({}, {});  // a cancelled dialog: out of the busy state, nothing shown
            return;
        }
        // A failure of a class the program does not know gets the standard
        // error box; the pop-up warning would only repeat it.
        const bool errorBox = line.FollowUp == TErrorFollowUp::ErrorBox;
        if (errorBox)
            FPrompts->ErrorBox(Q(BoxText(line.Message)));
        EndFailedOp(line.Text, line.Hint, !errorBox && Toggle(TViewToggle::PopUpWarnings));
        if (line.FollowUp == TErrorFollowUp::FirmwareQuestion &&
            FPrompts->OkCancel("Firmware Update Required",
                               "Your ISP requires a firmware update to continue, please click OK to start the update "
                               "wizard")) {
            try {
                FirmwareUpdate1Click();
            } catch (const EFirmwareMisMatch&) {
                FPrompts->Stop("Firmware Update Required",
                               "Firmware update failed. Due to a software version mismatch. Please re-install the ISP "
                               "software or contact Zarvo Support for advice.");
            } catch (...) {
                AppException(std::current_exception());
            }
        }
    } catch (const std::exception& e) {
        qCritical("Error while reporting an error: %s", e.what());
    } catch (...) {
        qCritical("Unknown error while reporting an error");
    }
}

void TMain::FirmwareUpdate1Click()
{
    FHelp->FirmwareUpdate1Click();
}

void TMain::ProgrammerOptionsExecute()
{
    if (!FProgrammer || !FProgrammer->OptionsAvailable)
        return;
    StartOp("Changing ISP Options", {});
    try {
        FProgrammer->ShowOptions();
    } catch (const EAbort&) {
        FailOp("Options Cancelled", {});
        return;
    } catch (...) {
        // OK was pressed and the driver has stored the values before its
        // reconnection or detection failed: they are kept all the same.
        StoreSettingsNow(false);
        throw;
    }
    // The driver has put the confirmed values into the store.
    StoreSettingsNow(false);
    EndOpDetected(FProgrammer->ReadSignature());
}

void TMain::ProgrammerStatusExecute()
{
    if (!FProgrammer || !FProgrammer->StatusAvailable)
        return;
    StartOp("Status: Retrieving Status", {});
    // The report names the program's own version, as the About box does.
    FProgrammer->ShowStatus(FHelp->FI().FileVersion);
    EndOp("Status: Operation Complete", {});
}

// ---------------------------------------------------------------- start-up

void TMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FStartUpPosted) {
        // The real start-up runs from the event loop once the window is painted.
        FStartUpPosted = true;
        QMetaObject::invokeMethod(this, [this] { RunGuarded([this] { StartUp(); }); }, Qt::QueuedConnection);
    }
}

std::optional<TNamedProject> TMain::NamedProject(const std::string& file, bool studio6)
{
    if (studio6) {
        TStudioProject studio;
        std::string error;
        if (!Studio6Project(file, studio, error)) {
            ErrorMessage(error);
            return std::nullopt;
        }
        return TNamedProject{studio.ProjectFile, studio};
    }
    if (IsStudio5Project(file)) {
        const TStudioProject studio = Studio5Project(file);
        return TNamedProject{studio.ProjectFile, studio};
    }
    return TNamedProject{file, {}};
}

namespace {
// Clears a flag when the scope ends, whichever way.
struct TClearOnExit {
    bool& Flag;
    ~TClearOnExit() { Flag = false; }
};
}  // namespace

void TMain::StartUp()
{
    if (FStarted || FClosed)
        return;
    FStarted = true;
    struct TFinished {
        TMain* Main;
        ~TFinished()
        {
            Main->FStartUpFinished = true;
            QTimer::singleShot(0, Main, &TMain::RunHeldStart);
        }
    } finished{this};
    FProject = std::make_unique<TZarvoProject>();
    // A damaged settings file gives no settings: said once, here; the next
    // save keeps it beside the new one.
    const std::vector<TRegistrySection> environment = ReadSettingsTarget(EnvironmentKey, false);
    FSettings->LoadSettings(EnvironmentKey, false, SettingKindEnvironment, environment);
    FEnvironmentLoaded = true;
    for (const TRegistrySection& section : environment)
        if (!section.Damaged.empty())
            AppendStatusLog(section.Damaged);
    FProjectCommands->RestoreSerialNumber();

    // Empty when it cannot be read back: a relative name is then refused.
    const std::string startFolder = ReadCurrentFolder().Path;
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    TCommandLine commandLine = ParseCommandLine(FArguments, startFolder, programDir);
    TProjectLookup project;
    if (!commandLine.Empty())
        project = FindCommandLineProject(commandLine.Project, startFolder, programDir);

    std::string firstType;
    if (HardwareCount() > 0) {
        THardware entry;
        GetHardwareEntry(0, entry);
        firstType = entry.Name;
    }
    std::string hardware = NormalizeHardwareName(
        SettingToText(FSettings->ReadSetting("ENVIRONMENT", "LASTHARDWARE", TSettingValue(firstType))));
    int typeIndex = IndexOfHardware(hardware);
    const TDevice* firstDevice = DeviceList->FirstForModes(typeIndex >= 0 ? HardwareModes(typeIndex) : 0);
    std::string device = SettingToText(
        FSettings->ReadSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(firstDevice ? firstDevice->Name : "")));

    TClearOnExit clearDefer{FDeferHardware};
    if (!commandLine.Empty()) {
        if (commandLine.HasEquals) {
            FDeferHardware = FileExists(project.Path);
            if (!FDeferHardware)
                FPrompts->Message(Q("Error in Project Load Syntax." + commandLine.Project +
                                    "\rAVRStudio:Have you built project\ror check command line syntax "));
        } else {
            FDeferHardware = commandLine.Studio6;
        }
    }
    SwitchToDevice(device, hardware);
    FDeferHardware = false;

    // With a project on the command line its load detects the chip and says
    // what it found; the start names no chip of its own.
    if (commandLine.Empty())
        EndOpDetected(!FProgrammer->PresetSignature.empty() ? FProgrammer->PresetSignature
                                                            : FProgrammer->DetectDevice());
    else
        EndOp({}, {});
    if (Toggle(TViewToggle::LatencyWarning))
        ShowPrompt(*FLatencyDLG);

    if (!commandLine.Empty()) {
        const std::string file = CommandLineProjectFile(commandLine, project);
        const std::optional<TNamedProject> named = NamedProject(file, commandLine.Studio6);
        if (!named) {
            close();
            QCoreApplication::quit();
            return;
        }
        StartOp("Loading Workspace", {});
        if (FProjectCommands->ReplaceProject(*named, "the project " + file,
                                             [this](const std::string& loaded) { LoadProjectFile(loaded); })) {
            FProgrammer->SaveSettings();
            EndOp("Workspace loaded successfully", {});
        }
    }
}

std::string TMain::CommandLineProjectFile(const TCommandLine& commandLine, TProjectLookup lookup)
{
    if (commandLine.Studio6)
        return lookup.Path;
    // The path is used exactly as found: file names are case-sensitive here.
    if (const std::string problem = CommandLineProjectProblem(lookup); !problem.empty())
        throw EISPException(problem);
    return lookup.Path;
}

void TMain::LoadProjectFile(const std::string& fileName)
{
    FProjectCommands->LoadProjectFile(fileName);
}

void TMain::SaveProjectFile(const std::string& fileName)
{
    FProjectCommands->SaveProjectFile(fileName);
}

bool TMain::WarningYesNo(const std::string& text)
{
    return AskYesNo(text);
}

bool TMain::AskYesNo(const std::string& text)
{
    // A step of an auto-program run finds the answer given before the run
    // reached the target.
    if (FAutoProgramming && FProjectCommands && FProjectCommands->AnsweredInRun(text))
        return true;
    QString shown = Q(text);
    shown.replace('\r', '\n');
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool yes = FPrompts->YesNo(shown);
    QApplication::restoreOverrideCursor();
    return yes;
}

void TMain::SwitchDeviceDeferred(const std::string& device, const std::string& hardware)
{
    // Copies: a caller may pass the programmer's own name, and the switch
    // replaces the programmer.
    const std::string deviceName = device, hardwareName = hardware;
    FDeferHardware = true;
    TClearOnExit clearDefer{FDeferHardware};
    SwitchToDevice(deviceName, hardwareName);
}

void TMain::ReloadFlashExecute()
{
    Replacing(true, false, "Reload Flash", [this] { FImageFiles->ReloadFlashExecute(); })();
}

std::function<void()> TMain::Replacing(bool flash, bool eeprom, const std::string& command, std::function<void()> run)
{
    return [this, flash, eeprom, command, run = std::move(run)] {
        if (AskToSaveEdits(flash, eeprom, command))
            run();
    };
}

void TMain::ErrorMessage(const std::string& text)
{
    FPrompts->ErrorBox(Q(BoxText(text)));
}

std::optional<TFileDialogAnswer> TMain::AskFileName(const TFileDialogRequest& request)
{
    return ShowImageFileDialog(this, request);
}

void TMain::ActivationRequested(const QString& folder, const QString& argument)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (!argument.isEmpty()) {
        // Never swap an image or a project under a running operation: the
        // request waits until the operation (or the start-up) has ended. A
        // later request replaces one still waiting: the newest build counts.
        FHeldStart = TLaterStart{folder.toStdString(), argument.toStdString()};
        QTimer::singleShot(0, this, &TMain::RunHeldStart);
    }
}

void TMain::RunHeldStart()
{
    if (!FHeldStart || FBusy || !FStartUpFinished || FClosed || !FProject)
        return;
    if (FCommandDepth > 0 || QApplication::activeModalWidget()) {
        // A command or a box is waiting for the user: not in its middle.
        QTimer::singleShot(200, this, &TMain::RunHeldStart);
        return;
    }
    const TLaterStart start = *FHeldStart;
    FHeldStart.reset();
    RunGuarded([&] { OpenLaterStartProject(start.Folder, start.Argument); });
}

void TMain::OpenLaterStartProject(const std::string& folder, const std::string& argument)
{
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    const TCommandLine commandLine = ParseCommandLine({argument}, folder, programDir);
    const std::string file =
        CommandLineProjectFile(commandLine, FindCommandLineProject(commandLine.Project, folder, programDir));
    // An IDE project is converted in memory: nothing is written before the
    // questions are answered.
    const std::optional<TNamedProject> named = NamedProject(file, commandLine.Studio6);
    if (!named)
        return;
    // The project the window holds, as it was loaded: the IDE has built
    // its Flash and EEPROM files again. (The EEPROM half of an ELF file
    // goes with its Flash half, which says why it is not reloaded.)
    if (FProjectCommands->HoldsProject(*named)) {
        ReloadFlashExecute();
        if (!FImageFiles->ElfDerived(true))
            Replacing(false, true, "Reload EEPROM", [this] { FImageFiles->ReloadEEPROMExecute(); })();
        return;
    }
    FProjectCommands->ReplaceProject(*named, "the project " + named->File);
}

bool TMain::ReplaceProject(const TProjectReplacement& replacement)
{
    return FProjectCommands->ReplaceProject(replacement);
}

bool TMain::AskBeforeDeviceSwitch(bool buffers)
{
    // A switch asked for under a run waits for the run's end, and is asked
    // about then (SwitchAsAsked).
    if (FAutoProgramming)
        return true;
    return (!buffers || AskToSaveEdits(true, true, "the device switch")) &&
           FProjectCommands->AskToSaveProject("the device switch");
}

void TMain::ConfigurationTaken(const std::string& keyPath)
{
    if (FProjectCommands)
        FProjectCommands->ConfigurationTaken(keyPath);
}

void TMain::SetProjectFileName(const std::string& fileName)
{
    FProjectFileName = fileName;
    if (FProjectCommands)
        FProjectCommands->ProjectNamed(fileName);
}

bool TMain::RunReported(const std::function<void()>& command)
{
    bool done = false;
    RunGuarded([&] {
        command();
        done = true;
    });
    return done;
}

// ---------------------------------------------------------------- device and programmer

void TMain::SwitchToDevice(const std::string& deviceNameArg, const std::string& hardwareNameArg)
{
    // Copies: a caller may pass the programmer's own name, which goes with
    // the programmer below.
    const std::string deviceName = deviceNameArg;
    const std::string hardwareName = hardwareNameArg;
    // Nothing replaces the programmer or the device under a running
    // auto-program run, which holds both: the switch waits until the run
    // has unwound, and the run stops here.
    if (FAutoProgramming) {
        FPendingSwitch = TPendingSwitch{deviceName, hardwareName, FDeferHardware};
        throw EISPException("Auto Program: stopped - the device changes to the " + deviceName +
                            " once the run has ended");
    }
    StartOp("Attempting to switch to Device:" + deviceName + " Hardware:" + hardwareName, {});
    // A switch to the device already selected (the programmer opened anew)
    // keeps the bits the fuse editor shows: the project's, or the user's.
    // (The same programmer type: the same modes, so the same editor.)
    const TDevice* deviceBefore =
        FProgrammer && (hardwareName.empty() || hardwareName == FProgrammer->Name) ? FProject->Device : nullptr;
    std::vector<std::pair<TFuseByte, std::string>> shownBits;
    if (FFuseForm && deviceBefore)
        for (TFuseByte which : {TFuseByte::Low, TFuseByte::High, TFuseByte::Extended, TFuseByte::Lock})
            shownBits.emplace_back(which, FFuseForm->FuseBits(which));
    ReleaseFuseEditor();

    std::exception_ptr disconnectError;
    if (!hardwareName.empty() || !FProgrammer) {
        if (FProgrammer) {
            if (FProgrammer->Name != hardwareName) {
                try {
                    FProgrammer->ReleaseHardware();
                } catch (...) {
                }
            } else if (!FDeferHardware) {
                try {
                    FProgrammer->Disconnect();
                } catch (...) {
                    disconnectError = std::current_exception();
                }
            }
            FProgrammer.reset();
        }
        const auto [index, name] = ChooseHardware(hardwareName);
        std::unique_ptr<TISPProgrammer> programmer = CreateProgrammer(index);
        programmer->SetName(name);
        FSettings->WriteSetting("ENVIRONMENT", "LASTHARDWARE", TSettingValue(name), SettingKindEnvironment);
        programmer->SetSettings(FSettings.get());
        FProgrammer = std::move(programmer);

        uint8_t modes = HardwareModes(index);
        DeviceSelector->clear();
        for (const std::string& device : DeviceList->NamesForModes(modes))
            DeviceSelector->addItem(Q(device));
        HardwareSelector->clear();
        for (const std::string& type : ListHardware())
            HardwareSelector->addItem(Q(type));
    }
    if (disconnectError)
        std::rethrow_exception(disconnectError);

    uint8_t modes = FProgrammer->Modes();
    const TDevice* device = DeviceList->FindByName(deviceName, modes);
    if (!device)
        device = DeviceList->FirstForModes(modes);
    if (!device)
        throw EISPException("No device of the device table can be programmed with " + FProgrammer->Name);
    FProject->SelectDevice(device);
    FImageFiles->BuffersCleared();
    FProgrammer->SetDevice(device);
    FProgrammer->LoadSettings();
    DockFuseEditor(*device, modes);
    if (device == deviceBefore)
        for (const auto& [which, bits] : shownBits)
            if (!bits.empty())
                FFuseForm->SetFuseBits(which, bits);
    FProgrammer->SetOnProgress([this](int position, int total) { OperationProgress(position, total); });

    bool hasFlash = device->FlashSize >= 1;
    bool hasEEPROM = device->EEPROMSize >= 1;
    int eepromIndex = PageControl->indexOf(EEPROMTab);
    PageControl->setTabEnabled(eepromIndex, hasEEPROM);
    PageControl->setTabVisible(eepromIndex, hasEEPROM);
    int flashIndex = PageControl->indexOf(FlashTab);
    PageControl->setTabEnabled(flashIndex, hasFlash);
    PageControl->setTabVisible(flashIndex, hasFlash);
    EEPROMViewer->SetData(hasEEPROM ? &FProject->EEPROM : nullptr);
    FlashViewer->SetData(hasFlash ? &FProject->Flash : nullptr);
    PageControl->setCurrentWidget(FlashTab);
    FlashTabShow();  // the images are new: the caption follows them
    HardwareSelector->setCurrentIndex(HardwareSelector->findText(Q(FProgrammer->Name)));
    DeviceSelector->setCurrentIndex(DeviceSelector->findText(Q(device->Name)));

    if (device->HasFeature(modes, FeatureOldAT90S)) {
        SpeedIndex = 1;
        SetStatusMessage({}, skBusy, OldAT90SHint);
    }
    FHelp->DeviceSelected(device->Name);  // the two board entries' reset delay
    FProgrammer->SaveSettings();  // so that the two values above reach the store
    if (!FDeferHardware) {
        FProgrammer->Connect();
        FProgrammer->DetectDevice();
    }
}

std::string TMain::SignatureToName(const std::string& signature)
{
    // The exact signature: a part of one (or of two joined ones) names no device.
    const TDevice* device = DeviceList->FindBySignature(signature);
    return device ? device->Name : "Unknown";
}

void TMain::ShowFileInCaption(const std::string& text)
{
    FCaptionFile = text;
    UpdateTitle();
}

void TMain::UpdateTitle()
{
    std::string text = FCaptionFile;
    if (FProject)
        text = TUnsavedEdits::Title(FCaptionFile, FEdits.Unsaved(TUnsavedEdits::Flash),
                                    FEdits.Unsaved(TUnsavedEdits::EEPROM),
                                    FProjectCommands ? FProjectCommands->ProjectMark() : std::string());
    const QString title = text.empty() ? QString("QUELTA") : Q("QUELTA - " + text);
    if (windowTitle() != title)
        setWindowTitle(title);
}

void TMain::FlashTabShow()
{
    if (FProject)
        ShowFileInCaption(FImageFiles->CaptionText(false));
}

void TMain::EEPROMTabShow()
{
    if (FProject)
        ShowFileInCaption(FImageFiles->CaptionText(true));
}

void TMain::RefreshCaption()
{
    PageControl->currentWidget() == EEPROMTab ? EEPROMTabShow() : FlashTabShow();
}

void TMain::BufferHoldsTestData(bool eeprom)
{
    FImageFiles->BufferHoldsTestData(eeprom);
}

void TMain::BufferRestored(bool eeprom)
{
    FEdits.Restored(eeprom ? TUnsavedEdits::EEPROM : TUnsavedEdits::Flash);
    FImageFiles->BufferRestored(eeprom);
}

void TMain::BufferReplaced(bool eeprom)
{
    FEdits.Ended(eeprom ? TUnsavedEdits::EEPROM : TUnsavedEdits::Flash);
    UpdateTitle();
}

void TMain::Copydevicelisttoclipboard1Click()
{
    if (!FProgrammer)
        return;
    QString text;
    for (const std::string& name : DeviceList->NamesForModes(FProgrammer->Modes()))
        text += Q(name) + '\n';
    QGuiApplication::clipboard()->setText(text);
}

// ---------------------------------------------------------------- different-device prompt

void TMain::DifferentDeviceAccepted()
{
    FSwitchAccepted = true;
    if (FCommandDepth == 0)
        QTimer::singleShot(0, this, &TMain::RunAcceptedSwitch);
    // Otherwise RunGuarded posts it when the command has ended.
}

void TMain::RunAcceptedSwitch()
{
    if (!DeviceSwitchPending() || FCommandDepth > 0 || FBusy || FClosed)
        return;
    if (FPendingSwitch) {
        // One switch at a time: the end of this one posts the next.
        const TPendingSwitch asked = *FPendingSwitch;
        FPendingSwitch.reset();
        if (FProgrammer && FProject)
            RunGuarded([&] { SwitchAsAsked(asked); });
        return;
    }
    FSwitchAccepted = false;
    if (!FProgrammer || !FProject)
        return;
    RunGuarded([this] { SwitchToOfferedDevice(); });
}

void TMain::SwitchAsAsked(const TPendingSwitch& asked)
{
    if (!AskBeforeDeviceSwitch(true)) {
        FailOp("Device switch to " + asked.Device + " cancelled - the window keeps its edits", {});
        return;
    }
    if (asked.DeferHardware) {
        SwitchDeviceDeferred(asked.Device, asked.Hardware);
        EndOp("Device Changed to " + asked.Device, {});
    } else {
        SwitchToDevice(asked.Device, asked.Hardware);
        EndOpDetected(FProgrammer->DetectDevice());
    }
}

void TMain::SwitchToOfferedDevice()
{
    // The target is asked again: it may have been changed since the question.
    std::string signature = FProgrammer->ReadSignature();
    if (signature == "FFFFFF" || signature == "010203")
        return;
    std::string name = SignatureToName(signature);
    // A signature no device has would select an arbitrary device.
    if (name == "Unknown")
        return;
    std::string firstType;
    if (HardwareCount() > 0) {
        THardware entry;
        GetHardwareEntry(0, entry);
        firstType = entry.Name;
    }
    std::string hardware = NormalizeHardwareName(
        SettingToText(FSettings->ReadSetting("ENVIRONMENT", "LASTHARDWARE", TSettingValue(firstType))));
    if (!AskBeforeDeviceSwitch(true)) {
        FailOp("Device switch to " + name + " cancelled - the window keeps its edits", {});
        return;
    }
    SwitchToDevice(name, hardware);
    // The device now selected decides the hint, as after every detection:
    // an old device gets its latency hint here too.
    EndOp("ISP Initialized; Detected Device: " + name + " with Signature: " + signature, DetectedHint());
}

// ---------------------------------------------------------------- memory operations

bool TMain::FlashUsable() const
{
    return FProgrammer && FProject && FProject->Device && FProject->Device->FlashSize >= 1;
}

bool TMain::EEPROMUsable() const
{
    return FProgrammer && FProject && FProject->Device && FProject->Device->EEPROMSize >= 1;
}

void TMain::ShowFlashViewer()
{
    FlashViewer->Repaint();
    ViewFlashExecute();
    RefreshCaption();
}

void TMain::ShowEEPROMViewer()
{
    EEPROMViewer->Repaint();
    ViewEEPROMExecute();
    RefreshCaption();
}

void TMain::ForgetVerifyMarks(bool flash, bool eeprom)
{
    // A buffer whose load failed keeps its marks: they say what it holds.
    using TState = TImageFiles::TBufferState;
    if (flash && FImageFiles->BufferState(false) != TState::LoadFailed)
        FProject->Flash.ClearVerifyMarks();
    if (eeprom && FImageFiles->BufferState(true) != TState::LoadFailed)
        FProject->EEPROM.ClearVerifyMarks();
    FlashViewer->Repaint();
    EEPROMViewer->Repaint();
}

void TMain::DeviceEraseExecute()
{
    if (!FProgrammer)
        return;
    StartOp("Erase: Erasing Device", {});
    // The erased chip holds neither image: what a verify marked is history.
    if (FProject)
        ForgetVerifyMarks(true, true);
    FProgrammer->EraseDevice();
    EndOp("Erase: Complete", " ");
}

void TMain::ProgramFlashExecute()
{
    if (!FlashUsable())
        return;
    if (FProject->Flash.AllBlank()) {
        FailOp("Flash Buffer is Empty", "The flash buffer contains all FFh values and this is the default state of an "
                                        "erased AVR");
        return;
    }
    if (!FImageFiles->ConfirmProgram(false))
        return;
    ForgetVerifyMarks(true, false);
    RunMemoryCommand("Flash: Programming", &TMain::ShowFlashViewer, [this] { FProgrammer->ProgramFlash(FProject->Flash); },
                     "Flash: Programming Complete", " ");
}

void TMain::RunMemoryCommand(const std::string& busy, void (TMain::*show)(), const std::function<void()>& call,
                             const std::string& done, const std::string& hint)
{
    StartProgressOp(busy);
    {
        const auto repaint = qScopeGuard([this, show] { (this->*show)(); });
        call();
    }
    EndOp(done, hint);
}

void TMain::ReadFlashExecute()
{
    if (FlashUsable())
        RunMemoryCommand("Flash: Reading", &TMain::ShowFlashViewer,
                         [this] {
                             // A read that fails leaves the buffer as it was.
                             FProgrammer->ReadFlash(FProject->Flash);
                             FImageFiles->BufferReadFromChip(false);
                         },
                         "Flash: Read Complete", " ");
}

void TMain::VerifyFlashExecute()
{
    if (!FlashUsable() || !FImageFiles->ConfirmVerify(false))
        return;
    ForgetVerifyMarks(true, false);
    RunMemoryCommand("Flash: Verifying", &TMain::ShowFlashViewer,
                     [this] { FProgrammer->VerifyFlash(FProject->Flash, true); },
                     "Flash: Verify Complete" + FImageFiles->VerifiedNote(false), " ");
}

void TMain::Flash19Click()
{
    if (!FlashUsable() || !FImageFiles->ConfirmVerify(false))
        return;
    ForgetVerifyMarks(true, false);
    RunMemoryCommand("Flash: Full Verifying", &TMain::ShowFlashViewer,
                     [this] { FProgrammer->VerifyFlash(FProject->Flash, true); },
                     "Flash: Full Verify Complete" + FImageFiles->VerifiedNote(false), {});
}

void TMain::ProgramEEPROMExecute()
{
    if (!EEPROMUsable() || !FImageFiles->ConfirmProgram(true))
        return;
    ForgetVerifyMarks(false, true);
    // Unlike the other commands, the viewer comes to the front only when the write worked.
    StartProgressOp("EEPROM: Programming");
    FProgrammer->ProgramEEPROM(FProject->EEPROM);
    ShowEEPROMViewer();
    EndOp("EEPROM: Programming Complete", " ");
}

void TMain::ReadEEPROMExecute()
{
    if (EEPROMUsable())
        RunMemoryCommand("EEPROM: Reading", &TMain::ShowEEPROMViewer,
                         [this] {
                             // Read into a cleared copy: a read that fails
                             // leaves the buffer as it was.
                             THexList chip = FProject->EEPROM;
                             chip.Clear();
                             FProgrammer->ReadEEPROM(chip);
                             EEPROMViewer->ClearData();
                             FProject->EEPROM = std::move(chip);
                             FImageFiles->BufferReadFromChip(true);
                         },
                         "EEPROM: Read Complete", " ");
}

void TMain::VerifyeepromExecute()
{
    if (!EEPROMUsable() || !FImageFiles->ConfirmVerify(true))
        return;
    ForgetVerifyMarks(false, true);
    RunMemoryCommand("EEPROM: Verifying", &TMain::ShowEEPROMViewer,
                     [this] { FProgrammer->VerifyEEPROM(FProject->EEPROM, true); },
                     "EEPROM: Verify Complete" + FImageFiles->VerifiedNote(true), " ");
}

void TMain::EEPROM18Click()
{
    if (!EEPROMUsable() || !FImageFiles->ConfirmVerify(true))
        return;
    ForgetVerifyMarks(false, true);
    RunMemoryCommand("EEPROM: Full Verifying", &TMain::ShowEEPROMViewer,
                     [this] { FProgrammer->VerifyEEPROM(FProject->EEPROM, true); },
                     "EEPROM: Full Verify Complete" + FImageFiles->VerifiedNote(true), {});
}

void TMain::DeviceRunExecute()
{
    if (!FProgrammer)
        throw EISPException("No programmer has been created: choose a programmer type under Hardware");
    StartOp("Putting target in run mode", {});
    FProgrammer->RunTarget();
    EndOp("Run Mode: Operation Complete", " ");
}

// ---------------------------------------------------------------- closing

void TMain::FileExitExecute()
{
    if (FBusy) {
        FPrompts->Message(CantExitWhileBusy);
        return;
    }
    close();
}

void TMain::EndWithoutQuestions()
{
    if (FBusy)
        FAbortRequested = true;
    if (FEndRequested)
        return;
    FEndRequested = true;
    // Every dialog or question open now or coming up before the window has
    // closed (an aborted operation's error box, say) is answered as its
    // Cancel (or No) does.
    auto cancelDialogs = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
                dialog->reject();
    };
    cancelDialogs();
    auto* sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, cancelDialogs);
    sweep->start(50);
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMain::closeEvent(QCloseEvent* event)
{
    if (FClosed) {
        event->accept();
        return;
    }
    if (FBusy && FEndRequested) {
        // Ended from outside: the running operation is aborted and the
        // window closes once it has unwound.
        FAbortRequested = true;
        FCloseDeferred = true;
        if (FCommandDepth == 0)
            QTimer::singleShot(50, this, &QWidget::close);
        event->ignore();
        return;
    }
    if (FBusy) {
        FPrompts->Message(QString(CantExitWhileBusy) + "\n\rClick Abort then exit");
        event->ignore();
        return;
    }
    if (FCommandDepth > 0) {
        // A command (or the start-up) is between two of its steps and still
        // needs the programmer and the project: close once it has returned.
        FCloseDeferred = true;
        event->ignore();
        return;
    }
    if (!FEndRequested && !(AskToSaveEdits(true, true, {}) && FProjectCommands->AskToSaveProject({}))) {
        event->ignore();
        return;
    }
    FClosed = true;
    try {
        SaveEnvironment();
    } catch (...) {
        FPrompts->ErrorBox(Q(BoxText(ErrorLineFor(std::current_exception()).Text)));
    }
    event->accept();
}

void TMain::SaveEnvironmentSettings()
{
    // Before the start-up has loaded them, a save would erase the stored ones.
    if (!FSettings || !FEnvironmentLoaded)
        throw EISPException("The environment settings are not loaded yet");
    FSettings->SaveSettings(EnvironmentKey, false, SettingKindEnvironment);
}

bool TMain::SaveImage(TUnsavedEdits::TImage which)
{
    const bool saved =
        which == TUnsavedEdits::Flash ? FImageFiles->SaveFlashExecute() : FImageFiles->SaveEEPROMExecute();
    if (saved) {
        FEdits.Ended(which);
        RefreshCaption();
    }
    return saved;
}

bool TMain::AskToSaveEdits(bool flash, bool eeprom, const std::string& command)
{
    if (!FProject)
        return true;
    for (auto which : {TUnsavedEdits::Flash, TUnsavedEdits::EEPROM}) {
        if (!(which == TUnsavedEdits::Flash ? flash : eeprom) || !FEdits.Unsaved(which))
            continue;
        switch (FPrompts->SaveDiscardCancel(Q(TUnsavedEdits::Question(which, command)))) {
        case TSaveAnswer::Discard: continue;
        case TSaveAnswer::Cancel: return false;
        case TSaveAnswer::Save: {
            bool saved = false;
            RunGuarded([&] { saved = SaveImage(which); });
            if (!saved)
                return false;
        }
        }
    }
    return true;
}

void TMain::SaveEnvironment()
{
    std::exception_ptr firstError;
    auto attempt = [&firstError](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    };
    // The settings are saved before the hardware is touched, so that a
    // programmer that fails to let go cannot lose them. Nothing is saved when
    // the environment was never loaded: that would erase the stored one.
    // The two saves of the exit are one to the user: a setting changed here
    // and in the settings file is asked about once, and the answer goes for
    // the second save too.
    std::optional<bool> answered;
    const TSaveQuestion ask = FSettings ? FSettings->OnSaveQuestion : TSaveQuestion();
    if (FSettings)
        FSettings->OnSaveQuestion = [&answered, ask](const std::string& question) {
            if (!answered)
                answered = ask && ask(question);
            return *answered;
        };
    const auto restoreQuestion = qScopeGuard([this, ask] {
        if (FSettings)
            FSettings->OnSaveQuestion = ask;
    });
    bool saved = false;
    if (FSettings && FEnvironmentLoaded) {
        if (FProject && FProject->Device)
            attempt([&] {
                FSettings->WriteSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(FProject->Device->Name),
                                        SettingKindEnvironment);
            });
        if (FProgrammer) {
            attempt([&] {
                FSettings->WriteSetting("ENVIRONMENT", "LASTHARDWARE", TSettingValue(FProgrammer->Name),
                                        SettingKindEnvironment);
                FSettings->WriteSetting("ENVIRONMENT", "ECRregister",
                                        TSettingValue(std::to_string(FProgrammer->ECRValue)), SettingKindEnvironment);
            });
            attempt([&] { FProgrammer->SaveSettings(); });
        }
        attempt([&] {
            FSettings->SaveSettings(EnvironmentKey, false, SettingKindEnvironment);
            saved = true;
        });
    }
    if (FProgrammer) {
        std::exception_ptr before = firstError;
        attempt([&] { FProgrammer->LeaveProgMode(); });
        attempt([&] { FProgrammer->RestoreECR(); });
        attempt([&] { FProgrammer->Disconnect(); });
        // Disconnect stores the driver's settings once more.
        if (saved && firstError == before)
            attempt([&] { FSettings->SaveSettings(EnvironmentKey, false, SettingKindEnvironment); });
    }
    FProgrammer.reset();
    ReleaseProject();
    if (firstError)
        std::rethrow_exception(firstError);
}

void TMain::ReleaseProject()
{
    // The viewers show the project's images: they let go first.
    FlashViewer->SetData(nullptr);
    EEPROMViewer->SetData(nullptr);
    FProject.reset();
}

void TMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FlashViewer->update();
    EEPROMViewer->update();
}

// ---------------------------------------------------------------- ProgrammerHost

void TMain::AppendStatusLog(const std::string& line)
{
    if (FQuietFuseWrites)
        return;
    if (FBusy && FFirstMismatch.empty() && IsVerifyMismatchLine(line))
        FFirstMismatch = line;
    ListBox1->AddLine(line, LogNoteColour(line));
}

void TMain::ViewReadMe()
{
    FHelp->ViewReadMeExecute();
}

void TMain::ProcessMessages()
{
    QCoreApplication::processEvents();
}

bool TMain::Toggle(TViewToggle toggle)
{
    QAction* action = FToggles[static_cast<int>(toggle)];
    return action ? action->isChecked() : DefaultToggleValue(toggle);
}

void TMain::SetToggle(TViewToggle toggle, bool checked)
{
    if (QAction* action = FToggles[static_cast<int>(toggle)])
        action->setChecked(checked);
}

bool TMain::MsgDlgDontAsk()
{
    return FMsgDlg->MsgDlgDontAsk->isChecked();
}

void TMain::SetMsgDlgDontAsk(bool checked)
{
    FMsgDlg->MsgDlgDontAsk->setChecked(checked);
}

void TMain::ShowPrompt(QDialog& dialog)
{
    // The boxes that switch a prompt off show what the View toggles say now.
    SetMsgDlgDontAsk(!Toggle(TViewToggle::SignatureCheck));
    FLatencyDLG->MsgDlgDontAsk->setChecked(!Toggle(TViewToggle::LatencyWarning));
    FspeedDlg1->CheckBox1->setChecked(!Toggle(TViewToggle::ShowSpeedMessage));
    FspeedDlg1->CheckBox2->setChecked(!Toggle(TViewToggle::AutoSpeedSetting));
    // A question inside an operation gets the normal pointer, not the hourglass.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const std::vector<bool> before = ToggleValues();
    FPrompts->ShowModal(dialog);
    QApplication::restoreOverrideCursor();
    // A ticked "Dont Ask Again" is kept at once, not only at exit.
    if (ToggleValues() != before) {
        try {
            StoreSettingsNow(true);
        } catch (const std::exception& e) {
            // The question may come in the middle of an operation: that goes
            // on, and the choice is saved again at exit.
            AppendStatusLog(std::string("Settings not saved: ") + e.what());
        }
    }
}

std::vector<bool> TMain::ToggleValues()
{
    std::vector<bool> values;
    for (int i = 0; i < static_cast<int>(std::size(FToggles)); ++i)
        values.push_back(Toggle(static_cast<TViewToggle>(i)));
    return values;
}

void TMain::StoreSettingsNow(bool programmerSettings)
{
    if (!FSettings || !FEnvironmentLoaded)
        return;
    if (programmerSettings && FProgrammer)
        FProgrammer->SaveSettings();
    FSettings->SaveSettings(EnvironmentKey, false, SettingKindEnvironment);
}

void TMain::ShowDifferentDevicePrompt(const std::string& message)
{
    // One command may detect the target more than once (a device switch, then
    // the start-up's own detection): the user is asked once per command.
    if (FCommandDepth > 0 && message == FOfferAsked)
        return;
    if (FCommandDepth > 0)
        FOfferAsked = message;
    FMsgDlg->SetMessage(message);
    ShowPrompt(*FMsgDlg);
}

void TMain::ShowSpeedPrompt(const std::string& message)
{
    FspeedDlg1->Label1->setText(Q(message));
    ShowPrompt(*FspeedDlg1);
}

void TMain::ShowMessage(const std::string& text)
{
    FPrompts->Message(Q(text));
}

void TMain::UsbConnectionClear()
{
    USBconnection->clear();
}

void TMain::UsbConnectionAdd(const std::string& item)
{
    USBconnection->addItem(Q(item));
}

int TMain::UsbConnectionCount()
{
    return USBconnection->count();
}

void TMain::UsbConnectionSelect(int index)
{
    USBconnection->setCurrentIndex(index);
}

std::string TMain::UsbConnectionText()
{
    return USBconnection->currentText().toStdString();
}

// ---------------------------------------------------------------- fuses and lock bits

namespace {
// The fuse operations' view of the window. A quiet frame runs a command as a
// step of another operation, which keeps its own status line.
class TMainFuseFrame : public TFuseOperationsFrame {
public:
    TMainFuseFrame(TMain& main, bool quiet, std::function<bool(const std::string&)> confirm)
        : FMain(main), FQuiet(quiet), FConfirm(std::move(confirm))
    {
    }
    void StartOp(const std::string& msg, const std::string& hint) override
    {
        if (!FQuiet)
            FMain.StartOp(msg, hint);
    }
    void EndOp(const std::string& msg, const std::string& hint) override
    {
        if (!FQuiet)
            FMain.EndOp(msg, hint);
    }
    void ShowFuseTab() override
    {
        if (!FQuiet)
            FMain.ViewFusesExecute();
    }
    bool FuseWarnings() override { return FMain.Toggle(TViewToggle::FuseWarnings); }
    bool Confirm(const std::string& text) override { return FConfirm(text); }

private:
    TMain& FMain;
    bool FQuiet;
    std::function<bool(const std::string&)> FConfirm;
};
}  // namespace

void TMain::CreateFuseCommands(QMenu* program, QMenu* read)
{
    auto rule = [this](bool (*allowed)(const TDevice*, uint8_t)) {
        return [this, allowed] {
            return FProgrammer && FProject && allowed(FProject->Device, FProgrammer->Modes()) && CanOperate();
        };
    };
    auto hint = [](QAction* action, const char* text) {
        action->setStatusTip(text);
        action->setToolTip(text);
    };
    hint(AddCommand(program, "ProgramFuses", "F&uses", TChipAccess::Writes, [this] { ProgramFusesExecute(); },
                    rule(ProgramFusesAllowed)),
         "Program device configuration fuses");
    hint(AddCommand(program, "ProgramLockbits", "Security &Lockbits", TChipAccess::Writes,
                    [this] { ProgramLockBitsExecute(); }, rule(ProgramLockBitsAllowed)),
         "Program devices security fuses");
    hint(AddCommand(read, "ReadFuses", "F&uses", TChipAccess::Reads, [this] { ReadFusesExecute(); },
                    rule(ReadFusesAllowed)),
         "Read fuses");
    AddCommand(read, "ReadLockBits", "Security &Lockbits", TChipAccess::Reads, [this] { ReadLockBitsExecute(); },
               rule(ReadLockBitsAllowed));
}

void TMain::ReleaseFuseEditor()
{
    // Destroyed once the pending events are handled: one of its own
    // handlers may still be on the stack.
    if (FFuseForm) {
        FFuseForm->hide();
        FFuseForm->deleteLater();
    }
    FFuseForm = nullptr;
    if (QWidget* noFuses = FusesHolder->findChild<QWidget*>("NoFuses"))
        noFuses->show();
}

void TMain::DockFuseEditor(const TDevice& device, uint8_t modes)
{
    TFuseFormHost host;
    host.Warn = [this](const std::string& text) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        FPrompts->Message(Q(text));
        QApplication::restoreOverrideCursor();
    };
    host.Confirm = [this](const std::string& text) { return AskYesNo(text); };
    host.ShowModal = [this](QDialog& dialog) {
        FPrompts->ShowModal(dialog);
        return dialog.result() == QDialog::Accepted;
    };
    host.BinaryForm = FeditBinaryForm;
    host.Changed = [this] { UpdateTitle(); };
    TBaseFuseForm* form = CreateFuseForm(device.FuseForm, std::move(host), FusesHolder);
    form->Model().LoadDevice(device, modes);
    FusesHolder->findChild<QWidget*>("NoFuses")->hide();
    FusesHolder->layout()->addWidget(form);
    FFuseForm = form;
    form->show();
}

TFuseEditorAccess* TMain::FuseEditor() const
{
    return FFuseForm.data();
}

TBaseFuseForm* TMain::FuseForm() const
{
    return FFuseForm.data();
}

void TMain::ViewFusesExecute()
{
    PageControl->setCurrentWidget(FusesTab);
}

void TMain::RunFuseOperation(void (*operation)(TFuseOperationsFrame&, const TFuseTarget&))
{
    if (!FProgrammer || !FProject || !FProject->Device)
        throw EISPException("No device selected: choose a device first");
    if (!FFuseForm)
        throw EISPException("No fuse editor for the device " + FProject->Device->Name);
    TMainFuseFrame frame(*this, FQuietFuseWrites, [this](const std::string& text) { return AskYesNo(text); });
    operation(frame, TFuseTarget{*FProgrammer, *FProject->Device, FFuseForm->Model(), FProgrammer->Modes()});
}

std::vector<std::string> TMain::ProgramFusesQuestions()
{
    if (!FProgrammer || !FProject || !FProject->Device || !FFuseForm)
        return {};
    return ::ProgramFusesQuestions(TFuseTarget{*FProgrammer, *FProject->Device, FFuseForm->Model(),
                                               FProgrammer->Modes()},
                                   Toggle(TViewToggle::FuseWarnings));
}

std::string TMain::ProgramLockBitsQuestion()
{
    if (!FProgrammer || !FProject || !FFuseForm || !Toggle(TViewToggle::FuseWarnings) ||
        !ProgramLockBitsAllowed(FProject->Device, FProgrammer->Modes()))
        return {};
    return LockBitsQuestion(FFuseForm->Model());
}

void TMain::ProgramFusesExecute()
{
    RunFuseOperation(&ProgramFuses);
}

void TMain::ProgramFusesQuietly()
{
    FQuietFuseWrites = true;
    auto loud = qScopeGuard([this] { FQuietFuseWrites = false; });
    ProgramFusesExecute();
}

void TMain::ProgramLockBitsExecute()
{
    RunFuseOperation(&ProgramLockBits);
}

void TMain::ReadFusesExecute()
{
    RunFuseOperation(&ReadFuses);
}

void TMain::ReadLockBitsExecute()
{
    RunFuseOperation(&ReadLockBits);
}
