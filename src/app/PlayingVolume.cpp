/*
 * Rereads the song at another volume into a scratch copy, checks it record by record against the
 * playing store, then copies the note-on messages across. Events are changed in place, none added
 * or moved.
 */
#include "app/PlayingVolume.h"

#include "song/BrimoletError.h"
#include "song/SongLoader.h"

namespace brimolet {

namespace {

// The mask leaves out bits 16 to 23, the velocity byte of a short MIDI message, so 0x00403C90 and
// 0x00503C90 count as the same record.
bool SameRecord(const NoteEvent& a, const NoteEvent& b) {
    return a.StartTime == b.StartTime && a.IsNoteOn == b.IsNoteOn && a.NoteIndex == b.NoteIndex &&
           (a.Message & 0xFF00FFFF) == (b.Message & 0xFF00FFFF);
}

}  // namespace

bool TakeVelocities(const std::string& bytes, const std::string& speedText, int volume, TrackStore& store) {
    // What was read before an error is what plays; it is compared below.
    const Song scratch = ReadSong(bytes, volume, speedText);
    for (int t = 0; t < TrackCount; ++t) {
        const Track& fresh = scratch.Tracks[static_cast<std::size_t>(t)];
        const Track& playing = store.Tracks[static_cast<std::size_t>(t)];
        if (fresh.EventCount() != playing.EventCount()) return false;
        for (int i = 0; i < fresh.EventCount(); ++i)
            if (!SameRecord(fresh.Events[static_cast<std::size_t>(i)], playing.Events[static_cast<std::size_t>(i)]))
                return false;
    }
    // Writing starts only after every track has matched, so a mismatch in the last track still
    // leaves the store untouched.
    for (int t = 0; t < TrackCount; ++t) {
        Track& playing = store.Tracks[static_cast<std::size_t>(t)];
        const Track& fresh = scratch.Tracks[static_cast<std::size_t>(t)];
        for (int i = 0; i < playing.EventCount(); ++i) {
            NoteEvent& record = playing.Events[static_cast<std::size_t>(i)];
            if (record.IsNoteOn) record.Message = fresh.Events[static_cast<std::size_t>(i)].Message;
        }
    }
    return true;
}

}  // namespace brimolet
