// OUT.mid: a Standard MIDI File of what playback sends in one pass.
#include "convert/Exporters.h"
#include "playback/ExportSong.h"
#include "playback/MidiFile.h"

namespace brimolet {

void ExportMidi(const ConvertOptions& options) {
    TrackStore& store = TheTrackStore();
    const ExportSong song = ReadSongMessages(
        options.SongPath, options.Volume, [&](int t) { return options.IsTrackPlayed(t, store); }, store);
    WriteBinaryFile(options.OutputPath,
                    EncodeMidiFile(song.Messages, {.Name = song.Name,
                                                   .QuarterNoteMs = song.QuarterNoteMs,
                                                   .Program = options.Instrument}));
}

}  // namespace brimolet
