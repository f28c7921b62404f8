#include "core/prog/ChipGate.h"

#include "core/base/ISPDefs.h"
#include "core/devices/DeviceObj.h"
#include "core/prog/Hardware.h"
#include "core/prog/Host.h"

void CheckDetectedChip(const TISPProgrammer& programmer, const std::string& signature)
{
    const TDevice* device = programmer.Device;
    if (!device)
        throw EISPException("No device selected - nothing was written", programmer.Name);
    // An empty signature: a locked old device of the kind selected, which
    // answers 00 01 02 until it is erased.
    if (signature.empty() || device->HasSignature(signature))
        return;
    ProgrammerHost& host = Main();
    const std::string name = host.SignatureToName(signature);
    if (name != "Unknown") {
        // The user switched the check off: another known device goes on.
        if (host.MsgDlgDontAsk())
            return;
        throw EISPException(name + " detected instead of " + device->Name + " - nothing was written", programmer.Name,
                            "Select the detected device and try again");
    }
    // Sizes, pages and fuse layouts of no known device: never written.
    throw EISPException("Unknown device signature " + signature + " - nothing was written", programmer.Name,
                        "Disable Auto Speed Set in Setup and - Slow down Programmer in Setup");
}

void PassChipGate(TISPProgrammer& programmer)
{
    CheckDetectedChip(programmer, programmer.DetectDevice());
}

void TISPProgrammer::RequireCheckedChip()
{
    if (FChipChecked)
        return;
    PassChipGate(*this);
    // Outside a scope every write passes the gate again.
    FChipChecked = FChipScopes > 0;
}

TChipScope::TChipScope(TISPProgrammer& programmer) : FProgrammer(programmer)
{
    ++FProgrammer.FChipScopes;
}

TChipScope::~TChipScope()
{
    if (--FProgrammer.FChipScopes == 0)
        FProgrammer.FChipChecked = false;
}

void TChipScope::Pass()
{
    FProgrammer.RequireCheckedChip();
}
