// Edits typed into the memory viewers that no file holds yet: the window
// asks before it closes over them.
//
// An image counts as edited while it still holds what its last typed edit
// left in it and no save or read from the device has followed. Whatever
// else replaces its bytes (a load, Clear, a device switch, test data) ends
// the edit, without each of those commands having to report it.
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
    // The image was written to a file, or read from the device (which ends
    // the edit even when the chip held the edited bytes).
    void Ended(TImage which);
    // The image holds edits that no file holds.
    bool Unsaved(TImage which, const THexList& image) const;

    // The question before Command replaces the image, or before closing when
    // Command is empty: "The Flash buffer has been edited ...".
    static std::string Question(TImage which, const std::string& command = {});
    // The window title's text after "QUELTA - ". Caption speaks of one
    // buffer ("Flash: ...", "ELF File: ..." of the Flash buffer, "EEPROM:
    // ..."); each buffer with unsaved edits is marked as that buffer's:
    // " - edited, not saved" after the caption of its own, "Flash: edited,
    // not saved" for the other. A project's mark, when given, comes last.
    static std::string Title(const std::string& caption, bool flashEdited, bool eepromEdited,
                             const std::string& projectMark = {});

private:
    struct TMark {
        bool Edited = false;
        std::vector<uint8_t> AfterEdit;  // the image's bytes after the last edit
    };
    TMark FMarks[2];
};
