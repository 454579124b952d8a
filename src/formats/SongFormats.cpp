/*
 * Turns a file of any readable format into a Song by way of the song text format. The path's
 * extension picks the format, the matching reader makes a Melody, WriteSngText turns that into
 * song text, and ReadSong parses it. Files already in the song format skip the conversion and go
 * straight to LoadSong. One ConversionReport travels with the converted text and gathers the
 * remarks of both reader and writer.
 */
#include "formats/SongFormats.h"

#include "formats/AbcReader.h"
#include "formats/IMelody.h"
#include "formats/MidiFileReader.h"
#ifdef BRIMOLET_MUSICXML
#include "formats/MusicXmlReader.h"
#endif
#include "formats/Rtttl.h"
#include "formats/SngWriter.h"
#include "song/PlainText.h"
#include "song/SongFile.h"

namespace brimolet {

SongFormat FormatOfPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "tunes.mid/song" has no extension and
    // counts as a song file, as does any unknown extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return SongFormat::Sng;
    const std::string_view extension = path.substr(dot + 1);
    for (const ReadableExtension& readable : ReadableExtensions)
        if (EqualsIgnoringCase(extension, readable.Extension)) return readable.Format;
    return SongFormat::Sng;
}

std::vector<std::string> SongFilePatterns() {
    std::vector<std::string> patterns{"*.sng"};
    for (const ReadableExtension& readable : ReadableExtensions) patterns.push_back("*." + std::string(readable.Extension));
    return patterns;
}

ConvertedSong ConvertSongBytes(std::string_view bytes, SongFormat format, const ReadOptions& options) {
    ConvertedSong song;
    Melody melody;
    switch (format) {
        // Song text passes through unchanged and unchecked, with nothing added to the report.
        case SongFormat::Sng: song.Text = bytes; return song;
        case SongFormat::Midi: melody = ReadMidiFile(bytes, song.Report); break;
        case SongFormat::Rtttl: melody = ReadRtttl(bytes, song.Report); break;
        case SongFormat::IMelody: melody = ReadIMelody(bytes, song.Report); break;
#ifdef BRIMOLET_MUSICXML
        case SongFormat::MusicXml: melody = ReadMusicXml(bytes, song.Report); break;
        case SongFormat::CompressedMusicXml: melody = ReadCompressedMusicXml(bytes, song.Report); break;
#else
        // The formats keep their cases in a build without the reader, so such a file ends in a
        // clear error instead of an empty melody.
        case SongFormat::MusicXml:
        case SongFormat::CompressedMusicXml: throw BrimoletError("MusicXML is not read in this build");
#endif
        case SongFormat::Abc: melody = ReadAbc(bytes, song.Report, options.Tune); break;
    }
    song.Text = WriteSngText(melody, song.Report);
    return song;
}

namespace {

std::string ReadWhole(const std::string& path) {
    SongFileSource source(path);  // regular files only, bounded, never blocking
    std::string bytes;
    // An empty chunk marks the end, so an empty file gives an empty string.
    for (std::string_view chunk = source.NextChunk(); !chunk.empty(); chunk = source.NextChunk()) bytes += chunk;
    return bytes;
}

}  // namespace

ConvertedSong ConvertSongFile(const std::string& path, SongFormat format, const ReadOptions& options) {
    try {
        return ConvertSongBytes(ReadWhole(path), format, options);
    } catch (const BrimoletError& e) {
        // The readers see only bytes and cannot name the file; the path is added here, while line
        // and column are kept.
        throw BrimoletError(e.what(), {path, e.Where().Line, e.Where().Column});
    }
}

Song LoadAnySong(const std::string& path, int volume, std::string_view previousSpeed, ConversionReport* report,
                 const ReadOptions& options) {
    const SongFormat format = FormatOfPath(path);
    // The caller's report is left as it was on this way out, and also when the conversion throws.
    if (format == SongFormat::Sng) return LoadSong(path, volume, previousSpeed);
    ConvertedSong converted = ConvertSongFile(path, format, options);
    Song song = ReadSong(converted.Text, volume, previousSpeed);
    // A place in the song text would mean nothing in the file.
    if (song.Error) song.Error = BrimoletError(song.Error->what(), {path, 0, 0});
    // Replaces whatever the report held before, and is done even when the song carries an error.
    if (report) *report = std::move(converted.Report);
    return song;
}

}  // namespace brimolet
