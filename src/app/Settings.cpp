#include "app/Settings.h"

#include <minIni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>

#include "song/BrimoletError.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

// minIni's line buffer: longer values are cut, so longer names never match.
constexpr int ValueBufferSize = INI_BUFFERSIZE;

// The key's spelling as the file has it, so that a rewritten line keeps the
// user's case; our spelling when the section has no such key.
std::string KeySpelling(const QByteArray& file, const char* key) {
    char name[ValueBufferSize];
    for (int i = 0; ini_getkey(SettingsKeys::Section, i, name, sizeof name, file.constData()) > 0; ++i)
        if (EqualsIgnoringCase(name, key)) return name;
    return key;
}

bool CopyInto(const QString& source, QFile& target) {
    QFile in(source);
    if (!in.exists()) return true;
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    return in.error() == QFile::NoError && target.write(bytes) == bytes.size() && target.flush();
}

bool SyncToDisk(const QByteArray& file) {
    std::FILE* f = std::fopen(file.constData(), "rb");
    if (!f) return false;
    const bool synced = fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && synced;
}

}  // namespace

QString DefaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Brimolet.ini");
}

bool ParseWholeNumber(const QString& text, int& value) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        const bool sign = i == 0 && (c == u'-' || c == u'+') && trimmed.size() > 1;
        if (!sign && (c < u'0' || c > u'9')) return false;
    }
    bool ok = false;
    const int parsed = trimmed.toInt(&ok, 10);
    if (ok) value = parsed;
    return ok;
}

SettingsFile::SettingsFile(const QString& path) : path_(path) {}

std::optional<std::string> SettingsFile::ReadString(const char* key) const {
    const QByteArray file = QFile::encodeName(path_);
    if (!ini_haskey(SettingsKeys::Section, key, file.constData())) return std::nullopt;
    char text[ValueBufferSize];
    ini_gets(SettingsKeys::Section, key, "", text, sizeof text, file.constData());
    return std::string(text);
}

int SettingsFile::ReadInteger(const char* key, int fallback) const {
    const std::optional<std::string> text = ReadString(key);
    int value = fallback;
    return text && ParseWholeNumber(QString::fromStdString(*text), value) ? value : fallback;
}

void SettingsFile::WriteInteger(const char* key, int value) { pending_.emplace_back(key, std::to_string(value)); }

void SettingsFile::WriteString(const char* key, const std::string& value) { pending_.emplace_back(key, value); }

void SettingsFile::Flush() {
    if (pending_.empty()) return;
    const auto failed = [this] { return BrimoletError("Unable to write to " + path_.toStdString()); };
    // A linked settings file stays a link: its target is replaced.
    const QFileInfo info(path_);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath())) throw failed();

    QTemporaryFile copy(targetInfo.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!copy.open() || !CopyInto(target, copy)) throw failed();
    copy.close();
    const QByteArray copyName = QFile::encodeName(copy.fileName());
    // A first file is minIni's own from its first line (an empty one would
    // get a blank line before the section).
    if (!targetInfo.exists() && std::remove(copyName.constData()) != 0) throw failed();
    for (const auto& [key, value] : pending_)
        if (!ini_puts(SettingsKeys::Section, KeySpelling(copyName, key.c_str()).c_str(), value.c_str(),
                      copyName.constData()))
            throw failed();
    // minIni rewrites the copy through a file of its own: give the result the
    // permissions of the file it replaces.
    if (targetInfo.exists()) QFile::setPermissions(copy.fileName(), targetInfo.permissions());
    if (!SyncToDisk(copyName) || std::rename(copyName.constData(), QFile::encodeName(target).constData()) != 0)
        throw failed();
    copy.setAutoRemove(false);  // renamed: nothing left to remove
    pending_.clear();
}

}  // namespace brimolet
