// The program's playback timer: one precise Qt timer on the thread that arms
// it, one expiry per arming. A coarse Qt timer may be 5 % late by design;
// playback never uses one.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

#include "playback/timeline/Player.h"

class QTimerEvent;

namespace brimolet {

class QtPlaybackTimer final : public QObject, public PlaybackTimer {
public:
    explicit QtPlaybackTimer(QObject* parent = nullptr) : QObject(parent) {}
    ~QtPlaybackTimer() override { Cancel(); }

    // Runs at the expiry with the id the timer was armed with; the timer is
    // no longer armed by then.
    std::function<void(int timerId)> OnExpiry;

    void Arm(int timerId, std::uint32_t intervalMs) override;
    void Cancel() override;
    bool Armed() const { return qtTimerId_ != 0 || waiting_; }

    // While held, an arming waits: Release starts it with what is left of
    // its interval (at once when that has passed).
    void Hold() { held_ = true; }
    void Release();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int qtTimerId_ = 0;
    int armedTimerId_ = 0;
    bool held_ = false;
    std::optional<QDeadlineTimer> waiting_;  // an arming made while held
};

}  // namespace brimolet
