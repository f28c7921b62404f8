// Where the program's file dialogs open: in the folder of the file they are
// about (the image's file, or the file the dialog named last time), else in
// the last folder a dialog was confirmed in, else in the user's home. Never
// in the current working directory: a relative name counts as no folder.
#pragma once

#include <initializer_list>
#include <string>

// The first of Files (absolute names only) whose folder exists, else the
// remembered folder while it exists, else the home folder.
std::string DialogStartFolder(std::initializer_list<std::string> files);
// Remembers the folder of a file the user confirmed in a file dialog.
void RememberDialogFolder(const std::string& chosenFile);
// The remembered folder (empty before any dialog was confirmed).
std::string LastDialogFolder();
void ForgetDialogFolder();
// $HOME, else the password database's home of the user.
std::string HomeFolder();
