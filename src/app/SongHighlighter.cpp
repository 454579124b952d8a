/*
 * Colours a song's text line by line and converts between characters and byte offsets. Qt calls
 * highlightBlock for a line, which takes the context left by the line before, has the line
 * classified and stores the new context as its own block state; when that state changes, Qt goes
 * on to the next line. Note lines are cut into tokens by bytes, not characters, so their colours
 * depend on the encoding set with SetUtf8.
 */
#include "app/SongHighlighter.h"

#include <algorithm>
#include <vector>

#include "song/TokenFormat.h"
#include "song/TrackStore.h"

namespace brimolet {

namespace {

QTextCharFormat Colour(QColor colour, bool bold = false, bool italic = false) {
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold) format.setFontWeight(QFont::Bold);
    format.setFontItalic(italic);
    return format;
}

// The line's kind context, kept in the block state: -1 (no state yet) is
// the context of the first line.
int StateOf(const LineContext& context) { return (context.InHeader ? 1 : 0) | (context.Ended ? 2 : 0); }
// The reverse of StateOf, and must keep to its bits: 1 is in the header, 2 is ended, 3 is both.
LineContext ContextOf(int state) {
    if (state < 0) return {};
    return {(state & 1) != 0, (state & 2) != 0};
}

// In Latin-1 each character is one byte. In UTF-8 "é" (U+00E9) takes 2 and "€" (U+20AC) takes 3.
// The surrogate tests must come before the last return, or a pair would count 6 bytes instead of
// 4.
int CharBytes(char16_t c, bool utf8) {
    if (!utf8) return 1;
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (QChar::isHighSurrogate(c)) return 4;  // the pair's low half then counts 0
    if (QChar::isLowSurrogate(c)) return 0;
    return 3;
}

}  // namespace

int ByteLength(const QString& text, bool utf8) {
    int bytes = 0;
    for (QChar c : text) bytes += CharBytes(c.unicode(), utf8);
    return bytes;
}

// In "aé" as UTF-8, offsets 1 and 2 both give index 1, and offset 3 gives the length, 2. The low
// half of a surrogate pair has size 0 and so is never the answer: the index stays on the high
// half.
int CharIndexOfByte(const QString& text, int offset, bool utf8) {
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int size = CharBytes(text[i].unicode(), utf8);
        if (offset < bytes + size) return i;
        bytes += size;
    }
    return static_cast<int>(text.size());
}

SongHighlighter::SongHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    formats_.HeaderBrace = Colour(QColor(96, 96, 96), true);
    formats_.HeaderKey = Colour(QColor(0, 0, 160), true);
    formats_.HeaderValue = Colour(QColor(0, 112, 0));
    formats_.TrackNumber = Colour(QColor(128, 0, 128), true);
    formats_.TrackKey = Colour(QColor(128, 0, 128));
    formats_.TrackValue = Colour(QColor(0, 112, 0));
    formats_.Octave = Colour(QColor(200, 96, 0), true);
    formats_.Note = Colour(QColor(0, 0, 0), true);
    formats_.Rest = Colour(QColor(128, 128, 128), true);
    formats_.Unknown = Colour(QColor(176, 0, 0));
    formats_.Duration = Colour(QColor(0, 112, 144));
    formats_.Tie = Colour(QColor(208, 0, 0), true);
    formats_.NotRead = Colour(QColor(150, 150, 150), false, true);
}

// Repaints the whole document, hence the early return when nothing changes.
void SongHighlighter::SetUtf8(bool utf8) {
    if (utf8 == utf8_) return;
    utf8_ = utf8;
    rehighlight();
}

void SongHighlighter::highlightBlock(const QString& text) {
    LineContext context = ContextOf(previousBlockState());
    // The bytes must stay in a variable of their own, since the view handed to ClassifyLine only
    // points into them.
    const QByteArray bytes = utf8_ ? text.toUtf8() : text.toLatin1();
    const LineKind kind =
        ClassifyLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), context);
    setCurrentBlockState(StateOf(context));
    // What follows a Ctrl-Z in a line is not read.
    const int ctrlZ = static_cast<int>(text.indexOf(QChar(26)));
    const int end = ctrlZ < 0 ? static_cast<int>(text.size()) : ctrlZ;
    if (ctrlZ >= 0) setFormat(ctrlZ, static_cast<int>(text.size()) - ctrlZ, formats_.NotRead);

    switch (kind) {
        case LineKind::Empty: break;
        case LineKind::AfterEnd: setFormat(0, static_cast<int>(text.size()), formats_.NotRead); break;
        case LineKind::HeaderStart:
        case LineKind::HeaderEnd: setFormat(0, 1, formats_.HeaderBrace); break;
        case LineKind::Header: HighlightKeyValue(text, 0, end, formats_.HeaderKey, formats_.HeaderValue); break;
        case LineKind::Track: {
            // "@N", then blank-separated items "key:value".
            int itemEnd = static_cast<int>(text.indexOf(u' '));
            if (itemEnd < 0 || itemEnd > end) itemEnd = end;
            setFormat(0, itemEnd, formats_.TrackNumber);
            // Two blanks in a row make an empty item, which HighlightKeyValue passes over. In "@1
            // k:v" the number is characters 0 and 1, and the only item runs from 3 to 6.
            for (int from = itemEnd + 1; from < end;) {
                int to = static_cast<int>(text.indexOf(u' ', from));
                if (to < 0 || to > end) to = end;
                HighlightKeyValue(text, from, to, formats_.TrackKey, formats_.TrackValue);
                from = to + 1;
            }
            break;
        }
        case LineKind::Notes: HighlightNotes(text, end); break;
    }
}

void SongHighlighter::HighlightKeyValue(const QString& text, int from, int to, const QTextCharFormat& key,
                                        const QTextCharFormat& value) {
    // The search runs on past the item, so a colon found at or after `to` belongs to a later one,
    // and this item stays uncoloured.
    const int colon = static_cast<int>(text.indexOf(u':', from));
    if (colon < 0 || colon >= to) return;
    setFormat(from, colon - from, key);
    setFormat(colon + 1, to - colon - 1, value);
}

void SongHighlighter::HighlightNotes(const QString& text, int end) {
    // Tokens are 8 bytes from the start of the line; a line of other
    // characters than ASCII cuts them where the reader does.
    const int byteEnd = ByteLength(text.left(end), utf8_);
    // The character of every byte of the line, found once (as CharIndexOfByte
    // finds it), so that a long line is painted in one pass.
    std::vector<int> charOfByte;
    charOfByte.reserve(static_cast<std::size_t>(text.size()) + 1);
    // Each character's index goes in once per byte: "aé" in UTF-8 gives 0, 1, 1.
    for (int i = 0; i < text.size(); ++i) charOfByte.insert(charOfByte.end(), CharBytes(text[i].unicode(), utf8_), i);
    const auto charAt = [&](int byte) {
        return static_cast<std::size_t>(byte) < charOfByte.size() ? charOfByte[static_cast<std::size_t>(byte)]
                                                                              : static_cast<int>(text.size());
    };
    // Takes byte positions within a token and clips the range at `end`, so that a token cut short
    // at the line's end does not colour what is not read.
    auto paint = [&](int tokenByte, int from, int length, const QTextCharFormat& format) {
        const int first = charAt(tokenByte + from);
        const int last = charAt(tokenByte + from + length);
        if (first < end) setFormat(first, std::min(last, end) - first, format);
    };
    // Past the end this is a null character, which matches none of the marks below.
    auto at = [&](int byte) {
        const int i = charAt(byte);
        return i < end ? text[i] : QChar();
    };
    // In a token, bytes 0 and 1 are the octave marks, 2 and 3 the name, 4 to 6 the duration and 7
    // the tie. A line of 20 bytes has tokens at 0, 8 and 16, the last one incomplete.
    for (int token = 0; token < byteEnd; token += 8) {
        // A mark followed by a blank colours one byte, otherwise two.
        if (at(token) == u'>' || at(token) == u'<') paint(token, 0, at(token + 1) == u' ' ? 1 : 2, formats_.Octave);
        const QString name = QString(at(token + 2)) + at(token + 3);
        bool note = false;
        // Names are compared with both characters, so a trailing blank counts, as in "R " for a
        // rest; a name that is neither a rest nor in the table gets the Unknown colour.
        for (std::string_view row : NoteNames)
            note = note || name == QLatin1String(row.data(), static_cast<qsizetype>(row.size()));
        paint(token, 2, 2, name == QLatin1String("R ") ? formats_.Rest : note ? formats_.Note : formats_.Unknown);
        paint(token, 4, 3, formats_.Duration);
        if (at(token + 7) == u'=' || at(token + 7) == u'|') paint(token, 7, 1, formats_.Tie);
    }
}

}  // namespace brimolet
