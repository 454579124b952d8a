// Ctrl+P in the window: the print dialog is asked, and what it chose gets
// the pages of the score on paper. The dialog here prints to a PDF file.
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestFiles.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/ScorePrinting.h"
#include "playback/devices/MidiDevices.h"
#include "support/RecordingOutput.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

// Answers as a user would: chooses a PDF file and the paper, or cancels.
class PdfPrintDialog : public PrintDialog {
public:
    QString File;
    QPageSize::PageSizeId Paper = QPageSize::A4;
    bool Accept = true;
    int Calls = 0;

    // The printer is set up even when Accept is false, so the file name is already in place on a
    // cancel and the return value alone tells the window not to print.
    bool Execute(QWidget*, QPrinter& printer) override {
        ++Calls;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(File);
        printer.setPageSize(QPageSize(Paper));
        return Accept;
    }
};

// The search resumes one byte after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests use it on raw PDF bytes, where each page carries one /MediaBox entry.
int Count(const QByteArray& bytes, const QByteArray& part) {
    int count = 0;
    for (qsizetype at = bytes.indexOf(part); at >= 0; at = bytes.indexOf(part, at + 1)) ++count;
    return count;
}

// The window gets plain pointers to devices and dialog, so frm is declared last: members are
// destroyed in reverse order, and the window goes before what it points to.
class Printing : public testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    MidiDevices devices{{backend}};
    PdfPrintDialog dialog;
    std::unique_ptr<MainWindow> frm;

    // The window with a song of `bars` bars of quarters in two tracks, the
    // second switched off.
    QString Song(int bars) {
        // Each bar gets three quarters to fill the 3/4 of the header, and both tracks get the same
        // number of bars.
        std::string one, two;
        for (int bar = 0; bar < bars; ++bar) {
            one += "  C  4    E  4    G  4  ";
            two += "< C  4  < E  4  < G  4  ";
        }
        const std::string text =
            "{\nName: Printed\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0 N:High\n" + one + "\n@2 V:0 N:Low\n" + two + "\n";
        return test::WriteFile(dir.filePath("printed.sng"), text);
    }

    // The settings path lies in the temporary folder, which keeps the test away from the user's
    // own settings. The song goes in as a program argument, and StartUp runs before the window is
    // handed to the test.
    MainWindow& Create(const QString& song) {
        MainWindowServices services;
        services.SettingsPath = dir.filePath("Brimolet/Brimolet.ini");
        services.Devices = &devices;
        services.Print = &dialog;
        services.Arguments = {song};
        frm = std::make_unique<MainWindow>(services);
        RunHandler([&] { frm->StartUp(); });
        return *frm;
    }

    // sendEvent returns only after the window has handled the key, so the tests can look at the
    // dialog and the file straight afterwards.
    void PressCtrlP() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
        QApplication::sendEvent(frm.get(), &press);
    }

    // The pages the converter's layout gives the window's song.
    std::size_t PagesOf(const QString& song, PaperSize size, std::array<bool, TrackCount> played) {
        // Within this fixture, Song alone means the method above, so the type needs its namespace.
        const auto store = std::make_unique<brimolet::Song>(LoadSong(song.toStdString(), DefaultVolume));
        SongState state;
        // The name, beats and track names used below are read from the state, so the song has to
        // be applied first.
        state.Apply(*store, true);
        std::array<std::string, TrackCount> names;
        for (int t = 0; t < TrackCount; ++t) names[t] = state.TrackNames[t];
        return LayOutPaper(PaperSongOf(*store, state.Name, state.BeatsPerBar, state.BeatUnit, names, played), size)
            .Pages.size();
    }
};

TEST_F(Printing, CtrlPPrintsThePagesOfTheScoreOnPaper) {
    const QString song = Song(120);
    Create(song);
    std::array<bool, TrackCount> both{};
    both[0] = both[1] = true;
    struct Case {
        QPageSize::PageSizeId paper;
        PaperSize size;
        QByteArray box;
    };
    // Widths are in points of 1/72 inch: Letter is 8.5 * 72 = 612, A4 is 210 mm or about 595.3.
    // The text stops at the whole number, so a fraction after it still matches.
    const Case cases[] = {{QPageSize::A4, PaperSize::A4, "/MediaBox [0 0 595"},
                          {QPageSize::Letter, PaperSize::Letter, "/MediaBox [0 0 612"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        dialog.File = dir.filePath(QStringLiteral("printed-%1.pdf").arg(int(c.paper)));
        dialog.Paper = c.paper;
        const int calls = dialog.Calls;
        PressCtrlP();
        EXPECT_EQ(dialog.Calls, calls + 1);
        const QByteArray pdf = test::ReadFile(dialog.File);
        ASSERT_TRUE(pdf.startsWith("%PDF")) << dialog.File.toStdString();
        const std::size_t pages = PagesOf(song, c.size, both);
        // With a single page, the count below could not show that later pages are printed.
        ASSERT_GT(pages, 1u);
        EXPECT_EQ(std::size_t(Count(pdf, c.box)), pages);
        // The score must reach the paper as drawing and text, not as a picture of the page.
        EXPECT_EQ(Count(pdf, "/Subtype /Image"), 0);
    }
}

TEST_F(Printing, TheSwitchedOffTrackIsLeftOutAndACancelPrintsNothing) {
    const QString song = Song(120);
    Create(song);
    RunHandler([&] { frm->PlayStopClicked(); });  // stopped: the switches can be clicked
    ASSERT_FALSE(frm->Playing());
    frm->findChild<QCheckBox*>("cb2")->click();
    std::array<bool, TrackCount> first{};
    first[0] = true;
    dialog.File = dir.filePath("one.pdf");
    PressCtrlP();
    const std::size_t pages = PagesOf(song, PaperSize::A4, first);
    EXPECT_EQ(std::size_t(Count(test::ReadFile(dialog.File), "/MediaBox")), pages);
    std::array<bool, TrackCount> both = first;
    both[1] = true;
    // One track needs fewer pages than two, so the equality above would fail if the second were
    // still printed.
    EXPECT_LT(pages, PagesOf(song, PaperSize::A4, both));

    dialog.File = dir.filePath("cancelled.pdf");
    dialog.Accept = false;
    PressCtrlP();
    EXPECT_FALSE(QFile::exists(dialog.File));
}

// The page's title and the PDF's Title are the song's whole name, not the
// name box's shortened one.
TEST_F(Printing, ALongNameIsPrintedWhole) {
    const std::string name = "Twinkle, Twinkle, Little Star";
    const QString song = test::WriteFile(
        dir.filePath("twinkle.sng"), "{\nName: " + name + "\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    C  4  \n");
    Create(song);
    ASSERT_TRUE(frm->findChild<QLineEdit*>("eName")->text().contains(QChar(0x2026))) << "the box shortens it";
    dialog.File = dir.filePath("twinkle.pdf");
    PressCtrlP();
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        // An ASSERT would not compile here, because it returns without a value and this lambda
        // returns a string.
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString info = run(QStringLiteral("pdfinfo"), {dialog.File});
    QString title;
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Title:"))) title = line.mid(6).trimmed();
    EXPECT_EQ(title.toStdString(), name);
    const QString text = run(QStringLiteral("pdftotext"), {dialog.File, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QString::fromStdString(name))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x2026)));
}

}  // namespace
}  // namespace brimolet
