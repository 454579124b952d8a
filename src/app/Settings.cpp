#include "app/Settings.h"

#include <QStandardPaths>

#include "song/BrimoletError.h"

namespace brimolet {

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

SettingsFile::SettingsFile(const QString& path)
    : path_(path), settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

static QString KeyPath(const char* key) {
    return QLatin1String(SettingsKeys::Section) + u'/' + QLatin1String(key);
}

int SettingsFile::ReadInteger(const char* key, int fallback) const {
    const QVariant stored = settings_->value(KeyPath(key));
    // A value with a comma reads back as a list: not a whole number either.
    if (!stored.isValid() || stored.typeId() != QMetaType::QString) return fallback;
    int value = fallback;
    return ParseWholeNumber(stored.toString(), value) ? value : fallback;
}

void SettingsFile::WriteInteger(const char* key, int value) { settings_->setValue(KeyPath(key), QString::number(value)); }

void SettingsFile::Flush() {
    settings_->sync();
    if (settings_->status() == QSettings::AccessError)
        throw BrimoletError("Unable to write to " + path_.toStdString());
}

}  // namespace brimolet
