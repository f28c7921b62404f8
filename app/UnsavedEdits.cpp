#include "app/UnsavedEdits.h"

#include "core/image/Hexlist2.h"

void TUnsavedEdits::Edited(TImage which, const THexList& image)
{
    TMark& mark = FMarks[which];
    mark.Edited = true;
    mark.AfterEdit = image.Data();
}

void TUnsavedEdits::Saved(TImage which)
{
    TMark& mark = FMarks[which];
    mark.Edited = false;
    mark.AfterEdit.clear();
    mark.AfterEdit.shrink_to_fit();
}

bool TUnsavedEdits::Unsaved(TImage which, const THexList& image) const
{
    const TMark& mark = FMarks[which];
    return mark.Edited && mark.AfterEdit == image.Data();
}

std::string TUnsavedEdits::Question(TImage which, const std::string& command)
{
    const std::string name = which == Flash ? "Flash" : "EEPROM";
    return "The " + name + " buffer has been edited since it was loaded, read or saved.\n\nSave the " + name +
           " buffer to a file " + (command.empty() ? "before exiting?" : "before " + command + " replaces it?");
}

std::string TUnsavedEdits::MarkCaption(TImage which, const std::string& caption)
{
    const std::string mark = "edited, not saved";
    if (caption.empty())
        return std::string(which == Flash ? "Flash: " : "EEPROM: ") + mark;
    return caption + " - " + mark;
}
