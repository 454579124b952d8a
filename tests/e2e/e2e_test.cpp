// The real brimolet on a private X display, playing into a JACK MIDI
// recorder on a private JACK server.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/ListedDevices.h"
#include "e2e/XDisplay.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/timeline/OnePass.h"
#include "score/ScoreColumns.h"
#include "song/SongLoader.h"
#include "playback/support/JackMidiRecorder.h"
#include "playback/support/JackTestServer.h"

namespace brimolet::test {
namespace {

using Clock = std::chrono::steady_clock;


// The example the program plays; what it must send comes from the reader
// and the timeline run here on the same file.
constexpr char ExampleSong[] = BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng";
constexpr int Volume = 80;
constexpr int Instrument = 5;

std::vector<TimedMessage> ExpectedPass() {
    return MessagesOfOnePass(LoadSong(ExampleSong, Volume), [](int) { return true; });
}

struct Arrival {
    std::uint32_t message;
    double ms;  // its frame's moment on JACK's clock, from the first message's
};

// Waits until `count` messages have arrived (or the time is up); each with
// the moment of its frame, not of its reading, so a busy machine moves
// nothing but the wait.
std::vector<Arrival> Collect(JackMidiRecorder& recorder, std::size_t count, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<JackMidiRecorder::Arrival> got = recorder.Arrivals();
    while (got.size() < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = recorder.Arrivals();
    }
    std::vector<Arrival> arrivals;
    for (const auto& a : got) arrivals.push_back({a.Message, (a.JackUs - got.front().JackUs) / 1000.0});
    return arrivals;
}

// Each message is placed at the frame of its moment (a frame is 21 us);
// the bound leaves room for a playing thread that a loaded machine makes
// later than the lead, nothing for a late first batch or a period's step.
constexpr double PlacementMs = 1.0;

// Settings in a home of the test's own, and the environment that puts the
// program's window on `x` with them.
void UsePrivateHome(const QTemporaryDir& home, const PrivateXDisplay& x, const QString& options) {
    ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(), options.toStdString()));
    UsePrivateDesktop(x, home.path().toStdString());
}

// The settings of the tests that check what the program sends.
QString PlayingOptions(int device) {
    return QStringLiteral("DeviceID=%1\nInstrument=%2\nVolume=%3\n").arg(device).arg(Instrument).arg(Volume);
}

int RedPixels(const QImage& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() >= 180 && c.green() <= 90 && c.blue() <= 90) ++red;
        }
    return red;
}

TEST(EndToEnd, PlaysIntoJackShowsRedNotesStopsAndKeepsItsSettings) {
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("e2e-recorder"));

    const int device = ListedDevice(recorder.PortName());
    ASSERT_GE(device, 0) << "the recorder's port " << recorder.PortName() << " is not listed";
    QTemporaryDir home;
    UsePrivateHome(home, x, PlayingOptions(device));
    if (HasFatalFailure()) return;
    const std::vector<TimedMessage> expected = ExpectedPass();
    ASSERT_GT(expected.size(), 40u);
    Child program({BRIMOLET_EXE, ExampleSong});

    // Nine program changes, then the song's messages in order and in time:
    // the first 40, a few seconds of music.
    const std::size_t notes = 40;
    const std::vector<Arrival> arrivals = Collect(recorder, 9 + notes, std::chrono::seconds(20));
    ASSERT_GE(arrivals.size(), 9 + notes) << "too few messages arrived";
    for (std::uint32_t c = 0; c < 9; ++c) EXPECT_EQ(arrivals[c].message & 0xFFFF, 0xC0u + c + (Instrument << 8)) << c;
    const double start = arrivals[9].ms - expected[0].TimeMs;
    for (std::size_t i = 0; i < notes; ++i) {
        const Arrival& got = arrivals[9 + i];
        EXPECT_EQ(got.message & 0xFFFFFF, expected[i].Message & 0xFFFFFF) << "message " << i;
        EXPECT_NEAR(got.ms - start, expected[i].TimeMs, PlacementMs) << "message " << i;
    }

    // While playing, the sounding note is red on the score.
    const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
    ASSERT_NE(window, 0u) << "the window was not shown";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage playing = x.Screenshot(home.filePath("playing.png").toStdString());
    EXPECT_GT(RedPixels(playing), 20);

    // Space stops: no red left.
    x.SendKey(window, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t afterStop = recorder.Messages().size();
    const QImage stopped = x.Screenshot(home.filePath("stopped.png").toStdString());
    EXPECT_EQ(RedPixels(stopped), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(recorder.Messages().size(), afterStop) << "messages still arrive after Stop";

    // Escape ends the program, which writes its three settings.
    x.SendKey(window, XK_Escape);
    int status = 0;
    const bool ended = program.WaitForExit(status, std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "Escape did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QSettings written(home.filePath("Brimolet/Brimolet.ini"), QSettings::IniFormat);
    EXPECT_EQ(written.value("Options/DeviceID").toString(), QString::number(device));
    EXPECT_EQ(written.value("Options/Instrument").toString(), QString::number(Instrument));
    EXPECT_EQ(written.value("Options/Volume").toString(), QString::number(Volume));
}

// A capture client killed mid-song: playback stops with an error box, and
// once a client of that name is back, Space plays into it again.
TEST(EndToEnd, PortThatGoesAwayMidSongStopsWithABoxAndPlaysAgainWhenBack) {
    JackTestServer jack;
    PrivateXDisplay x;
    const std::string dumpClient = UniqueJackName("e2e-dump");
    const std::string port = dumpClient + ":input";
    Child dump({"jack_midi_dump", dumpClient});
    for (int i = 0; i < 500; ++i) {
        const auto ports = jack.Ports();
        if (std::find(ports.begin(), ports.end(), port) != ports.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int device = ListedDevice(port);
    ASSERT_GE(device, 0) << port << " is not listed";
    QTemporaryDir home;
    UsePrivateHome(home, x, QStringLiteral("DeviceID=%1\n").arg(device));
    if (HasFatalFailure()) return;
    Child program({BRIMOLET_EXE, ExampleSong});
    const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
    ASSERT_NE(window, 0u) << "the window was not shown";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(x.FindWindow("Error"), 0u) << "an error box before the port went";

    dump.Kill(SIGKILL);
    const unsigned long box = x.WaitForWindow("Error");
    ASSERT_NE(box, 0u) << "no error box after the port went away";
    x.SendKey(box, XK_Return);

    JackMidiRecorder back(dumpClient);
    ASSERT_EQ(back.PortName(), port);
    x.SendKey(window, XK_space);
    const auto arrived = back.WaitFor(9 + 4, std::chrono::seconds(5));
    EXPECT_GE(arrived.size(), 9u + 4) << "the next Start did not play into the port that came back";
    EXPECT_EQ(x.FindWindow("Error"), 0u);

    x.SendKey(window, XK_Escape);
    int status = 0;
    const bool ended = program.WaitForExit(status, std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "Escape did not end the program";
}

// What playback sends from time fromMs of the pass on: first a note-on for
// each note begun before it that still sounds there (chased, in channel
// order), then the messages at or after it, without the note-offs of notes
// that ended right there unheard.
std::vector<TimedMessage> PassFrom(const std::vector<TimedMessage>& pass, double fromMs) {
    auto note = [](std::uint32_t m) { return (m & 0x0F) << 8 | ((m >> 8) & 0x7F); };  // channel, key
    auto isOn = [](std::uint32_t m) { return (m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0; };
    std::map<std::uint32_t, std::uint32_t> sounding;  // note -> its note-on
    for (const TimedMessage& m : pass) {
        if (m.TimeMs >= fromMs) break;
        if (isOn(m.Message)) sounding[note(m.Message)] = m.Message;
        else sounding.erase(note(m.Message));
    }
    std::set<std::uint32_t> endedThere;
    for (const TimedMessage& m : pass)
        if (m.TimeMs == fromMs && !isOn(m.Message) && sounding.erase(note(m.Message)))
            endedThere.insert(note(m.Message));
    std::vector<TimedMessage> from;
    for (const auto& [n, on] : sounding) from.push_back({fromMs, on});
    for (const TimedMessage& m : pass)
        if (m.TimeMs >= fromMs && (isOn(m.Message) || !endedThere.erase(note(m.Message)))) from.push_back(m);
    return from;
}

// The record a click at x picks: the latest note or rest of any track whose
// column is at or left of x, read from the store by a plain walk.
double PickedTime(const TrackStore& store, int x) {
    double time = -1.0;
    for (const Track& track : store.Tracks)
        for (int i = 0; i < track.EventCount(); i += 2)
            if (ColumnOfTime(track.Events[i].StartTime) <= x) time = std::max(time, track.Events[i].StartTime);
    return time;
}

bool IsAllNotesOff(std::uint32_t m, std::uint32_t channel) { return (m & 0xFFFF) == ((123u << 8) | (0xB0 + channel)); }

// The note messages of `arrivals` from index `from`, with times relative to
// the first of them.
std::vector<Arrival> NotesFrom(const std::vector<Arrival>& arrivals, std::size_t from) {
    std::vector<Arrival> notes;
    for (std::size_t i = from; i < arrivals.size(); ++i)
        if ((arrivals[i].message & 0xE0) == 0x80) notes.push_back(arrivals[i]);
    const double origin = notes.empty() ? 0.0 : notes.front().ms;
    for (Arrival& a : notes) a.ms -= origin;
    return notes;
}

TEST(EndToEnd, AClickOnTheScorePlaysOnFromItsColumnAndStartBeginsThereAfterwards) {
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("e2e-click"));
    const int device = ListedDevice(recorder.PortName());
    ASSERT_GE(device, 0) << "the recorder's port " << recorder.PortName() << " is not listed";
    QTemporaryDir home;
    UsePrivateHome(home, x, PlayingOptions(device));
    if (HasFatalFailure()) return;

    const auto store = std::make_unique<Song>(LoadSong(ExampleSong, Volume));
    const std::vector<TimedMessage> pass = MessagesOfOnePass(*store, [](int) { return true; });
    // The third quarter of the melody (X 260), clicked once playback has
    // passed it and before the view pages.
    constexpr int ClickX = 263;
    const double clicked = PickedTime(*store, ClickX);
    ASSERT_EQ(clicked, 540.0);
    const std::vector<TimedMessage> expected = PassFrom(pass, clicked);
    ASSERT_GT(expected.size(), 12u);
    std::size_t playedBeforeClick = 0;
    while (pass[playedBeforeClick].TimeMs <= 1080.0) ++playedBeforeClick;

    Child program({BRIMOLET_EXE, ExampleSong});
    const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
    ASSERT_NE(window, 0u) << "the window was not shown";
    const std::vector<Arrival> early = Collect(recorder, 9 + playedBeforeClick, std::chrono::seconds(20));
    ASSERT_GE(early.size(), 9 + playedBeforeClick);
    const std::size_t atClick = recorder.Messages().size();
    // The paint box lies at (6, 103) of the window: "Melody" at (4, 88), its
    // scroll box at (2, 15) inside it.
    x.Click(window, 6 + ClickX, 103 + 150);

    // The sounding notes off, then on from the clicked column, in time.
    const std::size_t notes = 12;
    // At most one note-off per track and 32 controller messages come first.
    const std::vector<Arrival> after = Collect(recorder, atClick + 9 + 32 + notes, std::chrono::seconds(10));
    std::size_t resetEnd = atClick;
    while (resetEnd < after.size() && !IsAllNotesOff(after[resetEnd].message, 15)) ++resetEnd;
    ASSERT_LT(resetEnd, after.size()) << "no reset after the click";
    const std::vector<Arrival> resumed = NotesFrom(after, resetEnd + 1);
    ASSERT_GE(resumed.size(), notes);
    for (std::size_t i = 0; i < notes; ++i) {
        EXPECT_EQ(resumed[i].message & 0xFFFFFF, expected[i].Message & 0xFFFFFF) << "message " << i;
        EXPECT_NEAR(resumed[i].ms, expected[i].TimeMs - clicked, PlacementMs) << "message " << i;
    }

    // Stopped, then started again: the view shows the marker, a thin blue
    // line in the score, and plays from it after the nine program changes.
    x.SendKey(window, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t atStart = recorder.Messages().size();
    x.SendKey(window, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage started = x.Screenshot(home.filePath("marker.png").toStdString());
    std::vector<int> blueInColumn(static_cast<std::size_t>(started.width()));
    for (int py = 0; py < started.height(); ++py)
        for (int px = 0; px < started.width(); ++px)
            if (started.pixel(px, py) == qRgb(0, 0, 255)) ++blueInColumn[static_cast<std::size_t>(px)];
    EXPECT_GE(*std::max_element(blueInColumn.begin(), blueInColumn.end()), 300) << "no marker line";
    EXPECT_EQ(std::count_if(blueInColumn.begin(), blueInColumn.end(), [](int n) { return n > 0; }), 1)
        << "the marker is one pixel wide";

    const std::vector<Arrival> restarted = Collect(recorder, atStart + 9 + notes, std::chrono::seconds(10));
    ASSERT_GE(restarted.size(), atStart + 9 + notes);
    for (std::uint32_t c = 0; c < 9; ++c)
        EXPECT_EQ(restarted[atStart + c].message & 0xFFFF, 0xC0u + c + (Instrument << 8)) << c;
    const std::vector<Arrival> fromMarker = NotesFrom(restarted, atStart + 9);
    for (std::size_t i = 0; i < notes; ++i)
        EXPECT_EQ(fromMarker[i].message & 0xFFFFFF, expected[i].Message & 0xFFFFFF) << "message " << i;

    x.SendKey(window, XK_Escape);
    int status = 0;
    const bool ended = program.WaitForExit(status, std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "Escape did not end the program";
}

TEST(EndToEnd, WithoutASongTheDialogComesBeforeTheWindow) {
    PrivateXDisplay x;
    QTemporaryDir home;
    UsePrivateDesktop(x, home.path().toStdString());
    Child program({BRIMOLET_EXE});

    const unsigned long dialog = x.WaitForWindow("Select a file ...");
    ASSERT_NE(dialog, 0u) << "no Open dialog";
    EXPECT_EQ(x.FindWindow("Brimolet by Ostravel"), 0u) << "the window came before the dialog";
    x.SendKey(dialog, XK_Escape);

    // Cancelled: the window comes up with nothing playing; Escape ends it.
    const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
    int status = 0;
    ASSERT_NE(window, 0u) << "no window after the dialog was cancelled";
    x.SendKey(window, XK_Escape);
    const bool ended = program.WaitForExit(status, std::chrono::seconds(10));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A first run writes the defaults.
    QSettings written(home.filePath("Brimolet/Brimolet.ini"), QSettings::IniFormat);
    EXPECT_EQ(written.value("Options/DeviceID").toString(), "0");
    EXPECT_EQ(written.value("Options/Instrument").toString(), "0");
    EXPECT_EQ(written.value("Options/Volume").toString(), "50");
}

}  // namespace
}  // namespace brimolet::test
