/*
 * Runs SettingsFile against real ini files in temporary directories. A test usually puts bytes in
 * place with WriteText, opens a SettingsFile on that path, reads or writes values through it,
 * calls Flush, and then compares the raw file with ReadText. Written values are checked on disk
 * after Flush, and where a read-back matters a second SettingsFile is opened, so the answer cannot
 * come from the first object's memory. The tests share no files; the last one changes the process
 * environment and sets it again at its end.
 */
#include "app/Settings.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "song/BrimoletError.h"

namespace brimolet {
namespace {

// A failed ASSERT in here returns from this helper alone; the calling test is marked as failed but
// runs on. The QFile closes itself at the end of the scope, so the bytes are on disk before a
// SettingsFile opens the path.
void WriteText(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString ReadText(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty text, so a missing file shows up as a failed
    // comparison in the caller.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

TEST(SettingsFile, ReadsStoredWholeNumbersAndDefaultsOtherwise) {
    struct Case {
        const char* file;  // nullptr: no file at all
        int expected;
    };
    // The default 7 stands in none of these files, so a result of 7 means that the stored text was
    // missing or refused. Text that is a number in part, such as 12abc or 1.5, is refused whole.
    // 99999999999 is above the int limit of 2147483647 and gives the default too, neither a
    // clamped nor a wrapped value. -1 is a proper value and does not mean "unset".
    const Case cases[] = {
        {nullptr, 7},
        {"[Other]\nVolume=120\n", 7},
        {"[Options]\nDeviceID=3\n", 7},
        {"[Options]\nVolume=120\n", 120},
        {"[Options]\nVolume=-1\n", -1},
        {"[Options]\nVolume=+5\n", 5},
        {"[Options]\nVolume=abc\n", 7},
        {"[Options]\nVolume=12abc\n", 7},
        {"[Options]\nVolume=1.5\n", 7},
        {"[Options]\nVolume=\n", 7},
        {"[Options]\nVolume=1,2\n", 7},
        {"[Options]\nVolume=99999999999\n", 7},
        // Section and key names in any case, spaces around them, comments.
        {"[options]\nvolume=120\n", 120},
        {"; mine\n[OPTIONS]\n  VOLUME = 120  \n", 120},
        {"[Options]\r\nVolume=120\r\n", 120},
        {"[Options]\n;Volume=120\n", 7},
        {"[Options]\nVolume=120 ; loud\n", 120},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("Brimolet.ini");
        if (c.file) WriteText(path, c.file);
        SettingsFile settings(path);
        EXPECT_EQ(settings.ReadInteger(SettingsKeys::Volume, 7), c.expected) << (c.file ? c.file : "(no file)");
    }
}

TEST(SettingsFile, WritesTheThreeKeysCreatingFolderAndFile) {
    QTemporaryDir dir;
    // The folder Brimolet does not exist yet; the temporary directory above it does.
    const QString path = dir.filePath("Brimolet/Brimolet.ini");
    {
        SettingsFile settings(path);
        settings.WriteInteger(SettingsKeys::DeviceID, -1);
        settings.WriteInteger(SettingsKeys::Instrument, 127);
        settings.WriteInteger(SettingsKeys::Volume, 200);
        settings.Flush();
    }
    const QString text = ReadText(path);
    EXPECT_TRUE(text.contains("[Options]")) << text.toStdString();
    EXPECT_TRUE(text.contains("DeviceID=-1")) << text.toStdString();
    EXPECT_TRUE(text.contains("Instrument=127")) << text.toStdString();
    EXPECT_TRUE(text.contains("Volume=200")) << text.toStdString();
    SettingsFile again(path);
    // The default 0 differs from the stored -1, so -1 can come from the file alone.
    EXPECT_EQ(again.ReadInteger(SettingsKeys::DeviceID, 0), -1);
}

TEST(SettingsFile, WritesValuesWhereTheyStandAndKeepsEveryOtherLine) {
    struct Case {
        const char* before;  // nullptr: no file
        const char* after;
    };
    // In the second case deviceid=1 and VOLUME=90 change in place to 2 and 120, and Instrument=5
    // goes in after them, before [Last]. The third file has no such section, so one is appended.
    // In the fourth the keys keep the file's order although they are written in another.
    const Case cases[] = {
        {nullptr, "[Options]\nDeviceID=2\nInstrument=5\nVolume=120\n"},
        // The user's spelling, comments, blank lines and other sections stay;
        // a key the section lacks is added at its end.
        {"; my settings\n[Other]\nx=1\n\n[options]\n# the synthesizer\ndeviceid=1\nVOLUME=90\n[Last]\ny=2\n",
         "; my settings\n[Other]\nx=1\n\n[options]\n# the synthesizer\ndeviceid=2\nVOLUME=120\nInstrument=5\n"
         "[Last]\ny=2\n"},
        {"[Other]\nx=1\n", "[Other]\nx=1\n[Options]\nDeviceID=2\nInstrument=5\nVolume=120\n"},
        {"[Options]\nVolume=50\nInstrument=1\nDeviceID=0\n", "[Options]\nVolume=120\nInstrument=5\nDeviceID=2\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("Brimolet.ini");
        if (c.before) WriteText(path, c.before);
        SettingsFile settings(path);
        settings.WriteInteger(SettingsKeys::DeviceID, 2);
        settings.WriteInteger(SettingsKeys::Instrument, 5);
        settings.WriteInteger(SettingsKeys::Volume, 120);
        settings.Flush();
        EXPECT_EQ(ReadText(path).toStdString(), c.after) << (c.before ? c.before : "(no file)");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Brimolet.ini"}) << "a temporary file is left";
    }
}

TEST(SettingsFile, TextsComeBackAsWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Brimolet.ini");
    // Inside a value, " ;" can start a comment, as the reading cases show. The quotes in the
    // stored line keep the semicolon, # and = as part of the path.
    const std::string folder = "/home/me/songs; #1 = best";
    {
        SettingsFile settings(path);
        settings.WriteString(SettingsKeys::LastFolder, folder);
        settings.Flush();
    }
    EXPECT_EQ(ReadText(path), "[Options]\nLastFolder=\"/home/me/songs; #1 = best\"\n");
    SettingsFile settings(path);
    EXPECT_EQ(settings.ReadString(SettingsKeys::LastFolder), folder);
    EXPECT_EQ(settings.ReadString(SettingsKeys::Volume), std::nullopt);
}

TEST(SettingsFile, ReplacesTheFileAtOnceAndKeepsALinkALink) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini");
    WriteText(real, "[Options]\nVolume=50\n");
    // A hard link still sees the old file: it was replaced by a rename, not
    // rewritten in place, so no reader ever meets half a file.
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.ini")));
    // The hard link has to exist before Flush: it holds on to the old file while the name real.ini
    // moves to the new one.
    ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(dir.filePath("old.ini")).constData()), 0);
    SettingsFile settings(dir.filePath("link.ini"));
    settings.WriteInteger(SettingsKeys::Volume, 120);
    settings.Flush();
    EXPECT_EQ(ReadText(dir.filePath("old.ini")), "[Options]\nVolume=50\n");
    EXPECT_EQ(ReadText(real), "[Options]\nVolume=120\n");
    // A rename onto link.ini itself would turn the link into a plain file and leave real.ini at
    // 50.
    EXPECT_TRUE(QFileInfo(dir.filePath("link.ini")).isSymLink());
}

TEST(SettingsFile, UnwritablePlaceRaisesUnableToWrite) {
    QTemporaryDir dir;
    // A plain file where the folder should be: nothing can be created below it.
    WriteText(dir.filePath("Brimolet"), "not a folder");
    const QString path = dir.filePath("Brimolet/Brimolet.ini");
    SettingsFile settings(path);
    // This call stands outside the try block, so the error is expected from Flush and not from
    // setting the value.
    settings.WriteInteger(SettingsKeys::Volume, 50);
    try {
        settings.Flush();
        FAIL() << "no error";
    } catch (const BrimoletError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
    }
}

TEST(SettingsFile, DefaultPathIsUnderTheConfigHome) {
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Set before the call, since the path must follow the variable as it is at that moment.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString expected = dir.path() + "/" + QCoreApplication::applicationName() + "/Brimolet.ini";
    EXPECT_EQ(DefaultSettingsPath(), expected);
    qputenv("XDG_CONFIG_HOME", old);
}

}  // namespace
}  // namespace brimolet
