// Turning an AVR Studio 5 or Atmel Studio 6 project into a project file of
// QUELTA-U: the device comes from the IDE project's <avrdevice> line, the
// images are the hex and EEPROM files of its build. The project file is
// written into "Studio Projects" under the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share, then zarvo/QUELTA-U/), which is made
// when missing; the caller loads it. No window here.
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

// Converts an AVR Studio 5 project and returns the project file written.
// Raises EStudioImport when the IDE project cannot be read or the project
// file cannot be written.
std::string ConvertStudioProject(const std::string& fileName);

// Converts an Atmel Studio 6 project: true with fileName replaced by the
// project file written; false with error holding the message for the user
// ("\r" between its lines).
bool ImportStudio6Project(std::string& fileName, std::string& error);
