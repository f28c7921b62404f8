// The image-file commands of the main window: Load, Reload, Save and Clear
// for the Flash and the EEPROM image of the current project, their file
// dialogs, their enabling rules and their status lines.
//
// TImageFiles holds the logic; it reaches the window only through
// TImageFilesFrame, which the main window implements. Most frame methods have
// the names and signatures the main window already uses, so there they are
// overrides as they stand.
//
// Menu wiring (action name, caption, shortcut, place, enabling):
//   LoadFlash         "&Flash..."          Ctrl+O      File > Load;   Flash pop-up  "Load New Flash File"
//                     LoadFlashExecute     LoadFlashUpdate
//   LoadEEPROM        "&EEPROM..."         Ctrl+Alt+O  File > Load;   EEPROM pop-up "Load New EEPROM File"
//                     LoadEEPROMExecute    LoadEEPROMUpdate
//   ReloadFlash       "&Flash"             Ctrl+R      File > Reload; Flash pop-up  "Reload Flash File"
//                     ReloadFlashExecute   ReloadFlashUpdate
//   ReloadEEPROM      "&EEPROM"            Ctrl+Alt+R  File > Reload; EEPROM pop-up "Reload EEPROM File"
//                     ReloadEEPROMExecute  ReloadEEPROMUpdate
//   SaveFlash         "&Flash"             -           File > Save
//                     SaveFlashExecute     SaveFlashUpdate
//   SaveEEPROM        "&EEPROM"            -           File > Save
//                     SaveEEPROMExecute    SaveEEPROMUpdate
//   ClearFlashBuffer  "Clear Flash Buffer"  -          Flash pop-up
//                     ClearFlashBufferExecute  ClearFlashBufferUpdate
//   ClearEEPROMBuffer "Clear EEPROM Buffer" -          EEPROM pop-up
//                     ClearEEPROMBufferExecute ClearEEPROMBufferUpdate
// The Flash pop-up holds reload, load and clear, a separator, then "Program
// Flash", "Verify Flash", "Read Flash"; the EEPROM pop-up likewise.
// "Generate Paged Test File" (PageFile) is enabled by PageFileUpdate.
//
// Every Execute runs inside the window's command guard (RunGuarded):
// exceptions other than file errors (which become status lines here) go to
// the application's exception handler.
//
// Each image's buffer has a state: it holds its file, or it was cleared (a
// device was selected, Clear Buffer), or it holds test data (the Support
// menu), or it holds what Read Flash/EEPROM read from the chip, or its last
// load failed. The file names stay for Reload in every state; the window's
// title and status line say when the buffer no longer holds its file and how
// to get the file back, and Program Flash/EEPROM ask before they write such
// a buffer. A successful Save makes the saved file the buffer's file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/prog/Host.h"

class QFont;
class QWidget;
class THexList;
class THexWindow;
class TZarvoProject;

// A file dialog as the commands describe it. Filter is in the form
// "text|pattern|text|pattern..." (patterns separated by ';'); FilterIndex
// counts its entries from 1.
struct TFileDialogRequest {
    enum TKind { Open, Save };
    TKind Kind = Open;
    std::string Title;
    std::string Filter;
    std::string DefaultExt;  // as given; Open dialogs may carry a pattern list here
    std::string FileName;    // the file the dialog starts with
    std::string ImageFileName;  // the image's own file: the dialog opens in its folder
    int FilterIndex = 1;
    bool FileMustExist = false;    // Open: path and file must exist
    bool OverwritePrompt = false;  // Save: ask before replacing a file
};

// What the user confirmed.
struct TFileDialogAnswer {
    std::string FileName;
    int FilterIndex = 1;
};

// What the image-file commands need of the main window.
class TImageFilesFrame {
public:
    virtual ~TImageFilesFrame() = default;

    // The operation frame: start, successful end (the message gets the
    // elapsed time), end with an error line. A message's text after a "!"
    // only goes to the status log.
    virtual void StartOp(const std::string& msg, const std::string& hint) = 0;
    virtual void EndOp(const std::string& msg, const std::string& hint) = 0;
    virtual void FailOp(const std::string& msg, const std::string& hint) = 0;
    // A status line inside a running operation (used for an error line that
    // does not end it).
    virtual void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string& hint) = 0;
    // One line into the status log, no status-bar change.
    virtual void AppendStatusLog(const std::string& line) = 0;
    // No operation runs and a programmer exists.
    virtual bool CanOperate() const = 0;
    // An auto-program run is in progress.
    virtual bool AutoProgramming() { return false; }

    // The current project (may be null before start-up) and the two viewers
    // (may be null in a window without them).
    virtual TZarvoProject* CurrentProject() const = 0;
    virtual THexWindow* FlashView() const = 0;
    virtual THexWindow* EEPROMView() const = 0;
    // Brings the Flash tab to the front.
    virtual void ViewFlashExecute() = 0;
    // The window caption: "QUELTA", or "QUELTA - " + text.
    virtual void ShowFileInCaption(const std::string& text) = 0;
    // Shows the caption of the image whose tab is in front again (what a
    // buffer holds has changed).
    virtual void RefreshCaption() {}

    // An error box with an OK button; "\r" separates its lines.
    virtual void ErrorMessage(const std::string& text) = 0;
    // A question with Yes and No, No the default; true for Yes. "\r"
    // separates its lines.
    virtual bool WarningYesNo(const std::string& text) = 0;
    // Shows a file dialog; nothing when the user cancelled. The window's own
    // implementation is one line: return ShowImageFileDialog(this, request).
    virtual std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) = 0;

    // Before Command replaces the Flash and/or EEPROM buffer: Save, Discard
    // or Cancel for each that holds edits no file holds; false when the
    // buffers are to stay as they are. A frame without edits asks nothing.
    virtual bool AskToSaveEdits(bool flash, bool eeprom, const std::string& command)
    {
        (void)flash, (void)eeprom, (void)command;
        return true;
    }
    // The buffer's bytes were replaced (a load, Clear, a device switch, test
    // data, a read from the chip): an edit typed into it is settled.
    virtual void BufferReplaced(bool eeprom) { (void)eeprom; }
};

class TImageFiles {
public:
    // Titles, filters and default extensions of the three dialogs. The
    // entries of SaveFilter, counted from 1, are the save types 1 to 8 of
    // TFileLoader::SaveToFile.
    static constexpr const char* LoadFlashTitle = "Load Flash";
    static constexpr const char* LoadFlashFilter =
        "Auto-detect (*.*)|*.*|Hex (*.hex)|*.hex|Binary (*.bin)|*.bin|Motorola (*.s)|*.s";
    static constexpr const char* LoadFlashDefaultExt = "*.hex;*.s90";
    static constexpr const char* LoadEEPROMTitle = "Load EEPROM";
    static constexpr const char* LoadEEPROMFilter =
        "Auto-detect (*.*)|*.*|Hex (*.hex)|*.hex|Binary (*.bin)|*.bin|Motorola (*.s)|*.s|EEPROM File (*.eep)|*.eep";
    static constexpr const char* SaveTitle = "Select file for Intel Hex file Save";
    static constexpr const char* SaveFilter =
        "Intel Hex (*.hex)|*.hex|Intel Hex - Full listing (*.hex)|*.hex|Motorola (*.s)|*.s|"
        "Extended Tektronix (*.tek)|*.tek|Tektronix (*.tek)|*.tek|Atmel Generic 16-bit (*.hex)|*.hex|"
        "Atmel Generic 8-bit (*.hex)|*.hex|Binary (*.bin)|*.bin";
    static constexpr const char* SaveDefaultExt = ".hex";
    // The entry of SaveFilter that writes the bytes as they are.
    static constexpr int SaveBinaryEntry = 8;
    // Width of the file path in the caption, in pixels of the window's font.
    static constexpr int CaptionPathWidth = 260;

    // The state a dialog keeps between uses: the file it names and the
    // chosen list entry. The open dialogs' file names are the files Reload
    // reads; loading a project sets them (an empty name is allowed).
    struct TDialogState {
        std::string FileName;
        int FilterIndex = 1;
    };
    TDialogState LoadFlashd;
    TDialogState LoadEEPROMD;
    TDialogState SaveFlashD;  // shared by both images

    explicit TImageFiles(TImageFilesFrame& frame) : FFrame(frame) {}

    // The texts of one image's commands (defined with the commands).
    struct TImageKind;

    // --- commands ---
    void LoadFlashExecute();
    void LoadEEPROMExecute();
    // Also run for a later start's broadcast and by the auto-program run.
    // True when the image was reloaded, or when there was nothing to reload
    // (no file name, no EEPROM); false on any failure. An image loaded from
    // an ELF file is refused with a message, except inside an auto-program
    // run: there the ELF file is loaded again (ReloadElf), and the EEPROM
    // half of it counts as reloaded with the Flash image when both came from
    // the ELF file.
    bool ReloadFlashExecute();
    bool ReloadEEPROMExecute();
    // True when the file was written.
    bool SaveFlashExecute();
    bool SaveEEPROMExecute();
    // Asks about the buffer's edits first (AskToSaveEdits).
    void ClearFlashBufferExecute();
    void ClearEEPROMBufferExecute();

    // --- enabling ---
    bool LoadFlashUpdate() const { return true; }
    bool LoadEEPROMUpdate() const;
    bool ReloadFlashUpdate() const;
    bool ReloadEEPROMUpdate() const;
    bool SaveFlashUpdate() const { return true; }
    bool SaveEEPROMUpdate() const;
    bool ClearFlashBufferUpdate() const;
    bool ClearEEPROMBufferUpdate() const;
    // "Generate Paged Test File": the device has a Flash page size.
    bool PageFileUpdate() const;

    // Loads one file into the Flash (or EEPROM) image with the status lines
    // and the display update of a Load, without a dialog. True when loaded.
    bool LoadFlashFile(const std::string& fileName);
    bool LoadEEPROMFile(const std::string& fileName);

    // The image is to hold no file (a project that names none for it): it
    // is cleared and neither it nor its open dialog names a file any more,
    // so that no Reload brings back what an earlier job loaded.
    void ForgetFile(bool eeprom);

    // A project (or an older configuration) names FileName for the image:
    // from now on the image, its open dialog and Reload name that file,
    // whether it loads or not, so that nothing of an earlier job's file is
    // kept, reloaded or saved into a project under the new job's name.
    // LoadNamedFile loads it as LoadFlashFile does; a file that does not
    // load leaves the buffer as NameFile(.., true) does. True when loaded.
    // An empty FileName forgets the image's file (ForgetFile).
    bool LoadNamedFile(bool eeprom, const std::string& fileName);
    // Names the file without loading it: the buffer is cleared of what it
    // held, and, when Failed (the file could not be opened), marked failed
    // as after a failed load; otherwise it counts as cleared (the device
    // has no such memory), with Reload to fill it.
    void NameFile(bool eeprom, const std::string& fileName, bool failed);

    // The file Reload reads: the open dialog's file, else the image's own.
    std::string ReloadFileName(bool eeprom) const;

    // --- what the buffers hold ---
    enum class TBufferState {
        File,        // what its file name says (nothing, when it has none)
        Cleared,     // cleared since its file was loaded
        TestData,    // test data of the Support menu
        ReadFromChip,  // what Read Flash/EEPROM read from the chip
        LoadFailed,  // its last load failed: older bytes, marked failed
    };
    TBufferState BufferState(bool eeprom) const;
    // The window has cleared both buffers (a device was selected).
    void BuffersCleared();
    // The window has put back what the buffer held before BuffersCleared.
    void BufferRestored(bool eeprom);
    // A Support command has put test data into the buffer.
    void BufferHoldsTestData(bool eeprom);
    // Read Flash/EEPROM is putting the chip's contents into the buffer.
    void BufferReadFromChip(bool eeprom);
    // The title text for the image, e.g. "Flash: <path>", "Flash: buffer
    // cleared - Ctrl+R reloads <path>", "EEPROM: buffer holds test data",
    // "Flash: buffer holds data read from the chip";
    // empty when there is nothing to name.
    std::string CaptionText(bool eeprom) const;
    // Run before Program Flash/EEPROM writes the buffer: true to go on. A
    // buffer that does not hold its named file, or holds test data, asks
    // ProgramQuestion first (default No); No ends with the error line
    // "Flash: Programming Cancelled". What an auto-program run has read
    // from the chip it writes back unasked.
    bool ConfirmProgram(bool eeprom);
    // The question ConfirmProgram would ask now; empty when it asks none.
    std::string ProgramQuestion(bool eeprom) const;
    // Run before Verify Flash/EEPROM compares the chip with the buffer: the
    // same question for the same buffers ("Verify the chip against it
    // anyway?", default No); No ends with "Flash: Verify Cancelled".
    bool ConfirmVerify(bool eeprom);
    std::string VerifyQuestion(bool eeprom) const;
    // What a verify of such a buffer compared, for its completion line:
    // " - compared with the bytes the buffer held before, not <file>";
    // empty when the buffer holds its file.
    std::string VerifiedNote(bool eeprom) const;
    // Writes a status line for each buffer cleared or filled with test data
    // since the last call; only into the status log while an error line
    // shows (ErrorShown), so that the error stays in view.
    void ShowBufferNotes(bool errorShown);

    // The extension of the entry FilterIndex (counted from 1) of a
    // "text|pattern|..." filter, without its dot: "s" for "...|*.s|...";
    // empty for an entry that is not one plain extension.
    static std::string FilterExtension(const std::string& filter, int filterIndex);

    // --- images loaded from an ELF file ---
    // True while the image holds what an ELF load put there: set by that
    // load, cleared by every other load into the image. The file name says
    // nothing about it.
    bool ElfDerived(bool eeprom) const { return eeprom ? FEEPROMFromElf : FFlashFromElf; }
    // Loads one part of a converted ELF file (Intel hex lines) into the
    // Flash (or EEPROM) image with its status lines; the image's file name
    // becomes ElfPath and the image counts as ELF-derived whether the load
    // worked or not (so that the ELF file can be reloaded). True when loaded.
    bool LoadElfPart(bool eeprom, const std::vector<std::string>& lines, const std::string& elfPath);
    // Loads the ELF file again (set by the window: the ELF unit's reload).
    std::function<bool()> ReloadElf;
    // Loads an ELF file (set by the window: the ELF unit's load). A Load or
    // a project that names an ELF file goes through it, so that the image
    // gets the program and not the bytes of the ELF container.
    std::function<bool(const std::string&)> LoadElf;
    // The file begins as an ELF file does (whatever its name).
    static bool IsElfFile(const std::string& fileName);

    // The path shortened to Width pixels of Font by putting "..." in place
    // of folders in its middle (and of the middle of the name itself when
    // even that is too wide).
    static std::string ShortenPath(const std::string& path, const QFont& font, int width);

private:
    struct TBuffer {
        TBufferState State = TBufferState::File;
        TBufferState StateBeforeClear = TBufferState::File;
        std::string FailedFileBeforeClear;
        std::string FailedFile;  // the file whose load failed
        bool NotePending = false;
        std::string RawFile;     // the file last loaded raw by the user's choice
        bool ReadInRun = false;  // read by an auto-program run, to be written back
    };

    void Load(const TImageKind& kind);
    bool LoadFile(const TImageKind& kind, const std::string& fileName, bool raw = false);
    void SetState(const TImageKind& kind, TBufferState state, const std::string& failedFile = {});
    std::string BufferNote(bool eeprom, bool forCaption) const;
    // The question before Action (Program, Verify) of a buffer that does
    // not hold its named file; empty when none is due.
    std::string BufferQuestion(bool eeprom, const char* action) const;
    // Asks Question (when there is one); No ends the operation with Cancelled.
    bool Confirm(const std::string& question, const char* cancelled);
    // The file the reload key brings back: Reload's, or the ELF file.
    std::string RestoringFile(bool eeprom) const;
    // The key that brings it back: Reload's, or Reload ELF's.
    const char* RestoringKey(bool eeprom) const;
    bool Reload(const TImageKind& kind);
    bool Save(const TImageKind& kind);
    void Clear(const TImageKind& kind);
    void DisplayUpdate(const TImageKind& kind, bool flashTab);
    void WriteWarnings(const std::vector<std::string>& warnings);
    THexList* Image(const TImageKind& kind) const;
    THexWindow* Viewer(const TImageKind& kind) const;
    bool& ElfFlag(const TImageKind& kind);
    // A path as the caption shows it: shortened to CaptionPathWidth pixels.
    std::string CaptionPath(const std::string& path) const;
    bool HasFlash() const;
    bool HasEEPROM() const;

    TBuffer& Buffer(bool eeprom) { return eeprom ? FEEPROMBuffer : FFlashBuffer; }
    const TBuffer& Buffer(bool eeprom) const { return eeprom ? FEEPROMBuffer : FFlashBuffer; }

    TImageFilesFrame& FFrame;
    bool FFlashFromElf = false;
    bool FEEPROMFromElf = false;
    TBuffer FFlashBuffer, FEEPROMBuffer;
};

// The file dialog of a request on screen (Qt's dialog, parented to Parent).
std::optional<TFileDialogAnswer> ShowImageFileDialog(QWidget* parent, const TFileDialogRequest& request);
// The entries of a "text|pattern|..." filter as Qt name filters, one per
// entry in order: "text (patterns)", with "*.*" meaning every file; a
// pattern list at the end of the text is replaced by the entry's patterns,
// so that the dialog shows one list.
QStringList QtNameFilters(const std::string& filter);
