// The version block of a program file: product, company and version texts.
//
// Windows keeps them in the file's version resource. Elsewhere a program
// carries no such block: the build's own values (the CMake project version)
// stand for the running program's block, and any other file has none.
#pragma once

#include <string>

class TFileVersionInfo {
public:
    // Reads the block of the running program.
    TFileVersionInfo();

    // Setting the file reads its block at once; a file without one leaves
    // every text empty.
    void SetExecutableFile(const std::string& path);
    const std::string& ExecutableFile() const { return FExecutableFile; }

    // Language and code page of the block's first translation, eight hex
    // digits (040904E4).
    std::string CountryCode;
    std::string CompanyName;
    std::string FileDescription;
    std::string FileVersion;
    std::string InternalName;
    std::string LegalCopyright;
    std::string LegalTradeMarks;
    std::string OriginalFilename;
    std::string ProductName;
    std::string ProductVersion;
    std::string Comments;

    // The running program's path ("" when it cannot be found).
    static std::string OwnProgramPath();

private:
    void Clear();
    std::string FExecutableFile;
};
