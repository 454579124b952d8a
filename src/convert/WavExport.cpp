// OUT.wav: one pass rendered through the built-in synthesizer, offline.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "convert/Exporters.h"
#include "playback/ExportSong.h"
#include "playback/SoundFont.h"
#include "playback/WavRender.h"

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

void ExportWav(const ConvertOptions& options) {
    TrackStore& store = TheTrackStore();
    const ExportSong song = ReadSongMessages(
        options.SongPath, options.Volume, [&](int t) { return options.IsTrackPlayed(t, store); }, store);
    WavRenderOptions render;
    render.SoundFontPath = FindSoundFont(options.SoundFont);
    render.Program = options.Instrument;
    if (isatty(STDERR_FILENO) && !song.Messages.empty() && song.Messages.back().TimeMs >= LongSongMs) {
        render.Progress = DrawProgress;
    }
    RenderWav(song.Messages, options.OutputPath, render);
}

}  // namespace brimolet
