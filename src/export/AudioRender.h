// What the audio exporters share: the rendering settings of a conversion.
#pragma once

#include "export/Exporters.h"
#include "playback/offline/ExportSong.h"
#include "playback/offline/WavRender.h"

namespace brimolet {

struct AudioJob {
    ExportSong Song;
    WavRenderOptions Render;
};

// One pass of the song's played tracks and its rendering: the SoundFont, the
// instrument and, on a terminal, a progress bar for a long song. Throws
// BrimoletError.
AudioJob PrepareAudio(const Song& song, const ConvertOptions& options);

}  // namespace brimolet
