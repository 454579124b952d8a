/*
 * Turns song text, typed or read from a file, into the song the window shows, and keeps that song
 * in step with its text, its file bytes and the unsaved mark. A reading goes through
 * ReadTypedText, which formats loose notes, cuts tracks at their errors and maps places back to
 * the typed text; Show then installs the song with the text and speed it was read from. Edit only
 * stores text, so the shown song stays that of the last reading until Read or ReadForStart runs.
 * Opening and saving do their file work before changing a member, so a failure there leaves the
 * document as it was.
 */
#include "app/SongDocument.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/PlayingVolume.h"
#include "formats/SongFormats.h"
#include "song/AtomicOutput.h"
#include "song/EditedText.h"
#include "song/TokenFormat.h"

namespace brimolet {

namespace {

// The lines of a text that ends its lines at "\n".
std::vector<std::string> Lines(std::string_view text) {
    // n line breaks give n + 1 lines: "a\n" gives "a" and "", and an empty text gives one empty
    // line, so Joined can restore the text exactly.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Puts a break between lines and none after the last, which makes it the inverse of Lines and
// keeps line numbers the same.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// A place in the formatted line back in the line as typed.
int TypedColumn(const std::vector<int>& tokenColumns, int column) {
    // Formatted tokens are 8 characters wide and columns start at 1: column 11 gives (11 - 1) / 8
    // = 1, so the typed column of the second token is returned. An empty list means the line was
    // not reformatted and its columns already hold.
    if (tokenColumns.empty() || column < 1) return column;
    const auto token = static_cast<std::size_t>((column - 1) / 8);
    return token < tokenColumns.size() ? tokenColumns[token] : column;
}

// An error of a file that does not open or convert says which file.
BrimoletError NamingFile(const BrimoletError& error, const std::string& path) {
    const std::string message = error.what();
    if (message.find(path) != std::string::npos) return error;
    return BrimoletError(path + ": " + message, error.Where());
}

}  // namespace

Song ReadTypedText(std::string_view text, int volume, std::string_view previousSpeed, std::string* readText,
                   bool formatLoose) {
    std::vector<std::string> lines = Lines(text);
    std::vector<LineKind> kinds(lines.size());
    std::vector<std::vector<int>> columns(lines.size());  // of each formatted line's tokens
    LineContext context;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // One context serves all lines, so they are classified in order from the top. The kinds
        // are kept because the cutting below empties lines and still has to know what they were.
        kinds[i] = ClassifyLine(lines[i], context);
        if (kinds[i] != LineKind::Notes || !formatLoose) continue;
        std::vector<int> tokenColumns;
        if (std::optional<std::string> formatted = FormatNoteLine(lines[i], tokenColumns);
            formatted && *formatted != lines[i]) {
            // Only a line that formatting really changed gets a column list.
            lines[i] = std::move(*formatted);
            columns[i] = std::move(tokenColumns);
        }
    }
    auto typedPlace = [&](int line, int column) {
        const bool known = line >= 1 && static_cast<std::size_t>(line) <= lines.size();
        return known ? TypedColumn(columns[static_cast<std::size_t>(line - 1)], column) : column;
    };

    Song song = ReadSong(Joined(lines), volume, previousSpeed);
    // Kept before the cutting, since each new reading replaces song.Error.
    std::optional<BrimoletError> firstError;
    if (song.Error) {
        const SongPosition& at = song.Error->Where();
        firstError = BrimoletError(song.Error->what(), {at.Song, at.Line, typedPlace(at.Line, at.Column)});
    }
    // A track whose lines hold an error is cut there (the rest of its lines
    // emptied, so every other line keeps its number), and the text read
    // again: the other tracks read whole. Each round cuts at least one
    // token, before the place of the last error.
    for (int round = 0; song.Error && round < 2 * TrackCount; ++round) {
        const SongPosition at = song.Error->Where();
        if (at.Line < 1 || static_cast<std::size_t>(at.Line) > lines.size()) break;
        auto line = static_cast<std::size_t>(at.Line - 1);
        if (kinds[line] == LineKind::Notes) {
            // Rounds down to the start of the faulty token: column 19 gives 18 / 8 * 8 = 16, so
            // the first two tokens stay and the third goes with the rest of the line.
            const auto keep = static_cast<std::size_t>(std::max(0, (at.Column - 1) / 8 * 8));
            // With nothing left to cut, another reading would only meet the same error.
            if (keep >= lines[line].size()) break;
            lines[line].resize(keep);
        } else if (kinds[line] == LineKind::Track) {
            lines[line].clear();
        } else {
            break;  // a header's fault: every track after it depends on it
        }
        // Stops at the first line that is neither notes nor empty, so the next track keeps its
        // opening line.
        for (++line; line < lines.size() && (kinds[line] == LineKind::Notes || kinds[line] == LineKind::Empty); ++line)
            lines[line].clear();
        song = ReadSong(Joined(lines), volume, previousSpeed);
    }
    // Taken after the cutting, so that it is exactly the text `song` was read from; TakeVelocities
    // relies on that match later.
    if (readText) *readText = Joined(lines);
    // The notes' places in the text as typed.
    for (int t = 0; t < TrackCount; ++t)
        for (int slot = 0; slot < song.Tracks[static_cast<std::size_t>(t)].EventCount(); slot += 2) {
            // Slots go by two because a note's place is held at its note-on, the even slot.
            const SongPosition at = song.Places.Of(t, slot);
            if (at.Line > 0) song.Places.Record(t, slot, at.Line, typedPlace(at.Line, at.Column));
        }
    // The cutting may have left no error at all, but the text as typed still has its first one, so
    // that is what the caller gets.
    song.Error = std::move(firstError);
    return song;
}

// Makes the given text both current and base, so nothing counts as changed, and ticks every track
// again. The shown song is not touched, so Show has to follow.
void SongDocument::Reset(SongOrigin origin, std::string path, std::string savedBytes, std::string text) {
    origin_ = origin;
    path_ = std::move(path);
    savedBytes_ = std::move(savedBytes);
    text_ = std::move(text);
    baseText_ = text_;
    modified_ = false;
    unticked_ = {};
}

void SongDocument::Open(const std::string& path, int volume) {
    // Everything is read before anything changes.
    const SongFormat format = FormatOfPath(path);
    std::string bytes;
    try {
        bytes = ConvertSongFile(path, format).Text;
    } catch (const BrimoletError& e) {
        throw NamingFile(e, path);
    }
    // Read as typed text is, without reading loose notes: the file holds
    // what it holds, as every command reads it.
    std::string readText;
    Song song = ReadTypedText(EditableText(bytes), volume, info_.Speed, &readText, false);
    if (song.Error) {
        // The place of the song text a file of another format became is a
        // place in the text shown, not in that file.
        const SongPosition& at = song.Error->Where();
        // The new error is complete before it is assigned, so `at` may refer into the old one.
        song.Error = BrimoletError(song.Error->what(),
                                   {format == SongFormat::Sng ? path : std::string(), at.Line, at.Column});
    }
    // The speed this text was read with, not the one Show leaves in info_; TakeVelocities has to
    // start from the same value.
    const std::string speed = info_.Speed;
    Reset(format == SongFormat::Sng ? SongOrigin::SongFile : SongOrigin::OtherFormat, path, bytes,
          EditableText(bytes));
    Show(std::move(song), std::move(readText), speed);
}

void SongDocument::New(int volume) {
    const std::string speed = info_.Speed;
    // The template's notes already stand in 8-character tokens, so it can go to ReadSong without
    // formatting.
    Reset(SongOrigin::Untitled, {}, {}, NewSongText);
    Show(ReadSong(text_, volume, speed), text_, speed);
}

void SongDocument::Edit(std::string text) {
    text_ = std::move(text);
    // Compared, not just set, so that taking a change back clears the mark.
    modified_ = text_ != baseText_;
}

void SongDocument::Read(int volume) {
    if (!HasSong()) return;
    const std::string speed = info_.Speed;
    std::string readText;
    Song song = ReadTypedText(text_, volume, speed, &readText);
    if (song.Error && origin_ == SongOrigin::SongFile) {
        const SongPosition& at = song.Error->Where();
        song.Error = BrimoletError(song.Error->what(), {path_, at.Line, at.Column});
    }
    // What velocities are taken from again: the text as the reader read it.
    Show(std::move(song), std::move(readText), speed);
}

bool SongDocument::ReadForStart(int volume) {
    if (!HasSong()) return false;
    if (modified_ || origin_ != SongOrigin::SongFile) {
        Read(volume);
        return false;
    }
    std::string bytes;
    try {
        bytes = ConvertSongFile(path_, SongFormat::Sng).Text;
    } catch (const BrimoletError& e) {
        throw NamingFile(e, path_);
    }
    const std::string speed = info_.Speed;
    std::string readText;
    Song song = ReadTypedText(EditableText(bytes), volume, speed, &readText, false);
    if (song.Error) {
        const SongPosition& at = song.Error->Where();
        song.Error = BrimoletError(song.Error->what(), {path_, at.Line, at.Column});
    }
    const bool changed = bytes != savedBytes_;
    // The document has no changes at this point, so taking the new text loses no edit, and equal
    // texts agree with modified_ being false. The track switches stay as the user set them, unlike
    // after Open.
    if (changed) {
        savedBytes_ = bytes;
        text_ = baseText_ = EditableText(bytes);
    }
    Show(std::move(song), std::move(readText), speed);
    return changed;
}

void SongDocument::TakeVelocities(int volume) {
    // Uses the text and speed kept by Show, since text_ may have been edited after shown_ was
    // read.
    if (!readText_.empty()) brimolet::TakeVelocities(readText_, readSpeed_, volume, shown_);
}

void SongDocument::Show(Song song, std::string readText, std::string readSpeed) {
    // Has to come before the move, which leaves `song` without its contents.
    info_.Apply(song, true);
    shown_ = std::move(song);
    readText_ = std::move(readText);
    readSpeed_ = std::move(readSpeed);
}

std::string SongDocument::BytesToSave() const { return brimolet::SavedBytes(savedBytes_, text_); }

bool SongDocument::Save() {
    if (origin_ != SongOrigin::SongFile) return false;
    if (!modified_) return true;
    const std::string bytes = BytesToSave();
    // Written first: if this throws, the members still describe the old file.
    WriteBytesWhole(path_, bytes);
    savedBytes_ = bytes;
    baseText_ = EditableText(bytes);
    modified_ = text_ != baseText_;
    return true;
}

void SongDocument::SaveAs(const std::string& path) {
    const std::string bytes = BytesToSave();
    WriteBytesWhole(path, bytes);
    origin_ = SongOrigin::SongFile;
    path_ = path;
    savedBytes_ = bytes;
    baseText_ = EditableText(bytes);
    modified_ = text_ != baseText_;
    // The shown song is kept without a new reading; only its error has to name the new file.
    if (shown_.Error) {
        const SongPosition& at = shown_.Error->Where();
        shown_.Error = BrimoletError(shown_.Error->what(), {path_, at.Line, at.Column});
    }
}

bool SongDocument::MayDiscardChanges(const std::function<DiscardAnswer(const std::string& name)>& ask,
                                     const std::function<bool()>& save) const {
    if (!modified_) return true;
    switch (ask(FileName())) {
        case DiscardAnswer::Discard: return true;
        case DiscardAnswer::Cancel: return false;
        case DiscardAnswer::Save: break;
    }
    // After the answer Save, the changes may go only if `save` reports success.
    return save();
}

std::string SongDocument::Name() const {
    std::string name = shown_.Info ? shown_.Info->Name : std::string();
    const std::size_t first = name.find_first_not_of(' ');
    // Drops blanks at both ends: "  Waltz " has its first letter at 2 and its last at 6, so
    // substr(2, 5) gives "Waltz". A name of blanks alone counts as none, and the file's name is
    // used.
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (!name.empty()) return name;
    if (!path_.empty()) return std::filesystem::path(path_).stem().string();
    return HasSong() ? "New song" : std::string();
}

std::string SongDocument::FileName() const {
    return path_.empty() ? std::string("New song") : std::filesystem::path(path_).filename().string();
}

TrackSwitch SongDocument::Switch(int track) const {
    if (track < 0 || track >= TrackCount) return {};
    const bool notes = shown_.Tracks[static_cast<std::size_t>(track)].EventCount() != 0;
    // A track without notes is neither enabled nor ticked, but the user's choice stays in
    // unticked_ and shows again once the track has notes.
    return {notes, notes && !unticked_[static_cast<std::size_t>(track)]};
}

std::string SongDocument::SaveAsSuggestion(const std::string& folder) const {
    if (origin_ == SongOrigin::SongFile) return path_;
    const std::string name = path_.empty() ? std::string("New song") : std::filesystem::path(path_).stem().string();
    return (std::filesystem::path(folder) / (name + ".sng")).string();
}

std::array<bool, TrackCount> SongDocument::PlayedTracks() const {
    std::array<bool, TrackCount> played{};
    for (int t = 0; t < TrackCount; ++t) played[static_cast<std::size_t>(t)] = TrackPlayed(t);
    return played;
}

bool SongDocument::AnyTrackPlayed() const {
    for (int t = 0; t < TrackCount; ++t)
        if (TrackPlayed(t)) return true;
    return false;
}

bool SongDocument::HasNotes() const {
    for (const Track& track : shown_.Tracks)
        if (track.EventCount() != 0) return true;
    return false;
}

double SongDocument::PlayedLengthMs() const {
    double length = 0.0;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = shown_.Tracks[static_cast<std::size_t>(t)];
        // Looks at the last event only, which relies on a track's events being in order of time.
        // The result is 0 when no played track has events.
        if (TrackPlayed(t) && !track.Events.empty()) length = std::max(length, track.Events.back().StartTime);
    }
    return length;
}

std::optional<std::pair<int, int>> SongDocument::NoteAt(int line, int column) const {
    if (column <= 0) return std::nullopt;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = shown_.Tracks[static_cast<std::size_t>(t)];
        for (int slot = 0; slot < track.EventCount(); slot += 2) {
            const SongPosition at = shown_.Places.Of(t, slot);
            // Matches only the first column of a token, so a caller with a place inside one rounds
            // it down first, as SongEditor does.
            if (at.Line == line && at.Column == column) return std::pair{t, slot};
        }
    }
    return std::nullopt;
}

void SongDocument::SetTrackPlayed(int track, bool played) {
    // Stored inverted, so the zeroed array that Reset leaves means every track is ticked.
    if (track >= 0 && track < TrackCount) unticked_[static_cast<std::size_t>(track)] = !played;
}

}  // namespace brimolet
