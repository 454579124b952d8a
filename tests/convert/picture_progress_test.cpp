// The pictures' progress: PDF, SVG and PNG tell their pages as they write
// them, and a Progress that throws stops the export with nothing written
// and an earlier output left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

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
};
const Picture pictures[] = {{"pdf", &ExportPdf}, {"svg", &ExportSvg}, {"png", &ExportPng}};

TEST_F(PictureProgress, TellsEachPageWrittenOfTheTotal) {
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
        ASSERT_EQ(told.size(), pages);
        for (std::size_t i = 0; i < told.size(); ++i)
            EXPECT_DOUBLE_EQ(told[i], static_cast<double>(i + 1) / static_cast<double>(pages)) << "page " << i + 1;
    }
}

TEST_F(PictureProgress, AStopWritesNothingAndKeepsTheEarlierOutput) {
    const Song shortSong = SongOf(8), longSong = SongOf(2000);
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.extension);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string output = std::string("out.") + picture.extension;
        picture.exporter(shortSong, Options(output));
        const std::map<std::string, std::string> before = Files();
        ASSERT_EQ(before.size(), 1u);

        // Stopped after its second page: the longer score's pages never land.
        ConvertOptions options = Options(output);
        int calls = 0;
        options.Progress = [&](double) {
            if (++calls == 2) throw Stop();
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

}  // namespace
}  // namespace brimolet
