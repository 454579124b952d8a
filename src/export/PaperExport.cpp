// OUT.pdf and OUT.svg: the score laid out for paper (paper/PaperLayout.h), A4
// or --paper letter. The PDF holds every page; SVG writes a file per page,
// OUT.svg for one page, else OUT-1.svg, OUT-2.svg, ..., each marked as a
// page of OUT.svg as the PNG pages are. Both are drawn as
// outlines, lines and text: no picture in them. A duration without a glyph
// fails as the PNG export does, at the note's place, and writes nothing.
#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>
#include <cstring>

#include "export/Exporters.h"
#include "paper/PdfWriter.h"
#include "paper/SvgWriter.h"
#include "score/PaperPainter.h"
#include "score/ScoreExport.h"
#include "score/ScoreRenderer.h"
#include "score/SongText.h"
#include "song/AtomicOutput.h"

#ifndef BRIMOLET_VERSION
#define BRIMOLET_VERSION "unknown"
#endif

namespace brimolet {

namespace {

struct LaidOut {
    PaperScore Score;
    std::string Title;  // UTF-8
};

LaidOut LayOut(const Song& song, const ConvertOptions& options) {
    std::array<bool, TrackCount> played{};
    for (int track = 0; track < TrackCount; ++track) played[track] = options.IsTrackPlayed(track, song);
    const std::string name = song.Info ? song.Info->Name : std::string();
    try {
        const PaperSong paper = PaperSongOf(song, name, song.BeatsPerBar.value_or(0), song.BeatUnit.value_or(0),
                                            song.TrackNames, played, song.Key);
        const auto systemLaidOut = [&](std::size_t done, std::size_t systems) { options.SystemsLaidOut(done, systems); };
        return {LayOutPaper(paper, options.Paper, systemLaidOut), SongText(name).trimmed().toStdString()};
    } catch (const NoGlyphError& e) {
        SongPosition place = song.Places.Of(e.Track, e.Slot);
        place.Song = options.SongPath;
        throw BrimoletError(e.what(), std::move(place));
    }
}

// Each SVG page says whose page it is, "Score page N of M of NAME" as its
// description, as the PNG pages do in theirs: a later export of the same
// output tells its own earlier pages from other files.
constexpr char SvgMarkStart[] = "Score page ";

std::string SvgPageOwner(const std::string& path) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    // The description comes right after the title, near the start.
    for (int elements = 0; elements < 8 && xml.readNextStartElement(); ++elements) {
        if (xml.name() == QLatin1String("svg")) continue;
        if (xml.name() == QLatin1String("desc")) {
            const std::string text = xml.readElementText().toLatin1().toStdString();
            return text.starts_with(SvgMarkStart) ? PageMarkOwner(text.substr(std::strlen(SvgMarkStart)))
                                                  : std::string();
        }
        xml.skipCurrentElement();
    }
    return {};
}

OutputFiles SvgFiles(const LaidOut& laidOut, const std::string& outputPath) {
    ScorePageFiles pages = PlanPageFiles(outputPath, laidOut.Score.Pages.size(), &SvgPageOwner);
    return {std::move(pages.Pages), std::move(pages.Stale)};
}

std::string SvgBytes(const LaidOut& laidOut, std::size_t page, const std::string& outputPath) {
    // Latin-1 keeps every byte of the file name.
    const std::string mark = SvgMarkStart + PageMark(page, laidOut.Score.Pages.size(), outputPath);
    return SvgPage(laidOut.Score, page, laidOut.Title, QString::fromLatin1(mark).toStdString());
}

}  // namespace

void ExportPdf(const Song& song, const ConvertOptions& options) {
    const LaidOut laidOut = LayOut(song, options);
    const auto pageWritten = [&](std::size_t written, std::size_t pages) { options.PagesWritten(written, pages, true); };
    WriteBytesWhole(options.OutputPath,
                    PdfDocument(laidOut.Score, laidOut.Title, "brimolet-convert " BRIMOLET_VERSION, pageWritten),
                    options.SongPath);
}

OutputFiles ListSvgFiles(const Song& song, const ConvertOptions& options) {
    ConvertOptions listing = options;
    listing.Progress = {};  // the export tells its own progress
    return SvgFiles(LayOut(song, listing), options.OutputPath);
}

void ExportSvg(const Song& song, const ConvertOptions& options) {
    const LaidOut laidOut = LayOut(song, options);
    const OutputFiles files = SvgFiles(laidOut, options.OutputPath);
    std::vector<std::string> pages;
    for (std::size_t page = 0; page < laidOut.Score.Pages.size(); ++page) {
        pages.push_back(SvgBytes(laidOut, page, options.OutputPath));
        options.PagesWritten(page + 1, laidOut.Score.Pages.size(), true);
    }
    // Every page or none: a failure leaves the pages of an earlier export as
    // they were; those of a longer earlier score go with the renames.
    WriteWhole(
        files,
        [&](const std::vector<std::string>& files) {
            for (std::size_t page = 0; page < files.size(); ++page)
                WriteBytesFile(files[page], pages[page]);
        },
        options.SongPath);
}

}  // namespace brimolet
