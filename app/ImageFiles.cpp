#include "app/ImageFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include "app/DialogFolders.h"
#include "app/Project.h"
#include "app/viewer/hexview2.h"
#include "core/image/FileLoader.h"
#include "core/image/Hexlist2.h"

namespace fs = std::filesystem;

// The texts of one image's commands.
struct TImageFiles::TImageKind {
    bool EEPROM;
    const char* Name;
    const char* ReloadKey;
    const char* CaptionPrefix;
    const char* LoadFailed;      // the file is missing or cannot be read
    const char* TextLoadFailed;  // the text file holds bad data
    const char* TextLoaded;      // followed by the type name and ")"
    const char* ReloadStart;
    const char* Reloaded;
    const char* ReloadFailed;
    const char* SaveStart;
    const char* SaveCancelled;
    const char* Saved;  // followed by the path and ")"
    const char* SaveFailed;
    const char* ProgramCancelled;
    const char* VerifyCancelled;
};

namespace {

const char* const BinaryLoaded = "File Load: File loaded (as a Binary file)";
const char* const BinaryTooLarge = "File Load - Warning: file larger than device";
const char* const ElfReloadRefused = "ELF File Loaded\rReload ELF file instead";

// A status line shows the text before the first line break, and a "!" parts
// the status text from the detail the log shows: the detail is kept on one
// line so that the log gets it whole.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string WithDetail(const std::string& msg, const std::string& detail)
{
    if (detail.empty())
        return msg;
    return msg + "!" + OneLine(detail);
}

// Why a file cannot be loaded at all, or empty when it is a file.
std::string MissingReason(const std::string& fileName)
{
    std::error_code ec;
    if (fileName.empty())
        return "no file name";
    if (fs::is_directory(fileName, ec))
        return fileName + ": is a folder, not a file";
    if (!fs::exists(fileName, ec))
        return fileName + ": file not found";
    return {};
}

bool HaveGuiApp()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The hourglass while a file is read.
class TBusyCursor {
public:
    TBusyCursor() : FOn(HaveGuiApp())
    {
        if (FOn)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor()
    {
        if (FOn)
            QGuiApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FOn;
};

// A viewer (if any) shown again from its first line after a load.
void ShowFromStart(THexWindow* viewer)
{
    if (!viewer)
        return;
    viewer->ResetView();
    viewer->setVisible(true);
    viewer->Repaint();
}

// A format's name as a status line gives it: its type name without the
// file pattern ("Intel Intellex 8/MDS", not "Intel Intellex 8/MDS |*.hex").
std::string FormatName(int fileType)
{
    const std::string name = TFileLoader::FileTypeName(fileType);
    return name.substr(0, name.find(" |"));
}

// Reads the file once into the image; raw: its bytes as they are (the user
// chose Binary). 0 = loaded (report.FileType: the text format, or ftBinary);
// -1 = not loaded, the image unchanged and report.Error naming the fault:
// report.FileType is ftNotFound when the file is missing, cannot be read or is empty,
// report.TooLarge when binary data is longer than the image; any other
// failure is bad data in the file.
int ReadImage(const std::string& fileName, THexList& image, TLoadReport& report, bool raw)
{
    report = TLoadReport{};
    if (std::string missing = MissingReason(fileName); !missing.empty()) {
        report.Error = missing;
        report.FileType = ftNotFound;
        return -1;
    }
    try {
        TBusyCursor busy;
        return raw ? TFileLoader::LoadRawFile(fileName, image, &report)
                   : TFileLoader::LoadImageFile(fileName, image, &report);
    } catch (const EFileLoader& e) {
        report = TLoadReport{};
        report.Error = e.Message;
        return -1;
    }
}

const TImageFiles::TImageKind FlashKind{
    false,
    "Flash",
    "Ctrl+R",
    "Flash: ",
    "Flash File Load: File load failed",
    "Flash File Load - Warning: bad data or file larger than device",
    "Flash File Load: File loaded (",
    "Reloading: Flash Intel Hex File",
    "Flash: File Reloaded",
    "Flash: File Reloaded - Warning: Bad data or file larger than device ",
    "Flash: Saving File",
    "Flash: Save Cancelled",
    "Flash: File Saved (",
    "Flash: Save Failed",
    "Flash: Programming Cancelled",
    "Flash: Verify Cancelled",
};

const TImageFiles::TImageKind EEPROMKind{
    true,
    "EEPROM",
    "Ctrl+Alt+R",
    "EEPROM: ",
    "EEPROM File Load: File load failed",
    "EEPROM File Load: Failed bad data or file larger than device",
    "EEPROM File Load: loaded (",
    "EEPROM: Loading Intel Hex File",
    "EEPROM: File Reloaded",
    "EEPROM: File Reloaded - Warning: Bad data or file larger than device ",
    "EEPROM: Saving File",
    "EEPROM: Save Cancelled",
    "EEPROM: Saved (",
    "EEPROM: Save Failed",
    "EEPROM: Programming Cancelled",
    "EEPROM: Verify Cancelled",
};

// The key that reloads an image loaded from an ELF file (Reload ELF).
const char* const ElfReloadKey = "Shift+R";

}  // namespace

// ---------------------------------------------------------------- helpers

THexList* TImageFiles::Image(const TImageKind& kind) const
{
    TZarvoProject* project = FFrame.CurrentProject();
    if (!project)
        return nullptr;
    return kind.EEPROM ? &project->EEPROM : &project->Flash;
}

bool& TImageFiles::ElfFlag(const TImageKind& kind)
{
    return kind.EEPROM ? FEEPROMFromElf : FFlashFromElf;
}

THexWindow* TImageFiles::Viewer(const TImageKind& kind) const
{
    return kind.EEPROM ? FFrame.EEPROMView() : FFrame.FlashView();
}

bool TImageFiles::HasFlash() const
{
    TZarvoProject* project = FFrame.CurrentProject();
    return project && project->Device && project->Device->FlashSize > 0;
}

bool TImageFiles::HasEEPROM() const
{
    TZarvoProject* project = FFrame.CurrentProject();
    return project && project->Device && project->Device->EEPROMSize > 0;
}

void TImageFiles::WriteWarnings(const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings)
        FFrame.AppendStatusLog(OneLine(warning));
}

std::string TImageFiles::CaptionPath(const std::string& path) const
{
    if (!HaveGuiApp())
        return OneLine(path);
    // The main window's font: the window that holds the Flash viewer.
    QFont font = QApplication::font();
    if (THexWindow* viewer = FFrame.FlashView(); viewer && viewer->window() != viewer)
        font = viewer->window()->font();
    return OneLine(ShortenPath(path, font, CaptionPathWidth));
}

void TImageFiles::DisplayUpdate(const TImageKind& kind, bool flashTab)
{
    THexWindow* viewer = Viewer(kind);
    FFrame.ShowFileInCaption(CaptionText(kind.EEPROM));
    if (flashTab)
        FFrame.ViewFlashExecute();
    ShowFromStart(viewer);
}

std::string TImageFiles::ReloadFileName(bool eeprom) const
{
    const TDialogState& dialog = eeprom ? LoadEEPROMD : LoadFlashd;
    if (!dialog.FileName.empty())
        return dialog.FileName;
    TZarvoProject* project = FFrame.CurrentProject();
    if (!project)
        return {};
    return eeprom ? project->EEPROM.FileName : project->Flash.FileName;
}

// ---------------------------------------------------------------- buffer state

TImageFiles::TBufferState TImageFiles::BufferState(bool eeprom) const
{
    return Buffer(eeprom).State;
}

void TImageFiles::SetState(const TImageKind& kind, TBufferState state, const std::string& failedFile)
{
    TBuffer& buffer = Buffer(kind.EEPROM);
    buffer.State = state;
    buffer.FailedFile = failedFile;
    buffer.NotePending =
        state == TBufferState::Cleared || state == TBufferState::TestData || state == TBufferState::ReadFromChip;
}

std::string TImageFiles::RestoringFile(bool eeprom) const
{
    if (!ElfDerived(eeprom))
        return ReloadFileName(eeprom);
    const THexList* image = Image(eeprom ? EEPROMKind : FlashKind);
    return image ? image->FileName : std::string();
}

const char* TImageFiles::RestoringKey(bool eeprom) const
{
    return ElfDerived(eeprom) ? ElfReloadKey : (eeprom ? EEPROMKind : FlashKind).ReloadKey;
}

void TImageFiles::BuffersCleared()
{
    for (const TImageKind* kind : {&FlashKind, &EEPROMKind}) {
        TBuffer& buffer = Buffer(kind->EEPROM);
        buffer.StateBeforeClear = buffer.State;
        buffer.FailedFileBeforeClear = buffer.FailedFile;
        // A buffer that names no file claims nothing.
        SetState(*kind, RestoringFile(kind->EEPROM).empty() ? TBufferState::File : TBufferState::Cleared);
        FFrame.BufferReplaced(kind->EEPROM);
    }
}

void TImageFiles::BufferRestored(bool eeprom)
{
    const TBuffer& buffer = Buffer(eeprom);
    SetState(eeprom ? EEPROMKind : FlashKind, buffer.StateBeforeClear, buffer.FailedFileBeforeClear);
    Buffer(eeprom).NotePending = false;
    FFrame.RefreshCaption();
}

void TImageFiles::BufferHoldsTestData(bool eeprom)
{
    SetState(eeprom ? EEPROMKind : FlashKind, TBufferState::TestData);
    FFrame.BufferReplaced(eeprom);
    FFrame.RefreshCaption();
}

void TImageFiles::BufferReadFromChip(bool eeprom)
{
    SetState(eeprom ? EEPROMKind : FlashKind, TBufferState::ReadFromChip);
    Buffer(eeprom).ReadInRun = FFrame.AutoProgramming();
    FFrame.BufferReplaced(eeprom);
    FFrame.RefreshCaption();
}

std::string TImageFiles::BufferNote(bool eeprom, bool forCaption) const
{
    const TImageKind& kind = eeprom ? EEPROMKind : FlashKind;
    const TBuffer& buffer = Buffer(eeprom);
    const THexList* image = Image(kind);
    auto path = [&](const std::string& file) { return forCaption ? CaptionPath(file) : OneLine(file); };
    switch (buffer.State) {
    case TBufferState::File:
        return image && !image->FileName.empty() ? kind.CaptionPrefix + path(image->FileName) : std::string();
    case TBufferState::LoadFailed:
        return kind.CaptionPrefix + path(buffer.FailedFile) + " not loaded - buffer marked failed";
    case TBufferState::Cleared:
    case TBufferState::TestData:
    case TBufferState::ReadFromChip:
        break;
    }
    const std::string file = RestoringFile(eeprom);
    const bool cleared = buffer.State == TBufferState::Cleared;
    std::string text = std::string(kind.CaptionPrefix) +
                       (cleared                                          ? "buffer cleared"
                        : buffer.State == TBufferState::TestData ? "buffer holds test data"
                                                                 : "buffer holds data read from the chip");
    if (file.empty())
        return cleared ? std::string() : text;
    return text + " - " + RestoringKey(eeprom) + " reloads " + path(file);
}

std::string TImageFiles::CaptionText(bool eeprom) const
{
    return BufferNote(eeprom, true);
}

void TImageFiles::ShowBufferNotes(bool errorShown)
{
    for (bool eeprom : {false, true}) {
        TBuffer& buffer = Buffer(eeprom);
        if (!buffer.NotePending)
            continue;
        buffer.NotePending = false;
        // Test data where no file was loaded: the title says it, the status line need not.
        const std::string note = BufferNote(eeprom, false);
        if (note.empty() || RestoringFile(eeprom).empty())
            continue;
        if (errorShown)
            FFrame.AppendStatusLog(note);
        else
            FFrame.SetStatusMessage(note, skInfo, {});
    }
}

std::string TImageFiles::BufferQuestion(bool eeprom, const char* action) const
{
    const TImageKind& kind = eeprom ? EEPROMKind : FlashKind;
    const TBuffer& buffer = Buffer(eeprom);
    std::string file = RestoringFile(eeprom);
    std::string why;
    switch (buffer.State) {
    case TBufferState::File: return {};
    case TBufferState::LoadFailed:
        file = buffer.FailedFile;
        why = "Its load failed";
        break;
    case TBufferState::Cleared: why = "It was cleared"; break;
    case TBufferState::TestData:
        // Test data is never what a chip is meant to get, file or no file.
        if (file.empty())
            return std::string("The ") + kind.Name + " buffer holds test data, not a file of yours.\r\r" + action;
        why = "It holds test data";
        break;
    case TBufferState::ReadFromChip:
        // The run's Read EEPROM step keeps the chip's data across its erase.
        if (buffer.ReadInRun && FFrame.AutoProgramming())
            return {};
        why = "It holds data read from the chip";
        break;
    }
    if (file.empty())
        return {};  // no file to miss
    if (buffer.State != TBufferState::LoadFailed)
        why += std::string(" (") + RestoringKey(eeprom) + " reloads the file)";
    return std::string("The ") + kind.Name + " buffer does not hold\r" + OneLine(file) + "\r" + why + ".\r\r" +
           action;
}

std::string TImageFiles::ProgramQuestion(bool eeprom) const
{
    return BufferQuestion(eeprom, "Program it to the chip anyway?");
}

std::string TImageFiles::VerifyQuestion(bool eeprom) const
{
    return BufferQuestion(eeprom, "Verify the chip against it anyway?");
}

bool TImageFiles::Confirm(const std::string& question, const char* cancelled)
{
    if (question.empty() || FFrame.WarningYesNo(question))
        return true;
    FFrame.FailOp(cancelled, {});
    return false;
}

bool TImageFiles::ConfirmProgram(bool eeprom)
{
    return Confirm(ProgramQuestion(eeprom), (eeprom ? EEPROMKind : FlashKind).ProgramCancelled);
}

bool TImageFiles::ConfirmVerify(bool eeprom)
{
    return Confirm(VerifyQuestion(eeprom), (eeprom ? EEPROMKind : FlashKind).VerifyCancelled);
}

std::string TImageFiles::VerifiedNote(bool eeprom) const
{
    // Only where Verify asks: elsewhere the buffer is what the user meant.
    if (VerifyQuestion(eeprom).empty())
        return {};
    const TBuffer& buffer = Buffer(eeprom);
    std::string compared;
    switch (buffer.State) {
    case TBufferState::File: return {};
    case TBufferState::LoadFailed: compared = "the bytes the buffer held before"; break;
    case TBufferState::Cleared: compared = "the cleared buffer"; break;
    case TBufferState::TestData: compared = "test data"; break;
    case TBufferState::ReadFromChip: compared = "data read from the chip"; break;
    }
    const std::string file = buffer.State == TBufferState::LoadFailed ? buffer.FailedFile : RestoringFile(eeprom);
    return " - compared with " + compared + (file.empty() ? std::string() : ", not " + OneLine(file));
}

std::string TImageFiles::FilterExtension(const std::string& filter, int filterIndex)
{
    if (filterIndex < 1)
        return {};
    // Entry i is the text at field 2i - 2 and the patterns at field 2i - 1.
    size_t start = 0;
    for (int field = 0; field < 2 * filterIndex - 1; ++field) {
        start = filter.find('|', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::string pattern = filter.substr(start, filter.find('|', start) - start);
    if (pattern.rfind("*.", 0) != 0 || pattern.find_first_of("*?;. ", 2) != std::string::npos || pattern.size() < 3)
        return {};
    return pattern.substr(2);
}

bool TImageFiles::IsElfFile(const std::string& fileName)
{
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec))
        return false;
    std::ifstream in(fileName, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, sizeof magic) && magic[0] == '\x7F' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string TImageFiles::ShortenPath(const std::string& path, const QFont& font, int width)
{
    QFontMetrics metrics(font);
    auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    const QString full = QString::fromStdString(path);
    if (fits(full))
        return path;

    QStringList parts = full.split('/');
    const int n = static_cast<int>(parts.size());
    // Keep the start of the path (the root and the first folder of an
    // absolute one) and as many of the last parts as fit.
    const int head = (n > 1 && parts[0].isEmpty()) ? 2 : 1;
    for (int tail = n - head - 1; tail >= 1; --tail) {
        if (head + tail >= n)
            continue;
        QStringList kept = parts.mid(0, head);
        kept << "...";
        kept << parts.mid(n - tail);
        QString text = kept.join('/');
        if (fits(text))
            return text.toStdString();
    }
    // Even the file name alone is too wide: shorten the name in its middle.
    QString name = parts.last();
    const QString lead = n > 1 ? QString(".../") : QString();
    while (name.size() > 2) {
        const int cut = static_cast<int>(name.size()) / 2;
        name.remove(cut, 1);
        QString text = lead + name.left(cut) + "..." + name.mid(cut);
        if (fits(text))
            return text.toStdString();
    }
    return (lead + "..." + name).toStdString();
}

// ---------------------------------------------------------------- enabling

bool TImageFiles::LoadEEPROMUpdate() const
{
    return HasEEPROM() && FFrame.CanOperate();
}

bool TImageFiles::ReloadFlashUpdate() const
{
    TZarvoProject* project = FFrame.CurrentProject();
    return project && !ReloadFileName(false).empty() && !FFlashFromElf;
}

bool TImageFiles::ReloadEEPROMUpdate() const
{
    TZarvoProject* project = FFrame.CurrentProject();
    return project && !ReloadFileName(true).empty() && HasEEPROM() && !FEEPROMFromElf && FFrame.CanOperate();
}

bool TImageFiles::SaveEEPROMUpdate() const
{
    return HasEEPROM() && FFrame.CanOperate();
}

bool TImageFiles::ClearFlashBufferUpdate() const
{
    return HasFlash() && FFrame.CanOperate();
}

bool TImageFiles::ClearEEPROMBufferUpdate() const
{
    return HasEEPROM() && FFrame.CanOperate();
}

bool TImageFiles::PageFileUpdate() const
{
    TZarvoProject* project = FFrame.CurrentProject();
    return project && project->Device && project->Device->FlashPageSize > 0;
}

// ---------------------------------------------------------------- load

void TImageFiles::LoadFlashExecute()
{
    Load(FlashKind);
}

void TImageFiles::LoadEEPROMExecute()
{
    if (!HasEEPROM())
        return;
    Load(EEPROMKind);
}

bool TImageFiles::LoadFlashFile(const std::string& fileName)
{
    return LoadFile(FlashKind, fileName);
}

bool TImageFiles::LoadEEPROMFile(const std::string& fileName)
{
    return LoadFile(EEPROMKind, fileName);
}

void TImageFiles::Load(const TImageKind& kind)
{
    if (!FFrame.CurrentProject())
        return;
    if (!kind.EEPROM)
        if (THexWindow* viewer = FFrame.FlashView())
            viewer->setVisible(true);

    TDialogState& dialog = kind.EEPROM ? LoadEEPROMD : LoadFlashd;
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Open;
    request.Title = kind.EEPROM ? LoadEEPROMTitle : LoadFlashTitle;
    request.Filter = kind.EEPROM ? LoadEEPROMFilter : LoadFlashFilter;
    request.DefaultExt = kind.EEPROM ? "" : LoadFlashDefaultExt;
    request.FileName = dialog.FileName;
    if (THexList* image = Image(kind))
        request.ImageFileName = image->FileName;
    request.FilterIndex = dialog.FilterIndex;
    request.FileMustExist = true;
    std::optional<TFileDialogAnswer> answer = FFrame.AskFileName(request);
    if (!answer)
        return;  // a cancelled load says nothing
    dialog.FileName = answer->FileName;
    dialog.FilterIndex = answer->FilterIndex;
    // The Binary entry: the user says the file is binary, whatever its bytes.
    LoadFile(kind, answer->FileName, FilterExtension(request.Filter, answer->FilterIndex) == "bin");
}

bool TImageFiles::LoadFile(const TImageKind& kind, const std::string& fileName, bool raw)
{
    THexList* image = Image(kind);
    if (!image)
        return false;
    if (!raw && LoadElf && IsElfFile(fileName)) {
        // An ELF file fills both buffers: the other one's edits are asked
        // about too (this one's were, before its file was chosen).
        if (!FFrame.AskToSaveEdits(kind.EEPROM, !kind.EEPROM, "Load ELF File")) {
            FFrame.FailOp("ELF File Load: Cancelled - " + OneLine(fileName) +
                              " was not loaded; the buffers keep their edits",
                          {});
            return false;
        }
        return LoadElf(fileName);
    }
    THexWindow* viewer = Viewer(kind);

    TLoadReport report;
    if (ReadImage(fileName, *image, report, raw) != 0) {
        if (report.FileType == ftNotFound) {
            // Nothing was read: the image stays as it was.
            FFrame.FailOp(WithDetail(kind.LoadFailed, report.Error), {});
            return false;
        }
        image->MarkAllFailed();
        SetState(kind, TBufferState::LoadFailed, fileName);
        // The headline names what went wrong: only binary data too long for
        // the image is a size problem; anything else is bad data, and the
        // detail names its line.
        FFrame.FailOp(WithDetail(report.TooLarge ? BinaryTooLarge : kind.TextLoadFailed, report.Error), {});
        if (report.FileType > 0) {
            DisplayUpdate(kind, !kind.EEPROM);
        } else {
            FFrame.ShowFileInCaption(CaptionText(kind.EEPROM));
            if (viewer)
                viewer->Repaint();
        }
        return false;
    }
    ElfFlag(kind) = false;
    Buffer(kind.EEPROM).RawFile = raw ? fileName : std::string();
    SetState(kind, TBufferState::File);
    FFrame.BufferReplaced(kind.EEPROM);
    const bool binary = report.FileType == ftBinary;
    FFrame.EndOp(binary ? std::string(BinaryLoaded) : kind.TextLoaded + FormatName(report.FileType) + ")", {});
    WriteWarnings(report.Warnings);
    // A text EEPROM load leaves the tabs alone.
    DisplayUpdate(kind, binary || !kind.EEPROM);
    return true;
}

// ---------------------------------------------------------------- reload

bool TImageFiles::ReloadFlashExecute()
{
    return Reload(FlashKind);
}

bool TImageFiles::ReloadEEPROMExecute()
{
    if (!HasEEPROM())
        return true;
    return Reload(EEPROMKind);
}

bool TImageFiles::Reload(const TImageKind& kind)
{
    THexList* image = Image(kind);
    if (!image)
        return true;
    if (ElfFlag(kind)) {
        if (FFrame.AutoProgramming() && ReloadElf) {
            // The run reloads its files: the ELF file fills both images at
            // once, so its EEPROM part is fresh when the Flash part is.
            if (!kind.EEPROM)
                return ReloadElf();
            if (FFlashFromElf)
                return true;
        }
        FFrame.ErrorMessage(ElfReloadRefused);
        return false;
    }
    const std::string fileName = ReloadFileName(kind.EEPROM);
    if (fileName.empty())
        return true;
    THexWindow* viewer = Viewer(kind);

    FFrame.StartOp(kind.ReloadStart, {});
    TLoadReport report;
    // A file the user loaded as Binary is read so again.
    const bool raw = Buffer(kind.EEPROM).RawFile == fileName;
    const bool loaded = ReadImage(fileName, *image, report, raw) == 0;
    SetState(kind, loaded ? TBufferState::File : TBufferState::LoadFailed, loaded ? std::string() : fileName);
    // A read that failed left the bytes as they were, edits included.
    if (loaded)
        FFrame.BufferReplaced(kind.EEPROM);
    if (!loaded && report.FileType == ftNotFound) {
        image->MarkAllFailed();
        if (viewer)
            viewer->Repaint();
        FFrame.FailOp(WithDetail(kind.ReloadFailed, report.Error), {});
        FFrame.RefreshCaption();
        return false;
    }
    if (loaded && report.FileType == ftBinary) {
        FFrame.EndOp(BinaryLoaded, {});
        WriteWarnings(report.Warnings);
        DisplayUpdate(kind, true);
        return true;
    }

    if (!loaded) {
        image->MarkAllFailed();
        // Binary data too long for the image gets its own line.
        if (report.TooLarge)
            FFrame.SetStatusMessage(WithDetail(BinaryTooLarge, report.Error), skError, {});
    }
    ShowFromStart(viewer);
    if (loaded) {
        FFrame.EndOp(kind.Reloaded, {});
        WriteWarnings(report.Warnings);
    } else {
        FFrame.FailOp(WithDetail(kind.ReloadFailed, report.Error), {});
    }
    FFrame.RefreshCaption();
    return loaded;
}

// ---------------------------------------------------------------- ELF parts

bool TImageFiles::LoadElfPart(bool eeprom, const std::vector<std::string>& lines, const std::string& elfPath)
{
    const TImageKind& kind = eeprom ? EEPROMKind : FlashKind;
    THexList* image = Image(kind);
    if (!image)
        return false;
    TLoadReport report;
    bool loaded;
    try {
        TBusyCursor busy;
        loaded = TFileLoader::LoadFromLines(*image, lines, ftAutoDetect, &report, elfPath) == 0;
    } catch (const EFileLoader& e) {
        report.Error = e.Message;
        loaded = false;
    }
    if (loaded) {
        FFrame.EndOp(eeprom ? "EEPROM Loaded from ELF File " : "Flash Loaded from ELF File ", {});
        WriteWarnings(report.Warnings);
    } else {
        image->MarkAllFailed();
        FFrame.FailOp(WithDetail(eeprom ? "EEPROM Load: Failed bad data or file larger than device"
                                        : "Flash Load - Warning: bad data or file larger than device",
                                 report.Error),
                      {});
    }
    image->FileName = elfPath;
    ElfFlag(kind) = true;
    Buffer(eeprom).RawFile.clear();
    SetState(kind, loaded ? TBufferState::File : TBufferState::LoadFailed, loaded ? std::string() : elfPath);
    if (loaded)
        FFrame.BufferReplaced(eeprom);
    if (!eeprom) {
        FFrame.ShowFileInCaption("ELF File: " + CaptionPath(elfPath));
        FFrame.ViewFlashExecute();
    }
    ShowFromStart(Viewer(kind));
    return loaded;
}

// ---------------------------------------------------------------- save

bool TImageFiles::SaveFlashExecute()
{
    return Save(FlashKind);
}

bool TImageFiles::SaveEEPROMExecute()
{
    return HasEEPROM() && Save(EEPROMKind);
}

bool TImageFiles::Save(const TImageKind& kind)
{
    THexList* image = Image(kind);
    if (!image)
        return false;
    FFrame.StartOp(kind.SaveStart, {});
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = SaveTitle;
    request.Filter = SaveFilter;
    request.DefaultExt = SaveDefaultExt;
    request.FileName = SaveFlashD.FileName;
    request.ImageFileName = image->FileName;
    request.FilterIndex = SaveFlashD.FilterIndex;
    request.OverwritePrompt = true;
    std::optional<TFileDialogAnswer> answer = FFrame.AskFileName(request);
    if (!answer) {
        FFrame.FailOp(kind.SaveCancelled, {});
        return false;
    }
    // A name typed without an extension gets the chosen entry's (the
    // dialog on screen adds it already, so that its overwrite question
    // names the file written).
    std::string fileName = answer->FileName;
    if (const std::string ext = FilterExtension(SaveFilter, answer->FilterIndex);
        !ext.empty() && !fileName.empty() && fileName.back() != '/' && fs::path(fileName).extension().empty())
        fileName += "." + ext;
    SaveFlashD.FileName = fileName;
    SaveFlashD.FilterIndex = answer->FilterIndex;

    TLoadReport report;
    int result;
    {
        TBusyCursor busy;
        // The entry's position in the list is the save type.
        result = TFileLoader::SaveToFile(fileName, *image, answer->FilterIndex, &report);
    }
    if (result != 0) {
        FFrame.FailOp(
            WithDetail(kind.SaveFailed, report.Error.empty() ? fileName + ": the file was not written" : report.Error),
            {});
        return false;
    }
    FFrame.EndOp(kind.Saved + OneLine(fileName) + ")", {});
    // The buffer now holds the saved file: Reload reads it, the title names it.
    (kind.EEPROM ? LoadEEPROMD : LoadFlashd).FileName = fileName;
    image->FileName = fileName;
    ElfFlag(kind) = false;
    Buffer(kind.EEPROM).RawFile = answer->FilterIndex == SaveBinaryEntry ? fileName : std::string();
    SetState(kind, TBufferState::File);
    FFrame.RefreshCaption();
    return true;
}

// ---------------------------------------------------------------- clear

void TImageFiles::ClearFlashBufferExecute()
{
    if (FFrame.AskToSaveEdits(true, false, "Clear Flash Buffer"))
        Clear(FlashKind);
}

void TImageFiles::ClearEEPROMBufferExecute()
{
    if (FFrame.AskToSaveEdits(false, true, "Clear EEPROM Buffer"))
        Clear(EEPROMKind);
}

void TImageFiles::ForgetFile(bool eeprom)
{
    const TImageKind& kind = eeprom ? EEPROMKind : FlashKind;
    (eeprom ? LoadEEPROMD : LoadFlashd).FileName.clear();
    ElfFlag(kind) = false;
    if (THexList* image = Image(kind))
        image->FileName.clear();
    Clear(kind);
    Buffer(eeprom) = TBuffer{};
    FFrame.RefreshCaption();
}

bool TImageFiles::LoadNamedFile(bool eeprom, const std::string& fileName)
{
    if (fileName.empty()) {
        ForgetFile(eeprom);
        return true;
    }
    const TImageKind& kind = eeprom ? EEPROMKind : FlashKind;
    (eeprom ? LoadEEPROMD : LoadFlashd).FileName = fileName;
    bool loaded = false;
    try {
        loaded = LoadFile(kind, fileName);
    } catch (...) {
        NameFile(eeprom, fileName, true);
        throw;
    }
    if (!loaded)
        NameFile(eeprom, fileName, true);
    return loaded;
}

void TImageFiles::NameFile(bool eeprom, const std::string& fileName, bool failed)
{
    if (fileName.empty()) {
        ForgetFile(eeprom);
        return;
    }
    const TImageKind& kind = eeprom ? EEPROMKind : FlashKind;
    THexList* image = Image(kind);
    (eeprom ? LoadEEPROMD : LoadFlashd).FileName = fileName;
    if (!image)
        return;
    // An ELF file is brought back by Reload ELF, which names it as well.
    ElfFlag(kind) = IsElfFile(fileName);
    Buffer(eeprom).RawFile.clear();
    image->FileName = fileName;
    // The bytes of the file loaded before are no part of this job.
    Clear(kind);
    Buffer(eeprom).NotePending = false;
    if (failed) {
        image->MarkAllFailed();
        SetState(kind, TBufferState::LoadFailed, fileName);
        if (THexWindow* viewer = Viewer(kind))
            viewer->Repaint();
        FFrame.RefreshCaption();
    }
}

void TImageFiles::Clear(const TImageKind& kind)
{
    THexList* image = Image(kind);
    if (!image)
        return;
    // Blank values, status normal; size and file name stay.
    THexWindow* viewer = Viewer(kind);
    if (viewer && viewer->Data() == image)
        viewer->ClearData();
    else
        image->Clear();
    FFrame.BufferReplaced(kind.EEPROM);
    if (viewer)
        viewer->Repaint();
    if (!RestoringFile(kind.EEPROM).empty()) {
        SetState(kind, TBufferState::Cleared);
        FFrame.RefreshCaption();
    }
}

// ---------------------------------------------------------------- the dialog

QStringList QtNameFilters(const std::string& filter)
{
    QStringList fields = QString::fromStdString(filter).split('|');
    QStringList result;
    for (int i = 0; i + 1 < fields.size(); i += 2) {
        QString text = fields[i].trimmed();
        // A pattern list the text shows itself gives way to the one the
        // dialog filters by ("Auto-detect (*.*)" lists every file as "(*)").
        if (const qsizetype open = text.lastIndexOf('(');
            open >= 0 && text.endsWith(')') && text.indexOf('*', open) >= 0)
            text = text.left(open).trimmed();
        QStringList patterns;
        for (QString pattern : fields[i + 1].split(';', Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            if (pattern == "*.*")
                pattern = "*";  // every file, with or without an extension
            if (!pattern.isEmpty())
                patterns << pattern;
        }
        result << text + " (" + patterns.join(' ') + ")";
    }
    return result;
}

namespace {

// A file dialog whose default suffix is the chosen entry's extension, set
// when the user confirms: the dialog adds it to a name typed without one
// before it asks whether to replace an existing file.
class TImageFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::function<QString(const QString&)> SuffixOf;

    void accept() override
    {
        if (SuffixOf)
            setDefaultSuffix(SuffixOf(selectedNameFilter()));
        QFileDialog::accept();
    }
};

}  // namespace

std::optional<TFileDialogAnswer> ShowImageFileDialog(QWidget* parent, const TFileDialogRequest& request)
{
    TImageFileDialog dialog(parent, QString::fromStdString(request.Title));
    const bool save = request.Kind == TFileDialogRequest::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !request.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = QtNameFilters(request.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    }
    // A plain extension is added to a name typed without one; a pattern
    // list (as the Flash open dialog carries) is not an extension. A save
    // takes the extension of the chosen entry.
    QString suffix = QString::fromStdString(request.DefaultExt).trimmed();
    while (suffix.startsWith('.'))
        suffix.remove(0, 1);
    if (suffix.contains('*') || suffix.contains(';') || suffix.contains(' '))
        suffix.clear();
    dialog.setDefaultSuffix(suffix);
    if (save) {
        dialog.SuffixOf = [&request, &filters, suffix](const QString& nameFilter) {
            const std::string ext =
                TImageFiles::FilterExtension(request.Filter, static_cast<int>(filters.indexOf(nameFilter)) + 1);
            return ext.empty() ? suffix : QString::fromStdString(ext);
        };
    }
    dialog.setDirectory(QString::fromStdString(DialogStartFolder({request.ImageFileName, request.FileName})));
    if (!request.FileName.empty())
        dialog.selectFile(QFileInfo(QString::fromStdString(request.FileName)).fileName());

    // An operation's hourglass does not cover the dialog.
    const bool lifted = QGuiApplication::overrideCursor() != nullptr;
    if (lifted)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = dialog.exec();
    if (lifted)
        QGuiApplication::restoreOverrideCursor();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    TFileDialogAnswer answer;
    answer.FileName = files.first().toStdString();
    RememberDialogFolder(answer.FileName);
    const int index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    answer.FilterIndex = index >= 0 ? index + 1 : 1;
    return answer;
}
