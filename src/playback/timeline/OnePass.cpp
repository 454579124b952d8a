#include "playback/timeline/OnePass.h"

#include "playback/timeline/TiedNotes.h"

namespace brimolet {

std::vector<TimedMessage> MessagesOfOnePass(const TrackStore& store, const TrackSwitches& played) {
    std::vector<TimedMessage> messages;
    bool restarted = false;
    Scheduler cursor(store, played, [&] { restarted = true; });
    // Time zero at moment 0: each batch is due at its StartTime.
    for (bool more = cursor.Begin(0.0, 0.0); more && !restarted; more = cursor.Advance())
        for (const NoteEvent* event : cursor.DueList)
            if (!IsTieJoin(store, *event) && !IsSilentRecord(*event))
                messages.push_back({cursor.DueMs(), event->Message});
    return messages;
}

}  // namespace brimolet
