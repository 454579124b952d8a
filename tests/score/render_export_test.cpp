// The score written as PNG pages of at most 30000 pixels.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "render_fixture.h"
#include "score/ScoreExport.h"
#include "song/BrimoletError.h"

namespace brimolet::test {
namespace {

TEST(ScoreExportTest, PagePaths) {
    struct Case {
        std::string out;
        int width;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"score.png", 30000, {"score.png"}},
        {"score.png", 30001, {"score-1.png", "score-2.png"}},
        {"dir.v2/score.PNG", 90000, {"dir.v2/score-1.PNG", "dir.v2/score-2.PNG", "dir.v2/score-3.PNG"}},
        {"dir.v2/score", 60001, {"dir.v2/score-1", "dir.v2/score-2", "dir.v2/score-3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScorePagePaths(c.out, c.width), c.expected) << c.out << " " << c.width;
}

TEST(ScoreExportTest, LongScoreIsSplitIntoPagesThatJoinUp) {
    HandStore hs;
    // 1500 notes 42 px apart: about 63000 px, three pages.
    for (int i = 0; i < 1500; ++i) hs.Add(i % 9, {80 + 42 * i, i % 12, i % 2 ? "8 " : "4."});
    CheckedTracks checked = AllChecked();
    checked[4] = false;
    ScoreSurface surface;
    RenderScore(hs.Store(), checked, 6, 8, surface);
    ASSERT_EQ(surface.Width(), 80 + 42 * 1499 + 50);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string out = dir.filePath("song.png").toStdString();
    const auto written = ScorePagePaths(out, surface.Width());
    ASSERT_EQ(written.size(), 3u);
    WriteScorePages(surface, written);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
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

TEST(ScoreExportTest, UnwritablePathIsAClearError) {
    HandStore hs;
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    const std::string out = "/nonexistent-folder/score.png";
    try {
        WriteScorePages(surface, {out});
        FAIL() << "no error";
    } catch (const BrimoletError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + out);
    }
}

}  // namespace
}  // namespace brimolet::test
