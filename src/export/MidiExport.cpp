// OUT.mid: a Standard MIDI File of what playback sends in one pass.
#include "song/AtomicOutput.h"
#include "export/OutputTypes.h"
#include "playback/offline/ExportSong.h"
#include "formats/MidiFileWriter.h"

namespace brimolet {

void ExportMidi(const Song& song, const ConvertOptions& options) {
    const ExportSong pass = SongMessages(song, [&](int t) { return options.IsTrackPlayed(t, song); });
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodeMidiFile(pass.Messages,
                               {.Name = pass.Name, .QuarterNoteMs = pass.QuarterNoteMs, .Program = options.Instrument});
    } catch (const BrimoletError& e) {
        throw BrimoletError(e.what(), {options.SongPath, 0, 0});  // a tempo or a length of this song
    }
    WriteBytesWhole(options.OutputPath, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, options.SongPath);
}

}  // namespace brimolet
