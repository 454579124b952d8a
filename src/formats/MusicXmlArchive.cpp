// The compressed MusicXML container (.mxl) through libzip, apart from the
// reader of the score itself: a converter that reads no .mxl links no libzip.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "formats/MusicXmlReader.h"
#include "song/BrimoletError.h"
#include "song/SongFile.h"

namespace brimolet {

namespace {

// Discards rather than closes, since an archive opened for reading has nothing to write back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Unpacks one entry by its exact name into memory; a missing, oversized or short entry throws with
// that name in the message.
std::string ArchiveEntry(zip_t* archive, const std::string& name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name.c_str(), 0, &stat) != 0)
        throw BrimoletError("the compressed MusicXML file has no " + name);
    // The size is the unpacked one and is checked before the buffer is allocated, so a small
    // archive cannot demand a huge string.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > SongFileLimitBytes)
        throw BrimoletError(name + " in the compressed MusicXML file is larger than 64 MiB");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive, name.c_str(), 0), zip_fclose);
    if (!file) throw BrimoletError(name + " in the compressed MusicXML file does not open: " + zip_strerror(archive));
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    std::size_t read = 0;
    while (read < bytes.size()) {
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + read, bytes.size() - read);
        // 0 means the data ended before the declared size, which counts as a failure just like a
        // negative result.
        if (got <= 0)
            throw BrimoletError(name + " in the compressed MusicXML file does not read: " +
                                zip_file_strerror(file.get()));
        read += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

Melody ReadCompressedMusicXml(std::string_view bytes, ConversionReport& report, int maxVoices) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the buffer with the caller: libzip reads straight from bytes,
    // which must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!opened) {
        // A failed open leaves the source with us, while a successful one hands it to the archive,
        // so it is freed only here.
        if (source) zip_source_free(source);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw BrimoletError("not a compressed MusicXML file: " + reason);
    }
    zip_error_fini(&error);
    const std::unique_ptr<zip_t, ArchiveCloser> archive(opened);

    const std::string container = ArchiveEntry(archive.get(), "META-INF/container.xml");
    pugi::xml_document document;
    if (!document.load_buffer(container.data(), container.size()))
        throw BrimoletError("META-INF/container.xml in the compressed MusicXML file is not well-formed XML");
    // pugixml returns empty nodes for absent elements, so a gap anywhere in this path ends as the
    // empty string tested below. The first rootfile is taken.
    const std::string rootFile =
        document.child("container").child("rootfiles").child("rootfile").attribute("full-path").value();
    if (rootFile.empty()) throw BrimoletError("META-INF/container.xml names no score (no rootfile full-path)");
    const std::string score = ArchiveEntry(archive.get(), rootFile);
    try {
        return ReadMusicXml(score, report, maxVoices);
    } catch (const BrimoletError& e) {
        throw BrimoletError(rootFile + " in the archive: " + e.what(), e.Where());
    }
}

}  // namespace brimolet
