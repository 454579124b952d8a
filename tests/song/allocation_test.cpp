// Loading allocates nothing per record or token: a song twice as long costs
// the same number of allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "song/SongLoader.h"

namespace {

bool counting = false;
long allocations = 0;

}  // namespace

// GCC 12 takes malloc inside a replaced operator new for a mismatch with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace brimolet {
namespace {

std::string Song(int lines) {
    std::string song = "{\r\nName: Long\r\nRhythm: 4/4\r\nSpeed: 5\r\n}\r\n@1 V:0 N:One\r\n";
    for (int i = 0; i < lines; ++i) song += "  C  4 =  C  8.   R 16  > D# 2  <<A  1    G 12    E  4 |  F  4  \r\n";
    return song + "@2 V:3\r\n  C  4  \r\n";
}

long AllocationsOfLoad(const std::string& text, brimolet::Song& song) {
    allocations = 0;
    counting = true;
    song = ReadSong(text, 50);
    counting = false;
    EXPECT_EQ(song.Tracks[1].EventCount(), 2);
    return allocations;
}

TEST(SongLoaderAllocation, DoesNotGrowWithTheNumberOfTokens) {
    brimolet::Song song;
    const std::string shorter = Song(100), longer = Song(200);
    const long forShorter = AllocationsOfLoad(shorter, song);
    EXPECT_EQ(song.Tracks[0].EventCount(), 2 * 8 * 100);
    const long forLonger = AllocationsOfLoad(longer, song);
    EXPECT_EQ(song.Tracks[0].EventCount(), 2 * 8 * 200);
    EXPECT_EQ(forShorter, forLonger);
    EXPECT_LT(forLonger, 100);
}

}  // namespace
}  // namespace brimolet
