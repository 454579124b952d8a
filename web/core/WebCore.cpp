// The module the page loads: a song in (the bytes of a file of any format
// the program reads, or the song text being typed), and out of it what the
// page shows, plays and downloads. One Workshop holds the song last read
// well; a reading that fails changes nothing of it but the error shown.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <array>
#include <cmath>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/InstrumentNames.h"
#include "formats/SongFormats.h"
#include "formats/SongOutput.h"
#include "paper/PaperLayout.h"
#include "paper/SvgWriter.h"
#include "playback/offline/ExportSong.h"
#include "formats/MidiFileWriter.h"
#include "formats/MusicXmlWriter.h"
#include "playback/timeline/OnePass.h"
#include "playback/timeline/SynthLevel.h"
#include "score/NoteLayout.h"
#include "score/PaperSongOf.h"
#include "song/PlainText.h"
#include "song/SongLoader.h"

using emscripten::val;

namespace brimolet {

namespace {

val Bytes(const std::string& bytes) {
    val array = val::global("Uint8Array").new_(bytes.size());
    array.call<void>("set", val(emscripten::typed_memory_view(bytes.size(),
                                                             reinterpret_cast<const std::uint8_t*>(bytes.data()))));
    return array;
}

val Lines(const std::vector<std::string>& lines) {
    val array = val::array();
    for (const std::string& line : lines) array.call<void>("push", line);
    return array;
}

// {message, line, column}: line and column count from 1, 0 for an error at
// no place in the text (a MIDI file's byte offset stands in its message).
val ErrorOf(const BrimoletError& error) {
    val out = val::object();
    out.set("message", std::string(error.what()));
    out.set("line", error.Where().Line);
    out.set("column", error.Where().Column);
    return out;
}

std::optional<MelodyFormat> MelodyFormatOf(const std::string& extension) {
    if (EqualsIgnoringCase(extension, "sng")) return MelodyFormat::Sng;
    if (EqualsIgnoringCase(extension, "rtttl")) return MelodyFormat::Rtttl;
    if (EqualsIgnoringCase(extension, "imy")) return MelodyFormat::IMelody;
    return std::nullopt;
}

}  // namespace

class Workshop {
public:
    // A file opened or dropped: read by its name's extension, as the
    // program opens it. {text, report, error}; on an error (a file of
    // another format that does not convert) the song stays as it was.
    val Open(const std::string& bytes, const std::string& fileName, int volume) {
        val out = val::object();
        const SongFormat format = FormatOfPath(fileName);
        ConvertedSong converted;
        try {
            converted = ConvertSongBytes(bytes, format);
        } catch (const BrimoletError& e) {
            out.set("error", ErrorOf(e));
            return out;
        }
        Song song = ReadSong(converted.Text, volume);
        // A place in the song text it became would mean nothing in the file.
        if (song.Error && format != SongFormat::Sng) song.Error = BrimoletError(song.Error->what(), {{}, 0, 0});
        out.set("text", converted.Text);
        out.set("report", Lines(converted.Report.Lines()));
        Take(std::move(song), volume, out);
        return out;
    }

    // The song text as it stands in the editor. {error}: null when the
    // whole text read; the song then is what was read before the error.
    val Read(const std::string& text, int volume) {
        val out = val::object();
        Take(ReadSong(text, volume), volume, out);
        return out;
    }

    // The score on paper of the song: its pages as SVG documents, in turn,
    // each note's head naming its record (data-note="TRACK:SLOT").
    val Score() const {
        val pages = val::array();
        for (const std::string& page : pages_) pages.call<void>("push", page);
        return pages;
    }

    // The header's boxes and the tracks: {name, rhythm, speed, shift,
    // tracks: [{number, name, notes}]}.
    val Info() const {
        val out = val::object();
        if (song_.Info) {
            out.set("name", song_.Info->Name);
            out.set("rhythm", song_.Info->Rhythm);
            out.set("speed", song_.Info->Speed);
            out.set("shift", song_.Info->Shift);
        }
        val tracks = val::array();
        for (int t = 0; t < TrackCount; ++t) {
            if (song_.Tracks[t].EventCount() == 0) continue;
            val track = val::object();
            track.set("number", t + 1);
            track.set("name", song_.TrackNames[t]);
            track.set("records", song_.Tracks[t].EventCount());
            tracks.call<void>("push", track);
        }
        out.set("tracks", tracks);
        return out;
    }

    // What one pass of playback sends: {times: Float64Array (ms),
    // messages: Uint32Array (packed short messages)}.
    val Messages() const {
        const std::vector<TimedMessage> pass = MessagesOfOnePass(song_, [this](int t) { return IsPlayed(t); });
        std::vector<double> times;
        std::vector<std::uint32_t> messages;
        times.reserve(pass.size());
        messages.reserve(pass.size());
        for (const TimedMessage& m : pass) {
            times.push_back(m.TimeMs);
            messages.push_back(m.Message);
        }
        val out = val::object();
        out.set("times", Copy<double>("Float64Array", times));
        out.set("messages", Copy<std::uint32_t>("Uint32Array", messages));
        // The synthesizer's level at the volume the song was read with: the
        // page's synthesizer has no true-peak limiter.
        out.set("gain", UnlimitedVolumeGain(volume_, SoundingVoices(pass)));
        return out;
    }

    // The sounding notes in time order of their start, to mark them on the
    // score: {track (0..8), slot (the note-on's record), key (MIDI), on and
    // off (ms), line and column of the token, system ("PAGE:SYSTEM" of its
    // first head on the score)}.
    val Notes() const {
        val notes = val::array();
        for (int t = 0; t < TrackCount; ++t) {
            if (!IsPlayed(t)) continue;
            const auto& events = song_.Tracks[t].Events;
            for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
                const NoteEvent& on = events[i];
                if (!on.IsNoteOn || IsSilentRecord(on)) continue;
                const SongPosition place = song_.Places.Of(t, static_cast<int>(i));
                val note = val::object();
                note.set("track", t);
                note.set("slot", static_cast<int>(i));
                note.set("key", static_cast<int>((on.Message >> 8) & 0x7F));
                note.set("on", on.StartTime);
                note.set("off", events[i + 1].StartTime);
                note.set("line", place.Line);
                note.set("column", place.Column);
                if (const auto system = systems_.find({t, static_cast<int>(i)}); system != systems_.end())
                    note.set("system", system->second);
                notes.call<void>("push", note);
            }
        }
        return notes;
    }

    // The song as a file of `extension` (sng, mid, rtttl, imy, musicxml), byte for
    // byte what the converter writes: {bytes: Uint8Array, report: [lines]}
    // or {error}.
    val Download(const std::string& extension, int instrument) const {
        val out = val::object();
        try {
            if (const auto format = MelodyFormatOf(extension)) {
                const WrittenMelody written = WriteSongAs(*format, song_, TracksWithRecords(song_), volume_);
                out.set("bytes", Bytes(written.Text));
                out.set("report", Lines(written.Report.Lines()));
            } else if (EqualsIgnoringCase(extension, "musicxml")) {
                MusicXmlScore score;
                if (song_.Info) score.Name = song_.Info->Name;
                score.BeatsPerBar = song_.BeatsPerBar.value_or(0);
                score.BeatUnit = song_.BeatUnit.value_or(0);
                score.Program = instrument;
                for (int t = 0; t < TrackCount; ++t) {
                    score.TrackNames[t] = song_.TrackNames[t];
                    score.Written[t] = IsPlayed(t);
                }
                out.set("bytes", Bytes(WriteMusicXml(song_, score)));
                out.set("report", val::array());
            } else if (EqualsIgnoringCase(extension, "mid")) {
                const ExportSong pass = SongMessages(song_, [this](int t) { return IsPlayed(t); });
                const std::vector<std::uint8_t> bytes = EncodeMidiFile(
                    pass.Messages, {.Name = pass.Name, .QuarterNoteMs = pass.QuarterNoteMs, .Program = instrument});
                out.set("bytes", Bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
                out.set("report", val::array());
            } else {
                out.set("error", ErrorOf(BrimoletError("no download of type '" + extension + "'")));
            }
        } catch (const BrimoletError& e) {
            out.set("error", ErrorOf(e));
        }
        return out;
    }

private:
    template <typename T>
    static val Copy(const char* type, const std::vector<T>& items) {
        val array = val::global(type).new_(items.size());
        array.call<void>("set", val(emscripten::typed_memory_view(items.size(), items.data())));
        return array;
    }

    bool IsPlayed(int track) const { return song_.Tracks[track].EventCount() != 0; }

    // The song read becomes the one shown, laid out on pages. A duration
    // the score has no glyph for is an error at its token, as in the window,
    // and the song shown stays.
    void Take(Song song, int volume, val& out) {
        std::vector<std::string> pages;
        std::map<std::pair<int, int>, std::string> systems;
        try {
            pages = PagesOf(song, systems);
        } catch (const NoGlyphError& e) {
            out.set("error", ErrorOf(BrimoletError(e.what(), song.Places.Of(e.Track, e.Slot))));
            return;
        }
        out.set("error", song.Error ? ErrorOf(*song.Error) : val::null());
        song_ = std::move(song);
        pages_ = std::move(pages);
        systems_ = std::move(systems);
        volume_ = volume;
    }

    static std::vector<std::string> PagesOf(const Song& song, std::map<std::pair<int, int>, std::string>& systems) {
        const std::string name = song.Info ? song.Info->Name : std::string();
        const PaperScore score = LayOutPaper(PaperSongOf(song, name, song.BeatsPerBar.value_or(0),
                                                         song.BeatUnit.value_or(0), song.TrackNames,
                                                         TracksWithRecords(song)),
                                             PaperSize::A4);
        const std::string title(Trim(name));
        std::vector<std::string> pages;
        for (std::size_t i = 0; i < score.Pages.size(); ++i) {
            pages.push_back(SvgPage(score, i, title,
                                    "Page " + std::to_string(i + 1) + " of " + std::to_string(score.Pages.size())));
            // A head belongs to the system of its track's staff nearest it.
            const PaperPage& page = score.Pages[i];
            for (const PaperNote& note : page.Notes) {
                const PaperStaff* nearest = nullptr;
                for (const PaperStaff& staff : page.Staves)
                    if (staff.Track == note.Track &&
                        (!nearest || std::abs(staff.Top - note.At.Y) < std::abs(nearest->Top - note.At.Y)))
                        nearest = &staff;
                if (nearest)
                    systems.emplace(std::pair(note.Track, note.Slot),
                                    std::to_string(i) + ":" + std::to_string(nearest->System));
            }
        }
        return pages;
    }

    Song song_;
    std::vector<std::string> pages_;
    std::map<std::pair<int, int>, std::string> systems_;  // of each note's record
    int volume_ = DefaultVolume;
};

EMSCRIPTEN_BINDINGS(brimolet_core) {
    emscripten::class_<Workshop>("Workshop")
        .constructor<>()
        .function("open", &Workshop::Open)
        .function("read", &Workshop::Read)
        .function("info", &Workshop::Info)
        .function("messages", &Workshop::Messages)
        .function("notes", &Workshop::Notes)
        .function("score", &Workshop::Score)
        .function("download", &Workshop::Download);
    emscripten::function("instrumentNames", +[] {
        val names = val::array();
        for (const std::string_view name : InstrumentNames) names.call<void>("push", std::string(name));
        return names;
    });
    // What Download writes.
    emscripten::function("downloadTypes", +[] {
        val types = val::array();
        for (const char* type : {"sng", "mid", "rtttl", "imy", "musicxml"}) types.call<void>("push", std::string(type));
        return types;
    });
    emscripten::constant("minVolume", MinVolume);
    emscripten::constant("maxVolume", MaxVolume);
    emscripten::constant("defaultVolume", DefaultVolume);
}

}  // namespace brimolet
