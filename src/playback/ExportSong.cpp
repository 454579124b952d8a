#include "playback/ExportSong.h"

#include "formats/SongFormats.h"
#include "playback/MidiFile.h"
#include "song/IntegerText.h"
#include "song/PlainText.h"
#include "song/SongLoader.h"

namespace brimolet {

namespace {

// Keeps the first header's values; later headers may change the speed of
// later notes, but the file's tempo is the song's first.
class FirstHeader final : public SongState {
public:
    bool Seen = false;
    std::string FirstName, FirstSpeed;
    void SetSongInfo(const std::string& name, const std::string& rhythm, const std::string& speed,
                     const std::string& shift) override {
        if (!Seen) {
            Seen = true;
            FirstName = name;
            FirstSpeed = speed;
        }
        SongState::SetSongInfo(name, rhythm, speed, shift);
    }
};

}  // namespace

ExportSong ReadSongMessages(const std::string& path, int volume, const TrackSwitches& played, TrackStore& store) {
    FirstHeader header;
    LoadAnySong(path, false, volume, header, store);

    ExportSong song;
    song.Name = std::string(Trim(header.FirstName));
    // A song without notes may have no usable speed; its tempo does not matter.
    try {
        const int speed = header.Seen ? TextToInt(header.FirstSpeed) : 0;
        if (speed > 0) {
            song.QuarterNoteMs = QuarterNoteMsOfSpeed(speed);
        }
    } catch (const BrimoletError&) {
    }
    song.Messages = MessagesOfOnePass(store, played);
    return song;
}

}  // namespace brimolet
