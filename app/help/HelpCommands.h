// The Help menu of the main window: the help file, the read-me text in the
// status log, the quick-start document, the About box (Shift shows the
// Support menu instead), the firmware update through the outside updater,
// and the maker's two web pages.
//
// Menu wiring (action name, caption, short-cut, enabling):
//   HelpTopics1        "Help Topics"        F1    always
//   ViewReadMe         "&Readme"            -     ViewReadMeUpdate
//   QuickStartGuide1   "Quick Start Guide"  -     always
//   FirmwareUpdate     "Firmware Update"    -     FirmwareUpdateUpdate; hidden
//   PIDupdater         "PID Updater"        -     hidden
//   HomePage1          "Zarvo Home Page"    -     always   (submenu "Zarvo Online")
//   Checkforupdate1    "Check for update"   -     always   (submenu "Zarvo Online")
//   About1             "&About"             -     always
//
// Files beside the program (ProgramFolder): the help "ISP.html" (made from
// app/help/ISP.help by the build), "readme.txt", the updater "Halvex" and
// the firmware images "<firmware name>.upd".
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/help/FileVersionInfo.h"

class QDialog;
class QWidget;
class TAboutBox;
class TISPProgrammer;
class TZarvoProject;
class THexWindow;

// What the Help commands need of the main window.
class THelpFrame {
public:
    virtual ~THelpFrame() = default;
    virtual void StartOp(const std::string& msg, const std::string& hint) = 0;
    virtual void EndOp(const std::string& msg, const std::string& hint) = 0;
    virtual bool CanOperate() const = 0;
    // Empties the status log.
    virtual void ClearStatusLog() = 0;
    // Appends a line of text that is no status (the read-me's): it keeps the
    // log's own text colour.
    virtual void AppendLogText(const std::string& line) = 0;
    // Brings the Status tab to the front.
    virtual void ViewStatusExecute() = 0;
    // Makes the hidden Support menu visible for the rest of the run.
    virtual void ShowSupportMenu() = 0;
    // Shows one of the window's dialogs modally.
    virtual void ShowDialog(QDialog& dialog) = 0;
    // A plain box with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual TISPProgrammer* Programmer() const = 0;
    virtual TZarvoProject* CurrentProject() const = 0;
    virtual THexWindow* FlashView() const = 0;
    virtual THexWindow* EEPROMView() const = 0;
    // Switches to the device and programmer type the tool bar shows.
    virtual void SwitchToSelectedDevice() = 0;
    // The image cleared by that switch holds its old contents again.
    virtual void BufferRestored(bool eeprom) { (void)eeprom; }
};

class THelpCommands {
public:
    static constexpr const char* HelpFile = "ISP.html";
    static constexpr const char* ReadMeFile = "readme.txt";
    static constexpr const char* QuickStartFile = "Quick-Start-Guide-QUELTA-U.pdf";
    static constexpr const char* UpdaterFile = "Halvex";
    // Settings (section ENVIRONMENT) with the maker's web addresses.
    static constexpr const char* HomePageKey = "HOMEPAGE";
    static constexpr const char* SupportPageKey = "SUPPORTPAGE";
    static constexpr const char* DefaultHomePage = "https://www.zarvo.example";
    static constexpr const char* DefaultSupportPage = "https://www.zarvo.example/support";

    // dialogParent: the window the About box belongs to.
    THelpCommands(THelpFrame& frame, QWidget* dialogParent);
    ~THelpCommands();

    // The folder of the files beside the program (the program's own folder).
    std::string ProgramFolder;
    // Opens a document or web page with the desktop's program for it.
    std::function<bool(const QUrl&)> OpenUrl;
    // True while Shift is held.
    std::function<bool()> ShiftHeld;

    // --- commands ---
    void HelpTopics1Click();  // also F1: ShowHelpContents
    void ShowHelpContents();
    bool ViewReadMeUpdate() const;
    void ViewReadMeExecute();
    void QuickStartGuide1Click();
    void About1Click();
    bool FirmwareUpdateUpdate() const;
    void FirmwareUpdate1Click();
    void PIDupdaterClick();
    void HomePage1Click();
    void Checkforupdate1Click();

    // The updater's argument vector: the updater, "olmrev" and the expected
    // firmware version as four upper-case hex digits.
    std::vector<std::string> UpdaterArguments() const;

    // The reset delay of the two board entries: 250 ms while one of them is
    // selected; the delay it replaced comes back when another device is
    // selected. Called for every device switch.
    void DeviceSelected(const std::string& deviceName);

    // The program's version block; FileVersion is the build's version.
    const TFileVersionInfo& FI() const { return FFI; }
    TAboutBox* AboutDLG() const { return FAboutDLG; }

private:
    std::string FilePath(const char* name) const;
    void Open(const QUrl& url, const std::string& what);
    void OpenWebPage(const char* key, const char* defaultAddress);
    void AfterUpdateResetDelay(const std::string& deviceName);

    THelpFrame& FFrame;
    TFileVersionInfo FFI;
    TAboutBox* FAboutDLG = nullptr;  // owned by the dialog parent
    bool FBoardDelay = false;         // the 250 ms of a board entry is in force
    uint16_t FDelayBefore = 0;        // the delay it replaced
};

bool IsBoardEntry(const std::string& deviceName);
