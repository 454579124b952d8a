// Feeds arbitrary bytes through what opening a song does past the reader:
// the load, the score render, painting tiles and highlights, the score laid
// out for paper, the notation model and its MusicXML, one playback pass
// and the MIDI file of it, written to memory. Checks what each step promises of its result.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <string_view>
#include <vector>

#include "formats/MidiFileWriter.h"
#include "formats/MusicXmlWriter.h"
#include "notation/SongScore.h"
#include "playback/timeline/OnePass.h"
#include "score/LiveHighlight.h"
#include "score/PaperPainter.h"
#include "score/ScoreRenderer.h"
#include "song/BrimoletError.h"
#include "song/SongLoader.h"

namespace {

using namespace brimolet;

[[noreturn]] void Broken(const char* what, long long detail = -1) {
    std::fprintf(stderr, "pipeline invariant broken: %s (%lld)\n", what, detail);
    std::abort();
}

// The window's opening of a song: the score is drawn after every reading,
// also one that ended in an error. False when the drawing failed.
bool Render(const Song& song, ScoreSurface& surface) {
    CheckedTracks checked{};
    for (int t = 0; t < TrackCount; ++t) checked[static_cast<std::size_t>(t)] = song.Switches[t].Checked;
    const int beatsPerBar = song.BeatsPerBar.value_or(0);
    // An unchecked track is drawn greyed: leave one out now and then.
    if (beatsPerBar % 3 == 1) checked[beatsPerBar % TrackCount] = false;
    try {
        brimolet::RenderScore(song, checked, beatsPerBar, song.BeatUnit.value_or(0), surface);
    } catch (const BrimoletError& e) {
        if (*e.what() == '\0') Broken("empty error message");
        return false;
    }
    return true;
}

class FixedScroll : public ScoreScroll {
public:
    explicit FixedScroll(int rangeMax) : rangeMax_(rangeMax) {}
    int Position() const override { return position_; }
    void SetPosition(int position) override {
        if (position < 0 || position > rangeMax_) Broken("scroll position", position);
        position_ = position;
    }
    int BoxWidth() const override { return 600; }
    int RangeMax() const override { return rangeMax_; }
    void Invalidate(const QRect&) override {}

private:
    int position_ = 0;
    int rangeMax_;
};

// A tile painted straight and the same pixels taken as an image agree, at
// scale 1 and as drawn for a screen of two device pixels per pixel.
void PaintTiles(const ScoreSurface& surface, int scale) {
    const int width = surface.Width();
    for (const int left : {0, width / 2 - 300, width - 700}) {
        const QRect area(std::max(0, left), 0, 700, ScoreSurface::Height);
        const QImage image = surface.Image(area, scale);
        const QRect clipped = area.intersected(QRect(0, 0, width, ScoreSurface::Height));
        if (image.size() != clipped.size() * scale) Broken("image size", image.width());
        QImage painted(clipped.size() * scale, QImage::Format_RGB32);
        painted.setDevicePixelRatio(scale);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            painter.translate(-clipped.left(), 0);
            PaintVisibleSlice(painter, surface, clipped.left(), clipped.width(), clipped.height());
        }
        if (painted != image) Broken("painted slice differs from the image", clipped.left());
    }
}

void Highlight(const TrackStore& store, int width, int scale) {
    FixedScroll scroll(std::max(0, width - 600));
    LiveHighlightLayer layer;
    layer.Clear(0, 600, scale);
    int drawn = 0;
    for (const Track& track : store.Tracks) {
        for (int i = 0; i < track.EventCount() && drawn < 24; ++i, ++drawn) {
            const NoteEvent& event = track.Events[i];
            HighlightNote(event, event.IsNoteOn, store, scroll, layer);
        }
    }
}

std::uint32_t ReadVarLen(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= bytes.size()) Broken("variable-length number past the end", static_cast<long long>(at));
        const std::uint8_t b = bytes[at++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) return value;
    }
    Broken("variable-length number longer than 4 bytes", static_cast<long long>(at));
}

std::uint32_t ReadBE(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    if (at + static_cast<std::size_t>(count) > bytes.size()) Broken("chunk past the end", static_cast<long long>(at));
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Walks the file's chunks and events; returns the number of sounding
// note-ons (velocity above 0) it carries.
long long NoteOnsInMidiFile(const std::vector<std::uint8_t>& bytes) {
    if (ReadBE(bytes, 0, 4) != 0x4D546864 || ReadBE(bytes, 4, 4) != 6) Broken("header chunk");
    const std::uint32_t tracks = ReadBE(bytes, 10, 2);
    std::size_t at = 14;
    long long noteOns = 0;
    for (std::uint32_t t = 0; t < tracks; ++t) {
        if (ReadBE(bytes, at, 4) != 0x4D54726B) Broken("track chunk", t);
        const std::size_t end = at + 8 + ReadBE(bytes, at + 4, 4);
        if (end > bytes.size()) Broken("track chunk length", t);
        at += 8;
        std::uint8_t status = 0;
        bool ended = false;
        while (at < end) {
            if (ended) Broken("events after the end of track", t);
            ReadVarLen(bytes, at);
            if (at >= end) Broken("event past its chunk", t);
            if (bytes[at] & 0x80) status = bytes[at++];
            if (status == 0xFF) {
                if (at >= end) Broken("meta event past its chunk", t);
                const std::uint8_t type = bytes[at++];
                const std::uint32_t length = ReadVarLen(bytes, at);
                at += length;
                ended = type == 0x2F;
                status = 0;
            } else if (status >= 0x80 && status < 0xF0) {
                const int data = (status & 0xE0) == 0xC0 ? 1 : 2;
                if (at + static_cast<std::size_t>(data) > end) Broken("channel message past its chunk", t);
                for (int i = 0; i < data; ++i)
                    if (bytes[at + static_cast<std::size_t>(i)] & 0x80) Broken("data byte above 127", t);
                if ((status & 0xF0) == 0x90 && bytes[at + 1] != 0) ++noteOns;
                at += static_cast<std::size_t>(data);
            } else {
                Broken("no status", static_cast<long long>(at));
            }
        }
        if (at != end || !ended) Broken("track chunk does not end with its end of track", t);
    }
    if (at != bytes.size()) Broken("bytes after the last chunk", static_cast<long long>(at));
    return noteOns;
}

// The page layout of the played tracks: every note they hold is placed on a
// page, inside it; each page is numbered. A song the window
// draws lays out (same glyph table).
void LayOutForPaper(const Song& store) {
    SongState window;
    window.Apply(store, true);
    std::array<std::string, TrackCount> names;
    std::array<bool, TrackCount> played{};
    for (int t = 0; t < TrackCount; ++t) {
        names[static_cast<std::size_t>(t)] = window.TrackNames[t];
        played[static_cast<std::size_t>(t)] = window.Switches[t].Checked;
    }
    const PaperSong song =
        PaperSongOf(store, window.Name, window.BeatsPerBar, window.BeatUnit, names, played, store.Key);
    const PaperScore score =
        LayOutPaper(song, window.BeatUnit % 2 ? PaperSize::Letter : PaperSize::A4);
    if (score.Pages.empty()) Broken("no page");
    std::set<std::pair<int, int>> placed;
    for (const PaperPage& page : score.Pages) {
        int numbers = 0;
        for (const PaperText& text : page.Texts) numbers += text.Role == TextRole::PageNumber;
        if (numbers != 1) Broken("page numbers on a page", numbers);
        for (const PaperNote& note : page.Notes) {
            if (!std::isfinite(note.At.Y) || note.At.X < 0 || note.At.X > score.Width)
                Broken("note outside its page", static_cast<long long>(note.At.X));
            placed.insert({note.Track, note.Slot});
        }
    }
    for (int t = 0; t < TrackCount; ++t) {
        if (!played[static_cast<std::size_t>(t)]) continue;
        const std::vector<NoteEvent>& records = store.Tracks[static_cast<std::size_t>(t)].Events;
        for (std::size_t i = 0; i < records.size(); i += 2) {
            // Rests are written anew by the meter's rules (several in a row
            // as one silence), so only notes are held to their records.
            const bool note = records[i].NoteIndex >= 0 && records[i].NoteIndex < 12;
            if (note && !placed.count({t, records[i].Index})) Broken("note left off the pages", records[i].Index);
        }
    }
}

void PlayAndWrite(const Song& store) {
    const std::vector<TimedMessage> messages = MessagesOfOnePass(store, [](int) { return true; });
    long long noteOns = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::uint32_t m = messages[i].Message;
        if (i > 0 && messages[i].TimeMs < messages[i - 1].TimeMs) Broken("pass runs backwards", i);
        if ((m & 0x0F) >= TrackCount || (m & 0x80) == 0) Broken("message status", m);
        if ((m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0) ++noteOns;
    }
    std::vector<std::uint8_t> file;
    try {
        file = EncodeMidiFile(
            messages,
            {.Name = store.Info ? store.Info->Name : std::string(), .QuarterNoteMs = 1350.0 / 5, .Program = 19});
    } catch (const BrimoletError& e) {
        if (*e.what() == '\0') Broken("empty error message");
        return;
    }
    if (NoteOnsInMidiFile(file) != noteOns) Broken("note-ons lost in the MIDI file", noteOns);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Lives for the whole run: drawing needs it.
    new QGuiApplication(*argc, *argv);
    return 0;
}

// The application is never destroyed, so fontconfig's configuration, which
// Qt loads with the music font, is never freed: fontconfig keeps part of what
// it parsed where LeakSanitizer does not look.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The notation model of every track: each measure filled exactly, its
// symbols one after another, each note pointing at a record of its key;
// its MusicXML written. Too many different values is the one refusal.
void Notate(const Song& song) {
    notation::Score score;
    try {
        score = notation::ScoreOfSong(song);
        MusicXmlScore xml;
        xml.Written.fill(true);
        xml.BeatsPerBar = song.BeatsPerBar.value_or(0);
        xml.BeatUnit = song.BeatUnit.value_or(0);
        xml.Key = song.Key;
        if (WriteMusicXml(song, xml).empty()) Broken("empty MusicXML");
    } catch (const BrimoletError& e) {
        if (*e.what() == '\0') Broken("empty error message");
        return;
    }
    for (const notation::Part& part : score.Parts) {
        const Track& track = song.Tracks[static_cast<std::size_t>(part.Track)];
        for (const notation::Measure& measure : part.Measures) {
            notation::Fraction at = measure.Start;
            for (const notation::Symbol& s : measure.Symbols) {
                if (s.Start != at) Broken("symbol out of place", measure.Number);
                at += s.Length;
                if (s.Source >= 0) {
                    if (2 * s.Source + 1 >= track.EventCount()) Broken("symbol source", s.Source);
                    const NoteEvent& on = track.Events[static_cast<std::size_t>(2 * s.Source)];
                    if (!s.Rest && static_cast<int>((on.Message >> 8) & 0x7F) != s.Pitch.Key) Broken("symbol key", s.Source);
                }
                if (s.Beam >= 0 && static_cast<std::size_t>(s.Beam) >= measure.Beams.size()) Broken("beam index", s.Beam);
                if (s.Tuplet >= 0 && static_cast<std::size_t>(s.Tuplet) >= measure.Tuplets.size())
                    Broken("tuplet index", s.Tuplet);
            }
            if (at != measure.Start + measure.Length) Broken("measure not filled", measure.Number);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Song song = ReadSong(std::string_view(reinterpret_cast<const char*>(data), size), DefaultVolume, "5");
    if (song.Error && *song.Error->what() == '\0') Broken("empty error message");
    ScoreSurface surface;
    // A failed render leaves a partial picture that nothing shows.
    if (Render(song, surface)) {
        for (const int scale : {1, 2}) {
            PaintTiles(surface, scale);
            Highlight(song, surface.Width(), scale);
        }
        try {
            LayOutForPaper(song);
        } catch (const notation::NotationOverflow&) {
            // Values too many to write as notes: said as an error, nothing laid out.
        }
    }
    Notate(song);
    PlayAndWrite(song);
    return 0;
}
