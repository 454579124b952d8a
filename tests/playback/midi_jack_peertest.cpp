// The system's MIDI ports and the built-in synthesizer against a real
// JACK server (dummy driver) started by each test.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/builtin/FluidSynthOutput.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/devices/jack/JackMidiOutput.h"
#include "playback/timeline/OnePass.h"
#include "playback/timeline/Player.h"
#include "playback/devices/alsa/RtMidiOutput.h"
#include "support/JackAudioRecorder.h"
#include "support/ListedDevices.h"
#include "support/JackMidiRecorder.h"
#include "support/JackTestServer.h"
#include "support/FrequencyAnalysis.h"
#include "TimelineStore.h"

using namespace brimolet;
using namespace brimolet::test;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint32_t> ResetMessages(std::vector<std::uint32_t> noteOffs) {
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        noteOffs.push_back(0x78B0u + channel);
        noteOffs.push_back(0x7BB0u + channel);
    }
    return noteOffs;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class JackPeerTest : public ::testing::Test {
protected:
    // These tests check what arrives, not when: the long period loses nothing under load.
    JackTestServer server{1024};
    // Our clients' name, unique to this test process (see ClientName).
    const std::string client = UniqueJackName("Brimolet");
    BuiltInSynthOptions Options(std::vector<std::string> drivers = {"jack"}) const {
        BuiltInSynthOptions options;
        options.AudioDrivers = std::move(drivers);
        options.ClientName = client;
        return options;
    }
};

}  // namespace

TEST_F(JackPeerTest, JackPortsFollowTheBuiltInSynthesizerAndEachNumberOpensItsPort) {
    JackMidiRecorder first(UniqueJackName("first")), second(UniqueJackName("second"));
    MidiDevices devices = ListedDevices({first.PortName(), second.PortName()}, Options());
    ASSERT_FALSE(devices.Names().empty());
    EXPECT_EQ(devices.Names()[0], BuiltInSynthName);
    const int firstNumber = devices.Find(first.PortName());
    const int secondNumber = devices.Find(second.PortName());
    ASSERT_GT(firstNumber, 0) << first.PortName() << " is not listed";
    ASSERT_GT(secondNumber, 0) << second.PortName() << " is not listed";

    struct Case {
        int device;
        JackMidiRecorder* recorder;
        std::uint32_t message;
    };
    const Case cases[] = {{firstNumber, &first, 0x00403C90}, {secondNumber, &second, 0x00404091}};
    for (const auto& c : cases) {
        auto result = devices.Open(c.device);
        ASSERT_EQ(result.Code, MidiResult::Ok) << result.Description;
        result.Output->Send(c.message);
        EXPECT_EQ(c.recorder->WaitFor(1), std::vector<std::uint32_t>{c.message});
        result.Output->ResetAndClose();
    }
    // Each got its note-on, then at the reset its note-off and the 32 controller resets.
    EXPECT_EQ(first.WaitFor(2 + 32), ResetMessages({0x00403C90, 0x3C80}));
    EXPECT_EQ(second.WaitFor(2 + 32), ResetMessages({0x00404091, 0x4081}));
}

TEST_F(JackPeerTest, ProgramChangesThenNotesArriveInOrderAndResetReachesThePort) {
    JackMidiRecorder recorder(UniqueJackName("recorder"));
    MidiDevices devices = ListedDevices({recorder.PortName()}, Options());
    auto result = devices.Open(devices.Find(recorder.PortName()));
    ASSERT_EQ(result.Code, MidiResult::Ok) << result.Description;

    std::vector<std::uint32_t> expected;
    for (int channel = 0; channel <= 8; ++channel) {
        result.Output->ProgramChange(channel, 19);
        expected.push_back(0x13C0u + static_cast<std::uint32_t>(channel));
    }
    // Left sounding at the stop: key 0x43 on channel 0, keys 0x40 and 0x48 on channel 1.
    const std::vector<std::uint32_t> notes = {0x00503C90, 0x00504091, 0x00003C80, 0x00504390, 0x00504891, 0x00004890};
    for (auto message : notes) {
        result.Output->Send(message);
        expected.push_back(message);
        std::this_thread::sleep_for(2ms);
    }
    // Unlike the ALSA sequencer, JACK hands on whatever bytes it gets: a
    // stored data byte above 127 goes out unchanged.
    result.Output->Send(0x00C83C82);
    expected.push_back(0x00C83C82);
    EXPECT_EQ(recorder.WaitFor(expected.size()), expected);

    result.Output->ResetAndClose();
    const auto reset = ResetMessages({0x4380, 0x4081, 0x4881});
    expected.insert(expected.end(), reset.begin(), reset.end());
    EXPECT_EQ(recorder.WaitFor(expected.size()), expected);
}

// The watch starts on a thread of its own: it says once when it is up (a
// port may have come or gone since the caller listed them), then at each
// port that comes or goes.
TEST_F(JackPeerTest, ThePortWatchTellsWhenItIsUpThenEachPortThatComesOrGoes) {
    JackMidiBackend backend(client);
    std::atomic<int> told{0};
    backend.WatchPorts([&told] { ++told; });
    ASSERT_TRUE(WaitUntil([&] { return told.load() >= 1; })) << "the watch never said it was up";
    const int up = told.load();
    auto recorder = std::make_unique<JackMidiRecorder>(UniqueJackName("comes"));
    ASSERT_TRUE(WaitUntil([&] { return told.load() > up; })) << "a port that came was not told";
    std::this_thread::sleep_for(100ms);  // what else its start tells
    const int came = told.load();
    recorder.reset();
    ASSERT_TRUE(WaitUntil([&] { return told.load() > came; })) << "a port that went was not told";
    // No longer watched: a port that comes is not told.
    backend.WatchPorts({});
    const int unwatched = told.load();
    JackMidiRecorder later(UniqueJackName("later"));
    EXPECT_FALSE(WaitUntil([&] { return told.load() > unwatched; }, 300ms)) << "told after the watch ended";
}

TEST_F(JackPeerTest, PortThatDisappearsMidSongFailsTheNextOpenClearlyAndComesBack) {
    const std::string dumpClient = UniqueJackName("dump");
    const std::string port = dumpClient + ":input";
    const pid_t dump = Spawn({"jack_midi_dump", dumpClient});
    ASSERT_TRUE(WaitUntil([&] {
        const auto ports = server.Ports();
        return std::find(ports.begin(), ports.end(), port) != ports.end();
    })) << "jack_midi_dump did not come up";

    MidiDevices devices = ListedDevices({port}, Options());
    const int device = devices.Find(port);
    ASSERT_GT(device, 0);
    auto playing = devices.Open(device);
    ASSERT_EQ(playing.Code, MidiResult::Ok) << playing.Description;
    std::atomic<int> told{0};
    playing.Output->SetLostHandler([&] { ++told; });
    playing.Output->ProgramChange(0, 0);
    playing.Output->Send(0x00503C90);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(playing.Output->LostReason(), "");

    KillAndWait(dump, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] {
        const auto ports = server.Ports();
        return std::find(ports.begin(), ports.end(), port) == ports.end();
    })) << "the killed client's port stayed";
    EXPECT_TRUE(WaitUntil([&] { return told > 0; })) << "the output did not tell that its port went away";
    EXPECT_EQ(playing.Output->LostReason(), "The MIDI device " + port + " has gone away: its port was disconnected");
    // The song goes on into nothing, then stops.
    playing.Output->Send(0x00003C80);
    playing.Output->Send(0x00504090);
    playing.Output->ResetAndClose();

    auto failed = devices.Open(device);
    EXPECT_EQ(failed.Code, MidiResult::PortNotOpened);
    EXPECT_EQ(failed.Output, nullptr);
    EXPECT_EQ(failed.Description, "The MIDI port could not be opened: " + port + " (the port is no longer there)");
    EXPECT_EQ(MidiErrorText(failed.Code, devices.Description(failed.Code)),
              "MIDI error. Code 3; Descr: " + failed.Description);

    // A client of the same name brings the port back under the same number.
    JackMidiRecorder recorder(dumpClient);
    ASSERT_EQ(recorder.PortName(), port);
    auto again = devices.Open(device);
    ASSERT_EQ(again.Code, MidiResult::Ok) << again.Description;
    again.Output->Send(0x00404591);
    EXPECT_EQ(recorder.WaitFor(1), std::vector<std::uint32_t>{0x00404591});
}

TEST_F(JackPeerTest, ServerThatStopsMidSongFailsTheNextOpenAndANewServerIsUsed) {
    const std::string recorderName = UniqueJackName("recorder");
    std::optional<JackMidiRecorder> first(std::in_place, recorderName);
    // The server started later outlives our client of it: a client closed
    // after its server stopped, before libjack told it so, hung in
    // jack_client_close.
    std::optional<JackTestServer> restarted;
    MidiDevices devices = ListedDevices({first->PortName()}, Options());
    const int device = devices.Find(first->PortName());
    ASSERT_GT(device, 0);
    auto playing = devices.Open(device);
    ASSERT_EQ(playing.Code, MidiResult::Ok) << playing.Description;
    std::atomic<int> told{0};
    playing.Output->SetLostHandler([&] { ++told; });
    playing.Output->Send(0x00403C90);
    EXPECT_EQ(first->WaitFor(1).size(), 1u);

    server.Stop();
    EXPECT_TRUE(WaitUntil([&] { return told > 0; })) << "the output did not tell that its server stopped";
    EXPECT_EQ(playing.Output->LostReason(),
              "The MIDI device " + first->PortName() + " has gone away: the JACK server has stopped");
    playing.Output->Send(0x00003C80);
    const auto stop = std::chrono::steady_clock::now();
    playing.Output->ResetAndClose();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 500ms) << "the close waited for a stopped server";
    playing.Output.reset();
    first.reset();

    auto failed = devices.Open(device);
    EXPECT_EQ(failed.Code, MidiResult::PortNotOpened);
    EXPECT_EQ(failed.Description,
              "The MIDI port could not be opened: " + recorderName + ":input (no JACK server is running)");

    restarted.emplace(1024);
    JackMidiRecorder recorder(recorderName);
    auto again = devices.Open(device);
    ASSERT_EQ(again.Code, MidiResult::Ok) << again.Description;
    again.Output->Send(0x00404591);
    EXPECT_EQ(recorder.WaitFor(1), std::vector<std::uint32_t>{0x00404591});
}

// Device 0 renders each message at the frame of its due moment, not at the
// start of the next block: notes handed over together, due at uneven
// moments, sound that far apart in the stream, to FluidSynth's own block of
// 64 frames (1.3 ms), though JACK asks for 1024 frames (21 ms) at a time.
TEST_F(JackPeerTest, BuiltInSynthesizerSoundsEachNoteAtTheFrameOfItsMoment) {
    BuiltInSynthOptions options = Options();
    options.SoundFontPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(options)});
    auto result = devices.Open(0);
    ASSERT_EQ(result.Code, MidiResult::Ok) << result.Description;
    ASSERT_GT(result.Output->LeadMs(), 0.0) << "device 0 on JACK wants its messages ahead";
    std::vector<std::string> synthPorts;
    for (const auto& port : server.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
        if (port.rfind(client + ":", 0) == 0) synthPorts.push_back(port);
    ASSERT_FALSE(synthPorts.empty());
    JackAudioRecorder listener(UniqueJackName("listener"));
    ASSERT_TRUE(listener.ListenTo(synthPorts.front()));
    std::this_thread::sleep_for(100ms);

    result.Output->ProgramChange(0, 115);  // a wood block: each onset stands clear
    const double start = SteadyClock().NowMs() + 200;
    const double offsets[] = {0.0, 161.3, 337.9, 501.1, 690.6};
    for (double offset : offsets) {
        result.Output->Send(0x00643C90, start + offset);
        result.Output->Send(0x00003C80, start + offset + 20);
    }
    std::this_thread::sleep_for(1300ms);
    const std::vector<float> heard = listener.Take();
    result.Output->ResetAndClose();

    // Onsets: the first rise above a tenth of the peak after 30 ms below a
    // fortieth of it.
    float peak = 0;
    for (float sample : heard) peak = std::max(peak, std::abs(sample));
    ASSERT_GT(peak, 0.01f) << "nothing heard";
    std::vector<double> onsets;
    std::size_t quiet = 0;
    bool armed = false;
    const double rate = listener.SampleRate();
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const float level = std::abs(heard[i]);
        quiet = level < peak / 40 ? quiet + 1 : 0;
        if (quiet >= static_cast<std::size_t>(0.03 * rate)) armed = true;
        if (armed && level > peak / 10) {
            onsets.push_back(static_cast<double>(i) * 1000 / rate);
            armed = false;
        }
    }
    ASSERT_EQ(onsets.size(), std::size(offsets));
    for (std::size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[0], offsets[i], 64 * 1000 / rate + 0.1) << "note " << i;
}

TEST_F(JackPeerTest, BuiltInSynthesizerPlaysThroughJackAtThePitchOfTheNote) {
    struct Case {
        std::vector<std::string> drivers;
        int key;
    };
    const Case cases[] = {{{"jack"}, 69}, {{"no-such-driver", "jack", "sdl2"}, 72}};
    for (const auto& c : cases) {
        BuiltInSynthOptions options = Options(c.drivers);
        options.SoundFontPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
        MidiDevices devices({std::make_shared<BuiltInSynthBackend>(options)});
        auto result = devices.Open(-1);
        ASSERT_EQ(result.Code, MidiResult::Ok) << result.Description;
        EXPECT_EQ(dynamic_cast<FluidSynthOutput&>(*result.Output).AudioDriverName(), "jack");

        std::vector<std::string> synthPorts, connected;
        for (const auto& port : server.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
            if (port.rfind(client + ":", 0) == 0) synthPorts.push_back(port);
        for (const auto& port : synthPorts)
            for (const auto& to : server.Connections(port)) connected.push_back(to);
        std::sort(connected.begin(), connected.end());
        EXPECT_EQ(connected, (std::vector<std::string>{"system:playback_1", "system:playback_2"}));

        // What the synthesizer hands to JACK, heard beside the playback ports.
        ASSERT_FALSE(synthPorts.empty());
        JackAudioRecorder listener(UniqueJackName("listener"));
        ASSERT_TRUE(listener.ListenTo(synthPorts.front()));
        result.Output->ProgramChange(0, 0);
        result.Output->Send(0x00640090u | (std::uint32_t(c.key) << 8));
        std::this_thread::sleep_for(600ms);
        auto heard = listener.Take();
        ASSERT_GT(heard.size(), static_cast<std::size_t>(0.4 * listener.SampleRate()));
        heard.erase(heard.begin(), heard.end() - static_cast<std::ptrdiff_t>(0.35 * listener.SampleRate()));
        EXPECT_GT(Rms(heard), 0.001) << "nothing heard";
        const double expected = KeyFrequency(c.key);
        EXPECT_NEAR(DominantFrequency(heard, listener.SampleRate()), expected, expected * 0.015) << c.key;

        result.Output->ResetAndClose();
        EXPECT_TRUE(WaitUntil([&] {
            const auto ports = server.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            return std::none_of(ports.begin(), ports.end(),
                                [&](const std::string& p) { return p.rfind(client + ":", 0) == 0; });
        })) << "the synthesizer's JACK ports stayed after close";
    }
}

namespace {

// Steady-clock milliseconds less JACK's clock, read side by side.
double SteadyMinusJackMs() {
    const double before =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const double jack = static_cast<double>(jack_get_time()) / 1000.0;
    const double after =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return (before + after) / 2 - jack;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The short period of a desktop setting: 256 frames, 5.3 ms.
class JackTimingTest : public ::testing::Test {
protected:
    JackTestServer server;
    const std::string client = UniqueJackName("Brimolet");
    MidiOpenResult OpenPort(const std::string& port) {
        JackMidiBackend backend(client);
        return backend.Open(port);
    }
};

}  // namespace

// Handed over early, each message lands at the frame of its due moment on
// JACK's clock, in whatever cycle that falls: within a frame (21 us at
// 48 kHz), not at the start of the next cycle.
TEST_F(JackTimingTest, MessagesLandAtTheFrameOfTheirDueMoment) {
    JackMidiRecorder recorder(UniqueJackName("recorder"));
    auto opened = OpenPort(recorder.PortName());
    ASSERT_EQ(opened.Code, MidiResult::Ok) << opened.Description;
    MidiOutput& output = *opened.Output;

    // Due long ago: goes out at once rather than never.
    const double late = NowMs();
    output.Send(0x00004080, late - 50);
    const double start = NowMs() + 100;
    // Within one cycle, across cycles, two at one moment, far ahead.
    const double offsets[] = {0.0, 0.5, 1.37, 7.3, 7.3, 13.01, 40.2, 181.9};
    std::vector<std::uint32_t> sent;
    for (std::size_t i = 0; i < std::size(offsets); ++i) {
        sent.push_back(0x00403C90u + (static_cast<std::uint32_t>(i) << 8));
        output.Send(sent.back(), start + offsets[i]);
    }
    auto arrivals = recorder.Arrivals();
    for (int i = 0; i < 500 && arrivals.size() < sent.size() + 1; ++i) {
        std::this_thread::sleep_for(2ms);
        arrivals = recorder.Arrivals();
    }
    ASSERT_EQ(arrivals.size(), sent.size() + 1);
    const double shift = SteadyMinusJackMs();
    EXPECT_EQ(arrivals[0].Message, 0x00004080u);
    EXPECT_LT(arrivals[0].JackUs / 1000 + shift - late, 3 * 256 / 48.0) << "the late message waited";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(arrivals[i + 1].Message, sent[i]);
        EXPECT_NEAR(arrivals[i + 1].JackUs / 1000 + shift, start + offsets[i], 0.03) << "message " << i;
    }
}

// A timer whose expiries the test runs itself, as late as it likes.
struct HandTimer final : PlaybackTimer {
    double dueMs = -1;  // the moment armed for; -1: not armed
    const MonotonicClock& clock;
    explicit HandTimer(const MonotonicClock& c) : clock(c) {}
    void Arm(int, std::uint32_t intervalMs) override { dueMs = clock.NowMs() + intervalMs; }
    void Cancel() override { dueMs = -1; }
};

struct PassView final : PlaybackView {
    bool restarted = false;
    bool IsTrackPlayed(int) const override { return true; }
    void EventFired(const NoteEvent&) override {}
    void PassRestarted() override { restarted = true; }
};

// The player hands every batch over its lead ahead, the first one too: a
// playing thread that runs late by more than two periods (10.7 ms), as a
// busy machine makes it, still gets each message to the frame of its moment.
// How late each handover really came is measured, and only those that came
// at least two periods before their moment are held to their frame: a
// machine busier still may make this thread later than the lead. Such a
// machine leaves fewer handovers of a pass to judge, so passes are played
// until half a pass's messages have been judged late and yet in time.
TEST_F(JackTimingTest, APlayingThreadRunningLateStillPlacesEveryMessageAtItsFrame) {
    auto store = fixture::EmptyStore();
    for (int i = 0; i < 8; ++i) fixture::Append(*store, 0, 37.5, {.key = 60 + i});
    fixture::Append(*store, 1, 100.0, {.key = 48});
    fixture::Append(*store, 1, 200.0, {.key = 50});
    const std::vector<TimedMessage> expected = MessagesOfOnePass(*store, [](int) { return true; });
    constexpr double LateMs = 12.0;
    constexpr double PeriodMs = 256 / 48.0;
    constexpr int MostPasses = 20;
    std::size_t placedLate = 0;
    int passes = 0;
    while (placedLate < expected.size() / 2 && passes < MostPasses) {
        ++passes;
        JackMidiRecorder recorder(UniqueJackName("recorder"));
        auto opened = OpenPort(recorder.PortName());
        ASSERT_EQ(opened.Code, MidiResult::Ok) << opened.Description;
        const double leadMs = opened.Output->LeadMs();

        SteadyClock clock;
        HandTimer timer(clock);
        PassView view;
        Player player(*store, timer, clock, view);
        ASSERT_TRUE(player.Start(std::move(opened.Output), 0));
        const double passStart = player.Timeline().PassStartMs();
        std::vector<std::pair<double, double>> expiries;  // armed for, run at
        while (!view.restarted) {
            ASSERT_GE(timer.dueMs, 0.0) << "nothing armed";
            while (clock.NowMs() < timer.dueMs + LateMs) std::this_thread::sleep_for(200us);
            expiries.emplace_back(timer.dueMs, clock.NowMs());
            ASSERT_TRUE(player.Expire());
        }
        player.Stop();

        const auto arrivals = recorder.Arrivals();
        ASSERT_GE(arrivals.size(), 9 + expected.size());
        const double shift = SteadyMinusJackMs();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(arrivals[9 + i].Message, expected[i].Message) << "pass " << passes << ", message " << i;
            const double due = passStart + expected[i].TimeMs;
            // The expiry armed for its handover: at the lead (to the millisecond),
            // or at once when that moment had passed.
            const auto handover = std::find_if(expiries.begin(), expiries.end(),
                                               [&](const auto& e) { return e.first >= due - leadMs - 0.6; });
            ASSERT_NE(handover, expiries.end()) << "message " << i << " was not handed over its lead early";
            // Later than two periods ahead, this thread came later than the lead allows.
            if (due - handover->second < 2 * PeriodMs) continue;
            EXPECT_NEAR(arrivals[9 + i].JackUs / 1000 + shift, due, 0.03) << "pass " << passes << ", message " << i;
            if (handover->second - handover->first > 2 * PeriodMs) ++placedLate;  // and yet placed
        }
    }
    std::printf("%zu handovers late and yet in time in %d passes\n", placedLate, passes);
    EXPECT_GE(placedLate, expected.size() / 2)
        << "too few handovers more than two periods late and yet in time in " << MostPasses << " passes";
}

// A stop, or a silence while playing on, drops what still waits for its
// moment, and the reset turns off only the notes that went out.
TEST_F(JackTimingTest, SilenceDropsWhatIsStillWaitingAndEndsWhatSounded) {
    for (const bool close : {true, false}) {
        JackMidiRecorder recorder(UniqueJackName("recorder"));
        auto opened = OpenPort(recorder.PortName());
        ASSERT_EQ(opened.Code, MidiResult::Ok) << opened.Description;
        const double now = NowMs();
        opened.Output->Send(0x00403C90, now);
        opened.Output->Send(0x00404091, now + 2);
        EXPECT_EQ(recorder.WaitFor(2).size(), 2u);
        opened.Output->Send(0x00004091, now + 3000);  // ends the second note, but too late
        opened.Output->Send(0x00404592, now + 3000);
        auto expected = ResetMessages({0x00403C90, 0x00404091, 0x3C80, 0x4081});
        if (close) {
            opened.Output->ResetAndClose();
        } else {
            opened.Output->Silence();
            opened.Output->Send(0x00404893, NowMs());  // playing on
            expected.push_back(0x00404893);
        }
        EXPECT_EQ(recorder.WaitFor(expected.size(), 1s), expected) << (close ? "closed" : "played on");
    }
}

// At launch the stored port is readied while the window is built: the open
// then takes the live connection; a preparation no open takes is released.
TEST_F(JackTimingTest, PreparedPortIsConnectedAheadAndAnUntakenPreparationIsReleased) {
    JackMidiRecorder a(UniqueJackName("a")), b(UniqueJackName("b"));
    JackMidiBackend backend(client);
    backend.Prepare(a.PortName());
    EXPECT_EQ(server.Connections(a.PortName()).size(), 1u) << "not connected ahead";
    auto opened = backend.Open(a.PortName());
    ASSERT_EQ(opened.Code, MidiResult::Ok) << opened.Description;
    opened.Output->Send(0x00403C90);
    EXPECT_EQ(a.WaitFor(1), std::vector<std::uint32_t>{0x00403C90});
    opened.Output->ResetAndClose();
    EXPECT_TRUE(server.Connections(a.PortName()).empty());

    backend.Prepare(a.PortName());
    backend.Unprepare();
    EXPECT_TRUE(server.Connections(a.PortName()).empty()) << "an untaken preparation stayed";

    backend.Prepare(a.PortName());
    auto other = backend.Open(b.PortName());
    ASSERT_EQ(other.Code, MidiResult::Ok) << other.Description;
    other.Output->Send(0x00404091);
    EXPECT_EQ(b.WaitFor(1), std::vector<std::uint32_t>{0x00404091});
    EXPECT_TRUE(server.Connections(a.PortName()).empty()) << "the port prepared first is still connected";
}

// A stopped output runs no JACK cycles: the process, with the device
// listed and its client kept, then uses next to no CPU.
TEST_F(JackTimingTest, ClosedOutputLeavesTheProcessIdle) {
    const std::string dumpClient = UniqueJackName("dump");
    const pid_t dump = Spawn({"jack_midi_dump", dumpClient});
    ASSERT_TRUE(WaitUntil([&] {
        const auto ports = server.Ports();
        return std::find(ports.begin(), ports.end(), dumpClient + ":input") != ports.end();
    }));
    JackMidiBackend backend(client);
    ASSERT_FALSE(backend.PortNames().empty());
    auto opened = backend.Open(dumpClient + ":input");
    ASSERT_EQ(opened.Code, MidiResult::Ok) << opened.Description;
    opened.Output->Send(0x00403C90);
    const double playingFrom = CpuMs();
    std::this_thread::sleep_for(1s);
    const double playing = CpuMs() - playingFrom;
    opened.Output->ResetAndClose();
    const double stoppedFrom = CpuMs();
    std::this_thread::sleep_for(1s);
    const double stopped = CpuMs() - stoppedFrom;
    std::printf("CPU per second: %.2f ms playing, %.2f ms stopped\n", playing, stopped);
    EXPECT_LT(stopped, 1.0);
    KillAndWait(dump, SIGTERM);
}

// Without its server (here JACK with a name no server has, and the ALSA
// sequencer where /dev/snd/seq is missing) a MIDI system lists no ports and
// the list goes on without it.
TEST(MidiSystemWithoutServerTest, ListsNoPortsAndItsOpenSaysWhy) {
    UseJackServer(UniqueJackName("absent"));
    struct Case {
        std::shared_ptr<MidiBackend> backend;
        const char* name;
        bool present;
    };
    const Case cases[] = {
        {std::make_shared<JackMidiBackend>(UniqueJackName("Brimolet")), "JACK", true},
        {std::make_shared<AlsaSequencerBackend>(UniqueJackName("Brimolet")), "ALSA",
         !std::filesystem::exists("/dev/snd/seq")},
    };
    for (const auto& c : cases) {
        if (!c.present) {
            std::printf("this machine has an ALSA sequencer: its absence is not tried\n");
            continue;
        }
        EXPECT_TRUE(c.backend->PortNames().empty()) << c.name;
        auto result = c.backend->Open("some:port");
        EXPECT_EQ(result.Code, MidiResult::PortNotOpened) << c.name;
        EXPECT_EQ(result.Output, nullptr);
        EXPECT_EQ(result.Description.rfind("The MIDI port could not be opened: some:port (", 0), 0u)
            << result.Description;
        // Nothing of the library's internals ("JackShmReadWritePtr::...").
        EXPECT_EQ(result.Description.find("::"), std::string::npos) << result.Description;
    }
    MidiDevices devices = SystemMidiDevices(BuiltInSynthOptions{{}, {}, UniqueJackName("Brimolet")});
    ASSERT_FALSE(devices.Names().empty());
    EXPECT_EQ(devices.Names()[0], BuiltInSynthName);
}
