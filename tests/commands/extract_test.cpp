// The extraction walk in this process, where limits that the system imposes can be set.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "archive_builder.h"
#include "commands/extract.h"
#include "base/settings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Prints the archive through the pager "cat" with room for the archive's own handle and
// nothing more, so that the pipe to the pager cannot be made.
void print_with_no_handles_left(const std::string& archive) {
    reset_settings();
    settings_for_parsing().command_class = CLASS_EXTRACT;
    settings_for_parsing().to_stdout = 1;
    settings_for_parsing().quiet = 1;
    std::strcpy(settings_for_parsing().pager_command, "cat");
    settings_for_parsing().archive_name = archive.c_str();
    int lowest_free = dup(0);
    close(lowest_free);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = (rlim_t)lowest_free + 1;
    setrlimit(RLIMIT_NOFILE, &limit);
    extract_archive();
}

TEST(ExtractDeathTest, APagerThatCannotBeStartedIsReportedAndItsMemberSkipped) {
    ScratchDir dir;
    std::string archive = dir / "arc.lzh";
    write_file(archive, archive_bytes({stored_member("a.txt", "alpha"), stored_member("b.txt", "beta")}));
    EXPECT_EXIT(
        {
            print_with_no_handles_left(archive);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "pemrix cat: Too many open files\npemrix cat: Too many open files\n");
}

}  // namespace
