// The main window's playback timer as the program uses it: one precise Qt
// timer, re-armed for every batch.
#pragma once

#include <QObject>
#include <QTimerEvent>

#include <chrono>
#include <functional>

#include "playback/Scheduler.h"

class QtPlaybackTimer final : public QObject, public brimolet::PlaybackTimer {
public:
    std::function<void()> OnExpiry;
    // Relative: Arm does nothing; the caller starts each wait itself.
    bool Relative = false;

    void Arm(int, std::uint32_t intervalMs) override {
        if (!Relative) Start(intervalMs);
    }
    void Start(std::uint32_t intervalMs) {
        Stop();
        qtId_ = startTimer(std::chrono::milliseconds(intervalMs), Qt::PreciseTimer);
    }
    void Stop() {
        if (qtId_ != 0) {
            killTimer(qtId_);
            qtId_ = 0;
        }
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == qtId_) {
            Stop();
            OnExpiry();
        }
    }

private:
    int qtId_ = 0;
};
