// The built-in synthesizer's PulseAudio output on a private server. An idle
// null sink holds a new stream's writes for up to 2 s, so a close soon
// after an open finds the driver's thread waiting on the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "e2e/PulseTestServer.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/builtin/SynthAudioDriver.h"
#include "playback/synth/SoundFont.h"
#include "playback/synth/SynthEngine.h"
#include "support/FrequencyAnalysis.h"

using namespace brimolet;
using namespace brimolet::test;
using namespace std::chrono_literals;

namespace {

std::string TestSoundFont() {
    return FindSoundFont({}, {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                              "/usr/share/sounds/sf2/default-GM.sf2"});
}

std::vector<float> Slice(const std::vector<float>& samples, double fromSeconds, double seconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * MonitorRecording::SampleRate);
    const auto count = static_cast<std::size_t>(seconds * MonitorRecording::SampleRate);
    if (from + count > samples.size()) return {};
    return {samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(from + count)};
}

// The pitch of a nearly pure tone as the median time between its rising
// zero crossings: a glitch of a loaded server (a dropout, a skipped period)
// spoils the few periods around it, not the median, which a spectrum of the
// whole stretch does not withstand.
double MedianCrossingFrequency(const std::vector<float>& mono, double rate) {
    std::vector<double> crossings, periods;
    for (std::size_t i = 1; i < mono.size(); ++i)
        if (mono[i - 1] < 0.0f && mono[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]));
    for (std::size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
    if (periods.empty()) return 0.0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<long>(periods.size() / 2), periods.end());
    return rate / periods[periods.size() / 2];
}

// The same measure of a note of that program as the engine renders it
// here, on an engine of its own: the reference the heard note is judged by.
double RenderedFrequency(const std::string& soundFont, int program, int key) {
    SynthEngine engine(soundFont);
    engine.Send(static_cast<std::uint32_t>(0xC0 | program << 8));
    engine.Send(static_cast<std::uint32_t>(0x90 | key << 8 | 0x64 << 16));
    std::vector<float> stereo(2 * MonitorRecording::SampleRate);
    engine.RenderFloat(stereo.data(), MonitorRecording::SampleRate);
    return MedianCrossingFrequency(Slice(LeftChannel(stereo), 0.1, 0.5), MonitorRecording::SampleRate);
}

}  // namespace

TEST(BuiltInSynthOnPulseAudio, ACloseWhileTheServerHoldsTheStreamSilencesTheEngineAndTheNextOpenPlays) {
    PulseTestServer pulse;
    ::setenv("PULSE_SERVER", pulse.Address().c_str(), 1);
    const std::string soundFont = TestSoundFont();
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{soundFont, {"pulseaudio"}})});
    const std::shared_ptr<SynthEngine> engine = BuiltInSynthEngine(soundFont);

    // An organ chord, held, closed 0.2 s after the open.
    MidiOpenResult first = devices.Open(0);
    ASSERT_EQ(first.Code, MidiResult::Ok) << first.Description;
    first.Output->ProgramChange(0, 19);
    first.Output->Send(0x00643C90);
    first.Output->Send(0x00644390);
    std::this_thread::sleep_for(200ms);
    first.Output->ResetAndClose();
    ASSERT_FALSE(FinishAudioTeardowns(0ms))
        << "no teardown is left waiting on the server: either the close waited for it or the server "
           "did not hold the stream";

    // The reset reached the engine, and the closed driver renders no more
    // of it: rendered here, no voice sounds. The chord held would measure
    // some 0.05; what is left is the reverb of the one block (12 ms) the
    // driver rendered before the server held the stream, near -76 dBFS.
    std::vector<float> stereo(2 * 4410);
    engine->RenderFloat(stereo.data(), 4410);
    EXPECT_LT(Rms(LeftChannel(stereo)), 1e-3);
    EXPECT_EQ(engine->ActiveVoices(), 0);

    // The next open plays at once, while the first still closes: an
    // ocarina's A, heard on the sink's monitor.
    MidiOpenResult second = devices.Open(0);
    ASSERT_EQ(second.Code, MidiResult::Ok) << second.Description;
    EXPECT_FALSE(FinishAudioTeardowns(0ms)) << "the first driver closed before the second opened";
    second.Output->ProgramChange(0, 79);
    second.Output->Send(0x00644590);
    const std::string raw =
        (std::filesystem::temp_directory_path() / ("brimolet-synth-pulse-" + std::to_string(::getpid()) + ".raw"))
            .string();
    std::vector<float> heard;
    {
        MonitorRecording recording(pulse, raw);
        std::this_thread::sleep_for(1500ms);
        heard = recording.Stop();
    }
    std::filesystem::remove(raw);
    second.Output->ResetAndClose();
    // Past the attack; a loaded server may leave little more than a tenth
    // of a second of sound.
    const std::vector<float> whole = WithoutDropouts(heard);
    const std::vector<float> steady =
        Slice(whole, 0.1, std::min(0.5, static_cast<double>(whole.size()) / MonitorRecording::SampleRate - 0.1));
    ASSERT_GE(steady.size(), 2048u) << "too little sounded: " << whole.size() << " of " << heard.size() << " samples";
    EXPECT_GT(Rms(steady), 0.005);
    // The ocarina's A as this run's engine renders it, a semitone (6 %)
    // from its neighbours and further from the organ chord of the first open.
    const double reference = RenderedFrequency(soundFont, 79, 69);
    EXPECT_NEAR(reference, KeyFrequency(69), KeyFrequency(69) * 0.01);
    EXPECT_NEAR(MedianCrossingFrequency(steady, MonitorRecording::SampleRate), reference, reference * 0.015);

    // Every driver's teardown ends once the server lets go of it.
    EXPECT_TRUE(FinishAudioTeardowns(5s));
    ::unsetenv("PULSE_SERVER");
}

// A sound server that goes away mid-song: the output says so, naming the
// device, and tells its handler; once a server is back, the next open plays.
TEST(BuiltInSynthOnPulseAudio, AServerThatGoesAwayLosesTheDeviceAndTheNextOpenPlaysOnceOneIsBack) {
    const std::string soundFont = TestSoundFont();
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{soundFont, {"pulseaudio"}})});
    auto pulse = std::make_unique<PulseTestServer>();
    ::setenv("PULSE_SERVER", pulse->Address().c_str(), 1);
    MidiOpenResult playing = devices.Open(0);
    ASSERT_EQ(playing.Code, MidiResult::Ok) << playing.Description;
    std::atomic<int> told{0};
    playing.Output->SetLostHandler([&] { ++told; });
    playing.Output->ProgramChange(0, 19);
    playing.Output->Send(0x00643C90);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(playing.Output->LostReason(), "");

    pulse.reset();
    for (int i = 0; i < 500 && told == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(told, 1);
    const std::string lost = playing.Output->LostReason();
    EXPECT_EQ(lost.rfind(std::string("The MIDI device ") + BuiltInSynthName +
                             " has gone away: its audio output (pulseaudio) failed: ",
                         0),
              0u)
        << lost;
    playing.Output->ResetAndClose();
    EXPECT_TRUE(FinishAudioTeardowns(5s));

    PulseTestServer back;
    ::setenv("PULSE_SERVER", back.Address().c_str(), 1);
    MidiOpenResult again = devices.Open(0);
    ASSERT_EQ(again.Code, MidiResult::Ok) << again.Description;
    again.Output->ProgramChange(0, 79);
    again.Output->Send(0x00644590);
    const std::string raw =
        (std::filesystem::temp_directory_path() / ("brimolet-synth-back-" + std::to_string(::getpid()) + ".raw"))
            .string();
    std::vector<float> heard;
    {
        MonitorRecording recording(back, raw);
        std::this_thread::sleep_for(700ms);
        heard = recording.Stop();
    }
    std::filesystem::remove(raw);
    EXPECT_EQ(again.Output->LostReason(), "");
    again.Output->ResetAndClose();
    EXPECT_GT(Rms(WithoutDropouts(heard)), 0.005) << "nothing heard from the server that came back";
    EXPECT_TRUE(FinishAudioTeardowns(5s));
    ::unsetenv("PULSE_SERVER");
}
