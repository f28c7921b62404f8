// The programmer-driver interface and the registry of programmer types.
//
// Every programmer is a class derived from TISPProgrammer. The main window
// owns one programmer object at a time and reaches the hardware only through
// the virtual operations below, kept in their fixed slot order. Operations a
// class does not implement fail with EAbstractError ("Abstract Error").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/ISPDefs.h"

class TDevice;
class THexList;
class TISPSettings;

// The run time's abstract-call error: an operation no class implements.
class EAbstractError : public Exception {
public:
    EAbstractError() : Exception("Abstract Error") {}
};

// Progress callback (Position, Total). It may raise EAbortOp, which ends the
// running operation where it stands.
using TISPProgressEvent = std::function<void(int Position, int Total)>;

// What an operation that passes the chip gate does to the chip: a chip
// erase is the one write a locked old device (which answers 00 01 02 in
// place of its signature) may take.
enum class TChipWrite { Write, Erase };

class TISPProgrammer {
public:
    // --- fields, in declared order (no reference is owned) ---
    bool SlowTargetAvailable = false;
    bool Aborted = false;
    uint8_t ECRValue = 0;
    bool PowerOutputAvailable = false;
    bool PowerOn = false;
    std::string PresetSignature;
    const TDevice* Device = nullptr;
    TISPProgressEvent OnProgress;
    std::string Name;
    bool OptionsAvailable = false;
    bool StatusAvailable = false;
    TISPSettings* Settings = nullptr;
    bool InAutoProgram = false;

    // --- virtual operations, in slot order ---
    /* 0 */ virtual void SetDevice(const TDevice* device);
    /* 1: Create is the constructor below */
    /* 2 */ virtual void ProgramFlash(THexList& buffer);
    /* 3 */ virtual void ProgramEEPROM(THexList& buffer);
    /* 4 */ virtual void VerifyFlash(THexList& buffer, bool standalone);
    /* 5 */ virtual void VerifyEEPROM(THexList& buffer, bool standalone);
    /* 6 */ virtual void ReadFlash(THexList& buffer);
    /* 7 */ virtual void ReadEEPROM(THexList& buffer);
    /* 8 */ virtual void EraseDevice();
    /* 9 */ virtual std::string ReadSignature();
    /* 10 */ virtual std::string FirmwareName();
    /* 11 */ virtual void ShowOptions();
    /* 12 */ virtual void Reserved12();
    /* 13 */ virtual void ProgramFuse(uint8_t value, bool extended);
    /* 14 */ virtual void ProgramHighFuse(uint8_t value);
    /* 15 */ virtual void Reserved15();
    /* 16 */ virtual void Reserved16();
    /* 17 */ virtual void ProgramLockBits(uint8_t value);
    /* 18 */ virtual uint8_t ReadHighFuse();
    /* 19 */ virtual uint8_t ReadFuse(bool extended);
    /* 20 */ virtual uint8_t ReadLockBits();
    /* 21 */ virtual void RunTarget();
    /* 22 */ virtual bool Connect();
    /* 23 */ virtual void Disconnect();
    /* 24 */ virtual void ReleaseHardware();
    /* 25 */ virtual void ReinitTarget();
    /* 26 */ virtual void LeaveProgMode();
    /* 27 */ virtual void Reserved27();
    /* 28 */ virtual void ReadProgrammerID(std::string& id);
    /* 29 */ virtual void ShowStatus(const std::string& softwareVersion);
    /* 30 */ virtual uint8_t ReadCalibrationByte();
    /* 31 */ virtual std::string ReadCalibrationBytes(int count);
    /* 32 */ virtual void CheckFirmware();
    /* 33 */ virtual void SetSlowTarget(bool value);
    /* 34 */ virtual void LoadSettings();
    /* 35 */ virtual void SaveSettings();
    /* 36 */ virtual void VerifyFailed();
    /* 37 */ virtual void Reserved37();
    /* 38 */ virtual bool TargetConnected();
    /* 39 */ virtual void SaveECR();
    /* 40 */ virtual void RestoreECR();
    /* 41 */ virtual void ProbeECR();
    /* 42 */ virtual void Reserved42();
    /* 43 */ virtual void Reserved43();
    /* 44 */ virtual void Reserved44();
    /* 45 */ virtual void SetSpeed(uint8_t index, bool apply);
    /* 46 */ virtual uint8_t TransferByte(uint8_t value, bool flag);
    /* 47 */ virtual void ZCommand();
    /* 48 */ virtual void Reserved48();
    /* 49 */ virtual std::string DetectDevice();
    /* 50 */ virtual void ReleaseLines();
    /* 51 */ virtual void RestoreLines();

    // Create: Aborted, OptionsAvailable and StatusAvailable false.
    TISPProgrammer() = default;
    // Destroy: clears OnProgress.
    virtual ~TISPProgrammer();
    TISPProgrammer(const TISPProgrammer&) = delete;
    TISPProgrammer& operator=(const TISPProgrammer&) = delete;

    // --- not virtual ---
    // Calls OnProgress when one is assigned; an EAbortOp from it passes on.
    void DoProgress(int position, int total);
    // The mode byte of this object's own programmer type (looked up by Name).
    uint8_t Modes() const;
    void ResetAbort() { Aborted = false; }
    void SetOptionsAvailable(bool value) { OptionsAvailable = value; }
    void SetName(const std::string& value) { Name = value; }
    void SetStatusAvailable(bool value) { StatusAvailable = value; }
    void SetOnProgress(TISPProgressEvent value) { OnProgress = std::move(value); }
    void SetSettings(TISPSettings* value) { Settings = value; }
    // Busy-waits until the performance counter has advanced by more than
    // ticks; lets the window system process pending messages first.
    void WaitCounterTicks(int ticks);

    // --- the chip gate (ChipGate.h) ---
    // Before the first byte an operation writes to the chip: passes the
    // chip gate, unless it was passed in the chip scope open on this object.
    // True when it detected the chip now (which leaves it in programming
    // mode); false when an earlier detection of the scope holds.
    bool RequireCheckedChip(TChipWrite write = TChipWrite::Write);
    // The gate was passed in the chip scope open now.
    bool ChipChecked() const { return FChipPass == TChipPass::Passed; }
    // Every detection of the driver reports its signature here. In a chip
    // scope whose writes rely on an earlier detection, the chip must still
    // be the one that passed: another or an unknown chip is refused (and
    // the scope's pass is gone); a locked old device takes only an erase.
    void ChipDetected(const std::string& signature);

protected:
    // Raises EISPException with this programmer's Name as hardware name.
    [[noreturn]] void Fail(const std::string& message, const std::string& advice = {}) const;

private:
    friend class TChipScope;
    // What the chip scope open now knows of the chip: nothing yet, passed
    // (its writes go on without detecting again), or found locked (an old
    // device answering 00 01 02: an erase may go, and the write after it
    // detects again).
    enum class TChipPass { None, Passed, LockedUntilErase };
    int FChipScopes = 0;
    TChipPass FChipPass = TChipPass::None;
};

using TProgrammerFactory = std::function<std::unique_ptr<TISPProgrammer>()>;

// One entry of the registry of programmer types.
struct THardware {
    bool Visible = false;
    std::string Name; // upper case
    uint8_t Modes = 0;
    TProgrammerFactory Factory;
};

// Appends an entry; Name is stored upper-cased.
void RegisterHardware(const std::string& name, uint8_t modes, TProgrammerFactory factory, bool visible);
// Copies entry index into entry (emptied first); an index outside the
// registry raises EISPException "Internal error: Invalid Hardware Select".
void GetHardwareEntry(int index, THardware& entry);
// Index of the entry named name (compared upper-cased; the last match wins); -1 when none.
int IndexOfHardware(const std::string& name);
// The entry a programmer type name selects: the entry named name (its index,
// name as given) when one is registered, else entry 0 (its index and its
// name). An empty registry raises like GetHardwareEntry.
struct THardwareChoice {
    int Index = 0;
    std::string Name;
};
THardwareChoice ChooseHardware(const std::string& name);
// name when it is registered (compared upper-cased), else the name of entry 0
// (empty when the registry is empty).
void NormalizeHardwareName(const std::string& name, std::string& result);
std::string NormalizeHardwareName(const std::string& name);
// GetHardwareEntry of IndexOfHardware of name (an unknown name raises).
void FindHardware(const std::string& name, THardware& entry);
// Calls the entry's factory and names the new object after the entry.
std::unique_ptr<TISPProgrammer> CreateProgrammer(int index);
// The entry's mode byte (raises like GetHardwareEntry).
uint8_t HardwareModes(int index);
// The names of the visible entries, in registration order.
std::vector<std::string> ListHardware();
// Number of entries (last index + 1).
int HardwareCount();
// Empties the registry (program end; tests).
void ClearHardware();
