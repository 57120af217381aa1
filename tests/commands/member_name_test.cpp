// The name a path is stored under: no leading root or parent components, so that every
// stored name can be extracted below the current directory.
#include <gtest/gtest.h>

#include <string>

#include "commands/member_name.h"

namespace {

// Empty and "." components go wherever they stand, so one file has one stored name.
TEST(MemberName, LeadingRootAndParentComponentsGoAndInnerOnesAreRefused) {
    struct Case { const char* path; StoredNameResult result; const char* name; };
    const Case cases[] = {
        {"a.txt", NAME_AS_GIVEN, "a.txt"},
        {"sub/a.txt", NAME_AS_GIVEN, "sub\\a.txt"},
        {"sub\\a.txt", NAME_AS_GIVEN, "sub\\a.txt"},
        {"./a.txt", NAME_AS_GIVEN, "a.txt"},
        {".//a.txt", NAME_AS_GIVEN, "a.txt"},
        {"..x/a.txt", NAME_AS_GIVEN, "..x\\a.txt"},
        {".", NAME_AS_GIVEN, ""},
        {"sub//a.txt", NAME_AS_GIVEN, "sub\\a.txt"},
        {"sub/./a.txt", NAME_AS_GIVEN, "sub\\a.txt"},
        {"sub/.", NAME_AS_GIVEN, "sub"},
        {"./sub/", NAME_AS_GIVEN, "sub"},
        {"sub/.x/a.", NAME_AS_GIVEN, "sub\\.x\\a."},
        {"/a.txt", NAME_PREFIX_DROPPED, "a.txt"},
        {"//srv/a.txt", NAME_PREFIX_DROPPED, "srv\\a.txt"},
        {"../a.txt", NAME_PREFIX_DROPPED, "a.txt"},
        {"./../../a.txt", NAME_PREFIX_DROPPED, "a.txt"},
        {"..", NAME_PREFIX_DROPPED, ""},
        {"sub/../a.txt", NAME_CLIMBS, ""},
        {"sub/..", NAME_CLIMBS, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        StoredNameResult result = stored_member_name(c.path, &name);
        EXPECT_EQ(result, c.result) << c.path;
        if (c.result != NAME_CLIMBS) {
            EXPECT_EQ(name, c.name) << c.path;
        }
    }
}

TEST(MemberName, NamesDifferingOnlyInCaseHaveOneOrder) {
    EXPECT_LT(member_name_order("a", "B"), 0);
    EXPECT_LT(member_name_order("B", "b"), 0);
    EXPECT_EQ(member_name_order("b", "b"), 0);
    EXPECT_LT(member_name_order("d-x", "d\\b.txt"), 0);
}

}  // namespace
