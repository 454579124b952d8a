#include "song/SongLoader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "song/IntegerText.h"
#include "song/LineReader.h"
#include "song/PlainText.h"
#include "song/SongFile.h"

namespace brimolet {

void SongState::Apply(const Song& song, bool updateSwitches) {
    if (song.Info) {
        Name = song.Info->Name;
        Rhythm = song.Info->Rhythm;
        Speed = song.Info->Speed;
        Shift = song.Info->Shift;
    }
    if (song.BeatsPerBar) BeatsPerBar = *song.BeatsPerBar;
    if (song.BeatUnit) BeatUnit = *song.BeatUnit;
    if (updateSwitches) Switches = song.Switches;
    TrackNames = song.TrackNames;
}

namespace {

constexpr int NoteOnStatus = 144;
constexpr int NoteOffStatus = 128;
constexpr int NotesPerTrack = EventCapacity / 2;

// The row of NoteNames that name matches exactly, or -1.
int NoteRow(std::string_view name) {
    if (name.size() != 2) return -1;
    for (int row = 0; row < static_cast<int>(NoteNames.size()); ++row)
        if (NoteNames[row][0] == name[0] && NoteNames[row][1] == name[1]) return row;
    return -1;
}

// A place in the song file: line and column from 1.
struct Place {
    int Line = 0;
    int Column = 0;
};

[[noreturn]] void Fail(const std::string& message, Place place) {
    throw BrimoletError(message, {{}, place.Line, place.Column});
}

// Runs convert; an error it raises gets `place`.
template <typename Convert>
auto At(Place place, Convert convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (const BrimoletError& e) {
        if (e.Where().Line != 0) throw;
        Fail(e.what(), place);
    }
}

// One reading: the state that lives from its start to its end.
class SongReader {
public:
    SongReader(Song& song, int volume, std::string_view previousSpeed, std::size_t sizeHint)
        : song_(song), volume_(volume), previousSpeed_(previousSpeed), reserveNotes_(ReserveNotes(sizeHint)) {}

    void Read(LineReader& lines) {
        std::string_view line;
        while (lines.Next(line)) {
            ++line_;
            HandleLine(line);
        }
    }

private:
    // A track gets room for as many notes as the song's bytes can hold in
    // tokens, so that it grows without copying its records.
    static std::size_t ReserveNotes(std::size_t sizeHint) {
        return std::min<std::size_t>(sizeHint / 8 + 1, static_cast<std::size_t>(NotesPerTrack));
    }

    void HandleLine(std::string_view line) {
        if (line.empty()) return;
        if (line == "{") {
            inHeader_ = true;
        } else if (line == "}") {
            EndHeader();
        } else if (inHeader_) {
            const std::size_t colon = line.find(':');
            headers_.emplace_back(line);
            headerPlaces_.push_back({line_, colon == std::string_view::npos ? 1 : static_cast<int>(colon) + 2});
        } else if (line.front() == '@') {
            StartTrack(line);
        } else {
            int column = 1;
            while (!line.empty()) {
                const std::size_t length = std::min<std::size_t>(line.size(), 8);
                ConvertToken(line.substr(0, length), {line_, column});
                line.remove_prefix(length);
                column += static_cast<int>(length);
            }
        }
    }

    enum HeaderKey { NameKey, RhythmKey, SpeedKey, ShiftKey, TrackKey, VelocityKey, SongKeyKey, KeyCount };

    // The first line of the header list that contains a colon and whose text
    // before its first colon is the key, letter case aside. The colon
    // separates keys from the start of the load, so a track line before any
    // header end finds its "@" and "V". Lines are only appended until a track
    // line replaces the list, so a first match stays first and each line is
    // looked at once per key: many header blocks cost linear time.
    std::size_t FindHeader(HeaderKey key) {
        static constexpr std::array<std::string_view, KeyCount> Names = {"Name", "Rhythm", "Speed", "Shift", "@", "V", "Key"};
        Lookup& lookup = lookups_[key];
        for (; lookup.found == NotFound && lookup.scanned < headers_.size(); ++lookup.scanned) {
            const std::string_view entry = headers_[lookup.scanned];
            const std::size_t colon = entry.find(':');
            if (colon != std::string_view::npos && EqualsIgnoringCase(entry.substr(0, colon), Names[key]))
                lookup.found = lookup.scanned;
        }
        return lookup.found;
    }

    // The value after that colon, untrimmed; empty when no line matches.
    std::string_view HeaderValue(HeaderKey key) {
        const std::size_t line = FindHeader(key);
        if (line == NotFound) return {};
        const std::string_view entry = headers_[line];
        return entry.substr(entry.find(':') + 1);
    }

    // Where that value starts in the file; without a matching line, the
    // start of the line being read (the header end or the track line).
    Place HeaderPlace(HeaderKey key, int offset = 0) {
        const std::size_t line = FindHeader(key);
        if (line == NotFound) return {line_, 1};
        return {headerPlaces_[line].Line, headerPlaces_[line].Column + offset};
    }

    void EndHeader() {
        inHeader_ = false;
        const std::array<std::size_t, 5> lines = {FindHeader(NameKey), FindHeader(RhythmKey), FindHeader(SpeedKey),
                                                  FindHeader(ShiftKey), FindHeader(SongKeyKey)};
        // The same lines as at the last header end of this load: the boxes and
        // the time signature already hold their values.
        if (applied_ && lines == appliedLines_) return;

        const std::string rhythm(HeaderValue(RhythmKey));
        speedText_ = HeaderValue(SpeedKey);
        speedPlace_ = HeaderPlace(SpeedKey);
        speedKnown_ = true;
        speedConverted_ = false;
        song_.Info =
            SongInfo{std::string(HeaderValue(NameKey)), rhythm, speedText_, std::string(HeaderValue(ShiftKey))};
        if (!song_.FirstInfo) song_.FirstInfo = song_.Info;

        const std::size_t slash = rhythm.find('/');
        const std::string_view r(rhythm);
        const std::string_view first = slash == std::string::npos ? std::string_view() : r.substr(0, slash);
        const std::string_view second = slash == std::string::npos ? r : r.substr(slash + 1);
        const int secondOffset = slash == std::string::npos ? 0 : static_cast<int>(slash) + 1;
        song_.BeatsPerBar = static_cast<std::uint8_t>(At(HeaderPlace(RhythmKey), [&] { return TextToInt(first); }));
        song_.BeatUnit =
            static_cast<std::uint8_t>(At(HeaderPlace(RhythmKey, secondOffset), [&] { return TextToInt(second); }));
        // "Key: F", "Key: Dm": the key of the notation; the notes still sound
        // as written. Any other value is a header line like those the reader
        // does not know, which songs have always been free to hold: it
        // changes nothing, and the key then comes from the pitches.
        if (FindHeader(SongKeyKey) != NotFound) song_.Key = notation::KeyOfName(Trim(HeaderValue(SongKeyKey)));
        applied_ = true;
        appliedLines_ = lines;
    }

    void StartTrack(std::string_view line) {
        // Blank-separated items, each "@" read as "@:" so that the track
        // number becomes the value of key "@".
        headers_.clear();
        headerPlaces_.clear();
        lookups_ = {};
        applied_ = false;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(' ', start);
            if (end == std::string_view::npos) end = line.size();
            std::string item;
            int valueColumn = 0;  // the column after the item's first colon, the inserted one too
            for (std::size_t i = start; i < end; ++i) {
                const char c = line[i];
                item += c;
                if (c == '@') item += ':';
                if (valueColumn == 0 && (c == ':' || c == '@')) valueColumn = static_cast<int>(i) + 2;
            }
            headers_.push_back(std::move(item));
            headerPlaces_.push_back({line_, valueColumn == 0 ? static_cast<int>(start) + 1 : valueColumn});
            start = end + 1;
        }

        const std::string_view numberText = HeaderValue(TrackKey);
        const Place numberPlace = HeaderPlace(TrackKey);
        const std::int64_t track =
            static_cast<std::int64_t>(At(numberPlace, [&] { return TextToInt(numberText); })) - 1;
        if (track < 0 || track >= TrackCount)
            Fail("Track number " + std::to_string(track + 1) + " is outside 1 to 9", numberPlace);
        track_ = static_cast<int>(track);
        velocityOffset_ = At(HeaderPlace(VelocityKey), [&] { return TextToInt(HeaderValue(VelocityKey)); });
        Track& emptied = song_.Tracks[track_];
        emptied.Reset();
        emptied.Events.reserve(2 * reserveNotes_);
        song_.Places.Clear(track_);
        song_.Places.Reserve(track_, reserveNotes_);
        previousKey_ = 0;
        previousTied_ = false;
        song_.TrackNames[track_] = TrackName(line);
    }

    // The blank-separated items of a track line after the one with key "N",
    // up to the next item that holds a colon.
    static std::string TrackName(std::string_view line) {
        std::string name;
        bool inName = false;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(' ', start);
            if (end == std::string_view::npos) end = line.size();
            const std::string_view item = line.substr(start, end - start);
            const std::size_t colon = item.find(':');
            if (inName && colon != std::string_view::npos) break;
            if (inName) {
                name += ' ';
                name += item;
            } else if (colon != std::string_view::npos && EqualsIgnoringCase(item.substr(0, colon), "N")) {
                name = item.substr(colon + 1);
                inName = true;
            }
            start = end + 1;
        }
        // Blanks between and after the items belong to no name.
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }

    // The speed box's text changes only at header ends, so its conversion
    // is cached until the next one; a bad text still fails at every token.
    // A text from an earlier load has no place in this file: its errors
    // stand at the token.
    long double SpeedDivisor(Place token) {
        if (!speedKnown_) {
            speedText_ = previousSpeed_;
            speedPlace_ = {};
            speedKnown_ = true;
        }
        if (!speedConverted_) {
            speed_ = At(SpeedPlace(token), [&] { return TextToInt(speedText_); });
            speedDivisor_ = speed_ / 2.7L;
            speedConverted_ = true;
        }
        return speedDivisor_;
    }

    Place SpeedPlace(Place token) const { return speedPlace_.Line != 0 ? speedPlace_ : token; }

    void ConvertToken(std::string_view token, Place place) {
        // Positions a short last token lacks are absent: neither a blank,
        // a dot nor a tie mark.
        auto at = [&](std::size_t position) { return position <= token.size() ? token[position - 1] : '\0'; };
        Track& track = song_.Tracks[track_];

        const int step = at(1) == '>' ? 12 : at(1) == '<' ? -12 : 0;
        const int factor = at(2) == ' ' ? 1 : 2;
        const std::string_view name = token.substr(std::min<std::size_t>(2, token.size()), 2);
        const std::int32_t number =
            At(place, [&] { return TextToInt(token.substr(std::min<std::size_t>(4, token.size()), 2)); });
        const long double divisor = SpeedDivisor(place);

        if (number == 0) Fail("Floating point division by zero", place);
        if (speed_ == 0) Fail("Floating point division by zero", SpeedPlace(place));
        if (number < 0) Fail("Duration number " + std::to_string(number) + " is negative", place);
        if (speed_ < 0) Fail("Speed " + std::to_string(speed_) + " is negative", SpeedPlace(place));
        // Extended precision, each formula rounded to a double: common
        // values at whole-number speeds come out exact (270 ms, 202.5 ms).
        double duration = static_cast<double>((2000.0L / number) / divisor);
        const bool dotted = at(7) == '.';
        if (dotted) duration = static_cast<double>(duration + static_cast<long double>(duration) / 2);

        if (track.EventCount() + 2 > EventCapacity)
            Fail("Track " + std::to_string(track_ + 1) + " has more than " + std::to_string(NotesPerTrack) +
                     " notes and rests",
                 place);

        NoteEvent record;
        char durationText[16];
        char* end = std::to_chars(durationText, durationText + sizeof durationText, number).ptr;
        if (token.size() >= 7) *end++ = at(7);
        record.DurationText.Assign(std::string_view(durationText, static_cast<std::size_t>(end - durationText)));
        record.Value = notation::WrittenValue(number, dotted);
        record.Track = track_;
        record.OctaveShift = 0;
        record.NoteIndex = name == "R " ? RestNoteIndex : UnknownNoteIndex;

        const int index = NoteRow(name);
        std::uint32_t onMessage = NoteOnStatus + track_;
        std::uint32_t offMessage = NoteOffStatus + track_;
        if (index >= 0) {
            record.Tied = at(8) == '=' || at(8) == '|';
            const int key = (NoteKeys[index] + step * factor) & 0xFF;
            record.OctaveShift = (step / 12) * factor;
            if (key != previousKey_) previousTied_ = false;
            record.TiedIn = previousTied_;
            if (!record.TiedIn) {
                // Clamped so that a large volume or V never spills into other bytes.
                const std::int64_t velocity = std::clamp<std::int64_t>(std::int64_t{volume_} + velocityOffset_, 0, 127);
                onMessage += static_cast<std::uint32_t>(velocity) << 16;
            }
            onMessage += static_cast<std::uint32_t>(key) << 8;
            offMessage += static_cast<std::uint32_t>(key) << 8;
            record.NoteIndex = index;
            previousTied_ = record.Tied;
            previousKey_ = key;
        } else {
            previousTied_ = false;
            previousKey_ = 0;
        }

        if (track.Events.empty() && track.Events.capacity() == 0) {
            // Notes before any track line go to the first track.
            track.Events.reserve(2 * reserveNotes_);
            song_.Places.Reserve(track_, reserveNotes_);
        }
        song_.Places.Record(track_, track.EventCount(), place.Line, place.Column);
        const double time = track.TrackTime;
        record.Index = track.EventCount();
        record.StartTime = time;
        record.IsNoteOn = true;
        record.Message = onMessage;
        track.Events.push_back(record);

        record.Index = track.EventCount();
        record.StartTime = time + duration;
        record.IsNoteOn = false;
        record.Message = offMessage;
        track.Events.push_back(record);
        track.TrackTime = time + duration;
    }

    Song& song_;
    const int volume_;
    const std::string_view previousSpeed_;
    const std::size_t reserveNotes_;
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
    struct Lookup {
        std::size_t scanned = 0;  // lines before this one do not match
        std::size_t found = NotFound;
    };

    std::vector<std::string> headers_;
    std::vector<Place> headerPlaces_;  // of each entry's value
    std::array<Lookup, KeyCount> lookups_{};
    bool applied_ = false;  // a header end of this list has set the boxes
    std::array<std::size_t, 5> appliedLines_{};
    bool inHeader_ = false;
    int track_ = 0;
    std::int32_t velocityOffset_ = 0;
    int previousKey_ = 0;
    bool previousTied_ = false;

    int line_ = 0;  // the line being read, from 1

    std::string speedText_;
    Place speedPlace_;  // of the speed text; none when it is an earlier load's
    bool speedKnown_ = false;
    bool speedConverted_ = false;
    std::int32_t speed_ = 0;
    long double speedDivisor_ = 0;
};

Song ReadFrom(ByteSource& source, int volume, std::string_view previousSpeed) {
    Song song;
    try {
        LineReader lines(source);
        SongReader reader(song, volume, previousSpeed, source.SizeHint());
        reader.Read(lines);
    } catch (const BrimoletError& e) {
        song.Error = e;
    }
    for (int t = 0; t < TrackCount; ++t) {
        const bool used = !song.Tracks[t].Events.empty();
        song.Switches[t] = {used, used};
    }
    return song;
}

}  // namespace

Song ReadSong(std::string_view bytes, int volume, std::string_view previousSpeed) {
    MemorySource source(bytes);
    return ReadFrom(source, volume, previousSpeed);
}

Song LoadSong(const std::string& path, int volume, std::string_view previousSpeed) {
    std::optional<SongFileSource> source;
    try {
        source.emplace(path);
    } catch (const BrimoletError& e) {
        // Every error of the song names it.
        throw BrimoletError(e.what(), {path, e.Where().Line, e.Where().Column});
    }
    Song song = ReadFrom(*source, volume, previousSpeed);
    if (song.Error) {
        const SongPosition& where = song.Error->Where();
        song.Error = BrimoletError(song.Error->what(), {path, where.Line, where.Column});
    }
    return song;
}

}  // namespace brimolet
