#include "playback/offline/ExportSong.h"

#include "formats/MidiFileWriter.h"
#include "song/IntegerText.h"
#include "song/PlainText.h"

namespace brimolet {

ExportSong SongMessages(const Song& song, const TrackSwitches& played) {
    ExportSong result;
    if (song.FirstInfo) result.Name = std::string(Trim(song.FirstInfo->Name));
    // A song without notes may have no usable speed; its tempo does not matter.
    try {
        const int speed = song.FirstInfo ? TextToInt(song.FirstInfo->Speed) : 0;
        if (speed > 0) {
            result.QuarterNoteMs = QuarterNoteMsOfSpeed(speed);
        }
    } catch (const BrimoletError&) {}
    result.Messages = MessagesOfOnePass(song, played);
    return result;
}

}  // namespace brimolet
