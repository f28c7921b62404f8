#include "core/image/FileLoader.h"
#include "core/image/FileKind.h"
#include "core/image/FileReaders.h"
#include "core/image/FileWriters.h"
#include "core/image/TextEncoder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/SafeFile.h"

using namespace imagefile;

namespace {

// Lines held by a caller, read into Buffer (cleared first) in one pass;
// Buffer changes only when the whole read succeeds.
int LoadText(THexList& Buffer, const std::vector<std::string>& Lines, TLoadReport& rep, const std::string& SourceName)
{
    rep = TLoadReport{};
    const std::string prefix = PrefixOf(SourceName);
    ImageFill fill(Buffer);
    Reader r(&fill, prefix);
    VectorLines lines(Lines);
    TextScan scan = ScanText(lines, r);
    if (scan.Type <= 0) {
        rep.Error = prefix + scan.Refusal();
        return -1;
    }
    if (const std::optional<uint64_t> clash = r.Clash()) {
        VectorLines again(Lines);
        r.NameClash(FirstWriterOf(again, *clash));
    }
    if (!r.Error.empty()) {
        rep.Error = r.Error;
        return -1;
    }
    r.Finish();
    rep.Warnings = std::move(r.Warnings);
    rep.FileType = scan.Type;
    fill.Commit(nullptr);
    return 0;
}

// The refusal of binary data longer than the image: -1.
int TooLarge(const std::string& FileName, uintmax_t fileSize, uint64_t imageSize, TLoadReport& rep)
{
    rep.Error = FileName + ": the file holds " + std::to_string(fileSize) + " bytes, more than the " +
                std::to_string(imageSize) + " bytes of the image";
    rep.TooLarge = true;
    return -1;
}

// The bytes of a binary file (raw, or hex text of hexDigits digits), read
// from the file's start straight into the image. Hex text holds two digits
// to a byte: an odd number of digits is a damaged file. The file may be no
// longer than the image (for hex text too: its length, not its bytes);
// knownSize, when the file was read before, says at once whether it is.
int StoreBinary(FileScan& file, ImageFill& fill, const std::string& FileName, bool hex, uintmax_t hexDigits,
                std::optional<uintmax_t> knownSize, TLoadReport& rep)
{
    if (hex && hexDigits % 2 != 0) {
        rep.Error = FileName + ": damaged hex text: line 1: an odd number of hex digits (" +
                    std::to_string(hexDigits) + "): the last digit has no pair";
        return -1;
    }
    fill.Undo();
    const uint64_t size = fill.Size();
    if (knownSize && *knownSize > size)
        return TooLarge(FileName, *knownSize, size, rep);
    file.Rewind();
    uint64_t at = 0;              // the next image address
    uintmax_t digitsLeft = hexDigits;
    std::string pair;             // a digit whose pair the next block holds
    std::vector<uint8_t> bytes;   // a block's hex pairs
    std::string_view block;
    while (file.More(block)) {
        if (file.Bytes() > size)
            continue; // too long: only its length is read on
        if (!hex) {
            fill.Put(at, reinterpret_cast<const uint8_t*>(block.data()), block.size());
            at += block.size();
            continue;
        }
        // The digits come first in a hex text, line ends at most after them.
        // A pair may run across two blocks: its first digit waits in pair.
        std::string_view digits = block.substr(0, static_cast<size_t>(std::min<uintmax_t>(block.size(), digitsLeft)));
        digitsLeft -= digits.size();
        std::string joined;
        if (!pair.empty() && !digits.empty()) {
            joined = pair + digits.front();
            digits.remove_prefix(1);
            pair.clear();
        }
        if (digits.size() % 2 != 0) {
            pair = digits.back();
            digits.remove_suffix(1);
        }
        bytes.resize(digits.size() / 2 + 1);
        unsigned ignored = 0;
        if (!DecodePairs(joined, bytes.data(), ignored) ||
            !DecodePairs(digits, bytes.data() + joined.size() / 2, ignored))
            throw EFileLoader(FileName + ": the file changed while it was read");
        const size_t n = joined.size() / 2 + digits.size() / 2;
        fill.Put(at, bytes.data(), n);
        at += n;
    }
    // This reading must deliver the bytes the first one counted (or the
    // file's length when it was opened, when there was no first one).
    file.CheckUnchanged(knownSize.value_or(file.OpenedSize()));
    if (file.Bytes() > size) {
        fill.Undo();
        return TooLarge(FileName, file.Bytes(), size, rep);
    }
    if (hex && (digitsLeft > 0 || !pair.empty()))
        throw EFileLoader(FileName + ": the file changed while it was read");
    fill.Commit(&FileName);
    rep.FileType = ftBinary;
    return 0;
}

// A text load from an examined file: the text's bytes, already in the
// image, are kept when the whole text was read, else undone.
int StoreText(ImageFill& fill, FileLoad& load, const std::string& FileName, TLoadReport& rep)
{
    if (load.Scan.Type <= 0) {
        rep.Error = load.R.Prefix + load.Scan.Refusal();
        return -1;
    }
    if (!load.R.Error.empty()) {
        rep.Error = load.R.Error;
        rep.FileType = load.Scan.Type;  // the format whose reading failed
        return -1;
    }
    load.R.Finish();
    rep.Warnings = std::move(load.R.Warnings);
    rep.FileType = load.Scan.Type;
    fill.Commit(&FileName);
    return 0;
}

// A user's "Load file": text as StoreText reads it, binary data as
// StoreBinary does; raw: the bytes as they are, whatever they are.
int LoadWholeFile(const std::string& FileName, THexList& Buffer, TLoadReport& rep, bool raw)
{
    rep = TLoadReport{};
    if (FileMissing(FileName)) {
        rep.Error = FileName + ": file not found";
        rep.FileType = ftNotFound;
        return -1;
    }
    try {
        FileScan file(FileName);
        ImageFill fill(Buffer);
        FileLoad load;
        if (raw) {
            load.Kind = FileKind::Binary;
            load.Size = file.Head().size();
        } else {
            Examine(file, &fill, FileName, load);
        }
        if (load.Size == 0) {
            rep.Error = FileName + " is empty";
            rep.FileType = ftNotFound;  // nothing to read
            return -1;
        }
        if (load.Kind == FileKind::Text) {
            file.CheckUnchanged(file.Bytes());
            return StoreText(fill, load, FileName, rep);
        }
        const int result = StoreBinary(file, fill, FileName, load.Kind == FileKind::HexText, load.HexDigits,
                                       raw ? std::nullopt : std::optional<uintmax_t>(load.Size), rep);
        if (result == 0 && load.NoRecords)
            rep.Warnings.push_back(FileName + ": no line holds a record, only line ends: loaded as binary data");
        return result;
    } catch (const EFileLoader& e) {
        rep = TLoadReport{};
        rep.Error = e.Message;
        rep.FileType = ftNotFound;  // not read at all
        return -1;
    }
}

// ---------------------------------------------------------------- writing

// Saves bytes whole (see SaveFileWhole), refusing what its rule refuses;
// EFileLoader names the file. The folder is not flushed: after a crash the old or the new file is there,
// each complete.
void WriteFileSafely(const std::string& FileName, std::string_view bytes)
{
    try {
        SaveFileWhole(FileName, bytes, false);
    } catch (const ESaveError& e) {
        throw EFileLoader(e.Naming(FileName));
    }
}

} // namespace

// ================================================================ readers

void SetImageFileReadHook(std::function<void(const std::string&, int, uintmax_t)> hook)
{
    FileScan::ReadHook = std::move(hook);
}

void SetImageFileReadSize(std::function<size_t(uintmax_t)> size)
{
    FileScan::ReadSize = std::move(size);
}

int ReadImageLinesAs(THexList& Buffer, const std::vector<std::string>& Lines, int FileType, TLoadReport* Report,
                     const std::string& SourceName)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    const std::string prefix = PrefixOf(SourceName);
    std::unique_ptr<Format> format = MakeFormat(FileType);
    if (!format) {
        rep.Error = prefix + "no reader for file type " + std::to_string(FileType);
        return -1;
    }
    ImageFill fill(Buffer);
    Reader r(&fill, prefix);
    VectorLines lines(Lines);
    Reason why;
    const Step step = ReadLinesAs(*format, lines, r, why);
    if (step == Step::Fail) {
        rep.Error = prefix + "line " + std::to_string(why.Line) + ": " + why.What;
        return -1;
    }
    if (const std::optional<uint64_t> clash = r.Clash()) {
        VectorLines again(Lines);
        Reader look(nullptr, {});
        look.LookFor(*clash);
        ReadLinesAs(*MakeFormat(FileType), again, look, why);
        r.NameClash(look.FoundLine());
    }
    if (!r.Error.empty()) {
        rep.Error = r.Error;
        return -1;
    }
    if (step == Step::Next)
        format->End(r);
    r.Finish();
    rep.Warnings = std::move(r.Warnings);
    rep.FileType = FileType;
    fill.Commit(nullptr);
    return 0;
}

// ================================================================ TFileLoader

std::vector<std::string> TFileLoader::SplitLines(std::string_view Text)
{
    size_t nul = Text.find('\0');
    if (nul != std::string_view::npos)
        Text = Text.substr(0, nul);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' || Text[i] == '\n') {
            lines.emplace_back(Text.substr(start, i - start));
            if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < Text.size())
        lines.emplace_back(Text.substr(start));
    return lines;
}

std::vector<std::string> TFileLoader::ReadLines(const std::string& FileName)
{
    FileScan file(FileName);
    std::string text;
    std::string_view block;
    while (file.More(block))
        text.append(block);
    return SplitLines(text);
}

int TFileLoader::DetectFileType(const std::string& FileName, const std::vector<std::string>* Lines)
{
    Reader r(nullptr, {});
    if (Lines) {
        VectorLines lines(*Lines);
        return ScanText(lines, r).Type;
    }
    std::error_code ec;
    if (FileMissing(FileName) || std::filesystem::is_directory(FileName, ec))
        return ftNotFound;
    FileScan file(FileName);
    FileLoad load;
    Examine(file, nullptr, FileName, load);
    switch (load.Kind) {
    case FileKind::Empty: return ftEmptyOrBinary;
    case FileKind::Binary: return ftAutoDetect;
    default: return std::max(load.Scan.Type, 0);
    }
}

int TFileLoader::LoadFromLines(THexList& Buffer, const std::vector<std::string>& Lines, int FileType,
                               TLoadReport* Report, const std::string& SourceName)
{
    (void)FileType; // every load detects
    TLoadReport local;
    return LoadText(Buffer, Lines, Report ? *Report : local, SourceName);
}

int TFileLoader::LoadFromFile(const std::string& FileName, THexList& Buffer, int FileType, TLoadReport* Report)
{
    (void)FileType;
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    FileScan file(FileName);
    ImageFill fill(Buffer);
    FileLoad load;
    Examine(file, &fill, FileName, load);
    if (load.Kind == FileKind::Binary) {
        rep.Error = FileName + ": the file holds binary data, not text";
        return -1;
    }
    file.CheckUnchanged(file.Bytes());
    return StoreText(fill, load, FileName, rep);
}

int TFileLoader::LoadBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    try {
        FileScan file(FileName);
        ImageFill fill(Buffer);
        FileLoad load;
        Examine(file, &fill, FileName, load);
        if (load.Kind == FileKind::Text) {
            // Text is never taken for binary data: what it is not, is said
            // (of UTF-16 text, naming its encoding as a text load does).
            if (load.Scan.Type > 0)
                rep.Error = load.R.Prefix + "the file is " + FamilyName(FamilyOf(load.Scan.Type)) +
                            " text, not binary data";
            else
                rep.Error = load.R.Prefix + load.Scan.Refusal();
            return -1;
        }
        return StoreBinary(file, fill, FileName, load.Kind == FileKind::HexText, load.HexDigits, load.Size, rep);
    } catch (const EFileLoader& e) {
        rep = TLoadReport{};
        rep.Error = e.Message;
        return -1;
    }
}

int TFileLoader::LoadImageFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    return LoadWholeFile(FileName, Buffer, Report ? *Report : local, IsBinaryFileName(FileName));
}

int TFileLoader::LoadRawFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    return LoadWholeFile(FileName, Buffer, Report ? *Report : local, true);
}

bool TFileLoader::IsBinaryFileName(const std::string& FileName)
{
    const std::string name = std::filesystem::path(FileName).filename().string();
    if (name.size() <= 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".bin";
}

std::string TFileLoader::FileTypeName(int FileType)
{
    switch (FileType) {
    case -2: return "File empty or binary";
    case -1: return "File not found";
    case 0: return "Auto Detect (Intel, Motorola, Tektronix, Atmel) |*.*";
    case 1: return "Intel Intellex 8/MDS |*.hex";
    case 2: return "Intel MCS-86 |*.hex";
    case 3: return "Intel Hex-32 |*.hex";
    case 4: return "Motorola EXORciser |*.s";
    case 5: return "Motorola EXORmacs |*.s";
    case 6: return "Motorola 32-bit |*.s";
    case 7: return "Extended Tektronix";
    case 8: return "Tektronix";
    case 9: return "Atmel Generic 16-Bit |*.gen";
    case 10: return "Atmel Generic 8-Bit |*.gen";
    case 11: return "Atmel BST |*.bst";
    case 12: return "Binary File |*.bin";
    default: throw EUnknownFileType();
    }
}

std::vector<std::string> TFileLoader::BuildLines(const THexList& Buffer, int SaveType)
{
    const TTextEncoder built = BuildImageText(Buffer, SaveType);
    const std::string_view text = built.Text();
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

int TFileLoader::SaveToFile(const std::string& FileName, THexList& Buffer, int SaveType, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    if (SaveType == stBinary)
        return SaveBinaryFile(FileName, Buffer, &rep);
    // The writers' messages (EFileLoader among them) say what the form
    // cannot hold: the file's name goes in front, as it does before the
    // save's refusals and failures.
    try {
        SaveImageText(FileName, Buffer, SaveType);
    } catch (const ESaveError& e) {
        rep.Error = e.Naming(FileName);
        return 1;
    } catch (const std::exception& e) {
        rep.Error = FileName + ": " + e.what();
        return 1;
    }
    return 0;
}

int TFileLoader::SaveBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report)
{
    TLoadReport local;
    TLoadReport& rep = Report ? *Report : local;
    rep = TLoadReport{};
    try {
        const auto& data = Buffer.Data();
        WriteFileSafely(FileName, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const std::exception& e) {
        rep.Error = e.what();
        return 1;
    }
    Buffer.SetFileName(FileName);
    return 0;
}
