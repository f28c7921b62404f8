/*
 * Keeps one edited flag per image, along with the flag it had when last settled so that a restore
 * can bring it back, and words the save question and the window title.
 */
#include "app/UnsavedEdits.h"

#include <vector>

void TUnsavedEdits::Edited(TImage which)
{
    FMarks[which].Edited = true;
}

void TUnsavedEdits::Ended(TImage which)
{
    TMark& mark = FMarks[which];
    mark.EditedWhenEnded = mark.Edited;
    mark.Edited = false;
}

// Only the flag from the latest Ended comes back: edit, Ended, Restored leaves the image edited
// again.
void TUnsavedEdits::Restored(TImage which)
{
    TMark& mark = FMarks[which];
    mark.Edited = mark.EditedWhenEnded;
}

std::string TUnsavedEdits::Question(TImage which, const std::string& command)
{
    const std::string name = which == Flash ? "Flash" : "EEPROM";
    return "The " + name + " buffer has been edited since it was loaded, read or saved.\n\nSave the " + name +
           " buffer to a file " + (command.empty() ? "before exiting?" : "before " + command + " replaces it?");
}

// Example: caption "EEPROM: a.eep" with only Flash edited gives "EEPROM: a.eep - Flash: edited,
// not saved"; an empty caption with nothing edited gives an empty title.
std::string TUnsavedEdits::Title(const std::string& caption, bool flashEdited, bool eepromEdited,
                                 const std::string& projectMark)
{
    const std::string mark = "edited, not saved";
    const bool namesFlash = caption.rfind("Flash: ", 0) == 0 || caption.rfind("ELF File: ", 0) == 0;
    const bool namesEEPROM = caption.rfind("EEPROM: ", 0) == 0;
    std::vector<std::string> parts;
    if (!caption.empty())
        parts.push_back(caption + ((namesFlash && flashEdited) || (namesEEPROM && eepromEdited) ? " - " + mark : ""));
    if (flashEdited && !namesFlash)
        parts.push_back("Flash: " + mark);
    if (eepromEdited && !namesEEPROM)
        parts.push_back("EEPROM: " + mark);
    if (!projectMark.empty())
        parts.push_back(projectMark);
    std::string title;
    for (const std::string& part : parts)
        title += (title.empty() ? "" : " - ") + part;
    return title;
}
