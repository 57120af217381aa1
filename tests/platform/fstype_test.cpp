// File-system type of a path, names the file system refuses, and the 8.3 short form.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/fstype.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Copies the path into a writable buffer because make_short_name rewrites it in place.
std::string shortened(const std::string& path) {
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "%s", path.c_str());
    make_short_name(buffer);
    return buffer;
}

// In file.name.text the last dot starts the extension and the earlier one becomes an underscore;
// then file_name is cut to eight characters and text to three, giving file_nam.tex. A last dot is
// not always kept: index.html becomes index.htm, but a.html becomes a_html. Separators stay as
// typed, doubled ones included.
TEST(ShortName, RewritesEachComponentIntoEightPlusThree) {
    struct Case { const char* path; const char* expected; };
    const Case cases[] = {
        {"readme.txt", "readme.txt"},
        {"verylongname.txt", "verylong.txt"},
        {"index.html", "index.htm"},
        {"a.html", "a_html"},
        {"abc.defgh", "abc_defg"},
        {"x.tar.gz", "x_tar.gz"},
        {".profile", "_profile"},
        {"averyverylongname", "averyver"},
        {"C:\\longdirectory\\file.name.text", "C:\\longdire\\file_nam.tex"},
        {"FILE8CHR.EXT", "FILE8CHR.EXT"},
        {"dir\\sub\\a.c", "dir\\sub\\a.c"},
        {"c:/x/y", "c:/x/y"},
        {"\\longdirectory\\x", "\\longdire\\x"},
        {"/longdirectory/x", "/longdire/x"},
        {"d:", "d:"},
        {"longdirectory\\", "longdire\\"},
        {"a\\\\b", "a\\\\b"},
        {"a//longdirectory//", "a//longdire//"},
        {"..\\x", "_.\\x"},
        {"a.", "a."},
        {"abcdefghij.", "abcdefgh."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shortened(c.path), c.expected) << c.path;
}

// Source and result share one buffer, so writing must not run ahead of reading. In the second path
// the 19 characters before the last dot shrink to a_b_c_d_, and the k must still be intact when
// its turn comes.
TEST(ShortName, LongComponentsAfterShortOnesDoNotOverwriteWhatIsStillToBeRead) {
    EXPECT_EQ(shortened("averyverylongname\\anotherlongname.extension\\x"), "averyver\\anotherl.ext\\x");
    EXPECT_EQ(shortened("a.b.c.d.e.f.g.h.i.j.k"), "a_b_c_d_.k");
}

// The answer from the name alone (surely) never differs from the one the file system
// gives: where it is not sure, the file system is asked.
TEST(NameAccepted, OnlyTooLongOrInvalidNamesAreRefused) {
    ScratchDir dir;
    write_file(dir / "present.txt", "x");
    mkdir((dir / "sub").c_str(), 0777);
    mkfifo((dir / "fifo").c_str(), 0666);
    std::string long_component(300, 'n');
    std::string longest_component(255, 'n');
    std::string long_path = dir.path;
    while (long_path.size() < 4100) long_path += "\\abcdefgh";
    struct Case { std::string path; int expected; int surely; };
    const Case cases[] = {
        {dir / "present.txt", 1, 1},
        {dir / "missing.txt", 1, 1},
        {dir / "no\\such\\directory\\file", 1, 1},
        {dir / "sub", 1, 1},
        {dir / "fifo", 1, 1},  // answered at once, without waiting for a writer
        {dir / longest_component, 1, 1},
        {dir / long_component, 0, 0},
        {dir / (long_component + "\\x"), 0, 0},
        {long_path, 0, 0},
    };
    // Where the scratch directory lies decides whether names can be judged alone.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(name_accepted(c.path.c_str()), c.expected) << c.path;
        EXPECT_EQ(errno, 0) << "the question leaves no error code behind: " << c.path;
        int surely = name_surely_accepted(c.path.c_str());
        EXPECT_TRUE(surely == 0 || c.expected == 1) << "sure of a name the file system refuses: " << c.path;
        // On ext4 (as on the other usual Unix file systems) only the length counts.
        struct statfs description;
        if (statfs(".", &description) == 0 && (unsigned long)description.f_type == 0xEF53UL) {
            EXPECT_EQ(surely, c.surely) << c.path;
        }
    }
    ASSERT_EQ(chdir(here), 0);
}

TEST(FatDrive, OtherFileSystemsAndUnknownPathsAreNotFat) {
    ScratchDir dir;
    errno = 0;
    EXPECT_EQ(is_fat_drive((dir / "file").c_str()), 0);
    EXPECT_EQ(is_fat_drive("relative-name"), 0);
    EXPECT_EQ(is_fat_drive("/no/such/directory/file"), 0);
    EXPECT_EQ(errno, 0);
}

}  // namespace
