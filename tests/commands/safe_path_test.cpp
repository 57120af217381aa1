// The path check of extraction: what a member's name becomes below the extraction
// directory, and which names are refused wherever their ".." stands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commands/safe_path.h"

namespace {

TEST(SafePath, NamesAreKeptBelowTheExtractionDirectory) {
    struct Case {
        const char* name;
        NameCheck check;
        const char* kept;  // the name afterwards, for NAME_BELOW and NAME_HERE
    };
    const Case cases[] = {
        {"a.txt", NAME_BELOW, "a.txt"},
        {"d\\e/f.txt", NAME_BELOW, "d\\e/f.txt"},
        {"\\abs.txt", NAME_BELOW, "abs.txt"},
        {"//double//x", NAME_BELOW, "double/x"},
        {"c:\\drive.txt", NAME_BELOW, "drive.txt"},
        {"D:rel.txt", NAME_BELOW, "rel.txt"},
        {".\\a\\.\\b", NAME_BELOW, "a\\b"},
        {"dir\\", NAME_BELOW, "dir\\"},
        {"dir\\.", NAME_BELOW, "dir"},
        {"...\\x", NAME_BELOW, "...\\x"},
        {"..x\\x..", NAME_BELOW, "..x\\x.."},
        {"", NAME_HERE, ""},
        {".", NAME_HERE, ""},
        {"c:\\", NAME_HERE, ""},
        {"..", NAME_UNSAFE, nullptr},
        {"..\\up.txt", NAME_UNSAFE, nullptr},
        {"a\\..\\..\\up.txt", NAME_UNSAFE, nullptr},
        {"a/b/c/../../../../up.txt", NAME_UNSAFE, nullptr},
        {"a\\b\\..", NAME_UNSAFE, nullptr},
        {"c:..\\up.txt", NAME_UNSAFE, nullptr},
        {".\\.\\..\\up.txt", NAME_UNSAFE, nullptr},
    };
    for (const Case& c : cases) {
        char name[64];
        std::strcpy(name, c.name);
        EXPECT_EQ(confine_to_current_directory(name), c.check) << c.name;
        if (c.kept != nullptr) EXPECT_STREQ(name, c.kept) << c.name;
    }
}

}  // namespace
