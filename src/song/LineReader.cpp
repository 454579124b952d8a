/*
 * Cuts the chunks of a ByteSource into lines. Each round of the loop takes the bytes up to the
 * next line feed, carriage return or Ctrl-Z, and that byte decides how the line goes on. A line
 * whole within one chunk is returned as a view of it; a broken one is gathered in pending_.
 */
#include "song/LineReader.h"

namespace brimolet {

namespace {

constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr char EndOfFile = '\x1A';

}  // namespace

bool LineReader::Next(std::string_view& line) {
    if (ended_) return false;
    pending_.clear();
    bool started = false;   // pending_ holds the line so far (it may still be empty)
    bool skipping = false;  // after a Ctrl-Z inside the line
    for (;;) {
        if (pos_ == chunk_.size()) {
            chunk_ = source_.NextChunk();
            pos_ = 0;
            if (chunk_.empty()) {
                ended_ = true;
                // A last line without a line feed still comes out, but carriage returns alone at
                // the end give no line.
                if (pending_.empty()) return false;
                line = pending_;
                return true;
            }
        }
        const char* const data = chunk_.data();
        const std::size_t size = chunk_.size();
        std::size_t end = pos_;
        if (skipping) {
            while (end < size && data[end] != LineFeed) ++end;
            pos_ = end < size ? end + 1 : end;
            if (end < size) {
                line = pending_;
                return true;
            }
            continue;
        }
        while (end < size && data[end] != LineFeed && data[end] != CarriageReturn && data[end] != EndOfFile) ++end;
        const std::string_view piece(data + pos_, end - pos_);
        if (end == size) {
            // Copied before the refill, because the next NextChunk call ends the life of the chunk
            // this piece points into.
            pending_.append(piece);
            started = true;
            pos_ = end;
            continue;
        }
        pos_ = end + 1;
        switch (data[end]) {
            case LineFeed:
                if (!started) {
                    line = piece;
                } else {
                    pending_.append(piece);
                    line = pending_;
                }
                return true;
            case CarriageReturn:
                pending_.append(piece);
                started = true;
                break;
            default:  // Ctrl-Z
                pending_.append(piece);
                started = true;
                // Dropped carriage returns leave pending_ empty, so "\r\x1A" still ends the file,
                // while "ab\x1Acd\n" gives "ab".
                if (pending_.empty()) {
                    ended_ = true;
                    return false;
                }
                skipping = true;
                break;
        }
    }
}

}  // namespace brimolet
