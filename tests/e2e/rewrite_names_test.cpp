// Files whose names cannot be stored as they are: leading "/" and "..", links to
// directories, backslashes in Linux names, paths beyond the system's limit. Each is stored
// so that it can be extracted, or refused with a word, and m never erases what it did not
// archive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// It is compared with the whole of standard error, so the notice must come once however many
// arguments are shortened.
const std::string DROPPED_NOTE = "pemrix Note: leading \"/\" and \"../\" are dropped from member names\n";

TEST(StoredNames, LeadingRootAndParentComponentsAreDroppedWithOneNotice) {
    Workspace w;
    // These files are written beside the working directory, directly below scratch, which is why
    // "../f" and "./../up/g" reach them from the run.
    ASSERT_EQ(::mkdir((w.scratch / "up").c_str(), 0755), 0);
    write_file(w.scratch / "f", std::string("parent's f"));
    write_file(w.scratch / "up/g", std::string("g"));
    w.file("h", "h");
    std::string absolute = w.at("h");
    RunResult r = w.run({"m", "arc", "../f", "./../up/g", absolute});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, DROPPED_NOTE);
    std::vector<std::string> names = member_names(read_archive(read_file(w.at("arc.lzh"))));
    // The expected name is the absolute path without its first slash and with backslashes for the
    // rest, so /x/work/h would be stored as x\work\h.
    std::string stored_absolute = absolute.substr(1);
    for (char& c : stored_absolute) {
        if (c == '/') c = '\\';
    }
    // "./../up/g" loses both the "./" and the "../". The members are expected in the order of
    // their stored names, so the workspace path has to sort between "f" and "up", as one below
    // /tmp does.
    EXPECT_EQ(names, (std::vector<std::string>{"f", stored_absolute, "up\\g"}));
    EXPECT_FALSE(file_exists(w.scratch / "f")) << "moved";
    EXPECT_FALSE(file_exists(w.scratch / "up/g")) << "moved";
    // Every stored name can be extracted again.
    Workspace out;
    // A second, empty workspace receives the archive, so the files found there can only come from
    // the extraction.
    write_file(out.at("arc.lzh"), read_file(w.at("arc.lzh")));
    RunResult x = out.run({"xq", "arc.lzh"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(to_string(read_file(out.at("f"))), "parent's f");
    EXPECT_EQ(to_string(read_file(out.at("up/g"))), "g");
}

TEST(StoredNames, ALinkToADirectoryIsNotFollowedAndNothingBehindItErased) {
    Workspace w;
    w.directory("real");
    w.file("real/kept.txt", "k");
    w.directory("d");
    w.file("d/a.txt", "a");
    // A relative link target counts from the directory that holds the link: "../real" from d and
    // "real" from the top both lead to the same directory.
    ASSERT_EQ(::symlink("../real", w.at("d/link").c_str()), 0);
    ASSERT_EQ(::symlink("real", w.at("top").c_str()), 0);
    RunResult r = w.run({"mq", "arc", "d", "top"});
    EXPECT_EQ(r.exit_code, 2);
    // Each link is reported twice, first when the arguments are gathered and again when the
    // erasing reaches it. The link that stays in d also keeps d from being removed.
    EXPECT_EQ(r.err, "pemrix Error: d\\link - a link to a directory, not followed\n"
                     "pemrix Error: top - a link to a directory, not followed\n"
                     "Kept \"d\\link\": not archived.\n"
                     "Cannot remove directory \"d\".\n"
                     "Kept \"top\": not archived.\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"d\\a.txt"});
    EXPECT_TRUE(file_exists(w.at("real/kept.txt")));
    EXPECT_FALSE(file_exists(w.at("d/a.txt")));
    EXPECT_EQ(entries(w.at("d")), std::vector<std::string>{"link"});
}

// Here the link is not the last component but one in the middle of the path, so the named file or
// directory itself is no link and only a look at its parents can tell.
TEST(StoredNames, APathThroughALinkToADirectoryIsNotFollowedAndNothingBehindItErased) {
    Workspace w;
    w.directory("real");
    w.file("real/kept.txt", "k");
    w.directory("real/sub");
    w.file("real/sub/s.txt", "s");
    w.directory("real/empty");
    ASSERT_EQ(::symlink("real", w.at("top").c_str()), 0);
    w.file("a.txt", "a");
    RunResult r = w.run({"mq", "arc", "top/kept.txt", "top/sub", "./top/empty/", "a.txt"});
    EXPECT_EQ(r.exit_code, 2);
    // The messages quote the arguments as typed, with "./" and the final slash, and in sorted
    // order: "." comes before "t".
    EXPECT_EQ(r.err, "pemrix Error: ./top/empty/ - reached through a link to a directory, not followed\n"
                     "pemrix Error: top/kept.txt - reached through a link to a directory, not followed\n"
                     "pemrix Error: top/sub - reached through a link to a directory, not followed\n"
                     "Kept \"./top/empty/\": not archived.\n"
                     "Kept \"top/kept.txt\": not archived.\n"
                     "Kept \"top/sub\": not archived.\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"a.txt"});
    // The empty directory is the sharpest check: removing it through the link would succeed at
    // once, while sub is protected by its contents.
    EXPECT_EQ(entries(w.at("real")), (std::vector<std::string>{"empty", "kept.txt", "sub"}));
    EXPECT_EQ(entries(w.at("real/sub")), std::vector<std::string>{"s.txt"});
    EXPECT_FALSE(file_exists(w.at("a.txt")));
}

TEST(StoredNames, APathThroughALinkIsAddedAsNamedWhenNothingIsErased) {
    Workspace w;
    w.directory("real");
    w.directory("real/sub");
    w.file("real/sub/s.txt", "s");
    ASSERT_EQ(::symlink("real", w.at("top").c_str()), 0);
    // The same kind of path as above, but with a, which erases nothing, so it is accepted. The
    // members carry the name of the link, top, and not that of its target.
    RunResult r = w.run({"aq", "arc", "top/sub"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))),
              std::vector<std::string>{"top\\sub\\s.txt"});
}

TEST(StoredNames, ALinuxNameWithABackslashIsRefused) {
    Workspace w;
    w.directory("x");
    w.file("x/y", "the file y in x");
    // This file is not among the arguments. Its name equals the member name of x/y, so erasing by
    // member name instead of by path would hit the wrong file.
    w.file("x\\y", "a file whose name holds a backslash");
    w.directory("d");
    w.file("d/x\\y", "the same in d");
    w.file("d/z", "z");
    RunResult r = w.run({"mq", "arc", "d", "x"});
    EXPECT_EQ(r.exit_code, 2);
    // In the message both backslashes look alike: the first stands for the separator after d, the
    // second belongs to the name. The refused file stays, and so d cannot be removed.
    EXPECT_EQ(r.err, "pemrix Error: d\\x\\y - the name holds a backslash, which archives take for a separator; "
                     "not archived\n"
                     "Cannot remove directory \"d\".\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"d\\z", "x\\y"}));
    EXPECT_EQ(to_string(read_file(w.at("d/x\\y"))), "the same in d");
    EXPECT_EQ(to_string(read_file(w.at("x\\y"))), "a file whose name holds a backslash");
}

// Directories with long names, made one level at a time below base; returns the path.
std::string make_deep_path(const std::string& base, const std::vector<size_t>& lengths) {
    std::string path;
    // Every level is made and opened relative to the descriptor of its parent, so no call is given
    // the long path, which the system would refuse.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t i = 0; i < lengths.size(); ++i) {
        // The letter follows the level, so level 0 is all "a" and level 20 all "u". The test
        // builds the same names to walk down again.
        std::string name(lengths[i], (char)('a' + i % 26));
        ::mkdirat(fd, name.c_str(), 0755);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // The parent is already closed here, so the depth does not use up descriptors.
        fd = next;
        path += (path.empty() ? "" : "/") + name;
    }
    int file = ::openat(fd, "123456789", O_WRONLY | O_CREAT, 0644);
    ::close(file);
    ::close(fd);
    // The path is relative to base and ends at the deepest directory, without the file in it.
    return path;
}

TEST(StoredNames, APathBeyondTheSystemLimitIsRefusedNeverCut) {
    Workspace w;
    // 20 names of 200 bytes and one of 75 with their separators: a directory path of 4095
    // bytes, and a file in it whose path has 4105.
    std::vector<size_t> lengths(20, 200);
    // The sum is 20 * 200 + 75 = 4075 bytes of names and 20 separators, 4095 in all. Linux allows
    // 4096 with the ending zero byte, so the directory just fits, and "/123456789" adds the 10
    // bytes that go beyond.
    lengths.push_back(75);
    std::string directory = make_deep_path(w.work, lengths);
    ASSERT_EQ(directory.size(), 4095u);
    std::string file = directory + "/123456789";
    w.file("ok.txt", "ok");
    RunResult r = w.run({"mq", "arc", file, "ok.txt"});
    EXPECT_EQ(r.exit_code, 2);
    // The name appears in full in both messages, from the gathering and from the erasing. A path
    // cut at the limit could name something else, which would then be archived or erased.
    EXPECT_EQ(r.err, "pemrix " + file + ": File name too long\nCannot access \"" + file + "\".\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"ok.txt"});
    EXPECT_FALSE(file_exists(w.at("ok.txt")));
    // Looking for the file by its full path would fail for its length even if it existed, so the
    // check goes down level by level as the building did.
    int fd = ::open(w.work.c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t i = 0; i < lengths.size(); ++i) {
        int next = ::openat(fd, std::string(lengths[i], (char)('a' + i % 26)).c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0) << "the directory at level " << i << " is gone";
    }
    EXPECT_EQ(::faccessat(fd, "123456789", F_OK, 0), 0) << "the file is still there";
    ::close(fd);
}

}  // namespace
