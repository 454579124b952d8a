/*
 * Plays the song through without a clock, gathering the messages of one pass batch by batch and
 * leaving out rests, unknown names and tie joins. The tracks' own PlayPos drives the walk, so any
 * earlier position is lost and the store ends rewound.
 */
#include "playback/OnePass.h"

#include "playback/TiedNotes.h"

namespace brimolet {

namespace {
void RewindAll(TrackStore& store) {
    for (Track& track : store.Tracks) {
        track.PlayPos = 0;
    }
}
}  // namespace

std::vector<TimedMessage> MessagesOfOnePass(TrackStore& store, const TrackSwitches& played) {
    RewindAll(store);
    std::vector<TimedMessage> messages;
    EventBatch due;
    for (double time; (time = TakeNextBatch(store, played, due)) != NoEventTime; due.clear()) {
        for (const NoteEvent* event : due) {
            const bool silentPair = event->NoteIndex == RestNoteIndex || event->NoteIndex == UnknownNoteIndex;
            if (!silentPair && !IsTieJoin(store, *event)) {
                messages.push_back({time, event->Message});
            }
        }
    }
    RewindAll(store);
    return messages;
}

}  // namespace brimolet
