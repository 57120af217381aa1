// A fatal error while workers code ahead: they are stopped and joined before the process
// ends, so that nothing runs on while the process takes its statics down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "coding/freeze_ahead.h"
#include "coding/melt_ahead.h"
#include "platform/host.h"
#include "test_data.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The threads of this process now.
int threads_running() {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

// The threads before any worker started (a sanitizer's runtime may run its own).
int threads_before = 0;

// Runs last on the fatal path: the process ends with 10 and the number of threads left
// beyond those it had before the workers.
void end_with_thread_count() {
    _exit(10 + threads_running() - threads_before);
}

// Both kinds of workers busy: files to compress and members to decode handed on, none
// taken yet.
void start_busy_workers(const std::string& dir) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(dir + "/f" + std::to_string(i));
        write_file(paths.back(), words(1 << 20, (uint32_t)i + 1));
    }
    freeze_ahead_start(4, false, "-lh1-", 6);
    for (const std::string& path : paths) {
        FileStatus status;
        if (!file_status(path.c_str(), &status)) _exit(100);
        freeze_ahead_expect(path.c_str(), status);
    }
    melt_ahead_start(4);
    for (uint32_t i = 0; i < 8; ++i) {
        auto run = std::make_unique<MeltRun>();
        run->keep_output = true;
        MeltMember member{};
        member.method = MELT_LZ5;
        member.packed_got = 1 << 16;
        member.packed_size = 1 << 16;
        member.original_size = 1 << 20;
        run->packed = noise(1 << 16, i + 1);
        run->members.push_back(member);
        melt_ahead_submit(std::move(run));
    }
}

TEST(WorkersAtFatalError, AreJoinedBeforeTheProcessEnds) {
    ScratchDir dir;
    EXPECT_EXIT(
        {
            // A sanitizer's runtime starts its own thread with the first one made.
            std::thread([] {}).join();
            threads_before = threads_running();
            start_busy_workers(dir.path);
            if (threads_running() < threads_before + 8) _exit(101);
            set_fatal_hook(end_with_thread_count);
            fatal_error("not enough memory", NO_CAUSE);
        },
        ::testing::ExitedWithCode(10), "not enough memory");
}

}  // namespace
