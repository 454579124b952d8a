// The settings file: "Brimolet.ini", one section of three integer keys.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace brimolet {

// The one spelling of the section and keys (keys are case-sensitive here).
namespace SettingsKeys {
inline constexpr char Section[] = "Options";
inline constexpr char DeviceID[] = "DeviceID";
inline constexpr char Instrument[] = "Instrument";
inline constexpr char Volume[] = "Volume";
}  // namespace SettingsKeys

// $XDG_CONFIG_HOME/Brimolet/Brimolet.ini (default ~/.config/Brimolet/).
QString DefaultSettingsPath();

// One opening of the file, for reading or for writing.
class SettingsFile {
public:
    explicit SettingsFile(const QString& path);

    // The stored whole number, or `fallback` when the key is missing or
    // does not hold one.
    int ReadInteger(const char* key, int fallback) const;
    void WriteInteger(const char* key, int value);
    // Writes what was set; throws BrimoletError "Unable to write to <path>".
    void Flush();

private:
    QString path_;
    std::unique_ptr<QSettings> settings_;
};

// A whole number in decimal text with an optional sign; false when `text`
// is anything else or out of range.
bool ParseWholeNumber(const QString& text, int& value);

}  // namespace brimolet
