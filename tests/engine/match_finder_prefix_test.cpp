// The shared-prefix lengths that the match finder keeps for each node of its trees.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/match_finder.h"

using namespace pemrix;

namespace {

// One finder for the cases; each places its own strings.
MatchFinder& finder() {
    static std::unique_ptr<MatchFinder> f = std::make_unique<MatchFinder>();
    return *f;
}

// Strings at positions 100 and 200 that agree in their first `shared` bytes.
void place_strings(int shared) {
    std::memset(finder().window, 'x', WINDOW_BUFFER_SIZE);
    for (int k = 0; k < 60; ++k) {
        finder().window[100 + k] = (uint8_t)('A' + k % 26);
        finder().window[200 + k] = k < shared ? finder().window[100 + k] : (uint8_t)'#';
    }
}

TEST(MatchFinderPrefix, MeasuredFromTheGivenOffset) {
    struct Case { int shared; int start; int parent; int expected; };
    const Case cases[] = {
        {7, 0, 100, 7},          // compared from the first byte
        {7, 5, 100, 7},          // from an offset known to match
        {60, 3, 100, 60},        // equal strings share all 60 bytes
        {0, 0, 100, 0},          // the first byte differs
        {7, 0, FIRST_ROOT, 1},   // under a root every string shares its first byte
        {7, 0, LAST_ROOT, 1},
    };
    for (const Case& c : cases) {
        place_strings(c.shared);
        finder().prefix_length[200] = 99;
        measure_prefix(finder(), c.start, c.parent, 200);
        EXPECT_EQ(finder().prefix_length[200], c.expected) << "shared " << c.shared << " from " << c.start;
    }
}

TEST(MatchFinderPrefix, InheritedWhenAChildMovesUpUnderItsGrandparent) {
    // In a tree a = 100 is b's parent and b = 200 is c's parent; b leaves and c = 300 moves
    // up under a. b agrees with a in length_b bytes, c with b in length_c bytes; when both
    // leave at the same byte, c goes on agreeing with a up to shared_ac.
    struct Case { int length_b; int length_c; int shared_ac; int expected; };
    const Case cases[] = {
        {5, 5, 9, 9},    // equal lengths: measured again from there
        {5, 5, 5, 5},
        {3, 8, 0, 3},    // c agrees with b beyond where b leaves a: c shares exactly b's length
        {8, 3, 0, 3},    // c leaves b before b leaves a: c keeps its own length
    };
    for (const Case& c : cases) {
        std::memset(finder().window, 'x', WINDOW_BUFFER_SIZE);
        for (int k = 0; k < 60; ++k) {
            uint8_t a = (uint8_t)('A' + k % 26);
            uint8_t b = k < c.length_b ? a : (uint8_t)'#';
            uint8_t in_c = k < c.length_c ? b : (k < c.shared_ac ? a : (uint8_t)'%');
            finder().window[100 + k] = a;
            finder().window[200 + k] = b;
            finder().window[300 + k] = in_c;
        }
        finder().prefix_length[200] = (uint8_t)c.length_b;
        finder().prefix_length[300] = (uint8_t)c.length_c;
        inherit_prefix(finder(), 100, 200, 300);
        EXPECT_EQ(finder().prefix_length[300], c.expected) << c.length_b << "/" << c.length_c;
    }
}

}  // namespace
