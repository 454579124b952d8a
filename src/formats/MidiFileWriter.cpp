/*
 * Encodes timed channel messages as the bytes of a format 1 MIDI file, and writes bytes to disk.
 * EncodeMidiFile first checks every message and marks the channels in use, because the header
 * needs the track count before the first track. It then builds the conductor track and scans the
 * whole list once per used channel, so messages are grouped by channel without being sorted.
 * TrackChunk turns absolute ticks into delta times and holds its bytes back until the chunk's
 * length is known. Problems are thrown as BrimoletError before the caller gets any bytes.
 */
#include "formats/MidiFileWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

constexpr std::int64_t MaxDelta = 0x0FFFFFFF;  // largest variable-length quantity
constexpr std::uint32_t MaxTempo = 0xFFFFFF;   // microseconds per quarter, 24 bits

// Most significant byte first: PutBE(out, 480, 2) appends 01 E0.
void PutBE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Collects 7-bit groups from the low end, then emits them in reverse with the top bit set on all
// but the last. 240 gives the groups 0x70 and 1, written as 81 70; 0 still gives one byte because
// the loop tests at its end.
void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 4> groups{};
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) {
        out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

class TrackChunk {
public:
    void Event(std::int64_t tick, std::initializer_list<std::uint8_t> bytes) {
        // The delta is written unsigned, so an earlier tick would wrap to a huge value; an equal
        // tick is fine and gives delta 0.
        if (tick < lastTick_) {
            throw BrimoletError("MIDI events are not in time order");
        }
        if (tick - lastTick_ > MaxDelta) {
            throw BrimoletError("The song is too long for a MIDI file");
        }
        PutVarLen(data_, static_cast<std::uint32_t>(tick - lastTick_));
        data_.insert(data_.end(), bytes);
        lastTick_ = tick;
    }
    void Meta(std::int64_t tick, std::uint8_t type, const std::vector<std::uint8_t>& payload) {
        Event(tick, {0xFF, type});
        PutVarLen(data_, static_cast<std::uint32_t>(payload.size()));
        data_.insert(data_.end(), payload.begin(), payload.end());
    }
    // Call it once, after the last event: it adds the end mark to data_ itself, at delta 0, before
    // measuring the length.
    void AppendTo(std::vector<std::uint8_t>& out) {
        Meta(lastTick_, 0x2F, {});  // end of track
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBE(out, static_cast<std::uint32_t>(data_.size()), 4);
        out.insert(out.end(), data_.begin(), data_.end());
    }

private:
    std::vector<std::uint8_t> data_;
    std::int64_t lastTick_ = 0;
};

bool HasOneDataByte(std::uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0; }

}  // namespace

// Speed 3 gives 450 ms; speed 0 gives infinity, which EncodeMidiFile refuses as a tempo.
double QuarterNoteMsOfSpeed(int speed) { return 1350.0 / speed; }

std::vector<std::uint8_t> EncodeMidiFile(const std::vector<TimedMessage>& messages, const MidiFileHeader& header) {
    if (header.Program < 0 || header.Program > 127) {
        throw BrimoletError("The instrument must be a number from 0 to 127");
    }
    const double tempoUs = std::nearbyint(header.QuarterNoteMs * 1000.0);
    // Written as a negated range so that NaN is refused as well.
    if (!(tempoUs >= 1.0 && tempoUs <= MaxTempo)) {
        throw BrimoletError("The song's tempo cannot be written to a MIDI file");
    }
    const auto tempo = static_cast<std::uint32_t>(tempoUs);
    // Ticks at the tempo actually written, so a reader finds each event
    // within half a tick of its exact time.
    const double ticksPerMs = 1000.0 * MidiTicksPerQuarter / tempo;
    // With a 500 ms quarter there are 0.96 ticks per ms, so 250 ms lands on tick 240.
    auto tickOf = [&](double ms) {
        const double tick = std::nearbyint(ms * ticksPerMs);
        if (!(tick >= 0.0 && tick <= static_cast<double>(MaxDelta))) {
            throw BrimoletError("The song is too long for a MIDI file");
        }
        return static_cast<std::int64_t>(tick);
    };

    std::array<bool, 16> used{};
    for (const TimedMessage& m : messages) {
        // The status byte sits lowest in Message, then the two data bytes: 0x643C90 is status 90,
        // key 3C, velocity 64.
        const auto status = static_cast<std::uint8_t>(m.Message);
        const auto data1 = static_cast<std::uint8_t>(m.Message >> 8);
        const auto data2 = static_cast<std::uint8_t>(m.Message >> 16);
        if (status < 0x80 || status >= 0xF0 || data1 > 0x7F || (!HasOneDataByte(status) && data2 > 0x7F)) {
            char text[80];
            std::snprintf(text, sizeof text, "The MIDI message %06X cannot be written to a MIDI file",
                          static_cast<unsigned>(m.Message & 0xFFFFFF));
            throw BrimoletError(text);
        }
        used[status & 0x0F] = true;
    }

    std::vector<std::uint8_t> out;
    const auto trackCount = static_cast<std::uint32_t>(1 + std::count(used.begin(), used.end(), true));
    out.insert(out.end(), {'M', 'T', 'h', 'd'});
    PutBE(out, 6, 4);
    PutBE(out, 1, 2);  // format 1
    PutBE(out, trackCount, 2);
    PutBE(out, MidiTicksPerQuarter, 2);

    TrackChunk conductor;
    conductor.Meta(0, 0x03, std::vector<std::uint8_t>(header.Name.begin(), header.Name.end()));
    conductor.Meta(0, 0x51,
                   {static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
                    static_cast<std::uint8_t>(tempo)});
    conductor.AppendTo(out);

    for (int channel = 0; channel < 16; ++channel) {
        if (!used[channel]) {
            continue;
        }
        TrackChunk chunk;
        // The instrument goes in at tick 0 ahead of the channel's messages, so the first note
        // already sounds with it.
        chunk.Event(0, {static_cast<std::uint8_t>(0xC0 + channel), static_cast<std::uint8_t>(header.Program)});
        for (const TimedMessage& m : messages) {
            const auto status = static_cast<std::uint8_t>(m.Message);
            if ((status & 0x0F) != channel) {
                continue;
            }
            const auto data1 = static_cast<std::uint8_t>(m.Message >> 8);
            const auto data2 = static_cast<std::uint8_t>(m.Message >> 16);
            if (HasOneDataByte(status)) {
                chunk.Event(tickOf(m.TimeMs), {status, data1});
            } else {
                chunk.Event(tickOf(m.TimeMs), {status, data1, data2});
            }
        }
        chunk.AppendTo(out);
    }
    return out;
}

void WriteBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below catches a write that fails only at that point,
    // besides a failed open.
    file.close();
    if (!file) {
        throw BrimoletError("Unable to write to " + path);
    }
}

}  // namespace brimolet
