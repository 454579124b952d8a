// A volume changed while playing: the notes that follow take the new
// velocities (volume + V, at most 127). The song is read again at the new
// volume and only the note-ons' velocities are taken over, in place, so that
// times, places and the player's position stay as they are.
#pragma once

#include <string>

#include "song/TrackStore.h"

namespace brimolet {

// Reads bytes (as the playing song was read: with the speed text the window
// had then) at `volume` and takes the note-ons' velocities into store. False,
// with store unchanged, when the read does not give the same records (the
// bytes are not the store's song).
bool TakeVelocities(const std::string& bytes, const std::string& speedText, int volume, TrackStore& store);

}  // namespace brimolet
