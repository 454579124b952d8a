// LoadSong: reads one "Sony ringers (*.sng)" file into the track store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "song/BrimoletError.h"
#include "song/TrackStore.h"

namespace brimolet {

// The volume control's range and start, the base velocity of note-ons.
inline constexpr int MinVolume = 25;
inline constexpr int MaxVolume = 200;
inline constexpr int DefaultVolume = 50;

// What the reader needs of the main window. The window implements it; the
// converter and the tests use SongState below.
class SongWindow {
public:
    virtual ~SongWindow() = default;
    // The four song-info boxes, set at every header end in this order.
    virtual void SetSongInfo(const std::string& name, const std::string& rhythm, const std::string& speed,
                             const std::string& shift) = 0;
    // The time signature, set in this order right after the boxes; when the
    // Rhythm's second number does not convert, only BeatsPerBar changes.
    virtual void SetBeatsPerBar(std::uint8_t beatsPerBar) = 0;
    virtual void SetBeatUnit(std::uint8_t beatUnit) = 0;
    // The speed box's current text (the latest header end's, in this load or
    // an earlier one). Only the reader sets it, so a load asks at most once,
    // at its first note before any header end.
    virtual std::string SpeedText() const = 0;
    // Track switch "cb" + (track + 1).
    virtual void SetTrackSwitch(int track, bool enabled, bool checked) = 0;
    // The name a track line gives its track: the text after "N:" up to the
    // next item with a colon, blanks kept ("N:First voice" names "First
    // voice"); empty without one. Told at every track line that loads; the
    // window shows no names, exports write them.
    virtual void SetTrackName(int /*track*/, const std::string& /*name*/) {}
    // Where a note, rest or placeholder stands in the file, told as its
    // token is read: `slot` is its note-on's slot in the track.
    virtual void NoteRead(int /*track*/, int /*slot*/, int /*line*/, int /*column*/) {}
    // Rebuild the score picture; last step of every load that opened its file.
    virtual void RenderScore() = 0;
};

// Plain window state without any user interface.
class SongState : public SongWindow {
public:
    std::string Name, Rhythm, Speed, Shift;
    std::uint8_t BeatsPerBar = 0;
    std::uint8_t BeatUnit = 0;
    struct Switch {
        bool Enabled = false;
        bool Checked = false;
    };
    Switch Switches[TrackCount];
    std::string TrackNames[TrackCount];
    int RenderCount = 0;

    void SetSongInfo(const std::string& name, const std::string& rhythm, const std::string& speed,
                     const std::string& shift) override;
    void SetBeatsPerBar(std::uint8_t beatsPerBar) override { BeatsPerBar = beatsPerBar; }
    void SetBeatUnit(std::uint8_t beatUnit) override { BeatUnit = beatUnit; }
    std::string SpeedText() const override { return Speed; }
    void SetTrackSwitch(int track, bool enabled, bool checked) override;
    void SetTrackName(int track, const std::string& name) override;

    void RenderScore() override { ++RenderCount; }
};

// Reads the song at path into store; volume (the volume control's position)
// is the base velocity of note-ons. Throws BrimoletError with the user's
// message; what was read before the error stays in the store. When the file
// cannot be opened nothing changes; otherwise all nine tracks are emptied
// first, and the switches (when updateSwitches) and RenderScore are updated
// at the end, also after an error.
void LoadSong(const std::string& path, bool updateSwitches, int volume, SongWindow& window,
              TrackStore& store = TheTrackStore());

// The same reader over a song already in memory (the fuzzer, tests).
void LoadSongBytes(std::string_view bytes, bool updateSwitches, int volume, SongWindow& window,
                   TrackStore& store = TheTrackStore());

}  // namespace brimolet
