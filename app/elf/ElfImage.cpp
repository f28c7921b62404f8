#include "app/elf/ElfImage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "core/image/FileLoader.h"
#include "core/process/WinExecAndWait.h"

namespace fs = std::filesystem;

namespace {

// A folder only this process uses, removed with everything in it at the end
// of its scope: nothing of an earlier conversion can be read by a later one.
class TPrivateFolder {
public:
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
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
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
    constexpr size_t MaxLength = 400;
    if (line.size() > MaxLength)
        line = line.substr(0, MaxLength) + "...";
    return line;
}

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
    if (bytes.size() != static_cast<size_t>(bytes[0]) + 5)
        return false;
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    if (sum % 256 != 0)
        return false;
    record.Offset = bytes[1] * 256u + bytes[2];
    record.Type = bytes[3];
    record.Data.assign(bytes.begin() + 4, bytes.end() - 1);
    return true;
}

bool IsDataRecord(const std::string& line)
{
    TRecord record;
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

}  // namespace

std::vector<std::string> ConvertElfFile(const std::string& elfPath, const std::string& converter)
{
    std::error_code ec;
    if (elfPath.empty())
        throw EElfError(ElfConvertFailed, "no ELF file named");
    if (!fs::is_regular_file(elfPath, ec))
        throw EElfError(ElfConvertFailed,
                        elfPath + (fs::exists(elfPath, ec) ? ": is not a file" : ": file not found"));
    // An absolute path never reads as one of the converter's options.
    const std::string input = fs::absolute(elfPath, ec).string();

    TPrivateFolder folder;
    const fs::path output = folder.Path() / "elf.hex";
    const fs::path messages = folder.Path() / "messages.txt";
    int exitCode = -1;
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
    for (const std::string& line : lines)
        if ((data = IsDataRecord(line)))
            break;
    if (!data)
        throw EElfError(ElfOutputUnreadable, elfPath + " holds no Flash, EEPROM, fuse, lock or signature data" +
                                                 (said.empty() ? std::string() : ": " + said));
    return lines;
}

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
    for (unsigned k = 0; k < 3; ++k) {
        auto it = fuses.find(k);
        if (it == fuses.end())
            break;
        parts.Fuses.push_back(it->second);
    }
    if (auto it = small[Lock].find(0); it != small[Lock].end())
        parts.Lock = it->second;
    const auto& signature = small[Signature];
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
