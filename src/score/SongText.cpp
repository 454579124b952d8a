#include "score/SongText.h"

#include <QStringDecoder>

namespace brimolet {

QString SongText(const std::string& bytes) {
    // Stateless: a cut-off sequence at the end is an error, not kept for later.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace brimolet
