// Another project taking the window's place: the one way every command
// that does so goes about it (TProjectCommands::ReplaceProject). First the
// project is checked (one that would be refused is refused before anything
// is asked), then the unsaved edits of the buffers and the unsaved settings
// of the window's project are asked about (Save, Discard or Cancel; Cancel
// keeps everything and nothing is written), then what the load reads is
// written (an IDE project's conversion), then the project is loaded.
#pragma once

#include <functional>
#include <string>

struct TProjectReplacement {
    // The project: a file, or an older configuration's key path.
    std::string Name;
    // What replaces the window's project, as the questions name it ("the
    // project /w/serie.prj", "Load Project Settings").
    std::string Command;
    // The command has asked about the buffers' edits already (the File
    // menu does, before its file dialog).
    bool BuffersAsked = false;
    // Raises when the project would be refused; changes nothing.
    std::function<void()> Check;
    // What must be written before the load (may be empty).
    std::function<void()> Write;
    // Takes the project.
    std::function<void()> Load;
};
