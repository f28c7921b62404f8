// A question of the main window answered in the real box, as a user who
// presses Enter: the box's default button answers.
#pragma once

#include <QByteArray>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "app/Prompts.h"
#include "FakePrompts.h"
#include "QtTestApp.h"

// The log's next Yes/No questions are shown in the real box (parented to
// Parent) and answered with Enter; DefaultButton gets the text of the box's
// default button ("none" without one). Each box is grabbed to
// QUELTA_GRAB_DIR/Picture when that is set.
inline void AnswerInTheRealBoxWithEnter(FakePromptLog& prompts, QWidget* parent, QString& defaultButton,
                                        const QString& picture)
{
    prompts.OnYesNo = [parent, &defaultButton, picture](const QString& text) {
        WhenModalShows<QMessageBox>([&defaultButton, picture](QMessageBox* box) {
            defaultButton = box->defaultButton() ? box->defaultButton()->text().remove('&') : QString("none");
            if (const QByteArray folder = qgetenv("QUELTA_GRAB_DIR"); !folder.isEmpty())
                box->grab().save(QString::fromLocal8Bit(folder) + "/" + picture);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &enter);
        });
        return QtMainPrompts(parent).YesNo(text);
    };
}
