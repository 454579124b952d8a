// OUT.jsonl: the records that --events prints, written to a file.
#include <sstream>

#include "song/AtomicOutput.h"
#include "export/EventsJson.h"
#include "export/OutputTypes.h"

namespace brimolet {

void ExportJsonLines(const Song& song, const ConvertOptions& options) {
    std::ostringstream records;
    WriteSongInfoLine(records, song);
    WriteEventLines(records, song);
    WriteBytesWhole(options.OutputPath, records.view(), options.SongPath);
}

}  // namespace brimolet
