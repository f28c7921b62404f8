/*
 * Fills a file's version texts. Only a file that is the running program, found through
 * /proc/self/exe, gets the built-in values and the build's QUELTA_VERSION. Any other path leaves
 * every text empty.
 */
#include "app/help/FileVersionInfo.h"

#include <filesystem>
#include <system_error>

#ifndef QUELTA_VERSION
#error "QUELTA_VERSION (the project version) must be defined by the build"
#endif

TFileVersionInfo::TFileVersionInfo()
{
    SetExecutableFile(OwnProgramPath());
}

std::string TFileVersionInfo::OwnProgramPath()
{
    std::error_code ec;
    // canonical resolves links to the real file. Any error gives "".
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

void TFileVersionInfo::Clear()
{
    for (std::string* text : {&CountryCode, &CompanyName, &FileDescription, &FileVersion, &InternalName,
                              &LegalCopyright, &LegalTradeMarks, &OriginalFilename, &ProductName, &ProductVersion,
                              &Comments})
        text->clear();
}

void TFileVersionInfo::SetExecutableFile(const std::string& path)
{
    FExecutableFile = path;
    // Cleared first, so a path that is not the program keeps nothing from an earlier call.
    Clear();
    std::string self = OwnProgramPath();
    std::error_code ec;
    // equivalent compares the files themselves, so a link or relative path to the program counts.
    // An error counts as a different file.
    if (path.empty() || self.empty() || !std::filesystem::equivalent(path, self, ec) || ec)
        return;
    CountryCode = "040904E4";
    CompanyName = "Zarvo";
    FileDescription = "QUELTA-U in-system programmer for AVR microcontrollers";
    FileVersion = QUELTA_VERSION;
    InternalName = "QUELTA-U";
    LegalCopyright = "Copyright (C) Zarvo";
    OriginalFilename = std::filesystem::path(self).filename().string();
    ProductName = "QUELTA-U";
    ProductVersion = QUELTA_VERSION;
}
