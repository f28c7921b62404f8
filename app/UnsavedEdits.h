// Edits typed into the memory viewers that no file holds yet: the window
// asks before it closes over them.
//
// An image counts as edited while it still holds what its last typed edit
// left in it and no save has followed. Whatever else replaces its bytes (a
// load, a read from the device, Clear, a device switch, test data) ends the
// edit, without each of those commands having to report it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class THexList;

class TUnsavedEdits {
public:
    enum TImage { Flash, EEPROM };

    // A byte was typed into the image.
    void Edited(TImage which, const THexList& image);
    // The image was written to a file.
    void Saved(TImage which);
    // The image holds edits that no file holds.
    bool Unsaved(TImage which, const THexList& image) const;

    // The question before Command replaces the image, or before closing when
    // Command is empty: "The Flash buffer has been edited ...".
    static std::string Question(TImage which, const std::string& command = {});
    // The title text of an image with unsaved edits, from its plain one.
    static std::string MarkCaption(TImage which, const std::string& caption);

private:
    struct TMark {
        bool Edited = false;
        std::vector<uint8_t> AfterEdit;  // the image's bytes after the last edit
    };
    TMark FMarks[2];
};
