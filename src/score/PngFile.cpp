/*
 * Turns pixels into PNG files and reads a text entry back from one. Indexed pixels are gathered
 * piece by piece into one byte each plus a growing palette, then packed to as few bits as that
 * palette allows, while the RGB writer sends three bytes per pixel. Both writers push rows through
 * a chunk writer that compresses into a shared output buffer and emits image chunks as it fills.
 * The order of calls matters: header, text, palette, begin, rows from the top, end. Write failures
 * surface as exceptions.
 */
#include "score/PngFile.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

constexpr int MaxPaletteColours = 256;

// Bits per pixel of a palette of `colours`.
int BitDepthFor(std::size_t colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

// Owns the open file and the zlib state for one picture. It does not check the order of calls, so
// the caller must follow the PNG chunk order and pass as many rows as the header promised.
class PngStream {
public:
    // errno is cleared before fopen so that Fail reports this call's reason and not an older one.
    explicit PngStream(const std::string& path) : path_(path), file_((errno = 0, std::fopen(path.c_str(), "wb"))) {
        if (!file_) Fail();
        static constexpr unsigned char Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Put(Signature, sizeof Signature);
    }
    // Has work to do only when an exception cuts the writing short; after EndImage the file
    // pointer is null and deflating_ is false.
    ~PngStream() {
        if (file_) std::fclose(file_);
        if (deflating_) deflateEnd(&zip_);
    }
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    void Header(int width, int height, int bitDepth, int colourType) {
        std::vector<std::uint8_t> data;
        PutBE(data, static_cast<std::uint32_t>(width));
        PutBE(data, static_cast<std::uint32_t>(height));
        data.insert(data.end(), {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
        Chunk("IHDR", data);
    }
    void Text(const PngText& text) {
        // The default PngText has no keyword, so it adds no chunk.
        if (text.Keyword.empty()) return;
        std::vector<std::uint8_t> data(text.Keyword.begin(), text.Keyword.end());
        // The zero byte ends the keyword; ReadPngText splits at the first one it finds.
        data.push_back(0);
        data.insert(data.end(), text.Text.begin(), text.Text.end());
        Chunk("tEXt", data);
    }
    void Palette(const std::vector<QRgb>& colours) {
        std::vector<std::uint8_t> data;
        for (const QRgb c : colours)
            data.insert(data.end(), {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                                     static_cast<std::uint8_t>(qBlue(c))});
        Chunk("PLTE", data);
    }

    // The rows, each with its filter byte, go through one deflate stream
    // into IDAT chunks.
    void BeginImage() {
        zip_ = {};
        // The fastest level; run-length matching suits a picture of long
        // runs of white and of staff lines, and costs far less than a search.
        if (deflateInit2(&zip_, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) Fail();
        deflating_ = true;
        // This buffer's size, 256 KiB, is also the largest IDAT chunk written.
        out_.resize(1 << 18);
    }
    void Row(const std::uint8_t* bytes, std::size_t size) {
        // Each row must start with a filter byte; 0 means the bytes follow unchanged.
        static const std::uint8_t NoFilter = 0;
        Deflate(&NoFilter, 1, Z_NO_FLUSH);
        Deflate(bytes, size, Z_NO_FLUSH);
    }
    void EndImage() {
        Deflate(nullptr, 0, Z_FINISH);
        deflateEnd(&zip_);
        deflating_ = false;
        Chunk("IEND", {});
        // file_ is cleared before closing, so that if Fail throws the destructor does not close
        // the file a second time. fclose flushes the last buffered bytes, so a full disk may show
        // up only here.
        FILE* file = file_;
        file_ = nullptr;
        errno = 0;
        if (std::fclose(file) != 0) Fail();
    }

private:
    // With the reason the system gave, a full disk say.
    [[noreturn]] void Fail() {
        throw BrimoletError("Unable to write to " + path_ +
                            (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
    }

    // Most significant byte first, as PNG wants on any machine: 300 becomes 00 00 01 2C.
    static void PutBE(std::vector<std::uint8_t>& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void Put(const void* data, std::size_t size) {
        errno = 0;
        if (size && std::fwrite(data, 1, size, file_) != size) Fail();
    }
    void Chunk(const char type[4], const std::vector<std::uint8_t>& data) { Chunk(type, data.data(), data.size()); }
    void Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> head;
        PutBE(head, static_cast<std::uint32_t>(size));
        head.insert(head.end(), type, type + 4);
        // The checksum covers the type and the data but not the length before them.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (size) crc = crc32_z(crc, data, size);  // a null buffer would restart the sum
        std::vector<std::uint8_t> tail;
        PutBE(tail, static_cast<std::uint32_t>(crc));
        Put(head.data(), head.size());
        Put(data, size);
        Put(tail.data(), tail.size());
    }
    // Compressed bytes collect in out_ across calls, with pending_ counting those not yet written,
    // so many short rows share one IDAT chunk.
    void Deflate(const std::uint8_t* bytes, std::size_t size, int flush) {
        zip_.next_in = const_cast<Bytef*>(bytes);
        zip_.avail_in = static_cast<uInt>(size);
        for (;;) {
            zip_.next_out = out_.data() + pending_;
            zip_.avail_out = static_cast<uInt>(out_.size() - pending_);
            const int result = deflate(&zip_, flush);
            if (result == Z_STREAM_ERROR) Fail();
            pending_ = out_.size() - zip_.avail_out;
            if (pending_ == out_.size() || (flush == Z_FINISH && pending_ > 0)) {
                Chunk("IDAT", out_.data(), pending_);
                pending_ = 0;
            }
            // Used-up input is not enough to stop: a full output buffer may mean zlib still holds
            // bytes, so the loop runs again with an emptied one. When finishing, only Z_STREAM_END
            // shows that everything is out.
            if (flush == Z_FINISH ? result == Z_STREAM_END : zip_.avail_in == 0 && zip_.avail_out != 0) break;
        }
    }

    std::string path_;
    FILE* file_;
    z_stream zip_{};
    bool deflating_ = false;
    std::vector<std::uint8_t> out_;
    std::size_t pending_ = 0;
};

}  // namespace

// Indices start at 0, so pixels that no piece covers take the first palette colour.
IndexedPicture::IndexedPicture(int width, int height)
    : width_(width), height_(height), indices_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

bool IndexedPicture::Put(const QImage& piece, int x) {
    QRgb last = 0;
    std::uint8_t lastIndex = 0;
    bool haveLast = false;
    const int rows = std::min(piece.height(), height_);
    // Columns past the right edge are cut off: a piece 100 wide at x = 950 in a picture 1000 wide
    // gives 50. Only the right side is clipped, so x must not be negative.
    const int columns = std::min(piece.width(), width_ - x);
    for (int y = 0; y < rows; ++y) {
        const QRgb* source = reinterpret_cast<const QRgb*>(piece.constScanLine(y));
        std::uint8_t* target = indices_.data() + static_cast<std::size_t>(y) * width_ + x;
        for (int i = 0; i < columns; ++i) {
            // RGB32 leaves the top byte without meaning; setting it keeps one colour from taking
            // two palette entries.
            const QRgb colour = source[i] | 0xFF000000u;
            // Neighbouring pixels are mostly alike, so the palette is searched only when the
            // colour changes.
            if (!haveLast || colour != last) {
                std::size_t found = 0;
                while (found < palette_.size() && palette_[found] != colour) ++found;
                if (found == palette_.size()) {
                    // An index must fit in a byte. The 257th colour stops the copy midway, with
                    // earlier pixels already stored.
                    if (palette_.size() == MaxPaletteColours) return false;
                    palette_.push_back(colour);
                }
                last = colour;
                lastIndex = static_cast<std::uint8_t>(found);
                haveLast = true;
            }
            target[i] = lastIndex;
        }
    }
    return true;
}

void WritePng(const std::string& path, const IndexedPicture& picture, const PngText& text) {
    // The depth follows from the finished palette: 12 colours give 4 bits, two pixels to a byte.
    const int depth = BitDepthFor(picture.Palette().size());
    PngStream png(path);
    png.Header(picture.Width(), picture.Height(), depth, 3);
    png.Text(text);
    // A palette chunk needs at least one entry. With none gathered, all indices are 0 and the
    // picture comes out white.
    png.Palette(picture.Palette().empty() ? std::vector<QRgb>{qRgb(255, 255, 255)} : picture.Palette());
    png.BeginImage();
    const int perByte = 8 / depth;
    // Rounded up to whole bytes: 10 pixels at 2 bits, four to a byte, take (10 + 3) / 4 = 3.
    std::vector<std::uint8_t> packed((static_cast<std::size_t>(picture.Width()) + perByte - 1) / perByte);
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        // At 8 bits the stored indices already have the file's layout, so the row goes out
        // uncopied.
        if (depth == 8) {
            png.Row(row, packed.size());
            continue;
        }
        // The pixels are ORed in, so bits of the previous row must go first.
        std::fill(packed.begin(), packed.end(), 0);
        // The leftmost pixel takes the highest bits. At depth 2, x = 5 lands in byte 1, shifted by
        // 8 - 2 * (1 + 1) = 4.
        for (int x = 0; x < picture.Width(); ++x)
            packed[static_cast<std::size_t>(x / perByte)] |=
                static_cast<std::uint8_t>(row[x] << (8 - depth * (x % perByte + 1)));
        png.Row(packed.data(), packed.size());
    }
    png.EndImage();
}

void WritePng(const std::string& path, const QImage& rgb32, const PngText& text) {
    PngStream png(path);
    png.Header(rgb32.width(), rgb32.height(), 8, 2);
    png.Text(text);
    png.BeginImage();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rgb32.width()) * 3);
    for (int y = 0; y < rgb32.height(); ++y) {
        // The image must hold 32-bit pixels for this cast; alpha is dropped.
        const QRgb* source = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        for (int x = 0; x < rgb32.width(); ++x) {
            row[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(qRed(source[x]));
            row[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(qGreen(source[x]));
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(qBlue(source[x]));
        }
        png.Row(row.data(), row.size());
    }
    png.EndImage();
}

std::string ReadPngText(const std::string& path, const std::string& keyword) {
    // Text chunks written by WritePng stand right after the header.
    std::ifstream in(path, std::ios::binary);
    // Only the first 4096 bytes are searched, so a text chunk reaching beyond them is not found.
    std::array<char, 4096> bytes{};
    in.read(bytes.data(), bytes.size());
    const auto size = static_cast<std::size_t>(in.gcount());
    static constexpr unsigned char Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof Signature || std::memcmp(bytes.data(), Signature, sizeof Signature) != 0) return {};
    auto byteAt = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    for (std::size_t at = sizeof Signature; at + 8 <= size;) {
        const std::uint32_t length = byteAt(at) << 24 | byteAt(at + 1) << 16 | byteAt(at + 2) << 8 | byteAt(at + 3);
        const std::string_view type(bytes.data() + at + 4, 4);
        // The loop condition keeps size - at - 8 from wrapping below zero, and the length test
        // keeps the view inside the bytes read.
        if (type == "IDAT" || type == "IEND" || length > size - at - 8) return {};
        if (type == "tEXt") {
            const std::string_view data(bytes.data() + at + 8, length);
            const std::size_t nul = data.find('\0');
            if (nul != std::string_view::npos && data.substr(0, nul) == keyword)
                return std::string(data.substr(nul + 1));
        }
        // The 12 bytes are length, type and checksum: a 13-byte header chunk at 8 leads to the
        // next at 33.
        at += 12 + std::size_t{length};
    }
    return {};
}

}  // namespace brimolet
