// The MIDI file writer's bytes: the header, the tempo, the ticks of events
// and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/MidiFileWriter.h"
#include "song/BrimoletError.h"

namespace brimolet {
namespace {

// One note, hand-assembled: C at 0 for a quarter note of 270 ms at speed 5.
TEST(MidiFile, OneNoteSongHasTheExpectedBytes) {
    const std::vector<TimedMessage> messages = {{0.0, 0x323C90}, {270.0, 0x3C80}};
    const std::vector<std::uint8_t> expected = {
        'M',  'T',  'h',  'd', 0,    0,    0,    6,  0, 1, 0, 2, 0x01, 0xE0,  // format 1, 2 tracks, 480 ticks
        'M',  'T',  'r',  'k', 0,    0,    0,    18,                          //
        0,    0xFF, 0x03, 3,   'T',  'u',  'n',                               // track name
        0,    0xFF, 0x51, 3,   0x04, 0x1E, 0xB0,                              // 270000 us per quarter
        0,    0xFF, 0x2F, 0,                                                  //
        'M',  'T',  'r',  'k', 0,    0,    0,    16,                          //
        0,    0xC0, 19,                                                       // program on the used channel
        0,    0x90, 60,   50,                                                 //
        0x83, 0x60, 0x80, 60,  0,                                             // 480 ticks later
        0,    0xFF, 0x2F, 0,
    };
    EXPECT_EQ(EncodeMidiFile(messages, {.Name = "Tun", .QuarterNoteMs = QuarterNoteMsOfSpeed(5), .Program = 19}),
              expected);
}

TEST(MidiFile, EventsLandOnTheNearestTickWithoutAddingUp) {
    // 500 ms per quarter is 0.96 ticks per ms, so events 0.6 ms apart are
    // 0.576 ticks apart: rounding each time gives the ticks below, while
    // rounding each delta and adding them up would give 0, 1, 2, 3, ...
    const std::int64_t expectedTicks[] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5};
    std::vector<TimedMessage> messages;
    for (int i = 0; i < 10; ++i) {
        messages.push_back({i * 0.6, i % 2 == 0 ? 0x323C90u : 0x3C80u});
    }
    const std::vector<std::uint8_t> bytes = EncodeMidiFile(messages, {.Name = "", .QuarterNoteMs = 500.0});
    // Walk the channel track's deltas and check every event's tick.
    std::size_t at = 14 + 8 + 4 + 7 + 4;  // header, conductor (empty name, tempo, end)
    ASSERT_EQ(bytes[at], 'M');
    at += 8 + 3;  // chunk header, program change
    std::int64_t tick = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::uint32_t delta = 0;
        do {
            delta = (delta << 7) | (bytes[at] & 0x7F);
        } while (bytes[at++] & 0x80);
        tick += delta;
        at += 3;  // status, key, velocity
        EXPECT_EQ(tick, expectedTicks[i]) << "event " << i << " at " << messages[i].TimeMs << " ms";
    }
}

TEST(MidiFile, RefusesWhatItCannotWrite) {
    struct Case {
        const char* name;
        std::vector<TimedMessage> messages;
        MidiFileHeader header;
    };
    const Case cases[] = {
        {"data byte above 127", {{0.0, 0x80BC90}}, {}},
        {"status without its high bit", {{0.0, 0x003C10}}, {}},
        {"system message", {{0.0, 0x0000F8}}, {}},
        {"speed 0", {{0.0, 0x323C90}}, {.Name = "", .QuarterNoteMs = QuarterNoteMsOfSpeed(0)}},
        {"negative speed", {{0.0, 0x323C90}}, {.Name = "", .QuarterNoteMs = QuarterNoteMsOfSpeed(-5)}},
        {"instrument out of range", {{0.0, 0x323C90}}, {.Name = "", .QuarterNoteMs = 500.0, .Program = 128}},
        {"time out of order", {{100.0, 0x323C90}, {50.0, 0x3C80}}, {}},
        {"too long", {{0.0, 0x323C90}, {1e12, 0x3C80}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(EncodeMidiFile(c.messages, c.header), BrimoletError);
    }
}

TEST(MidiFile, WriteFailureNamesThePath) {
    try {
        WriteBinaryFile("/nonexistent-dir/out.mid", {1, 2, 3});
        FAIL() << "no error";
    } catch (const BrimoletError& e) {
        EXPECT_STREQ(e.what(), "Unable to write to /nonexistent-dir/out.mid");
    }
}

}  // namespace
}  // namespace brimolet
