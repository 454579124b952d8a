// Cost of drawing one glyph the way the score renderer does: a cell of
// ImageList1 onto a white RGB32 picture, enabled and disabled.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "score/GlyphSheet.h"

namespace {

void DrawGlyphs(benchmark::State& state, bool enabled, QImage::Format format) {
    const brimolet::GlyphSheet& sheet = brimolet::ImageList1();
    QImage canvas(4096, 380, format);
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
BENCHMARK(BM_DrawEnabledRgb32);
BENCHMARK(BM_DrawDisabledRgb32);
BENCHMARK(BM_DrawEnabledPremultiplied);

}  // namespace
