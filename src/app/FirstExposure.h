// Runs a function once a window is first on the screen (its first expose,
// after the paint that goes with it), or after a longest wait when no
// expose comes (a window manager that never maps it).
#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace brimolet {

void WhenFirstExposed(QWidget& window, std::chrono::milliseconds longestWait, std::function<void()> then);

}  // namespace brimolet
