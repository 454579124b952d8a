// Text from a song file or the reader's messages, decoded one way for the
// window, the printed score and every output that writes text (MusicXML,
// JSON Lines).
#pragma once

#include <QString>
#include <string>

namespace brimolet {

// UTF-8 when the bytes are valid UTF-8, else Latin-1: every byte shows.
QString SongText(const std::string& bytes);

}  // namespace brimolet
