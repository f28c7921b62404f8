// The answers to modal dialogs close them for certain: a dialog an answer
// leaves open, one it opens on top and leaves, or one of another kind left
// waiting is closed and the test fails naming it, instead of a test that
// waits forever. File names typed into a file dialog are what it takes.
#include "QtTestApp.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

class ModalAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        saved = modal_answers::StuckModalMs;
        modal_answers::StuckModalMs = 300;
    }
    void TearDown() override { modal_answers::StuckModalMs = saved; }

    int saved = 0;
};

TEST_F(ModalAnswers, ADialogTheAnswerLeavesOpenIsRejectedAndNamed)
{
    struct Case {
        const char* Kind;
        std::function<int()> Show;  // exec()s a dialog titled "Pick", answered by doing nothing
        const char* Named;
    };
    const std::vector<Case> cases = {
        {"file dialog",
         [] {
             QFileDialog dialog(nullptr, "Pick");
             dialog.setOption(QFileDialog::DontUseNativeDialog);
             WhenModalShows<QFileDialog>([](QFileDialog*) {}, "nothing done");
             return dialog.exec();
         },
         "The QFileDialog \"Pick\" was still open after nothing done"},
        {"message box",
         [] {
             QMessageBox box(QMessageBox::Question, "Pick", "Sure?", QMessageBox::Yes | QMessageBox::No);
             WhenModalShows<QMessageBox>([](QMessageBox*) {});
             return box.exec();
         },
         "The QMessageBox \"Pick\" was still open after the answer of WhenModalShows<QMessageBox> at "
         "test_modal_answers.cpp:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        int result = -1;
        EXPECT_NONFATAL_FAILURE(result = c.Show(), c.Named);
        EXPECT_NE(result, QDialog::Accepted);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A dialog the answer opens on top and leaves, and one of another kind
// shown where the answer waits for its own: each closed in the bounded time.
TEST_F(ModalAnswers, AStrayDialogIsClosedAndNamed)
{
    QMessageBox outer(QMessageBox::Question, "Outer", "Sure?", QMessageBox::Yes | QMessageBox::No);
    WhenModalShows<QMessageBox>(
        [](QMessageBox* box) {
            QMessageBox::warning(box, "Stray", "left open");
            box->accept();
        },
        "a warning shown");
    EXPECT_NONFATAL_FAILURE(outer.exec(), "A modal QMessageBox \"Stray\" was left open 0.3 s over the QMessageBox "
                                          "\"Outer\" while a warning shown");

    QMessageBox other(QMessageBox::Warning, "Other", "not a file dialog", QMessageBox::Ok);
    WhenModalShows<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_NONFATAL_FAILURE(other.exec(), "A modal QMessageBox \"Other\" was left open 0.3 s while "
                                          "WhenModalShows<QFileDialog> at test_modal_answers.cpp:");
    // Its own dialog never came: the answer fails and is dropped, so that it
    // answers no later test's dialog.
    EXPECT_NONFATAL_FAILURE(ExpectModalAnswersUsed(), "its dialog never showed");
    EXPECT_TRUE(modal_answers::Pending().findChildren<QTimer*>().isEmpty());
}

// The name typed is the file taken, whether or not the dialog was opened on
// another file that it shows selected in its list.
TEST_F(ModalAnswers, TheTypedNameIsTheFileTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.hex", "b.hex"})
        std::ofstream((dir.path() + "/" + name).toStdString()) << "x";
    struct Case {
        QFileDialog::AcceptMode Mode;
        QString Typed, Taken;
    };
    for (const Case& c : {Case{QFileDialog::AcceptOpen, "b.hex", "b.hex"},
                          Case{QFileDialog::AcceptOpen, dir.path() + "/b.hex", "b.hex"},
                          Case{QFileDialog::AcceptSave, "new", "new.hex"}}) {
        SCOPED_TRACE(c.Typed.toStdString());
        QFileDialog dialog(nullptr, "Pick", dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(c.Mode);
        dialog.setFileMode(c.Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setDefaultSuffix("hex");
        dialog.selectFile("a.hex");
        WhenModalShows<QFileDialog>([&](QFileDialog* shown) {
            // The list has read the folder and shows a.hex selected.
            auto* list = shown->findChild<QAbstractItemView*>("listView");
            ASSERT_TRUE(WaitFor([&] { return list->selectionModel()->hasSelection(); }))
                << "the list showing a.hex selected";
            AcceptFileName(shown, c.Typed);
        });
        ASSERT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.selectedFiles(), QStringList{dir.path() + "/" + c.Taken});
    }
}

}  // namespace
