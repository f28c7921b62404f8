#pragma once
// Relvo's logic, free of the platform: from the plug-in's three arguments to
// the project file text and the programmer application's command, with the
// file system, message boxes and process start behind RelvoPlatform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What Relvo needs of the system it runs on.
class RelvoPlatform {
public:
    enum class MessageKind { Warning, Error };

    virtual ~RelvoPlatform() = default;

    // The separator used to build paths ('\\' on Windows, '/' elsewhere).
    virtual char Separator() const = 0;
    // Program files carry ".exe" on Windows.
    virtual std::string ExecutableSuffix() const = 0;
    // Relvo's own folder, with a trailing separator.
    virtual std::string OwnFolder() const = 0;
    // Makes the console visible (the plug-in starts Relvo hidden).
    virtual void ShowConsole() = 0;
    // True when path names an existing file (not a folder).
    virtual bool FileExists(const std::string& path) const = 0;
    // path as a full path: a relative one is taken from the folder Relvo
    // runs in. False, with error set to why, when that folder cannot be
    // read back (it was deleted, or its path is too long).
    virtual bool FullPath(const std::string& path, std::string& full, std::string& error) const = 0;
    // At most limit bytes from the start of the file at path into text; text
    // is empty when there is no such file or it is not a regular file (the
    // write refuses that). False, with error set to the system's text, when
    // the file is there but cannot be read.
    virtual bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text,
        std::string& error) const = 0;
    // Creates or overwrites path with exactly text, in one piece, and removes
    // temporaries that earlier saves of path left behind. A file the user
    // made read-only is left as it is. On failure returns false and sets
    // error to the cause (the system's text, or RelvoReadOnlyText()).
    virtual bool WriteFile(const std::string& path, const std::string& text, std::string& error) = 0;
    // What an update makes of the start of a file: true with text set to
    // the file's new text, or false with error set to why it is left as it is.
    using FileUpdate = std::function<bool(const std::string& existing, std::string& text, std::string& error)>;
    // Brings path up to date: update is handed at most limit bytes of the
    // file as it is (as ReadFileStart reads them) and what it makes is
    // written (as WriteFile writes). False, with error set, when the file
    // cannot be read, update refuses or the write fails. This one reads and
    // writes by the name; a platform whose save can hold the file's folder
    // reads from the folder the new text is written into.
    virtual bool UpdateFile(const std::string& path, std::size_t limit, const FileUpdate& update, std::string& error);
    // A message box with an OK button; the lines of text are separated by CR.
    virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;

    // How a started program ended.
    enum class RunEnd {
        NotStarted, // it could not be started
        Ended,      // it ended by itself, whatever its exit code
        Killed,     // it was ended by a signal (Windows: by an unhandled exception)
    };
    // Starts args[0] with the other arguments in a normal window and waits
    // for it.
    virtual RunEnd StartAndWait(const std::vector<std::string>& args) = 0;
};

// The IDE's device name as the programmer application names it: "MEGA" and
// "TINY" in lower case, then whatever follows the last digit dropped
// (ATMEGA128L -> ATmega128); empty when no digit is left.
std::string RelvoDeviceName(const std::string& ideName);

// The folder part of a path, up to and including its last separator ('\\' or
// '/'); doubled separators are made single, except the two that open a UNC
// path. Empty when the path has no folder part.
std::string RelvoProjectFolder(const std::string& path);

// The file name part of a path (after its last separator).
std::string RelvoFileName(const std::string& path);

// path with the extension of its file name replaced by ext (which starts with
// '.'), or with ext added when the file name has none. Dots in folder names
// are not extensions.
std::string RelvoChangeExtension(const std::string& path, const std::string& ext);

// The project file is saved whole: a temporary file beside it is written and
// then moved over it. The temporary's name is short and of fixed length, so
// that every name the file system takes can be saved:
//   "." "relvo-" <8 hex digits, a hash of the file name> "-" <6 letters or digits>
// The hash ties a temporary to its project file, so a run sweeps only the
// leftovers of the file it saves; the last six characters make it unique.

// The temporary's name for fileName (a file name, no folder) up to its six
// unique characters.
std::string RelvoTemporaryPrefix(const std::string& fileName);

// The number of unique characters that end a temporary's name.
inline constexpr std::size_t RelvoTemporaryUniqueLength = 6;

// True when entryName (a file name, no folder) has exactly the form of a
// temporary that a save of fileName writes, or of the one that earlier
// Windows editions wrote ("." + fileName + ".tmp<process>_<attempt>").
bool IsRelvoTemporaryOf(const std::string& entryName, const std::string& fileName);

// The cause a save gives when the project file is read-only, and when it is
// not a regular file (a folder, a FIFO, a device).
std::string RelvoReadOnlyText();
std::string RelvoNotRegularText();
// The cause a save gives when a link on the way to the project file is not
// followed; why: the core's words ("the link <link> belongs to ...").
std::string RelvoLinkRefusedText(const std::string& why);

// The cause a save gives when the build's files cannot be named by full
// paths; why: what keeps the folder Relvo runs in from being read back.
std::string RelvoNoFullPathText(const std::string& why);

// The largest file at the project file's place that is read: a project
// file is brought up to date whole, so a larger file is left as it is.
inline constexpr std::size_t RelvoProjectCheckLength = 1 << 20;

// True when text (the start of an existing file) holds a section of a
// project file: [CONFIG], [PROJECT], [AUTOPROGRAM] or [Calibration] (names
// without regard to case, blanks around them allowed), or holds nothing but
// blanks and line ends. Anything else is not written over.
bool RelvoIsProjectText(const std::string& text);

// The cause given for an existing file that is not a project file, and for
// one larger than RelvoProjectCheckLength.
std::string RelvoNotProjectText();
std::string RelvoTooLargeText();

// True for the argument that asks for the command line (--help); the text
// that answers it.
bool RelvoIsHelpRequest(const std::vector<std::string>& args);
std::string RelvoUsageText();

// True for a Windows exit code that tells a program did not end by itself:
// an unhandled exception ends it with the exception's status (0xC0000005,
// 0x80000003 ...), Ctrl+C or a closed console with 0xC000013A; all have the
// top bit set, as no exit code the programmer application gives has.
bool RelvoEndedAbnormally(std::uint32_t windowsExitCode);

// The outcome of looking at the arguments and the IDE's build output.
struct RelvoPlan {
    enum class Action { NoDevice, NoHexFile, RunProgrammer };
    Action action = Action::NoHexFile;
    std::string hardware;      // argument 1: the programmer application's name
    std::string device;        // the device name for the project file
    std::string projectFile;   // argument 3
    std::string projectFolder;
    std::string hexFile;       // full path; empty when none was found
    std::string eepromFile;    // full path; empty when none was found
    std::string noFullPath;    // why the build's files have no full path; empty when they have
};

// Decides what to do for the arguments (without the program name); missing
// arguments count as empty. The build's files are named by their full
// paths, found from the project file's path as given (a link's own folder,
// where the IDE builds): the project names the same files whatever folder
// it is opened from, through a link or the file it leads to.
RelvoPlan PlanRelvoRun(const std::vector<std::string>& args, const RelvoPlatform& platform);

// The project file for a plan that runs the programmer, CR LF line ends.
// existing: the file at its place (RelvoIsProjectText). A file with a
// project section keeps every section, key, step and comment it holds, in
// their order; only HARDWARE, DEVICE, EEPROMFILE and FLASHFILE of [CONFIG]
// are brought up to date (added after its last key when missing, [CONFIG]
// at the end when the file has none). EEPROMFILE follows the build: empty
// when no EEPROM file was found, whatever the file named before. Any other
// file (none, empty, blank) gets Relvo's own lines. A value that cannot be
// stored in the file (a line break) raises EIniError.
std::string RelvoProjectText(const RelvoPlan& plan, const std::string& existing = {});

// The message box texts (lines separated by CR).
std::string RelvoNoDeviceText();
std::string RelvoNoHexFileText(const RelvoPlan& plan);
std::string RelvoWriteErrorText(const std::string& systemError, const std::string& projectFile);
std::string RelvoStartErrorText(const std::string& program);
std::string RelvoKilledText(const std::string& program);

// The programmer application's command: its program in Relvo's own folder
// and "PROJECT=" with the project file.
std::vector<std::string> RelvoProgrammerCommand(const RelvoPlan& plan, const RelvoPlatform& platform);

// A whole run; returns the exit code: 0 when the programmer application ran
// and ended by itself; 1, after a message, when no device is set in the IDE,
// no hex file was found, the project file could not be written (an existing
// file that is not a project file is left as it is, and none is written
// when the build's files cannot be named by full paths), or the programmer
// application could not be started or was ended by a signal.
int RunRelvo(const std::vector<std::string>& args, RelvoPlatform& platform);
