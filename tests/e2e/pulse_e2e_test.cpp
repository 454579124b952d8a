// The desktop's sound path for device 0: the real brimolet on a private X
// display plays through the built-in synthesizer into a private PulseAudio
// server, whose null sink's monitor the test records.
#include <X11/keysym.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "e2e/PulseTestServer.h"
#include "e2e/XDisplay.h"
#include "playback/timeline/OnePass.h"
#include "playback/support/FrequencyAnalysis.h"
#include "playback/support/JackTestServer.h"
#include "song/SongLoader.h"
#include "support/Loudness.h"

namespace brimolet::test {
namespace {

constexpr double Rate = MonitorRecording::SampleRate;

struct Note {
    int key;
    double onMs, offMs;  // within one pass
};

struct Pass {
    std::vector<Note> notes;
    double lengthMs = 0;
};

// What one pass of the song sounds, from the reader and the timeline.
Pass PassOf(const std::string& song, int volume) {
    const auto store = std::make_unique<Song>(LoadSong(song, volume));
    Pass pass;
    for (const TimedMessage& m : MessagesOfOnePass(*store, [](int) { return true; })) {
        const std::uint32_t kind = m.Message & 0xF0, key = (m.Message >> 8) & 0x7F, velocity = (m.Message >> 16) & 0x7F;
        if (kind == 0x90 && velocity > 0) pass.notes.push_back({static_cast<int>(key), m.TimeMs, -1});
        if (kind == 0x80 || (kind == 0x90 && velocity == 0))
            for (Note& n : pass.notes)
                if (n.key == static_cast<int>(key) && n.offMs < 0) n.offMs = m.TimeMs;
        pass.lengthMs = std::max(pass.lengthMs, m.TimeMs);
    }
    return pass;
}

std::vector<float> Slice(const std::vector<float>& samples, double fromMs, double ms) {
    const auto from = static_cast<std::size_t>(std::max(0.0, fromMs) * Rate / 1000);
    const auto count = static_cast<std::size_t>(ms * Rate / 1000);
    if (from >= samples.size()) return {};
    return {samples.begin() + static_cast<long>(from),
            samples.begin() + static_cast<long>(std::min(samples.size(), from + count))};
}

// Milliseconds into the recording where sound first rises clearly above
// the silence of the null sink.
double OnsetMs(const std::vector<float>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.002f) return static_cast<double>(i) * 1000 / Rate;
    return -1;
}

// The mean of the channels of interleaved stereo frames, as a mono
// monitor records them.
std::vector<float> Mono(const std::vector<float>& stereo) {
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2;
    return mono;
}

std::vector<float> StereoSlice(const std::vector<float>& frames, double fromMs, double ms) {
    const auto from = 2 * static_cast<std::size_t>(std::max(0.0, fromMs) * Rate / 1000);
    const auto count = 2 * static_cast<std::size_t>(ms * Rate / 1000);
    if (from >= frames.size()) return {};
    return {frames.begin() + static_cast<long>(from),
            frames.begin() + static_cast<long>(std::min(frames.size(), from + count))};
}

// The stretches [from, to) of interleaved stereo frames between dropouts:
// runs of 16 frames or more that are silent in both channels.
std::vector<std::pair<std::size_t, std::size_t>> StretchesBetweenDropouts(const std::vector<float>& stereo) {
    constexpr std::size_t ShortestDropout = 16;
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    const std::size_t frames = stereo.size() / 2;
    std::size_t start = 0, zeros = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (stereo[2 * i] == 0.0f && stereo[2 * i + 1] == 0.0f) {
            ++zeros;
            continue;
        }
        if (zeros >= ShortestDropout) {
            stretches.emplace_back(start, i - zeros);
            start = i;
        }
        zeros = 0;
    }
    stretches.emplace_back(start, zeros >= ShortestDropout ? frames - zeros : frames);
    return stretches;
}

// WithoutDropouts for interleaved stereo frames: the stretches between
// dropouts joined.
std::vector<float> FramesWithoutDropouts(const std::vector<float>& stereo) {
    std::vector<float> kept;
    for (const auto& [from, to] : StretchesBetweenDropouts(stereo))
        kept.insert(kept.end(), stereo.begin() + static_cast<long>(2 * from), stereo.begin() + static_cast<long>(2 * to));
    return kept;
}

double Decibels(double rms) { return 20 * std::log10(std::max(rms, 1e-9)); }

// The true peak (dBTP, four times oversampled by a windowed sinc) of
// interleaved stereo frames, read within each stretch between dropouts and
// only where the interpolation's window lies wholly inside it. A dropout of
// the loaded server cuts the sound to silence in one sample: that step, or
// the join of two stretches, rings up to 1 dB above the sound on either
// side, a peak of the recording and not of what the program played.
double TruePeakBetweenDropouts(const std::vector<float>& stereo) {
    constexpr int HalfWidth = 16;  // samples each side of an interpolated point
    constexpr int Phases = 4;
    // taps[p][k]: the weight of sample i + k - HalfWidth + 1 at i + p / 4.
    std::vector<std::vector<double>> taps(Phases, std::vector<double>(2 * HalfWidth));
    for (int p = 0; p < Phases; ++p)
        for (int k = 0; k < 2 * HalfWidth; ++k) {
            const double t = static_cast<double>(p) / Phases - (k - HalfWidth + 1);
            const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * t / HalfWidth);
            taps[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = sinc * window;
        }
    double highest = 0;
    const auto measure = [&](std::size_t from, std::size_t to) {  // the frames [from, to) between dropouts
        if (to - from < 2 * HalfWidth) return;
        for (std::size_t i = from + HalfWidth - 1; i + HalfWidth < to; ++i)
            for (std::size_t c = 0; c < 2; ++c)
                for (const auto& phase : taps) {
                    double value = 0;
                    for (std::size_t k = 0; k < phase.size(); ++k)
                        value += phase[k] * stereo[2 * (i + k + 1 - HalfWidth) + c];
                    highest = std::max(highest, std::abs(value));
                }
    };
    for (const auto& [from, to] : StretchesBetweenDropouts(stereo)) measure(from, to);
    return Decibels(highest);
}


// A stretch of the recording that sounds: its 10 ms windows within 30 dB of
// the loudest one, dips shorter than 100 ms bridged.
struct Sounding {
    double fromMs, toMs, levelDb;
};

std::vector<Sounding> SoundingStretches(const std::vector<float>& samples) {
    std::vector<double> level;
    for (double t = 0; (t + 10) * Rate / 1000 <= static_cast<double>(samples.size()); t += 10)
        level.push_back(Decibels(Rms(Slice(samples, t, 10))));
    if (level.empty()) return {};
    const double threshold = *std::max_element(level.begin(), level.end()) - 30;
    std::vector<Sounding> stretches;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i] < threshold) continue;
        const double at = static_cast<double>(i) * 10;
        if (!stretches.empty() && at - stretches.back().toMs < 100) {
            stretches.back().toMs = at + 10;
            stretches.back().levelDb = std::max(stretches.back().levelDb, level[i]);
        } else {
            stretches.push_back({at, at + 10, level[i]});
        }
    }
    std::erase_if(stretches, [](const Sounding& s) { return s.toMs - s.fromMs < 50; });
    return stretches;
}

class DesktopSound : public testing::Test {
protected:
    PulseTestServer pulse;
    PrivateXDisplay x;
    QTemporaryDir home;

    void SetUp() override {
        UsePrivateDesktop(x, home.path().toStdString());
        setenv("PULSE_SERVER", pulse.Address().c_str(), 1);
    }

    std::string WriteFile(const char* name, const std::string& text) {
        QFile f(home.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return home.filePath(name).toStdString();
    }

    // Runs brimolet on the song for one pass and a little more, recorded
    // in mono or in interleaved stereo.
    std::vector<float> PlayOnePass(const std::string& song, double passMs, int channels = 1) {
        MonitorRecording recording(pulse, home.filePath("brimolet.raw").toStdString(), channels);
        const pid_t program = Spawn({BRIMOLET_EXE, song});
        const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
        EXPECT_NE(window, 0u) << "the window was not shown";
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(passMs) + 700));
        if (window) x.SendKey(window, XK_Escape);
        int status = 0;
        const bool ended = WaitForExit(program, status, std::chrono::seconds(10));
        if (!ended) KillAndWait(program, SIGKILL);
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "brimolet did not end cleanly";
        return recording.Stop();
    }
};

TEST_F(DesktopSound, DeviceZeroSoundsEachNoteAtItsPitchAndRestsAreSilent) {
    // An ocarina: close to a sine, a short release.
    ASSERT_TRUE(QDir().mkpath(home.filePath("Brimolet")));
    WriteFile("Brimolet/Brimolet.ini", "[Options]\nDeviceID=0\nInstrument=79\nVolume=100\n");
    const std::string song = WriteFile("rests.sng",
                                       "{\nName: Notes and rests\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n"
                                       "  C  2    R  2    E  2    R  2    G  2    R  2    A# 2    R  2  "
                                       "> D  2    R  2  \n");
    const Pass pass = PassOf(song, 100);
    ASSERT_EQ(pass.notes.size(), 5u);
    const std::vector<float> samples = PlayOnePass(song, pass.lengthMs);
    const std::vector<Sounding> heard = SoundingStretches(samples);
    ASSERT_GE(heard.size(), pass.notes.size()) << "fewer sounds than notes";

    const double loudest =
        std::max_element(heard.begin(), heard.end(), [](auto& a, auto& b) { return a.levelDb < b.levelDb; })->levelDb;
    for (std::size_t i = 0; i < pass.notes.size(); ++i) {
        const Note& n = pass.notes[i];
        const Sounding& s = heard[i];
        SCOPED_TRACE("key " + std::to_string(n.key) + " at " + std::to_string(n.onMs) + " ms, heard from " +
                     std::to_string(s.fromMs) + " ms");
        // At its pitch, for about as long as it is held (plus its release).
        // The median of five windows across the sound, each without the
        // server's dropouts, so that a glitch of a loaded machine's audio
        // (an underrun) does not decide it.
        const double windowMs = 8192 * 1000 / Rate;
        std::vector<double> pitches;
        for (int k = 0; k < 5; ++k) {
            const double from = s.fromMs + k * std::max(0.0, s.toMs - s.fromMs - windowMs) / 4;
            const std::vector<float> window = WithoutDropouts(Slice(samples, from, windowMs + 100));
            ASSERT_GE(window.size(), 2048u) << "the sound was mostly dropouts";
            pitches.push_back(DominantFrequency(window, Rate));
        }
        std::sort(pitches.begin(), pitches.end());
        EXPECT_NEAR(pitches[2], KeyFrequency(n.key), KeyFrequency(n.key) * 0.03)
            << "heard " << pitches[0] << " to " << pitches[4] << " Hz";
        EXPECT_GT(s.toMs - s.fromMs, 0.6 * (n.offMs - n.onMs));
        EXPECT_LT(s.toMs - s.fromMs, n.offMs - n.onMs + 300);
        // In time with the one before.
        if (i > 0) {
            EXPECT_NEAR(s.fromMs - heard[i - 1].fromMs, n.onMs - pass.notes[i - 1].onMs, 60);
        }
        // The rest after it: silent, apart from the note's release and the
        // synthesizer's reverb, which stays some 40 dB down (a note that
        // kept sounding would be within a few dB of the loudest).
        const double restEnd = i + 1 < heard.size() ? heard[i + 1].fromMs : s.toMs + 300;
        const double restMs = (i + 1 < pass.notes.size() ? pass.notes[i + 1].onMs : pass.lengthMs) - n.offMs;
        EXPECT_GT(restEnd - s.toMs, 0.5 * restMs) << "the rest is not heard as one";
        const double rest = Decibels(Rms(Slice(samples, s.toMs + 200, restEnd - s.toMs - 220)));
        EXPECT_LT(rest, loudest - 35) << "the rest sounds: " << rest << " dBFS against the loudest note's " << loudest;
    }
}

// The volume's loudness lives in the synthesizer's gain and its true-peak
// limiter: the window's device 0 and the converter's WAV export play one
// pass equally loud (EBU R128), at the default volume, where the limiter
// has something to do and at the top of the range, and live the true peak
// stays under -1 dBTP too.
TEST_F(DesktopSound, BuiltInSynthesizerLiveIsAsLoudAsTheWavExport) {
    const std::string song = BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng";
    ASSERT_TRUE(QDir().mkpath(home.filePath("Brimolet")));
    for (int volume : {50, 127, 200}) {
        SCOPED_TRACE("volume " + std::to_string(volume));
        WriteFile("Brimolet/Brimolet.ini",
                  "[Options]\nDeviceID=0\nInstrument=0\nVolume=" + std::to_string(volume) + "\n");
        const Pass pass = PassOf(song, volume);
        const std::vector<float> live = PlayOnePass(song, pass.lengthMs, 2);

        const std::string wav = home.filePath("ode.wav").toStdString();
        const pid_t convert = Spawn({BRIMOLET_CONVERT_EXE, song, "-o", wav, "--volume", std::to_string(volume)});
        int status = 0;
        ASSERT_TRUE(WaitForExit(convert, status, std::chrono::seconds(30)) && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0);
        std::vector<float> exported;
        {
            SF_INFO info{};
            SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(info.channels, 2);
            std::vector<float> frame(2);
            while (sf_readf_float(file, frame.data(), 1) == 1) exported.insert(exported.end(), frame.begin(), frame.end());
            sf_close(file);
        }
        const double liveOnset = OnsetMs(Mono(live)), exportOnset = OnsetMs(Mono(exported));
        ASSERT_GE(liveOnset, 0) << "brimolet was not heard";
        ASSERT_GE(exportOnset, 0) << "the export is silent";
        // The same stretch of music: one pass from the first sound, each
        // without runs of exact silence (a loaded server's dropouts in the
        // live one, which made it up to 6 dB quieter; the rests' silence in
        // both).
        const Loudness heard = MeasureLoudness(FramesWithoutDropouts(StereoSlice(live, liveOnset, pass.lengthMs)), 2, Rate);
        const Loudness written =
            MeasureLoudness(FramesWithoutDropouts(StereoSlice(exported, exportOnset, pass.lengthMs)), 2, Rate);
        std::cout << "one pass of ode-to-joy at volume " << volume << ": device 0 live " << heard.Lufs << " LUFS "
                  << heard.TruePeakDb << " dBTP, the WAV export " << written.Lufs << " LUFS " << written.TruePeakDb
                  << " dBTP, live minus exported " << heard.Lufs - written.Lufs << " LU\n";
        RecordProperty("live_LUFS_at_" + std::to_string(volume), std::to_string(heard.Lufs));
        RecordProperty("export_LUFS_at_" + std::to_string(volume), std::to_string(written.Lufs));
        EXPECT_NEAR(heard.Lufs, written.Lufs, 1.0);
        // The live peak between the server's dropouts; the whole
        // recording's is printed above.
        const double livePeak = TruePeakBetweenDropouts(StereoSlice(live, liveOnset, pass.lengthMs));
        const double writtenPeak = TruePeakBetweenDropouts(StereoSlice(exported, exportOnset, pass.lengthMs));
        std::cout << "live true peak between dropouts " << livePeak << " dBTP, the export's " << writtenPeak
                  << " dBTP\n";
        // Read so, the export's peak is the one its whole file has.
        EXPECT_NEAR(writtenPeak, written.TruePeakDb, 0.2);
        EXPECT_LE(livePeak, -1.0);
    }
}

}  // namespace
}  // namespace brimolet::test
