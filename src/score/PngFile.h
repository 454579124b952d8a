// A small PNG writer for score pages: an indexed picture of 1, 2, 4 or 8
// bits per pixel when it has at most 256 colours (a score has about a
// dozen), otherwise 8-bit RGB; compressed at zlib's fastest level.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace brimolet {

// A picture as palette indices, one byte per pixel, filled piece by piece.
class IndexedPicture {
public:
    IndexedPicture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<QRgb>& Palette() const { return palette_; }
    const std::uint8_t* Row(int y) const { return indices_.data() + static_cast<std::size_t>(y) * width_; }

    // Copies `piece` (RGB32, at most Height() rows) in with its left edge at
    // column x. False when the picture would need more than 256 colours;
    // the picture is then unusable.
    bool Put(const QImage& piece, int x);

private:
    int width_, height_;
    std::vector<std::uint8_t> indices_;
    std::vector<QRgb> palette_;
};

// A text chunk of the file (tEXt): a Latin-1 keyword of 1 to 79 bytes and its text.
struct PngText {
    std::string Keyword;
    std::string Text;
};

// Write PATH, with `text` after the header when its keyword is set; throw
// BrimoletError "Unable to write to PATH: reason" on any failure (the file
// may then hold part of the picture).
void WritePng(const std::string& path, const IndexedPicture& picture, const PngText& text = {});
void WritePng(const std::string& path, const QImage& rgb32, const PngText& text = {});

// The text of the first tEXt chunk with `keyword` before the picture data of
// the PNG file at path; empty when the file is no PNG, cannot be read or has
// none.
std::string ReadPngText(const std::string& path, const std::string& keyword);

}  // namespace brimolet
