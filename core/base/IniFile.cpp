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

bool ReadWholeFileUpTo(const fs::path& fileName, std::string& text, std::size_t limit, bool& tooLarge)
{
    text.clear();
    tooLarge = false;
    const std::string shown = "\"" + fileName.string() + "\"";
    // Not blocking: a FIFO opened for reading would wait for a writer.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        throw EIniError("Cannot open " + shown + ": " + ErrnoText(errno));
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

namespace {

EIniError SaveFailure(const fs::path& fileName, const ESaveError& e)
{
    const std::string shown = "\"" + fileName.string() + "\"";
    return EIniError(e.Refusal != TSaveRefusal::None ? e.Naming(shown) : "Cannot save " + shown + ": " + e.Message);
}

} // namespace

void CheckIniSaveTarget(const fs::path& fileName)
{
    try {
        CheckSaveTarget(fileName);
    } catch (const ESaveError& e) {
        throw SaveFailure(fileName, e);
    }
}

void WriteFileAtomic(const fs::path& fileName, std::string_view data)
{
    if (fileName.empty())
        throw EIniError("Cannot save: no file name given");
    try {
        SaveFileWhole(fileName, data);
    } catch (const ESaveError& e) {
        throw SaveFailure(fileName, e);
    }
}
