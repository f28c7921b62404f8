// Triggers one of the main window's commands as a menu does and waits until
// the window has left the busy state.
#pragma once

#include <QAction>

#include <gtest/gtest.h>

#include "app/MainForm.h"
#include "../app/QtTestApp.h"

inline ::testing::AssertionResult RunCommand(TMain& main, const char* command, int ms = 5000)
{
    QAction* action = main.Command(command);
    if (!action)
        return ::testing::AssertionFailure() << "no command " << command;
    main.UpdateActions();
    if (!action->isEnabled())
        return ::testing::AssertionFailure() << command << " is disabled";
    action->trigger();
    if (!WaitFor([&main] { return !main.Busy(); }, ms))
        return ::testing::AssertionFailure() << command << " did not end";
    return ::testing::AssertionSuccess();
}
