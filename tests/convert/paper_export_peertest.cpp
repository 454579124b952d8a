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
    // Stays -1 if the command can't be started.
    int status = -1;
    std::string text;
};

// Runs one command and collects what it prints. The redirection is added at the end, so in a list
// of commands it would apply to the last one alone.
Output Shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, got);
    // Comes after reading to the end of the output: a program still writing would otherwise lose
    // its reader.
    const int raw = ::pclose(pipe);
    // A program ended by a signal gives -1, so a crash can't pass for an exit status of 1 or 2
    // that a test expects.
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// A file that can't be opened reads as empty, so callers see missing text and not an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A token: octave marks, name, the value's number right-aligned in two columns, its dot.
std::string Token(const std::string& name, const std::string& value, const std::string& octave = "  ") {
    std::string number = value;
    const bool dotted = !number.empty() && number.back() == '.';
    if (dotted) number.pop_back();
    std::string t = octave + name + (name.size() == 1 ? " " : "") + (number.size() == 1 ? " " : "") + number +
                    (dotted ? "." : " ");
    t.resize(8, ' ');
    return t;
}

// `bars` bars of quarters in two tracks, the second an octave down.
std::string TwoTrackSong(int bars, const std::string& name) {
    std::string one, two;
    // Four quarters fill a 4/4 bar, so the song ends exactly on a bar line.
    for (int bar = 0; bar < bars; ++bar)
        for (const char* n : {"C", "E", "G", "E"}) {
            one += Token(n, "4");
            // The octave mark is as wide as the two blanks it replaces, so both tracks keep the
            // same columns.
            two += Token(n, "4", "< ");
        }
    return "{\nName: " + name + "\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0 N:High\n" + one + "\n@2 V:0 N:Low\n" + two + "\n";
}

// Staves in a page rendered without anti-aliasing at 100 dpi: rows holding a
// dark run of at least two inches are staff lines; five of them evenly
// spaced a staff space apart (5 pt, 6.9 px) make a staff.
int StavesOnPage(const std::string& pdf, int page, const fs::path& dir) {
    const fs::path prefix = dir / ("page" + std::to_string(page));
    // With -gray the page is a PGM of one byte a pixel, and -singlefile keeps the page number out
    // of its name. Without smoothing, thin lines stay dark enough for the threshold below.
    const Output render = Shell("pdftoppm -r 100 -gray -aa no -aaVector no -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " -singlefile '" + pdf + "' '" + prefix.string() + "'");
    // -1 means that the page couldn't be read, which is not the same as a page with no staves. No
    // count expected in the tests matches it.
    if (render.status != 0) return -1;
    const std::string pgm = ReadAll(prefix.string() + ".pgm");
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    // %n stores how far the header reached and isn't counted in the result, hence 3. The pixels
    // may hold zero bytes, but they come after all that is scanned here.
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3) return -1;
    // A single whitespace byte parts the header from the pixels.
    const std::size_t start = std::size_t(consumed) + 1;
    // Makes sure that each index used below lies inside the data.
    if (pgm.size() < start + std::size_t(width) * std::size_t(height)) return -1;
    std::vector<double> lines;  // centres of runs of line rows
    int runStart = -1;
    // Goes one row past the page. That row counts as no line, so a run that reaches the bottom
    // edge is closed as well.
    for (int y = 0; y <= height; ++y) {
        bool line = false;
        if (y < height) {
            int run = 0;
            for (int x = 0; x < width && !line; ++x) {
                // Plain char may be signed, and then white (255) would be -1 and count as dark.
                // One light pixel starts the run again, so words and note heads don't add up to a
                // line.
                run =
                    static_cast<unsigned char>(pgm[start + std::size_t(y) * std::size_t(width) + std::size_t(x)]) < 128
                        ? run + 1
                        : 0;
                // 200 pixels are two inches at 100 dpi. The row's scan ends as soon as it is long
                // enough.
                line = run >= 200;
            }
        }
        if (line && runStart < 0) runStart = y;
        if (!line && runStart >= 0) {
            // y is the first row after the line. A line on rows 50 and 51 ends at y = 52 and has
            // its centre at 50.5.
            lines.push_back((runStart + y - 1) / 2.0);
            runStart = -1;
        }
    }
    const double gap = 5.0 / 72.0 * 100.0;
    int staves = 0;
    // Adding to i instead of subtracting from the size keeps the unsigned comparison right for
    // fewer than five lines.
    for (std::size_t i = 0; i + 4 < lines.size();) {
        bool staff = true;
        // Centres fall on whole or half pixels while the true gap is about 6.94, so gaps from
        // about 5.4 to 8.4 pass.
        for (std::size_t k = 1; k <= 4; ++k) staff = staff && std::abs(lines[i + k] - lines[i + k - 1] - gap) < 1.5;
        if (staff) {
            ++staves;
            // Steps over the whole staff, so that no line is counted in two of them.
            i += 5;
        } else {
            // A long line that starts no staff is passed over alone, and the search goes on from
            // the next.
            ++i;
        }
    }
    return staves;
}

// A page rendered without anti-aliasing, grey levels; empty when it failed.
struct Picture {
    int Width = 0, Height = 0;
    std::string Pixels;
    bool Dark(int x, int y) const {
        return x >= 0 && y >= 0 && x < Width && y < Height &&
               static_cast<unsigned char>(Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]) < 128;
    }
};

Picture Render(const std::string& pdf, int page, int dpi, const fs::path& dir) {
    const fs::path prefix = dir / ("render" + std::to_string(page));
    const Output render = Shell("pdftoppm -r " + std::to_string(dpi) + " -gray -aa no -aaVector no -f " +
                                std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" +
                                prefix.string() + "'");
    Picture picture;
    if (render.status != 0) return picture;
    const std::string pgm = ReadAll(prefix.string() + ".pgm");
    int maxValue = 0, consumed = 0;
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &picture.Width, &picture.Height, &maxValue, &consumed) != 3)
        return {};
    const std::size_t start = std::size_t(consumed) + 1;
    if (pgm.size() < start + std::size_t(picture.Width) * std::size_t(picture.Height)) return {};
    picture.Pixels = pgm.substr(start);
    return picture;
}

// Staves of a picture: the rows of their five lines (rows with a dark run
// of two inches), and where the lines start.
struct StaffRows {
    std::vector<int> Lines;
    int Left = 0;
};
std::vector<StaffRows> StavesOf(const Picture& p, int dpi) {
    std::vector<std::pair<int, int>> rows;  // a line row and its run's start
    for (int y = 0; y < p.Height; ++y) {
        int run = 0;
        for (int x = 0; x < p.Width; ++x) {
            run = p.Dark(x, y) ? run + 1 : 0;
            if (run >= 2 * dpi) {
                rows.push_back({y, x - run + 1});
                break;
            }
        }
    }
    std::vector<int> centres, lefts;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1].first == rows[j].first + 1) ++j;
        centres.push_back((rows[i].first + rows[j].first) / 2);
        lefts.push_back(rows[i].second);
        i = j + 1;
    }
    const double gap = 5.0 / 72.0 * dpi;
    std::vector<StaffRows> staves;
    for (std::size_t i = 0; i + 4 < centres.size();) {
        bool staff = true;
        for (std::size_t k = 1; k <= 4; ++k) staff = staff && std::abs(centres[i + k] - centres[i + k - 1] - gap) < 1.5;
        if (!staff) {
            ++i;
            continue;
        }
        StaffRows s;
        s.Lines.assign(centres.begin() + std::ptrdiff_t(i), centres.begin() + std::ptrdiff_t(i) + 5);
        s.Left = *std::min_element(lefts.begin() + std::ptrdiff_t(i), lefts.begin() + std::ptrdiff_t(i) + 5);
        staves.push_back(s);
        i += 5;
    }
    return staves;
}

// Beams in a picture: bands a beam thick (0.5 staff space, with a staff
// line touching it at most) running at least 1.4 staff spaces across (a
// note head is 1.2), over the thin stems that cross them.
int BeamsIn(const Picture& p, int dpi) {
    const double point = dpi / 72.0;
    // Only where notes stand: around each staff, past its clef and time
    // signature (the title's and the tempo mark's strokes are no beams).
    const std::vector<StaffRows> staves = StavesOf(p, dpi);
    auto amongNotes = [&](int x, int y) {
        for (const StaffRows& s : staves)
            if (y > s.Lines[0] - 15 * point && y < s.Lines[4] + 15 * point && x > s.Left + 32 * point) return true;
        return false;
    };
    const int thinnest = int(1.8 * point), thickest = int(3.6 * point), across = int(7 * point);
    // Per column, the centres of its dark runs of a beam's thickness.
    std::vector<std::vector<int>> centres(std::size_t(p.Width));
    for (int x = 0; x < p.Width; ++x)
        for (int y = 0; y < p.Height;) {
            if (!p.Dark(x, y)) {
                ++y;
                continue;
            }
            int end = y;
            while (p.Dark(x, end)) ++end;
            if (end - y >= thinnest && end - y <= thickest) centres[std::size_t(x)].push_back((y + end) / 2);
            y = end;
        }
    // Follow each run to the right; a band may skip two columns (a stem).
    int beams = 0;
    std::vector<std::vector<bool>> used(std::size_t(p.Width));
    for (int x = 0; x < p.Width; ++x) used[std::size_t(x)].assign(centres[std::size_t(x)].size(), false);
    for (int x = 0; x < p.Width; ++x)
        for (std::size_t k = 0; k < centres[std::size_t(x)].size(); ++k) {
            if (used[std::size_t(x)][k]) continue;
            int y = centres[std::size_t(x)][k], at = x, last = x;
            used[std::size_t(x)][k] = true;
            for (int next = x + 1; next < p.Width && next - last <= 3; ++next) {
                const std::vector<int>& here = centres[std::size_t(next)];
                for (std::size_t m = 0; m < here.size(); ++m)
                    if (!used[std::size_t(next)][m] && std::abs(here[m] - y) <= 2) {
                        used[std::size_t(next)][m] = true;
                        y = here[m];
                        last = next;
                        break;
                    }
            }
            beams += last - at >= across && amongNotes(x, centres[std::size_t(x)][k]);
        }
    return beams;
}

// Gives -1 if pdfinfo fails or names no page count, which fails the tests' comparisons.
int PageCount(const std::string& pdf) {
    const Output info = Shell("pdfinfo '" + pdf + "'");
    std::smatch m;
    if (info.status != 0 || !std::regex_search(info.text, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
}

// Only the one page is read, and the final "-" sends its text to the output.
std::string PageText(const std::string& pdf, int page) {
    return Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -").text;
}

class PaperExport : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing program gives
        // this one message.
        ASSERT_TRUE(fs::exists(Converter)) << "build brimolet-convert first";
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        dir = fs::path(::testing::TempDir()) / ("paper-export-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary and closes at the end of its statement, so the file is complete
    // before a program reads it. A folder in the name must exist already.
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    Output Convert(const std::string& song, const std::string& out, const std::string& options = "") {
        // The paths are quoted but the options aren't, so that "--paper letter" arrives as two
        // arguments.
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
    // Three bars fit on one page, so the file keeps the name asked for.
    ASSERT_EQ(Convert(Write("short.sng", TwoTrackSong(3, "Drawn")), svg).status, 0);
    const std::string page = ReadAll(svg);
    // Shows that something is drawn, without which finding no image would mean little.
    EXPECT_NE(page.find("<path"), std::string::npos);
    EXPECT_EQ(page.find("<image"), std::string::npos);
}

TEST_F(PaperExport, SvgWritesTheSamePagesOneFilePerPage) {
    const std::string song = Write("long.sng", TwoTrackSong(100, "Long Tune"));
    const std::string pdf = (dir / "long.pdf").string();
    ASSERT_EQ(Convert(song, pdf).status, 0);
    // The PDF sets the number of pages that the SVG output has to match.
    const int pages = PageCount(pdf);
    ASSERT_GE(pages, 2);
    // A folder of its own, so that the listing below holds nothing but what this run wrote.
    fs::create_directories(dir / "out");
    const Output run = Convert(song, (dir / "out" / "long.svg").string());
    ASSERT_EQ(run.status, 0) << run.text;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int p = 1; p <= pages; ++p) expected.push_back("long-" + std::to_string(p) + ".svg");
    // Both lists are sorted as text, where "long-10.svg" comes before "long-2.svg". In page order
    // they would differ from the tenth page on.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (int p = 1; p <= pages; ++p) {
        const std::string svg = ReadAll(dir / "out" / ("long-" + std::to_string(p) + ".svg"));
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_NE(svg.find("viewBox=\"0 0 595 842\""), std::string::npos);
        EXPECT_NE(svg.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos);
        // Compares two truths, so it fails both when page 1 lacks the title and when a later page
        // has it.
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
    // Without a second page the rest of the test would prove nothing about old pages being
    // removed.
    ASSERT_TRUE(fs::exists(dir / "out" / "tune-2.svg"));
    // A shorter score replaces the pages of the longer one.
    const Output shorter = Convert(shortSong, out);
    ASSERT_EQ(shorter.status, 0) << shorter.text;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
    // The numbered pages are gone and one file is left, so there is no order to sort.
    EXPECT_EQ(names, std::vector<std::string>{"tune.svg"});
    // A file in a page's place that is no page of this output stays.
    Write("out/tune-2.svg", "<svg>mine</svg>");
    const Output refused = Convert(longSong, out);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.text.find("Will not write " + (dir / "out" / "tune-2.svg").string() + ": it is not a page of " + out),
        std::string::npos)
        << refused.text;
    // The file in the way keeps its bytes.
    EXPECT_EQ(ReadAll(dir / "out" / "tune-2.svg"), "<svg>mine</svg>");
    // Page 1 had a free place, yet it isn't written either: the refusal holds for the whole
    // output.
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
    const std::string fine = Write("fine.sng", TwoTrackSong(1, "Fine"));
    // A folder that is not there: a message and no file.
    for (const char* out : {"missing/bad.pdf", "missing/bad.svg"}) {
        SCOPED_TRACE(out);
        const Output run = Convert(fine, (dir / out).string());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.text.find((dir / out).string()), std::string::npos) << run.text;
        EXPECT_FALSE(fs::exists(dir / "missing"));
    }
    const std::string good = Write("good.sng", TwoTrackSong(1, "Good"));
    const Output usage = Convert(good, (dir / "good.pdf").string(), "--paper a5");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.text.find("--paper must be a4 or letter, not 'a5'"), std::string::npos) << usage.text;
    EXPECT_FALSE(fs::exists(dir / "good.pdf"));
}

std::string Tokens(const std::string& values, const std::vector<std::string>& names) {
    std::string tokens;
    std::size_t i = 0;
    for (std::size_t from = 0; from < values.size(); ++i) {
        const std::size_t to = std::min(values.find(' ', from), values.size());
        tokens += Token(names[i % names.size()], values.substr(from, to - from));
        from = to + 1;
    }
    return tokens;
}

// Text as pdftotext gives it back, less the direction marks it puts around
// right-to-left runs (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
std::string WithoutDirectionMarks(std::string text) {
    for (const char* mark : {"\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067",
                             "\u2068", "\u2069"})
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, 3);
    return text;
}

// The ink of the title's band (the top margin to below the title's
// descenders): its columns and rows, empty when there is none.
struct Ink {
    int Left = 1 << 30, Right = -1, Top = 1 << 30, Bottom = -1;
    bool Empty() const { return Right < 0; }
};
Ink TitleInk(const Picture& p, int dpi) {
    Ink ink;
    const double point = dpi / 72.0;
    for (int y = int(26 * point); y < int(60 * point); ++y)
        for (int x = 0; x < p.Width; ++x)
            if (p.Dark(x, y))
                ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x), ink.Top = std::min(ink.Top, y),
                ink.Bottom = std::max(ink.Bottom, y);
    return ink;
}

TEST_F(PaperExport, TitlesInEveryScriptAreDrawnAndReadBack) {
    constexpr int Dpi = 100;
    const double point = Dpi / 72.0;
    auto song = [&](const std::string& name) {
        return Write("title.sng", "{\nName: " + name + "\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0 N:" + name + "\n" +
                                      Tokens("4 4 4 4", {"C", "E", "G", "E"}) + "\n");
    };
    const std::string titles[] = {
        "\u041f\u0435\u0441\u043d\u044f \u043e \u0420\u043e\u0434\u0438\u043d\u0435",         // Cyrillic
        "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03cc \u03c4\u03c1\u03b1\u03b3\u03bf\u03cd\u03b4\u03b9",  // Greek
        "\u05e9\u05d9\u05e8 \u05d9\u05e9\u05df 2",                                            // Hebrew, a number
        "\u0623\u063a\u0646\u064a\u0629 \u062c\u0645\u064a\u0644\u0629",                      // Arabic
        "\u6625\u306e\u6b4c",                                                                 // Japanese
        "\ubd04\ub178\ub798",                                                                 // Korean
        "\u03a9 Walz \u6f22\u5b57",                                                           // mixed
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        const std::string pdf = (dir / "title.pdf").string(), asked = (dir / "asked.pdf").string();
        const Output run = Convert(song(title), pdf);
        ASSERT_EQ(run.status, 0) << run.text;
        // Found and copied as written: the title, and the track's name at its staff.
        const std::string text = WithoutDirectionMarks(PageText(pdf, 1));
        std::size_t found = 0;
        for (std::size_t at = text.find(title); at != std::string::npos; at = text.find(title, at + 1)) ++found;
        EXPECT_EQ(found, 2u) << text;
        // Drawn from the title's own glyphs: not as a row of question marks,
        // and centred on the page, as wide as its glyphs are.
        std::string marks;
        for (std::size_t i = 0; i < title.size(); ++i)
            if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) marks += title[i] == ' ' ? ' ' : '?';
        ASSERT_EQ(Convert(song(marks), asked).status, 0);
        const Picture page = Render(pdf, 1, Dpi, dir), questions = Render(asked, 1, Dpi, dir);
        ASSERT_GT(page.Width, 0);
        ASSERT_GT(questions.Width, 0);
        const Ink ink = TitleInk(page, Dpi);
        ASSERT_FALSE(ink.Empty());
        EXPECT_NEAR((ink.Left + ink.Right) / 2.0, page.Width / 2.0, 3 * point);
        int differ = 0;
        for (int y = int(26 * point); y < int(60 * point); ++y)
            for (int x = 0; x < page.Width; ++x) differ += page.Dark(x, y) != questions.Dark(x, y);
        EXPECT_GT(differ, 50);
    }
    // A character no font has is a box: a frame the height of a capital.
    const std::string pdf = (dir / "box.pdf").string();
    ASSERT_EQ(Convert(song("\U00013000"), pdf).status, 0);
    EXPECT_NE(WithoutDirectionMarks(PageText(pdf, 1)).find("\U00013000"), std::string::npos);
    const Picture page = Render(pdf, 1, Dpi, dir);
    const Ink box = TitleInk(page, Dpi);
    ASSERT_FALSE(box.Empty());
    EXPECT_NEAR(box.Bottom - box.Top, 0.7 * 18 * point, 2);
    const int midX = (box.Left + box.Right) / 2, midY = (box.Top + box.Bottom) / 2;
    EXPECT_TRUE(page.Dark(midX, box.Top) && page.Dark(midX, box.Bottom));
    EXPECT_TRUE(page.Dark(box.Left, midY) && page.Dark(box.Right, midY));
    EXPECT_FALSE(page.Dark(midX, midY));
}

TEST_F(PaperExport, BeamsAndKeySignaturesShowInTheRenderedPage) {
    constexpr int Dpi = 150;
    // Eighths in 3/4: a beam for each quarter, four bars: 12 beams; the same
    // tune in quarters has none.
    std::string eighths, quarters;
    for (int bar = 0; bar < 4; ++bar) {
        eighths += Tokens("8 8 8 8 8 8", {"C", "E", "G", "E", "D", "F"});
        quarters += Tokens("4 4 4", {"C", "E", "G"});
    }
    // Two bars of 16/4 in sixteenths, each wider than a line: cut between
    // beamed groups, every group of four keeps its two beams on its line.
    std::string wide;
    for (int group = 0; group < 32; ++group) wide += Tokens("16 16 16 16", {"C", "E", "G", "E"});
    struct Case {
        std::string rhythm, tokens;
        int beams;
    };
    for (const Case& c : {Case{"3/4", eighths, 12}, Case{"3/4", quarters, 0}, Case{"16/4", wide, 64}}) {
        SCOPED_TRACE(c.rhythm);
        const std::string song = Write("beams.sng", "{\nName: Beams\nRhythm: " + c.rhythm +
                                                        "\nSpeed: 5\nKey: C\n}\n@1 V:0\n" + c.tokens + "\n");
        const std::string pdf = (dir / "beams.pdf").string();
        ASSERT_EQ(Convert(song, pdf).status, 0);
        const Picture page = Render(pdf, 1, Dpi, dir);
        ASSERT_GT(page.Width, 0);
        EXPECT_EQ(BeamsIn(page, Dpi), c.beams);
    }
    // A key signature at the start of every staff: the same tune in F and in
    // C differ first just after the clef (the flat), on every staff.
    std::string tune;
    for (int bar = 0; bar < 48; ++bar) tune += Tokens("4 4 4 4", {"F", "A", "C", "A"});
    std::vector<Picture> pages;
    for (const char* key : {"C", "F"}) {
        const std::string song = Write("key.sng", std::string("{\nName: Key\nRhythm: 4/4\nSpeed: 5\nKey: ") + key +
                                                      "\n}\n@1 V:0\n" + tune + "\n@2 V:0\n" + tune + "\n");
        const std::string pdf = (dir / (std::string(key) + ".pdf")).string();
        ASSERT_EQ(Convert(song, pdf).status, 0);
        pages.push_back(Render(pdf, 1, Dpi, dir));
        ASSERT_GT(pages.back().Width, 0);
    }
    const std::vector<StaffRows> staves = StavesOf(pages[1], Dpi);
    ASSERT_GE(staves.size(), 8u);
    const double space = 5.0 / 72.0 * Dpi;
    for (std::size_t k = 0; k < staves.size(); ++k) {
        const StaffRows& staff = staves[k];
        SCOPED_TRACE(staff.Lines[0]);
        int first = -1;
        for (int x = staff.Left; x < pages[1].Width && first < 0; ++x)
            for (int y = int(staff.Lines[0] - space); y <= int(staff.Lines[4] + space) && first < 0; ++y)
                if (pages[1].Dark(x, y) != pages[0].Dark(x, y)) first = x;
        // After the clef (3 spaces wide), before where a note could stand.
        EXPECT_GT(first - staff.Left, 2.5 * space);
        EXPECT_LT(first - staff.Left, 5.0 * space);
        // The flat stands on the middle line: ink there in F, none in C
        // (but for the first system's time signature, in its place in C).
        bool inF = false, inC = false;
        for (int x = first; x < first + int(space); ++x)
            for (int y = staff.Lines[2] - 2; y <= staff.Lines[2] + 2; ++y)
                if (y != staff.Lines[2]) inF = inF || pages[1].Dark(x, y), inC = inC || pages[0].Dark(x, y);
        EXPECT_TRUE(inF);
        if (k >= 2) {
            EXPECT_FALSE(inC);
        }
    }
}

// Pages of midi2abc + abcm2ps on the same MIDI file; -1 when it failed.
int Abcm2psPages(const std::string& midi, const fs::path& dir) {
    const std::string abc = (dir / "peer.abc").string(), ps = (dir / "peer.ps").string();
    if (Shell("midi2abc -f '" + midi + "' -o '" + abc + "'").status != 0) return -1;
    if (Shell("abcm2ps -q '" + abc + "' -O '" + ps + "'").status != 0) return -1;
    const std::string postscript = ReadAll(ps);
    int pages = 0;
    for (std::size_t at = postscript.find("\n%%Page:"); at != std::string::npos; at = postscript.find("\n%%Page:", at + 1))
        ++pages;
    return pages;
}

// Pages of MuseScore 3 printing the same MIDI file to PDF, headless, in a
// home of its own (settings, caches), with a generous time-out; -1 when it
// failed.
int MuseScorePages(const std::string& midi, const fs::path& dir) {
    const fs::path home = dir / "musescore-home";
    fs::create_directories(home);
    const std::string pdf = (dir / "musescore.pdf").string();
    fs::remove(pdf);
    const std::string env = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
                            "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
                            (home / "cache").string() + "' XDG_RUNTIME_DIR='" + home.string() +
                            "' QT_QPA_PLATFORM=offscreen";
    const Output run = Shell("cd '" + dir.string() + "' && " + env + " timeout 300 mscore3 -o '" + pdf + "' '" + midi + "'");
    if (run.status != 0 || !fs::exists(pdf)) {
        ADD_FAILURE() << run.text;
        return -1;
    }
    return PageCount(pdf);
}

// Pages of the four examples (the peers read the MIDI file we write of
// each) and of MIDI files abc2midi writes (two voices of sixteenths and
// halves for 48 bars, three voices of 144 bars, a 6/8 tune in D, a waltz in F of 128 bars with
// triplets, dotted rhythms and a bass), against midi2abc + abcm2ps and against MuseScore on the same
// MIDI file: at most a quarter more than either.
TEST_F(PaperExport, PagesStayWithinAQuarterMoreThanAbcm2psAndMuseScore) {
    struct PageInput {
        std::string Song;  // what we convert
        std::string Midi;  // what the peers read
    };
    std::vector<PageInput> inputs;
    for (const char* name : {"frere-jacques-canon", "ode-to-joy", "twinkle-twinkle", "when-the-saints"}) {
        const std::string song = std::string(BRIMOLET_SOURCE_DIR) + "/examples/" + name + ".sng";
        const std::string midi = (dir / (std::string(name) + ".mid")).string();
        const Output run = Convert(song, midi);
        ASSERT_EQ(run.status, 0) << run.text;
        inputs.push_back({song, midi});
    }
    std::string runs, bass;
    const char* steps = "CDEFGABcdefgab";
    for (int bar = 0; bar < 48; ++bar) {
        for (int n = 0; n < 16; ++n) runs += std::string(1, steps[(bar * 3 + n * (n % 3 + 1)) % 14]) + "/" + (n % 4 == 3 ? " " : "");
        bass += std::string(1, "CDEFGA"[bar % 6]) + ",2 " + std::string(1, "GABCDE"[bar % 6]) + ",2|";
        runs += "|";
        if (bar % 4 == 3) runs += "\n", bass += "\n";
    }
    std::string jig;
    for (int bar = 0; bar < 64; ++bar) jig += std::string(1, "DEFGAB"[bar % 6]) + "FA " + std::string(1, "dcBAGF"[bar % 6]) + "ED|" + (bar % 8 == 7 ? "\n" : "");
    std::string waltz, under;
    for (int bar = 0; bar < 128; ++bar) {
        waltz += bar % 4 == 3 ? std::string("(3FGA B>c d2|") : std::string(1, "FACfcA"[bar % 6]) + "2 B>A G2|";
        under += std::string(1, "FCDBGA"[bar % 6]) + ",6|";
        if (bar % 8 == 7) waltz += "\n", under += "\n";
    }
    std::string high, middle, low;
    for (int bar = 0; bar < 144; ++bar) {
        for (int n = 0; n < 16; ++n) high += std::string(1, steps[(bar * 5 + n * (n % 4 + 2)) % 14]) + (n % 4 == 3 ? " " : "");
        for (int n = 0; n < 8; ++n) middle += std::string(1, "GABcdefg"[(bar + n * 3) % 8]) + (n % 2 ? " " : "");
        low += std::string(1, "CDEFGA"[bar % 6]) + ",2 " + std::string(1, "GABCDE"[(bar + 2) % 6]) + ",2|";
        high += "|", middle += "|";
        if (bar % 4 == 3) high += "\n", middle += "\n", low += "\n";
    }
    const struct {
        const char* name;
        std::string abc;
    } tunes[] = {{"three",
                  "X:1\nT:Three\nM:4/4\nL:1/4\nQ:1/4=90\nK:G\nV:1\nL:1/16\n" + high + "V:2\nL:1/8\n" + middle + "V:3 clef=bass\n" + low},
                 {"runs", "X:1\nT:Runs\nM:4/4\nL:1/4\nQ:1/4=100\nK:C\nV:1\n" + runs + "V:2 clef=bass\n" + bass},
                 {"jig", "X:1\nT:Jig\nM:6/8\nL:1/8\nQ:3/8=110\nK:D\n" + jig},
                 {"waltz", "X:1\nT:Waltz\nM:3/4\nL:1/8\nQ:1/4=132\nK:F\nV:1\n" + waltz + "V:2 clef=bass\n" + under}};
    for (const auto& tune : tunes) {
        const std::string abc = Write(std::string(tune.name) + ".abc", tune.abc);
        const std::string midi = (dir / (std::string(tune.name) + ".mid")).string();
        ASSERT_EQ(Shell("abc2midi '" + abc + "' -o '" + midi + "'").status, 0);
        inputs.push_back({midi, midi});
    }
    for (const PageInput& input : inputs) {
        SCOPED_TRACE(input.Song);
        const std::string pdf = (dir / "ours.pdf").string();
        const Output ours = Convert(input.Song, pdf);
        ASSERT_EQ(ours.status, 0) << ours.text;
        const int pages = PageCount(pdf), abcm2ps = Abcm2psPages(input.Midi, dir),
                  musescore = MuseScorePages(input.Midi, dir);
        ASSERT_GT(pages, 0);
        ASSERT_GT(abcm2ps, 0);
        ASSERT_GT(musescore, 0);
        std::printf("pages of %s: ours %d, abcm2ps %d, MuseScore %d\n", fs::path(input.Song).filename().c_str(), pages,
                    abcm2ps, musescore);
        EXPECT_LE(4 * pages, 5 * abcm2ps) << pages << " pages against abcm2ps's " << abcm2ps;
        EXPECT_LE(4 * pages, 5 * musescore) << pages << " pages against MuseScore's " << musescore;
    }
}

}  // namespace
}  // namespace brimolet
