/*
 * Turns an AVR ELF file into Intel hex lines by running the converter into a private temporary
 * folder, then sorts those lines into Flash, EEPROM, fuse, lock and signature parts.
 * ConvertElfFile records the file's identity, size and change time, runs the converter, and reads
 * its messages and output. It then checks that at least one data record came out, reads the device
 * name from the ELF note section, and raises when the file's state changed in the meantime.
 * SplitElfHex walks the lines once, and the extended-address marker lines switch which part the
 * following records go to. ElfDeviceName reads the ELF headers itself, without the converter, and
 * gives an empty name on any mismatch instead of raising.
 */
#include "app/elf/ElfImage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include <sys/stat.h>

#include "core/image/FileLoader.h"
#include "core/process/WinExecAndWait.h"

namespace fs = std::filesystem;

namespace {

// A folder only this process uses, removed with everything in it at the end
// of its scope: nothing of an earlier conversion can be read by a later one.
class TPrivateFolder {
public:
    // mkdtemp replaces the trailing XXXXXX with unique characters and creates the folder with
    // access for its owner only. When the system names no temporary directory, /tmp is used. A
    // failure raises EElfError, so no conversion runs without a folder of its own.
    TPrivateFolder()
    {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / "quelta-elf-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw EElfError(ElfConvertFailed, "no temporary folder could be made in " + base.string());
        FPath = pattern;
    }
    ~TPrivateFolder()
    {
        // Errors while removing are kept in ec and dropped, so the destructor never throws, even
        // while an EElfError from the conversion is unwinding.
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    // Copying is deleted so that exactly one object removes the folder.
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// The converter's messages on one line, shortened to a readable length.
std::string ToolMessages(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    // Line breaks become "; " separators, a \r\n pair or a run of blank lines yields only one, and
    // other control characters are dropped. E.g. "a\r\nb\n" gives "a; " at \r, nothing at \n since
    // the line already ends in a space, then "a; b; ", which the trim below makes "a; b".
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ')
                line += line.back() == ';' ? " " : "; ";
        } else if (static_cast<unsigned char>(c) >= ' ') {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    // Longer text is cut at 400 characters and marked with "...".
    constexpr size_t MaxLength = 400;
    if (line.size() > MaxLength)
        line = line.substr(0, MaxLength) + "...";
    return line;
}

// -1 marks a character that is no hex digit, which makes ParseRecord reject the whole line.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One Intel hex record: type and data bytes at an offset.
struct TRecord {
    unsigned Offset = 0;
    unsigned Type = 0;
    std::vector<uint8_t> Data;
};

// Accepts a line only when it starts with ':', has an even number of hex digits for at least five
// bytes (count, two offset bytes, type, checksum), the count matches, and all bytes sum to 0
// modulo 256. E.g. ":00000001FF" gives bytes 00 00 00 01 FF: count 0 plus 5 is five bytes, and the
// sum 0x100 leaves 0, so it is a type 1 record with no data.
bool ParseRecord(const std::string& line, TRecord& record)
{
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    // bytes[0] exists because the length check above guarantees at least five bytes.
    if (bytes.size() != static_cast<size_t>(bytes[0]) + 5)
        return false;
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    if (sum % 256 != 0)
        return false;
    // The offset is big-endian, and Data leaves out the trailing checksum byte.
    record.Offset = bytes[1] * 256u + bytes[2];
    record.Type = bytes[3];
    record.Data.assign(bytes.begin() + 4, bytes.end() - 1);
    return true;
}

bool IsDataRecord(const std::string& line)
{
    TRecord record;
    // Extended-address records (type 04) and end records do not count, so output made only of
    // those is treated as holding no data.
    return ParseRecord(line, record) && record.Type == 0 && !record.Data.empty();
}

// The program's entry point (start segment address, type 03, or start linear
// address, type 05): the converter writes it after the last section when the
// entry is not 0. It is no memory's data and belongs to no section.
bool IsStartAddressRecord(const std::string& line)
{
    TRecord record;
    return ParseRecord(line, record) && (record.Type == 3 || record.Type == 5) && record.Offset == 0 &&
           record.Data.size() == 4;
}

// A little-endian number of Size bytes at Offset of Bytes; false when it
// lies outside.
bool ReadLE(const std::vector<uint8_t>& bytes, size_t offset, size_t size, uint32_t& value)
{
    // Size is compared with the remaining length rather than adding offset and size, so the check
    // cannot overflow.
    if (offset > bytes.size() || size > bytes.size() - offset)
        return false;
    value = 0;
    // Reads from the highest byte down, e.g. bytes 34 12 with size 2 give 0x1234.
    for (size_t i = size; i-- > 0;)
        value = value << 8 | bytes[offset + i];
    return true;
}

// Count bytes of File from Offset on; false when the file is shorter.
bool ReadAt(std::ifstream& file, uint32_t offset, uint32_t count, std::vector<uint8_t>& bytes)
{
    // clear() resets an end-of-file or failed state left by an earlier read so that the seek works
    // again. The buffer is zeroed first.
    bytes.assign(count, 0);
    file.clear();
    file.seekg(offset);
    return file && file.read(reinterpret_cast<char*>(bytes.data()), count) &&
           file.gcount() == static_cast<std::streamsize>(count);
}

// The device name in the description of the toolchain's device-info note:
// six words (Flash, SRAM and EEPROM start and size), then an offset table
// (its length in bytes, counting the length word, then string offsets, the
// device name's first) and the strings it points into.
std::string DeviceInfoName(const std::vector<uint8_t>& desc)
{
    uint32_t tableLength = 0, nameOffset = 0;
    // The table length counts its own word, so a value below 8 leaves no room for the name offset.
    // Offsets are taken from the table's start at byte 24.
    if (!ReadLE(desc, 24, 4, tableLength) || tableLength < 8 || !ReadLE(desc, 28, 4, nameOffset))
        return {};
    // E.g. tableLength 8 and nameOffset 0 put the name at byte 32, right after the table.
    const uint64_t at = 24ull + tableLength + nameOffset;
    std::string name;
    // Stops at a NUL or at the end. Any character other than a letter, digit or underscore, or a
    // 33rd character, gives an empty name.
    for (uint64_t i = at; i < desc.size() && desc[i] != 0; ++i) {
        const char c = static_cast<char>(desc[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain || name.size() >= 32)
            return {};
        name += c;
    }
    // A start past the description's end gives an empty name even though the loop never ran.
    return at < desc.size() ? name : std::string();
}

}  // namespace

std::string ElfDeviceName(const std::string& elfPath)
{
    // Section headers are read only after the header passes its checks. The section table and
    // every section read are capped at MaxSection bytes, so a damaged header cannot cause large
    // buffers to be allocated.
    constexpr uint32_t MachineAVR = 83, SectionNote = 7, SectionHeaderSize = 40, MaxSection = 1u << 20;
    std::ifstream file(elfPath, std::ios::binary);
    std::vector<uint8_t> header;
    if (!file || !ReadAt(file, 0, 52, header))
        return {};
    uint32_t machine = 0, shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
    // Checks the ELF magic, 32-bit class (byte 4 = 1), little-endian data (byte 5 = 1) and the AVR
    // machine number. It then reads the ELF32 header fields: section table offset (32), entry size
    // (46), entry count (48) and section-name table index (50).
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' || header[4] != 1 ||
        header[5] != 1 || !ReadLE(header, 18, 2, machine) || machine != MachineAVR || !ReadLE(header, 32, 4, shoff) ||
        !ReadLE(header, 46, 2, shentsize) || !ReadLE(header, 48, 2, shnum) || !ReadLE(header, 50, 2, shstrndx) ||
        shentsize < SectionHeaderSize || shnum == 0 || shstrndx >= shnum)
        return {};
    std::vector<uint8_t> sections;
    if (static_cast<uint64_t>(shentsize) * shnum > MaxSection || !ReadAt(file, shoff, shentsize * shnum, sections))
        return {};
    // A section's type, and its bytes (small sections only).
    auto section = [&](uint32_t index, uint32_t& type, std::vector<uint8_t>& bytes) {
        // In an ELF32 section header the type is at 4, the file offset at 16 and the size at 20.
        const size_t at = static_cast<size_t>(index) * shentsize;
        uint32_t offset = 0, size = 0;
        return ReadLE(sections, at + 4, 4, type) && ReadLE(sections, at + 16, 4, offset) &&
               ReadLE(sections, at + 20, 4, size) && size <= MaxSection && ReadAt(file, offset, size, bytes);
    };
    uint32_t type = 0;
    std::vector<uint8_t> names;
    // The section named by shstrndx holds the section names that the loop below matches.
    if (!section(shstrndx, type, names))
        return {};
    const std::string wanted = ".note.gnu.avr.deviceinfo";
    // Section 0 is the null entry. A name matches only when the wanted name and its terminating
    // NUL are both present, so a longer name with the same start is skipped.
    for (uint32_t i = 1; i < shnum; ++i) {
        uint32_t nameAt = 0;
        if (!ReadLE(sections, static_cast<size_t>(i) * shentsize, 4, nameAt) || nameAt >= names.size() ||
            names.size() - nameAt <= wanted.size() ||
            std::string(reinterpret_cast<const char*>(&names[nameAt]), wanted.size() + 1) != wanted + '\0')
            continue;
        std::vector<uint8_t> note;
        uint32_t namesz = 0, descsz = 0;
        // An ELF note holds namesz, descsz and type words, then the owner name, which here must be
        // exactly "AVR\0", so the description starts at byte 16. The first matching section
        // decides: a malformed one gives an empty name, and later sections are not tried.
        if (!section(i, type, note) || type != SectionNote || !ReadLE(note, 0, 4, namesz) ||
            !ReadLE(note, 4, 4, descsz) || namesz != 4 || note.size() < 16 ||
            std::string(reinterpret_cast<const char*>(&note[12]), 4) != std::string("AVR\0", 4) ||
            descsz > note.size() - 16)
            return {};
        return DeviceInfoName(std::vector<uint8_t>(note.begin() + 16, note.begin() + 16 + descsz));
    }
    return {};
}

namespace {

// What tells one state of a file from another: the same file, size and time
// of its last change.
struct TFileState {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Changed{};

    // Gives all-zero fields when stat fails, so a file that is missing both times compares equal.
    static TFileState Of(const std::string& path)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return {};
        // st_mtim is the POSIX modification time with nanoseconds.
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    bool operator==(const TFileState& o) const
    {
        return Device == o.Device && Inode == o.Inode && Size == o.Size && Changed.tv_sec == o.Changed.tv_sec &&
               Changed.tv_nsec == o.Changed.tv_nsec;
    }
};

}  // namespace

std::vector<std::string> ConvertElfFile(const std::string& elfPath, const std::string& converter,
                                        std::string* builtFor)
{
    std::error_code ec;
    if (elfPath.empty())
        throw EElfError(ElfConvertFailed, "no ELF file named");
    if (!fs::is_regular_file(elfPath, ec))
        throw EElfError(ElfConvertFailed,
                        elfPath + (fs::exists(elfPath, ec) ? ": is not a file" : ": file not found"));
    // Taken before the converter starts and compared only after the device name is read, so a
    // change at any point in between raises.
    const TFileState before = TFileState::Of(elfPath);
    // An absolute path never reads as one of the converter's options.
    const std::string input = fs::absolute(elfPath, ec).string();

    // The folder lives until the function returns or throws, and is removed with the output and
    // messages either way. The lines are read into memory before that.
    TPrivateFolder folder;
    const fs::path output = folder.Path() / "elf.hex";
    const fs::path messages = folder.Path() / "messages.txt";
    int exitCode = -1;
    // A result of 0 means the converter could not be started; otherwise exitCode holds how it
    // ended. The messages file named here is read afterwards as its messages.
    const int started = WinExecAndWait({converter, "-O", "ihex", input, output.string()}, kShowHidden, &exitCode,
                                       messages.string());
    if (started == 0)
        throw EElfError(ElfConvertFailed, converter + " could not be started to convert " + elfPath +
                                              " (is it installed, in package binutils-avr, and on the PATH?)");
    const std::string said = ToolMessages(messages);
    if (exitCode != 0) {
        std::string detail = converter + " failed on " + elfPath +
                             (exitCode > 0 ? " (exit code " + std::to_string(exitCode) + ")" : " (ended by a signal)");
        throw EElfError(ElfConvertFailed, detail + (said.empty() ? std::string() : ": " + said));
    }
    if (!fs::is_regular_file(output, ec))
        throw EElfError(ElfOutputUnreadable,
                        converter + " wrote no output for " + elfPath + (said.empty() ? std::string() : ": " + said));
    std::vector<std::string> lines;
    try {
        lines = TFileLoader::ReadLines(output.string());
    } catch (const std::exception& e) {
        throw EElfError(ElfOutputUnreadable, elfPath + ": " + e.what());
    }
    bool data = false;
    // One data record anywhere is enough. The assignment inside the condition leaves data true
    // when the loop breaks.
    for (const std::string& line : lines)
        if ((data = IsDataRecord(line)))
            break;
    if (!data)
        throw EElfError(ElfOutputUnreadable, elfPath + " holds no Flash, EEPROM, fuse, lock or signature data" +
                                                 (said.empty() ? std::string() : ": " + said));
    if (builtFor)
        *builtFor = ElfDeviceName(elfPath);
    if (!(TFileState::Of(elfPath) == before))
        throw EElfError(ElfConvertFailed, elfPath + ": the file changed while it was read");
    return lines;
}

// Lines before the first marker belong to Flash. Each marker switches the part for every line
// after it until the next marker. Markers and start-address records go into no part.
TElfParts SplitElfHex(const std::vector<std::string>& lines, const std::string& elfPath)
{
    enum TPart { Flash, EEPROM, Fuses, Lock, Signature, UserSignatures };
    TElfParts parts;
    TPart part = Flash;
    size_t userSignatureBytes = 0;
    // The bytes of the small sections by their offset in the section.
    std::map<TPart, std::map<unsigned, uint8_t>> small;

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line == ElfEEPROMMarker) {
            part = EEPROM;
        } else if (line == ElfFuseMarker) {
            part = Fuses;
        } else if (line == ElfLockMarker) {
            part = Lock;
        } else if (line == ElfSignatureMarker) {
            part = Signature;
        } else if (line == ElfUserSignatureMarker) {
            part = UserSignatures;
        } else if (line == ElfEndRecord) {
            break;  // nothing after the end record is read
        } else if (IsStartAddressRecord(line)) {
            continue;
        } else if (part == Flash) {
            parts.Flash.push_back(line);
        } else if (part == EEPROM) {
            parts.EEPROM.push_back(line);
        } else if (part == UserSignatures) {
            // User signature lines are only counted. One that does not parse is passed over
            // instead of raising.
            TRecord record;
            if (ParseRecord(line, record) && record.Type == 0)
                userSignatureBytes += record.Data.size();
        } else {
            TRecord record;
            if (!ParseRecord(line, record) || record.Type != 0)
                throw EElfError(ElfOutputUnreadable, elfPath + ": line " + std::to_string(i + 1) + " of the converted file (" +
                                                         line + ") is not a data record of its section");
            for (size_t j = 0; j < record.Data.size(); ++j)
                small[part][record.Offset + static_cast<unsigned>(j)] = record.Data[j];
        }
    }

    // The fuse bytes from offset 0 on, as far as they go without a gap.
    const auto& fuses = small[Fuses];
    // E.g. offsets 0 and 1 present with 2 missing give two bytes. Offsets 0 and 2 alone give one,
    // since the gap stops the walk. Bytes past offset 2 are ignored.
    for (unsigned k = 0; k < 3; ++k) {
        auto it = fuses.find(k);
        if (it == fuses.end())
            break;
        parts.Fuses.push_back(it->second);
    }
    if (auto it = small[Lock].find(0); it != small[Lock].end())
        parts.Lock = it->second;
    const auto& signature = small[Signature];
    // All three bytes must be present, otherwise Signature stays empty. E.g. bytes 03, 02, 01 at
    // offsets 0, 1 and 2 give "010203".
    if (signature.count(0) && signature.count(1) && signature.count(2)) {
        // The section holds the bytes last first.
        static const char* const digits = "0123456789ABCDEF";
        for (int k = 2; k >= 0; --k) {
            const uint8_t b = signature.at(static_cast<unsigned>(k));
            parts.Signature += digits[b >> 4];
            parts.Signature += digits[b & 15];
        }
    }
    if (userSignatureBytes > 0)
        parts.LeftOut.push_back("ELF FILE LOAD: the user signature section (.user_signatures, " +
                                std::to_string(userSignatureBytes) + (userSignatureBytes == 1 ? " byte" : " bytes") +
                                ") of " + elfPath + " is left out: it is not loaded or programmed");
    // A part without data (only address records) is no part.
    for (std::vector<std::string>* list : {&parts.Flash, &parts.EEPROM}) {
        bool data = false;
        for (const std::string& line : *list)
            if ((data = IsDataRecord(line)))
                break;
        if (data)
            list->push_back(ElfEndRecord);
        else
            list->clear();
    }
    return parts;
}
