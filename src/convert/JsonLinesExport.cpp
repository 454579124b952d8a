// OUT.jsonl: the records that --events prints, written to a file.
#include <fstream>

#include "convert/EventsJson.h"
#include "convert/Exporters.h"

namespace brimolet {

void ExportJsonLines(const ConvertOptions& options) {
    const SongState song = LoadSongWithSwitches(options);
    std::ofstream out(options.OutputPath, std::ios::binary | std::ios::trunc);
    if (out) {
        WriteSongInfoLine(out, song);
        WriteEventLines(out, TheTrackStore());
        out.flush();
    }
    if (!out) throw BrimoletError("Unable to write to " + options.OutputPath);
}

}  // namespace brimolet
