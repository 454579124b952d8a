// A note's column on the screen score comes from its start time: a third of
// it, rounded half to even, plus 80; a note-off stands with its note-on.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "score/ScoreColumns.h"

namespace brimolet {
namespace {

constexpr std::int32_t Lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Highest = std::numeric_limits<std::int32_t>::max();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The rule worked out in extended precision, as an independent reference.
std::int64_t ExtendedColumn(double t) { return static_cast<std::int64_t>(std::rint(static_cast<long double>(t) / 3)) + 80; }

TEST(ScoreColumnsTest, ColumnIsAThirdOfTheTimeRoundedHalfToEvenPlus80) {
    struct Case {
        double time;
        std::int32_t column;
    };
    const Case cases[] = {
        {0, 80},
        {1, 80},    // 0.33
        {2, 81},    // 0.67
        {1.5, 80},  // 0.5 to 0
        {4.5, 82},  // 1.5 to 2
        {7.5, 82},  // 2.5 to 2
        {67.5, 102},   // a dotted eighth at speed 5 after a sixteenth: 22.5 to 22
        {202.5, 148},  // 67.5 to 68
        {270, 170},
        {300000001.5, 100000080},  // 100000000.5 to 100000000
        {300000004.5, 100000082},  // 100000001.5 to 100000002
        // Left of the first note: only stores made by hand start before 0.
        {-1.5, 80},  // -0.5 to 0
        {-4.5, 78},  // -1.5 to -2
        {-3, 79},
        // Past 32 bits the column saturates.
        {3.0 * Highest, Highest},
        {1e300, Highest},
        {Infinity, Highest},
        {-1e300, Lowest},
        {-Infinity, Lowest},
        {std::numeric_limits<double>::quiet_NaN(), Highest},
    };
    for (const Case& c : cases) EXPECT_EQ(ColumnOfTime(c.time), c.column) << "time " << c.time;
}

TEST(ScoreColumnsTest, TimesBesideEveryExactHalfRoundToTheirSide) {
    // 3 m + 1.5 ms is m + 1/2: the even one of m and m + 1; one ulp either
    // side rounds to that side, at every magnitude a song reaches and beyond.
    for (const std::int64_t m : {0LL, 1LL, 2LL, 3LL, 22LL, 67LL, 1000LL, 12345LL, 88500000LL, 1000000001LL,
                                 2147483000LL}) {
        const double half = 3.0 * static_cast<double>(m) + 1.5;
        const std::int64_t even = m % 2 == 0 ? m : m + 1;
        EXPECT_EQ(ColumnOfTime(half), even + 80) << m;
        EXPECT_EQ(ColumnOfTime(std::nextafter(half, -Infinity)), m + 80) << m;
        EXPECT_EQ(ColumnOfTime(std::nextafter(half, Infinity)), m + 81) << m;
        for (const double t : {half, std::nextafter(half, -Infinity), std::nextafter(half, Infinity)})
            EXPECT_EQ(ColumnOfTime(t), ExtendedColumn(t)) << "time " << t;
    }
}

TEST(ScoreColumnsTest, DoublesAgreeWithExtendedPrecisionOverSongTimes) {
    // Times as the reader sums them: any double, often near a half.
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> anywhere(0, 3.0e9);
    for (int i = 0; i < 200000; ++i) {
        double t = anywhere(random);
        if (i % 2) t = std::nextafter(std::round(t * 2 / 3) * 1.5, i % 4 == 1 ? Infinity : -Infinity);
        ASSERT_EQ(ColumnOfTime(t), ExtendedColumn(t)) << "time " << t;
    }
}

TEST(ScoreColumnsTest, ColumnStartTimeIsTheFirstTimeOfItsColumn) {
    for (const std::int64_t column :
         {std::int64_t{Lowest} + 1, std::int64_t{-5}, std::int64_t{78}, std::int64_t{79}, std::int64_t{80},
          std::int64_t{81}, std::int64_t{102}, std::int64_t{148}, std::int64_t{100000081}, std::int64_t{Highest}}) {
        const double start = ColumnStartTime(column);
        EXPECT_EQ(ColumnOfTime(start), column) << column;
        EXPECT_LT(ColumnOfTime(std::nextafter(start, -Infinity)), column) << column;
    }
    // Every time is at or right of the lowest column, none right of the highest.
    EXPECT_EQ(ColumnStartTime(Lowest), -Infinity);
    EXPECT_EQ(ColumnStartTime(std::int64_t{Highest} + 1), Infinity);
}

TEST(ScoreColumnsTest, ANoteOffStandsInItsNoteOnsColumn) {
    // A sixteenth then a quarter at speed 5: each note-off ends where the
    // next note starts, in another column.
    Track track;
    for (const auto& [start, end] : {std::pair{0.0, 67.5}, std::pair{67.5, 337.5}}) {
        NoteEvent& on = track.Events.emplace_back();
        on.StartTime = start;
        on.IsNoteOn = true;
        NoteEvent& off = track.Events.emplace_back();
        off.StartTime = end;
    }
    const std::int32_t expected[] = {80, 80, 102, 102};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RecordColumn(track, i), expected[i]) << "record " << i;
}

}  // namespace
}  // namespace brimolet
