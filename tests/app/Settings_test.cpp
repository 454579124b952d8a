/*
 * Checks the settings on real files in temporary folders: which stored texts read back as whole
 * numbers, what gets written, and which error a failed write raises. Readings start from text put
 * down by WriteText; writings are judged through ReadText or a second SettingsFile on the same
 * path. Written values are looked at after Flush, which is also where the failing case raises its
 * error.
 */
#include "app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "song/BrimoletError.h"

namespace brimolet {
namespace {

void WriteText(const QString& path, const char* text) {
    QFile f(path);
    // ASSERT_TRUE leaves this helper, not the test that called it; the test is marked failed but
    // goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

TEST(SettingsFile, ReadsStoredWholeNumbersAndDefaultsOtherwise) {
    struct Case {
        const char* file;  // nullptr: no file at all
        int expected;
    };
    // The fallback 7 stands in none of the files, so a 7 means the stored text was not taken: a
    // missing section or key, another letter case, trailing characters, or a number too large for
    // int such as 99999999999.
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
        {"[Options]\nvolume=120\n", 7},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that none reads what an earlier one left.
        QTemporaryDir dir;
        const QString path = dir.filePath("Brimolet.ini");
        if (c.file) WriteText(path, c.file);
        SettingsFile settings(path);
        EXPECT_EQ(settings.ReadInteger(SettingsKeys::Volume, 7), c.expected) << (c.file ? c.file : "(no file)");
    }
}

TEST(SettingsFile, WritesTheThreeKeysCreatingFolderAndFile) {
    QTemporaryDir dir;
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
    // A second object on the same path, so the value comes from the file and not from what the
    // first one held.
    SettingsFile again(path);
    EXPECT_EQ(again.ReadInteger(SettingsKeys::DeviceID, 0), -1);
}

TEST(SettingsFile, UnwritablePlaceRaisesUnableToWrite) {
    QTemporaryDir dir;
    // A plain file where the folder should be: nothing can be created below it.
    WriteText(dir.filePath("Brimolet"), "not a folder");
    const QString path = dir.filePath("Brimolet/Brimolet.ini");
    SettingsFile settings(path);
    settings.WriteInteger(SettingsKeys::Volume, 50);
    try {
        settings.Flush();
        // FAIL records the failure and returns; it throws nothing that the catch below could take.
        FAIL() << "no error";
    } catch (const BrimoletError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
    }
}

TEST(SettingsFile, DefaultPathIsUnderTheConfigHome) {
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString expected = dir.path() + "/" + QCoreApplication::applicationName() + "/Brimolet.ini";
    EXPECT_EQ(DefaultSettingsPath(), expected);
    qputenv("XDG_CONFIG_HOME", old);
}

}  // namespace
}  // namespace brimolet
