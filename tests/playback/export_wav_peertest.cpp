// Offline WAV rendering through FluidSynth, checked with numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "ExportTools.h"
#include "playback/timeline/OnePass.h"
#include "playback/synth/SoundFont.h"
#include "playback/offline/WavRender.h"
#include "song/BrimoletError.h"
#include "TimelineStore.h"

namespace brimolet {
namespace {

using fixture::Append;
using fixture::AppendRest;

// Renders three notes to a WAV file through FluidSynth and compares the pitches and onsets that a
// numpy script finds in it with the messages that went in. ThreeNotes builds the song,
// MessagesOfOnePass turns it into timed messages, RenderWav writes the file and Analyse runs the
// script and sorts its records into a WavAnalysis. A second test gives RenderWav inputs that must
// fail and checks the text of the exception and that no file is left.
struct WavAnalysis {
    int channels = 0, rate = 0, width = 0;
    long frames = 0;
    std::vector<double> pitches;
    std::vector<double> onsetsMs;
};

// The segments are in milliseconds and go to the script as from:to arguments. Callers match
// pitches[i] with segment i, so the script has to print one pitch record for each segment, in the
// order given.
WavAnalysis Analyse(const std::string& path, const std::vector<std::pair<double, double>>& segments) {
    std::string command =
        std::string(fixture::SystemPython) + " " + fixture::ScriptPath("export_analyse_wav.py") + " " + path;
    for (const auto& [from, to] : segments) {
        command += " " + std::to_string(from) + ":" + std::to_string(to);
    }
    const fixture::CommandResult run = fixture::RunCommand(command);
    EXPECT_EQ(run.exitCode, 0) << command;
    WavAnalysis a;
    fixture::ForEachRecord(run.output, [&](const std::string& kind, std::istringstream& in) {
        if (kind == "format") {
            in >> a.channels >> a.rate >> a.width >> a.frames;
        } else if (kind == "pitch") {
            double from, to, hz;
            in >> from >> to >> hz;
            a.pitches.push_back(hz);
        } else if (kind == "onset") {
            double ms;
            in >> ms;
            a.onsetsMs.push_back(ms);
        }
    });
    return a;
}

// Equal temperament: key 69 is 440 Hz and 12 keys double the frequency, so key 57 gives 220 Hz and
// key 76 about 659.3 Hz.
double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Three notes apart by rests, at uneven times.
std::unique_ptr<TrackStore> ThreeNotes(const std::vector<int>& keys, double noteMs, double restMs) {
    auto store = fixture::EmptyStore();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Append(*store, 3, noteMs, {.key = keys[i], .velocity = 100});
        // Each rest is 17.3 ms longer than the one before, which keeps the starts off a regular
        // grid: notes of 400 ms and rests from 700 ms start at 0, 1100 and 2217.3 ms.
        AppendRest(*store, 3, restMs + 17.3 * static_cast<double>(i));
    }
    return store;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(WavExport, NotesSoundAtTheirPitchAndStartAtTheirTimes) {
    const std::vector<int> keys = {69, 76, 57};
    const double noteMs = 400.0, restMs = 700.0;
    auto store = ThreeNotes(keys, noteMs, restMs);
    const std::vector<TimedMessage> messages = MessagesOfOnePass(*store, [](int) { return true; });
    const std::string path = fixture::TempPath("notes.wav");
    std::vector<double> progress;
    struct Case {
        int program;
        const char* name;
    };
    for (const Case c : {Case{0, "piano"}, Case{73, "flute"}}) {
        SCOPED_TRACE(c.name);
        // Both renders append to the same vector, and the checks on its first value and on the
        // single 1 hold for one render only.
        progress.clear();
        const WavRenderResult result = RenderWav(
            messages, path,
            {.SoundFontPath = FindSoundFont(), .Program = c.program, .MaxTailMs = 5000.0, .Progress = [&](double done) {
                 progress.push_back(done);
             }});
        std::vector<std::pair<double, double>> segments;
        std::vector<double> onsets;
        for (const TimedMessage& m : messages) {
            // The high four bits of the status byte are 0x9 for a note-on; the low four are the
            // channel, 3 here.
            if ((m.Message & 0xF0) == 0x90) {
                onsets.push_back(m.TimeMs);
                // Skips the first 100 ms, so the attack stays out of the pitch measurement: the
                // note at 1100 ms is measured from 1200 to 1500 ms.
                segments.emplace_back(m.TimeMs + 100.0, m.TimeMs + noteMs);
            }
        }
        const WavAnalysis a = Analyse(path, segments);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.rate, 44100);
        EXPECT_EQ(a.width, 2);
        EXPECT_EQ(a.frames, result.Frames);
        // The last note-off, then a release tail that ended before the cap.
        EXPECT_GT(a.frames, FrameOfTime(messages.back().TimeMs));
        // Reaching the 5000 ms cap would mean that the render was cut off and did not end with the
        // sound.
        EXPECT_LT(a.frames, FrameOfTime(messages.back().TimeMs + 5000.0));
        ASSERT_EQ(a.pitches.size(), keys.size());
        if (c.program == 73) {  // a flute's fundamental is its strongest partial
            for (std::size_t i = 0; i < keys.size(); ++i) {
                EXPECT_NEAR(a.pitches[i] / KeyHz(keys[i]), 1.0, 0.01) << "key " << keys[i] << ": " << a.pitches[i];
            }
        }
        if (c.program == 0) {  // a piano's attack is sharp: about 2.3 ms to 10 %
            ASSERT_EQ(a.onsetsMs.size(), onsets.size());
            // The absolute start gets the wider tolerance, as it includes the time the attack
            // takes to reach the detection threshold.
            EXPECT_NEAR(a.onsetsMs[0], onsets[0], 4.0);
            // FluidSynth starts a note at its next 64-frame block: 1.5 ms at most.
            for (std::size_t i = 1; i < onsets.size(); ++i) {
                // Differences from the first onset cancel the attack delay that the notes share,
                // which leaves the block rounding: 64 frames at 44100 Hz are 1.45 ms.
                EXPECT_NEAR(a.onsetsMs[i] - a.onsetsMs[0], onsets[i] - onsets[0], 1.5);
            }
        }
        // Rising from the start to one final 1.
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.front(), 0.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // Together with the sorted order, this rules out a final 1 that is reported twice.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
    }
    std::remove(path.c_str());
}

TEST(WavExport, FailuresSayWhatWentWrongAndLeaveNoFile) {
    auto store = ThreeNotes({60}, 100.0, 100.0);
    const std::vector<TimedMessage> messages = MessagesOfOnePass(*store, [](int) { return true; });
    const std::string notASoundFont = fixture::TempPath("not-a-soundfont.sf2");
    fixture::RunCommand("echo hello > " + notASoundFont);
    const std::string out = fixture::TempPath("failed.wav");
    // A SoundFont that does not load gives FluidSynth's own reason after ours.
    struct Case {
        std::string soundFont, output, message, reason;
    };
    // An empty reason means that the message must match in full; otherwise the message is only the
    // start of the text. The last case uses a SoundFont that loads, so that the output path is
    // what fails.
    const Case cases[] = {
        {notASoundFont, out, "The SoundFont " + notASoundFont + " could not be loaded: ", "Failed to load SoundFont"},
        {"/nonexistent/x.sf2", out,
         "The SoundFont /nonexistent/x.sf2 could not be loaded: ", "Failed to load SoundFont"},
        {FindSoundFont(), "/nonexistent-dir/out.wav",
         "Unable to write to /nonexistent-dir/out.wav: No such file or directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            RenderWav(messages, c.output,
                      {.SoundFontPath = c.soundFont, .Program = 0, .MaxTailMs = 100.0, .Progress = {}});
            // Reached only if RenderWav returns normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const BrimoletError& e) {
            const std::string text = e.what();
            if (c.reason.empty()) {
                EXPECT_EQ(text, c.message);
            } else {
                ASSERT_EQ(text.rfind(c.message, 0), 0u) << text;
                // The search starts behind our own part of the text, so the reason has to follow
                // it.
                EXPECT_NE(text.find(c.reason, c.message.size()), std::string::npos) << text;
            }
        }
        // Checked after each case, because the first two share one output path and a file left by
        // the first would otherwise be blamed on the second.
        EXPECT_FALSE(FileExists(c.output));
    }
    std::remove(notASoundFont.c_str());
}

}  // namespace
}  // namespace brimolet
