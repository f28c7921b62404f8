#include "core/base/IniFile.h"
#include "core/base/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

} // namespace

TIniFile::TIniFile(fs::path fileName) : FFileName(std::move(fileName))
{
    std::string text;
    ReadWholeFile(FFileName, text);
    Parse(text);
}

void TIniFile::Save() const
{
    if (FFileName.empty())
        throw EIniError("Cannot save INI text: no file name given");
    WriteFileAtomic(FFileName, Text());
}

void TIniFile::SaveAs(const fs::path& fileName)
{
    WriteFileAtomic(fileName, Text());
    FFileName = fileName;
}

// ---------------------------------------------------------------------------

bool ReadWholeFile(const fs::path& fileName, std::string& text)
{
    bool tooLarge = false;
    return ReadWholeFileUpTo(fileName, text, static_cast<std::size_t>(-1), tooLarge);
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

namespace {

// ReadWholeFileUpTo of the file open as fd; -1: it could not be opened, errno says why.
bool ReadOpened(int fd, const fs::path& fileName, std::string& text, std::size_t limit, bool& tooLarge)
{
    const int openError = errno;
    text.clear();
    tooLarge = false;
    const std::string shown = "\"" + fileName.string() + "\"";
    if (fd < 0) {
        if (openError == ENOENT)
            return false;
        throw EIniError("Cannot open " + shown + ": " + ErrnoText(openError));
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EIniError("Cannot read " + shown + (S_ISDIR(st.st_mode) ? ": it is a folder" : ": it is not a regular file"));
    }
    if (static_cast<std::size_t>(st.st_size) > limit) {
        ::close(fd);
        tooLarge = true;
        return true;
    }
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            text.clear();
            throw EIniError("Cannot read " + shown + ": " + ErrnoText(err));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace

bool ReadWholeFileUpTo(const fs::path& fileName, std::string& text, std::size_t limit, bool& tooLarge)
{
    // Not blocking: a FIFO opened for reading would wait for a writer.
    return ReadOpened(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), fileName, text, limit, tooLarge);
}

bool ReadWholeFileUpTo(const TFileSave& save, const fs::path& fileName, std::string& text, std::size_t limit,
                       bool& tooLarge)
{
    return ReadOpened(save.OpenCurrent(), fileName, text, limit, tooLarge);
}

namespace {

EIniError SaveFailure(const fs::path& fileName, const ESaveError& e)
{
    const std::string shown = "\"" + fileName.string() + "\"";
    return EIniError(e.Refusal != TSaveRefusal::None ? e.Naming(shown) : "Cannot save " + shown + ": " + e.Message);
}

} // namespace

void WriteFileAtomic(const fs::path& fileName, std::string_view data)
{
    if (fileName.empty())
        throw EIniError("Cannot save: no file name given");
    TIniFileEdit(fileName).Write(data);
}

TIniFileEdit::TIniFileEdit(fs::path fileName) : FFileName(std::move(fileName))
{
    try {
        FSave = std::make_unique<TFileSave>(FFileName);
    } catch (const ESaveError& e) {
        throw SaveFailure(FFileName, e);
    }
}

TIniFileEdit::~TIniFileEdit() = default;

void TIniFileEdit::Check() const
{
    try {
        FSave->Check();
    } catch (const ESaveError& e) {
        throw SaveFailure(FFileName, e);
    }
}

bool TIniFileEdit::Read(std::string& text) const
{
    bool tooLarge = false;
    return ReadWholeFileUpTo(*FSave, FFileName, text, static_cast<std::size_t>(-1), tooLarge);
}

TIniFile TIniFileEdit::ReadIni(bool* exists) const
{
    std::string text;
    const bool there = Read(text);
    if (exists)
        *exists = there;
    return TIniFile::FromText(text, FFileName);
}

void TIniFileEdit::Write(std::string_view text)
{
    try {
        FSave->Replace([text](TSavePieces& file) { file.Put(text); });
    } catch (const ESaveError& e) {
        throw SaveFailure(FFileName, e);
    }
}
