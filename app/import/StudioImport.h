// Turning an AVR Studio 5 or Atmel Studio 6 project into a project file of
// QUELTA-U: the device comes from the IDE project's <avrdevice> line, the
// images are the hex and EEPROM files of its build. The project file is
// written into "Studio Projects" under the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share, then zarvo/QUELTA-U/), which is made
// when missing; the caller loads it. A conversion is made in memory first,
// so that the window can ask its questions before anything is written, and
// a project file the user saved keeps what the user saved into it. No
// window here.
//
// The IDE projects come from Windows, whose file names ignore letter case:
// the build folders ("Debug", "debug") and output files are found in any
// letter case, and the project file names the files as they are on disk.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A failed AVR Studio 5 conversion (the IDE project cannot be read, the
// project file cannot be written); the message names the file.
class EStudioImport : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder the converted projects go to, with a trailing '/'.
std::string StudioProjectsFolder();

// The device of an IDE project's lines: the text after "<avrdevice>" on the
// first line that has it, up to "</avrdevice>", without the characters after
// its last digit (empty when it has no digit). Atmel Studio 6 names have
// every "at" written "AT" (atmega328p -> ATmega328).
std::string StudioDeviceName(const std::vector<std::string>& lines, bool studio6);

// An AVR Studio 5 project: the name holds ".avrasmproj" or ".avrgccproj" in
// any letter case.
bool IsStudio5Project(const std::string& fileName);

// What converting an IDE project gives, before anything is written: the
// project file it goes to and the keys the IDE project decides.
struct TStudioProject {
    std::string ProjectFile;  // in StudioProjectsFolder()
    std::string Device;
    std::string HexFile;
    std::string EEPROMFile;   // empty: the build has none
    bool Studio5 = false;     // written with Studio 5's blank lines
};

// The conversion of an AVR Studio 5 project. Raises EStudioImport when the
// IDE project cannot be read.
TStudioProject Studio5Project(const std::string& fileName);
// The conversion of an Atmel Studio 6 project: false with error holding
// the message for the user ("\r" between its lines).
bool Studio6Project(const std::string& fileName, TStudioProject& project, std::string& error);

// The project file's text after the conversion, from the text it holds now
// (empty when it is not there). A project file the user has (one with a
// [CONFIG] section) is brought up to date in place, as an IDE's build
// leaves it: only HARDWARE, DEVICE, FLASHFILE and EEPROMFILE (deleted when
// the build has no EEPROM file) follow the build, and the EEPROM steps 8
// and 9 while they hold the text a conversion writes ("true"/"false", never
// saved since); the fuse and lock bytes, the serial numbering, the speed,
// the View options and the steps the user saved stay, comments and order
// too. Anything else gets the converter's lines (CR LF).
std::string StudioProjectText(const TStudioProject& project, const std::string& existing);

// Raises the EStudioImport of WriteStudioProject when the conversion could
// not be written into its project file as it is now: the file is
// read-only or not a regular file, or its folder (the nearest one there
// when it is still to be made) is read-only as ReadOnlyForUser
// (core/base/SafeFile.h) says of a file. Nothing
// when the conversion changes nothing. Nothing is written. Returns the
// project file's text as the write would make it now (StudioProjectText
// of the file as this read it).
std::string CheckStudioProjectWritable(const TStudioProject& project);

// Writes the conversion into its project file as it is now (nothing when
// that changes nothing), in one piece: a kill during the write leaves the
// old file or none. Makes the folder when missing. Raises EStudioImport
// "Unable to create Zarvo project file <file>" when it cannot be written.
void WriteStudioProject(const TStudioProject& project);

// Converts an AVR Studio 5 project and returns the project file written.
// Raises EStudioImport when the IDE project cannot be read or the project
// file cannot be written.
std::string ConvertStudioProject(const std::string& fileName);

// Converts an Atmel Studio 6 project: true with fileName replaced by the
// project file written; false with error holding the message for the user
// ("\r" between its lines).
bool ImportStudio6Project(std::string& fileName, std::string& error);
