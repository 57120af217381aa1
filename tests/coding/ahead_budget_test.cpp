// The memory budget of the workers that code ahead of the walk: every byte a result counts
// against it is given back when the result is taken or passed by, however many results
// went through, so that the workers keep working ahead instead of waiting their turn.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coding/freeze_ahead.h"
#include "coding/melt_ahead.h"
#include "platform/host.h"
#include "test_data.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Waits until the workers have given back every byte (those still making a result that
// was passed by give theirs back when they finish it).
int64_t held_when_settled() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (freeze_ahead_held() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return freeze_ahead_held();
}

TEST(FreezeAheadBudget, EveryResultTakenOrPassedByGivesItsBytesBack) {
    constexpr int FILES = 16;
    constexpr size_t SIZE = 1 << 20;
    ASSERT_LE((int64_t)SIZE, largest_file_ahead("-lh1-"));
    ScratchDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < FILES; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        paths.push_back(dir / name);
        write_file(paths.back(), words(SIZE, (uint32_t)i + 1));
    }
    struct Case {
        const char* label;
        int step;  // the merge takes every step-th file up to the last and passes the others by
    };
    const Case cases[] = {{"every file taken", 1}, {"every third taken", 3}, {"only the last taken", FILES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        freeze_ahead_start(4, false, "-lh1-", 6);
        for (const std::string& path : paths) {
            FileStatus status;
            ASSERT_TRUE(file_status(path.c_str(), &status));
            freeze_ahead_expect(path.c_str(), status);
        }
        for (int i = (FILES - 1) % c.step; i < FILES; i += c.step) {
            std::unique_ptr<FrozenFile> frozen = freeze_ahead_take(paths[(size_t)i].c_str());
            ASSERT_NE(frozen, nullptr) << i;
            EXPECT_EQ(frozen->result.consumed, SIZE) << i;
            EXPECT_FALSE(frozen->packed.empty()) << i;
        }
        EXPECT_EQ(held_when_settled(), 0);
        freeze_ahead_stop();
    }
}

// A run of count members of packed bytes each (noise the decoder takes for damaged data)
// that keeps original bytes of each: what it counts against the budget is its weight.
std::unique_ptr<MeltRun> melt_run(int count, size_t packed, int64_t original, uint32_t seed) {
    auto run = std::make_unique<MeltRun>();
    run->keep_output = true;
    for (int i = 0; i < count; ++i) {
        MeltMember member{};
        member.method = MELT_LZ5;
        member.packed_at = run->packed.size();
        member.packed_got = packed;
        member.packed_size = (int64_t)packed;
        member.original_size = original;
        Bytes data = noise(packed, seed + (uint32_t)i);
        run->packed.insert(run->packed.end(), data.begin(), data.end());
        run->members.push_back(member);
    }
    return run;
}

TEST(MeltAheadBudget, TakenResultsGiveTheirBytesBack) {
    melt_ahead_start(4);
    // Far more than the budget goes through, in runs that fit it.
    int64_t most = largest_member_ahead();
    for (int round = 0; round < 12; ++round) {
        std::vector<std::unique_ptr<MeltRun>> runs;
        int64_t bytes = 0;
        for (int i = 0; i < 4; ++i) {
            runs.push_back(melt_run(2, (size_t)(most / 8), most / 4, (uint32_t)(round * 8 + i * 2 + 1)));
            bytes += melt_run_weight(*runs.back());
        }
        ASSERT_TRUE(melt_ahead_has_room(bytes)) << "round " << round;
        for (std::unique_ptr<MeltRun>& run : runs) melt_ahead_submit(std::move(run));
        std::vector<std::unique_ptr<MeltRun>> done;
        while (done.size() < 4) melt_ahead_take(&done, true);
        // Each member's output lies in its run's output, one after another.
        for (const std::unique_ptr<MeltRun>& run : done) {
            size_t at = 0;
            for (const MeltMember& member : run->members) {
                EXPECT_EQ(member.output, run->output.data() + at);
                at += member.output_size;
            }
            EXPECT_EQ(at, run->output.size());
        }
    }
    // With one small run waiting, the room left is the whole budget but that run.
    std::unique_ptr<MeltRun> one = melt_run(1, 1000, 0, 99);
    int64_t weight = melt_run_weight(*one);
    melt_ahead_submit(std::move(one));
    int64_t budget = 8 * most;
    EXPECT_TRUE(melt_ahead_has_room(budget - weight));
    EXPECT_FALSE(melt_ahead_has_room(budget - weight + 1));
    std::vector<std::unique_ptr<MeltRun>> done;
    melt_ahead_take(&done, true);
    melt_ahead_stop();
}

}  // namespace
