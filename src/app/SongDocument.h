// The song the window has open, in one place: its file and where that came
// from, its text, the bytes last saved, the unsaved mark, the track switches
// as the user set them, and the last reading of the text (the song that the
// score, the player, print and export take, and the error of the text).
// No widget holds any of it; the window shows what this holds.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "song/Song.h"
#include "song/SongLoader.h"

namespace brimolet {

enum class SongOrigin {
    None,         // nothing open yet
    Untitled,     // a new song that no file holds yet
    SongFile,     // read from a song file, saved over it
    OtherFormat,  // the song text of a file of another format: saved only under a new name
};

// The text a new song begins with.
inline constexpr char NewSongText[] =
    "{\n"
    "Name: New song\n"
    "Rhythm: 4/4\n"
    "Speed: 5\n"
    "Shift: 0\n"
    "}\n"
    "@1 V:0 N:Melody\n"
    "  C  4    D  4    E  4    F  4  \n"
    "  G  2    G  2  \n";

// What the user answers before unsaved changes would be lost.
enum class DiscardAnswer { Save, Discard, Cancel };

// The text as the views read it while it is typed: each note line whose
// loose notes format ("c4", "r8") is read in the 8-character form, and a
// track whose lines hold an error is read up to that error, the other
// tracks whole. The places of notes and of the error are those of `text`.
// Error: the first error of the text as typed, if any. *readText: the text
// as the reader read it. Without `formatLoose`, loose notes are read as they
// stand (a file's text as every command reads it).
Song ReadTypedText(std::string_view text, int volume, std::string_view previousSpeed,
                   std::string* readText = nullptr, bool formatLoose = true);

class SongDocument {
public:
    // Reads the file at `path` (any format the program reads) and shows it.
    // A song whose text does not read opens too (its error is Error()).
    // Throws BrimoletError, naming the file, and changes nothing at all when
    // there is no text to show: the file does not open or does not convert.
    void Open(const std::string& path, int volume);
    // A new song from NewSongText, untitled.
    void New(int volume);
    // The text as it stands now in the editor (lines end at "\n"); Read
    // reads it.
    void Edit(std::string text);
    // Reads the text as it is typed (ReadTypedText) for the views.
    void Read(int volume);
    // The reading Start plays: the text as it stands when it has changes or
    // no file of its own, else the file read again as it is on the disk now
    // (true when its bytes changed, so the editor shows them). Throws, and
    // changes nothing, when the file no longer reads.
    bool ReadForStart(int volume);
    // The volume changed while playing: the shown song's note-ons take the
    // velocities of that volume, in place (times and places stay).
    void TakeVelocities(int volume);

    // Writes the text over its song file. False when it has no file to
    // write over (untitled, or another format): SaveAs then. Throws on a
    // failed write, leaving the document as it was.
    bool Save();
    // The file Save As proposes: the song file itself; a song of another
    // format (or a new one) as a song file of its name in `folder`.
    std::string SaveAsSuggestion(const std::string& folder) const;
    // Writes the text to `path`, which becomes the document's song file.
    void SaveAs(const std::string& path);
    // True when no changes would be lost, or the user chose to lose them,
    // or to save them and `save` did so.
    bool MayDiscardChanges(const std::function<DiscardAnswer(const std::string& name)>& ask,
                           const std::function<bool()>& save) const;

    SongOrigin Origin() const { return origin_; }
    bool HasSong() const { return origin_ != SongOrigin::None; }
    // The file the song came from; empty for a new song.
    const std::string& Path() const { return path_; }
    const std::string& Text() const { return text_; }
    // The bytes of the file as opened or last saved (a new song: none).
    const std::string& SavedBytes() const { return savedBytes_; }
    // What saving writes: the saved bytes with the edit in them, untouched
    // lines and line ends kept.
    std::string BytesToSave() const;
    bool Modified() const { return modified_; }
    // The song's name as the caption, print and exports give it: the name
    // its header sets, else the file's name without its extension.
    std::string Name() const;
    // The name as the file gives it, for a question about its changes.
    std::string FileName() const;

    // The song the views show and play.
    const Song& Shown() const { return shown_; }
    Song& ShownForPlayer() { return shown_; }
    // The error of the text as it stands, with its place (the path when the
    // song has a file).
    const std::optional<BrimoletError>& Error() const { return shown_.Error; }
    // The song-info boxes and the time signature where a reading set them.
    const SongState& Info() const { return info_; }

    // Track switch t: enabled when the track has notes, ticked unless the
    // user unticked it. Only SetTrackPlayed (a click) changes the choice;
    // opening another song starts every track ticked again.
    TrackSwitch Switch(int track) const;
    void SetTrackPlayed(int track, bool played);
    bool TrackPlayed(int track) const { return Switch(track).Checked; }
    // Entry t: track t plays, as the switches say.
    std::array<bool, TrackCount> PlayedTracks() const;
    bool AnyTrackPlayed() const;
    // True when any track holds notes, played or not.
    bool HasNotes() const;
    // How long the played tracks last: to the last event of the longest.
    double PlayedLengthMs() const;
    // The note (track, note-on slot) whose token stands at that line and
    // column of the text; none when no token of a note begins there.
    std::optional<std::pair<int, int>> NoteAt(int line, int column) const;

private:
    // Takes a reading as the shown song; errors name the file.
    void Show(Song song, std::string readText, std::string readSpeed);
    void Reset(SongOrigin origin, std::string path, std::string savedBytes, std::string text);

    SongOrigin origin_ = SongOrigin::None;
    std::string path_;
    std::string savedBytes_;
    std::string baseText_;  // the text of the saved bytes (of a new song: its template)
    std::string text_;
    bool modified_ = false;
    Song shown_;
    std::string readText_, readSpeed_;  // what shown_ was read from, for the velocities
    SongState info_;
    std::array<bool, TrackCount> unticked_{};  // by the user's click
};

}  // namespace brimolet
