// MusicXML for the exports: the score (formats/MusicXmlWriter) and its
// compressed container.
#pragma once

#include <string>

#include "formats/MusicXmlWriter.h"

namespace brimolet {

struct ConvertOptions;
struct Song;

// The song's score as MusicXML with the options' instrument and tracks.
std::string MusicXmlOf(const Song& song, const ConvertOptions& options);

// The MusicXML in a compressed .mxl container: the score as
// "score.musicxml", the container file that names it, and the MIME type.
// The same score always gives the same bytes.
std::string PackMxl(const std::string& musicXml);

}  // namespace brimolet
