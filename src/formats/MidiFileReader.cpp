#include "formats/MidiFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

constexpr int DrumChannel = 9;
constexpr int DefaultVelocity = 50;  // the volume control's start, which a song's V adds to
constexpr std::uint32_t DefaultTempoUs = 500000;

[[noreturn]] void Fail(const std::string& message, std::size_t offset) {
    throw BrimoletError(message + " at byte " + std::to_string(offset));
}

// Reads big-endian numbers and variable-length quantities from [begin, end).
class ByteReader {
public:
    ByteReader(std::string_view bytes, std::size_t begin, std::size_t end) : bytes_(bytes), at_(begin), end_(end) {}

    bool AtEnd() const { return at_ >= end_; }
    std::size_t Offset() const { return at_; }

    std::uint8_t Byte(const char* what) {
        if (at_ >= end_) Fail(std::string("the data ends inside ") + what, at_);
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::uint32_t Number(int size, const char* what) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) value = value << 8 | Byte(what);
        return value;
    }
    std::uint32_t Variable(const char* what) {
        const std::size_t start = at_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte(what);
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return value;
        }
        Fail(std::string("a variable-length number in ") + what + " is longer than 4 bytes", start);
    }
    std::string_view Take(std::uint32_t size, const char* what) {
        if (size > end_ - at_) Fail(std::string("the data ends inside ") + what, end_);
        const std::string_view data = bytes_.substr(at_, size);
        at_ += size;
        return data;
    }

private:
    std::string_view bytes_;
    std::size_t at_;
    std::size_t end_;
};

struct RawNote {
    std::uint64_t Start = 0;
    std::uint64_t End = 0;
    int Key = 0;
    int Velocity = 0;
};

struct Group {
    std::string Name;
    std::vector<RawNote> Notes;
};

struct TimedValue {
    std::uint64_t Tick = 0;
    std::uint64_t Order = 0;  // track, then place in it: the first of equal ticks wins
    std::uint32_t Value = 0;
};

struct FileContents {
    std::string Name;  // the first track's name
    std::vector<TimedValue> Tempos, Meters;
    // By (track, channel), in that order.
    std::map<std::pair<int, int>, Group> Groups;
    int DrumNotes = 0;
};

void ReadTrack(ByteReader& in, int trackIndex, FileContents& file) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    std::string trackName;
    struct Sounding {
        std::uint64_t Start;
        int Velocity;
    };
    std::map<std::pair<int, int>, std::deque<Sounding>> open;  // (channel, key) -> oldest first
    std::uint64_t order = 0;
    auto finish = [&](int channel, int key, std::uint64_t end) {
        auto found = open.find({channel, key});
        if (found == open.end() || found->second.empty()) return;
        const Sounding start = found->second.front();
        found->second.pop_front();
        if (channel == DrumChannel) {
            ++file.DrumNotes;
            return;
        }
        file.Groups[{trackIndex, channel}].Notes.push_back({start.Start, end, key, start.Velocity});
    };
    while (!in.AtEnd()) {
        tick += in.Variable("a delta time");
        const std::size_t eventOffset = in.Offset();
        std::uint8_t status = in.Byte("an event");
        std::optional<std::uint8_t> firstData;
        if (status < 0x80) {
            if (running == 0) Fail("a data byte without a status byte", eventOffset);
            firstData = status;
            status = running;
        }
        if (status == 0xFF) {
            const std::uint8_t type = in.Byte("a meta event");
            const std::string_view data = in.Take(in.Variable("a meta event"), "a meta event");
            if (type == 0x2F) break;
            if (type == 0x51 && data.size() == 3) {
                const auto* d = reinterpret_cast<const unsigned char*>(data.data());
                file.Tempos.push_back({tick, static_cast<std::uint64_t>(trackIndex) << 32 | order++,
                                       std::uint32_t{d[0]} << 16 | std::uint32_t{d[1]} << 8 | d[2]});
            } else if (type == 0x58 && data.size() >= 2) {
                const auto* d = reinterpret_cast<const unsigned char*>(data.data());
                file.Meters.push_back(
                    {tick, static_cast<std::uint64_t>(trackIndex) << 32 | order++, std::uint32_t{d[0]} << 8 | d[1]});
            } else if (type == 0x03 && trackName.empty()) {
                trackName = data;
            }
            running = 0;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            in.Take(in.Variable("a system exclusive event"), "a system exclusive event");
            running = 0;
            continue;
        }
        if (status >= 0xF0) Fail("event status " + std::to_string(status) + " is not allowed in a file", eventOffset);
        running = status;
        const int kind = status >> 4;
        const int channel = status & 0x0F;
        const int size = kind == 0xC || kind == 0xD ? 1 : 2;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < size; ++i) {
            const std::size_t at = in.Offset();
            data[i] = (i == 0 && firstData) ? *firstData : in.Byte("an event");
            if (data[i] > 0x7F) Fail("a data byte above 127", firstData && i == 0 ? eventOffset : at);
        }
        if (kind == 0x9 && data[1] > 0) {
            open[{channel, data[0]}].push_back({tick, data[1]});
        } else if (kind == 0x8 || kind == 0x9) {
            finish(channel, data[0], tick);
        }
    }
    // Notes still sounding end with their track.
    for (auto& [where, starts] : open)
        while (!starts.empty()) finish(where.first, where.second, tick);
    if (trackIndex == 0) file.Name = trackName;
    for (auto& [where, group] : file.Groups)
        if (where.first == trackIndex) group.Name = trackName;
}

// Far more than a song holds; notes that would need more are left out.
constexpr std::size_t MaxGroupVoices = 64;

// Notes of one group dealt out to voices: each note goes to the first
// voice that is free at its start, the highest of equal starts first.
std::vector<std::vector<RawNote>> Voices(std::vector<RawNote> notes, ConversionReport& report) {
    int crowded = 0;
    std::sort(notes.begin(), notes.end(), [](const RawNote& a, const RawNote& b) {
        return a.Start != b.Start ? a.Start < b.Start : a.Key > b.Key;
    });
    std::vector<std::vector<RawNote>> voices;
    for (const RawNote& note : notes) {
        auto free = std::find_if(voices.begin(), voices.end(),
                                 [&](const std::vector<RawNote>& v) { return v.back().End <= note.Start; });
        if (free == voices.end()) {
            if (voices.size() == MaxGroupVoices) {
                ++crowded;
                continue;
            }
            voices.emplace_back();
            free = voices.end() - 1;
        }
        if (free != voices.begin()) report.ChordNoteSplit();
        free->push_back(note);
    }
    if (crowded)
        report.Note(std::to_string(crowded) + " notes sounding over " + std::to_string(MaxGroupVoices) +
                    " others of their track and channel left out");
    return voices;
}

const TimedValue* First(const std::vector<TimedValue>& values) {
    const auto first = std::min_element(values.begin(), values.end(), [](const TimedValue& a, const TimedValue& b) {
        return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order;
    });
    return first == values.end() ? nullptr : &*first;
}

}  // namespace

Melody ReadMidiFile(std::string_view bytes, ConversionReport& report, int maxVoices) {
    ByteReader header(bytes, 0, bytes.size());
    if (bytes.substr(0, 4) != "MThd") Fail("not a Standard MIDI File: no MThd header", 0);
    header.Take(4, "the file header");
    const std::uint32_t headerSize = header.Number(4, "the file header");
    if (headerSize < 6) Fail("the file header is shorter than 6 bytes", 4);
    const std::size_t headerStart = header.Offset();
    const std::uint32_t type = header.Number(2, "the file header");
    header.Number(2, "the file header");  // the track count: the chunks that follow are read instead
    const std::uint32_t division = header.Number(2, "the file header");
    if (type > 1) Fail("MIDI file type " + std::to_string(type) + " is not read (only types 0 and 1)", headerStart);
    header.Take(static_cast<std::uint32_t>(headerSize - 6), "the file header");

    // Ticks per quarter note; SMPTE frames run at a fixed 120 quarters a minute.
    double ticksPerQuarter = division;
    bool smpte = false;
    if (division & 0x8000) {
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const int perFrame = division & 0xFF;
        ticksPerQuarter = frames * perFrame * (DefaultTempoUs / 1e6);
        smpte = true;
    }
    if (ticksPerQuarter <= 0) Fail("the file header gives no ticks per quarter note", headerStart + 4);

    FileContents file;
    int trackIndex = 0;
    while (!header.AtEnd()) {
        const std::size_t chunkStart = header.Offset();
        const std::string_view id = header.Take(4, "a chunk header");
        const std::uint32_t size = header.Number(4, "a chunk header");
        if (size > bytes.size() - header.Offset()) Fail("the chunk runs past the end of the file", chunkStart);
        if (id == "MTrk") {
            ByteReader track(bytes, header.Offset(), header.Offset() + size);
            ReadTrack(track, trackIndex++, file);
        }
        header.Take(size, "a chunk");
    }
    if (trackIndex == 0) Fail("the file has no track chunk", bytes.size());

    Melody melody;
    melody.Name = file.Name;
    std::uint32_t tempo = DefaultTempoUs;
    if (const TimedValue* first = smpte ? nullptr : First(file.Tempos)) tempo = first->Value;
    if (tempo == 0) tempo = DefaultTempoUs;
    if (!smpte)
        for (const TimedValue& t : file.Tempos)
            if (t.Value != tempo && t.Value != 0) report.TempoChangeDropped();
    melody.QuarterMs = tempo / 1000.0;
    if (const TimedValue* meter = First(file.Meters)) {
        const int beats = static_cast<int>(meter->Value >> 8);
        const int power = static_cast<int>(meter->Value & 0xFF);
        if (beats >= 1 && power <= 4) {
            melody.BeatsPerBar = beats;
            melody.BeatUnit = 1 << power;
        } else {
            report.Note("time signature " + std::to_string(beats) + "/2^" + std::to_string(power) + " written as 4/4");
        }
        for (const TimedValue& m : file.Meters)
            if (m.Value != meter->Value) {
                report.Note("time signature changes dropped: the song keeps its first");
                break;
            }
    }
    for (int n = 0; n < file.DrumNotes; ++n) report.DrumNoteDropped();

    const double unitsPerTick = UnitsPerQuarter / ticksPerQuarter;
    auto units = [&](std::uint64_t tick) { return static_cast<std::int64_t>(std::llround(tick * unitsPerTick)); };
    int voiceCount = 0;
    for (auto& [where, group] : file.Groups) {
        for (const std::vector<RawNote>& voice : Voices(std::move(group.Notes), report)) {
            if (voiceCount++ >= maxVoices) {
                report.VoiceDropped(static_cast<int>(voice.size()));
                continue;
            }
            MelodyTrack track;
            track.Name = group.Name;
            // A song's track has one velocity: the voice's average, as an
            // offset from the default volume.
            long velocities = 0;
            bool varied = false;
            for (const RawNote& note : voice) {
                velocities += note.Velocity;
                varied = varied || note.Velocity != voice.front().Velocity;
            }
            track.Velocity =
                static_cast<int>(std::lround(static_cast<double>(velocities) / voice.size())) - DefaultVelocity;
            if (varied) report.Note("the velocities of each voice made one, their average");
            std::int64_t at = 0;
            for (const RawNote& note : voice) {
                const std::int64_t start = std::max(at, units(note.Start));
                const std::int64_t end = units(note.End);
                AppendNote(track, {RestKey, start - at});
                if (end > start) {
                    AppendNote(track, {note.Key, end - start});
                    at = end;
                } else {
                    report.NoteDropped();
                    at = start;
                }
            }
            melody.Tracks.push_back(std::move(track));
        }
    }
    return melody;
}

}  // namespace brimolet
