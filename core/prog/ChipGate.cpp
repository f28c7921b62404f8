#include "core/prog/ChipGate.h"

#include "core/base/ISPDefs.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/Hardware.h"
#include "core/prog/Host.h"

namespace {

// The refusal of a chip that is not the selected device; Outcome ends the
// line ("nothing was written", or what a re-detection stopped).
void RefuseOtherChip(const TISPProgrammer& programmer, const TDevice& device, const std::string& signature,
                     const std::string& outcome)
{
    ProgrammerHost& host = Main();
    const std::string name = host.SignatureToName(signature);
    if (name != "Unknown") {
        // The user switched the check off: another known device goes on.
        if (host.MsgDlgDontAsk())
            return;
        throw EISPException(name + " detected instead of " + device.Name + " - " + outcome, programmer.Name,
                            "Select the detected device and try again");
    }
    // Sizes, pages and fuse layouts of no known device: never written.
    throw EISPException("Unknown device signature " + signature + " - " + outcome, programmer.Name,
                        "Disable Auto Speed Set in Setup and - Slow down Programmer in Setup");
}

const TDevice& SelectedDevice(const TISPProgrammer& programmer)
{
    if (!programmer.Device)
        throw EISPException("No device selected - nothing was written", programmer.Name);
    return *programmer.Device;
}

}  // namespace

void CheckDetectedChip(const TISPProgrammer& programmer, const std::string& signature, TChipWrite write)
{
    const TDevice& device = SelectedDevice(programmer);
    // An empty signature: a locked old device, which answers 00 01 02 until
    // it is erased. Nothing tells which device it is, so only the erase
    // goes; what is written after it is checked against the signature then.
    if (signature.empty()) {
        if (write == TChipWrite::Erase)
            return;
        throw EISPException("The chip reads 00 01 02 (locked) - erase it first; nothing was written", programmer.Name,
                            "Erase the device: its signature is checked before anything else is written");
    }
    if (!device.HasSignature(signature))
        RefuseOtherChip(programmer, device, signature, "nothing was written");
}

void PassChipGate(TISPProgrammer& programmer, TChipWrite write)
{
    CheckDetectedChip(programmer, programmer.DetectDevice(), write);
}

bool TISPProgrammer::RequireCheckedChip(TChipWrite write)
{
    if (FChipPass == TChipPass::Passed)
        return false;
    if (FChipPass == TChipPass::LockedUntilErase) {
        // Found locked in this scope and not erased since: the erase goes
        // on that detection, and the write after it detects again.
        if (write == TChipWrite::Erase) {
            FChipPass = TChipPass::None;
            return false;
        }
        CheckDetectedChip(*this, {}, write);
    }
    const std::string signature = DetectDevice();
    CheckDetectedChip(*this, signature, write);
    // Outside a scope every write passes the gate again; an erase of a
    // locked chip passes once.
    if (FChipScopes > 0 && !signature.empty())
        FChipPass = TChipPass::Passed;
    return true;
}

void TISPProgrammer::ChipDetected(const std::string& signature)
{
    // Nothing in the scope relies on an earlier detection.
    if (FChipPass == TChipPass::None)
        return;
    FChipPass = TChipPass::None;
    if (signature.empty()) {
        // Locked since (or still): an erase may go, nothing else.
        FChipPass = TChipPass::LockedUntilErase;
        return;
    }
    const TDevice& device = SelectedDevice(*this);
    if (!device.HasSignature(signature))
        RefuseOtherChip(*this, device, signature, "nothing more was written");
    FChipPass = TChipPass::Passed;
}

TChipScope::TChipScope(TISPProgrammer& programmer) : FProgrammer(programmer)
{
    ++FProgrammer.FChipScopes;
}

TChipScope::~TChipScope()
{
    if (--FProgrammer.FChipScopes == 0)
        FProgrammer.FChipPass = TISPProgrammer::TChipPass::None;
}

void TChipScope::Pass()
{
    TISPProgrammer& programmer = FProgrammer;
    if (programmer.FChipPass != TISPProgrammer::TChipPass::None)
        return;
    const std::string signature = programmer.DetectDevice();
    if (signature.empty()) {
        // Which device is locked nobody can tell: the scope's erase may go
        // (and the write after it compares the signature), no other write.
        SelectedDevice(programmer);
        programmer.FChipPass = TISPProgrammer::TChipPass::LockedUntilErase;
        return;
    }
    CheckDetectedChip(programmer, signature);
    programmer.FChipPass = TISPProgrammer::TChipPass::Passed;
}
