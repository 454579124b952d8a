// MusicXML for the exports: the score (formats/MusicXmlWriter) and its
// compressed container.
#pragma once

#include <string>

#include "formats/MusicXmlWriter.h"

namespace brimolet {

// The MusicXML in a compressed .mxl container: the score as
// "score.musicxml", the container file that names it, and the MIME type.
// The same score always gives the same bytes.
std::string PackMxl(const std::string& musicXml);

}  // namespace brimolet
