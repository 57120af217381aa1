// The modifying commands on archives with level-1 and level-2 headers: such members are
// carried over byte for byte, and found by their assembled paths for deletion and
// replacement.
#include <gtest/gtest.h>

#include <algorithm>

#include "extract_fixtures.h"
#include "level_headers.h"

using namespace extract_fixtures;

namespace {

// Looks for the member's bytes as one unbroken run, so a single changed byte in header or data
// makes it false; where the member lies in the archive does not matter.
bool holds(const Bytes& archive, const Bytes& member) {
    return std::search(archive.begin(), archive.end(), member.begin(), member.end()) != archive.end();
}

struct LevelArchive {
    Bytes a, dir, b, whole;
};

// Keeps each member's bytes apart from the joined archive, so that a test can look for them one by
// one after a rewrite.
LevelArchive level_archive() {
    LevelMemberPlan a = level_stored_member(2, "a.txt", "level two, name in 0x01");
    // 0x81A4 is octal 100644, a regular file with mode 0644. The 0x7E extension must survive as
    // well, since a kept member is compared whole.
    a.extensions = {mode_extension(0x81A4), {0x7E, {9, 9, 9}}};
    LevelMemberPlan dir = level_stored_member(2, "", "");
    dir.method = "-lhd-";
    // The 0xFF byte separates path parts in a directory extension; the listing shows it as "/", so
    // this member, which has no file name, appears as "sub/".
    dir.directory = "sub\xFF";
    LevelMemberPlan b = level_stored_member(1, "b.txt", "level one in a directory");
    b.directory = "sub\xFF";
    b.header_crc = false;
    LevelArchive out{level_member_bytes(a), level_member_bytes(dir), level_member_bytes(b), {}};
    out.whole = out.a;
    for (const Bytes* m : {&out.dir, &out.b}) out.whole.insert(out.whole.end(), m->begin(), m->end());
    // A zero where the next header would start ends the archive.
    out.whole.push_back(0);
    return out;
}

TEST(RewriteLevels, MembersAreCarriedOverUnchangedAndFoundByPath) {
    const LevelArchive arc = level_archive();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // These point into arc, which therefore has to outlive the cases.
        std::vector<const Bytes*> kept;
        std::vector<const Bytes*> gone;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"d of a level-1 member by its path", {"dq", "arc.lzh", "sub/b.txt"}, {&arc.a, &arc.dir}, {&arc.b},
         {"a.txt", "sub/"}},
        {"d of a directory member", {"dq", "arc.lzh", "sub/"}, {&arc.a, &arc.b}, {&arc.dir}, {"a.txt", "sub/b.txt"}},
        {"a of a new file", {"aq", "arc.lzh", "new.txt"}, {&arc.a, &arc.dir, &arc.b}, {},
         {"a.txt", "new.txt", "sub/", "sub/b.txt"}},
        {"u replaces the level-2 member by a newer file", {"uq", "arc.lzh", "a.txt"}, {&arc.dir, &arc.b}, {&arc.a},
         {"a.txt", "sub/", "sub/b.txt"}},
    };
    for (const Case& c : cases) {
        Workspace w;
        write_file(w.at("arc.lzh"), arc.whole);
        write_file(w.at("new.txt"), std::string("a new file\n"));
        // Keeps its time of writing, which the u case needs to be newer than the member's.
        write_file(w.at("a.txt"), std::string("a newer a.txt\n"));
        RunResult r = w.run(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.what << r.err;
        Bytes after = read_file(w.at("arc.lzh"));
        for (const Bytes* m : c.kept) EXPECT_TRUE(holds(after, *m)) << c.what;
        // For u the name a.txt is still listed afterwards, so only the absence of the old bytes
        // shows that the member was replaced.
        for (const Bytes* m : c.gone) EXPECT_FALSE(holds(after, *m)) << c.what;
        RunResult l = w.run({"lq", "arc.lzh"});
        EXPECT_EQ(l.exit_code, 0) << c.what << l.err;
        std::string names;
        for (const std::string& n : c.listed) names += n + "\n";
        std::string listed;
        for (size_t at = 0; at < l.out.size();) {
            // The name starts after 28 characters of other columns: a first line with its newline
            // at 33 gives substr(28, 5), "a.txt", and the next line starts at 34.
            size_t end = l.out.find('\n', at);
            listed += l.out.substr(at + 28, end - at - 28) + "\n";
            at = end + 1;
        }
        EXPECT_EQ(listed, names) << c.what;
    }
}

}  // namespace
