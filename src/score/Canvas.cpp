#include "score/Canvas.h"

#include "score/GlyphSheet.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace brimolet {

Canvas::Canvas(QPainter& painter) : painter_(painter), scale_(DrawingScale(painter)) {}

void Canvas::FillRect(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    painter_.fillRect(QRect(left, top, right - left, bottom - top), brush_);
}

void Canvas::Plot(int x, int y) { painter_.fillRect(QRect(x, y, 1, 1), pen_); }

void Canvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void Canvas::LineTo(int x, int y) {
    const int x0 = penX_, y0 = penY_;
    penX_ = x;
    penY_ = y;
    // Straight runs in one fill: the score draws nothing else.
    if (y0 == y) {
        if (x > x0) painter_.fillRect(QRect(x0, y, x - x0, 1), pen_);
        if (x < x0) painter_.fillRect(QRect(x + 1, y, x0 - x, 1), pen_);
        return;
    }
    if (x0 == x) {
        if (y > y0) painter_.fillRect(QRect(x, y0, 1, y - y0), pen_);
        if (y < y0) painter_.fillRect(QRect(x, y + 1, 1, y0 - y), pen_);
        return;
    }
    // Bresenham, stopping before the end point.
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    int cx = x0, cy = y0;
    while (cx != x || cy != y) {
        Plot(cx, cy);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
}

namespace {

constexpr double Pi = 3.14159265358979323846;

// Angle of (dx, dy) on the screen, counter-clockwise from the positive x axis
// (screen y grows downwards), in [0, 2 pi).
double ScreenAngle(double dx, double dy) {
    double a = std::atan2(-dy, dx);
    if (a < 0) a += 2 * Pi;
    return a;
}

}  // namespace

void Canvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // The ellipse inscribed in the box, right and bottom exclusive.
    const int right = x2 - 1, bottom = y2 - 1;
    if (right < x1 || bottom < y1) return;
    if (scale_ > 1) return FineArc(x1, y1, right, bottom, x3, y3, x4, y4);
    const double cx = (x1 + right) / 2.0, cy = (y1 + bottom) / 2.0;
    const double a = (right - x1) / 2.0, b = (bottom - y1) / 2.0;

    // Outline pixels: sampled per column and per row so steep and flat parts
    // are both connected.
    std::set<std::pair<int, int>> outline;
    for (int x = x1; x <= right; ++x) {
        const double u = a > 0 ? (x - cx) / a : 0.0;
        const double h = b * std::sqrt(std::max(0.0, 1.0 - u * u));
        outline.insert({x, static_cast<int>(std::lround(cy + h))});
        outline.insert({x, static_cast<int>(std::lround(cy - h))});
    }
    for (int y = y1; y <= bottom; ++y) {
        const double v = b > 0 ? (y - cy) / b : 0.0;
        const double w = a * std::sqrt(std::max(0.0, 1.0 - v * v));
        outline.insert({static_cast<int>(std::lround(cx + w)), y});
        outline.insert({static_cast<int>(std::lround(cx - w)), y});
    }

    const double from = ScreenAngle(x3 - cx, y3 - cy);
    double sweep = ScreenAngle(x4 - cx, y4 - cy) - from;
    if (sweep <= 0) sweep += 2 * Pi;  // equal rays: the whole ellipse
    for (const auto& [x, y] : outline) {
        double t = ScreenAngle(x - cx, y - cy) - from;
        if (t < 0) t += 2 * Pi;
        if (t <= sweep) Plot(x, y);
    }
}

void Canvas::FineArc(int x1, int y1, int right, int bottom, int x3, int y3, int x4, int y4) {
    // In device pixels from the box's top-left corner: pixel p covers device
    // pixels s p .. s p + s - 1, so its centre lies on device pixel
    // s p + (s - 1) / 2. The stroke of one pixel is s concentric outlines one
    // device pixel apart.
    const int s = scale_;
    const double half = (s - 1) / 2.0;
    const double cx = (double(right) - x1) / 2.0 * s + half, cy = (double(bottom) - y1) / 2.0 * s + half;
    std::set<std::pair<long long, long long>> outline;
    for (int ring = 0; ring < s; ++ring) {
        const double a = cx - ring, b = cy - ring;
        if (a < 0 || b < 0) continue;
        const long long left = std::llround(cx - a), last = std::llround(cx + a);
        const long long top = std::llround(cy - b), lowest = std::llround(cy + b);
        for (long long x = left; x <= last; ++x) {
            const double u = a > 0 ? (x - cx) / a : 0.0;
            const double h = b * std::sqrt(std::max(0.0, 1.0 - u * u));
            outline.insert({x, std::llround(cy + h)});
            outline.insert({x, std::llround(cy - h)});
        }
        for (long long y = top; y <= lowest; ++y) {
            const double v = b > 0 ? (y - cy) / b : 0.0;
            const double w = a * std::sqrt(std::max(0.0, 1.0 - v * v));
            outline.insert({std::llround(cx + w), y});
            outline.insert({std::llround(cx - w), y});
        }
    }

    const double from = ScreenAngle((double(x3) - x1) * s + half - cx, (double(y3) - y1) * s + half - cy);
    double sweep = ScreenAngle((double(x4) - x1) * s + half - cx, (double(y4) - y1) * s + half - cy) - from;
    if (sweep <= 0) sweep += 2 * Pi;  // equal rays: the whole ellipse
    const double step = 1.0 / s;
    for (const auto& [x, y] : outline) {
        double t = ScreenAngle(x - cx, y - cy) - from;
        if (t < 0) t += 2 * Pi;
        if (t <= sweep) painter_.fillRect(QRectF(x1 + x * step, y1 + y * step, step, step), pen_);
    }
}

}  // namespace brimolet
