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

// Packed data that the walk hands on: its weight is what it counts against the budget.
std::unique_ptr<MeltJob> melt_job(size_t packed, int64_t original, uint32_t seed) {
    auto job = std::make_unique<MeltJob>();
    job->method = MELT_LZ5;
    job->params = nullptr;
    job->packed = noise(packed, seed);
    job->packed_size = (int64_t)packed;
    job->original_size = original;
    job->text_mode = false;
    job->keep_output = true;
    return job;
}

TEST(MeltAheadBudget, TakenResultsGiveTheirBytesBack) {
    melt_ahead_start(4);
    // Far more than the budget goes through, in batches that fit it.
    int64_t most = largest_member_ahead();
    for (int batch = 0; batch < 12; ++batch) {
        std::vector<std::unique_ptr<MeltJob>> jobs;
        int64_t bytes = 0;
        for (int i = 0; i < 4; ++i) {
            jobs.push_back(melt_job((size_t)(most / 4), most / 2, (uint32_t)(batch * 4 + i + 1)));
            bytes += melt_job_weight(*jobs.back());
        }
        ASSERT_TRUE(melt_ahead_has_room(jobs.size(), bytes)) << "batch " << batch;
        melt_ahead_submit(&jobs);
        std::vector<std::unique_ptr<MeltJob>> done;
        while (done.size() < 4) melt_ahead_take(&done, true);
    }
    // With one small job waiting, the room left is the whole budget but that job.
    std::vector<std::unique_ptr<MeltJob>> one;
    one.push_back(melt_job(1000, 0, 99));
    int64_t weight = melt_job_weight(*one.back());
    melt_ahead_submit(&one);
    int64_t budget = 8 * most;
    EXPECT_TRUE(melt_ahead_has_room(1, budget - weight));
    EXPECT_FALSE(melt_ahead_has_room(1, budget - weight + 1));
    std::vector<std::unique_ptr<MeltJob>> done;
    melt_ahead_take(&done, true);
    melt_ahead_stop();
}

}  // namespace
