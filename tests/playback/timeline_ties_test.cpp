// The tie mend: which fired events playback does not send.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "playback/timeline/Scheduler.h"
#include "playback/timeline/TiedNotes.h"
#include "TimelineStore.h"

namespace brimolet {
namespace {

using fixture::Append;
using fixture::NoteArgs;

constexpr NoteArgs C{.key = 60};
constexpr NoteArgs CTied{.key = 60, .tied = true};
constexpr NoteArgs CIn{.key = 60, .tiedIn = true};
constexpr NoteArgs CInTied{.key = 60, .tied = true, .tiedIn = true};
constexpr NoteArgs D{.key = 62};
constexpr NoteArgs Rest{.key = 0, .velocity = 0, .noteIndex = RestNoteIndex};

TEST(TieJoin, OnlyTheJoinBetweenTwoTiedNotesOfOneKeyIsHeldBack) {
    struct Case {
        const char* name;
        std::vector<NoteArgs> notes;
        std::set<int> joins;  // record indices not sent
    };
    const Case cases[] = {
        {"tie into the same key", {CTied, CIn}, {1, 2}},
        {"tie mark before another key", {CTied, D}, {}},
        {"tie mark before a rest", {CTied, Rest, C}, {}},
        {"tie mark on the last note", {C, CTied}, {}},
        {"chain of three", {CTied, CInTied, CIn, D}, {1, 2, 3, 4}},
        {"no ties", {C, D, C}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = fixture::EmptyStore();
        for (const NoteArgs& n : c.notes) {
            Append(*store, 5, 100.0, n);
        }
        std::set<int> joins;
        const Track& track = store->Tracks[5];
        for (int i = 0; i < track.EventCount(); ++i) {
            if (IsTieJoin(*store, track.Events[i])) {
                joins.insert(i);
            }
        }
        EXPECT_EQ(joins, c.joins);
    }
}

TEST(TieJoin, LeftoverRecordBeyondTheTrackEndTiesNothing) {
    auto store = fixture::EmptyStore();
    Append(*store, 0, 100.0, CTied);
    Append(*store, 0, 100.0, CIn);
    store->Tracks[0].Events.resize(2);  // the track ends after the tied note
    EXPECT_FALSE(IsTieJoin(*store, store->Tracks[0].Events[1]));
}

// What a pass through the timeline sends: the tie sounds from the first
// note's note-on to the continuation's note-off, and both are still fired.
TEST(TieJoin, TiedNoteSoundsThroughBothNotesOnPlayback) {
    auto store = fixture::EmptyStore();
    Append(*store, 0, 100.0, CTied);
    Append(*store, 0, 150.0, CIn);
    Append(*store, 0, 100.0, D);

    std::vector<std::pair<double, std::uint32_t>> sent;
    int fired = 0;
    EventBatch due;
    PlayPositions positions{};
    for (double t; (t = TakeNextBatch(
                        *store, positions, [](int) { return true; }, due)) != NoEventTime;
         due.clear()) {
        for (const NoteEvent* e : due) {
            ++fired;
            if (!IsTieJoin(*store, *e)) {
                sent.emplace_back(t, e->Message);
            }
        }
    }
    EXPECT_EQ(fired, 6);
    const std::vector<std::pair<double, std::uint32_t>> expected = {
        {0.0, 0x323C90}, {250.0, 0x3C80}, {250.0, 0x323E90}, {350.0, 0x3E80}};
    EXPECT_EQ(sent, expected);
}

// A pass that starts inside a note strikes it again: the note-on of its tie
// chain's first note; nothing for a rest or a note that begins or ends there.
TEST(TieJoin, ThePassThatStartsInsideANoteStrikesTheFirstNoteOfItsChain) {
    auto store = fixture::EmptyStore();
    // C 0-100 tied into C 100-250, D 250-350, a rest 350-450, C 450-550.
    Append(*store, 0, 100.0, CTied);
    Append(*store, 0, 150.0, CIn);
    Append(*store, 0, 100.0, D);
    Append(*store, 0, 100.0, Rest);
    Append(*store, 0, 100.0, C);
    const Track& track = store->Tracks[0];
    struct Case {
        double ms;
        int noteOn;  // record index; -1: none
    };
    const Case cases[] = {{0.0, -1},  {50.0, 0},   {100.0, 0},  {200.0, 0}, {250.0, -1}, {300.0, 4},
                          {349.9, 4}, {350.0, -1}, {400.0, -1}, {500.0, 8}, {550.0, -1}, {900.0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const NoteEvent* on = NoteOnSoundingAt(*store, 0, c.ms);
        EXPECT_EQ(on ? on - track.Events.data() : -1, c.noteOn);
    }
    EXPECT_EQ(NoteOnSoundingAt(*store, 1, 50.0), nullptr) << "an empty track";
}

}  // namespace
}  // namespace brimolet
