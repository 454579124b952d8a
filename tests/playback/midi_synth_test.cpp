// The built-in synthesizer without an audio device: what it renders for
// the messages it is sent, and how it fails.
#include <gtest/gtest.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/builtin/FluidSynthOutput.h"
#include "playback/synth/SoundFont.h"
#include "playback/synth/SynthEngineOutput.h"
#include "support/FrequencyAnalysis.h"

using namespace brimolet;
using namespace brimolet::test;

namespace {

// The engine renders at this rate and the frequency analysis assumes it. If the two differed, each
// measured pitch would be off by their ratio.
constexpr double Rate = 44100.0;

// The small GM SoundFont keeps these tests quick; any system one will do.
std::string TestSoundFont() {
    // The first of these that is readable is used. If none is, FindSoundFont throws, and the test
    // that asked fails instead of passing on silence.
    return FindSoundFont({}, {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                              "/usr/share/sounds/sf2/default-GM.sf2"});
}

// A fresh engine with an offline output on it.
struct Synth {
    // Members are initialized in the order they are declared, and output is built from engine, so
    // engine must stay first.
    std::shared_ptr<SynthEngine> engine =
        std::make_shared<SynthEngine>(TestSoundFont(), SynthEngineOptions{.SampleRate = Rate});
    SynthEngineOutput output{engine};

    // Each call continues where the last one ended, so a call whose result is dropped moves time
    // forward. The buffer holds two floats a frame: 0.25 s is 11025 frames and 22050 floats. Just
    // the left channel is returned.
    std::vector<float> Render(double seconds) {
        std::vector<float> stereo(2 * static_cast<std::size_t>(seconds * Rate));
        engine->RenderFloat(stereo.data(), static_cast<int>(stereo.size() / 2));
        return LeftChannel(stereo);
    }
    // Plays the key on channel 0 and returns the steady part of the sound.
    std::vector<float> Note(int program, int key) {
        // The program has to be set before the note-on, since a note takes the instrument its
        // channel has when it is struck.
        output.ProgramChange(0, program);
        // Note-on for channel 0 with velocity 0x64; the key goes into the second byte, so key 69
        // (0x45) gives 0x00644590.
        output.Send(0x00640090u | (std::uint32_t(key) << 8));
        Render(0.1);  // past the attack
        return Render(0.4);
    }
};

// Builds a name and creates nothing; the caller writes the file and removes it. The process id
// keeps parallel runs apart.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("brimolet-" + std::to_string(::getpid()) + "-" + name)).string();
}

}  // namespace

TEST(BuiltInSynthTest, NoteSoundsAtItsPitch) {
    struct Case {
        int program, key;
    };
    // Instruments and registers whose fundamental is their strongest partial.
    const Case cases[] = {{0, 69}, {0, 72}, {79, 57}, {74, 62}, {40, 67}};
    for (const auto& c : cases) {
        // A new engine for each case, so no earlier note or reverb mixes into the spectrum.
        Synth synth;
        const auto sound = synth.Note(c.program, c.key);
        // Silence has no meaningful strongest frequency, so it must stop the test before the pitch
        // is measured.
        ASSERT_GT(Rms(sound), 0.001) << "program " << c.program << " key " << c.key << " is silent";
        const double expected = KeyFrequency(c.key);
        // The tolerance is 1.5 %, about 6.6 Hz at 440 Hz. Neighbouring keys lie about 6 % apart,
        // so a note one key off still fails.
        EXPECT_NEAR(DominantFrequency(sound, Rate), expected, expected * 0.015)
            << "program " << c.program << " key " << c.key;
    }
}

TEST(BuiltInSynthTest, ProgramChangeChangesTheSound) {
    struct Case {
        int first, second;
        bool same;
    };
    // Program -1 must sound like program 0. The last case changes between two programs other than
    // 0, so a change that falls back to the first instrument would show.
    const Case cases[] = {{0, 0, true}, {0, -1, true}, {0, 73, false}, {0, 19, false}, {73, 56, false}};
    for (const auto& c : cases) {
        // Two engines play the same key, so the program is the one thing that differs. Their
        // magnitude spectra are compared, which leaves phase out of it.
        Synth a, b;
        const double similarity =
            SpectrumSimilarity(MagnitudeSpectrum(a.Note(c.first, 60)), MagnitudeSpectrum(b.Note(c.second, 60)));
        if (c.same) EXPECT_GT(similarity, 0.999) << c.first << " vs " << c.second;
        else EXPECT_LT(similarity, 0.9) << c.first << " vs " << c.second;
    }
}

// Both renders keep the channels apart: a note panned hard to one side
// sounds on that channel, and the 16-bit render matches the float one.
TEST(BuiltInSynthTest, EachRenderPutsANotePannedToOneSideOnThatChannel) {
    struct Case {
        const char* name;
        int pan;  // controller 10: 0 hard left, 127 hard right
        bool s16;
    };
    const Case cases[] = {{"left, float", 0, false},
                          {"right, float", 127, false},
                          {"left, 16-bit", 0, true},
                          {"right, 16-bit", 127, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synth synth;
        synth.output.ProgramChange(0, 79);
        // Controller 10 on channel 0 with its value in the third byte: hard right, 127, gives
        // 0x007F0AB0. It goes out before the note-on, so the note is panned from its start.
        synth.output.Send(0x00000AB0u | (std::uint32_t(c.pan) << 16));
        synth.output.Send(0x00644590);
        constexpr int Frames = 8192;
        std::vector<float> left, right;
        if (c.s16) {
            std::vector<std::int16_t> frames(2 * Frames);
            synth.engine->RenderS16(frames.data(), Frames);
            for (int i = 0; i < Frames; ++i) {
                // Both renders interleave left and right. Dividing by 32768 brings the 16-bit
                // samples to the float range of -1 to 1, so the same limits serve both.
                left.push_back(frames[2 * i] / 32768.0f);
                right.push_back(frames[2 * i + 1] / 32768.0f);
            }
        } else {
            std::vector<float> frames(2 * Frames);
            synth.engine->RenderFloat(frames.data(), Frames);
            for (int i = 0; i < Frames; ++i) {
                left.push_back(frames[2 * i]);
                right.push_back(frames[2 * i + 1]);
            }
        }
        const double near = Rms(c.pan == 0 ? left : right), far = Rms(c.pan == 0 ? right : left);
        // Needed beside the ratio below: with the far side at zero, the faintest noise on the near
        // side would pass that one.
        EXPECT_GT(near, 0.01);
        EXPECT_GT(near, 10 * far) << "near " << near << ", far " << far;
    }
}

TEST(BuiltInSynthTest, ResetSilencesWhatSounds) {
    // A held organ chord on two channels keeps sounding until reset.
    for (bool reset : {false, true}) {
        Synth synth;
        synth.output.ProgramChange(0, 19);
        synth.output.ProgramChange(3, 19);
        synth.output.Send(0x00643C90);
        synth.output.Send(0x00644393);
        const double before = Rms(synth.Render(0.3));
        ASSERT_GT(before, 0.01);
        // This closes the output, but the engine belongs to Synth as well and can still be
        // rendered to hear what is left.
        if (reset) synth.output.ResetAndClose();
        // Time passes in the engine just by rendering, so the voices are counted after this short
        // stretch.
        synth.Render(0.05);
        // Cut, not released: the organ's release alone would ring 0.4 s.
        if (reset) {
            EXPECT_EQ(synth.engine->ActiveVoices(), 0);
        }
        synth.Render(0.25);  // the reverb tail
        const double after = Rms(synth.Render(0.3));
        // The two limits lie far apart, under 2 % of the earlier level after a reset and over 50 %
        // without one, so small differences between SoundFonts do not matter.
        if (reset) EXPECT_LT(after, before * 0.02) << "before " << before << " after " << after;
        else EXPECT_GT(after, before * 0.5) << "before " << before << " after " << after;
    }
}

TEST(BuiltInSynthTest, FileThatIsNoSoundFontFailsWithFluidSynthsReason) {
    const std::string path = TempPath("not-a-soundfont.sf2");
    std::ofstream(path) << "this is plain text, not RIFF";
    try {
        SynthEngine engine(path);
        FAIL() << "a text file loaded as a SoundFont";
    } catch (const BrimoletError& error) {
        const std::string text = error.what();
        // The message must name the file before the reason, so that a user with several SoundFonts
        // knows which one failed.
        EXPECT_NE(text.find("The SoundFont " + path + " could not be loaded: "), std::string::npos) << text;
        EXPECT_EQ(text.find("no reason given"), std::string::npos) << "FluidSynth's log was lost: " << text;
    }
    std::filesystem::remove(path);
}

TEST(BuiltInSynthDeviceTest, SoundFontFaultsGiveTheirCode) {
    const std::string text = TempPath("text.sf2");
    std::ofstream(text) << "plain text";
    struct Case {
        std::string path;
        std::string description;
    };
    // A missing file and an unreadable one share the code NoSoundFont; the description tells them
    // apart. The second text stops at the colon because the reason after it is FluidSynth's own
    // wording.
    const Case cases[] = {
        {TempPath("missing.sf2"), "No General MIDI SoundFont found; looked for " + TempPath("missing.sf2")},
        {text, "The SoundFont " + text + " could not be loaded: "},
    };
    for (const auto& c : cases) {
        MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{c.path, {"file"}})});
        auto result = devices.Open(0);
        EXPECT_EQ(result.Code, MidiResult::NoSoundFont);
        EXPECT_EQ(result.Output, nullptr);
        // rfind with position 0 can match at the very start or nowhere, so this is a "begins with"
        // check.
        EXPECT_EQ(result.Description.rfind(c.description, 0), 0u) << result.Description;
        EXPECT_EQ(devices.Description(MidiResult::NoSoundFont), result.Description);
    }
    std::filesystem::remove(text);
}

TEST(BuiltInSynthDeviceTest, NoAudioOutputSaysWhichWereTriedAndTheNextOpenWorks) {
    // No JACK server answers to this name, and none may be started.
    const std::string server = "brimolet-absent-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string soundFont = TestSoundFont();
    struct Case {
        std::vector<std::string> drivers;
        std::vector<std::string> named;
    };
    // Each driver tried is named with its reason in brackets, in the order tried and parted by ";
    // ". An empty driver list fails with the same code and says "none".
    const Case cases[] = {
        {{"no-such-driver"}, {"tried no-such-driver ("}},
        {{"jack"}, {"tried jack ("}},
        {{"no-such-driver", "jack"}, {"tried no-such-driver (", "; jack ("}},
        {{}, {"tried none"}},
    };
    for (const auto& c : cases) {
        MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{soundFont, c.drivers})});
        // Device -1 is the first in the list, here the built-in synthesizer.
        auto result = devices.Open(-1);
        EXPECT_EQ(result.Code, MidiResult::NoAudioOutput);
        EXPECT_EQ(result.Output, nullptr);
        for (const auto& part : c.named)
            EXPECT_NE(result.Description.find(part), std::string::npos) << result.Description;
    }

    // The file driver opens anywhere: the same engine plays through it.
    auto engine = BuiltInSynthEngine(soundFont);
    const std::string wav = TempPath("out.wav");
    // The file driver reads this setting when it is created, so it must be set before the Open
    // below. It reaches that driver because the backend uses this same shared engine for the same
    // SoundFont path.
    ASSERT_NE(fluid_settings_setstr(engine->Settings(), "audio.file.name", wav.c_str()), FLUID_FAILED);
    // JACK still cannot be reached, so the open has to go on to the second driver.
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{soundFont, {"jack", "file"}})});
    auto result = devices.Open(0);
    ASSERT_EQ(result.Code, MidiResult::Ok) << result.Description;
    // The cast to a reference throws if the output is of another type, which fails the test.
    EXPECT_EQ(dynamic_cast<FluidSynthOutput&>(*result.Output).AudioDriverName(), "file");
    EXPECT_EQ(BuiltInSynthEngine(soundFont), engine) << "the SoundFont was loaded again";
    result.Output->Send(0x00643C90);
    result.Output->ResetAndClose();
    std::filesystem::remove(wav);
    ::unsetenv("JACK_DEFAULT_SERVER");
}

namespace {

// Runs `body` with standard error sent to a file; returns what it wrote.
template <class Body>
std::string StandardErrorOf(Body body) {
    const std::string path = TempPath("stderr.txt");
    FILE* file = std::fopen(path.c_str(), "w+");
    if (!file) return "(standard error could not be captured)";
    // Text still buffered from before must go to the real standard error and not into the capture.
    std::fflush(stderr);
    // The redirection is at the descriptor, so text that C libraries write is caught too. The
    // duplicate keeps the original open so that it can be put back.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file), STDERR_FILENO);
    body();
    // Flushed before the original is put back, or what the body left in the buffer would miss the
    // file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return text;
}

}  // namespace

TEST(BuiltInSynthDeviceTest, AlsaThatCannotOpenSaysWhyInTheDescriptionNotOnTheTerminal) {
    // An empty ALSA configuration has no "default" device on any machine;
    // ALSA's library reports that through its error handler.
    const std::string config = TempPath("empty-alsa.conf");
    std::ofstream(config) << "";
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    // Declared outside the body so that the result can be checked once standard error is restored.
    MidiOpenResult result;
    const std::string printed = StandardErrorOf([&] {
        // The device list is built and destroyed inside the capture, so anything printed on the
        // way down would be caught as well.
        MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{TestSoundFont(), {"alsa"}})});
        result = devices.Open(0);
    });
    ::unsetenv("ALSA_CONFIG_PATH");
    std::filesystem::remove(config);
    EXPECT_EQ(result.Code, MidiResult::NoAudioOutput);
    EXPECT_NE(result.Description.find("tried alsa ("), std::string::npos) << result.Description;
    // Together with the check below, this shows that ALSA's message was moved into the description
    // and not merely suppressed.
    EXPECT_NE(result.Description.find("ALSA: "), std::string::npos) << result.Description;
    EXPECT_EQ(printed, "") << "printed on standard error";
}
