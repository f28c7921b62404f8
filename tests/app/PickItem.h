// Picking an entry of a drop-down list as a user does.
#pragma once

#include <QComboBox>

#include <string>

// Selects the first item of Box whose text begins with StartsWith and sends
// the activation a user's pick sends; false when no item matches.
inline bool PickItem(QComboBox& box, const std::string& startsWith)
{
    for (int i = 0; i < box.count(); ++i)
        if (box.itemText(i).toStdString().rfind(startsWith, 0) == 0) {
            box.setCurrentIndex(i);
            emit box.activated(i);
            return true;
        }
    return false;
}
