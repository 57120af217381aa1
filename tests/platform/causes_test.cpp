// The file, directory, lock and pending-file calls hand back the system's reason of a
// failure themselves: it must survive the steps they take after the failing call (closing
// handles, removing a temporary name, releasing the interrupt hold), which set errno anew.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host.h"
#include "platform/pending_file.h"
#include "platform/writer_lock.h"
#include "test_support.h"

using namespace testing_support;

namespace {

struct Case {
    const char* label;
    std::function<int()> cause;  // the call's cause, 0 when it succeeded
    int expected;
};

void expect_causes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A stale errno must not pass for the cause, nor clear it.
        errno = EUCLEAN;
        EXPECT_EQ(c.cause(), c.expected) << c.label << ": " << std::strerror(c.expected);
    }
}

TEST(Causes, PendingFilesAndTheirNamesSayWhyTheyFailed) {
    ScratchDir scratch;
    write_file(scratch / "taken", "old");
    int directory = directory_open(scratch.path.c_str()).handle;
    ASSERT_GE(directory, 0);
    // A handle of a file where a directory's belongs.
    FILE* not_directory = std::fopen((scratch / "taken").c_str(), "rb");
    ASSERT_NE(not_directory, nullptr);
    PendingFile file{};
    ASSERT_FALSE(pending_create(&file, directory, 0600).failed());
    std::fputs("new", file.stream);

    expect_causes({
        {"directory_open of a file", [&] { return directory_open((scratch / "taken").c_str()).cause; }, ENOTDIR},
        {"directory_open of nothing", [&] { return directory_open((scratch / "none").c_str()).cause; }, ENOENT},
        {"pending_create in a file",
         [&] { PendingFile other{}; return pending_create(&other, fileno(not_directory), 0600).cause; }, ENOTDIR},
        {"pending_commit onto a taken name", [&] { return pending_commit(&file, directory, "taken", 0).cause; }, EEXIST},
        {"link_name of nothing, replacing", [&] { return link_name(directory, "none", "copy", 1).cause; }, ENOENT},
        {"link_name onto a taken name", [&] { return link_name(directory, "taken", "taken", 0).cause; }, EEXIST},
        {"unlink_name of nothing", [&] { return unlink_name(directory, "none").cause; }, ENOENT},
        {"copy_to_name of nothing", [&] { return copy_to_name(directory, "none", "copy").cause; }, ENOENT},
        {"directory_sync of no handle", [] { return directory_sync(-1).cause; }, EBADF},
        {"pending_commit under a free name", [&] { return pending_commit(&file, directory, "new", 0).cause; }, 0},
    });
    EXPECT_EQ(read_file(scratch / "taken"), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(read_file(scratch / "new"), Bytes({'n', 'e', 'w'}));
    EXPECT_FALSE(pending_close(&file).failed());
    std::fclose(not_directory);
    directory_close(directory);
}

TEST(Causes, LocksAndLinkChainsSayWhyTheyFailed) {
    ScratchDir scratch;
    ASSERT_EQ(::symlink("b", (scratch / "a").c_str()), 0);
    ASSERT_EQ(::symlink("a", (scratch / "b").c_str()), 0);
    char target[HOST_PATH_SIZE];
    char small[4];
    expect_causes({
        {"final_target of a circle", [&] { return final_target((scratch / "a").c_str(), target, sizeof target).cause; },
         ELOOP},
        {"final_target into too small a buffer", [&] { return final_target("archive.lzh", small, sizeof small).cause; },
         ENAMETOOLONG},
        {"lock_directory of no handle", [] { return lock_directory(-1, 0, nullptr, nullptr).cause; }, EBADF},
    });
    Locking failed = lock_directory(-1, 0, nullptr, nullptr);
    EXPECT_EQ(failed.result, LOCK_FAILED);
}

TEST(Causes, HostFileCallsSayWhyTheyFailed) {
    ScratchDir scratch;
    write_file(scratch / "file", "x");
    ::mkdir((scratch / "full").c_str(), 0777);
    write_file(scratch / "full/inside", "x");
    std::string file = scratch / "file";
    FILE* read_only = std::fopen(file.c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    char byte;
    char tiny[1];
    expect_causes({
        {"file_status of nothing", [&] { FileStatus s; return file_status((scratch / "none").c_str(), &s) ? -1 : s.cause; },
         ENOENT},
        {"open_regular_file of nothing",
         [&] { FileStatus s; return open_regular_file((scratch / "none").c_str(), &s) ? -1 : s.cause; }, ENOENT},
        {"open_regular_handle of a directory (no regular file: no cause)",
         [&] { FileStatus s; return open_regular_handle(scratch.path.c_str(), &s) >= 0 || !s.exists ? -1 : s.cause; }, 0},
        {"make_directory over a file", [&] { return make_directory(file.c_str()).cause; }, EEXIST},
        {"change_directory into a file", [&] { return change_directory(file.c_str()).cause; }, ENOTDIR},
        {"current_directory into one byte", [&] { return current_directory(tiny, sizeof tiny).cause; }, ERANGE},
        {"remove_directory of a full one", [&] { return remove_directory((scratch / "full").c_str()).cause; }, ENOTEMPTY},
        {"delete_file of nothing", [&] { return delete_file((scratch / "none").c_str()).cause; }, ENOENT},
        {"set_stream_length of a stream opened for reading", [&] { return set_stream_length(read_only, 0).cause; },
         EINVAL},
        {"write_all to no handle", [&] { return write_all(-1, "x", 1).cause; }, EBADF},
        {"read_handle of no handle", [&] { ReadCount r = read_handle(-1, &byte, 1); return r.count < 0 ? r.cause : -1; },
         EBADF},
        {"close_handle of no handle", [] { return close_handle(-1).cause; }, EBADF},
        {"copy_stream_owner from nothing", [&] { return copy_stream_owner(read_only, (scratch / "none").c_str()).cause; },
         ENOENT},
    });
    std::fclose(read_only);
    EXPECT_EQ(read_file(scratch / "file"), Bytes({'x'}));
}

}  // namespace
