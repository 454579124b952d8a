#include "paper/MusicGlyphs.h"

#include <algorithm>
#include <cstdlib>

namespace brimolet {

Path Path::Polygon(std::initializer_list<Point> corners) {
    Path path;
    for (const Point& p : corners) path.Steps.empty() ? path.MoveTo(p) : path.LineTo(p);
    path.Close();
    return path;
}

Path::Bounds Path::Box() const {
    Bounds b{1e300, 1e300, -1e300, -1e300};
    bool any = false;
    for (const PathStep& step : Steps) {
        const int points = step.Op == PathStep::Cubic ? 3 : step.Op == PathStep::Close ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            any = true;
            b.Left = std::min(b.Left, step.P[i].X), b.Right = std::max(b.Right, step.P[i].X);
            b.Top = std::min(b.Top, step.P[i].Y), b.Bottom = std::max(b.Bottom, step.P[i].Y);
        }
    }
    return any ? b : Bounds{};
}

Path ParsePathData(std::string_view data) {
    Path path;
    std::string text(data);  // strtod needs an end
    const char* at = text.c_str();
    auto number = [&]() {
        char* end = nullptr;
        const double value = std::strtod(at, &end);
        at = end;
        return value;
    };
    auto point = [&]() {
        const double x = number();
        return Point{x, number()};
    };
    while (*at) {
        const char op = *at++;
        if (op == 'M') {
            path.MoveTo(point());
        } else if (op == 'L') {
            path.LineTo(point());
        } else if (op == 'C') {
            const Point c1 = point(), c2 = point();
            path.CubicTo(c1, c2, point());
        } else if (op == 'Z') {
            path.Close();
        }
    }
    return path;
}

Path OutlineOf(MusicSymbol symbol) { return ParsePathData(Glyph(symbol).PathData); }

double TextWidth(std::string_view utf8, double size, bool bold) {
    const std::array<short, 224>& advances = TextAdvances[bold ? 1 : 0];
    double units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        unsigned code = c;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size())
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        else if (c >= 0xC0)
            code = 'M';  // beyond Latin-1: as wide as a wide letter
        units += code >= 0x20 && code <= 0xFF && advances[code - 0x20] > 0 ? advances[code - 0x20] : advances['M' - 0x20];
    }
    return units * size / 1000.0;
}

}  // namespace brimolet
