// When the text pane's edits are read: soon after each edit, edits made
// while a slow reading and drawing run gathered into one, and none while
// the song plays (the player holds its records): those are read at Stop.
#pragma once

#include <QObject>
#include <functional>

namespace brimolet {

class EditReads {
public:
    // `read` reads the text and shows it; `playing` says whether the song
    // plays now. Readings are run on `context`'s thread, through RunHandler.
    EditReads(QObject* context, std::function<bool()> playing, std::function<void()> read)
        : context_(context), playing_(std::move(playing)), read_(std::move(read)) {}

    // The text changed: a reading comes, unless one is already on its way.
    void Edited();
    // Playback stopped: the edits held meanwhile are read.
    void PlaybackStopped();
    // Another song is shown: nothing waits to be read.
    void Forget() { pending_ = heldWhilePlaying_ = false; }
    // An edit not read yet.
    bool Pending() const { return pending_; }

private:
    void ReadNow();

    QObject* context_;
    std::function<bool()> playing_;
    std::function<void()> read_;
    bool pending_ = false;
    bool heldWhilePlaying_ = false;
    double lastReadMs_ = 0;  // what the last reading took, with its drawing
};

}  // namespace brimolet
