// Memory-image files: recognising a text file's format, the readers and
// writers of Intel hex, Motorola S-records, Tektronix, extended Tektronix,
// Atmel generic (8- and 16-bit) and Atmel BST, and raw binary files.
//
// Text and binary. A file's text ends at its first NUL or Ctrl-Z. A file
// whose text holds records of a known format is that format's text, and so
// is one whose text starts with a whole record of a format with record
// checksums (Intel hex, S-records, both Tektronix forms) that is damaged
// further on: what follows the text's end record, or its NUL or Ctrl-Z, is
// ignored (with a warning unless it is only padding: NULs, Ctrl-Z, blanks,
// line ends), except records after a NUL or Ctrl-Z that came before the end
// record: such a text is damaged and refused, naming the line of the NUL or
// Ctrl-Z. That holds too when the NUL or Ctrl-Z cuts the first record (or
// stands for its first character) and one of the next two lines is a whole
// record of a format with record checksums. A file of nothing but line ends
// holds no record and is binary data. Any other file is binary when it holds
// a byte that no text holds (a control character other than tab, line ends
// and form feeds, or bytes that are not UTF-8), bytes after a NUL or Ctrl-Z,
// or nothing but line ends and blanks before NUL padding (an EEPROM image
// whose first word is 10 or 13). Text is read only as a text format and
// binary data only as binary: text in no known format is refused with an
// error naming its first bad line, never loaded as raw bytes. The one text
// that binary loads read is hex text: hex digits, optionally followed by line
// ends, two digits to a byte (an odd number of digits is a damaged file). A
// file named "*.bin" is raw bytes, whatever they are.
//
// UTF-16 text (LE or BE, with a byte-order mark or without one, starting
// with an ASCII character next to a 0 byte) is read by the rules of 8-bit
// text once it starts with a whole record of a format with record checksums
// (Intel hex, S-records, both Tektronix forms): a fault is refused naming
// its line, what follows its end record is ignored with a warning. With a
// byte-order mark, a text that reads whole as Atmel generic or BST is that
// text too. Any other file is read as the bytes it holds, whatever its first
// bytes: EEPROM data whose first cells hold FF FE, or a table of 16-bit
// characters, is binary data. The messages about a UTF-16 text name the
// encoding. What a file is, is decided in one place for 8-bit and UTF-16
// text alike (FileKind.h); the readers are one a family of formats.
//
// Records that clash: a record that writes other values over bytes that an
// earlier record of the same file wrote makes the whole file refused,
// naming both lines; the same values written again are no clash.
//
// Text formats accept a UTF-8 byte-order mark at the start, blanks in front
// of a record (a line of only blanks counts as empty) and a lower-case 's'
// as the S-record mark. A line longer than any record (4096 characters) is
// refused by every format.
//
// Files are read in blocks, and a text straight into the image, which a
// failed load puts back as it was: memory follows the image (about an eighth
// of it more, and the old bytes of the parts a load wrote over), not the
// file's size or number of lines. A guess about what a file is that turns
// out wrong costs another reading of the file from its start: so do binary
// data (read once to learn what they are, once into the image) and the
// search for the earlier of two records that clash. A file that changes
// while it is read (its name names another file, or its size or
// modification time is not what it was, or a second reading delivers other
// than the bytes the first counted) is refused: "<file>: the file changed
// while it was read", the image unchanged.
// Text forms are written through a buffer of bounded size (TextEncoder.h)
// that hands the file's save its text in pieces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/ISPDefs.h"
#include "core/image/Hexlist2.h"

// Base of the file loader's own exceptions.
class EFileLoader : public Exception {
public:
    explicit EFileLoader(std::string message) : Exception(std::move(message)) {}
};

// Raised by FileTypeName for an id outside -2 .. 12.
class EUnknownFileType : public EFileLoader {
public:
    EUnknownFileType() : EFileLoader("Unknown File ID") {}
};

// File-type ids: results of DetectFileType and the argument of FileTypeName.
enum TFileTypeId : int {
    ftEmptyOrBinary = -2,  // "File empty or binary"
    ftNotFound = -1,       // "File not found"
    ftAutoDetect = 0,      // no text format recognised
    ftIntel8MDS = 1,
    ftIntelMCS86 = 2,
    ftIntelHex32 = 3,
    ftMotorolaS1 = 4,
    ftMotorolaS2 = 5,
    ftMotorolaS3 = 6,
    ftExtTektronix = 7,
    ftTektronix = 8,
    ftAtmelGeneric16 = 9,
    ftAtmelGeneric8 = 10,
    ftAtmelBST = 11,
    ftBinary = 12,
};

// Save types of SaveToFile: the position of the entry in the save dialog's
// list of types (1 .. 8); 0 writes an empty file. BST has no list entry and
// is reached through its own number.
enum TSaveType : int {
    stEmpty = 0,
    stIntel = 1,
    stIntelFull = 2,        // the same text as stIntel
    stMotorola = 3,         // S1/S2 records and S9
    stExtTektronix = 4,
    stTektronix = 5,
    stAtmelGeneric16 = 6,   // "Atmel Generic 16-bit"
    stAtmelGeneric8 = 7,    // "Atmel Generic 8-bit"
    stBinary = 8,
    stAtmelBST = 9,
};

// What a load or save has to tell beyond its result code.
struct TLoadReport {
    // Why the operation failed, naming the file, the line and the fault,
    // e.g. "flash.hex: line 12: bad hex digit 'G'". Empty on success.
    std::string Error;
    // Things the user should know although the load succeeded: wrong
    // checksums (which are not checked by default), a missing end record.
    // The caller writes them to its status log.
    std::vector<std::string> Warnings;
    // The format that was read (a file-type id); 0 when nothing was read.
    // A failed load leaves the format it found (0 for data in no known
    // format); LoadImageFile gives ftNotFound for a file it could not read.
    int FileType = 0;
    // The load failed only because a binary file is longer than the image
    // (a text file that is too long fails for what is wrong with its text).
    bool TooLarge = false;
};

class TFileLoader {
public:
    // While true, record checksums are not compared during detection and a
    // wrong checksum is only reported as a warning while reading; while
    // false, a wrong checksum makes a file fail detection and reading
    // ("damaged Intel hex file: line 3: checksum 12, expected 34").
    static inline bool IgnoreChecksums = false;

    // Format of a text file (or of Lines when given): -2 no lines, -1 file
    // missing, 0 no known text format or a binary file, 1 .. 11 a format id.
    static int DetectFileType(const std::string& FileName, const std::vector<std::string>* Lines = nullptr);

    // Reads a text image file into Buffer. 0 = loaded; -1 = not loaded
    // (Report->Error says why). On failure the image is left exactly as it
    // was, file name included; on success the image is cleared first and
    // FileName set. A file that is unreadable or changed while it was read
    // raises EFileLoader.
    static int LoadFromFile(const std::string& FileName, THexList& Buffer, int FileType,
                            TLoadReport* Report = nullptr);

    // As LoadFromFile for lines already read (FileName not touched). SourceName
    // names the source in messages.
    static int LoadFromLines(THexList& Buffer, const std::vector<std::string>& Lines, int FileType,
                             TLoadReport* Report = nullptr, const std::string& SourceName = {});

    // Reads a binary file (raw bytes, or hex text). 0 = loaded; -1 = too long
    // for the image (Report->TooLarge), unreadable, changed while it was
    // read, or text (the error names the text's first line that is no
    // record, or its format); the image is then unchanged. What the file
    // is, is found before its size is checked.
    static int LoadBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report = nullptr);

    // The whole load a user's "Load file" runs, reading the file once: a
    // missing file is an error; text is read as LoadFromFile reads it, binary
    // data as LoadBinaryFile does. 0 = loaded (Report->FileType names the
    // format, ftBinary for binary). -1 = not loaded, the image unchanged:
    // Report->FileType is ftNotFound when the file is missing, unreadable,
    // changed while it was read or empty ("<file> is empty"),
    // Report->TooLarge when binary data is longer than the image; any other
    // failure is bad data, and Report->Error names its line.
    // A file named "*.bin" (IsBinaryFileName) is read as LoadRawFile reads it.
    static int LoadImageFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report = nullptr);

    // Reads the file's bytes as they are into the image, whatever they are
    // (the user said the file is binary). Results and report as for
    // LoadImageFile; Report->FileType is ftBinary on success.
    static int LoadRawFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report = nullptr);

    // The file's name ends in ".bin", in any letter case.
    static bool IsBinaryFileName(const std::string& FileName);

    // Display text of a file-type id; EUnknownFileType outside -2 .. 12.
    static std::string FileTypeName(int FileType);

    // Writes the image in the form of SaveType. 0 = done; 1 = failed
    // (Report->Error says why: unknown save type, an image the form cannot
    // hold, a file that cannot be written). The file is written to a
    // temporary file beside it and renamed over the old one only when
    // complete, so a failed save leaves any old file as it was.
    static int SaveToFile(const std::string& FileName, THexList& Buffer, int SaveType,
                          TLoadReport* Report = nullptr);

    // Writes all Size bytes of the image. 0 = done (FileName set); 1 = failed.
    static int SaveBinaryFile(const std::string& FileName, THexList& Buffer, TLoadReport* Report = nullptr);

    // The lines (without line ends) that SaveToFile writes for a text save
    // type (0 .. 7, 9). Raises EFileLoader when the form cannot hold the image
    // or the save type is not a text form.
    static std::vector<std::string> BuildLines(const THexList& Buffer, int SaveType);

    // A file's text split into lines at CR, LF or CR LF; the text ends at the
    // first NUL. SplitLines does the same for text in memory. (The loaders
    // do not use them: they split as they read.)
    static std::vector<std::string> ReadLines(const std::string& FileName);
    static std::vector<std::string> SplitLines(std::string_view Text);
};
