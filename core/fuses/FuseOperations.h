// The main window's fuse and lock-bit commands: they move the bytes between
// the fuse editor and the target through the current programmer, with the
// status lines the window shows.
//
// The editor is the only source and the only destination: programming sends
// the bytes the editor shows (after the questions before dangerous bits),
// reading shows the device's bytes in the editor. The program commands pass
// the chip gate (ChipGate.h) before their first byte: another or an unknown
// chip is written nothing. Inside an auto-program run (which passed the gate,
// TISPProgrammer::InAutoProgram) the commands neither detect the device nor
// restart the target. Failures of the programmer raise and end the command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDevice;
class TFuseEditorModel;
class TISPProgrammer;

// What the commands need of the main window.
class TFuseOperationsFrame {
public:
    virtual ~TFuseOperationsFrame() = default;
    virtual void StartOp(const std::string& msg, const std::string& hint) = 0;
    virtual void EndOp(const std::string& msg, const std::string& hint) = 0;
    // Brings the fuse tab to the front.
    virtual void ShowFuseTab() = 0;
    // The View toggle "Fuse Warnings": ask before RSTDISBL, DWEN, SPIEN off
    // and before lock bits that stop the device being read or written.
    virtual bool FuseWarnings() = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Confirm(const std::string& text) = 0;
};

// The device, its programmer and its editor, as one command uses them.
struct TFuseTarget {
    TISPProgrammer& Programmer;
    const TDevice& Device;
    TFuseEditorModel& Editor;
    uint8_t Modes;  // the programmer type's mode byte
};

// "Programming: Fuses" ... "Fuses: Programmed -  Fuses=... HighFuses=... ExtFuses=...",
// followed by " - RSTDISBL left unprogrammed as answered" and the like for
// each bit a No to its question left out. Every question comes before the
// first byte is sent.
void ProgramFuses(TFuseOperationsFrame& frame, const TFuseTarget& target);
// The questions ProgramFuses asks before it sends anything, in its order:
// the clock source when the device does not list it as one, then (with
// "Fuse Warnings" on) each dangerous bit set now. Empty: it asks nothing.
std::vector<std::string> ProgramFusesQuestions(const TFuseTarget& target, bool fuseWarnings);
// "Programming: Lockbits" ... "Lockbits: Programming Complete - Lockbits=...";
// nothing at all when the device's lock bits cannot be programmed. With
// "Fuse Warnings" on, lock bits that stop reading or writing are asked about
// first; a No programs nothing and fails the command ("Lockbits: Not
// Programmed - ...").
void ProgramLockBits(TFuseOperationsFrame& frame, const TFuseTarget& target);
// "Fuses: Reading" ... "Fuses: Read Complete Low=... High=... Ext=... ".
void ReadFuses(TFuseOperationsFrame& frame, const TFuseTarget& target);
// "Lockbits: Reading" ... "Lockbits: Read Complete- Lockbits=...".
void ReadLockBits(TFuseOperationsFrame& frame, const TFuseTarget& target);

// The question before the editor's lock bits are programmed: empty when
// they leave the device readable and writable (LB1 and LB2 unprogrammed).
std::string LockBitsQuestion(const TFuseEditorModel& editor);

// The enabling rules of the four actions (before the window's CanOperate).
bool ProgramFusesAllowed(const TDevice* device, uint8_t modes);
bool ProgramLockBitsAllowed(const TDevice* device, uint8_t modes);
bool ReadFusesAllowed(const TDevice* device, uint8_t modes);
bool ReadLockBitsAllowed(const TDevice* device, uint8_t modes);
