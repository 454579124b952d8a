/*
 * Turns a song into JSON Lines text: one object for the song's information, then one for each
 * event, track by track. Each line is built whole in a string before it goes to the stream. Song
 * texts pass through AppendString, which first has SongTextUtf8 settle them as UTF-8 and then
 * escapes them, so bytes in another encoding cannot break the output. The two writers share no
 * state, so the caller sets the order of the lines.
 */
#include "export/EventsJson.h"

#include <charconv>
#include <string>
#include <string_view>

#include "score/ScoreColumns.h"

namespace brimolet {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text (no
// overlong form, no surrogate, nothing above U+10FFFF); 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text) {
    // Reads the first byte unchecked, so text must not be empty; the loop in SongTextUtf8 ensures
    // that.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    // 0xc0 and 0xc1 could only start overlong forms of ASCII, so two-byte leads begin at 0xc2.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would
        // be a surrogate.
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // The size test must come first: it keeps byte(1) and the loop below inside text.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return length;
}

}  // namespace

std::string SongTextUtf8(std::string_view bytes) {
    bool valid = true;
    // A length of 0 clears valid, which ends the loop; otherwise i would never advance.
    for (std::size_t i = 0; i < bytes.size() && valid;) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        valid = length != 0;
        i += length;
    }
    if (valid) return std::string(bytes);
    std::string utf8;
    // One bad sequence sends the whole text down this path, even parts that were well-formed. Byte
    // 0xe9, for example, becomes 0xc3 0xa9.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xc0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return utf8;
}

namespace {

// A song text as the window shows it, written as UTF-8.
void AppendString(std::string& line, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    const std::string utf8 = SongTextUtf8(text);
    line += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            line += '\\';
            line += c;
        } else if (byte < 0x20) {
            line += "\\u00";
            line += Hex[byte >> 4];
            line += Hex[byte & 15];
        } else {
            line += c;
        }
    }
    line += '"';
}

template <typename Number>
void AppendNumber(std::string& line, Number value) {
    // to_chars writes no terminating zero, so the end pointer bounds the append. The shortest form
    // of a double takes at most 24 characters, so 32 are enough.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    line.append(buffer, end);
}

void AppendBool(std::string& line, bool value) { line += value ? "true" : "false"; }

}  // namespace

void WriteSongInfoLine(std::ostream& out, const Song& song) {
    // A song without information still gives a full line, with empty texts; a missing meter is
    // written as 0.
    const SongInfo info = song.Info.value_or(SongInfo{});
    std::string line = "{\"name\": ";
    AppendString(line, info.Name);
    line += ", \"speed\": ";
    AppendString(line, info.Speed);
    line += ", \"rhythm\": ";
    AppendString(line, info.Rhythm);
    line += ", \"shift\": ";
    AppendString(line, info.Shift);
    line += ", \"beats_per_bar\": ";
    AppendNumber(line, int{song.BeatsPerBar.value_or(0)});
    line += ", \"beat_unit\": ";
    AppendNumber(line, int{song.BeatUnit.value_or(0)});
    line += "}\n";
    out << line;
}

void WriteEventLines(std::ostream& out, const TrackStore& store) {
    std::string line;
    for (const Track& track : store.Tracks) {
        for (int i = 0; i < track.EventCount(); ++i) {
            const NoteEvent& e = track.Events[i];
            // Clearing keeps the capacity, so later records reuse the same buffer.
            line.clear();
            line += "{\"track\": ";
            AppendNumber(line, e.Track);
            line += ", \"index\": ";
            AppendNumber(line, e.Index);
            line += ", \"on\": ";
            AppendBool(line, e.IsNoteOn);
            line += ", \"message\": ";
            AppendNumber(line, e.Message);
            line += ", \"start\": ";
            AppendNumber(line, e.StartTime);  // shortest text that reads back to the same double
            line += ", \"x\": ";
            AppendNumber(line, RecordColumn(track, i));  // the note's column on the screen score
            line += ", \"note_index\": ";
            AppendNumber(line, e.NoteIndex);
            line += ", \"octave_shift\": ";
            AppendNumber(line, e.OctaveShift);
            line += ", \"duration\": ";
            AppendString(line, e.DurationText.View());
            line += ", \"tied\": ";
            AppendBool(line, e.Tied);
            line += ", \"tied_in\": ";
            AppendBool(line, e.TiedIn);
            line += "}\n";
            out << line;
        }
    }
}

}  // namespace brimolet
