// The mouse wheel over a setting: only a control that the user has clicked
// or tabbed into (it has the keyboard focus) takes it. Over any other, one
// notch does not change a setting by accident: the wheel goes on to what
// lies under the control, or nowhere.
#pragma once

#include <QObject>

class QWidget;

namespace brimolet {

class WheelGuard : public QObject {
public:
    using QObject::QObject;
    // Guards that control from now on.
    void Guard(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace brimolet
