#include "app/ChoiceBox.h"

#include <QWheelEvent>

TChoiceBox::TChoiceBox(QWidget* parent) : QComboBox(parent)
{
    // Not Qt::WheelFocus: a wheel turn must not give it the focus either.
    setFocusPolicy(Qt::StrongFocus);
}

void TChoiceBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
