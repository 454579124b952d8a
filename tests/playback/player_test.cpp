// The player on a fake timer and clock: what goes out, when, and from where.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playback/timeline/Player.h"
#include "FakeTime.h"
#include "TimelineStore.h"

namespace brimolet {
namespace {

using fixture::Append;

using fixture::FakeClock;
using fixture::FakeTimer;

struct Sent {
    std::uint32_t message;
    double dueMs;  // -1: sent without a due time (program change, reset)
    friend bool operator==(const Sent&, const Sent&) = default;
};

// Keeps every message with its due time; its lead is the test's to choose.
class DueOutput final : public MidiOutput {
public:
    DueOutput(std::vector<Sent>& sent, double leadMs, bool& closed, const bool& flowing)
        : sent_(sent), leadMs_(leadMs), closed_(closed), flowing_(flowing) {}
    double LeadMs() const override { return leadMs_; }
    bool Flowing() const override { return flowing_; }
    std::string LostReason() const override { return lost; }
    void SetLostHandler(std::function<void()> handler) override { lostHandler = std::move(handler); }

    std::string lost;  // what LostReason says
    std::function<void()> lostHandler;

protected:
    void Deliver(std::uint32_t message) override { sent_.push_back({message, -1.0}); }
    void DeliverAt(std::uint32_t message, double dueMs) override { sent_.push_back({message, dueMs}); }
    void Close() override { closed_ = true; }

private:
    std::vector<Sent>& sent_;
    double leadMs_;
    bool& closed_;
    const bool& flowing_;
};

struct TestView final : PlaybackView {
    std::array<bool, TrackCount> played{true, true, true, true, true, true, true, true, true};
    std::vector<const NoteEvent*> fired;
    std::vector<std::size_t> sentWhenFired;  // messages already sent at each EventFired
    std::vector<double> firedAtMs;           // the clock at each EventFired
    const std::vector<Sent>* sent = nullptr;
    const FakeClock* clock = nullptr;
    int restarts = 0;
    std::vector<double> restartedAtMs;
    std::vector<std::size_t> firedWhenRestarted;
    std::vector<std::string> lost;
    bool IsTrackPlayed(int track) const override { return played[track]; }
    void EventFired(const NoteEvent& event) override {
        fired.push_back(&event);
        sentWhenFired.push_back(sent->size());
        firedAtMs.push_back(clock->now);
    }
    void PassRestarted() override {
        ++restarts;
        restartedAtMs.push_back(clock->now);
        firedWhenRestarted.push_back(fired.size());
    }
    void DeviceLost(const std::string& reason) override { lost.push_back(reason); }
};

constexpr std::uint32_t On(int key, int velocity, int channel = 0) {
    return static_cast<std::uint32_t>((velocity << 16) | (key << 8) | (0x90 + channel));
}
constexpr std::uint32_t Off(int key, int channel = 0) {
    return static_cast<std::uint32_t>((key << 8) | (0x80 + channel));
}

class PlayerTest : public ::testing::Test {
protected:
    std::unique_ptr<TrackStore> store = fixture::EmptyStore();
    FakeTimer timer;
    FakeClock clock;
    TestView view;
    std::vector<Sent> sent;
    bool closed = false;
    bool flowing = true;  // whether the output's stream takes sound yet
    Player player{*store, timer, clock, view};

    void SetUp() override {
        view.sent = &sent;
        view.clock = &clock;
    }

    bool Start(double fromMs = 0.0, double leadMs = 0.0) {
        return player.Start(std::make_unique<DueOutput>(sent, leadMs, closed, flowing), 7, fromMs);
    }
    // Lets the armed timer expire on time.
    bool Expire() {
        clock.now += timer.intervals.back();
        return player.Expire();
    }
    // The note messages sent since `from`, with their due times.
    std::vector<Sent> NotesSince(std::size_t from) const {
        std::vector<Sent> notes;
        for (std::size_t i = from; i < sent.size(); ++i)
            if ((sent[i].message & 0xE0) == 0x80) notes.push_back(sent[i]);
        return notes;
    }
};

// Track 1: C 100 ms, D 100 ms; track 2: E 200 ms.
void TwoTracks(TrackStore& store) {
    Append(store, 0, 100.0, {.key = 60});
    Append(store, 0, 100.0, {.key = 62});
    Append(store, 1, 200.0, {.key = 64});
}

TEST_F(PlayerTest, StartSendsTheInstrumentThenEachBatchAfterItsHighlightAtItsDueMoment) {
    TwoTracks(*store);
    ASSERT_TRUE(Start());
    ASSERT_EQ(sent.size(), 9u);
    for (std::uint32_t c = 0; c < 9; ++c) EXPECT_EQ(sent[c], (Sent{(7u << 8) | (0xC0 + c), -1.0}));
    EXPECT_TRUE(timer.armed);
    EXPECT_EQ(timer.lastId, PlaybackTimerId);
    EXPECT_EQ(timer.intervals, (std::vector<std::uint32_t>{0}));

    ASSERT_TRUE(Expire());
    ASSERT_TRUE(Expire());
    ASSERT_TRUE(Expire());
    EXPECT_EQ(NotesSince(9), (std::vector<Sent>{{On(60, 50), 1000.0},
                                                {On(64, 50, 1), 1000.0},
                                                {Off(60), 1100.0},
                                                {On(62, 50), 1100.0},
                                                {Off(62), 1200.0},
                                                {Off(64, 1), 1200.0}}));
    EXPECT_EQ(timer.intervals, (std::vector<std::uint32_t>{0, 100, 100, 0}));
    // Each event reaches the view before its own message goes out.
    ASSERT_EQ(view.fired.size(), 6u);
    for (std::size_t i = 0; i < view.fired.size(); ++i) EXPECT_EQ(view.sentWhenFired[i], 9 + i) << i;
    EXPECT_EQ(view.restarts, 1) << "after the last batch the next pass is armed";
}

TEST_F(PlayerTest, TieJoinsAreFiredButNotSentAndUnplayedTracksNeither) {
    Append(*store, 0, 100.0, {.key = 60, .tied = true});
    Append(*store, 0, 100.0, {.key = 60, .tiedIn = true});
    Append(*store, 1, 200.0, {.key = 64});
    view.played[1] = false;
    ASSERT_TRUE(Start());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Expire());
    EXPECT_EQ(view.fired.size(), 4u);
    EXPECT_EQ(NotesSince(9), (std::vector<Sent>{{On(60, 50), 1000.0}, {Off(60), 1200.0}}));
}

TEST_F(PlayerTest, SilentRecordsGoOutUnlessTurnedOff) {
    for (bool sends : {true, false}) {
        SCOPED_TRACE(sends ? "sent" : "held back");
        auto song = fixture::EmptyStore();
        Player p(*song, timer, clock, view);
        Append(*song, 0, 100.0, {.key = 60});
        fixture::AppendRest(*song, 0, 100.0);
        p.SetSendsSilentRecords(sends);
        sent.clear();
        ASSERT_TRUE(p.Start(std::make_unique<DueOutput>(sent, 0.0, closed, flowing), 0));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.Expire());
        EXPECT_EQ(NotesSince(9).size(), sends ? 4u : 2u);
    }
}

// From a time: the notes still sounding there start with it (chased), one
// that ends there does not; from the restart on, every pass is whole, the
// note-offs of notes begun before the start included.
TEST_F(PlayerTest, StartFromATimeChasesTheNotesSoundingThereAndLaterPassesAreWhole) {
    // Track 1: C 0-100, D 100-200; track 2: E 0-200.
    TwoTracks(*store);
    const std::vector<Sent> wholePass = {{On(60, 50), 0.0},   {On(64, 50, 1), 0.0}, {Off(60), 100.0},
                                         {On(62, 50), 100.0}, {Off(62), 200.0},     {Off(64, 1), 200.0}};
    struct Case {
        double fromMs;
        std::vector<Sent> firstPass;  // note messages until the restart
    };
    const Case cases[] = {
        // C ends there unheard: its note-off is not sent; E is chased.
        {100.0, {{On(64, 50, 1), 1000.0}, {On(62, 50), 1000.0}, {Off(62), 1100.0}, {Off(64, 1), 1100.0}}},
        // Between batches: D and E are chased, their note-offs due from there.
        {150.0, {{On(62, 50), 1000.0}, {On(64, 50, 1), 1000.0}, {Off(62), 1050.0}, {Off(64, 1), 1050.0}}},
        {0.0,
         {{On(60, 50), 1000.0},
          {On(64, 50, 1), 1000.0},
          {Off(60), 1100.0},
          {On(62, 50), 1100.0},
          {Off(62), 1200.0},
          {Off(64, 1), 1200.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.fromMs));
        clock.now = 1000.0;
        sent.clear();
        view.restarts = 0;
        timer.intervals.clear();
        ASSERT_TRUE(Start(c.fromMs));
        while (view.restarts == 0) ASSERT_TRUE(Expire());
        EXPECT_EQ(NotesSince(9), c.firstPass);
        // The next passes start at the top, at the moment of the last batch,
        // and play the whole song.
        const double passStart = 1000.0 + 200.0 - c.fromMs;
        EXPECT_EQ(player.Timeline().LastFireTime, 0.0);
        EXPECT_EQ(player.Timeline().DueMs(), passStart);
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t before = sent.size();
            while (view.restarts == pass + 1) ASSERT_TRUE(Expire());
            std::vector<Sent> expected = wholePass;
            for (Sent& m : expected) m.dueMs += passStart + 200.0 * pass;
            EXPECT_EQ(NotesSince(before), expected) << "pass " << pass + 2;
        }
        player.Stop();
    }
}

TEST_F(PlayerTest, SeekWhilePlayingSilencesWhatSoundsAndGoesOnFromThere) {
    TwoTracks(*store);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Expire());  // C and E sound
    clock.now += 40.0;
    const std::size_t before = sent.size();
    ASSERT_TRUE(player.Seek(100.0));
    // Note-offs of C and E, then All Sound Off and All Notes Off everywhere.
    ASSERT_GE(sent.size(), before + 2 + 32);
    EXPECT_EQ(sent[before], (Sent{Off(60), -1.0}));
    EXPECT_EQ(sent[before + 1], (Sent{Off(64, 1), -1.0}));
    EXPECT_EQ(sent[before + 2].message, (120u << 8) | 0xB0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(timer.intervals.back(), 0u) << "the batch at 100 ms is due at once";
    ASSERT_TRUE(Expire());
    ASSERT_TRUE(Expire());
    // E still sounds at 100 ms: struck again there, and ended at 200 ms.
    EXPECT_EQ(NotesSince(before), (std::vector<Sent>{{Off(60), -1.0},
                                                     {Off(64, 1), -1.0},
                                                     {On(64, 50, 1), 1040.0},
                                                     {On(62, 50), 1040.0},
                                                     {Off(62), 1140.0},
                                                     {Off(64, 1), 1140.0}}));
}

// The output gets each batch its lead ahead, with its moment, the first
// batch too (the pass starts a lead after the Start); the view hears the
// batch at the moment itself, and the restart after the last one.
TEST_F(PlayerTest, BatchesGoToTheOutputTheLeadAheadAndToTheViewAtTheirMoment) {
    TwoTracks(*store);
    ASSERT_TRUE(Start(0.0, 5.0));
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(Expire());
    // At 1200 ms the last batch goes, and at once the next pass's first.
    EXPECT_EQ(timer.intervals, (std::vector<std::uint32_t>{0, 5, 95, 5, 95, 0, 5, 95}));
    EXPECT_EQ(NotesSince(9), (std::vector<Sent>{{On(60, 50), 1005.0},
                                                {On(64, 50, 1), 1005.0},
                                                {Off(60), 1105.0},
                                                {On(62, 50), 1105.0},
                                                {Off(62), 1205.0},
                                                {Off(64, 1), 1205.0},
                                                {On(60, 50), 1205.0},
                                                {On(64, 50, 1), 1205.0}}));
    EXPECT_EQ(view.firedAtMs, (std::vector<double>{1005, 1005, 1105, 1105, 1205, 1205, 1205, 1205}));
    EXPECT_EQ(view.sentWhenFired[2], 9u + 4) << "at its moment the batch has long gone to the output";
    EXPECT_EQ(view.restartedAtMs, (std::vector<double>{1205}));
    EXPECT_EQ(view.firedWhenRestarted, (std::vector<std::size_t>{6})) << "between the passes";
}

// At launch the timers wait for the window: the pass begins when they are
// released, not at the Start; once its first batch is out, it stays put.
TEST_F(PlayerTest, APassBegunLaterKeepsItsFirstBatchALeadAheadOfThatMoment) {
    TwoTracks(*store);
    ASSERT_TRUE(Start(0.0, 5.0));
    clock.now += 250.0;  // the window took this long to show
    player.BeginPassNow();
    EXPECT_EQ(timer.intervals.back(), 0u);
    ASSERT_TRUE(player.Expire());
    EXPECT_EQ(NotesSince(9), (std::vector<Sent>{{On(60, 50), 1255.0}, {On(64, 50, 1), 1255.0}}));
    clock.now += 3.0;
    player.BeginPassNow();
    ASSERT_TRUE(Expire());
    ASSERT_TRUE(Expire());
    EXPECT_EQ(NotesSince(9).back(), (Sent{On(62, 50), 1355.0})) << "a later call moves nothing";
}

// A device whose stream has not started taking sound holds the pass: its
// first batch goes a lead ahead of the moment the stream takes sound, as
// every later one keeps its place after it. A stream that does not start
// is waited for StreamStartWaitMs at most.
TEST_F(PlayerTest, APassWaitsForTheDevicesStreamToTakeSoundAndNoLongerThanTheBound) {
    TwoTracks(*store);
    struct Case {
        const char* name;
        double flowsAfterMs;  // after the Start; never: the pass starts at the bound
        double firstDueMs;
    };
    const Case cases[] = {
        {"a stream that takes sound at once", 0.0, 1005.0},
        {"a stream that starts 200 ms late", 200.0, 1205.0},
        {"a stream that never starts", 1e9, 1000.0 + StreamStartWaitMs + 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        clock.now = 1000.0;
        flowing = c.flowsAfterMs == 0.0;
        ASSERT_TRUE(Start(0.0, 5.0));
        int polls = 0;
        while (sent.size() == 9 && polls < 10000) {
            ASSERT_TRUE(timer.armed);
            EXPECT_TRUE(view.fired.empty());
            clock.now += timer.intervals.back();
            if (clock.now - 1000.0 >= c.flowsAfterMs) flowing = true;
            ASSERT_TRUE(player.Expire());
            ++polls;
        }
        EXPECT_EQ(NotesSince(9), (std::vector<Sent>{{On(60, 50), c.firstDueMs}, {On(64, 50, 1), c.firstDueMs}}));
        ASSERT_TRUE(Expire());  // the view hears it at its moment
        EXPECT_EQ(view.firedAtMs.back(), c.firstDueMs);
        ASSERT_TRUE(Expire());
        EXPECT_EQ(NotesSince(9).back(), (Sent{On(62, 50), c.firstDueMs + 100.0})) << "the next batch keeps its place";
        player.Stop();
        view.fired.clear();
        view.firedAtMs.clear();
    }
}

// The window's controls while playing: a track switched off, another
// instrument.
TEST_F(PlayerTest, ATrackSwitchedOffEndsItsNotesAfterWhatWasHandedOverAndAnInstrumentActsAtOnce) {
    TwoTracks(*store);
    ASSERT_TRUE(Start(0.0, 5.0));
    ASSERT_TRUE(Expire());  // the first batch handed over, due at 1005 ms
    ASSERT_EQ(NotesSince(9), (std::vector<Sent>{{On(60, 50), 1005.0}, {On(64, 50, 1), 1005.0}}));
    view.played[1] = false;
    player.SilenceTrack(1);
    // Its note-on is still to sound: the note-off goes after it, not before.
    EXPECT_EQ(sent.back(), (Sent{Off(64, 1), 1005.0}));
    player.SilenceTrack(0 + 2);  // a track with nothing sounding sends nothing
    EXPECT_EQ(sent.back(), (Sent{Off(64, 1), 1005.0}));

    const std::size_t before = sent.size();
    player.SetInstrument(12);
    ASSERT_EQ(sent.size(), before + 9);
    for (std::uint32_t c = 0; c < 9; ++c) EXPECT_EQ(sent[before + c], (Sent{(12u << 8) | (0xC0 + c), -1.0}));

    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Expire());
    EXPECT_EQ(NotesSince(before + 9),
              (std::vector<Sent>{{Off(60), 1105.0}, {On(62, 50), 1105.0}, {Off(62), 1205.0}, {On(60, 50), 1205.0}}))
        << "the track switched off sends nothing more, in this pass or the next";
    // Switched on again: it joins at its next note.
    view.played[1] = true;
    const std::size_t joined = sent.size();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(Expire());
    const std::vector<Sent> later = NotesSince(joined);
    EXPECT_NE(std::find(later.begin(), later.end(), Sent{On(64, 50, 1), 1405.0}), later.end());
}

TEST_F(PlayerTest, AStopDropsWhatTheViewWasStillToHear) {
    TwoTracks(*store);
    ASSERT_TRUE(Start(0.0, 5.0));
    ASSERT_TRUE(Expire());
    ASSERT_TRUE(Expire());  // the batch at 100 ms handed over
    player.Stop();
    EXPECT_EQ(view.fired.size(), 2u);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(timer.armed);
}

// The output's signal (any thread) asks the owner to check; the check, on
// the player's thread, ends the run and tells the view why.
TEST_F(PlayerTest, ADeviceThatGoesAwayEndsTheRunAndTheViewHearsWhy) {
    TwoTracks(*store);
    int signalled = 0;
    player.SetDeviceLostSignal([&] { ++signalled; });
    auto output = std::make_unique<DueOutput>(sent, 5.0, closed, flowing);
    DueOutput& device = *output;
    ASSERT_TRUE(player.Start(std::move(output), 7));
    ASSERT_TRUE(Expire());
    EXPECT_TRUE(player.CheckDevice()) << "still there";
    ASSERT_TRUE(device.lostHandler);
    device.lost = "The MIDI device x:in has gone away: its port was removed";
    device.lostHandler();
    EXPECT_EQ(signalled, 1);
    EXPECT_FALSE(player.CheckDevice());
    EXPECT_FALSE(player.Playing());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(timer.armed);
    EXPECT_EQ(view.lost, (std::vector<std::string>{"The MIDI device x:in has gone away: its port was removed"}));
    EXPECT_FALSE(player.CheckDevice()) << "told once";
    EXPECT_EQ(view.lost.size(), 1u);
}

TEST_F(PlayerTest, NothingToPlayEndsTheRunAtOnceAndStopReleasesTheDevice) {
    EXPECT_FALSE(Start()) << "an empty song";
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(timer.armed);
    EXPECT_TRUE(closed);

    Append(*store, 1, 100.0, {.key = 64});
    closed = false;
    ASSERT_TRUE(Start());
    player.Stop();
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(timer.armed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(player.Timeline().DueList.empty());
    for (int t = 0; t < TrackCount; ++t) EXPECT_EQ(player.Timeline().PlayPos(t), 0);
    EXPECT_FALSE(player.Expire()) << "an expiry after the stop sends nothing";
    EXPECT_FALSE(player.Seek(0.0));
}

}  // namespace
}  // namespace brimolet

namespace brimolet {
namespace {

// Without looping the run ends after the last batch has gone out and the
// view has heard it; nothing of a next pass is sent, with a lead or without.
TEST_F(PlayerTest, WithoutLoopingTheRunEndsAfterTheLastBatchIsHeard) {
    for (const double leadMs : {0.0, 40.0}) {
        SCOPED_TRACE(leadMs);
        sent.clear();
        view.fired.clear();
        view.restarts = 0;
        closed = false;
        TwoTracks(*store);
        player.SetLoops(false);
        ASSERT_TRUE(Start(0.0, leadMs));
        int expiries = 0;
        while (Expire() && ++expiries < 20) {}
        EXPECT_LT(expiries, 20) << "the run went on";
        EXPECT_FALSE(player.Playing());
        EXPECT_TRUE(closed);
        EXPECT_EQ(view.restarts, 0);
        // Every record was heard once, the last note-off included.
        EXPECT_EQ(view.fired.size(), 6u);
        const std::vector<Sent> notes = NotesSince(0);
        ASSERT_EQ(notes.size(), 6u);
        EXPECT_EQ(notes.back().message, Off(64, 1));
        player.SetLoops(true);
        *store = *fixture::EmptyStore();
    }
}

}  // namespace
}  // namespace brimolet
