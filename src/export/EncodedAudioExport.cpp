// OUT.flac, OUT.ogg (Vorbis) and OUT.mp3: the sound of the WAV export,
// encoded through libsndfile. The encoder writes into memory and the file is
// written whole at the end, so a failed encoding touches no file.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "song/AtomicOutput.h"
#include "export/AudioRender.h"

namespace brimolet {
namespace {

constexpr int Channels = 2;

// libsndfile's virtual I/O over a growing byte buffer (the encoders seek back
// to finish their headers).
struct MemoryFile {
    std::vector<std::uint8_t> Bytes;
    sf_count_t Position = 0;

    static sf_count_t Length(void* self) { return static_cast<sf_count_t>(Of(self).Bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        MemoryFile& f = Of(self);
        const sf_count_t base = whence == SEEK_CUR ? f.Position : whence == SEEK_END ? Length(self) : 0;
        if (base + offset < 0) return -1;
        f.Position = base + offset;
        return f.Position;
    }
    static sf_count_t Read(void* data, sf_count_t count, void* self) {
        MemoryFile& f = Of(self);
        const sf_count_t available = std::max<sf_count_t>(0, Length(self) - f.Position);
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, available);
        if (n > 0) std::memcpy(data, f.Bytes.data() + f.Position, static_cast<std::size_t>(n));
        f.Position += n;
        return n;
    }
    static sf_count_t Write(const void* data, sf_count_t count, void* self) {
        MemoryFile& f = Of(self);
        if (count <= 0) return 0;
        const auto end = static_cast<std::size_t>(f.Position + count);
        if (end > f.Bytes.size()) f.Bytes.resize(end);
        std::memcpy(f.Bytes.data() + f.Position, data, static_cast<std::size_t>(count));
        f.Position += count;
        return count;
    }
    static sf_count_t Tell(void* self) { return Of(self).Position; }

private:
    static MemoryFile& Of(void* self) { return *static_cast<MemoryFile*>(self); }
};

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Ogg streams carry a serial number, which libsndfile draws from the clock.
// A file holds one stream, so any number will do: a fixed one makes the same
// song give the same bytes each time. Every page's checksum is then redone.
constexpr std::uint32_t OggSerial = 0x42524D4C;

std::uint32_t OggCrc(const std::uint8_t* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

void PutLE32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void FixOggSerial(std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t HeaderSize = 27;
    std::size_t at = 0;
    while (at + HeaderSize <= bytes.size()) {
        std::uint8_t* page = bytes.data() + at;
        if (std::memcmp(page, "OggS", 4) != 0) throw BrimoletError("The Ogg encoder wrote a broken page");
        const std::size_t segments = page[26];
        if (at + HeaderSize + segments > bytes.size()) throw BrimoletError("The Ogg encoder wrote a broken page");
        std::size_t body = 0;
        for (std::size_t s = 0; s < segments; ++s) body += page[HeaderSize + s];
        const std::size_t size = HeaderSize + segments + body;
        if (at + size > bytes.size()) throw BrimoletError("The Ogg encoder wrote a broken page");
        PutLE32(page + 14, OggSerial);
        PutLE32(page + 22, 0);
        PutLE32(page + 22, OggCrc(page, size));
        at += size;
    }
}

void ExportEncoded(const Song& song, const ConvertOptions& options, int format) {
    const AudioJob job = PrepareAudio(song, options);
    MemoryFile memory;
    SF_VIRTUAL_IO io{&MemoryFile::Length, &MemoryFile::Seek, &MemoryFile::Read, &MemoryFile::Write, &MemoryFile::Tell};
    SF_INFO info{};
    info.samplerate = WavSampleRate;
    info.channels = Channels;
    info.format = format;
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
    if (!file) throw BrimoletError("Unable to encode " + options.OutputPath + ": " + sf_strerror(nullptr));
    // libsndfile 1.2.0 hands 16-bit samples to the MP3 encoder wrongly (it
    // encodes noise and reads memory it never set); floats go through right.
    const bool asFloat = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    std::vector<float> floats;
    RenderSamples(job.Song.Messages, job.Render, [&](const std::int16_t* samples, int frames) {
        sf_count_t written;
        if (asFloat) {
            floats.resize(static_cast<std::size_t>(frames) * Channels);
            for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(samples[i]) / 32768.0f;
            written = sf_writef_float(file.get(), floats.data(), frames);
        } else {
            written = sf_writef_short(file.get(), samples, frames);
        }
        if (written != frames)
            throw BrimoletError("Unable to encode " + options.OutputPath + ": " + sf_strerror(file.get()));
    });
    // Closing flushes the encoder's last blocks and finishes the headers.
    if (const int status = sf_close(file.release()); status != 0)
        throw BrimoletError("Unable to encode " + options.OutputPath + ": " + sf_error_number(status));
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) FixOggSerial(memory.Bytes);
    WriteBytesWhole(options.OutputPath, {reinterpret_cast<const char*>(memory.Bytes.data()), memory.Bytes.size()},
                    options.SongPath);
}

}  // namespace

void ExportFlac(const Song& song, const ConvertOptions& options) {
    ExportEncoded(song, options, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}
void ExportOgg(const Song& song, const ConvertOptions& options) {
    ExportEncoded(song, options, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}
void ExportMp3(const Song& song, const ConvertOptions& options) {
    ExportEncoded(song, options, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
}

}  // namespace brimolet
