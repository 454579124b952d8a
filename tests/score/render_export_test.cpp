// The score written as PNG pages of at most 30000 pixels.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFile>
#include <QImageWriter>
#include <climits>

#include "RenderFixture.h"
#include "score/PngFile.h"
#include "score/ScoreExport.h"
#include "song/BrimoletError.h"

namespace brimolet::test {
namespace {

TEST(ScoreExportTest, PagePaths) {
    // Rows that leave out the scale get 1.
    struct Case {
        std::string out;
        int width;
        std::vector<std::string> expected;
        int scale = 1;
    };
    // A single page keeps its name, and 30001 pixels already need two. The number goes before the
    // extension, whose case is kept, and the dot in "dir.v2" doesn't count as one. At scale 2,
    // 30001 score pixels are 60002 file pixels, hence three pages. For INT_MAX, 2147483647 / 30000
    // rounds up to 71583; adding 29999 first to round up would overflow an int.
    const Case cases[] = {
        {"score.png", 30000, {"score.png"}},
        {"score.png", 30001, {"score-1.png", "score-2.png"}},
        {"dir.v2/score.PNG", 90000, {"dir.v2/score-1.PNG", "dir.v2/score-2.PNG", "dir.v2/score-3.PNG"}},
        {"dir.v2/score", 60001, {"dir.v2/score-1", "dir.v2/score-2", "dir.v2/score-3"}},
        // At scale 2 a page holds 15000 pixels of the score.
        {"score.png", 15000, {"score.png"}, 2},
        {"score.png", 15001, {"score-1.png", "score-2.png"}, 2},
        {"score.png", 30001, {"score-1.png", "score-2.png", "score-3.png"}, 2},
        // The widest score still counts its pages.
        {"s", INT_MAX, NumberedPagePaths("s", 71583), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScorePagePaths(c.out, c.width, c.scale), c.expected) << c.out << " " << c.width << " " << c.scale;
}

TEST(ScoreExportTest, LongScoreIsSplitIntoPagesThatJoinUp) {
    HandStore hs;
    // 1500 notes 42 px apart: about 63000 px, three pages.
    for (int i = 0; i < 1500; ++i) hs.Add(i % 9, {80 + 42 * i, i % 12, i % 2 ? "8 " : "4."});
    CheckedTracks checked = AllChecked();
    // One unchecked track puts greyed notes into the pages that are compared.
    checked[4] = false;
    ScoreSurface surface;
    RenderScore(hs.Store(), checked, 6, 8, surface);
    // The last note is at 80 + 42 * 1499 = 63038, so the score is 63088 wide and splits into
    // 30000, 30000 and 3088.
    ASSERT_EQ(surface.Width(), 80 + 42 * 1499 + 50);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string out = dir.filePath("song.png").toStdString();
    const auto written = ScorePagePaths(out, surface.Width());
    ASSERT_EQ(written.size(), 3u);
    WriteScorePages(surface, written);
    // Once the score is split, the plain name must not be written as well.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
    // Left edge of the current page in the score: 0, 30000, 60000, and finally the full width if
    // no column was lost or repeated.
    int left = 0;
    for (const std::string& path : written) {
        QImage page(QString::fromStdString(path));
        ASSERT_FALSE(page.isNull()) << path;
        EXPECT_EQ(page.height(), 380);
        EXPECT_EQ(page.width(), std::min(30000, surface.Width() - left)) << path;
        const QRect part(left, 0, page.width(), 380);
        EXPECT_EQ(FirstDifference(page, surface.Image(part)), "") << path;
        left += page.width();
    }
    EXPECT_EQ(left, surface.Width());
}

TEST(ScoreExportTest, PagesAtScale2HoldTheScoreAsDrawnForTheScreen) {
    HandStore hs;
    // About 17000 pixels: two pages of at most 30000 file pixels.
    for (int i = 0; i < 400; ++i) hs.Add(i % 9, {80 + 42 * i, i % 12, i % 2 ? "8 " : "4."});
    CheckedTracks checked = AllChecked();
    checked[4] = false;
    ScoreSurface surface;
    RenderScore(hs.Store(), checked, 6, 8, surface);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The score is 80 + 42 * 399 + 50 = 16888 wide, which makes 33776 file pixels: pages of 30000
    // and 3776. The scale given here must be the one given to the writer, since it decides the
    // number of paths.
    const auto written = ScorePagePaths(dir.filePath("song.png").toStdString(), surface.Width(), 2);
    ASSERT_EQ(written.size(), 2u);
    WriteScorePages(surface, written, {}, 2);
    int left = 0;
    for (const std::string& path : written) {
        const QImage page(QString::fromStdString(path));
        ASSERT_FALSE(page.isNull()) << path;
        EXPECT_EQ(page.height(), 760);
        EXPECT_EQ(page.width(), std::min(30000, 2 * (surface.Width() - left))) << path;
        // File pixels are halved to get back to score pixels, so the second page starts at 15000
        // and not at 30000.
        const QRect part(left, 0, page.width() / 2, 380);
        EXPECT_EQ(FirstDifference(page, surface.Image(part, 2)), "") << path;
        left += page.width() / 2;
    }
    EXPECT_EQ(left, surface.Width());
}

// Bit depth and colour type from a PNG file's header.
std::pair<int, int> DepthAndColourType(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {-1, -1};
    // The 8-byte signature, the header chunk's length and type, and the width and height fill
    // bytes 0 to 23; bit depth and colour type follow at 24 and 25. A short or foreign file gives
    // -1 for both, which no expected pair matches.
    const QByteArray head = file.read(26);
    if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n")) return {-1, -1};
    return {static_cast<unsigned char>(head[24]), static_cast<unsigned char>(head[25])};
}

// The pages decode to exactly what the full-colour writer that Qt brings
// made of the same picture: every sign of the score, greyed ones too.
TEST(ScoreExportTest, PagesDecodeToTheFullColourWritersPixels) {
    HandStore hs;
    for (int i = 0; i < 900; ++i) {
        static const char* const durations[] = {"4 ", "8 ", "16", "2.", "12", "1 ", "8.", "4.", "2 "};
        const int track = i % 9;
        const bool rest = i % 11 == 5;
        // The first nine notes open one track each, so the last flag is held back until the track
        // has an earlier note.
        hs.Add(track, {80 + 40 * i, rest ? RestNoteIndex : i % 12, durations[i % 9], i % 5 - 2, i % 7 == 0,
                       i % 7 == 1 && i >= 9});
    }
    CheckedTracks checked = AllChecked();
    checked[2] = checked[7] = false;
    ScoreSurface surface;
    RenderScore(hs.Store(), checked, 12, 8, surface);
    ASSERT_GT(surface.Width(), 30000);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto pages = ScorePagePaths(dir.filePath("song.png").toStdString(), surface.Width());
    WriteScorePages(surface, pages);
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const QString path = QString::fromStdString(pages[page]);
        SCOPED_TRACE(pages[page]);
        const QRect area(static_cast<int>(page) * 30000, 0, 30000, 380);
        const QString old = dir.filePath("old.png");
        ASSERT_TRUE(QImageWriter(old, "png").write(surface.Image(area)));
        // Both files are read back through Qt, so the decoded pixels are compared and not the
        // bytes, which differ by design.
        const QImage ours(path), theirs(old);
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(FirstDifference(ours, theirs), "");
        EXPECT_EQ(DepthAndColourType(path), std::make_pair(4, 3));  // a palette of at most 16 colours
        EXPECT_LT(QFile(path).size(), QFile(old).size());
    }
}

// Pictures of any number of colours, at widths that do not fill whole bytes.
TEST(ScoreExportTest, AnyPictureDecodesToItsPixels) {
    // The counts sit on either side of each limit: 2 colours fit in 1 bit, 3 need 2 bits, 16 fit
    // in 4, and 17 need 8. From 257 on there is no palette, and the colour type changes from 3 to
    // 2.
    const struct {
        int colours, depth, colourType;
    } cases[] = {{1, 1, 3}, {2, 1, 3}, {3, 2, 3}, {16, 4, 3}, {17, 8, 3}, {256, 8, 3}, {257, 8, 2}, {5000, 8, 2}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colours);
        // A row of 13 pixels takes 13, 26 or 52 bits at the small depths. The 5213 pixels in all
        // are enough for 5000 colours to appear.
        QImage image(13, 401, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int n = (y * image.width() + x) % c.colours;
                // Red repeats after 256 values, but green has moved on by then: 0 gives (0, 0,
                // 255) and 256 gives (0, 7, 221). Each n therefore has its own colour, and the
                // counts in the table are exact.
                image.setPixel(x, y, qRgb(n % 256, (n * 7) / 256 % 256, 255 - n % 37));
            }
        const QString path = dir.filePath(QString::number(c.colours) + ".png");
        IndexedPicture picture(image.width(), image.height());
        // Put in two pieces, the second from a column that is not byte-aligned.
        const bool fits =
            picture.Put(image.copy(0, 0, 5, image.height()), 0) && picture.Put(image.copy(5, 0, 8, image.height()), 5);
        // Put reports failure when the colours outgrow the palette; the picture is then written
        // from the full image instead.
        EXPECT_EQ(fits, c.colours <= 256);
        if (fits) WritePng(path.toStdString(), picture);
        else WritePng(path.toStdString(), image);
        EXPECT_EQ(DepthAndColourType(path), std::make_pair(c.depth, c.colourType));
        EXPECT_EQ(FirstDifference(QImage(path), image), "");
    }
}

TEST(ScoreExportTest, UnwritablePathIsAClearError) {
    HandStore hs;
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    const std::string out = "/nonexistent-folder/score.png";
    try {
        // The score has no notes, but it still has to be written, so the missing folder is what
        // fails.
        WriteScorePages(surface, {out});
        FAIL() << "no error";
    } catch (const BrimoletError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + out + ": No such file or directory");
    }
}

}  // namespace
}  // namespace brimolet::test
