// A drop-down list that changes only on a deliberate choice: a click or the
// keyboard while it has the focus. A wheel turn over it while the focus is
// elsewhere neither focuses nor changes it; the wheel event goes on to the
// widgets underneath, so the window scrolls as it would without the list.
#pragma once

#include <QComboBox>

class TChoiceBox : public QComboBox {
public:
    explicit TChoiceBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
