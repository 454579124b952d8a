// The settings file: "Brimolet.ini", one section of three integer keys.
//
// Read and written in place, as users' hand-edited INI files expect:
// section and key names in any case, a value changed where it stands, every
// other line (comments, blank lines, other keys and sections) kept in its
// order. minIni does the line work; the file is replaced atomically.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimolet {

// The one spelling of the section and keys (the file may use any case).
namespace SettingsKeys {
inline constexpr char Section[] = "Options";
inline constexpr char DeviceID[] = "DeviceID";
// The chosen port's name: it wins over DeviceID when that port is listed.
inline constexpr char DeviceName[] = "DeviceName";
inline constexpr char Instrument[] = "Instrument";
inline constexpr char Volume[] = "Volume";
// The folder of the song opened last, where the Open dialog starts.
inline constexpr char LastFolder[] = "LastFolder";
// 1 when the song's text pane was shown at the end of the last run.
inline constexpr char EditorShown[] = "EditorShown";
// The window's place and size when it was closed: the frame's top-left
// corner, the client area's size, and whether it was maximised.
inline constexpr char WindowLeft[] = "WindowLeft";
inline constexpr char WindowTop[] = "WindowTop";
inline constexpr char WindowWidth[] = "WindowWidth";
inline constexpr char WindowHeight[] = "WindowHeight";
inline constexpr char WindowMaximized[] = "WindowMaximized";
// 1 when the song starts again after its end, 0 when playback stops there.
inline constexpr char Loop[] = "Loop";
// The songs opened last, newest first: RecentSong1, RecentSong2, ...
inline constexpr char RecentSongPrefix[] = "RecentSong";
}  // namespace SettingsKeys

// $XDG_CONFIG_HOME/Brimolet/Brimolet.ini (default ~/.config/Brimolet/).
QString DefaultSettingsPath();

// One opening of the file, for reading or for writing.
class SettingsFile {
public:
    explicit SettingsFile(const QString& path);

    // The stored whole number, or `fallback` when the file, section or key is
    // missing or the value is not one.
    int ReadInteger(const char* key, int fallback) const;
    // The stored text, or nothing when missing.
    std::optional<std::string> ReadString(const char* key) const;
    // Noted for Flush, in the order given. minIni puts a text holding ";",
    // "#" or outer spaces in quotes, so that it reads back as written.
    void WriteInteger(const char* key, int value);
    void WriteString(const char* key, const std::string& value);
    // Writes what was noted into a copy beside the file and renames the copy
    // over it (through a symbolic link, onto its target). Throws
    // BrimoletError "Unable to write to <path>"; the file is then unchanged.
    void Flush();

private:
    QString path_;
    std::vector<std::pair<std::string, std::string>> pending_;  // key, value as written
};

// A whole number in decimal text with an optional sign; false when `text`
// is anything else or out of range.
bool ParseWholeNumber(const QString& text, int& value);

}  // namespace brimolet
