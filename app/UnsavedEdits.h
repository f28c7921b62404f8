// Edits typed into the memory viewers that no file holds yet: the window
// asks before it closes over them or a command replaces them.
//
// An image counts as edited from a typed edit until one of the events that
// settle it: the image is written to a file, read from the device, or
// replaced by a command after the user was asked (a load, Clear, a device
// switch, test data). Nothing else ends the edit: bytes the program writes
// into the image itself (a serial number, calibration bytes) leave it an
// edit, whatever they do to the bytes the user typed.
#pragma once

#include <string>

class TUnsavedEdits {
public:
    enum TImage { Flash, EEPROM };

    // A byte was typed into the image.
    void Edited(TImage which);
    // The edit is settled: the image was written to a file, read from the
    // device (even when the chip held the edited bytes), or replaced.
    void Ended(TImage which);
    // What the image held before it was last replaced is back in it (a
    // device switch that cleared it was undone): its edit, if it had one,
    // is an edit again.
    void Restored(TImage which);
    // The image holds edits that no file holds.
    bool Unsaved(TImage which) const { return FMarks[which].Edited; }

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
        bool EditedWhenEnded = false;  // what Restored brings back
    };
    TMark FMarks[2];
};
