// Score timings on a long song: three tracks of 32768 notes on one staff,
// chords at every X (so each note looks at both other tracks), and the
// surface's memory for a store filled to capacity.
#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "score/LiveHighlight.h"
#include "score/ScoreColumns.h"
#include "score/ScoreRenderer.h"

namespace brimolet {
namespace {

constexpr int NotesPerTrack = EventCapacity / 2;

// Sixteenths at 120 bpm; every fourth note a rest, some sharps and ties.
void Fill(TrackStore& store, int firstTrack, int tracks) {
    const char* durations[] = {"16", "8 ", "16", "4 "};
    const notation::NoteValue values[] = {{16, false}, {8, false}, {16, false}, {4, false}};
    for (int track = firstTrack; track < firstTrack + tracks; ++track) {
        Track& t = store.Tracks[track];
        t.Reset();
        for (int n = 0; n < NotesPerTrack; ++n) {
            for (int half = 0; half < 2; ++half) {
                const double start = (n + half) * 125.0;
                NoteEvent& e = t.Events.emplace_back();
                e.NoteIndex = n % 4 == 3 ? RestNoteIndex : (n * 5 + track) % 12;
                e.OctaveShift = (n / 12) % 3 - 1;
                e.DurationText.Assign(durations[(n + track) % 4]);
                e.Value = values[(n + track) % 4];
                e.Track = track;
                e.IsNoteOn = half == 0;
                e.StartTime = start;
                e.Tied = n % 7 == 0;
                e.TiedIn = n % 7 == 1;
                e.Index = t.EventCount() - 1;
            }
        }
    }
}

TrackStore& OneStaffSong() {
    static std::unique_ptr<TrackStore> store = [] {
        auto s = std::make_unique<TrackStore>();
        Fill(*s, 0, 3);
        return s;
    }();
    return *store;
}

CheckedTracks AllChecked() {
    CheckedTracks s;
    s.fill(true);
    return s;
}

void BM_RenderScore(benchmark::State& state) {
    const TrackStore& store = OneStaffSong();
    ScoreSurface surface;
    for (auto _ : state) {
        RenderScore(store, AllChecked(), 4, 4, surface);
        benchmark::DoNotOptimize(surface.Width());
    }
    state.counters["width_px"] = surface.Width();
}
BENCHMARK(BM_RenderScore)->Unit(benchmark::kMillisecond);

// What the user waits for after a load: the render and the first slice.
void BM_RenderAndFirstSlice(benchmark::State& state) {
    const TrackStore& store = OneStaffSong();
    ScoreSurface surface;
    QImage box(700, ScoreSurface::Height, QImage::Format_RGB32);
    for (auto _ : state) {
        RenderScore(store, AllChecked(), 4, 4, surface);
        QPainter painter(&box);
        PaintVisibleSlice(painter, surface, 0, 700, ScoreSurface::Height);
    }
}
BENCHMARK(BM_RenderAndFirstSlice)->Unit(benchmark::kMillisecond);

// A 700-pixel slice at a new place each time (tiles drawn afresh) or at the
// same place (tiles from the cache, as in repeated exposes), at scale 1 or
// on a screen of two device pixels per pixel.
void BM_PaintSlice(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    const int scale = static_cast<int>(state.range(1));
    ScoreSurface surface;
    RenderScore(OneStaffSong(), AllChecked(), 4, 4, surface);
    QImage slice(700 * scale, ScoreSurface::Height * scale, QImage::Format_RGB32);
    slice.setDevicePixelRatio(scale);
    int position = 1000;
    for (auto _ : state) {
        QPainter painter(&slice);
        painter.translate(-position, 0);
        PaintVisibleSlice(painter, surface, position, 700, ScoreSurface::Height);
        if (moving) position = (position + 7919 * 3) % (surface.Width() - 700);
    }
}
BENCHMARK(BM_PaintSlice)
    ->ArgsProduct({{1, 0}, {1, 2}})
    ->ArgNames({"new_place", "scale"})
    ->Unit(benchmark::kMicrosecond);

class BenchScroll : public ScoreScroll {
public:
    int position = 0;
    int Position() const override { return position; }
    void SetPosition(int p) override { position = p; }
    int BoxWidth() const override { return 691; }
    int RangeMax() const override { return 1 << 30; }
    void Invalidate(const QRect&) override {}
};

// Note-on and note-off of a chord note at the end of the song.
void BM_HighlightNoteAtTheEnd(benchmark::State& state) {
    const TrackStore& store = OneStaffSong();
    const Track& t = store.Tracks[1];
    const NoteEvent on = t.Events[t.EventCount() - 4];  // a note, not the trailing rest
    const NoteEvent off = t.Events[t.EventCount() - 3];
    BenchScroll scroll;
    scroll.position = ColumnOfTime(on.StartTime) - 300;
    LiveHighlightLayer layer;
    layer.Clear(scroll.position, scroll.BoxWidth(), static_cast<int>(state.range(0)));
    bool highlight = true;
    for (auto _ : state) {
        HighlightNote(highlight ? on : off, highlight, store, scroll, layer);
        highlight = !highlight;
    }
}
BENCHMARK(BM_HighlightNoteAtTheEnd)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

// The most steps a store can make: every track at capacity, whole notes
// (a bar line each) at X that no other track shares (no rest is hidden), a
// sharp and a tie on each.
void FillWorstCase(TrackStore& store) {
    for (int track = 0; track < TrackCount; ++track) {
        Track& t = store.Tracks[track];
        t.Reset();
        for (int n = 0; n < NotesPerTrack; ++n) {
            for (int half = 0; half < 2; ++half) {
                NoteEvent& e = t.Events.emplace_back();
                e.NoteIndex = 1;  // A#: a sharp
                e.DurationText.Assign("1 ");
                e.Value = {1, false};
                e.Track = track;
                e.IsNoteOn = half == 0;
                e.StartTime = (20.0 * n + track) * 3;  // column 80 + 20 n + track
                e.Tied = true;
                e.TiedIn = n > 0;
                e.Index = t.EventCount() - 1;
            }
        }
    }
}

// Memory of the surface for the worst-case store, after painting enough
// slices to fill the tile cache, at scale 1 or 2.
void BM_SurfaceMemoryFullStore(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    auto store = std::make_unique<TrackStore>();
    FillWorstCase(*store);
    ScoreSurface surface;
    for (auto _ : state) {
        RenderScore(*store, AllChecked(), 4, 4, surface);
        for (int p = 0; p < 40; ++p) (void)surface.Image(QRect(p * 600, 0, 700, ScoreSurface::Height), scale);
    }
    state.counters["surface_MB"] = surface.MemoryBytes() / 1e6;
    state.counters["tiles_MB"] = surface.TileBytes() / 1e6;
    state.counters["steps"] = static_cast<double>(surface.Steps().size());
}
BENCHMARK(BM_SurfaceMemoryFullStore)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brimolet
