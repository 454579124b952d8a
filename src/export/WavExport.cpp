// OUT.wav: one pass rendered through the built-in synthesizer, offline.
// PrepareAudio serves the other audio types too (EncodedAudioExport.cpp).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "song/AtomicOutput.h"
#include "export/AudioRender.h"
#include "playback/synth/SoundFont.h"

namespace brimolet {
namespace {

// Songs shorter than this render in well under a second: no progress bar.
constexpr double LongSongMs = 60000.0;

void DrawProgress(double done) {
    constexpr int width = 40;
    const int filled = static_cast<int>(done * width + 0.5);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(),
                 static_cast<int>(done * 100 + 0.5));
    if (done >= 1.0) {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

}  // namespace

AudioJob PrepareAudio(const Song& song, const ConvertOptions& options) {
    AudioJob job;
    job.Song = SongMessages(song, [&](int t) { return options.IsTrackPlayed(t, song); });
    job.Render.SoundFontPath = FindSoundFont(options.SoundFont);
    job.Render.Program = options.Instrument;
    job.Render.Volume = options.Volume;
    const auto& messages = job.Song.Messages;
    if (options.Progress) {
        job.Render.Progress = options.Progress;
    } else if (options.SongProgress && isatty(STDERR_FILENO) && !messages.empty() && messages.back().TimeMs >= LongSongMs) {
        job.Render.Progress = DrawProgress;
    }
    return job;
}

void ExportWav(const Song& song, const ConvertOptions& options) {
    const AudioJob job = PrepareAudio(song, options);
    WriteWhole(
        {options.OutputPath},
        [&](const std::vector<std::string>& file) { RenderWav(job.Song.Messages, file[0], job.Render); },
        options.SongPath);
}

}  // namespace brimolet
