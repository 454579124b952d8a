// OUT.sng, OUT.rtttl and OUT.imy: the loaded song through the melody
// writers; what the output could not keep goes to standard error.
#include <ostream>

#include "song/AtomicOutput.h"
#include "export/Exporters.h"
#include "formats/IMelody.h"
#include "formats/Rtttl.h"
#include "formats/SngWriter.h"
#include "formats/SongFormats.h"
#include "formats/SongMelody.h"

namespace brimolet {

namespace {

// The song's melody: the name the boxes show, the first header's speed (the
// one the whole melody keeps).
Melody MelodyOf(const Song& song, const ConvertOptions& options, ConversionReport& report) {
    SongFields fields;
    if (song.Info) fields.Name = song.Info->Name;
    if (song.FirstInfo) fields.Speed = song.FirstInfo->Speed;
    fields.BeatsPerBar = song.BeatsPerBar.value_or(0);
    fields.BeatUnit = song.BeatUnit.value_or(0);
    fields.Volume = options.Volume;
    std::array<std::span<const NoteEvent>, TrackCount> tracks;
    for (int t = 0; t < TrackCount; ++t) {
        fields.TrackNames[static_cast<std::size_t>(t)] = song.TrackNames[t];
        tracks[static_cast<std::size_t>(t)] = {song.Tracks[t].Events.data(), song.Tracks[t].Events.size()};
    }
    Melody melody = MelodyOfSong(fields, tracks, report);
    // Only the played tracks are written.
    for (int t = 0; t < TrackCount; ++t)
        if (!options.IsTrackPlayed(t, song)) melody.Tracks[static_cast<std::size_t>(t)].Notes.clear();
    return melody;
}

void Say(const ConvertOptions& options, const ConversionReport& report) {
    if (!options.Err) return;
    for (const std::string& line : report.Lines()) *options.Err << options.OutputPath << ": " << line << '\n';
}

// The one track a single-voice format holds: the first played one with
// notes; the other played tracks with notes are reported.
std::size_t OneTrack(const Melody& melody, const char* format, ConversionReport& report) {
    std::size_t chosen = melody.Tracks.size();
    std::string others;
    for (std::size_t t = 0; t < melody.Tracks.size(); ++t) {
        if (!melody.Tracks[t].HasNotes()) continue;
        if (chosen == melody.Tracks.size()) chosen = t;
        else others += (others.empty() ? "" : ", ") + std::to_string(t + 1);
    }
    if (!others.empty())
        report.Note("track" + std::string(others.find(',') == std::string::npos ? " " : "s ") + others +
                    " left out: " + format + " holds one track (choose it with --tracks N)");
    return chosen;
}

template <typename Write>
void ExportOneTrack(const Song& song, const ConvertOptions& options, const char* format, Write write) {
    ConversionReport report;
    const Melody melody = MelodyOf(song, options, report);
    const std::string text = write(melody, OneTrack(melody, format, report), report);
    WriteBytesWhole(options.OutputPath, text, options.SongPath);
    Say(options, report);
}

}  // namespace

void ExportSng(const Song& song, const ConvertOptions& options) {
    ConversionReport report;
    const Melody melody = MelodyOf(song, options, report);
    const std::string text = WriteSngText(melody, report, true);
    WriteBytesWhole(options.OutputPath, text, options.SongPath);
    Say(options, report);
}

void ExportRtttl(const Song& song, const ConvertOptions& options) {
    ExportOneTrack(song, options, "RTTTL", WriteRtttl);
}

void ExportIMelody(const Song& song, const ConvertOptions& options) {
    ExportOneTrack(song, options, "iMelody", WriteIMelody);
}

}  // namespace brimolet
