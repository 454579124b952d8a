/*
 * Makes a one-shot timer out of Qt's repeating one. An arming lives either in qtTimerId_ or, while
 * held, in waiting_, never in both, because Arm clears the two first.
 */
#include "app/QtPlaybackTimer.h"

#include <QTimerEvent>
#include <chrono>

namespace brimolet {

void QtPlaybackTimer::Arm(int timerId, std::uint32_t intervalMs) {
    Cancel();
    armedTimerId_ = timerId;
    if (held_) {
        waiting_ = QDeadlineTimer(std::chrono::milliseconds(intervalMs), Qt::PreciseTimer);
        return;
    }
    qtTimerId_ = startTimer(std::chrono::milliseconds(intervalMs), Qt::PreciseTimer);
}

void QtPlaybackTimer::Cancel() {
    if (qtTimerId_ != 0) killTimer(qtTimerId_);
    qtTimerId_ = 0;
    waiting_.reset();
}

void QtPlaybackTimer::Release() {
    held_ = false;
    if (!waiting_) return;
    // Armed for 100 ms and released 30 ms later, it starts with 70; a passed deadline gives 0.
    const auto left = std::chrono::milliseconds(waiting_->remainingTime());
    waiting_.reset();
    qtTimerId_ = startTimer(left, Qt::PreciseTimer);
}

void QtPlaybackTimer::timerEvent(QTimerEvent* event) {
    if (qtTimerId_ == 0 || event->timerId() != qtTimerId_) {
        QObject::timerEvent(event);
        return;
    }
    // Must precede OnExpiry, or it would stop a timer armed from there.
    Cancel();
    if (OnExpiry) OnExpiry(armedTimerId_);
}

}  // namespace brimolet
