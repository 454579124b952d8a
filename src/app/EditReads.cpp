#include "app/EditReads.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "app/ErrorBox.h"

namespace brimolet {

void EditReads::Edited() {
    if (pending_) return;
    pending_ = true;
    // A song that takes long to read and draw gathers the edits made
    // meanwhile into one reading, so that typing keeps up.
    const int delay = lastReadMs_ < 20 ? 0 : static_cast<int>(std::min(250.0, lastReadMs_));
    QTimer::singleShot(delay, context_, [this] { RunHandler([this] { ReadNow(); }); });
}

void EditReads::PlaybackStopped() {
    if (!heldWhilePlaying_) return;
    heldWhilePlaying_ = false;
    Edited();
}

void EditReads::ReadNow() {
    if (!pending_) return;
    pending_ = false;
    if (playing_()) {
        heldWhilePlaying_ = true;
        return;
    }
    QElapsedTimer took;
    took.start();
    read_();
    lastReadMs_ = static_cast<double>(took.nsecsElapsed()) / 1e6;
}

}  // namespace brimolet
