/*
 * Writes a loaded song in two stages: its header fields and events become a melody, and the chosen
 * format's writer turns that into text. The conversion, the choice of a single track and the
 * writer all add to one report, so it gathers the losses of every stage.
 */
#include "formats/SongOutput.h"

#include <span>

#include "formats/IMelody.h"
#include "formats/Rtttl.h"
#include "formats/SngWriter.h"
#include "formats/SongMelody.h"

namespace brimolet {

namespace {

Melody MelodyOf(const Song& song, const PlayedTracks& played, int volume, ConversionReport& report) {
    SongFields fields;
    if (song.Info) fields.Name = song.Info->Name;
    if (song.FirstInfo) fields.Speed = song.FirstInfo->Speed;
    // A song without a meter hands on 0, replacing the 4 that SongFields starts with, so it stays
    // distinct from a song that names 4/4.
    fields.BeatsPerBar = song.BeatsPerBar.value_or(0);
    fields.BeatUnit = song.BeatUnit.value_or(0);
    fields.Volume = volume;
    fields.Key = song.Key;
    // The spans borrow the song's events without copying them.
    std::array<std::span<const NoteEvent>, TrackCount> tracks;
    for (int t = 0; t < TrackCount; ++t) {
        fields.TrackNames[static_cast<std::size_t>(t)] = song.TrackNames[t];
        tracks[static_cast<std::size_t>(t)] = {song.Tracks[t].Events.data(), song.Tracks[t].Events.size()};
    }
    Melody melody = MelodyOfSong(fields, tracks, report);
    // An unplayed track loses its notes but keeps its place, so indexes and the track numbers in
    // messages still match the song's.
    for (int t = 0; t < TrackCount; ++t)
        if (!played[static_cast<std::size_t>(t)]) melody.Tracks[static_cast<std::size_t>(t)].Notes.clear();
    return melody;
}

// The one track a single-voice format holds: the first played one with
// notes; the other played tracks with notes are reported.
std::size_t OneTrack(const Melody& melody, const char* format, ConversionReport& report) {
    // The track count stands for no track chosen; it is also what the caller gets when no played
    // track has notes.
    std::size_t chosen = melody.Tracks.size();
    std::string others;
    for (std::size_t t = 0; t < melody.Tracks.size(); ++t) {
        if (!melody.Tracks[t].HasNotes()) continue;
        // With notes in tracks 2, 3 and 5, index 1 is chosen and others becomes "3, 5"; the comma
        // then makes the message say "tracks".
        if (chosen == melody.Tracks.size()) chosen = t;
        else others += (others.empty() ? "" : ", ") + std::to_string(t + 1);
    }
    if (!others.empty())
        report.Note("track" + std::string(others.find(',') == std::string::npos ? " " : "s ") + others +
                    " left out: " + format + " holds one track (choose it with --tracks N)");
    return chosen;
}

}  // namespace

// Goes by records, not notes, so a track holding only rests counts too.
PlayedTracks TracksWithRecords(const TrackStore& song) {
    PlayedTracks played{};
    for (int t = 0; t < TrackCount; ++t) played[static_cast<std::size_t>(t)] = song.Tracks[t].EventCount() != 0;
    return played;
}

WrittenMelody WriteSongAs(MelodyFormat format, const Song& song, const PlayedTracks& played, int volume) {
    WrittenMelody written;
    const Melody melody = MelodyOf(song, played, volume, written.Report);
    switch (format) {
        case MelodyFormat::Sng: written.Text = WriteSngText(melody, written.Report, true); break;
        case MelodyFormat::Rtttl:
            written.Text = WriteRtttl(melody, OneTrack(melody, "RTTTL", written.Report), written.Report);
            break;
        case MelodyFormat::IMelody:
            written.Text = WriteIMelody(melody, OneTrack(melody, "iMelody", written.Report), written.Report);
            break;
    }
    return written;
}

}  // namespace brimolet
