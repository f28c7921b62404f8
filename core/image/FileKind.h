// What an image file is: empty, text of a known format (or text in none,
// which is refused), hex text, or binary data; the one decision, for 8-bit
// and UTF-16 text alike (see KindOf in FileKind.cpp). Examine reads the
// file's text once, straight into the image when it is text; FileScan
// reads a file in blocks and says whether it changed while it was read.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/image/ImageReaders.h"

namespace imagefile {

inline std::string ErrnoText(int err)
{
    return std::strerror(err);
}

// The largest file read as an image: far above any text form of the largest
// device (a BST file of 256 KiB is 2.5 MB), far below what would hurt.
inline constexpr uintmax_t MaxImageFileBytes = 64u * 1024 * 1024;

// A file read in blocks from its start; Rewind starts again (a guess about
// what the file is that turns out wrong costs a second reading, never a
// copy of the file). Memory: one block, whatever the file's size.
class FileScan {
public:
    explicit FileScan(const std::string& fileName) : FName(fileName)
    {
        FFd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (FFd < 0)
            throw EFileLoader(fileName + ": cannot open the file: " + ErrnoText(errno));
        struct stat st {};
        if (::fstat(FFd, &st) != 0) {
            int err = errno;
            ::close(FFd);
            throw EFileLoader(fileName + ": cannot open the file: " + ErrnoText(err));
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(FFd);
            throw EFileLoader(fileName + ": is a folder, not a file");
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(FFd);
            throw EFileLoader(fileName + ": is not a regular file");
        }
        if (static_cast<uintmax_t>(st.st_size) > MaxImageFileBytes) {
            ::close(FFd);
            throw EFileLoader(fileName + ": the file holds " + std::to_string(st.st_size) +
                              " bytes, too many for an image file");
        }
        FBlock.resize(static_cast<size_t>(std::clamp<uintmax_t>(static_cast<uintmax_t>(st.st_size), 2, BlockBytes)));
        FOpened = st;
    }
    ~FileScan() { ::close(FFd); }
    FileScan(const FileScan&) = delete;
    FileScan& operator=(const FileScan&) = delete;

    // The next block of the file; false at its end.
    bool More(std::string_view& block)
    {
        if (FRead == 0)
            ++FReading;
        if (ReadHook)
            ReadHook(FName, FReading, FRead);
        const size_t n = ReadSome(FBlock.data(), FBlock.size());
        if (n == 0)
            return false;
        block = std::string_view(FBlock.data(), n);
        FRead += n;
        return true;
    }

    // Reads what is left.
    void Finish()
    {
        std::string_view block;
        while (More(block)) {
        }
    }

    // Back to the start of the file: nothing read.
    void Rewind()
    {
        if (::lseek(FFd, 0, SEEK_SET) != 0)
            throw EFileLoader(FName + ": cannot read the file: " + ErrnoText(errno));
        FRead = 0;
    }

    // The file's first bytes, up to two (fewer in a shorter file); then from the start again.
    std::string_view Head()
    {
        Rewind();
        size_t n = 0;
        while (n < 2) {
            const size_t got = ReadSome(FHead + n, 2 - n);
            if (got == 0)
                break;
            n += got;
        }
        Rewind();
        return {FHead, n};
    }

    // The file's lines from where the reading stands, its bytes passing
    // kinds as they are split.
    TextLines Lines(ByteKinds& kinds)
    {
        return TextLines([this](std::string_view& block) { return More(block); }, kinds);
    }

    // The bytes read since the start.
    uintmax_t Bytes() const { return FRead; }

    // The file's length when it was opened.
    uintmax_t OpenedSize() const { return static_cast<uintmax_t>(FOpened.st_size); }

    // The file is as it was opened: its name still names it (device and
    // inode), and its size and modification time are the same.
    bool Unchanged() const
    {
        struct stat now {}, named {};
        return ::fstat(FFd, &now) == 0 && ::stat(FName.c_str(), &named) == 0 && Same(FOpened, now) &&
               Same(FOpened, named);
    }

    // Refuses a file that changed since it was opened, or whose reading
    // delivered other than expected bytes: what was read is of no one version.
    void CheckUnchanged(uintmax_t expected) const
    {
        if (FRead != expected || !Unchanged())
            throw EFileLoader(FName + ": the file changed while it was read");
    }

    // Called before each block is read (see SetImageFileReadHook).
    static inline std::function<void(const std::string&, int, uintmax_t)> ReadHook;
    // The most bytes one read at an offset delivers (see SetImageFileReadSize).
    static inline std::function<size_t(uintmax_t)> ReadSize;

private:
    // Up to n bytes of the file into to; how many (0 at its end).
    size_t ReadSome(char* to, size_t n)
    {
        if (ReadSize)
            if (const size_t most = ReadSize(static_cast<uintmax_t>(::lseek(FFd, 0, SEEK_CUR))); most > 0)
                n = std::min(n, most);
        while (true) {
            const ssize_t got = ::read(FFd, to, n);
            if (got >= 0)
                return static_cast<size_t>(got);
            if (errno != EINTR) {
                const int err = errno;
                throw EFileLoader(FName + ": cannot read the file: " + ErrnoText(err));
            }
        }
    }

    static bool Same(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }

    static constexpr uintmax_t BlockBytes = 256u * 1024;
    struct stat FOpened {};
    int FReading = 0;  // readings from the start begun (1 for the first)
    std::string FName;
    int FFd = -1;
    uintmax_t FRead = 0;
    std::string FBlock;
    char FHead[2] = {};
};

inline bool FileMissing(const std::string& FileName)
{
    std::error_code ec;
    return !std::filesystem::exists(FileName, ec);
}

// What a file is, and its lines read into the image when it is text.
enum class FileKind { Empty, Text, HexText, Binary };

struct FileLoad {
    FileKind Kind = FileKind::Empty;
    TextScan Scan;             // the text's examination (Kind Text or HexText)
    Reader R{nullptr, {}};     // where the text's bytes went
    uintmax_t Size = 0;
    bool NoRecords = false;    // binary because no line holds a record (only line ends)
    uintmax_t HexDigits = 0;   // the digits of a hex text
};

// Reads a file's text (as UTF-16 when it is that, else as its bytes) and
// finds what the file is; a text's bytes go into fill, when given.
void Examine(FileScan& file, ImageFill* fill, const std::string& FileName, FileLoad& load);

} // namespace imagefile
