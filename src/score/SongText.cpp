#include "score/SongText.h"

#include <QStringDecoder>

namespace brimolet {

DecodedSongText DecodeSongText(std::string_view bytes) {
    // Stateless: a cut-off sequence at the end is an error, not kept for later.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return {std::move(text), true};
    return {QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())), false};
}

QString SongText(const std::string& bytes) { return DecodeSongText(bytes).Text; }

}  // namespace brimolet
