// Cost of drawing one glyph the way the score renderer does: a cell of
// ImageList1 onto a white RGB32 picture, enabled and disabled; at scale 2 the
// 2x sheet onto a picture of two device pixels per pixel.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "score/GlyphSheet.h"

namespace {

void DrawGlyphs(benchmark::State& state, bool enabled, QImage::Format format, int scale = 1) {
    const brimolet::GlyphSheet& sheet = brimolet::ImageList1(scale);
    QImage canvas(4096 * scale, 380 * scale, format);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    int x = 0, index = 1;
    for (auto _ : state) {
        sheet.Draw(painter, x, 100, index, enabled);
        x = (x + 23) % 4000;
        index = index % 19 + 1;
    }
    benchmark::DoNotOptimize(canvas.constBits());
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawEnabledRgb32(benchmark::State& s) { DrawGlyphs(s, true, QImage::Format_RGB32); }
void BM_DrawDisabledRgb32(benchmark::State& s) { DrawGlyphs(s, false, QImage::Format_RGB32); }
void BM_DrawEnabledPremultiplied(benchmark::State& s) { DrawGlyphs(s, true, QImage::Format_ARGB32_Premultiplied); }
void BM_DrawEnabledRgb32AtScale2(benchmark::State& s) { DrawGlyphs(s, true, QImage::Format_RGB32, 2); }
void BM_DrawDisabledRgb32AtScale2(benchmark::State& s) { DrawGlyphs(s, false, QImage::Format_RGB32, 2); }
BENCHMARK(BM_DrawEnabledRgb32);
BENCHMARK(BM_DrawDisabledRgb32);
BENCHMARK(BM_DrawEnabledPremultiplied);
BENCHMARK(BM_DrawEnabledRgb32AtScale2);
BENCHMARK(BM_DrawDisabledRgb32AtScale2);

}  // namespace
