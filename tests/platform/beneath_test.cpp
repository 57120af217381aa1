// Directories opened beneath a directory: the kernel's way (openat2) and the one for older
// kernels (component by component) give the same answers.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/beneath.h"
#include "platform/pending_file.h"
#include "test_support.h"

using namespace testing_support;

namespace {

TEST(Beneath, BothWaysRefuseLinksAndWaysOutAlike) {
    ScratchDir outside;
    ScratchDir base;
    ::mkdir((base / "a").c_str(), 0777);
    ::mkdir((base / "a/b").c_str(), 0777);
    write_file(base / "a/file", "x");
    ASSERT_EQ(::symlink(outside.path.c_str(), (base / "out").c_str()), 0);
    ASSERT_EQ(::symlink("b", (base / "a/inside").c_str()), 0);
    struct Case { const char* path; int error; };  // 0: opened
    const Case cases[] = {
        {"a", 0}, {"a/b", 0}, {"a\\b", 0}, {"a/./b", 0},
        {"out", ELOOP}, {"a/inside", ELOOP}, {"a/inside/x", ELOOP},
        {"a/file", ENOTDIR}, {"a/missing", ENOENT}, {"..", EXDEV}, {"a/../..", EXDEV},
    };
    int directory = directory_open(base.path.c_str()).handle;
    ASSERT_GE(directory, 0);
    for (const Case& c : cases) {
        for (bool components : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (components ? " by components" : " by openat2"));
            OpenedHandle opened = components ? open_directory_by_components(directory, c.path)
                                             : open_directory_beneath(directory, c.path);
            EXPECT_EQ(opened.handle >= 0 ? 0 : opened.cause, c.error);
            if (opened.handle >= 0) ::close(opened.handle);
        }
    }
    directory_close(directory);
}

}  // namespace
