// OUT.mxl: the MusicXML in its compressed container, through libzip.
#include <zip.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QXmlStreamWriter>

#include "export/Exporters.h"
#include "export/MusicXml.h"
#include "song/AtomicOutput.h"

namespace brimolet {

namespace {

struct ZipSourceDeleter {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

[[noreturn]] void ZipFailed(const char* what, zip_error_t* error) {
    const std::string text =
        std::string("Unable to write the MusicXML archive (") + what + "): " + zip_error_strerror(error);
    zip_error_fini(error);
    throw BrimoletError(text);
}

std::string ContainerXml() {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("container");
    xml.writeStartElement("rootfiles");
    xml.writeEmptyElement("rootfile");
    xml.writeAttribute("full-path", "score.musicxml");
    xml.writeAttribute("media-type", "application/vnd.recordare.musicxml+xml");
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

}  // namespace

std::string PackMxl(const std::string& musicXml) {
    // One archive at a time: libzip 1.7 built archives on several threads at
    // once (a batch) and now and then refused one as a "Read-only archive".
    static std::mutex packing;
    const std::lock_guard hold(packing);
    zip_error_t error;
    zip_error_init(&error);
    // The archive is built in memory: kept past zip_close to be read back.
    std::unique_ptr<zip_source_t, ZipSourceDeleter> memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) ZipFailed("buffer", &error);
    zip_source_keep(memory.get());
    zip_t* archive = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(memory.get());  // drops the reference zip_open_from_source did not take
        ZipFailed("open", &error);
    }
    const std::string container = ContainerXml();
    static const std::string mimeType = "application/vnd.recordare.musicxml";
    struct Entry {
        const char* name;
        const std::string* bytes;
        zip_int32_t method;
    };
    // The MIME type first and stored, as the container format asks.
    const Entry entries[] = {{"mimetype", &mimeType, ZIP_CM_STORE},
                             {"META-INF/container.xml", &container, ZIP_CM_DEFLATE},
                             {"score.musicxml", &musicXml, ZIP_CM_DEFLATE}};
    // A fixed time, so that the same score gives the same bytes.
    constexpr std::time_t EntryTime = 946684800;  // 2000-01-01
    for (const Entry& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive, entry.bytes->data(), entry.bytes->size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive, entry.name, data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
            zip_discard(archive);
            ZipFailed(entry.name, &error);
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 9) != 0 ||
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), EntryTime, 0) != 0) {
            zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
            zip_discard(archive);
            ZipFailed(entry.name, &error);
        }
    }
    if (zip_close(archive) != 0) {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
        zip_discard(archive);
        ZipFailed("close", &error);
    }
    zip_stat_t stat;
    std::string bytes;
    if (zip_source_stat(memory.get(), &stat) != 0 || zip_source_open(memory.get()) != 0)
        ZipFailed("read", zip_source_error(memory.get()));
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t read = zip_source_read(memory.get(), bytes.data(), stat.size);
    zip_source_close(memory.get());
    if (read != static_cast<zip_int64_t>(stat.size)) ZipFailed("read", zip_source_error(memory.get()));
    zip_error_fini(&error);
    return bytes;
}

void ExportMxl(const Song& song, const ConvertOptions& options) {
    WriteBytesWhole(options.OutputPath, PackMxl(MusicXmlOf(song, options)), options.SongPath);
}

}  // namespace brimolet
