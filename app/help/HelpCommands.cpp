/*
 * Carries out the Help menu commands: the help file, quick start guide and web pages through
 * OpenUrl, the read-me in the status log, the About box and the firmware update. Files are looked
 * for in ProgramFolder, and failures are thrown as EISPException or std::runtime_error to the
 * caller. The firmware update disconnects the programmer and runs the external updater. Afterwards
 * it re-creates the port driver, re-selects the device, reconnects and puts back the flash and
 * EEPROM buffers. ResetDelay is raised while a board entry is selected, and DeviceSelected
 * restores it when another device is picked.
 */
#include "app/help/HelpCommands.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/Project.h"
#include "app/help/AboutBox.h"
#include "app/viewer/hexview2.h"
#include "core/base/ISPDefs.h"
#include "core/base/Settings.h"
#include "core/prog/Hardware.h"
#include "core/prog/ParallelPort.h"
#include "core/prog/SmartParallel.h"
#include "core/process/WinExecAndWait.h"

namespace {

bool IsFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

QUrl FileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

std::string Hex4(uint16_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    // Fills the digits from the last one, shifting four bits at a time, so the result always has
    // four: 0x00F0 gives "00F0".
    for (int i = 3; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = digits[value & 0xF];
    return text;
}

}  // namespace

bool IsBoardEntry(const std::string& deviceName)
{
    return deviceName == "MORVEKM162" || deviceName == "MORVEK8515";
}

THelpCommands::THelpCommands(THelpFrame& frame, QWidget* dialogParent)
    : ProgramFolder(QCoreApplication::applicationDirPath().toStdString()), FFrame(frame)
{
    // Both are replaceable functions. The defaults use the desktop's URL handler and the current
    // keyboard state.
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ShiftHeld = [] { return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier); };
    FAboutDLG = new TAboutBox(dialogParent);
    FAboutDLG->SetDescription("In-system programmer for Atmel AVR microcontrollers with the QUELTA-U USB programmer");
    FAboutDLG->SetCopyright(QString::fromStdString(FFI.LegalCopyright));
}

THelpCommands::~THelpCommands() = default;

std::string THelpCommands::FilePath(const char* name) const
{
    return (std::filesystem::path(ProgramFolder) / name).string();
}

void THelpCommands::Open(const QUrl& url, const std::string& what)
{
    // A false return from OpenUrl becomes an exception naming what was meant to be shown and the
    // URL.
    if (!OpenUrl(url))
        throw EISPException("No program to show " + what + " was found: " + url.toString().toStdString());
}

// ---------------------------------------------------------------- help file, read-me, quick start

void THelpCommands::HelpTopics1Click()
{
    ShowHelpContents();
}

void THelpCommands::ShowHelpContents()
{
    std::string path = FilePath(HelpFile);
    // A missing file is reported before any attempt to open it.
    if (!IsFile(path))
        throw EISPException("The help file " + path + " is not installed");
    Open(FileUrl(path), "the help file");
}

bool THelpCommands::ViewReadMeUpdate() const
{
    return IsFile(FilePath(ReadMeFile));
}

void THelpCommands::ViewReadMeExecute()
{
    FFrame.StartOp("README: Loading File", {});
    // The file is read whole before the log is touched: a failure keeps the log.
    std::string path = FilePath(ReadMeFile);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file \"" + path + "\"");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the '\r' of CRLF line ends, so the log shows no stray characters.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Only bad() means a read error. The fail state at end of file is normal.
    if (in.bad())
        throw std::runtime_error("Cannot read file \"" + path + "\"");
    FFrame.ClearStatusLog();
    for (const std::string& text : lines)
        FFrame.AppendLogText(text);
    FFrame.ViewStatusExecute();
    FFrame.EndOp("README: File Loaded Successfully", {});
}

void THelpCommands::QuickStartGuide1Click()
{
    // The guide is looked for in the current folder, then beside the program.
    std::string path = (std::filesystem::path(QDir::currentPath().toStdString()) / QuickStartFile).string();
    if (!IsFile(path))
        path = FilePath(QuickStartFile);
    if (!IsFile(path))
        throw EISPException(std::string("The quick start guide ") + QuickStartFile +
                            " was found neither in the current folder nor in " + ProgramFolder);
    Open(FileUrl(path), "the quick start guide");
}

// ---------------------------------------------------------------- About

void THelpCommands::About1Click()
{
    FAboutDLG->SetVersion(QString::fromStdString("Version: " + FFI.FileVersion));
    // The link is the ENVIRONMENT home-page setting, or the default address when there is no
    // setting or no settings store.
    FAboutDLG->SetLink(QString::fromStdString(SettingToText(
        ISPSettings ? ISPSettings->ReadSetting("ENVIRONMENT", HomePageKey, TSettingValue(std::string(DefaultHomePage)))
                    : TSettingValue(std::string(DefaultHomePage)))));
    // With Shift held, the support menu is shown instead of the box. The labels are still updated.
    if (ShiftHeld()) {
        FFrame.ShowSupportMenu();
        return;
    }
    FFrame.ShowDialog(*FAboutDLG);
}

// ---------------------------------------------------------------- web pages

void THelpCommands::OpenWebPage(const char* key, const char* defaultAddress)
{
    std::string address = defaultAddress;
    if (ISPSettings)
        address = SettingToText(ISPSettings->ReadSetting("ENVIRONMENT", key, TSettingValue(address)));
    // Only web pages: an address of another kind could open a file or start a program.
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        throw EISPException("The setting " + std::string(key) + " holds no http or https web address: " + address);
    Open(url, "web pages");
}

void THelpCommands::HomePage1Click()
{
    OpenWebPage(HomePageKey, DefaultHomePage);
}

void THelpCommands::Checkforupdate1Click()
{
    OpenWebPage(SupportPageKey, DefaultSupportPage);
}

// ---------------------------------------------------------------- firmware update

bool THelpCommands::FirmwareUpdateUpdate() const
{
    // Offered only with a programmer that can operate now, whose firmware name is known and has a
    // matching "<name>.upd" file beside the program.
    TISPProgrammer* programmer = FFrame.Programmer();
    if (!programmer || !FFrame.CanOperate())
        return false;
    std::string firmware;
    // A programmer that cannot report its firmware name counts as not updatable.
    try {
        firmware = programmer->FirmwareName();
    } catch (const std::exception&) {
        return false;
    }
    return !firmware.empty() && IsFile(FilePath((firmware + ".upd").c_str()));
}

std::vector<std::string> THelpCommands::UpdaterArguments() const
{
    // The updater's path comes first. The expected firmware version is passed as four hex digits.
    return {FilePath(UpdaterFile), "olmrev", Hex4(ExpectedFirmwareVersion)};
}

void THelpCommands::FirmwareUpdate1Click()
{
    std::vector<std::string> updater = UpdaterArguments();
    if (!IsFile(updater[0]))
        throw EISPException("Firmware Update: the firmware updater Halvex is not installed (" + updater[0] +
                            " not found)");
    FFrame.StartOp("Firmware Update: Running Wizard", {});
    // The device switch after the update sizes the images afresh, which
    // clears them: they are kept here and put back.
    std::unique_ptr<THexList> flash, eeprom;
    if (TZarvoProject* project = FFrame.CurrentProject()) {
        flash = std::make_unique<THexList>(project->Flash);
        eeprom = std::make_unique<THexList>(project->EEPROM);
    }
    // Errors are held so the driver, device, connection and buffers are always restored. The error
    // is thrown again at the end.
    std::exception_ptr error;
    bool started = false;
    try {
        if (TISPProgrammer* programmer = FFrame.Programmer())
            programmer->Disconnect();
        // A zero result from WinExecAndWait is taken as "not started".
        started = WinExecAndWait(updater, kShowNormal) != 0;
    } catch (...) {
        error = std::current_exception();
    }

    CreateLPTDriver();
    FFrame.SwitchToSelectedDevice();
    if (TISPProgrammer* programmer = FFrame.Programmer()) {
        try {
            // A failed reconnect here is ignored. The second Connect after a successful update
            // reports its errors.
            programmer->Connect();
        } catch (...) {
        }
    }
    if (TZarvoProject* project = FFrame.CurrentProject(); project && flash) {
        std::string lost;
        for (auto [image, kept, view, name] :
             {std::tuple{&project->Flash, flash.get(), FFrame.FlashView(), "Flash"},
              std::tuple{&project->EEPROM, eeprom.get(), FFrame.EEPROMView(), "EEPROM"}}) {
            // A buffer is put back only when the new device's image has the same size. A
            // differently sized one with data in it is reported as lost, with its file name to
            // reload.
            if (image->Size() == kept->Size()) {
                *image = *kept;
                // The flag is true for EEPROM and false for flash.
                FFrame.BufferRestored(image == &project->EEPROM);
                if (view)
                    view->Repaint();
            } else if (kept->UsedSize() > 0) {
                // Several messages are joined with '\r' into one message.
                lost += std::string(lost.empty() ? "" : "\r") + "The " + name +
                        " buffer was cleared by the device change" +
                        (kept->FileName.empty() ? std::string() : "; reload " + kept->FileName);
            }
        }
        if (!lost.empty())
            FFrame.ShowMessage(lost);
    }
    if (error)
        std::rethrow_exception(error);
    // An updater that did not run has updated nothing: no "Complete" for it.
    if (!started)
        throw EISPException("Firmware Update: the firmware updater " + updater[0] + " could not be started");
    FFrame.EndOp("Firmware Update: Complete", {});

    if (TISPProgrammer* programmer = FFrame.Programmer())
        programmer->Connect();
    TZarvoProject* project = FFrame.CurrentProject();
    AfterUpdateResetDelay(project && project->Device ? project->Device->Name : std::string());
}

void THelpCommands::AfterUpdateResetDelay(const std::string& deviceName)
{
    // A board entry gets the board delay through DeviceSelected. Any other device gets 50.
    if (IsBoardEntry(deviceName))
        DeviceSelected(deviceName);
    else
        ResetDelay = 50;
}

void THelpCommands::DeviceSelected(const std::string& deviceName)
{
    if (IsBoardEntry(deviceName)) {
        // The earlier delay is saved only on entering a board entry, so picking a board twice
        // keeps the saved value. Starting at 50: board gives saved 50 and delay 250, board again
        // keeps saved 50, another device restores 50.
        if (!FBoardDelay) {
            FDelayBefore = ResetDelay;
            FBoardDelay = true;
        }
        ResetDelay = 250;
    } else if (FBoardDelay) {
        ResetDelay = FDelayBefore;
        FBoardDelay = false;
    }
}

void THelpCommands::PIDupdaterClick()
{
    TISPProgrammer* programmer = FFrame.Programmer();
    if (!programmer)
        return;
    bool connected = false;
    try {
        // An EAbstractError while asking counts as "no target connected".
        connected = programmer->TargetConnected();
    } catch (const EAbstractError&) {
    }
    // A connected target is set running before the programmer is disconnected and connected again.
    if (connected)
        programmer->RunTarget();
    programmer->Disconnect();
    programmer->Connect();
}
