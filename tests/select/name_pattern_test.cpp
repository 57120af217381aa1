// Shell patterns and folders over member names: separators of either kind, "*" within a
// component, "**" across them, sets and ranges, letters without regard to case.
#include <gtest/gtest.h>

#include "select/name_pattern.h"

namespace {

struct PatternCase {
    const char* pattern;
    const char* path;
    bool matches;
};

TEST(NamePattern, MatchesWholePaths) {
    const PatternCase cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "sub\\a.txt", false},          // "*" stays within a component
        {"*.txt", "a.txt.bak", false},           // the whole path, not a part of it
        {"sub/*.txt", "sub\\a.txt", true},       // "/" in the pattern meets "\\" in the name
        {"sub\\*.txt", "sub/a.txt", true},
        {"sub/*", "sub\\deep\\a.txt", false},
        {"sub/*/*", "sub\\deep\\a.txt", true},
        {"**.txt", "sub\\deep\\a.txt", true},    // "**" crosses separators
        {"**.txt", "a.txt", true},
        {"**/*.txt", "a.txt", true},             // "**/" may stand for no folder at all
        {"**/*.txt", "sub\\deep\\a.txt", true},
        {"sub/**/a.txt", "sub\\a.txt", true},
        {"sub/**/a.txt", "sub\\x\\y\\a.txt", true},
        {"sub/**/a.txt", "subx\\a.txt", false},
        {"sub/**", "sub\\x\\y", true},
        {"?.c", "a.c", true},
        {"?.c", "ab.c", false},
        {"a?b", "a\\b", false},                  // "?" is no separator
        {"[abc].c", "b.c", true},
        {"[abc].c", "d.c", false},
        {"[a-c]x", "Bx", true},                  // letters without regard to case
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "ax", false},
        {"[]]x", "]x", true},                    // a "]" first belongs to the set
        {"a[/]b", "a\\b", false},                // a set never matches a separator
        {"a[b", "a[b", true},                    // an open "[" is a character
        {"README*", "readme.md", true},
        {"*", "", true},
        {"dir/", "dir\\", true},                 // separators at the end do not count
        {"*/", "docs\\", true},
        {"*a*b*c*d*e*f*", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabcdef", true},
        {"*a*b*c*d*e*f*g", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabcdef", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
    }
}

TEST(NamePattern, TellsPatternsFromNames) {
    EXPECT_TRUE(has_pattern_characters("*.c"));
    EXPECT_TRUE(has_pattern_characters("a?"));
    EXPECT_TRUE(has_pattern_characters("x[1]"));
    EXPECT_FALSE(has_pattern_characters("tree/sub\\a.txt"));
}

TEST(NamePattern, FoldersHoldWhatLiesBeneathThem) {
    const PatternCase cases[] = {
        {"tree/sub", "tree\\sub\\a.txt", true},
        {"tree/sub/", "tree\\sub\\deep\\a.txt", true},
        {"TREE\\Sub", "tree/sub/a.txt", true},
        {"tree/sub", "tree\\sub\\", true},       // the folder's own member
        {"tree/sub", "tree\\sub", false},        // the name itself is not beneath it
        {"tree/su", "tree\\sub\\a.txt", false},  // whole components only
        {"tree/sub", "tree\\subway\\a.txt", false},
        {"", "a.txt", false},
        {"/", "a.txt", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(path_beneath(c.pattern, c.path), c.matches) << c.pattern << " over " << c.path;
    }
}

}  // namespace
