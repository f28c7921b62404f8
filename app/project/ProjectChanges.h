// Whether the loaded project's settings still are what its file holds: the
// fuse and lock bits, the auto-program steps and every other setting of the
// project that the window lets the user change. The window marks its title
// while they differ and asks before Exit, another project (see
// ProjectReplacement.h) or a device switch would drop them.
//
// It also keeps what the next save of the file compares with (a
// TSaveBase, core/base/IniMerge.h), so that the save writes what changed
// in the window and keeps what others wrote into the file since.
//
// The comparison is made on the settings a save would write, taken from the
// window when the file was loaded or saved, so that a value the window shows
// in its own form (a fuse byte with bits the editor fixes) never counts as
// the user's change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/project/AutoProgramSteps.h"
#include "app/project/Calibration.h"
#include "app/project/ProjectFile.h"
#include "core/base/IniFile.h"  // SameFile

// The window's project settings as a save would write them now.
struct TProjectState {
    TProjectValues Values;
    TProjectSaveScope Scope;
    TAutoProgramSteps Steps{};
    TCalibrationPlacement Calibration;
    bool CalibrationValid = true;  // the stored placement could be read
};

// The settings of a state by "SECTION KEY": each key a save writes, with its
// value as text. The programmer speed counts only while automatic speed
// setting is off: with it on, every detection of the target sets the speed.
using TProjectSettings = std::map<std::string, std::string>;
TProjectSettings ProjectSettingsOf(const TProjectState& state);

// The contents of a project file as they are now; empty when it is not a
// regular file or cannot be read.
std::string ProjectFileText(const std::string& fileName);

class TProjectChanges {
public:
    // The window holds the project file FileName as it was loaded or saved:
    // Settings as the window held them then, FileText the file's contents,
    // Base what a save of the window wrote into it then against what it
    // held (for the next save, see core/base/IniMerge.h).
    void Loaded(const std::string& fileName, const std::string& fileText, TProjectSettings settings,
                TSaveBase base = {});
    // The window saved the file held, as Loaded; the settings of
    // StillChanged ("SECTION KEY": conflicts answered No, not written) stay
    // changes of the window's.
    void Saved(const std::string& fileName, const std::string& fileText, TProjectSettings settings, TSaveBase base,
               const std::vector<std::string>& stillChanged);
    // The window holds no project file's settings any more.
    void Forget();
    // A production run wrote its serial number into the file FileName on
    // its own (StoreProjectSerialNumber): that one key is the window's and
    // the file's now; what else the file holds is as the window knew it
    // before, so a change someone else made to it still counts. Nothing
    // changes when it is not the file held.
    void SerialNumberStored(const std::string& fileName, uint32_t number);

    bool Tracking() const { return !FFileName.empty(); }
    const std::string& FileName() const { return FFileName; }
    const TSaveBase& Base() const { return FBase; }
    // The base when FileName is the file held; null when it is not.
    const TSaveBase* BaseOf(const std::string& fileName) const;

    // What differs from the file, in the user's words ("fuse bits",
    // "auto-program steps"), each once, in the order of the file's keys;
    // empty when nothing does or no project file is held.
    std::vector<std::string> Changes(const TProjectSettings& now) const;

    // A later start named this project file again: it is the file held (the
    // same file, whatever path names it), its contents are as they were
    // loaded or saved (or as the window's own serial-number store left
    // them), the window holds what it says (no value someone else wrote
    // was kept over the window's by a save), and the window still holds its
    // Flash and EEPROM files. Then reloading those files is all the start
    // asks for.
    bool SameProjectAsHeld(const std::string& fileName, const std::string& fileText,
                           const TProjectSettings& now) const;

    // "The settings of project <file> have changed since it was loaded or
    // saved (fuse bits, lock bits).\n\nSave them to the project file before
    // exiting?"; with a Command: "... before <command> replaces them?".
    static std::string Question(const std::string& fileName, const std::vector<std::string>& changes,
                                const std::string& command = {});
    // The title's mark for a project whose settings differ from its file:
    // "Project <file name>: edited, not saved".
    static std::string Mark(const std::string& fileName);

private:
    std::string FFileName;
    std::string FFileText;
    TProjectSettings FSettings;
    TSaveBase FBase;
};
