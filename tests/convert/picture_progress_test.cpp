// The pictures' progress: PDF, SVG and PNG tell their pages as they write
// them, and a Progress that throws stops the export with nothing written
// and an earlier output left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/Exporters.h"
#include "song/SongLoader.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

struct Stop {};  // what the test's Progress throws

class PictureProgress : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("picture-progress-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // `notes` quarter notes on one track.
    static Song SongOf(int notes) {
        std::string text = "{\nName: Pages\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
        for (int i = 0; i < notes; ++i) text += i % 2 ? "  E  4  " : "  C  4  ";
        Song song = ReadSong(text + "\n", DefaultVolume);
        EXPECT_FALSE(song.Error.has_value());
        return song;
    }
    ConvertOptions Options(const std::string& output) const {
        ConvertOptions options;
        options.SongPath = (dir / "song.sng").string();
        options.OutputPath = (dir / output).string();
        return options;
    }
    // Every file in the folder (hidden ones too) with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[fs::relative(entry.path(), dir).string()] = bytes.str();
        }
        return files;
    }
    // The pages the export wrote: a PDF's page objects, else its files.
    std::size_t PagesWritten(const std::string& extension) const {
        const std::map<std::string, std::string> files = Files();
        if (extension != "pdf") return files.size();
        const std::string& pdf = files.begin()->second;
        std::size_t pages = 0;
        for (std::size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++pages;
        return pages;
    }

    fs::path dir;
};

struct Picture {
    const char* extension;
    ExportFunction exporter;
    bool laidOut;  // laid out for paper first: systems, then pages
};
const Picture pictures[] = {{"pdf", &ExportPdf, true}, {"svg", &ExportSvg, true}, {"png", &ExportPng, false}};

TEST_F(PictureProgress, TellsTheSystemsLaidOutThenEachPageWrittenOfTheTotal) {
    const Song song = SongOf(2000);
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.extension);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ConvertOptions options = Options(std::string("out.") + picture.extension);
        std::vector<double> told;
        options.Progress = [&](double done) { told.push_back(done); };
        picture.exporter(song, options);
        const std::size_t pages = PagesWritten(picture.extension);
        ASSERT_GE(pages, 3u) << "the song is too short to show pages";
        ASSERT_GE(told.size(), pages);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end()) << "a report that tells nothing new";
        // The pages' reports come last, one a page, evenly up to 1.
        const double from = picture.laidOut ? ConvertOptions::LayoutShare : 0.0;
        const std::vector<double> pageReports(told.end() - static_cast<std::ptrdiff_t>(pages), told.end());
        for (std::size_t i = 0; i < pages; ++i)
            EXPECT_DOUBLE_EQ(pageReports[i], from + (1.0 - from) * static_cast<double>(i + 1) / static_cast<double>(pages))
                << "page " << i + 1;
        // Before them, the layout's systems up to its share (PNG: nothing).
        const std::size_t layoutReports = told.size() - pages;
        if (picture.laidOut) {
            EXPECT_GE(layoutReports, pages) << "fewer systems than pages";
            EXPECT_DOUBLE_EQ(told[layoutReports - 1], ConvertOptions::LayoutShare);
            EXPECT_GT(told.front(), 0.0);
        } else {
            EXPECT_EQ(layoutReports, 0u);
        }
    }
}

TEST_F(PictureProgress, AStopWritesNothingAndKeepsTheEarlierOutput) {
    const Song shortSong = SongOf(8), longSong = SongOf(2000);
    // Stopped at the second report (for paper, while it is laid out) or
    // once past half (while the pages are written).
    const double stops[] = {0.0, 0.5};
    for (const Picture& picture : pictures) {
        for (const double stopPast : stops) {
            SCOPED_TRACE(std::string(picture.extension) + " stopped past " + std::to_string(stopPast));
            fs::remove_all(dir);
            fs::create_directories(dir);
            const std::string output = std::string("out.") + picture.extension;
            picture.exporter(shortSong, Options(output));
            const std::map<std::string, std::string> before = Files();
            ASSERT_EQ(before.size(), 1u);

            // The longer score's pages never land.
            ConvertOptions options = Options(output);
            int calls = 0;
            options.Progress = [&](double done) {
                if (++calls >= 2 && done > stopPast) throw Stop();
            };
            EXPECT_THROW(picture.exporter(longSong, options), Stop);
            EXPECT_EQ(Files(), before) << "a stopped export changed the folder";

            // Into an empty folder: nothing at all.
            fs::remove_all(dir);
            fs::create_directories(dir);
            calls = 0;
            EXPECT_THROW(picture.exporter(longSong, options), Stop);
            EXPECT_TRUE(Files().empty());
        }
    }
}

}  // namespace
}  // namespace brimolet
