#include "export/EventsJson.h"

#include <QByteArray>

#include <charconv>
#include <string>
#include <string_view>

#include "score/SongText.h"

namespace brimolet {

namespace {

// A song text as the window shows it (UTF-8 when valid, else Latin-1),
// written as UTF-8.
void AppendString(std::string& line, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    const QByteArray utf8 = SongText(std::string(text)).toUtf8();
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
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    line.append(buffer, end);
}

void AppendBool(std::string& line, bool value) { line += value ? "true" : "false"; }

}  // namespace

void WriteSongInfoLine(std::ostream& out, const Song& song) {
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
            AppendNumber(line, e.X);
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
