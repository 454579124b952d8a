// What playback sends in one pass through the song, for the exports.
#pragma once

#include <cstdint>
#include <vector>

#include "playback/timeline/Scheduler.h"
#include "song/TimedMessage.h"
#include "song/TrackStore.h"

namespace brimolet {

// The messages of one pass in firing order: the batches of the timeline for
// the played tracks, without the tie joins (IsTieJoin) and without the silent
// pairs of rests and unrecognised names: what the Player sends with its
// silent records off, taken from the cursor at once, with no timer.
std::vector<TimedMessage> MessagesOfOnePass(const TrackStore& store, const TrackSwitches& played);

}  // namespace brimolet
