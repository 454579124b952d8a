#include "formats/MidiFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <array>
#include <limits>
#include <vector>
#include <optional>
#include <string>

#include "formats/TimedNotes.h"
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
    // Seven bits a byte, high bit set while more follow: 0x81 0x48 gives 1 << 7 | 0x48 = 200. Four
    // bytes carry at most 28 bits, so value can't overflow.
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
        // Compared with what is left rather than by adding size to at_, so a huge size can't wrap
        // around.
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

struct TimedValue {
    std::uint64_t Tick = 0;
    std::uint64_t Order = 0;  // track, then place in it: the first of equal ticks wins
    std::uint32_t Value = 0;
};

bool Earlier(const TimedValue& a, const TimedValue& b) {
    return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order;
}

// What the whole file gives the song, gathered track by track. Each track's
// notes are dealt to voices as the track is read, each channel's by a
// VoiceDealer of its own (times in ticks): a note goes to the first voice
// of its channel that is free at its start, the highest of equal starts
// first. A voice is free once its last note has ended, so the notes starting
// at a tick are dealt when every event of that tick has been read.
class FileReader {
public:
    FileReader(ConversionReport& report, int maxVoices, std::size_t maxNotesPerVoice)
        : report_(report), maxVoices_(maxVoices), channels_(16, VoiceDealer(maxNotesPerVoice)) {}

    void ReadTrack(ByteReader& in, int trackIndex);

    std::string Name;  // the first track's name
    std::vector<TimedValue> Tempos, Meters, Keys, Programs;
    std::vector<VoiceDealer::Voice> SongVoices;  // the kept voices, in order
    std::vector<std::string> VoiceNames;
    std::int64_t DrumNotes = 0, PitchBends = 0;
    std::int64_t Crowded() const;

private:
    // A note that has started and not yet ended, in the order of its start
    // among the notes of its channel and key.
    struct Sounding {
        std::uint64_t Start = 0;
        int Velocity = 0;
        std::int64_t Waiting = -1;  // its place among the notes waiting to be dealt, -1 once dealt
        VoiceDealer::Dealt Dealt;   // its voice once dealt (none for the drum channel's)
    };
    struct Waiting {
        int Channel = 0, Key = 0;
        std::size_t Entry = 0;  // in open_
        bool Ended = false;
        std::uint64_t End = 0;
    };

    std::size_t OpenIndex(int channel, int key) const { return static_cast<std::size_t>(channel * 128 + key); }
    void Start(int channel, int key, int velocity);
    void End(int channel, int key);
    void EndNote(int channel, Sounding& note, std::uint64_t end);
    void Deal();
    void Finish(int trackIndex, const std::string& trackName);
    int VoicesBefore(int channel) const;

    ConversionReport& report_;
    int maxVoices_;
    std::uint64_t tick_ = 0;
    int songVoicesBefore_ = 0;  // voices of earlier tracks
    // Kept across tracks so that a file of many small tracks costs no more
    // than one large one.
    std::array<std::vector<Sounding>, 16 * 128> open_;
    std::array<std::size_t, 16 * 128> openHead_{};
    std::vector<std::size_t> touched_;  // the lists that may hold notes, each once
    std::array<bool, 16 * 128> listed_{};
    std::vector<Waiting> waiting_;
    std::vector<VoiceDealer> channels_;
};

int FileReader::VoicesBefore(int channel) const {
    int before = songVoicesBefore_;
    for (int c = 0; c < channel; ++c)
        before += static_cast<int>(channels_[static_cast<std::size_t>(c)].VoiceCount());
    return before;
}

std::int64_t FileReader::Crowded() const {
    std::int64_t crowded = 0;
    for (const VoiceDealer& channel : channels_) crowded += channel.Crowded();
    return crowded;
}

void FileReader::Start(int channel, int key, int velocity) {
    const std::size_t index = OpenIndex(channel, key);
    std::vector<Sounding>& list = open_[index];
    if (!listed_[index]) {
        listed_[index] = true;
        touched_.push_back(index);
    }
    if (channel != DrumChannel) waiting_.push_back({channel, key, list.size()});
    // Filled in place: a copy of a note built on the stack costs the
    // reading of a large file a fifth of its time.
    Sounding& note = list.emplace_back();
    note.Start = tick_;
    note.Velocity = velocity;
    if (channel != DrumChannel) note.Waiting = static_cast<std::int64_t>(waiting_.size() - 1);
}

void FileReader::EndNote(int channel, Sounding& note, std::uint64_t end) {
    if (note.Waiting >= 0) {
        Waiting& w = waiting_[static_cast<std::size_t>(note.Waiting)];
        w.Ended = true;
        w.End = end;
        return;
    }
    channels_[static_cast<std::size_t>(channel)].End(note.Dealt, static_cast<std::int64_t>(end));
}

void FileReader::End(int channel, int key) {
    const std::size_t index = OpenIndex(channel, key);
    std::vector<Sounding>& list = open_[index];
    std::size_t& head = openHead_[index];
    if (head == list.size()) return;  // nothing of that key sounds
    Sounding& note = list[head++];
    if (channel == DrumChannel) ++DrumNotes;
    EndNote(channel, note, tick_);
}

void FileReader::Deal() {
    if (waiting_.empty()) return;
    std::sort(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
        return a.Channel != b.Channel ? a.Channel < b.Channel : a.Key > b.Key;
    });
    for (const Waiting& w : waiting_) {
        Sounding& note = open_[OpenIndex(w.Channel, w.Key)][w.Entry];
        const TimedNote timed{static_cast<std::int64_t>(note.Start),
                              static_cast<std::int64_t>(w.Ended ? w.End : note.Start), w.Key, note.Velocity};
        note.Dealt = channels_[static_cast<std::size_t>(w.Channel)].Deal(timed, w.Ended, report_,
                                                                         maxVoices_ - VoicesBefore(w.Channel));
        note.Waiting = -1;
    }
    waiting_.clear();
    // Notes that have ended leave the lists; what stays is what still sounds.
    for (std::size_t index : touched_) {
        std::vector<Sounding>& list = open_[index];
        std::size_t& head = openHead_[index];
        if (head > 64 && head * 2 > list.size()) {
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    }
    std::erase_if(touched_, [&](std::size_t index) {
        if (openHead_[index] != open_[index].size()) return false;
        listed_[index] = false;
        return true;
    });
}

void FileReader::Finish(int trackIndex, const std::string& trackName) {
    // Notes still sounding end with their track: those that started before
    // its last tick first, which frees their voices for the notes that start
    // there.
    for (std::size_t index : touched_) {
        std::vector<Sounding>& list = open_[index];
        for (std::size_t i = openHead_[index]; i < list.size(); ++i) {
            if (list[i].Waiting >= 0) continue;
            const auto channel = static_cast<int>(index / 128);
            if (channel == DrumChannel) ++DrumNotes;
            EndNote(channel, list[i], tick_);
        }
    }
    for (Waiting& w : waiting_)
        if (!w.Ended) w.Ended = true, w.End = tick_;
    Deal();
    for (std::size_t index : touched_) {
        open_[index].clear();
        openHead_[index] = 0;
        listed_[index] = false;
    }
    touched_.clear();
    if (trackIndex == 0) Name = trackName;
    for (VoiceDealer& channel : channels_) {
        for (VoiceDealer::Voice& voice : channel.Voices()) {
            if (songVoicesBefore_ < maxVoices_) {
                SongVoices.push_back(std::move(voice));
                VoiceNames.push_back(trackName);
            } else {
                report_.VoiceDropped(static_cast<int>(voice.Count));
            }
            ++songVoicesBefore_;
        }
        channel.Clear();
    }
}

void FileReader::ReadTrack(ByteReader& in, int trackIndex) {
    tick_ = 0;
    std::uint8_t running = 0;
    std::string trackName;
    std::uint64_t order = static_cast<std::uint64_t>(trackIndex) << 32;
    while (!in.AtEnd()) {
        if (const std::uint32_t delta = in.Variable("a delta time")) {
            Deal();
            tick_ += delta;
        }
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
            const auto* d = reinterpret_cast<const unsigned char*>(data.data());
            if (type == 0x51 && data.size() == 3) {
                Tempos.push_back({tick_, order++, std::uint32_t{d[0]} << 16 | std::uint32_t{d[1]} << 8 | d[2]});
            } else if (type == 0x58 && data.size() >= 2) {
                Meters.push_back({tick_, order++, std::uint32_t{d[0]} << 8 | d[1]});
            } else if (type == 0x59 && data.size() == 2) {
                Keys.push_back({tick_, order++, std::uint32_t{d[0]} << 8 | d[1]});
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
            Start(channel, data[0], data[1]);
        } else if (kind == 0x8 || kind == 0x9) {
            End(channel, data[0]);
        } else if (kind == 0xC && channel != DrumChannel) {
            Programs.push_back({tick_, order++, data[0]});
        } else if (kind == 0xE && channel != DrumChannel && (data[0] != 0 || data[1] != 0x40)) {
            ++PitchBends;  // a bend away from the middle
        }
    }
    Finish(trackIndex, trackName);
}

const TimedValue* First(const std::vector<TimedValue>& values) {
    const auto first = std::min_element(values.begin(), values.end(), Earlier);
    return first == values.end() ? nullptr : &*first;
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The tempo in force when the first note sounds: of several before it, the
// last. A tempo of 0 is no tempo. Each later change is a change dropped.
std::uint32_t TempoOfFirstNote(std::vector<TimedValue> tempos, std::uint64_t firstNote, ConversionReport& report) {
    std::stable_sort(tempos.begin(), tempos.end(), Earlier);
    std::uint32_t first = DefaultTempoUs;
    std::uint32_t current = DefaultTempoUs;
    std::int64_t zeros = 0;
    for (const TimedValue& t : tempos) {
        if (t.Value == 0) {
            ++zeros;
            continue;
        }
        if (t.Tick <= firstNote) first = t.Value;
        else if (t.Value != current) report.TempoChangeDropped();
        current = t.Value;
    }
    if (zeros) report.Note(Plural(zeros, "tempo", "tempos") + " of 0 ignored");
    return first;
}

}  // namespace

Melody ReadMidiFile(std::string_view bytes, ConversionReport& report, int maxVoices, std::size_t maxNotesPerVoice) {
    ByteReader header(bytes, 0, bytes.size());
    if (bytes.substr(0, 4) != "MThd") Fail("not a Standard MIDI File: no MThd header", 0);
    header.Take(4, "the file header");
    const std::uint32_t headerSize = header.Number(4, "the file header");
    if (headerSize < 6) Fail("the file header is shorter than 6 bytes", 4);
    const std::size_t headerStart = header.Offset();
    const std::uint32_t type = header.Number(2, "the file header");
    const std::uint32_t claimedTracks = header.Number(2, "the file header");  // the chunks that follow are read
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

    FileReader file(report, maxVoices, maxNotesPerVoice + 1);  // one more: the song writer then says it cut
    std::uint32_t trackIndex = 0;
    while (!header.AtEnd()) {
        const std::size_t chunkStart = header.Offset();
        const std::string_view id = header.Take(4, "a chunk header");
        const std::uint32_t size = header.Number(4, "a chunk header");
        if (size > bytes.size() - header.Offset()) Fail("the chunk runs past the end of the file", chunkStart);
        if (id == "MTrk") {
            ByteReader track(bytes, header.Offset(), header.Offset() + size);
            file.ReadTrack(track, static_cast<int>(trackIndex++));
        }
        header.Take(size, "a chunk");
    }
    if (trackIndex == 0) Fail("the file has no track chunk", bytes.size());
    if (trackIndex != claimedTracks)
        report.Note("the file header claims " + Plural(claimedTracks, "track", "tracks") + ", the file holds " +
                    std::to_string(trackIndex) + (trackIndex < claimedTracks ? "" : ", all read"));

    Melody melody;
    melody.Name = file.Name;
    melody.ExactUnits = true;  // until a tick falls between units
    std::uint64_t firstNote = std::numeric_limits<std::uint64_t>::max();
    for (const VoiceDealer::Voice& voice : file.SongVoices)
        if (!voice.Notes.empty())
            firstNote = std::min(firstNote, static_cast<std::uint64_t>(voice.Notes.front().Start));
    if (firstNote == std::numeric_limits<std::uint64_t>::max()) firstNote = 0;
    const std::uint32_t tempo = smpte ? DefaultTempoUs : TempoOfFirstNote(file.Tempos, firstNote, report);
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
    // The song keeps the first key signature. C major is what files that
    // name no key write: the notes tell the key then.
    if (const TimedValue* key = First(file.Keys)) {
        const int fifths = static_cast<std::int8_t>(key->Value >> 8);
        const int mode = static_cast<int>(key->Value & 0xFF);
        if (fifths >= -7 && fifths <= 7 && mode <= 1) {
            if (fifths != 0 || mode != 0) melody.Key = notation::KeySignature{fifths, mode == 1};
        } else {
            report.Note("a key signature of " + std::to_string(fifths) + " fifths, mode " + std::to_string(mode) +
                        " left out: the notes tell the key");
        }
        for (const TimedValue& other : file.Keys)
            if (other.Value != key->Value) {
                report.Note("key signature changes left out: the song keeps its first");
                break;
            }
    }
    if (const TimedValue* program = First(file.Programs)) {
        const bool anyOther =
            std::any_of(file.Programs.begin(), file.Programs.end(), [](const TimedValue& p) { return p.Value != 0; });
        if (anyOther)
            report.Note("program changes left out: the song plays one instrument; the first here is program " +
                        std::to_string(program->Value) + " (--instrument " + std::to_string(program->Value) + ")");
    }
    if (file.PitchBends) report.Note(Plural(file.PitchBends, "pitch bend", "pitch bends") + " left out");
    if (file.DrumNotes) report.DrumNotesDropped(file.DrumNotes);
    if (const std::int64_t crowded = file.Crowded())
        report.Note(Plural(crowded, "note", "notes") + " sounding over " + std::to_string(VoiceDealer::MaxVoices) +
                    " others of their track and channel left out");

    const double unitsPerTick = UnitsPerQuarter / ticksPerQuarter;
    auto units = [&](std::uint64_t tick) {
        if (smpte || tick * UnitsPerQuarter % division != 0) melody.ExactUnits = false;
        return static_cast<std::int64_t>(std::llround(tick * unitsPerTick));
    };
    for (std::size_t v = 0; v < file.SongVoices.size(); ++v) {
        std::vector<TimedNote>& voice = file.SongVoices[v].Notes;
        // A song's track has one velocity: the voice's average, as an
        // offset from the default volume.
        long velocities = 0;
        bool varied = false;
        for (TimedNote& note : voice) {
            velocities += note.Velocity;
            varied = varied || note.Velocity != voice.front().Velocity;
            note.Start = units(static_cast<std::uint64_t>(note.Start));
            note.End = units(static_cast<std::uint64_t>(note.End));
        }
        if (varied) report.Note("the velocities of each voice made one, their average");
        MelodyTrack track = TrackOfVoice(voice, file.VoiceNames[v], report);
        if (!voice.empty())
            track.Velocity =
                static_cast<int>(std::lround(static_cast<double>(velocities) / voice.size())) - DefaultVelocity;
        melody.Tracks.push_back(std::move(track));
    }
    return melody;
}

}  // namespace brimolet
