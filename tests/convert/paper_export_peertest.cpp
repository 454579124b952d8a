// brimolet-convert writing the score on paper, read by poppler: page size and
// count (pdfinfo), the title and page numbers (pdftotext), five-line staves
// found in a rendered page (pdftoppm), and no picture inside (pdfimages).
// The SVG pages are read as text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";

struct Output {
    int status = -1;
    std::string text;
};

Output Shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, got);
    const int raw = ::pclose(pipe);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Token(const std::string& name, const std::string& value, const std::string& octave = "  ") {
    std::string t = octave + name + (name.size() == 1 ? " " : "") + " " + value;
    t.resize(8, ' ');
    return t;
}

// `bars` bars of quarters in two tracks, the second an octave down.
std::string TwoTrackSong(int bars, const std::string& name) {
    std::string one, two;
    for (int bar = 0; bar < bars; ++bar)
        for (const char* n : {"C", "E", "G", "E"}) {
            one += Token(n, "4");
            two += Token(n, "4", "< ");
        }
    return "{\nName: " + name + "\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0 N:High\n" + one + "\n@2 V:0 N:Low\n" + two + "\n";
}

// Staves in a page rendered without anti-aliasing at 100 dpi: rows holding a
// dark run of at least two inches are staff lines; five of them evenly
// spaced a staff space apart (5 pt, 6.9 px) make a staff.
int StavesOnPage(const std::string& pdf, int page, const fs::path& dir) {
    const fs::path prefix = dir / ("page" + std::to_string(page));
    const Output render = Shell("pdftoppm -r 100 -gray -aa no -aaVector no -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " -singlefile '" + pdf + "' '" + prefix.string() + "'");
    if (render.status != 0) return -1;
    const std::string pgm = ReadAll(prefix.string() + ".pgm");
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3) return -1;
    const std::size_t start = std::size_t(consumed) + 1;
    if (pgm.size() < start + std::size_t(width) * std::size_t(height)) return -1;
    std::vector<double> lines;  // centres of runs of line rows
    int runStart = -1;
    for (int y = 0; y <= height; ++y) {
        bool line = false;
        if (y < height) {
            int run = 0;
            for (int x = 0; x < width && !line; ++x) {
                run =
                    static_cast<unsigned char>(pgm[start + std::size_t(y) * std::size_t(width) + std::size_t(x)]) < 128
                        ? run + 1
                        : 0;
                line = run >= 200;
            }
        }
        if (line && runStart < 0) runStart = y;
        if (!line && runStart >= 0) {
            lines.push_back((runStart + y - 1) / 2.0);
            runStart = -1;
        }
    }
    const double gap = 5.0 / 72.0 * 100.0;
    int staves = 0;
    for (std::size_t i = 0; i + 4 < lines.size();) {
        bool staff = true;
        for (std::size_t k = 1; k <= 4; ++k) staff = staff && std::abs(lines[i + k] - lines[i + k - 1] - gap) < 1.5;
        if (staff) {
            ++staves;
            i += 5;
        } else {
            ++i;
        }
    }
    return staves;
}

int PageCount(const std::string& pdf) {
    const Output info = Shell("pdfinfo '" + pdf + "'");
    std::smatch m;
    if (info.status != 0 || !std::regex_search(info.text, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
}

std::string PageText(const std::string& pdf, int page) {
    return Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -").text;
}

class PaperExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(Converter)) << "build brimolet-convert first";
        dir = fs::path(::testing::TempDir()) / ("paper-export-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    Output Convert(const std::string& song, const std::string& out, const std::string& options = "") {
        return Shell("'" + Converter + "' '" + song + "' -o '" + out + "' " + options);
    }

    fs::path dir;
};

TEST_F(PaperExport, PdfPagesHaveTheirSizeTitleNumbersAndStaves) {
    const std::string song = Write("long.sng", TwoTrackSong(100, "Long Tune"));
    struct Case {
        std::string options;
        std::string pageSize;
    };
    const Case cases[] = {{"", "595 x 842 pts (A4)"}, {"--paper letter", "612 x 792 pts (letter)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string pdf = (dir / "long.pdf").string();
        const Output run = Convert(song, pdf, c.options);
        ASSERT_EQ(run.status, 0) << run.text;
        const int pages = PageCount(pdf);
        ASSERT_GE(pages, 2);
        EXPECT_NE(Shell("pdfinfo '" + pdf + "'").text.find("Page size:       " + c.pageSize), std::string::npos);
        const std::string first = PageText(pdf, 1), second = PageText(pdf, 2);
        EXPECT_NE(first.find("Long Tune"), std::string::npos) << first;
        EXPECT_NE(first.find("\u2248 222"), std::string::npos) << first;
        EXPECT_NE(first.find("Page 1 of " + std::to_string(pages)), std::string::npos) << first;
        EXPECT_EQ(second.find("Long Tune"), std::string::npos) << second;
        EXPECT_NE(second.find("Page 2 of " + std::to_string(pages)), std::string::npos) << second;
        // Systems of both tracks fill the first page.
        const int staves = StavesOnPage(pdf, 1, dir);
        EXPECT_GE(staves, 8);
        EXPECT_EQ(staves % 2, 0);
    }
    // A short song is one system: a staff per played track.
    const std::string shortSong = Write("short.sng", TwoTrackSong(3, "Short"));
    const std::string pdf = (dir / "short.pdf").string();
    ASSERT_EQ(Convert(shortSong, pdf).status, 0);
    EXPECT_EQ(PageCount(pdf), 1);
    EXPECT_EQ(StavesOnPage(pdf, 1, dir), 2);
    ASSERT_EQ(Convert(shortSong, pdf, "--tracks 2").status, 0);
    EXPECT_EQ(StavesOnPage(pdf, 1, dir), 1);
}

TEST_F(PaperExport, PagesAreDrawnWithoutPictures) {
    const std::string song = Write("song.sng", TwoTrackSong(30, "Drawn"));
    const std::string pdf = (dir / "song.pdf").string();
    ASSERT_EQ(Convert(song, pdf).status, 0);
    const Output images = Shell("pdfimages -list '" + pdf + "'");
    ASSERT_EQ(images.status, 0) << images.text;
    // The list's two heading lines and no image.
    EXPECT_EQ(std::count(images.text.begin(), images.text.end(), '\n'), 2) << images.text;
    const std::string svg = (dir / "short.svg").string();
    ASSERT_EQ(Convert(Write("short.sng", TwoTrackSong(3, "Drawn")), svg).status, 0);
    const std::string page = ReadAll(svg);
    EXPECT_NE(page.find("<path"), std::string::npos);
    EXPECT_EQ(page.find("<image"), std::string::npos);
}

TEST_F(PaperExport, SvgWritesTheSamePagesOneFilePerPage) {
    const std::string song = Write("long.sng", TwoTrackSong(100, "Long Tune"));
    const std::string pdf = (dir / "long.pdf").string();
    ASSERT_EQ(Convert(song, pdf).status, 0);
    const int pages = PageCount(pdf);
    ASSERT_GE(pages, 2);
    fs::create_directories(dir / "out");
    const Output run = Convert(song, (dir / "out" / "long.svg").string());
    ASSERT_EQ(run.status, 0) << run.text;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int p = 1; p <= pages; ++p) expected.push_back("long-" + std::to_string(p) + ".svg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (int p = 1; p <= pages; ++p) {
        const std::string svg = ReadAll(dir / "out" / ("long-" + std::to_string(p) + ".svg"));
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_NE(svg.find("viewBox=\"0 0 595 842\""), std::string::npos);
        EXPECT_NE(svg.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos);
        EXPECT_EQ(svg.find(">Long Tune</text>") != std::string::npos, p == 1);  // the title: on the first page
    }
    // One page: the file asked for.
    const std::string shortSong = Write("short.sng", TwoTrackSong(2, "Short"));
    ASSERT_EQ(Convert(shortSong, (dir / "one.svg").string()).status, 0);
    EXPECT_TRUE(fs::exists(dir / "one.svg"));
    EXPECT_FALSE(fs::exists(dir / "one-1.svg"));
}

TEST_F(PaperExport, SvgPagesAreMarkedAsTheirOutputs) {
    const std::string longSong = Write("long.sng", TwoTrackSong(100, "Long Tune"));
    const std::string shortSong = Write("short.sng", TwoTrackSong(2, "Short"));
    fs::create_directories(dir / "out");
    const std::string out = (dir / "out" / "tune.svg").string();
    ASSERT_EQ(Convert(longSong, out).status, 0);
    ASSERT_TRUE(fs::exists(dir / "out" / "tune-2.svg"));
    // A shorter score replaces the pages of the longer one.
    const Output shorter = Convert(shortSong, out);
    ASSERT_EQ(shorter.status, 0) << shorter.text;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tune.svg"});
    // A file in a page's place that is no page of this output stays.
    Write("out/tune-2.svg", "<svg>mine</svg>");
    const Output refused = Convert(longSong, out);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.text.find("Will not write " + (dir / "out" / "tune-2.svg").string() + ": it is not a page of " + out),
        std::string::npos)
        << refused.text;
    EXPECT_EQ(ReadAll(dir / "out" / "tune-2.svg"), "<svg>mine</svg>");
    EXPECT_FALSE(fs::exists(dir / "out" / "tune-1.svg"));
}

TEST_F(PaperExport, FailuresWriteNothing) {
    // A duration without a glyph fails at its place, as --check says it.
    const std::string bad = Write("bad.sng", "{\nName: Bad\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  32 \n");
    for (const char* out : {"bad.pdf", "bad.svg"}) {
        SCOPED_TRACE(out);
        const Output run = Convert(bad, (dir / out).string());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.text.find(bad + ":7:9: "), std::string::npos) << run.text;
        EXPECT_FALSE(fs::exists(dir / out));
    }
    const std::string good = Write("good.sng", TwoTrackSong(1, "Good"));
    const Output usage = Convert(good, (dir / "good.pdf").string(), "--paper a5");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.text.find("--paper must be a4 or letter, not 'a5'"), std::string::npos) << usage.text;
    EXPECT_FALSE(fs::exists(dir / "good.pdf"));
}

}  // namespace
}  // namespace brimolet
