#include "core/fuses/FuseOperations.h"

#include "core/base/ISPDefs.h"
#include "core/devices/DeviceObj.h"
#include "core/fuses/FuseModel.h"
#include "core/image/HexText.h"
#include "core/prog/ChipGate.h"
#include "core/prog/Hardware.h"

namespace {

bool Feature(const TFuseTarget& t, uint32_t mask)
{
    return t.Device.HasFeature(t.Modes, mask);
}

void DetectUnlessAutoProgram(const TFuseTarget& t)
{
    if (!t.Programmer.InAutoProgram)
        t.Programmer.DetectDevice();
}

// The fuse bytes Program Fuses writes, in the order it writes them.
struct TFuseWrite {
    TFuseByte Byte;
    uint32_t Feature;
};
constexpr TFuseWrite FuseWrites[] = {
    {TFuseByte::Low, dfLowFuse}, {TFuseByte::High, dfHighFuse}, {TFuseByte::Extended, dfExtendedFuse}};

// What a No to the question about a dangerous bit left out of the write.
std::string DeclinedNote(char letter)
{
    switch (letter) {
    case 'D': return "RSTDISBL left unprogrammed as answered";
    case 'k': return "DWEN left unprogrammed as answered";
    case 'K': return "SPIEN left programmed as answered";
    default: return std::string("fuse bit ") + letter + " left in its safe state as answered";
    }
}

// The clock-source question, empty when the chosen clock source is safe;
// Reason gets what is wrong with it.
std::string ClockQuestion(const TFuseTarget& t, std::string* reason = nullptr)
{
    const std::string reserved = t.Editor.ReservedClockChoice();
    if (reserved.empty())
        return {};
    const std::string what = "the clock source \"" + reserved + "\" is " +
                             (IsReservedChoice(reserved) ? "reserved for" : "not a clock source of") + " the " +
                             t.Device.Name;
    if (reason)
        *reason = what;
    return "T" + what.substr(1) + ": the device may not run with it.\n\nProgram the fuses with this clock source anyway?";
}

}  // namespace

std::string LockBitsQuestion(const TFuseEditorModel& editor)
{
    const std::string& layout = editor.Layout(TFuseByte::Lock);
    const std::string bits = editor.Bits(TFuseByte::Lock);
    bool lb1 = false, lb2 = false;
    for (size_t i = 0; i < layout.size() && i < bits.size(); ++i)
        if (bits[i] == '0') {
            lb1 = lb1 || layout[i] == 'T';
            lb2 = lb2 || layout[i] == 'U';
        }
    if (!lb1 && !lb2)
        return {};
    const std::string mode = lb1 && lb2 ? "Mode 3 (No Further Reads or Writes)"
                             : lb1      ? "Mode 2 (No Further Writes)"
                                        : "LB2 alone (not a lock mode)";
    const std::string refused = lb1 && !lb2 ? "programming" : "reading and programming";
    return "Are you sure you want to program the Lockbits in " + mode + "?\n\nThe device will refuse any further " +
           refused + " of its Flash, EEPROM and fuses until a Chip Erase, which erases its Flash and EEPROM as "
           "well.\nClick No to program nothing";
}

std::vector<std::string> ProgramFusesQuestions(const TFuseTarget& t, bool fuseWarnings)
{
    std::vector<std::string> questions;
    if (std::string clock = ClockQuestion(t); !clock.empty())
        questions.push_back(clock);
    if (fuseWarnings)
        for (const TFuseWrite& write : FuseWrites)
            if (Feature(t, write.Feature))
                for (const TFuseQuestion& question : t.Editor.Questions(write.Byte))
                    questions.push_back(question.Text);
    return questions;
}

void ProgramFuses(TFuseOperationsFrame& frame, const TFuseTarget& t)
{
    frame.StartOp("Programming: Fuses", {});
    std::string reason;
    const std::string clock = ClockQuestion(t, &reason);
    if (!clock.empty() && !frame.Confirm(clock))
        throw EISPException("Fuses: Not Programmed - " + reason);
    // Every question is answered before the first byte is sent; a No leaves
    // the bit in its safe state, and the closing line says so.
    std::vector<std::string> declined;
    if (frame.FuseWarnings())
        for (const TFuseWrite& write : FuseWrites)
            if (Feature(t, write.Feature))
                for (const TFuseQuestion& question : t.Editor.Questions(write.Byte))
                    if (!frame.Confirm(question.Text)) {
                        t.Editor.Decline(question.Letter);
                        declined.push_back(DeclinedNote(question.Letter));
                    }
    // The chip gate, once for the three bytes (inside a run, the run passed it).
    TChipScope chip(t.Programmer);
    chip.Pass();
    std::string s;
    for (const TFuseWrite& write : FuseWrites) {
        if (!Feature(t, write.Feature))
            continue;
        const std::string b = t.Editor.Bits(write.Byte);
        switch (write.Byte) {
        case TFuseByte::High:
            t.Programmer.ProgramHighFuse(BinStrToByte(b));
            s += " HighFuses=" + b;
            break;
        case TFuseByte::Extended:
            t.Programmer.ProgramFuse(BinStrToByte(b), true);
            s += " ExtFuses=" + b;
            break;
        default:
            t.Programmer.ProgramFuse(BinStrToByte(b), false);
            s += " Fuses=" + b;
            break;
        }
    }
    if (!t.Programmer.InAutoProgram)
        t.Programmer.ReinitTarget();
    for (const std::string& note : declined)
        s += " - " + note;
    frame.EndOp("Fuses: Programmed - " + s, " ");
}

void ProgramLockBits(TFuseOperationsFrame& frame, const TFuseTarget& t)
{
    if (!Feature(t, dfLockBitsProgrammable))
        return;
    frame.StartOp("Programming: Lockbits", {});
    if (frame.FuseWarnings()) {
        const std::string question = LockBitsQuestion(t.Editor);
        if (!question.empty() && !frame.Confirm(question))
            throw EISPException("Lockbits: Not Programmed - the lock mode was not confirmed");
    }
    TChipScope chip(t.Programmer);
    chip.Pass();
    uint8_t lock = t.Editor.LockByte();
    t.Programmer.ProgramLockBits(lock);
    frame.EndOp("Lockbits: Programming Complete - Lockbits=" + ByteToBinStr(lock), " ");
}

void ReadFuses(TFuseOperationsFrame& frame, const TFuseTarget& t)
{
    frame.StartOp("Fuses: Reading", {});
    std::string s = " ";
    DetectUnlessAutoProgram(t);
    // A byte the editor has no layout for is reported but not shown.
    auto show = [&t](TFuseByte which, const std::string& b) {
        if (t.Editor.Has(which))
            t.Editor.ApplyBits(which, b);
    };
    if (Feature(t, dfLowFuseReadable)) {
        std::string b = ByteToBinStr(t.Programmer.ReadFuse(false));
        show(TFuseByte::Low, b);
        s += "Low=" + b + " ";
    }
    if (Feature(t, dfHighFuse)) {
        std::string b = ByteToBinStr(t.Programmer.ReadHighFuse());
        show(TFuseByte::High, b);
        s += "High=" + b + " ";
    }
    if (Feature(t, dfExtendedFuse)) {
        std::string b = ByteToBinStr(t.Programmer.ReadFuse(true));
        show(TFuseByte::Extended, b);
        s += "Ext=" + b + " ";
    }
    frame.ShowFuseTab();
    frame.EndOp("Fuses: Read Complete" + s, " ");
}

void ReadLockBits(TFuseOperationsFrame& frame, const TFuseTarget& t)
{
    frame.StartOp("Lockbits: Reading", {});
    std::string s;
    if (Feature(t, dfLockBitsReadable)) {
        DetectUnlessAutoProgram(t);
        std::string b = ByteToBinStr(t.Programmer.ReadLockBits());
        const TDeviceOptions* options = t.Device.OptionsForModes(t.Modes);
        t.Editor.ApplyLockBits(b, options && options->LockBits ? options->LockBits->ReadLayout : std::string());
        s = "- Lockbits=" + b;
    }
    frame.EndOp("Lockbits: Read Complete" + s, " ");
    frame.ShowFuseTab();
}

bool ProgramFusesAllowed(const TDevice* device, uint8_t modes)
{
    return device && device->HasFeature(modes, dfLowFuse);
}

bool ProgramLockBitsAllowed(const TDevice* device, uint8_t modes)
{
    return device && device->HasFeature(modes, dfLockBitsProgrammable);
}

bool ReadFusesAllowed(const TDevice* device, uint8_t modes)
{
    return device && device->HasFeature(modes, dfLowFuseReadable);
}

bool ReadLockBitsAllowed(const TDevice* device, uint8_t modes)
{
    return device && device->HasFeature(modes, dfLockBitsReadable);
}
