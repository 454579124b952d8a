// OUT.jsonl: the records that --events prints, written to a file.
#include <fstream>

#include "convert/AtomicOutput.h"
#include "convert/EventsJson.h"
#include "convert/Exporters.h"

namespace brimolet {

void ExportJsonLines(const ConvertOptions& options) {
    const SongState song = LoadSongWithSwitches(options);
    WriteWhole(
        {options.OutputPath},
        [&](const std::vector<std::string>& file) {
            // Opens the path WriteWhole passes in, not options.OutputPath.
            std::ofstream out(file[0], std::ios::binary | std::ios::trunc);
            if (out) {
                WriteSongInfoLine(out, song);
                WriteEventLines(out, TheTrackStore());
                // Closing before the test below flushes the buffer, so a write that fails only at
                // that point still marks the stream bad and throws, as a failed open does.
                out.close();
            }
            if (!out) throw BrimoletError("Unable to write to " + file[0]);
        },
        options.SongPath);
}

}  // namespace brimolet
