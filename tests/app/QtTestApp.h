// One QApplication for a test program (gtest_main owns main()), bounded
// waits, and answers to modal dialogs that never leave a dialog open.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <source_location>
#include <string>

#include <gtest/gtest.h>

inline QApplication* EnsureQtApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static int argc = 1;
    static char name[] = "quelta-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's GUI objects must not be torn down by the static
    // destructors at process exit.
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Processes events until done() holds; false when ms pass first.
template <class Pred>
bool WaitFor(Pred done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

namespace modal_answers {

// A modal dialog no answer takes within this time is closed and the test
// fails: a dialog left open would stop the test in its exec() for good.
inline int StuckModalMs = 15000;

// "QFileDialog "Save Flash"": the dialog's class and window title.
inline std::string Describe(const QWidget* w)
{
    return std::string(w->metaObject()->className()) + " \"" + w->windowTitle().toStdString() + "\"";
}

// Closes a modal window for certain: rejected, else ended, else hidden (a
// hidden dialog's exec() returns).
inline void Close(QWidget* w)
{
    QPointer<QWidget> alive(w);
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
        dialog->reject();
        if (alive && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    } else {
        w->close();
    }
    if (alive && w->isVisible())
        w->hide();
}

inline const ::testing::TestInfo* CurrentTest()
{
    return ::testing::UnitTest::GetInstance()->current_test_info();
}

// The answers waiting for their dialog: each a timer named after its answer,
// with the test that set it up.
inline QObject& Pending()
{
    static QObject* pending = new QObject;
    return *pending;
}

// Watches the modal windows above Expected (none: any modal window): one
// that stays on top for StuckModalMs is closed and the test fails, naming it
// and what was going on (Doing).
class StuckModalWatch {
public:
    void Check(const QWidget* expected, const std::string& doing)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == expected || !modal->isVisible()) {
            FSeen = nullptr;
            return;
        }
        if (modal != FSeen) {
            FSeen = modal;
            FSince.start();
            return;
        }
        if (FSince.elapsed() < StuckModalMs)
            return;
        ADD_FAILURE() << "A modal " << Describe(modal) << " was left open "
                      << QString::number(StuckModalMs / 1000.0).toStdString() << " s "
                      << doing << "; it is closed now.";
        FSeen = nullptr;
        Close(modal);
    }

private:
    QPointer<QWidget> FSeen;
    QElapsedTimer FSince;
};

}  // namespace modal_answers

// Runs Act on the next modal dialog of type T once it is on screen (a
// dialog's exec() returns only after Act has answered it). A dialog Act
// leaves open is rejected and the test fails naming it and Tried (what Act
// did; the place of the call when empty); so is a dialog of another kind
// left waiting instead of T, or one Act opens and leaves open. An answer
// whose dialog has not come by the end of its test is dropped there
// (ExpectModalAnswersUsed() fails for it).
template <class T, class Act>
void WhenModalShows(Act act, std::string tried = {}, std::source_location where = std::source_location::current())
{
    std::string place = where.file_name();
    place = place.substr(place.find_last_of('/') + 1) + ":" + std::to_string(where.line());
    const std::string answer = std::string("WhenModalShows<") + T::staticMetaObject.className() + "> at " + place;
    if (tried.empty())
        tried = "the answer of " + answer;

    struct State {
        const ::testing::TestInfo* Owner = modal_answers::CurrentTest();
        modal_answers::StuckModalWatch Foreign;
    };
    auto state = std::make_shared<State>();
    auto* poll = new QTimer(&modal_answers::Pending());
    poll->setObjectName(QString::fromStdString(answer));
    poll->setProperty("owner", QVariant::fromValue(reinterpret_cast<quintptr>(state->Owner)));
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, state, answer, tried]() mutable {
        if (modal_answers::CurrentTest() != state->Owner) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        QPointer<T> dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            state->Foreign.Check(nullptr, "while " + answer + " waited for its dialog");
            return;
        }
        poll->stop();
        poll->setProperty("answered", true);
        // A dialog Act opens on top (a warning, a question) and leaves open.
        QTimer watch;
        modal_answers::StuckModalWatch nested;
        const std::string over = "over the " + modal_answers::Describe(dialog) + " while " + tried;
        QObject::connect(&watch, &QTimer::timeout, [&] { nested.Check(dialog, over); });
        watch.start(50);
        act(dialog.data());
        watch.stop();
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << "The " << modal_answers::Describe(dialog) << " was still open after " << tried
                          << "; it is rejected now.";
            modal_answers::Close(dialog);
        }
        poll->deleteLater();
    });
    poll->start();
}

// Fails for each answer of this test whose dialog never came, and drops it
// (so that it cannot answer a later test's dialog).
inline void ExpectModalAnswersUsed()
{
    const auto owner = reinterpret_cast<quintptr>(modal_answers::CurrentTest());
    for (QTimer* poll : modal_answers::Pending().findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (poll->property("owner").value<quintptr>() != owner || poll->property("answered").toBool())
            continue;
        ADD_FAILURE() << poll->objectName().toStdString() << ": its dialog never showed.";
        delete poll;
    }
}

// Puts Name (a file name, or a path) into the file dialog's name field as a
// user types it, as the one file chosen. QFileDialog::selectFile() leaves
// the field alone while it has the focus (accept() then finds no name and
// keeps the dialog open), and a file selected in the list (the one the
// dialog was opened on) would win over the typed name.
inline void TypeFileName(QFileDialog* dialog, const QString& name)
{
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* list = dialog->findChild<QAbstractItemView*>("listView");
    ASSERT_TRUE(field && list && list->selectionModel()) << "the name field of " << modal_answers::Describe(dialog);
    list->selectionModel()->clearSelection();
    field->setText(name);
    const QString typed = QDir(dialog->directory()).absoluteFilePath(name);
    const QStringList chosen = dialog->selectedFiles();
    EXPECT_TRUE(chosen.size() == 1 && chosen[0].startsWith(typed))
        << modal_answers::Describe(dialog) << " took \"" << chosen.join("\", \"").toStdString() << "\" for "
        << typed.toStdString();
}

// Types Name into the file dialog and takes it as the Open or Save button does.
inline void AcceptFileName(QFileDialog* dialog, const QString& name)
{
    TypeFileName(dialog, name);
    static_cast<QDialog*>(dialog)->accept();
}
