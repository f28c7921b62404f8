// The image-file commands of the main window: Load, Reload, Save and Clear
// of the Flash and EEPROM images, driven through a recording window frame,
// with real files in a temporary folder and real viewers on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "app/ImageFiles.h"
#include "tests/app/QtTestApp.h"
#include "app/Project.h"
#include "app/viewer/hexview2.h"
#include "core/image/FileLoader.h"

namespace {

// What the commands asked of the window, in order, one text per call:
// "start|msg", "end|msg", "fail|msg", "status<kind>|msg", "log|line",
// "caption|text", "viewflash", "error|text", "question|text", "refresh".
class RecordingFrame : public TImageFilesFrame {
public:
    std::vector<std::string> Events;
    std::vector<TFileDialogRequest> Requests;
    std::deque<std::optional<TFileDialogAnswer>> Answers;
    TZarvoProject* Project = nullptr;
    THexWindow* Flash = nullptr;
    THexWindow* EEPROM = nullptr;
    bool Operate = true;

    void StartOp(const std::string& msg, const std::string&) override { Events.push_back("start|" + msg); }
    void EndOp(const std::string& msg, const std::string&) override { Events.push_back("end|" + msg); }
    void FailOp(const std::string& msg, const std::string&) override { Events.push_back("fail|" + msg); }
    void SetStatusMessage(const std::string& msg, TStatusKinds kind, const std::string&) override
    {
        Events.push_back("status" + std::to_string(kind) + "|" + msg);
    }
    void AppendStatusLog(const std::string& line) override { Events.push_back("log|" + line); }
    bool CanOperate() const override { return Operate; }
    bool AutoRun = false;
    bool AutoProgramming() override { return AutoRun; }
    TZarvoProject* CurrentProject() const override { return Project; }
    THexWindow* FlashView() const override { return Flash; }
    THexWindow* EEPROMView() const override { return EEPROM; }
    void ViewFlashExecute() override { Events.push_back("viewflash"); }
    void ShowFileInCaption(const std::string& text) override { Events.push_back("caption|" + text); }
    void ErrorMessage(const std::string& text) override { Events.push_back("error|" + text); }
    bool YesNoAnswer = false;
    bool WarningYesNo(const std::string& text) override
    {
        Events.push_back("question|" + text);
        return YesNoAnswer;
    }
    void RefreshCaption() override { Events.push_back("refresh"); }
    std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        if (Answers.empty())
            return std::nullopt;
        auto answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    void Choose(const std::string& fileName, int filterIndex = 1)
    {
        Answers.push_back(TFileDialogAnswer{fileName, filterIndex});
    }
    void Cancel() { Answers.push_back(std::nullopt); }
};

std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// One Intel hex record; checksumDelta spoils the checksum.
std::string Intel(unsigned type, unsigned offset, const std::vector<uint8_t>& data, int checksumDelta = 0)
{
    std::vector<unsigned> rec{static_cast<unsigned>(data.size()), (offset >> 8) & 0xFF, offset & 0xFF, type};
    rec.insert(rec.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    for (unsigned b : rec) {
        sum += b;
        line += Hex2(b);
    }
    return line + Hex2(static_cast<unsigned>(-static_cast<int>(sum)) + checksumDelta);
}

std::string IntelFile(unsigned offset, const std::vector<uint8_t>& data)
{
    return Intel(0, offset, data) + "\r\n" + Intel(1, 0, {}) + "\r\n";
}

// One S1 record.
std::string S1(unsigned addr, const std::vector<uint8_t>& data)
{
    std::vector<unsigned> rec{static_cast<unsigned>(data.size() + 3), (addr >> 8) & 0xFF, addr & 0xFF};
    rec.insert(rec.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = "S1";
    for (unsigned b : rec) {
        sum += b;
        line += Hex2(b);
    }
    return line + Hex2(~sum);
}

bool AllStatus(const THexList& image, TProgStatus status)
{
    for (TProgStatus s : image.Status())
        if (s != status)
            return false;
    return true;
}

struct OddFileCase;

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Project.SelectDevice(&Device);
        FlashView.resize(500, 300);
        EEPROMView.resize(500, 300);
        FlashView.SetData(&Project.Flash);
        EEPROMView.SetData(&Project.EEPROM);
        Frame.Project = &Project;
        Frame.Flash = &FlashView;
        Frame.EEPROM = &EEPROMView;
    }

    std::string PathOf(const std::string& name) const { return (Dir.path() + "/" + QString::fromStdString(name)).toStdString(); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Fills the Flash image with a known pattern, status ps_verified.
    void FillFlash(uint8_t seed)
    {
        for (int a = 0; a < Project.Flash.Size(); ++a) {
            Project.Flash.SetValue(a, static_cast<uint8_t>(a * 7 + seed));
            Project.Flash.SetStatus(a, ps_verified);
        }
    }

    // Fills an image with the bytes 0, 1, 2 ..., status ps_verified, named
    // "before.hex": what a load that fails must leave.
    THexList& ImageBefore(bool eeprom)
    {
        THexList& image = eeprom ? Project.EEPROM : Project.Flash;
        for (int a = 0; a < image.Size(); ++a) {
            image.SetValue(a, static_cast<uint8_t>(a));
            image.SetStatus(a, ps_verified);
        }
        image.FileName = "before.hex";
        return image;
    }

    // Loads each file through the Load command and checks what the window
    // says and what the image holds.
    void LoadEachFile(const std::vector<OddFileCase>& cases);

    QTemporaryDir Dir;
    TDevice Device{"TESTMEGA8", 0, 0x40, 1, 8192, 512, {}};
    TZarvoProject Project;
    THexWindow FlashView;
    THexWindow EEPROMView;
    RecordingFrame Frame;
    TImageFiles Files{Frame};
};

// ---------------------------------------------------------------- dialogs

TEST_F(ImageFilesTest, DialogsCarryTheirTitlesFiltersAndExtensions)
{
    Files.LoadFlashExecute();
    Files.LoadEEPROMExecute();
    Files.SaveFlashExecute();
    ASSERT_EQ(Frame.Requests.size(), 3u);

    const TFileDialogRequest& flash = Frame.Requests[0];
    EXPECT_EQ(flash.Kind, TFileDialogRequest::Open);
    EXPECT_EQ(flash.Title, "Load Flash");
    EXPECT_EQ(flash.DefaultExt, "*.hex;*.s90");
    EXPECT_EQ(flash.Filter, "Auto-detect (*.*)|*.*|Hex (*.hex)|*.hex|Binary (*.bin)|*.bin|Motorola (*.s)|*.s");
    EXPECT_TRUE(flash.FileMustExist);

    const TFileDialogRequest& eeprom = Frame.Requests[1];
    EXPECT_EQ(eeprom.Kind, TFileDialogRequest::Open);
    EXPECT_EQ(eeprom.Title, "Load EEPROM");
    EXPECT_EQ(eeprom.DefaultExt, "");
    EXPECT_EQ(eeprom.Filter, "Auto-detect (*.*)|*.*|Hex (*.hex)|*.hex|Binary (*.bin)|*.bin|Motorola (*.s)|*.s|"
                             "EEPROM File (*.eep)|*.eep");
    EXPECT_TRUE(eeprom.FileMustExist);

    const TFileDialogRequest& save = Frame.Requests[2];
    EXPECT_EQ(save.Kind, TFileDialogRequest::Save);
    EXPECT_EQ(save.Title, "Select file for Intel Hex file Save");
    EXPECT_EQ(save.DefaultExt, ".hex");
    EXPECT_EQ(save.Filter,
              "Intel Hex (*.hex)|*.hex|Intel Hex - Full listing (*.hex)|*.hex|Motorola (*.s)|*.s|Extended Tektronix "
              "(*.tek)|*.tek|Tektronix (*.tek)|*.tek|Atmel Generic 16-bit (*.hex)|*.hex|Atmel Generic 8-bit "
              "(*.hex)|*.hex|Binary (*.bin)|*.bin");
    EXPECT_TRUE(save.OverwritePrompt);
}

TEST_F(ImageFilesTest, DialogsStartWhereTheUserLeftThem)
{
    std::string file = Write("a.hex", IntelFile(0, {1, 2, 3}));
    Frame.Choose(file, 2);
    Files.LoadFlashExecute();
    Frame.Choose(PathOf("out.s"), 3);
    Files.SaveFlashExecute();
    Frame.Cancel();
    Files.LoadFlashExecute();
    Frame.Cancel();
    Files.SaveEEPROMExecute();  // the save dialog is shared by both images
    ASSERT_EQ(Frame.Requests.size(), 4u);
    // The saved file is the buffer's file now: the open dialog starts there.
    EXPECT_EQ(Frame.Requests[2].FileName, PathOf("out.s"));
    EXPECT_EQ(Frame.Requests[2].FilterIndex, 2);
    EXPECT_EQ(Frame.Requests[3].FileName, PathOf("out.s"));
    EXPECT_EQ(Frame.Requests[3].FilterIndex, 3);
    EXPECT_EQ(Files.LoadFlashd.FileName, PathOf("out.s"));  // a cancelled dialog keeps its file
    EXPECT_EQ(Files.LoadEEPROMD.FileName, "");
}

TEST(ImageFileDialog, FiltersBecomeQtNameFiltersOnePerEntry)
{
    // Each entry shows its text once, with the pattern a file dialog reads.
    const QStringList save = QtNameFilters(TImageFiles::SaveFilter);
    EXPECT_EQ(save, (QStringList{"Intel Hex (*.hex)", "Intel Hex - Full listing (*.hex)", "Motorola (*.s)",
                                 "Extended Tektronix (*.tek)", "Tektronix (*.tek)", "Atmel Generic 16-bit (*.hex)",
                                 "Atmel Generic 8-bit (*.hex)", "Binary (*.bin)"}));  // the save types 1 .. 8
    // The open dialogs: the entries in their order (the index is the file
    // type), "Auto-detect" every file, with or without an extension.
    const QStringList openFlash{"Auto-detect (*)", "Hex (*.hex)", "Binary (*.bin)", "Motorola (*.s)"};
    EXPECT_EQ(QtNameFilters(TImageFiles::LoadFlashFilter), openFlash);
    EXPECT_EQ(QtNameFilters(TImageFiles::LoadEEPROMFilter), QStringList(openFlash) << "EEPROM File (*.eep)");
    // A text without a list gets one; a list in the text that differs from
    // the patterns gives way to them.
    EXPECT_EQ(QtNameFilters("Both|*.hex;*.s90"), QStringList{"Both (*.hex *.s90)"});
    EXPECT_EQ(QtNameFilters("Intel Hex (*hex)|*.hex|Code (for AVR) (*.*)|*.*"),
              (QStringList{"Intel Hex (*.hex)", "Code (for AVR) (*)"}));

    // The extension an entry gives a name typed without one.
    const std::vector<std::string> extensions = {"hex", "hex", "s", "tek", "tek", "hex", "hex", "bin"};
    for (int entry = 1; entry <= 8; ++entry)
        EXPECT_EQ(TImageFiles::FilterExtension(TImageFiles::SaveFilter, entry), extensions[entry - 1]) << entry;
    EXPECT_EQ(TImageFiles::FilterExtension(TImageFiles::LoadFlashFilter, 1), "");  // every file
    EXPECT_EQ(TImageFiles::FilterExtension(TImageFiles::LoadFlashFilter, 3), "bin");
    EXPECT_EQ(TImageFiles::FilterExtension("Both|*.hex;*.s90", 1), "");
    EXPECT_EQ(TImageFiles::FilterExtension(TImageFiles::SaveFilter, 0), "");
    EXPECT_EQ(TImageFiles::FilterExtension(TImageFiles::SaveFilter, 9), "");
}

// Answers the next modal file dialog: Act gets it once it is on screen.
template <typename Act>
void WhenDialogShows(Act act, std::source_location where = std::source_location::current())
{
    WhenModalShows<QFileDialog>(act, {}, where);
}

TEST(ImageFileDialog, TheDialogOnScreenAnswersFileAndEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList filters = QtNameFilters(TImageFiles::SaveFilter);
    TFileDialogRequest save;
    save.Kind = TFileDialogRequest::Save;
    save.Title = TImageFiles::SaveTitle;
    save.Filter = TImageFiles::SaveFilter;
    save.DefaultExt = TImageFiles::SaveDefaultExt;
    save.FilterIndex = 3;
    save.OverwritePrompt = true;
    const QString target = dir.path() + "/out";
    QString title, startFilter, suffix;
    WhenDialogShows([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        startFilter = dialog->selectedNameFilter();
        suffix = dialog->defaultSuffix();
        dialog->selectNameFilter(filters[3]);
        AcceptFileName(dialog, target);
    });
    std::optional<TFileDialogAnswer> answer = ShowImageFileDialog(nullptr, save);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(title, "Select file for Intel Hex file Save");
    EXPECT_EQ(startFilter, filters[2]);
    EXPECT_EQ(suffix, "hex");
    // A name typed without extension gets the chosen entry's.
    EXPECT_EQ(answer->FileName, (target + ".tek").toStdString());
    EXPECT_EQ(answer->FilterIndex, 4);

    // Each entry: Motorola gives ".s", Binary ".bin"; a typed extension stays.
    save.FileName = (dir.path() + "/start").toStdString();  // the dialog opens in dir
    struct Typed {
        int Entry;
        QString Name, Saved;
    };
    for (const Typed& t : {Typed{3, "prog", "prog.s"}, Typed{8, "prog", "prog.bin"}, Typed{1, "prog", "prog.hex"},
                           Typed{3, "prog.txt", "prog.txt"}}) {
        WhenDialogShows([&](QFileDialog* dialog) {
            dialog->selectNameFilter(filters[t.Entry - 1]);
            AcceptFileName(dialog, t.Name);
        });
        answer = ShowImageFileDialog(nullptr, save);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->FileName, (dir.path() + "/" + t.Saved).toStdString());
        EXPECT_EQ(answer->FilterIndex, t.Entry);
    }

    // An open dialog: the Flash dialog's pattern list is no extension; Cancel answers nothing.
    TFileDialogRequest open;
    open.Title = TImageFiles::LoadFlashTitle;
    open.Filter = TImageFiles::LoadFlashFilter;
    open.DefaultExt = TImageFiles::LoadFlashDefaultExt;
    open.FileMustExist = true;
    WhenDialogShows([&](QFileDialog* dialog) {
        suffix = dialog->defaultSuffix();
        title = dialog->windowTitle();
        dialog->reject();
    });
    EXPECT_FALSE(ShowImageFileDialog(nullptr, open).has_value());
    EXPECT_EQ(title, "Load Flash");
    EXPECT_EQ(suffix, "");
}

// ---------------------------------------------------------------- load

struct LoadCase {
    const char* Name;
    bool EEPROM;
    std::string Bytes;
    std::vector<std::string> Events;  // "caption" stands for the caption line
};

TEST_F(ImageFilesTest, LoadReadsEachKindOfFileWithItsStatusLineAndDisplayUpdate)
{
    const std::string intel = IntelFile(0x10, {0xDE, 0xAD, 0xBE, 0xEF});
    const std::string srec = S1(0x10, {0xDE, 0xAD, 0xBE, 0xEF}) + "\nS9030000FC\n";
    std::string binary(0x10, '\xFF');
    binary += "\xDE\xAD\xBE\xEF";
    const std::vector<LoadCase> cases = {
        {"flash.hex", false, intel,
         {"end|Flash File Load: File loaded (Intel Intellex 8/MDS)", "caption", "viewflash"}},
        {"flash.s", false, srec, {"end|Flash File Load: File loaded (Motorola EXORciser)", "caption", "viewflash"}},
        {"flash.bin", false, binary, {"end|File Load: File loaded (as a Binary file)", "caption", "viewflash"}},
        // A text EEPROM load leaves the tabs alone; a binary one shows the Flash tab.
        {"ee.eep", true, intel, {"end|EEPROM File Load: loaded (Intel Intellex 8/MDS)", "caption"}},
        {"ee.bin", true, binary, {"end|File Load: File loaded (as a Binary file)", "caption", "viewflash"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Project.Flash.Clear();
        Project.EEPROM.Clear();
        THexWindow& view = c.EEPROM ? EEPROMView : FlashView;
        view.SetCursor(0x1F0);
        Frame.Events.clear();
        std::string path = Write(c.Name, c.Bytes);
        Frame.Choose(path);
        c.EEPROM ? Files.LoadEEPROMExecute() : Files.LoadFlashExecute();

        std::vector<std::string> expected = c.Events;
        for (std::string& e : expected)
            if (e == "caption")
                e = std::string("caption|") + (c.EEPROM ? "EEPROM: " : "Flash: ") +
                    TImageFiles::ShortenPath(path, QApplication::font(), TImageFiles::CaptionPathWidth);
        EXPECT_EQ(Frame.Events, expected);
        THexList& image = c.EEPROM ? Project.EEPROM : Project.Flash;
        EXPECT_EQ(image.GetValue(0x10), 0xDE);
        EXPECT_EQ(image.GetValue(0x13), 0xEF);
        EXPECT_EQ(image.GetValue(0x14), 0xFF);
        EXPECT_EQ(image.FileName, path);
        EXPECT_EQ(view.Cursor(), 0);  // the viewer was reset to its first line
        EXPECT_EQ(view.TopLine(), 0);
        EXPECT_EQ(c.EEPROM ? Files.LoadEEPROMD.FileName : Files.LoadFlashd.FileName, path);
    }
}

TEST_F(ImageFilesTest, CancelledLoadChangesNothingAndSaysNothing)
{
    FillFlash(3);
    const std::vector<uint8_t> before = Project.Flash.Data();
    Project.Flash.FileName = "old.hex";
    Frame.Cancel();
    Files.LoadFlashExecute();
    EXPECT_TRUE(Frame.Events.empty());
    EXPECT_EQ(Project.Flash.Data(), before);
    EXPECT_TRUE(AllStatus(Project.Flash, ps_verified));
    EXPECT_EQ(Project.Flash.FileName, "old.hex");
}

// A failed load keeps the data, marks the image failed (the viewer shows the
// failure colour) and names the file, the line and the fault in the log.
struct FailCase {
    const char* Name;
    bool EEPROM;
    std::string Bytes;
    std::string Line;                // the status text before the detail
    std::vector<std::string> Detail; // pieces the log detail names
};

TEST_F(ImageFilesTest, FailedLoadKeepsTheDataMarksItFailedAndNamesTheFault)
{
    const std::vector<FailCase> cases = {
        {"badDigit.hex", false, Intel(0, 0, {1, 2}) + "\n:0400100001G20304D0\n:00000001FF\n",
         "Flash File Load - Warning: bad data or file larger than device", {"badDigit.hex", "line 2"}},
        {"badDigit.eep", true, Intel(0, 0, {1, 2}) + "\n:0400100001G20304D0\n:00000001FF\n",
         "EEPROM File Load: Failed bad data or file larger than device", {"badDigit.eep", "line 2"}},
        // Beyond the 8 KiB of the device.
        {"far.hex", false, Intel(4, 0, {0x00, 0x01}) + "\n" + Intel(0, 0, {1}) + "\n:00000001FF\n",
         "Flash File Load - Warning: bad data or file larger than device", {"far.hex"}},
        // Looks like S-records but fails their detection: damaged, not binary.
        {"short.s", false, "S1130000\nS9030000FC\n", "Flash File Load - Warning: bad data or file larger than device",
         {"short.s", "damaged", "line 1"}},
        {"big.bin", true, std::string(600, '\x12'), "File Load - Warning: file larger than device",
         {"big.bin", "600"}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THexList& image = ImageBefore(c.EEPROM);
        THexWindow& view = c.EEPROM ? EEPROMView : FlashView;
        const std::vector<uint8_t> before = image.Data();
        Frame.Events.clear();
        Frame.Choose(Write(c.Name, c.Bytes));
        c.EEPROM ? Files.LoadEEPROMExecute() : Files.LoadFlashExecute();

        ASSERT_FALSE(Frame.Events.empty());
        const std::string& fail = Frame.Events[0];
        ASSERT_EQ(fail.rfind("fail|" + c.Line + "!", 0), 0u) << fail;
        for (const std::string& piece : c.Detail)
            EXPECT_NE(fail.find(piece, c.Line.size()), std::string::npos) << piece << " in " << fail;
        EXPECT_EQ(image.Data(), before);
        EXPECT_EQ(image.FileName, "before.hex");
        EXPECT_TRUE(AllStatus(image, ps_failed));
        EXPECT_EQ(view.ByteColor(0), view.ErrorColor());
    }
}

// Files that are not what their bytes first suggest: empty, cut short by a
// NUL or Ctrl-Z, saved as UTF-16, or nothing but line ends.
namespace {

// Eight Intel records of four bytes from 0x10 on, each line ended by CR LF.
std::string EightRecords()
{
    std::string text;
    for (unsigned k = 0; k < 8; ++k)
        text += Intel(0, 0x10 + 4 * k, {static_cast<uint8_t>(k), 0xA5, 0x5A, static_cast<uint8_t>(0xF0 + k)}) + "\r\n";
    return text;
}

std::string Utf16(const std::string& text, bool bigEndian, bool mark)
{
    std::string out = mark ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (char c : text) {
        if (bigEndian)
            out += '\0';
        out += c;
        if (!bigEndian)
            out += '\0';
    }
    return out;
}

// The first line end of text replaced by mark.
std::string LineEndReplaced(std::string text, size_t lineEnd, char mark)
{
    size_t at = 0;
    for (size_t k = 0; k <= lineEnd; ++k)
        at = text.find("\r\n", k == 0 ? 0 : at + 2);
    return text.replace(at, 2, 1, mark);
}

} // namespace

struct OddFileCase {
    const char* Name;
    bool EEPROM;
    std::string Bytes;
    // "" when the file loads; else the status line before its detail.
    std::string Refusal;
    std::vector<std::string> Detail;  // pieces of the detail, or of the log on success
    std::string Loaded;               // the status line of a successful load
    bool Touched = true;              // a refused load marks the image failed
    // The image's first bytes after a successful load, the rest blank; when
    // empty, the eight records of EightRecords() or the line ends of a binary load.
    std::string Data = {};
};

TEST_F(ImageFilesTest, FilesThatAreNotWhatTheySeemAreReadAsWhatTheyAreOrRefused)
{
    const std::string records = EightRecords() + Intel(1, 0, {}) + "\r\n";
    const std::string badData = "Flash File Load - Warning: bad data or file larger than device";
    const std::string binary = "File Load: File loaded (as a Binary file)";
    const std::vector<OddFileCase> cases = {
        // Nothing to load: refused like a missing file, the image untouched.
        {"empty.hex", false, "", "Flash File Load: File load failed", {"empty.hex is empty"}, "", false},
        {"empty.eep", true, "", "EEPROM File Load: File load failed", {"empty.eep is empty"}, "", false},
        // A NUL or Ctrl-Z where a line end was, more records after it: damaged.
        {"nul.hex", false, LineEndReplaced(records, 1, '\0'), badData, {"nul.hex", "line 2", "NUL"}, ""},
        {"ctrlz.hex", false, LineEndReplaced(records, 5, '\x1A'), badData, {"ctrlz.hex", "line 6", "Ctrl-Z"}, ""},
        // Padding after the end record is still only padding.
        {"padded.hex", false, records + std::string(100, '\0'), "", {}, "Flash File Load: File loaded (Intel Intellex 8/MDS)"},
        // UTF-16 text is read as the text it is.
        {"le.hex", false, Utf16(records, false, true), "", {}, "Flash File Load: File loaded (Intel Intellex 8/MDS)"},
        {"be.hex", false, Utf16(records, true, true), "", {}, "Flash File Load: File loaded (Intel Intellex 8/MDS)"},
        {"le-nomark.hex", false, Utf16(records, false, false), "", {}, "Flash File Load: File loaded (Intel Intellex 8/MDS)"},
        // UTF-16 that starts with no record is the bytes it holds.
        {"words.hex", false, Utf16("ON\r\nOFF\r\n", false, true), "", {}, binary, true,
         Utf16("ON\r\nOFF\r\n", false, true)},
        // Damaged UTF-16 text is refused as its 8-bit twin is.
        {"damaged16.hex", false, Utf16(LineEndReplaced(records, 1, '\0'), false, true), badData,
         {"damaged16.hex (UTF-16LE text)", "line 2", "NUL"}, ""},
        // No record at all: the bytes are a binary image, and the log says why.
        {"linefeeds.eep", true, std::string(512, '\n'), "", {"linefeeds.eep", "binary"},
         "File Load: File loaded (as a Binary file)"},
    };
    LoadEachFile(cases);
}

void ImageFilesTest::LoadEachFile(const std::vector<OddFileCase>& cases)
{
    for (const OddFileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THexList& image = ImageBefore(c.EEPROM);
        const std::vector<uint8_t> before = image.Data();
        Frame.Events.clear();
        const std::string path = Write(c.Name, c.Bytes);
        Frame.Choose(path);
        c.EEPROM ? Files.LoadEEPROMExecute() : Files.LoadFlashExecute();
        ASSERT_FALSE(Frame.Events.empty());
        const std::string& first = Frame.Events[0];

        if (!c.Refusal.empty()) {
            if (first.rfind("fail|" + c.Refusal + "!", 0) != 0) {
                ADD_FAILURE() << "not refused: " << first;
                continue;
            }
            for (const std::string& piece : c.Detail)
                EXPECT_NE(first.find(piece, c.Refusal.size()), std::string::npos) << piece << " in " << first;
            EXPECT_EQ(image.Data(), before);
            EXPECT_EQ(image.FileName, "before.hex");
            EXPECT_TRUE(AllStatus(image, c.Touched ? ps_failed : ps_verified));
            continue;
        }
        EXPECT_EQ(first, "end|" + c.Loaded);
        EXPECT_EQ(image.FileName, path);
        std::string log;
        for (const std::string& e : Frame.Events)
            if (e.rfind("log|", 0) == 0)
                log += e + "\n";
        for (const std::string& piece : c.Detail)
            EXPECT_NE(log.find(piece), std::string::npos) << piece << " in " << log;
        if (c.Detail.empty()) {
            EXPECT_EQ(log, "");
        }
        if (!c.Data.empty()) {
            for (size_t i = 0; i < c.Data.size(); ++i)
                EXPECT_EQ(image.GetValue(static_cast<int>(i)), static_cast<uint8_t>(c.Data[i])) << "byte " << i;
            EXPECT_EQ(image.GetValue(static_cast<int>(c.Data.size())), 0xFF);
        } else if (c.Loaded.find("Intel") != std::string::npos) {
            for (unsigned k = 0; k < 8; ++k) {
                EXPECT_EQ(image.GetValue(0x10 + 4 * static_cast<int>(k)), k);
                EXPECT_EQ(image.GetValue(0x13 + 4 * static_cast<int>(k)), 0xF0 + k);
            }
            EXPECT_EQ(image.GetValue(0x30), 0xFF);
        } else {
            EXPECT_EQ(image.GetValue(0), '\n');
            EXPECT_EQ(image.GetValue(511), '\n');
        }
    }
}

// Files whose bytes only look like text load as the binary data they are:
// line ends next to NUL bytes, EEPROM data whose first cells hold a
// byte-order mark, a table of 16-bit values 20h to 7Eh. Damaged text is
// refused naming its line: an odd number of hex digits, a NUL or Ctrl-Z
// that cuts the first record. UTF-16BE text without a mark is read as text.
TEST_F(ImageFilesTest, FilesAreReadAsWhatTheyAre)
{
    const std::string records = EightRecords() + Intel(1, 0, {}) + "\r\n";
    const std::string badData = "Flash File Load - Warning: bad data or file larger than device";
    const std::string binary = "File Load: File loaded (as a Binary file)";
    std::string lineEnds;
    for (int k = 0; k < 16; ++k)
        lineEnds += std::string("\x0A\x00\x0D\x00", 4);
    std::string table;  // 16-bit little-endian values
    for (char v = 0x20; v < 0x7F; ++v)
        table += std::string{v, '\0'};
    const std::string markLE = "\xFF\xFE\x12\x34" + std::string(8, '\xFF');
    const std::string markBE = std::string("\xFE\xFF\x00\x01\x02\x03", 6);
    std::string nulInFirst = records;
    nulInFirst[5] = '\0';
    std::string ctrlZForColon = records;
    ctrlZForColon[0] = '\x1A';
    const std::vector<OddFileCase> cases = {
        {"lf.eep", true, std::string("\x0A\x00", 2), "", {}, binary, true, std::string("\x0A\x00", 2)},
        {"crlf.eep", true, lineEnds.substr(0, 4), "", {}, binary, true, lineEnds.substr(0, 4)},
        {"lineends.eep", true, lineEnds, "", {}, binary, true, lineEnds},
        {"markle.eep", true, markLE, "", {}, binary, true, markLE},
        {"markbe.eep", true, markBE, "", {}, binary, true, markBE},
        {"table.eep", true, table, "", {}, binary, true, table},
        {"A.hex", false, "A", badData, {"A.hex", "line 1", "odd number of hex digits (1)"}, ""},
        {"odd.hex", false, "1A2B3\r\n", badData, {"odd.hex", "line 1", "odd number of hex digits (5)"}, ""},
        {"nulfirst.hex", false, nulInFirst, badData, {"nulfirst.hex", "line 1", "NUL"}, ""},
        {"ctrlzfirst.hex", false, ctrlZForColon, badData, {"ctrlzfirst.hex", "line 1", "Ctrl-Z"}, ""},
        {"be-nomark.hex", false, Utf16(records, true, false), "", {},
         "Flash File Load: File loaded (Intel Intellex 8/MDS)"},
    };
    LoadEachFile(cases);
}

TEST_F(ImageFilesTest, MissingFileFailsWithoutTouchingTheImage)
{
    FillFlash(1);
    std::string missing = PathOf("gone.hex");
    for (const std::string& path : {missing, Dir.path().toStdString()}) {
        Frame.Events.clear();
        Frame.Choose(path);
        Files.LoadFlashExecute();
        ASSERT_EQ(Frame.Events.size(), 1u);
        EXPECT_EQ(Frame.Events[0].rfind("fail|Flash File Load: File load failed!" + path + ": ", 0), 0u)
            << Frame.Events[0];
        EXPECT_TRUE(AllStatus(Project.Flash, ps_verified));
    }
    Frame.Events.clear();
    EXPECT_FALSE(Files.LoadEEPROMFile(PathOf("gone.eep")));
    EXPECT_EQ(Frame.Events, std::vector<std::string>{"fail|EEPROM File Load: File load failed!" + PathOf("gone.eep") +
                                                     ": file not found"});
}

TEST_F(ImageFilesTest, WrongChecksumIsRefusedNamingTheLine)
{
    FillFlash(2);
    const std::vector<uint8_t> before = Project.Flash.Data();
    std::string path = Write("sum.hex", Intel(0, 0, {1, 2, 3}) + "\n" + Intel(0, 3, {4}, 1) + "\n:00000001FF\n");
    Frame.Choose(path);
    Files.LoadFlashExecute();
    ASSERT_FALSE(Frame.Events.empty());
    EXPECT_EQ(Frame.Events[0], "fail|Flash File Load - Warning: bad data or file larger than device!" + path +
                                   ": damaged Intel hex file: line 2: checksum F9, expected F8");
    EXPECT_EQ(Project.Flash.Data(), before);
}

// The Binary entry of the load dialog reads the file's bytes as they are,
// text or not, and Reload reads that file so again.
TEST_F(ImageFilesTest, TheBinaryEntryLoadsRawAndReloadKeepsIt)
{
    const std::string strings = "ON\r\nOFF\r\n";  // printable: text in no known format
    const std::string path = Write("strings.eep", strings);
    Frame.Choose(path, 1);
    Files.LoadEEPROMExecute();
    ASSERT_FALSE(Frame.Events.empty());
    EXPECT_EQ(Frame.Events[0].rfind("fail|EEPROM File Load: Failed bad data", 0), 0u) << Frame.Events[0];

    Frame.Events.clear();
    Frame.Choose(path, 3);  // "Binary (*.bin)"
    Files.LoadEEPROMExecute();
    ASSERT_FALSE(Frame.Events.empty());
    EXPECT_EQ(Frame.Events[0], "end|File Load: File loaded (as a Binary file)");
    for (size_t i = 0; i < strings.size(); ++i)
        EXPECT_EQ(Project.EEPROM.GetValue(static_cast<int>(i)), static_cast<uint8_t>(strings[i])) << i;

    Write("strings.eep", "1A2B");  // would be hex text to a detecting load
    EXPECT_TRUE(Files.ReloadEEPROMExecute());
    EXPECT_EQ(Project.EEPROM.GetValue(0), '1');
    EXPECT_EQ(Project.EEPROM.GetValue(3), 'B');
    // A later detecting load of the same file ends it.
    Frame.Choose(path, 1);
    Files.LoadEEPROMExecute();
    EXPECT_EQ(Project.EEPROM.GetValue(0), 0x1A);
    EXPECT_TRUE(Files.ReloadEEPROMExecute());
    EXPECT_EQ(Project.EEPROM.GetValue(0), 0x1A);
}

// What the buffer holds, as the title, the status line and Program see it.
TEST_F(ImageFilesTest, BufferStateNamesTheFileToGetBackAndGuardsProgramming)
{
    using State = TImageFiles::TBufferState;
    const std::string path = Write("prog.hex", IntelFile(0, {1, 2, 3}));
    const std::string shown = TImageFiles::ShortenPath(path, QApplication::font(), TImageFiles::CaptionPathWidth);
    // Nothing loaded: nothing claimed, nothing asked.
    Files.BuffersCleared();
    EXPECT_EQ(Files.CaptionText(false), "");
    EXPECT_TRUE(Files.ConfirmProgram(false));
    Files.ShowBufferNotes(false);
    EXPECT_TRUE(Frame.Events.empty());

    ASSERT_TRUE(Files.LoadFlashFile(path));
    EXPECT_EQ(Files.CaptionText(false), "Flash: " + shown);
    Files.BuffersCleared();
    EXPECT_EQ(Files.BufferState(false), State::Cleared);
    EXPECT_EQ(Files.BufferState(true), State::File);  // the EEPROM names no file
    EXPECT_EQ(Files.CaptionText(false), "Flash: buffer cleared - Ctrl+R reloads " + shown);
    Frame.Events.clear();
    Files.ShowBufferNotes(false);
    Files.ShowBufferNotes(false);  // once
    EXPECT_EQ(Frame.Events, std::vector<std::string>{"status1|Flash: buffer cleared - Ctrl+R reloads " + path});

    Frame.Events.clear();
    EXPECT_FALSE(Files.ConfirmProgram(false));
    EXPECT_EQ(Frame.Events, (std::vector<std::string>{"question|The Flash buffer does not hold\r" + path +
                                                          "\rIt was cleared (Ctrl+R reloads the file).\r\r"
                                                          "Program it to the chip anyway?",
                                                      "fail|Flash: Programming Cancelled"}));
    Frame.YesNoAnswer = true;
    EXPECT_TRUE(Files.ConfirmProgram(false));

    // Test data in the EEPROM, which names no file: the title says so, the
    // status line need not, and programming it asks nothing.
    Frame.Events.clear();
    Files.BufferHoldsTestData(true);
    EXPECT_EQ(Files.CaptionText(true), "EEPROM: buffer holds test data");
    Files.ShowBufferNotes(true);
    EXPECT_EQ(Frame.Events, std::vector<std::string>{"refresh"});
    EXPECT_TRUE(Files.ConfirmProgram(true));

    // While an error line shows, the note goes to the log only.
    Files.BufferHoldsTestData(false);
    Frame.Events.clear();
    Files.ShowBufferNotes(true);
    EXPECT_EQ(Frame.Events, std::vector<std::string>{"log|Flash: buffer holds test data - Ctrl+R reloads " + path});

    // Clear Buffer says it too; Reload brings the file back.
    Files.ReloadFlashExecute();
    EXPECT_EQ(Files.BufferState(false), State::File);
    Files.ClearFlashBufferExecute();
    EXPECT_EQ(Files.BufferState(false), State::Cleared);
    Files.ReloadFlashExecute();
    EXPECT_EQ(Files.CaptionText(false), "Flash: " + shown);

    // An image from an ELF file comes back with Reload ELF (Shift+R).
    Project.Flash.SetSize(16);
    const std::string elf = "/w/p.elf";
    ASSERT_TRUE(Files.LoadElfPart(false, {Intel(0, 0, {7}), ":00000001FF"}, elf));
    Files.BuffersCleared();
    EXPECT_EQ(Files.CaptionText(false), "Flash: buffer cleared - Shift+R reloads " + elf);
    Files.BufferRestored(false);
    EXPECT_EQ(Files.BufferState(false), State::File);
    EXPECT_EQ(Files.CaptionText(false), "Flash: " + elf);
}

// Read Flash/EEPROM: the buffer holds the chip's data, not its file.
TEST_F(ImageFilesTest, ChipDataIsNotTheNamedFile)
{
    using State = TImageFiles::TBufferState;
    // Nothing loaded: the title says where the data came from, the status
    // line keeps the read's line, and programming it (chip to chip) asks nothing.
    Files.BufferReadFromChip(false);
    EXPECT_EQ(Files.BufferState(false), State::ReadFromChip);
    EXPECT_EQ(Files.CaptionText(false), "Flash: buffer holds data read from the chip");
    Files.ShowBufferNotes(false);
    EXPECT_TRUE(Files.ConfirmProgram(false));
    EXPECT_EQ(Frame.Events, std::vector<std::string>{"refresh"});

    const std::string path = Write("prog.hex", IntelFile(0, {1, 2, 3}));
    const std::string shown = TImageFiles::ShortenPath(path, QApplication::font(), TImageFiles::CaptionPathWidth);
    ASSERT_TRUE(Files.LoadEEPROMFile(path));
    Frame.Events.clear();
    Files.BufferReadFromChip(true);
    EXPECT_EQ(Files.CaptionText(true), "EEPROM: buffer holds data read from the chip - Ctrl+Alt+R reloads " + shown);
    Files.ShowBufferNotes(false);
    EXPECT_FALSE(Files.ConfirmProgram(true));
    EXPECT_EQ(Frame.Events,
              (std::vector<std::string>{"refresh",
                                        "status1|EEPROM: buffer holds data read from the chip - Ctrl+Alt+R reloads " + path,
                                        "question|The EEPROM buffer does not hold\r" + path +
                                            "\rIt holds data read from the chip (Ctrl+Alt+R reloads the file).\r\r"
                                            "Program it to the chip anyway?",
                                        "fail|EEPROM: Programming Cancelled"}));
    // An auto-program run writes back what it has read (its Read EEPROM
    // step keeps the chip's data across its erase); after the run it asks.
    Frame.AutoRun = true;
    Files.BufferReadFromChip(true);
    Frame.Events.clear();
    EXPECT_TRUE(Files.ConfirmProgram(true));
    Frame.AutoRun = false;
    EXPECT_FALSE(Files.ConfirmProgram(true));
    EXPECT_EQ(Frame.Events.size(), 2u);
    Files.BufferReadFromChip(true);  // read outside a run: a later run asks too
    Frame.AutoRun = true;
    EXPECT_FALSE(Files.ConfirmProgram(true));
    Frame.AutoRun = false;

    // Reload brings the file back.
    EXPECT_TRUE(Files.ReloadEEPROMExecute());
    EXPECT_EQ(Files.BufferState(true), State::File);
    EXPECT_EQ(Files.CaptionText(true), "EEPROM: " + shown);
}

// A successful Save makes the saved file the buffer's file, whatever the
// buffer held: the title names it, Reload reads it, programming asks nothing.
TEST_F(ImageFilesTest, SaveMakesTheSavedFileTheBuffersFile)
{
    using State = TImageFiles::TBufferState;
    const std::string loaded = Write("prog.hex", IntelFile(0, {1, 2, 3}));
    const std::string damaged = Write("bad.hex", Intel(0, 0, {9}, 1) + "\r\n" + Intel(1, 0, {}) + "\r\n");
    const std::string elf = "/w/p.elf";
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        State Before;
        int Entry;
    };
    const std::vector<Case> cases = {
        {"cleared", [&] { Files.BuffersCleared(); }, State::Cleared, 1},
        {"test data", [&] { Files.BufferHoldsTestData(false); }, State::TestData, 3},
        {"read from the chip", [&] { Files.BufferReadFromChip(false); }, State::ReadFromChip, 8},
        {"load failed", [&] { EXPECT_FALSE(Files.LoadFlashFile(damaged)); }, State::LoadFailed, 1},
        {"from an ELF file",
         [&] { ASSERT_TRUE(Files.LoadElfPart(false, {Intel(0, 0, {7}), ":00000001FF"}, elf)); Files.BuffersCleared(); },
         State::Cleared, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Files.LoadFlashFile(loaded));
        c.Prepare();
        ASSERT_EQ(Files.BufferState(false), c.Before);
        Project.Flash.SetValue(0x10, 0x5A);
        const std::string saved = PathOf(std::string("saved-") + std::to_string(&c - cases.data()));
        Frame.Choose(saved, c.Entry);
        ASSERT_TRUE(Files.SaveFlashExecute());
        const std::string file = saved + (c.Entry == 3 ? ".s" : c.Entry == 8 ? ".bin" : ".hex");
        EXPECT_EQ(Files.BufferState(false), State::File);
        EXPECT_FALSE(Files.ElfDerived(false));
        EXPECT_EQ(Files.CaptionText(false),
                  "Flash: " + TImageFiles::ShortenPath(file, QApplication::font(), TImageFiles::CaptionPathWidth));
        EXPECT_EQ(Files.ReloadFileName(false), file);
        EXPECT_EQ(Project.Flash.FileName, file);
        Frame.Events.clear();
        EXPECT_TRUE(Files.ConfirmProgram(false));
        Project.Flash.SetValue(0x10, 0x00);
        EXPECT_TRUE(Files.ReloadFlashExecute());
        EXPECT_EQ(Project.Flash.GetValue(0x10), 0x5A);
        const std::string reloaded =
            std::string("end|") + (c.Entry == 8 ? "File Load: File loaded (as a Binary file)" : "Flash: File Reloaded");
        EXPECT_NE(std::find(Frame.Events.begin(), Frame.Events.end(), reloaded), Frame.Events.end());
    }
}

// ---------------------------------------------------------------- reload

TEST_F(ImageFilesTest, ReloadReadsTheFileAgain)
{
    std::string path = Write("prog.hex", IntelFile(0, {1, 2, 3}));
    Frame.Choose(path);
    Files.LoadFlashExecute();
    Write("prog.hex", IntelFile(0, {9, 8, 7}));
    FlashView.SetCursor(0x300);
    Frame.Events.clear();
    Files.ReloadFlashExecute();
    EXPECT_EQ(Frame.Events,
              (std::vector<std::string>{"start|Reloading: Flash Intel Hex File", "end|Flash: File Reloaded", "refresh"}));
    EXPECT_EQ(Project.Flash.GetValue(0), 9);
    EXPECT_EQ(FlashView.Cursor(), 0);

    std::string ee = Write("data.eep", IntelFile(0, {5}));
    Frame.Choose(ee);
    Files.LoadEEPROMExecute();
    Write("data.eep", IntelFile(0, {6}));
    Frame.Events.clear();
    Files.ReloadEEPROMExecute();
    EXPECT_EQ(Frame.Events,
              (std::vector<std::string>{"start|EEPROM: Loading Intel Hex File", "end|EEPROM: File Reloaded", "refresh"}));
    EXPECT_EQ(Project.EEPROM.GetValue(0), 6);
}

TEST_F(ImageFilesTest, ReloadOfABinaryFileUpdatesTheDisplayLikeALoad)
{
    std::string path = Write("prog.bin", "\x01\x02");
    Frame.Choose(path);
    Files.LoadFlashExecute();
    Write("prog.bin", "\x03\x04");
    Frame.Events.clear();
    Files.ReloadFlashExecute();
    ASSERT_EQ(Frame.Events.size(), 4u);
    EXPECT_EQ(Frame.Events[0], "start|Reloading: Flash Intel Hex File");
    EXPECT_EQ(Frame.Events[1], "end|File Load: File loaded (as a Binary file)");
    EXPECT_EQ(Frame.Events[2].rfind("caption|Flash: ", 0), 0u);
    EXPECT_EQ(Frame.Events[3], "viewflash");
    EXPECT_EQ(Project.Flash.GetValue(1), 4);
}

TEST_F(ImageFilesTest, FailedReloadsReportTheOutcomeAndMarkTheImageFailed)
{
    std::string path = Write("prog.hex", IntelFile(0, {1, 2, 3}));
    Frame.Choose(path);
    Files.LoadFlashExecute();
    const std::string failed = "fail|Flash: File Reloaded - Warning: Bad data or file larger than device !";

    // Damaged since the load.
    Write("prog.hex", ":0300000001020\n:00000001FF\n");
    Frame.Events.clear();
    Files.ReloadFlashExecute();
    ASSERT_EQ(Frame.Events.size(), 3u);
    EXPECT_EQ(Frame.Events[2], "refresh");
    EXPECT_EQ(Frame.Events[1].rfind(failed, 0), 0u) << Frame.Events[1];
    EXPECT_NE(Frame.Events[1].find("line 1"), std::string::npos) << Frame.Events[1];
    EXPECT_EQ(Project.Flash.GetValue(2), 3);
    EXPECT_TRUE(AllStatus(Project.Flash, ps_failed));

    // Now a binary file too long for the device: its own line, then the
    // reload's outcome.
    Write("prog.hex", std::string(9000, '\x12'));
    Frame.Events.clear();
    Files.ReloadFlashExecute();
    ASSERT_EQ(Frame.Events.size(), 4u);
    EXPECT_EQ(Frame.Events[1].rfind("status4|File Load - Warning: file larger than device!", 0), 0u) << Frame.Events[1];
    EXPECT_EQ(Frame.Events[2].rfind(failed, 0), 0u) << Frame.Events[2];

    // Gone.
    std::filesystem::remove(path);
    Frame.Events.clear();
    Files.ReloadFlashExecute();
    ASSERT_EQ(Frame.Events.size(), 3u);
    EXPECT_EQ(Frame.Events[1], failed + path + ": file not found");
    EXPECT_EQ(Project.Flash.GetValue(0), 1);
}

// A text file with a bad line that is also longer than the image fails for
// its bad line, not for its size: the headline says bad data and the detail
// names the line, on Load, Reload and a project's load alike. Only binary
// data too long for the image gets the size headline.
TEST_F(ImageFilesTest, BadTextLargerThanTheImageIsBadDataNamedByItsLine)
{
    std::string text;
    for (unsigned a = 0; a < 0x200; a += 8)
        text += Intel(0, a, {1, 2, 3, 4, 5, 6, 7, 8}) + "\r\n";  // 64 lines, 1856 bytes
    text += "this is no record\r\n" + Intel(1, 0, {}) + "\r\n";
    ASSERT_GT(text.size(), static_cast<size_t>(Project.EEPROM.Size()));
    const std::string path = Write("stray.eep", text);
    const std::string badData = "EEPROM File Load: Failed bad data or file larger than device!";
    const std::string reloadFailed = "EEPROM: File Reloaded - Warning: Bad data or file larger than device !";
    auto expectLine65 = [&](const std::string& event, const std::string& head) {
        ASSERT_EQ(event.rfind(head, 0), 0u) << event;
        EXPECT_NE(event.find("stray.eep", head.size()), std::string::npos) << event;
        EXPECT_NE(event.find("line 65", head.size()), std::string::npos) << event;
    };

    Frame.Choose(path);
    Files.LoadEEPROMExecute();
    ASSERT_FALSE(Frame.Events.empty());
    expectLine65(Frame.Events[0], "fail|" + badData);
    EXPECT_TRUE(AllStatus(Project.EEPROM, ps_failed));

    Frame.Events.clear();
    EXPECT_FALSE(Files.LoadEEPROMFile(path));
    ASSERT_FALSE(Frame.Events.empty());
    expectLine65(Frame.Events[0], "fail|" + badData);

    // Reload: no size line before the outcome.
    Files.LoadEEPROMD.FileName = path;
    Frame.Events.clear();
    EXPECT_FALSE(Files.ReloadEEPROMExecute());
    ASSERT_EQ(Frame.Events.size(), 3u) << Frame.Events.back();
    EXPECT_EQ(Frame.Events[0], "start|EEPROM: Loading Intel Hex File");
    expectLine65(Frame.Events[1], "fail|" + reloadFailed);

    // The same records without the stray line are read (they fit the image).
    Write("stray.eep", text.substr(0, text.find("this")) + Intel(1, 0, {}) + "\r\n");
    Frame.Events.clear();
    EXPECT_TRUE(Files.ReloadEEPROMExecute());
    EXPECT_EQ(Frame.Events.end()[-2], "end|EEPROM: File Reloaded");
    EXPECT_EQ(Project.EEPROM.GetValue(0x1FF), 8);
}

TEST_F(ImageFilesTest, ReloadRefusesAnElfImageAndIgnoresAnImageWithoutFile)
{
    // Nothing to reload is no failure (an auto-program run goes on).
    EXPECT_TRUE(Files.ReloadFlashExecute());
    EXPECT_TRUE(Frame.Events.empty());

    Project.Flash.SetSize(16);
    Project.EEPROM.SetSize(16);
    const std::string elf = PathOf("build/prog.elf");
    ASSERT_TRUE(Files.LoadElfPart(false, {Intel(0, 0, {7}), ":00000001FF"}, elf));
    ASSERT_TRUE(Files.LoadElfPart(true, {Intel(0, 0, {8}), ":00000001FF"}, elf));
    const std::vector<uint8_t> before = Project.Flash.Data();
    Files.LoadFlashd.FileName = Write("prog.hex", IntelFile(0, {1}));
    Files.LoadEEPROMD.FileName = Write("data.eep", IntelFile(0, {2}));
    for (bool eeprom : {false, true}) {
        Frame.Events.clear();
        EXPECT_FALSE(eeprom ? Files.ReloadEEPROMExecute() : Files.ReloadFlashExecute());
        EXPECT_EQ(Frame.Events, std::vector<std::string>{"error|ELF File Loaded\rReload ELF file instead"});
    }
    EXPECT_EQ(Project.Flash.Data(), before);
    EXPECT_EQ(Project.EEPROM.GetValue(0), 8);

    // Inside an auto-program run the ELF file is loaded again instead; its
    // EEPROM part comes with the Flash part.
    Frame.AutoRun = true;
    int elfReloads = 0;
    bool elfResult = true;
    Files.ReloadElf = [&] { return ++elfReloads, elfResult; };
    Frame.Events.clear();
    EXPECT_TRUE(Files.ReloadFlashExecute());
    EXPECT_TRUE(Files.ReloadEEPROMExecute());
    EXPECT_EQ(elfReloads, 1);
    elfResult = false;
    EXPECT_FALSE(Files.ReloadFlashExecute());
    EXPECT_TRUE(Frame.Events.empty());
}

TEST_F(ImageFilesTest, ReloadReadsTheFileTheDialogNamesElseTheImagesOwn)
{
    // A project names the file before it is loaded; the image keeps an older one.
    Project.Flash.FileName = Write("old.hex", IntelFile(0, {1}));
    EXPECT_EQ(Files.ReloadFileName(false), PathOf("old.hex"));
    Files.LoadFlashd.FileName = Write("new.hex", IntelFile(0, {2}));
    EXPECT_EQ(Files.ReloadFileName(false), PathOf("new.hex"));
    Files.ReloadFlashExecute();
    EXPECT_EQ(Project.Flash.GetValue(0), 2);
    EXPECT_EQ(Project.Flash.FileName, PathOf("new.hex"));
}

// ---------------------------------------------------------------- save

struct SaveCase {
    int Entry;         // position in the save dialog's list
    int DetectedType;  // what the written file reads as
};

TEST_F(ImageFilesTest, EachSaveEntryWritesTheFormItNames)
{
    FillFlash(5);
    const std::vector<SaveCase> cases = {
        {1, ftIntel8MDS},      {2, ftIntel8MDS},      {3, ftMotorolaS1},     {4, ftExtTektronix},
        {5, ftTektronix},      {6, ftAtmelGeneric16}, {7, ftAtmelGeneric8},  {8, ftAutoDetect},
    };
    const char* const extensions[] = {"", ".hex", ".hex", ".s", ".tek", ".tek", ".hex", ".hex", ".bin"};
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.Entry);
        // Typed without extension: the entry's is added.
        std::string typed = PathOf("out" + std::to_string(c.Entry));
        std::string path = typed + extensions[c.Entry];
        Frame.Events.clear();
        Frame.Choose(typed, c.Entry);
        Files.SaveFlashExecute();
        EXPECT_EQ(Frame.Events, (std::vector<std::string>{"start|Flash: Saving File",
                                                          "end|Flash: File Saved (" + path + ")", "refresh"}));
        EXPECT_EQ(Files.SaveFlashD.FileName, path);
        int detected = TFileLoader::DetectFileType(path);
        EXPECT_EQ(detected, c.DetectedType);
        THexList back;
        back.SetSize(Project.Flash.Size());
        if (c.Entry == 8) {
            EXPECT_EQ(ReadBytes(path).size(), 8192u);
        }
        ASSERT_EQ(TFileLoader::LoadImageFile(path, back), 0);
        EXPECT_EQ(back.Data(), Project.Flash.Data());
    }
}

TEST_F(ImageFilesTest, EEPROMSaveHasItsOwnLines)
{
    Project.EEPROM.SetValue(3, 0x42);
    std::string path = PathOf("ee.hex");
    Frame.Choose(path, 1);
    Files.SaveEEPROMExecute();
    EXPECT_EQ(Frame.Events,
              (std::vector<std::string>{"start|EEPROM: Saving File", "end|EEPROM: Saved (" + path + ")", "refresh"}));
    THexList back;
    back.SetSize(512);
    ASSERT_EQ(TFileLoader::LoadImageFile(path, back), 0);
    EXPECT_EQ(back.GetValue(3), 0x42);

    Frame.Events.clear();
    Frame.Cancel();
    Files.SaveEEPROMExecute();
    EXPECT_EQ(Frame.Events, (std::vector<std::string>{"start|EEPROM: Saving File", "fail|EEPROM: Save Cancelled"}));
}

TEST_F(ImageFilesTest, CancelledSaveIsAnErrorLineAndWritesNothing)
{
    Frame.Cancel();
    Files.SaveFlashExecute();
    EXPECT_EQ(Frame.Events, (std::vector<std::string>{"start|Flash: Saving File", "fail|Flash: Save Cancelled"}));
    EXPECT_TRUE(std::filesystem::is_empty(Dir.path().toStdString()));
}

TEST_F(ImageFilesTest, RefusedOrFailedSaveIsAnErrorLineAndKeepsTheOldFile)
{
    // Tektronix and Atmel 8-bit records cannot address beyond 0xFFFF.
    Project.Flash.SetSize(128 * 1024);
    Project.Flash.SetValue(0x1FFF0, 0x11);
    struct Case {
        std::string Path;
        int Entry;
        bool OldFile;
    };
    const std::vector<Case> cases = {
        {PathOf("wide.tek"), 5, true},
        {PathOf("wide.hex"), 7, true},
        {PathOf("no/such/folder/x.hex"), 1, false},
        {PathOf("no/such/folder/x.bin"), 8, false},
        {PathOf("unknown.hex"), 9 + 1, true},  // not an entry of the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        if (c.OldFile)
            Write(c.Path.substr(c.Path.rfind('/') + 1), "old");
        Frame.Events.clear();
        Frame.Choose(c.Path, c.Entry);
        Files.SaveFlashExecute();
        ASSERT_EQ(Frame.Events.size(), 2u);
        EXPECT_EQ(Frame.Events[1].rfind("fail|Flash: Save Failed!", 0), 0u) << Frame.Events[1];
        EXPECT_GT(Frame.Events[1].size(), std::string("fail|Flash: Save Failed!").size());
        if (c.OldFile) {
            EXPECT_EQ(ReadBytes(c.Path), "old");
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.Path));
        }
    }
}

// ---------------------------------------------------------------- clear

TEST_F(ImageFilesTest, ClearBlanksTheImageKeepsItsFileAndReloadRestoresIt)
{
    std::string path = Write("prog.hex", IntelFile(0x20, {1, 2, 3}));
    Frame.Choose(path);
    Files.LoadFlashExecute();
    Project.Flash.SetStatus(0x20, ps_verified);
    Files.ClearFlashBufferExecute();
    EXPECT_EQ(Project.Flash.Size(), 8192);
    EXPECT_EQ(Project.Flash.FileName, path);
    EXPECT_EQ(Project.Flash.GetValue(0x20), 0xFF);
    EXPECT_TRUE(AllStatus(Project.Flash, ps_normal));
    Files.ReloadFlashExecute();
    EXPECT_EQ(Project.Flash.GetValue(0x21), 2);

    // Without a viewer on the image the image is cleared all the same.
    EEPROMView.SetData(nullptr);
    Project.EEPROM.SetValue(0, 0x12);
    Files.ClearEEPROMBufferExecute();
    EXPECT_EQ(Project.EEPROM.GetValue(0), 0xFF);
    EXPECT_EQ(Project.EEPROM.Size(), 512);
}

// ---------------------------------------------------------------- enabling

TEST_F(ImageFilesTest, EnablingFollowsDeviceOperationAndFileNames)
{
    Project.Flash.FileName = PathOf("prog.hex");
    Project.EEPROM.FileName = PathOf("data.eep");
    struct Row {
        int EEPROMSize;
        bool Operate;
        // LoadEEPROM, ReloadFlash, ReloadEEPROM, SaveEEPROM, ClearFlash, ClearEEPROM
        bool Expected[6];
    };
    const std::vector<Row> rows = {
        {512, true, {true, true, true, true, true, true}},
        {512, false, {false, true, false, false, false, false}},
        {0, true, {false, true, false, false, true, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.EEPROMSize) + (r.Operate ? " idle" : " busy"));
        Device.EEPROMSize = r.EEPROMSize;
        Frame.Operate = r.Operate;
        EXPECT_TRUE(Files.LoadFlashUpdate());
        EXPECT_TRUE(Files.SaveFlashUpdate());
        const bool got[6] = {Files.LoadEEPROMUpdate(),        Files.ReloadFlashUpdate(),
                             Files.ReloadEEPROMUpdate(),      Files.SaveEEPROMUpdate(),
                             Files.ClearFlashBufferUpdate(), Files.ClearEEPROMBufferUpdate()};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], r.Expected[i]) << "column " << i;
    }

    // A device without EEPROM: the EEPROM commands do nothing even when run.
    Device.EEPROMSize = 0;
    Frame.Events.clear();
    Files.LoadEEPROMExecute();
    Files.SaveEEPROMExecute();
    Files.ReloadEEPROMExecute();
    EXPECT_TRUE(Frame.Events.empty());
    EXPECT_TRUE(Frame.Requests.empty());
}

TEST_F(ImageFilesTest, ReloadIsDisabledWithoutFileAndForElfImages)
{
    EXPECT_FALSE(Files.ReloadFlashUpdate());
    EXPECT_FALSE(Files.ReloadEEPROMUpdate());

    // The name says nothing: an image is ELF-derived only by an ELF load,
    // and any other load into it ends that.
    Project.Flash.SetSize(16);
    Project.EEPROM.SetSize(16);
    Project.Flash.FileName = PathOf("prog.elf");
    Project.EEPROM.FileName = PathOf("PROG.Elf");
    EXPECT_TRUE(Files.ReloadFlashUpdate());
    EXPECT_TRUE(Files.ReloadEEPROMUpdate());

    const std::string elf = PathOf("selftest.hex");
    Files.LoadElfPart(false, {Intel(0, 0, {1}), ":00000001FF"}, elf);
    EXPECT_FALSE(Files.ReloadFlashUpdate());
    EXPECT_TRUE(Files.ReloadEEPROMUpdate());
    Files.LoadElfPart(true, {Intel(0, 0, {1}), ":00000001FF"}, elf);
    EXPECT_FALSE(Files.ReloadEEPROMUpdate());
    EXPECT_TRUE(Files.ElfDerived(false));
    EXPECT_TRUE(Files.ElfDerived(true));

    EXPECT_TRUE(Files.LoadFlashFile(Write("prog.hex", IntelFile(0, {1}))));
    EXPECT_FALSE(Files.ElfDerived(false));
    EXPECT_TRUE(Files.ReloadFlashUpdate());
    EXPECT_TRUE(Files.ElfDerived(true));
    EXPECT_TRUE(Files.LoadEEPROMFile(Write("data.bin", std::string("\x01\x02", 2))));
    EXPECT_FALSE(Files.ElfDerived(true));
}

TEST_F(ImageFilesTest, ElfPartsLoadWithTheirOwnLines)
{
    Project.Flash.SetSize(16);
    Project.EEPROM.SetSize(4);
    const std::string elf = "/w/p.elf";  // short enough for the caption
    EXPECT_TRUE(Files.LoadElfPart(false, {Intel(0, 2, {0xAA, 0xBB}), ":00000001FF"}, elf));
    EXPECT_EQ(Project.Flash.GetValue(2), 0xAA);
    EXPECT_EQ(Project.Flash.FileName, elf);
    EXPECT_EQ(Frame.Events, (std::vector<std::string>{"end|Flash Loaded from ELF File ", "caption|ELF File: " + elf,
                                                      "viewflash"}));

    // EEPROM data that does not fit: the image is marked failed, the
    // caption stays, and the file name still names the ELF file to reload.
    Frame.Events.clear();
    EXPECT_FALSE(Files.LoadElfPart(true, {Intel(0, 0, std::vector<uint8_t>(8, 1)), ":00000001FF"}, elf));
    ASSERT_EQ(Frame.Events.size(), 1u);
    EXPECT_EQ(Frame.Events[0].rfind("fail|EEPROM Load: Failed bad data or file larger than device", 0), 0u);
    EXPECT_EQ(Project.EEPROM.FileName, elf);
    EXPECT_TRUE(Files.ElfDerived(true));
}

TEST_F(ImageFilesTest, PagedTestFileNeedsAFlashPageSize)
{
    EXPECT_FALSE(Files.PageFileUpdate());
    Device.SetFlashPageSize(64);
    EXPECT_TRUE(Files.PageFileUpdate());
    Frame.Project = nullptr;
    EXPECT_FALSE(Files.PageFileUpdate());
    EXPECT_FALSE(Files.ReloadFlashUpdate());
    Files.LoadFlashExecute();  // no project: nothing to load into
    Files.ReloadFlashExecute();
    Files.SaveFlashExecute();
    Files.ClearFlashBufferExecute();
    EXPECT_TRUE(Frame.Events.empty());
}

// ---------------------------------------------------------------- caption

TEST(ImageFileCaption, LongPathsAreShortenedInTheMiddle)
{
    QFont font = QApplication::font();
    QFontMetrics metrics(font);
    const std::string shortPath = "/tmp/a.hex";
    EXPECT_EQ(TImageFiles::ShortenPath(shortPath, font, 260), shortPath);

    const std::string longPath =
        "/home/someone/projects/customers/very-long-customer-name/board-revision-c/firmware/build/release/main.hex";
    std::string shown = TImageFiles::ShortenPath(longPath, font, 260);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(shown)), 260) << shown;
    EXPECT_EQ(shown.rfind("/home/", 0), 0u) << shown;
    EXPECT_NE(shown.find("/.../"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 9), "/main.hex") << shown;

    const std::string longName = "/x/" + std::string(200, 'n') + ".hex";
    shown = TImageFiles::ShortenPath(longName, font, 260);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(shown)), 260) << shown;
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), ".hex") << shown;
}

} // namespace

// The application lives on main's stack so that it goes before Qt's own
// objects at exit.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
