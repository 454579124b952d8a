#include "score/ScoreExport.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "score/PngFile.h"
#include "song/AtomicOutput.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

// One page: taken from the surface a tile's width at a time into palette
// indices, so that a page never exists as a full-colour picture. A page with
// more colours than a palette holds is written in full colour instead.
void WritePage(const ScoreSurface& surface, int left, const std::string& path, const PngText& mark, int scale) {
    const int width = std::min(MaxPageWidth / scale, surface.Width() - left);
    IndexedPicture picture(width * scale, ScoreSurface::Height * scale);
    // Pieces are counted from the page's left edge and need not line up with the surface's own
    // tiles: the second page at scale 1 starts at 30000, which is column 304 of tile 58.
    for (int x = 0; x < width; x += ScoreSurface::TileWidth) {
        const QRect piece(left + x, 0, std::min(ScoreSurface::TileWidth, width - x), ScoreSurface::Height);
        if (!picture.Put(surface.Image(piece, scale), x * scale)) {
            WritePng(path, surface.Image(QRect(left, 0, width, ScoreSurface::Height), scale), mark);
            return;
        }
    }
    WritePng(path, picture, mark);
}

// Any request becomes 1 or 2, so dividing by the result cannot hit zero: 0 and -3 give 1, 5 gives
// 2.
int PageScale(int scale) { return scale >= 2 ? 2 : 1; }

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// OUT-n.png: the number goes before the extension of the file name, not of a folder.
std::string NumberedPage(const std::string& outputPath, std::size_t page) {
    const auto slash = outputPath.find_last_of('/');
    const auto dot = outputPath.find_last_of('.');
    // The dot must stand in the last path component and, after a slash, not be its first
    // character: a.b/song becomes a.b/song-2, and dir/.png becomes dir/.png-2.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? outputPath.substr(0, dot) : outputPath;
    const std::string extension = hasExtension ? outputPath.substr(dot) : "";
    return stem + "-" + std::to_string(page) + extension;
}

bool Exists(const std::string& path) {
    std::error_code code;
    return std::filesystem::exists(path, code);
}

}  // namespace

std::vector<std::string> ScorePagePaths(const std::string& outputPath, int width, int scale) {
    const int pageWidth = MaxPageWidth / PageScale(scale);  // in pixels of the score
    // Rounds up: 30000 gives 1, 30001 gives 30000 / 30000 + 1 = 2, and 60000 gives 59999 / 30000 +
    // 1 = 2. A width of 0 still gives one page.
    return NumberedPagePaths(outputPath, width <= pageWidth ? 1 : (width - 1) / pageWidth + 1);
}

std::vector<std::string> NumberedPagePaths(const std::string& outputPath, std::size_t pages) {
    if (pages <= 1) return {outputPath};
    std::vector<std::string> paths;
    for (std::size_t page = 1; page <= pages; ++page) paths.push_back(NumberedPage(outputPath, page));
    return paths;
}

ScorePageFiles PlanScorePages(const std::string& outputPath, int width, int scale) {
    return PlanPageFiles(outputPath, ScorePagePaths(outputPath, width, scale).size(), &ScorePageOwner);
}

ScorePageFiles PlanPageFiles(const std::string& outputPath, std::size_t pageCount,
                             const std::function<std::string(const std::string&)>& ownerOf) {
    // An output that is a symbolic link has its pages beside the file it
    // points to, named after that file; a folder or a device in the output's
    // place is refused as a single page is.
    const std::string written = WrittenFile(outputPath);
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(written, code);
    if (std::filesystem::is_directory(status)) throw BrimoletError(outputPath + " is a directory");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw BrimoletError(outputPath + " is not a regular file");

    ScorePageFiles files;
    files.Pages = pageCount > 1 ? NumberedPagePaths(written, pageCount) : std::vector<std::string>{outputPath};
    const std::string name = FileName(written);
    for (const std::string& page : files.Pages)
        if (page != outputPath && Exists(page) && ownerOf(page) != name)
            throw BrimoletError("Will not write " + page + ": it is not a page of " + outputPath);
    auto ownPage = [&](const std::string& path) { return Exists(path) && ownerOf(path) == name; };
    const std::size_t pages = files.Pages.size();
    if (pages > 1 && ownPage(written)) files.Stale.push_back(written);
    // The numbered pages beyond the new ones.
    for (std::size_t page = pages == 1 ? 1 : pages + 1;; ++page) {
        const std::string path = NumberedPage(written, page);
        if (!ownPage(path)) break;
        files.Stale.push_back(path);
    }
    return files;
}

std::string ScorePageOwner(const std::string& path) { return PageMarkOwner(ReadPngText(path, ScorePageKeyword)); }

std::string PageMark(std::size_t page, std::size_t pages, const std::string& outputPath) {
    return std::to_string(page + 1) + " of " + std::to_string(pages) + " of " + FileName(WrittenFile(outputPath));
}

std::string PageMarkOwner(const std::string& mark) {
    // "N of M of NAME"
    const std::size_t first = mark.find(" of ");
    // The search resumes behind the first separator and all text after the second is the name, so
    // a name may contain the separator: "2 of 3 of a of b.png" gives "a of b.png".
    const std::size_t second = first == std::string::npos ? first : mark.find(" of ", first + 4);
    return second == std::string::npos ? std::string() : mark.substr(second + 4);
}

void WriteScorePages(const ScoreSurface& surface, const std::vector<std::string>& paths,
                     const std::string& outputPath, int scale,
                     const std::function<void(std::size_t written, std::size_t pages)>& pageWritten) {
    scale = PageScale(scale);
    const std::size_t pages = ScorePagePaths({}, surface.Width(), scale).size();
    if (paths.size() != pages)
        throw BrimoletError("Unable to write the score: " + std::to_string(paths.size()) + " files for " +
                            std::to_string(pages) + " pages");

    // Pages are encoded in parallel. The surface caches the tiles it draws,
    // so every worker draws from a copy of its own.
    const std::size_t workers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::min<std::size_t>(pages, 8));
    std::atomic<std::size_t> nextPage = 0;
    std::mutex failureLock, progressLock;
    std::exception_ptr failure;
    std::size_t written = 0;  // under progressLock
    auto work = [&](const ScoreSurface& own) {
        for (std::size_t page; (page = nextPage++) < pages;) {
            try {
                PngText mark;
                if (!outputPath.empty()) mark = {ScorePageKeyword, PageMark(page, pages, outputPath)};
                WritePage(own, static_cast<int>(page) * (MaxPageWidth / scale), paths[page], mark, scale);
                if (pageWritten) {
                    const std::lock_guard lock(progressLock);
                    pageWritten(++written, pages);
                }
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure) failure = std::current_exception();
                nextPage = pages;
            }
        }
    };
    if (workers == 1) {
        work(surface);
    } else {
        std::vector<ScoreSurface> copies(workers - 1, surface);
        std::vector<std::thread> threads;
        for (const ScoreSurface& copy : copies) threads.emplace_back(work, std::cref(copy));
        work(surface);
        for (std::thread& thread : threads) thread.join();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace brimolet
