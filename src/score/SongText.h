// Text from a song file or the reader's messages, decoded one way for the
// window, the printed score and every output that writes text (MusicXML,
// JSON Lines).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace brimolet {

// Bytes decoded, and whether they were read as UTF-8: UTF-8 when the bytes
// are valid UTF-8, else Latin-1, so that every byte shows. A byte order mark
// stays a character of the text (an editor writes it back).
struct DecodedSongText {
    QString Text;
    bool Utf8 = true;
};
DecodedSongText DecodeSongText(std::string_view bytes);

// The text alone.
QString SongText(const std::string& bytes);

}  // namespace brimolet
