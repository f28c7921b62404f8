// Closing the real main window (offscreen) over bytes typed into a memory
// viewer that no file holds: Exit and the window's close button ask Save,
// Discard or Cancel; edits that a load, clear or save has settled ask
// nothing.
#include "app/MainForm.h"
#include "app/viewer/hexview2.h"
#include "ViewerTyping.h"
#include "WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

// The window with its save dialog answered by the test: SaveAs empty
// cancels the dialog.
class SaveAsMain : public TMain {
public:
    using TMain::TMain;
    std::optional<TFileDialogAnswer> AskFileName(const TFileDialogRequest& request) override
    {
        Asked.push_back(request.Title);
        if (SaveAs.empty())
            return std::nullopt;
        return TFileDialogAnswer{SaveAs, 1};
    }
    std::string SaveAs;
    std::vector<std::string> Asked;
};

class ClosingEdits : public WindowFixture {
protected:
    SaveAsMain& Start() { return StartWindow<SaveAsMain>(); }

    void Type(TMain& main, THexWindow* viewer, const char* digits) { TypeOverFirstByte(main, viewer, digits); }

    // Exit from the File menu; true when the window closed.
    bool Exit(TMain& main)
    {
        main.Command("FileExit")->trigger();
        WaitFor([&] { return !main.isVisible(); }, 300);
        return !main.isVisible();
    }

    QStringList Questions() const { return prompts.Shown.filter("SaveDiscardCancel: "); }

    QTemporaryDir files;
};

const QString FlashQuestion = "SaveDiscardCancel: The Flash buffer has been edited since it was loaded, read or "
                              "saved.\n\nSave the Flash buffer to a file before exiting?";

TEST_F(ClosingEdits, ExitAsksSaveDiscardOrCancel)
{
    SaveAsMain& main = Start();
    Type(main, main.FlashView(), "12");
    ASSERT_EQ(main.CurrentProject()->Flash.GetValue(0), 0x12);

    // Cancel keeps the window open, with the edit.
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    EXPECT_FALSE(Exit(main));
    EXPECT_EQ(Questions(), QStringList{FlashQuestion});
    EXPECT_NE(main.Programmer(), nullptr);

    // Save with its dialog cancelled: nothing written, the window stays.
    prompts.SaveAnswer = TSaveAnswer::Save;
    EXPECT_FALSE(Exit(main));
    EXPECT_EQ(main.Asked.size(), 1u);
    EXPECT_EQ(main.StatusText(), "2|Flash: Save Cancelled");

    // Save to a file: written like the File menu's Save, then the window closes.
    main.SaveAs = files.filePath("edited.hex").toStdString();
    EXPECT_TRUE(Exit(main));
    EXPECT_EQ(Questions().size(), 3);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(main.SaveAs)));
    std::ifstream in(main.SaveAs);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.substr(0, 11), ":0100000012") << first;
}

TEST_F(ClosingEdits, TheCloseButtonAsksAndDiscardCloses)
{
    SaveAsMain& main = Start();
    Type(main, main.EEPROMView(), "A5");
    prompts.SaveAnswer = TSaveAnswer::Cancel;
    EXPECT_FALSE(main.close());
    EXPECT_EQ(Questions(), QStringList{"SaveDiscardCancel: The EEPROM buffer has been edited since it was loaded, read "
                                       "or saved.\n\nSave the EEPROM buffer to a file before exiting?"});
    prompts.SaveAnswer = TSaveAnswer::Discard;
    EXPECT_TRUE(main.close());
    EXPECT_EQ(main.Programmer(), nullptr);
    EXPECT_TRUE(main.Asked.empty());
}

TEST_F(ClosingEdits, OnlyEditsNoFileHoldsAreAskedAbout)
{
    const std::string hex = files.filePath("one.hex").toStdString();
    std::ofstream(hex) << ":0100000055AA\n:00000001FF\n";
    // (what follows the edit, asked at exit)
    struct Case {
        const char* After;
        bool Asked;
    } cases[] = {{"", true}, {"ProgramFlash", true}, {"SaveFlash", false}, {"ClearFlashBuffer", false},
                 {"ReloadFlash", false}, {"untyped", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.After);
        SaveAsMain& main = Start();
        main.SaveAs = files.filePath("saved.hex").toStdString();
        main.ImageFiles()->LoadFlashd.FileName = hex;
        if (std::string(c.After) != "untyped")
            Type(main, main.FlashView(), "12");
        if (*c.After && std::string(c.After) != "untyped") {
            main.UpdateActions();
            ASSERT_TRUE(main.Command(c.After)->isEnabled());
            main.Command(c.After)->trigger();
            ASSERT_TRUE(WaitFor([&] { return !main.Busy(); }));
            EXPECT_EQ(main.StatusText()[0], '0') << main.StatusText();
        }
        prompts.Shown.clear();
        prompts.SaveAnswer = TSaveAnswer::Cancel;
        EXPECT_EQ(main.close(), !c.Asked);
        EXPECT_EQ(Questions().size(), c.Asked ? 1 : 0);
        prompts.SaveAnswer = TSaveAnswer::Discard;
        CloseWindow();
    }
}

}  // namespace
