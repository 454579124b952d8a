// Colours of a song's text: header keys and values, track lines, and in
// note lines the octave marks, note names, rests, durations and ties, token
// by token as the reader cuts them (every 8 bytes).
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace brimolet {

// Byte offsets of a line's text in the song's encoding (UTF-8 or Latin-1),
// as the reader counts columns, and back.
int ByteLength(const QString& text, bool utf8);
// The index of the character that holds byte `offset` (the text's length
// past its end).
int CharIndexOfByte(const QString& text, int offset, bool utf8);

class SongHighlighter : public QSyntaxHighlighter {
public:
    explicit SongHighlighter(QTextDocument* document);

    // How the song's bytes are encoded, for cutting tokens at bytes.
    void SetUtf8(bool utf8);

    // The formats, for tests and for the legend of the colours.
    struct Formats {
        QTextCharFormat HeaderBrace, HeaderKey, HeaderValue, TrackNumber, TrackKey, TrackValue, Octave, Note, Rest,
            Unknown, Duration, Tie, NotRead;
    };
    const Formats& Colours() const { return formats_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    void HighlightKeyValue(const QString& text, int from, int to, const QTextCharFormat& key,
                           const QTextCharFormat& value);
    void HighlightNotes(const QString& text, int end);

    Formats formats_;
    bool utf8_ = true;
};

}  // namespace brimolet
