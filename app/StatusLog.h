// The status log of the main window (ListBox1 on the Status tab) and the
// colours it shares with the status bar's indicator: a line is shown in the
// colour the indicator gives its kind (green done, orange in progress or a
// note, red failed). The colour is only shown: the lines' text stays plain,
// as the log is saved.
#pragma once

#include <QColor>
#include <QListWidget>

#include <string>

#include "app/StatusMessage.h"

// The indicator's fill: green (0, 255, 64), orange (255, 128, 0), red, which
// blinks with black. None: no colour (an invalid QColor).
QColor IndicatorColour(TStatusColour colour, bool blinkOn = true);

// The indicator's colour as a text colour on the given background: the same
// hue, darkened (or on a dark background lightened) until it reads well
// (a contrast of at least 4.5:1). None: an invalid QColor (the list's own
// text colour).
QColor LogTextColour(TStatusColour colour, const QColor& background);

// The log keeps its newest line in view as lines arrive, also while it is
// hidden (another tab in front, the window minimised): it is in view when
// the log is shown. Once the user has scrolled up to read, new lines leave
// the view where it is, until the user scrolls back down to the end.
class TStatusLog : public QListWidget {
public:
    explicit TStatusLog(QWidget* parent = nullptr);

    // Appends one line in the colour of its kind (LogTextColour on the
    // palette's background as it is when the line is drawn).
    void AddLine(const std::string& line, TStatusColour colour);
    // The colour a line was added with.
    TStatusColour LineColour(int row) const;
    // The view follows the newest line (the user has not scrolled up).
    bool FollowsNewest() const { return FFollow; }

private:
    bool FFollow = true;
};
