// Typing into a memory viewer of the main window as a user does.
#pragma once

#include <QCoreApplication>
#include <QTabWidget>
#include <QTest>

#include "app/MainForm.h"
#include "app/viewer/hexview2.h"

// Brings the viewer's tab to the front, clicks its first byte and types
// Digits (two hex digits replace that byte).
inline void TypeOverFirstByte(TMain& main, THexWindow* viewer, const char* digits)
{
    main.Pages()->setCurrentWidget(viewer->parentWidget());
    QCoreApplication::processEvents();
    QTest::keyClick(viewer, Qt::Key_Home, Qt::ControlModifier);
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, QPoint(viewer->CharWidth() * 9 + 6, 8));
    QTest::keyClicks(viewer, digits);
}
