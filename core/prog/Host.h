// What the programmer drivers use of the main window. The main window
// implements ProgrammerHost and installs itself; tests install a recording
// fake. Without an installed host the drivers talk to a silent default one
// (toggles at their design values, prompts answered without showing anything).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TNelvarTimer;

// Kinds of a status message; a message takes a set of them (TStatusKinds).
enum TStatusKind : uint8_t {
    skInfo = 1,  // "0|"
    skBusy = 2,  // "1|"
    skError = 4, // "2|"
};
using TStatusKinds = uint8_t;

// The eight check items of the View menu that the drivers read and store.
enum class TViewToggle {
    PopUpWarnings,       // PopUpWarnings1, key POPUPWARNING, design off
    SignatureCheck,      // SignatureCheck1, key SIGCHECK, design on
    HardwareDiagnostics, // HardwareDiagnostics1, no driver key, design off
    LatencyWarning,      // LatencyWarning1, key USBlatencydlg, design on
    AutoSpeedSetting,    // AutoSpeedSetting1, key AUTOSPEED, design on
    AutoTargetDetect,    // AutoTargetDetect1, key AUTODETECT, design off
    FuseWarnings,        // FuseWarnings1, key FUSEWARNING, design on
    ShowSpeedMessage,    // ShowSpeedMessage1, key SHOWSPEEDCHANGE, design on
};

// The design value of a toggle (what a fresh main window shows).
bool DefaultToggleValue(TViewToggle toggle);

class ProgrammerHost {
public:
    virtual ~ProgrammerHost() = default;

    // Status log (ListBox1): append one line, no status-bar change.
    virtual void AppendStatusLog(const std::string& line) = 0;
    // SetStatusMessage (Msg, Kind, Hint) of the main window.
    virtual void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint) = 0;
    // ViewReadMeExecute: show the read-me text in the status log, first line selected.
    virtual void ViewReadMe() = 0;
    // Let the window system process pending messages (keeps Abort alive).
    virtual void ProcessMessages() = 0;

    // The View toggles.
    virtual bool Toggle(TViewToggle toggle) = 0;
    virtual void SetToggle(TViewToggle toggle, bool checked) = 0;

    // SignatureToName: the device name of a signature, "Unknown" when none.
    virtual std::string SignatureToName(const std::string& signature) = 0;

    // The different-device prompt MsgDlg: its "Dont Ask Again" box and showing
    // it modally with MessageLabel set to message.
    virtual bool MsgDlgDontAsk() = 0;
    virtual void SetMsgDlgDontAsk(bool checked) = 0;
    virtual void ShowDifferentDevicePrompt(const std::string& message) = 0;
    // The speed note speedDlg1, shown modally with Label1 set to message.
    virtual void ShowSpeedPrompt(const std::string& message) = 0;
    // A message box with an OK button (warning or information).
    virtual void ShowMessage(const std::string& text) = 0;

    // The USB programmer list USBconnection.
    virtual void UsbConnectionClear() = 0;
    virtual void UsbConnectionAdd(const std::string& item) = 0;
    virtual int UsbConnectionCount() = 0;
    virtual void UsbConnectionSelect(int index) = 0;
    virtual std::string UsbConnectionText() = 0;

    // FAutoProgramming: an auto-program run is going on. The run sets and
    // clears it; a driver only reads it.
    virtual bool AutoProgramming() = 0;
    // FAbortRequested: the user confirmed Abort.
    virtual bool AbortRequested() = 0;

    // NelvarTimer1: the window's precision-delay component, created with it;
    // null where there is none (the drivers then wait on the clock directly).
    virtual TNelvarTimer* NelvarTimer1() { return nullptr; }
};

// A host that shows nothing: toggles keep their values (starting at their
// design values), the log lines are kept in memory, prompts are not shown.
class SilentHost : public ProgrammerHost {
public:
    SilentHost();
    void AppendStatusLog(const std::string& line) override;
    void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint) override;
    void ViewReadMe() override {}
    void ProcessMessages() override {}
    bool Toggle(TViewToggle toggle) override;
    void SetToggle(TViewToggle toggle, bool checked) override;
    std::string SignatureToName(const std::string& signature) override { return "Unknown"; }
    bool MsgDlgDontAsk() override { return FDontAsk; }
    void SetMsgDlgDontAsk(bool checked) override { FDontAsk = checked; }
    void ShowDifferentDevicePrompt(const std::string& message) override {}
    void ShowSpeedPrompt(const std::string& message) override {}
    void ShowMessage(const std::string& text) override {}
    void UsbConnectionClear() override;
    void UsbConnectionAdd(const std::string& item) override;
    int UsbConnectionCount() override;
    void UsbConnectionSelect(int index) override;
    std::string UsbConnectionText() override;
    bool AutoProgramming() override { return false; }
    bool AbortRequested() override { return false; }

    std::vector<std::string> Log; // the status-log lines and status messages, in order

private:
    bool FToggles[8];
    bool FDontAsk = false;
    std::vector<std::string> FUsbItems;
    int FUsbIndex = -1;
};

// The host the drivers reach: the installed one, else a program-wide SilentHost.
ProgrammerHost& Main();
// Installs the main window's host (not owned); nullptr goes back to the silent one.
void InstallProgrammerHost(ProgrammerHost* host);
