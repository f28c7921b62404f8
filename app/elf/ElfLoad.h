// The main window's ELF commands: File > Load > "ELF File..." (ELF1Click) and
// File > Reload > "ReloadElf" (ReloadELFFile1Click, Shift+R, enabled by
// ReloadELFUpdate). An ELF load converts the file (ElfImage.h), checks its
// signature against the selected device (offering to switch), stores its fuse
// and lock bytes as project settings and shows them in the fuse editor, and
// loads its Flash and EEPROM parts into the project's images. The auto-program
// run's "Reload Files" step loads the ELF file again through the image-file
// commands (TImageFiles::ReloadElf).
#pragma once

#include <optional>
#include <string>

#include "app/ImageFiles.h"

class TDevice;
class TFuseEditorAccess;
class TISPProgrammer;
class TISPSettings;

// What the ELF load needs of the main window besides the image-file frame.
class TElfFrame {
public:
    virtual ~TElfFrame() = default;
    virtual TISPSettings* Settings() const = 0;
    virtual TISPProgrammer* Programmer() const = 0;
    // The docked fuse editor; null while there is none.
    virtual TFuseEditorAccess* FuseEditor() const = 0;
    // The device name of a signature, "Unknown" when no device has it.
    virtual std::string SignatureToName(const std::string& signature) = 0;
    // A warning box with Yes and No; "\r" separates its lines. True for Yes.
    virtual bool WarningYesNo(const std::string& text) = 0;
    // Selects another device with the window's device switch, without
    // connecting the programmer or detecting the target.
    virtual void SwitchDeviceDeferred(const std::string& device, const std::string& hardware) = 0;
    // Before a device switch replaces the buffers and the project's
    // settings: their unsaved edits asked about (the buffers' only when
    // Buffers is set); false to keep them, and the device.
    virtual bool AskBeforeDeviceSwitch(bool buffers) = 0;
};

// The device of the database that a toolchain device name (-mmcu, as the
// ELF file's device-info note gives it) names, without regard to case; a
// variant the database keeps under its base device ("atmega328p",
// "atmega88pa", "atmega32a") gives that device. Null when none.
const TDevice* DeviceOfToolchainName(const std::string& name);

class TElfLoader {
public:
    static constexpr const char* LoadElfTitle = "Load ELF";
    static constexpr const char* LoadElfDefaultExt = "*.elf; *.*";

    // The open dialog's state: its file is the ELF file every reload reads.
    TImageFiles::TDialogState LoadElfD;
    // The converter (a test may name another program).
    std::string Converter;

    TElfLoader(TImageFilesFrame& frame, TElfFrame& window, TImageFiles& files);

    // "ELF File...": asks for the file, then loads it.
    void ELF1Click();
    // "ReloadElf": loads the dialog's file again.
    bool ReloadELFFile1Click();
    bool ReloadELFUpdate() const;
    // Loads the dialog's file. True when everything the file holds was loaded.
    bool LoadElfFile();
    // Loads another file: it becomes the dialog's file.
    bool LoadElfFile(const std::string& fileName);

private:
    // The chip the file is for when that is not the selected device,
    // offering to switch to it first; empty when the selected device (perhaps
    // just switched to) is the file's, or the file names none; nothing when
    // the user cancelled the switch over unsaved edits.
    std::optional<std::string> OtherChip(const std::string& signature, const std::string& builtFor);
    enum class TOffer { Kept, Switched, Cancelled };
    // The device question for the file's device Name (a database name, or
    // "Unknown"), Named as the file names it; Yes asks about the edits the
    // switch would drop, then switches.
    TOffer OfferDevice(const std::string& name, const std::string& named);
    void ApplyFuses(const std::vector<uint8_t>& fuses, const std::optional<uint8_t>& lock);

    TImageFilesFrame& FFrame;
    TElfFrame& FWindow;
    TImageFiles& FFiles;
};
