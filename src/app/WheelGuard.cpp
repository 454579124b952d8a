#include "app/WheelGuard.h"

#include <QEvent>
#include <QWidget>

namespace brimolet {

void WheelGuard::Guard(QWidget* control) { control->installEventFilter(this); }

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
    if (static_cast<QWidget*>(watched)->hasFocus()) return false;
    // Kept from the control and left unaccepted: Qt hands it on to the
    // widgets under it.
    event->ignore();
    return true;
}

}  // namespace brimolet
