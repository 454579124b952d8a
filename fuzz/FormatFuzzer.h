// Shared by the readers' fuzzers: bytes in one format become song text that
// the SNG reader must load without error, with only note values the score
// draws; the loaded song written as RTTTL and iMelody must read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/IMelody.h"
#include "formats/Rtttl.h"
#include "formats/SongFormats.h"
#include "formats/SongMelody.h"

namespace brimolet::fuzz {

// Aborts instead of throwing: the abort is what makes the fuzzer keep the input as a crash, and no
// catch for BrimoletError can swallow it.
[[noreturn]] inline void Broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The texts are compared whole, padding included: a one-digit value must be followed by a space or
// a dot, so "4 " and "4." pass while "4" does not.
inline bool DrawnValue(std::string_view text) {
    for (std::string_view v : {"1 ", "2 ", "2.", "4 ", "4.", "8 ", "8.", "12 ", "16 "})
        if (text == v) return true;
    return false;
}

inline void CheckFormat(SongFormat format, const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ConvertedSong song;
    try {
        song = ConvertSongBytes(bytes, format);
    } catch (const BrimoletError& e) {
        // A refused input is a normal outcome and ends the check, but the refusal must be usable:
        // a message that is not empty and, for the text formats, a line counted from 1. Midi is
        // exempt from the line.
        if (*e.what() == '\0') Broken("empty error message", {});
        if (format != SongFormat::Midi && e.Where().Line < 1) Broken("text error without a line", e.what());
        return;
    }
    const Song store = ReadSong(song.Text, 50);
    if (store.Error) Broken("the song text does not load", store.Error->what());
    SongState window;
    window.Apply(store, true);
    SongFields fields;
    fields.Name = window.Name;
    fields.Speed = window.Speed;
    fields.BeatsPerBar = window.BeatsPerBar;
    fields.BeatUnit = window.BeatUnit;
    std::array<std::span<const NoteEvent>, TrackCount> tracks;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[t];
        for (int i = 0; i < track.EventCount(); ++i)
            if (!DrawnValue(track.Events[i].DurationText.View()))
                Broken("a note value the score cannot draw", std::string(track.Events[i].DurationText.View()));
        // The span only borrows the track's events, so store must stay alive and unchanged until
        // MelodyOfSong has read them.
        tracks[static_cast<std::size_t>(t)] = {track.Events.data(), track.Events.size()};
    }
    ConversionReport report;
    const Melody melody = MelodyOfSong(fields, tracks, report);
    // Only the first track that has notes is written and read back; the break ends the loop there.
    // The melodies read are dropped, since a throw is the only failure looked for here.
    for (std::size_t t = 0; t < melody.Tracks.size(); ++t) {
        if (!melody.Tracks[t].HasNotes()) continue;
        try {
            ConversionReport back;
            ReadRtttl(WriteRtttl(melody, t, report), back);
            ReadIMelody(WriteIMelody(melody, t, report), back);
        } catch (const BrimoletError& e) {
            Broken("written RTTTL or iMelody does not read back", e.what());
        }
        break;
    }
}

}  // namespace brimolet::fuzz
