#include "score/ScoreExport.h"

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

std::vector<std::string> WriteScorePages(const ScoreSurface& surface, const std::string& outputPath) {
    const std::vector<std::string> paths = ScorePagePaths(outputPath, surface.Width());
    for (std::size_t page = 0; page < paths.size(); ++page) {
        const int left = static_cast<int>(page) * MaxPageWidth;
        const QImage image = surface.Image(QRect(left, 0, MaxPageWidth, ScoreSurface::Height));
        QImageWriter writer(QString::fromStdString(paths[page]), "png");
        if (!writer.write(image)) throw BrimoletError("Unable to write to " + paths[page]);
    }
    return paths;
}

}  // namespace brimolet
