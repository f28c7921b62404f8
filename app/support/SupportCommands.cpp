/*
 * Handles the support menu: filling the Flash and EEPROM buffers with random or paged test data, a
 * self-test on the chip, the Z command and a USB summary. Commands that talk to the programmer
 * first call NeedProgrammer, which throws unless a programmer and a project with a device exist.
 * The self-test runs its stages in order: it erases, verifies the blank chip, then programs and
 * verifies paged, random and repeated patterns. It reports each stage through StartOp and EndOp
 * and stops at the first failed stage of the first two.
 */
#include "app/support/SupportCommands.h"

#include "app/Project.h"
#include "app/viewer/hexview2.h"
#include "core/base/ISPDefs.h"
#include "core/prog/ChipGate.h"
#include "core/prog/Hardware.h"
#include "core/prog/SmartParallel.h"

#include <algorithm>

namespace {
const char* const NoProgrammer = "No programmer has been created: choose a programmer type under Hardware";
}

TISPProgrammer& TSupportCommands::NeedProgrammer() const
{
    TISPProgrammer* programmer = FFrame.Programmer();
    TZarvoProject* project = FFrame.CurrentProject();
    // A project without a device counts as missing too, since the commands need its page and flash
    // sizes.
    if (!programmer || !project || !project->Device)
        throw EISPException(NoProgrammer);
    return *programmer;
}

void TSupportCommands::RandomData1Click()
{
    TZarvoProject* project = FFrame.CurrentProject();
    // The EEPROM is included in the unsaved-edits question only when an EEPROM view is open,
    // matching FillRandom.
    if (project && FFrame.AskToSaveEdits(true, FFrame.EEPROMView() != nullptr, "Random Data"))
        FillRandom(*project);
}

void TSupportCommands::FillRandom(TZarvoProject& project)
{
    FBytes.FillAll(project.Flash);
    FFrame.BufferHoldsTestData(false);
    if (THexWindow* view = FFrame.FlashView())
        view->Repaint();
    // The EEPROM is filled only while its view is open; BufferHoldsTestData gets false after the
    // Flash fill and true after the EEPROM fill.
    if (FFrame.EEPROMView()) {
        FBytes.FillAll(project.EEPROM);
        FFrame.BufferHoldsTestData(true);
    }
}

void TSupportCommands::PagedTestFile1Click()
{
    TZarvoProject* project = FFrame.CurrentProject();
    if (project && project->Device && FFrame.AskToSaveEdits(true, false, "Generate Paged Test File"))
        FillPaged(*project);
}

void TSupportCommands::FillPaged(TZarvoProject& project)
{
    PagedTestPattern(project.Flash, project.Device->FlashPageSize, project.Device->FlashSize);
    FFrame.BufferHoldsTestData(false);
    if (THexWindow* view = FFrame.FlashView())
        view->Repaint();
}

void TSupportCommands::FillWithXPagesofData1Click()
{
    std::optional<std::string> text = FFrame.AskText(FillCaption, FillPrompt);
    if (!text)
        return;
    // Non-numeric input is reported before the project is checked.
    std::optional<int64_t> entered = ParseDecimal(*text);
    if (!entered) {
        FFrame.ErrorMessage(NotANumber);
        return;
    }
    TZarvoProject* project = FFrame.CurrentProject();
    if (!project || !project->Device)
        return;
    const TDevice& device = *project->Device;
    // FillByteCount turns the entered page count into bytes for this device; the first argument of
    // AskToSaveEdits is whether any Flash bytes will be written.
    const auto count = FillByteCount(*entered, device.FlashPageSize, device.FlashSize);
    if (!FFrame.AskToSaveEdits(count > 0, FFrame.EEPROMView() != nullptr, "Fill With X Pages of Data"))
        return;
    FBytes.Fill(project->Flash, count);
    // A zero count fills nothing, so the Flash is not marked as test data.
    if (count > 0)
        FFrame.BufferHoldsTestData(false);
    if (THexWindow* view = FFrame.FlashView())
        view->Repaint();
    if (FFrame.EEPROMView()) {
        FBytes.FillAll(project->EEPROM);
        FFrame.BufferHoldsTestData(true);
    }
}

bool TSupportCommands::Verified(THexList& image, void (TISPProgrammer::*verify)(THexList&, bool), bool standalone)
{
    try {
        (NeedProgrammer().*verify)(image, standalone);
        return true;
    } catch (const EVerifyError&) {
        return false;
    } catch (const EISPException&) {
        // The USB programmer reports a verify difference as a programmer
        // error; the bytes it marked failed tell it from a lost target.
        if (InvalidBytes(image) > 0)
            return false;
        throw;
    }
}

void TSupportCommands::StageFailed(const std::string& text)
{
    FFrame.ErrorMessage(text);
    // Closes the current operation before the status line shows the error.
    FFrame.EndOp({}, {});
    FFrame.SetStatusMessage(text, skError, {});
}

void TSupportCommands::Programming1Click()
{
    // Checked before the confirmation, so a missing programmer throws without any dialog.
    TISPProgrammer& programmer = NeedProgrammer();
    if (!FFrame.WarningYesNo(SelfTestQuestion) || !FFrame.AskToSaveEdits(true, true, "the self-test"))
        return;
    TZarvoProject& project = *FFrame.CurrentProject();
    THexList& flash = project.Flash;
    THexList& eeprom = project.EEPROM;
    auto clearStatus = [](THexList& image) {
        for (int a = 0; a < image.Size(); ++a)
            image.SetStatus(a, ps_normal);
    };

    FFrame.StartOp("Prep1: Clearing Flash & Erasing Device", {});
    // The chip gate once for the whole test, before the buffer is cleared:
    // another chip is written nothing and the buffer stays.
    TChipScope chip(programmer);
    chip.Pass();
    // Clears through the open Flash view, else the buffer directly.
    if (THexWindow* view = FFrame.FlashView())
        view->ClearData();
    else
        flash.Clear();
    FFrame.BufferHoldsTestData(false);
    programmer.EraseDevice();
    FFrame.EndOp("Prep1: Complete", {});

    FFrame.StartOp("Test1: Verifying Flash is empty", {});
    // Standalone verify against the cleared buffer; a difference here means the erase failed and
    // the later stages would be meaningless.
    if (!Verified(flash, &TISPProgrammer::VerifyFlash, true)) {
        StageFailed("Test1: Failed - Device would not erase, cannot continue");
        return;
    }

    FFrame.StartOp("Prep2: Paged Test File", {});
    FillPaged(project);
    FFrame.EndOp("Prep2: Complete", {});

    FFrame.StartOp("Test2: Programming Paged Test File", {});
    programmer.ProgramFlash(flash);
    if (!Verified(flash, &TISPProgrammer::VerifyFlash, false)) {
        StageFailed("Test2: Failed - Verification of Page File failed");
        return;
    }

    // Programs and verifies one image; a verify difference counts the
    // pattern and its invalid bytes.
    struct TCount {
        int Failed = 0;
        int Invalid = 0;
    };
    auto writeAndVerify = [&](bool toEEPROM, TCount& count) {
        THexList& image = toEEPROM ? eeprom : flash;
        // Every byte's status is reset first, so InvalidBytes counts only the marks of this
        // verify.
        clearStatus(image);
        toEEPROM ? programmer.ProgramEEPROM(image) : programmer.ProgramFlash(image);
        if (!Verified(image, toEEPROM ? &TISPProgrammer::VerifyEEPROM : &TISPProgrammer::VerifyFlash, false)) {
            ++count.Failed;
            count.Invalid += InvalidBytes(image);
        }
    };
    auto patterns = [](const TCount& count) {
        return std::to_string(count.Failed) + " patterns failed, total of " + std::to_string(count.Invalid) +
               " bytes of invalid data";
    };
    auto invalid = [](const TCount& count) {
        return "total of " + std::to_string(count.Invalid) + " bytes of invalid data";
    };

    TCount flashPatterns;
    FFrame.StartOp("Prep3: Testing flash with 10 different random files", {});
    for (int n = 0; n < 10; ++n) {
        // Erased before each pattern so every random image is written to a blank Flash.
        programmer.EraseDevice();
        FillRandom(project);
        writeAndVerify(false, flashPatterns);
    }
    FFrame.EndOp("Prep3: Complete - " + patterns(flashPatterns), {});

    TCount flashAgain;
    FFrame.StartOp("Prep4: Testing flash with data at start and end of flash", {});
    programmer.EraseDevice();
    writeAndVerify(false, flashAgain);
    FFrame.EndOp("Prep4: Complete - " + invalid(flashAgain), {});

    TCount eepromPatterns;
    FFrame.StartOp("Prep5: Testing EEPROM with 10 different random files", {});
    for (int n = 0; n < 10; ++n) {
        FillRandom(project);
        writeAndVerify(true, eepromPatterns);
    }
    FFrame.EndOp("Prep5: Complete - " + patterns(eepromPatterns), {});

    TCount eepromAgain;
    FFrame.StartOp("Prep6: Testing EEPROM with data at start and end of flash", {});
    programmer.EraseDevice();
    writeAndVerify(true, eepromAgain);
    FFrame.EndOp("Prep6: Complete - " + invalid(eepromAgain), {});

    int failed = 0;
    FFrame.StartOp("Prep7: Testing fuse writes with 500 tries", {});
    // Only verify failures are counted; any other exception ends the test.
    for (int n = 0; n < FuseTries; ++n) {
        try {
            FFrame.ProgramFusesQuietly();
        } catch (const EVerifyError&) {
            ++failed;
        }
    }
    FFrame.EndOp("Prep7: Complete - " + std::to_string(failed) + " tries failed", {});
}

void TSupportCommands::NewZcommand1Click()
{
    TISPProgrammer& programmer = NeedProgrammer();
    try {
        // A programmer without a Z command raises EAbstractError, which becomes a message naming
        // the programmer.
        programmer.ZCommand();
    } catch (const EAbstractError&) {
        throw EISPException("New 'Z' command: the programmer " + programmer.Name + " has no Z command");
    }
}

void TSupportCommands::USBconfig1Click()
{
    TISPProgrammer& programmer = NeedProgrammer();
    std::string serial = FFrame.UsbConnectionText();
    // Lines are joined with "\r"; an empty connection text is shown as "none found".
    FFrame.ShowMessage("USB configuration of " + programmer.Name + "\rProgrammer: " +
                       (serial.empty() ? std::string("none found") : serial) +
                       "\rUSB latency: " + std::to_string(UsbLatency) + " ms");
}
