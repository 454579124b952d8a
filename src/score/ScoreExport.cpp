#include "score/ScoreExport.h"

#include <QFile>
#include <QImageWriter>
#include <QString>

#include "song/BrimoletError.h"

namespace brimolet {

std::vector<std::string> ScorePagePaths(const std::string& outputPath, int width) {
    const int pages = width <= MaxPageWidth ? 1 : (width + MaxPageWidth - 1) / MaxPageWidth;
    if (pages == 1) return {outputPath};
    // The number goes before the extension of the file name, not of a folder.
    const auto slash = outputPath.find_last_of('/');
    const auto dot = outputPath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? outputPath.substr(0, dot) : outputPath;
    const std::string extension = hasExtension ? outputPath.substr(dot) : "";
    std::vector<std::string> paths;
    for (int page = 1; page <= pages; ++page) paths.push_back(stem + "-" + std::to_string(page) + extension);
    return paths;
}

void WriteScorePages(const ScoreSurface& surface, const std::vector<std::string>& paths) {
    if (paths.size() != ScorePagePaths({}, surface.Width()).size())
        throw BrimoletError("Unable to write the score: " + std::to_string(paths.size()) + " files for " +
                            std::to_string(ScorePagePaths({}, surface.Width()).size()) + " pages");
    for (std::size_t page = 0; page < paths.size(); ++page) {
        const int left = static_cast<int>(page) * MaxPageWidth;
        const QImage image = surface.Image(QRect(left, 0, MaxPageWidth, ScoreSurface::Height));
        // The writer does not see a write that fails in the file's buffer
        // (a full disk): the file's own flush and close tell.
        QFile file(QString::fromStdString(paths[page]));
        QImageWriter writer(&file, "png");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writer.write(image) || !file.flush())
            throw BrimoletError("Unable to write to " + paths[page]);
        file.close();
        if (file.error() != QFileDevice::NoError) throw BrimoletError("Unable to write to " + paths[page]);
    }
}

}  // namespace brimolet
