// The outputs that draw or play: pictures of the score, sound, compressed
// MusicXML (libzip), and what they share. Their exporters link Qt, the synthesizer
// and the encoders; OutputTypes.h has the table and the outputs of text.
#pragma once

#include <string>

#include "export/OutputTypes.h"
#include "score/ScoreRenderer.h"

namespace brimolet {

// The exporters that draw or play.
void ExportFlac(const Song& song, const ConvertOptions& options);       // OUT.flac
void ExportMp3(const Song& song, const ConvertOptions& options);        // OUT.mp3
void ExportMxl(const Song& song, const ConvertOptions& options);        // OUT.mxl (compressed MusicXML)
void ExportOgg(const Song& song, const ConvertOptions& options);        // OUT.ogg (Vorbis)
void ExportPdf(const Song& song, const ConvertOptions& options);        // OUT.pdf (the score on paper)
void ExportPng(const Song& song, const ConvertOptions& options);        // OUT.png
void ExportSvg(const Song& song, const ConvertOptions& options);        // OUT.svg (the pages of the score on paper)
void ExportWav(const Song& song, const ConvertOptions& options);        // OUT.wav

OutputFiles ListPngFiles(const Song& song, const ConvertOptions& options);  // OUT.png or OUT-1.png, OUT-2.png, ...
OutputFiles ListSvgFiles(const Song& song, const ConvertOptions& options);  // OUT.svg or OUT-1.svg, OUT-2.svg, ...

// Every output holds to one rule: a song whose score cannot be drawn (a
// duration without a glyph, such as the fifths that MusicXML writes as
// tuplets) still plays. Only what draws the score refuses it: --check, as
// opening it in the window does, and the pictures of the score, through
// DrawScore.

// The song's switches as the window sets them when it opens the song:
// checked where a track holds notes.
CheckedTracks CheckedSwitches(const Song& song);

// Draws the score of song; a duration without a glyph throws BrimoletError
// at its note's place in songPath.
void DrawScore(const Song& song, const CheckedTracks& checked, ScoreSurface& surface, const std::string& songPath);

}  // namespace brimolet
