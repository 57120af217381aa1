// Where extraction writes: the overwrite question, directories, directory members, time and
// attribute restore, and names that would reach outside the working directory.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "extract_fixtures.h"
#include "rewrite_fixture.h"

using namespace extract_fixtures;

namespace {

// The question ends in a space and no newline, and answers from a pipe are not echoed, so repeated
// questions stand directly behind one another in the captured text.
const std::string PROMPT = "a.txt OverWrite ?(Yes/No/All) ";
const int32_t STAMP_TIME = 645460230;  // the builder's default stamp, 1990-06-15 14:30:30 UTC

// Builds the expected run of questions; zero times gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The structure starts zeroed, so after a failed lstat the caller gets zeros along with a recorded
// failure. EXPECT is used because ASSERT cannot return from a function with a result. Links are
// described themselves, not followed.
struct stat status_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(Overwrite, EachAnswerAndTheEndOfInput) {
    // At the end of the input the question line is ended before the member is skipped.
    struct Case { const char* label; std::string answers; bool replaced; int prompts; bool ended = false; };
    // The number of prompts shows how the input was split. "\n yes\nmaybe\ny\n" holds an empty
    // line, a line starting with a space, an unknown word and then an answer: four questions. "x"
    // is read as an unusable line, and the second question meets the end of input. The 600 letters
    // must be consumed as one line, or their remainder would cause extra questions.
    const Case cases[] = {
        {"y", "y\n", true, 1},
        {"Yes and more", "Yes please\n", true, 1},
        {"n", "n\n", false, 1},
        {"No", "NO\n", false, 1},
        {"unusable lines ask again", "\n yes\nmaybe\ny\n", true, 4},
        {"closed input", "", false, 1, true},
        {"input ends without an answer", "x", false, 2, true},
        {"a long line counts once", std::string(600, 'q') + "\ny\n", true, 2},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.archive("arc.lzh", {stored_member("a.txt", "new")});
        write_file(w.at("a.txt"), "old");
        RunResult r = w.run({"xq", "arc.lzh"}, c.answers);
        // An input that ends before an answer declines nothing: the member is not extracted,
        // and the run says so.
        EXPECT_EQ(r.exit_code, c.ended ? 2 : 0) << c.label;
        // The newline at the front of the message closes the question line, which no typed answer
        // ended.
        EXPECT_EQ(r.err, repeated(PROMPT, c.prompts) +
                             (c.ended ? "\npemrix Error: a.txt - not overwritten: no answer on standard input\n" : ""))
            << c.label;
        EXPECT_EQ(to_string(read_file(w.at("a.txt"))), c.replaced ? "new" : "old") << c.label;
    }
}

TEST(Overwrite, AllAndForceStopTheQuestions) {
    struct Case { const char* letters; std::string answers; std::string err; };
    // "a" answers for the whole run after one question. With "y" then "All", a.txt and b.txt are
    // asked about and c.txt is not. With f the input is empty, so a question would show up both in
    // the error text and in the missing replacement.
    const Case cases[] = {
        {"xq", "a\n", PROMPT},
        {"xq", "y\nAll\n", PROMPT + "b.txt OverWrite ?(Yes/No/All) "},
        {"xqf", "", ""},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.archive("arc.lzh", {stored_member("a.txt", "A"), stored_member("b.txt", "B"), stored_member("c.txt", "C")});
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(w.at(name), "old");
        RunResult r = w.run({c.letters, "arc.lzh"}, c.answers);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, c.err) << c.answers;
        EXPECT_EQ(to_string(read_file(w.at("a.txt"))) + to_string(read_file(w.at("b.txt"))) +
                      to_string(read_file(w.at("c.txt"))),
                  "ABC")
            << c.answers;
    }
}

// A member that cannot be written where its name points is skipped with a word: a
// directory stands at its name, or a file where its directory should be.
TEST(Overwrite, AMemberThatCannotBeCreatedIsReportedAndSkipped) {
    // The failing members stand around a good one: b.txt between them shows that the walk goes on
    // after the first failure.
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "A"), stored_member("b.txt", "B"), stored_member("f\\c.txt", "C")});
    ::mkdir(w.at("a.txt").c_str(), 0777);
    write_file(w.at("f"), std::string("a file"));
    // An answer is waiting on the input, but the expected text holds no question: the directory at
    // a.txt is found before the user is asked.
    RunResult r = w.run({"x", "arc.lzh"}, "y\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix Error: a.txt - not a regular file stands there, skipped\n"
                     "pemrix f\\c.txt: Not a directory\n");
    EXPECT_TRUE(S_ISDIR(status_of(w.at("a.txt")).st_mode));
    EXPECT_EQ(to_string(read_file(w.at("b.txt"))), "B");
    EXPECT_EQ(to_string(read_file(w.at("f"))), "a file");
}

TEST(Directories, MissingLevelsAreReportedDeepestFirst) {
    // Directories have to be made from the top down, while the messages name the deepest level
    // first. The second member finds a\b in place and adds no message.
    Workspace w;
    w.archive("arc.lzh", {stored_member("a\\b\\c\\f.txt", "F"), stored_member("a\\b\\g.txt", "G")});
    RunResult r = w.run({"x", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "pemrix Making Directory a\\b\\c\npemrix Making Directory a\\b\npemrix Making Directory a\n");
    EXPECT_EQ(to_string(read_file(w.at("a/b/c/f.txt"))), "F");
    EXPECT_EQ(to_string(read_file(w.at("a/b/g.txt"))), "G");
    // A second workspace is needed because the folders already exist in the first one and would
    // produce no messages with or without q.
    Workspace quiet;
    quiet.archive("arc.lzh", {stored_member("a\\b\\c\\f.txt", "F")});
    RunResult q = quiet.run({"xq", "arc.lzh"});
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(to_string(read_file(quiet.at("a/b/c/f.txt"))), "F");
}

TEST(Directories, DirectoryMembersAreMadeUnderExtractOnly) {
    struct Case { const char* letters; bool made; const char* err; const char* out; };
    // Under t the directory member is not counted, hence "0 members tested"; under p it prints
    // nothing, not even a name.
    for (Case c : {Case{"x", true, "pemrix Making Directory x\\y\npemrix Making Directory x\n", ""},
                   Case{"t", false, "", "0 members tested, no errors\n"}, Case{"tq", false, "", ""},
                   Case{"p", false, "", ""}}) {
        Workspace w;
        w.archive("arc.lzh", {directory_member("x\\y\\")});
        RunResult r = w.run({c.letters, "arc.lzh"});
        EXPECT_EQ(r.exit_code, 0) << c.letters;
        EXPECT_EQ(r.err, c.err) << c.letters;
        EXPECT_EQ(r.out, c.out) << c.letters;
        EXPECT_EQ(file_exists(w.at("x/y")), c.made) << c.letters;
    }
}

// t decodes and checks, and leaves the directory as it found it.
TEST(Directories, TestWritesNothingToDisk) {
    Workspace w;
    // The set includes a directory member that climbs out with "..". Since t creates nothing, it
    // is not refused and the status stays 0.
    w.archive("arc.lzh", {directory_member("d\\"), stored_member("d\\e\\f.txt", "F"), stored_member("g.txt", "G"),
                          directory_member("..\\up\\")});
    RunResult r = w.run({"t", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Comparing the complete listing, here and in the parent directory, also catches leftover
    // temporary files that a check of single names would miss.
    EXPECT_EQ(entries_of(w.work), std::vector<std::string>{"arc.lzh"});
    EXPECT_EQ(entries_of(w.scratch.path), std::vector<std::string>{"work"});
}

TEST(Directories, DotAndEmptyComponentsAreDropped) {
    Workspace w;
    // The escaped names hold a "." in the middle, a "." in front, two separators in a row (an
    // empty component), and dots inside a directory member's path.
    w.archive("arc.lzh", {stored_member("dot\\.\\f.txt", "F"), stored_member(".\\g.txt", "G"),
                          stored_member("a\\\\b.txt", "B"), directory_member("d\\.\\e\\.\\")});
    RunResult r = w.run({"xq", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_string(read_file(w.at("dot/f.txt"))), "F");
    EXPECT_EQ(to_string(read_file(w.at("g.txt"))), "G");
    EXPECT_EQ(to_string(read_file(w.at("a/b.txt"))), "B");
    EXPECT_TRUE(S_ISDIR(status_of(w.at("d/e")).st_mode));
    // The full listing shows that dropped components left no stray entry behind; "dot" is an
    // ordinary folder from the first member.
    EXPECT_EQ(entries_of(w.work), (std::vector<std::string>{"a", "arc.lzh", "d", "dot", "g.txt"}));
}

// A member that names the extraction directory itself ("./", ".", nothing left after the
// drive and separators) changes neither its mode nor its time.
TEST(Directories, TheExtractionDirectoryItselfIsNeverChanged) {
    Workspace w;
    // The mode is set explicitly so that the later comparison with 0755 does not depend on the
    // umask the workspace was made under.
    ASSERT_EQ(::chmod(w.work.c_str(), 0755), 0);
    std::vector<MemberPlan> members;
    for (const char* name : {".\\", ".", "c:\\", ".\\.\\"}) {
        MemberPlan m = directory_member(name, 1000000000);
        // Attribute 0x11 is the DOS directory bit 0x10 plus read-only 0x01, so both the attribute
        // and the Unix mode ask for a change that must not happen.
        m.attribute = 0x11;
        members.push_back(unix_member(m, 0x4100, 1000000000));  // mode 0400: no write, no search
    }
    members.push_back(stored_member("after.txt", "A"));
    w.archive("arc.lzh", members);
    RunResult r = w.run({"xq", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    struct stat st = status_of(w.work);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The working directory's own time moves when files are made in it, so the test can only
    // demand that it is not the time stored in the members.
    EXPECT_NE(st.st_mtime, 1000000000);
    EXPECT_EQ(to_string(read_file(w.at("after.txt"))), "A");
}

// What cannot be created is reported with the system's reason, the run goes on with the
// next member and ends with exit status 2; "Making Directory" names only what was made.
TEST(Directories, AnOutputThatCannotBeCreatedIsReportedWithItsReason) {
    Workspace w;
    write_file(w.at("blocked"), "a file in the way");
    std::string read_only = w.at("ro");
    ::mkdir(read_only.c_str(), 0777);
    // Mounting needs privileges. Where it fails, ro stays an ordinary writable folder, and the two
    // read-only messages are neither expected nor compared.
    bool mounted = ::mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    w.archive("arc.lzh", {directory_member("blocked\\sub\\"), stored_member("blocked\\f.txt", "F"),
                          stored_member("ro\\f.txt", "R"), directory_member("ro\\d\\"),
                          stored_member("new\\z.txt", "Z")});
    RunResult r = w.run({"x", "arc.lzh"});
    // Unmounted before the checks, so that the mount is gone whatever they find; MNT_DETACH works
    // even if something still uses it.
    if (mounted) ::umount2(read_only.c_str(), MNT_DETACH);
    EXPECT_EQ(r.exit_code, 2);
    std::string expected = "pemrix blocked\\sub\\: Not a directory\n"
                           "pemrix blocked\\f.txt: Not a directory\n";
    if (mounted) expected += "pemrix ro\\f.txt: Read-only file system\npemrix ro\\d\\: Read-only file system\n";
    expected += "pemrix Making Directory new\n";
    if (mounted) {
        EXPECT_EQ(r.err, expected);
    } else {
        // The two lines about "blocked" are 37 + 38 = 75 characters; the remaining three are
        // "pem", the start of whatever message follows. The text behind that differs without the
        // mount, because the members under ro are then created.
        EXPECT_EQ(r.err.substr(0, 78), expected.substr(0, 78)) << r.err;
    }
    EXPECT_EQ(to_string(read_file(w.at("new/z.txt"))), "Z");
    EXPECT_EQ(to_string(read_file(w.at("blocked"))), "a file in the way");
}

// A member whose mode says link, pipe, device or no type at all is not made, under any
// command, and the run goes on.
TEST(Directories, MembersThatAreNeitherFileNorDirectoryAreSkipped) {
    struct Kind { const char* name; uint16_t mode; };
    // The high four bits hold the type: 0xA is a link, 0x1 a pipe, 0x2 a character device, 0x0 no
    // type. The low bits are ordinary permissions, so only the type can be the reason for the
    // skip.
    const Kind kinds[] = {{"link", 0xA1FF}, {"fifo", 0x11A4}, {"device", 0x21A4}, {"untyped", 0x01A4}};
    std::vector<MemberPlan> members;
    std::string messages;
    for (const Kind& k : kinds) {
        members.push_back(unix_member(stored_member(k.name, "/etc/passwd"), k.mode, 1000000000));
        messages += std::string("pemrix Error: ") + k.name + " - neither a file nor a directory, skipped\n";
    }
    members.push_back(stored_member("z.txt", "Z"));
    // One expected text serves all three commands, since the type is judged the same way whether
    // the member would be written, tested or printed.
    for (const char* letters : {"xq", "tq", "pq"}) {
        Workspace w;
        w.archive("arc.lzh", members);
        RunResult r = w.run({letters, "arc.lzh"});
        EXPECT_EQ(r.exit_code, 2) << letters;
        EXPECT_EQ(r.err, messages) << letters;
        std::vector<std::string> left = {"arc.lzh"};
        // Extraction is the only one of the three that may leave the trailing regular file on
        // disk.
        if (letters[0] == 'x') left.push_back("z.txt");
        EXPECT_EQ(entries_of(w.work), left) << letters;
        if (letters[0] == 'p') {
            // With q no frame with the member's name is printed, so the output is the file's
            // single byte, and nothing from the skipped members.
            EXPECT_EQ(r.out, "Z") << letters;
        }
    }
}

// Without the right to write, a directory member with the read-only attribute still takes
// its files first: its mode comes when the walk is over. Run as another user, since
// permissions stop nothing for root.
TEST(Directories, AReadOnlyDirectoryMemberDoesNotBlockItsFiles) {
    // A trial run of "true" covers both a missing setpriv and a lack of the right to change the
    // user.
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
        GTEST_SKIP() << "setpriv cannot change the user here";
    }
    Workspace w;
    // User 65534 must be able to pass through the scratch directory and create entries in the
    // working directory, both of which belong to the user running the test.
    ASSERT_EQ(::chmod(w.scratch.path.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(w.work.c_str(), 0777), 0);
    // The directory member comes before its file. Applying 0555 at once would make creating f.txt
    // fail for this user.
    MemberPlan locked = unix_member(directory_member("locked\\"), 0x416D, 1000000000);  // mode 0555
    w.archive("arc.lzh", {locked, stored_member("locked\\f.txt", "F")});
    // The program's path is a string literal joined at compile time. The shell changes into the
    // working directory first because arc.lzh is relative, and standard error is merged so that a
    // failure message can show it.
    std::string command = "cd '" + w.work + "' && setpriv --reuid=65534 --regid=65534 --clear-groups " PEMRIX_BINARY
                          " xq arc.lzh 2>&1";
    FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char output[512] = {};
    size_t got = std::fread(output, 1, sizeof output - 1, run);
    // pclose waits for the program to end, so the files examined below are final.
    int status = ::pclose(run);
    EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(output, got);
    EXPECT_EQ(to_string(read_file(w.at("locked/f.txt"))), "F");
    struct stat st = status_of(w.at("locked"));
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Creating f.txt changes the directory's time, so finding the stored value here means it was
    // set after the file was made.
    EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST(Restore, TimeAndAttributesComeBackUnderExtractOnly) {
    Workspace w;
    MemberPlan read_only = stored_member("ro.txt", "R");
    // 0x21 is the DOS archive bit 0x20 plus read-only 0x01; only the latter shows up in the
    // permissions checked below.
    read_only.attribute = 0x21;
    MemberPlan unix_file = unix_member(stored_member("u.txt", "U"), 0x81A4, 1234567890);
    w.archive("arc.lzh", {stored_member("t.txt", "T"), read_only, unix_file, directory_member("docs\\", 1000000000)});
    RunResult r = w.run({"xq", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    struct Case { const char* path; int32_t time; };
    // DOS members without a time of their own have the builder's default stamp; u.txt and docs
    // were given explicit values. No content is read first, since reading a file may move its
    // access time.
    for (Case c : {Case{"t.txt", STAMP_TIME}, Case{"ro.txt", STAMP_TIME}, Case{"u.txt", 1234567890},
                   Case{"docs", 1000000000}}) {
        struct stat st = status_of(w.at(c.path));
        EXPECT_EQ(st.st_mtime, c.time) << c.path;
        EXPECT_EQ(st.st_atime, c.time) << c.path;
    }
    EXPECT_EQ(status_of(w.at("ro.txt")).st_mode & 0222, 0u);
    // The counterpart to ro.txt: a member without the read-only bit keeps the owner's write
    // permission, so the missing bits there come from the attribute.
    EXPECT_NE(status_of(w.at("t.txt")).st_mode & 0200, 0u);
}

// Option n under x, e and t changes no file: no file, directory, time or mode, and no
// question; x and e name on standard error what they would extract.
TEST(NoExecute, ExtractionWritesNothingAndSaysWhat) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "new"), directory_member("docs\\"),
                          stored_member("docs\\deep\\b.txt", "B"), unix_member(stored_member("c.sh", "C"), 0x81ED, 1000),
                          stored_member("..\\up.txt", "U")});
    // a.txt already exists and "y" is waiting on the input, so a question would appear in the
    // error text and a write would change the snapshot.
    write_file(w.at("a.txt"), "old");
    struct Case { const char* letters; std::string err; int exit_code; };
    const std::string refused = "pemrix Error: ..\\up.txt - Unsafe path, skipped\n";
    const Case cases[] = {
        {"xn", "EXTRACT a.txt\nEXTRACT docs\\\nEXTRACT docs\\deep\\b.txt\nEXTRACT c.sh\n" + refused, 2},
        {"enq", "EXTRACT a.txt\nEXTRACT docs\\\nEXTRACT docs\\deep\\b.txt\nEXTRACT c.sh\n" + refused, 2},
        {"tnq", "", 0},  // t reads a climbing file without writing it
    };
    for (const Case& c : cases) {
        auto before = rewrite_testing::snapshot(w.scratch.path);
        RunResult r = w.run({c.letters, "arc.lzh"}, "y\n");
        EXPECT_EQ(r.exit_code, c.exit_code) << c.letters;
        EXPECT_EQ(r.err, c.err) << c.letters;
        EXPECT_TRUE(rewrite_testing::snapshot(w.scratch.path) == before) << c.letters;
    }
}

// A member that fails its CRC leaves nothing of its data: a new name stays absent, an
// existing file keeps its content and time.
TEST(Restore, AFileThatFailsItsCrcIsNotKept) {
    for (bool existed : {false, true}) {
        Workspace w;
        MemberPlan bad = stored_member("bad.txt", "B");
        // Flipping one bit guarantees a mismatch with the CRC of the data, which is itself intact.
        bad.crc ^= 1;
        w.archive("arc.lzh", {bad});
        if (existed) write_file(w.at("bad.txt"), "older");
        RunResult r = w.run({"xqf", "arc.lzh"});
        EXPECT_EQ(r.exit_code, 2) << existed;
        EXPECT_EQ(file_exists(w.at("bad.txt")), existed);
        if (existed) {
            EXPECT_EQ(to_string(read_file(w.at("bad.txt"))), "older");
        }
        // Two entries are the archive and the old file, one is the archive alone.
        EXPECT_EQ(entries_of(w.work).size(), existed ? 2u : 1u) << "no temporary file is left";
    }
}

// A ".." anywhere in the path refuses the member before anything is made: not even the
// folders before it appear.
TEST(Safety, AClimbLaterInThePathMakesNoFolder) {
    Workspace w;
    // The rule looks at the components, not at where the path ends up: d\e\..\f.txt would resolve
    // to d/f.txt inside the working directory and is refused all the same. A ".." at the very end
    // counts too, and both separators are recognised.
    w.archive("arc.lzh", {stored_member("a\\..\\..\\up1.txt", "1"), stored_member("b/c/../../../up2.txt", "2"),
                          stored_member("d\\e\\..\\f.txt", "3"), directory_member("g\\h\\..\\..\\..\\updir\\"),
                          stored_member("i\\.\\j\\..", "4")});
    RunResult r = w.run({"xq", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix Error: a\\..\\..\\up1.txt - Unsafe path, skipped\n"
                     "pemrix Error: b/c/../../../up2.txt - Unsafe path, skipped\n"
                     "pemrix Error: d\\e\\..\\f.txt - Unsafe path, skipped\n"
                     "pemrix Error: g\\h\\..\\..\\..\\updir\\ - Unsafe path, skipped\n"
                     "pemrix Error: i\\.\\j\\.. - Unsafe path, skipped\n");
    EXPECT_EQ(entries_of(w.work), std::vector<std::string>{"arc.lzh"});
    EXPECT_EQ(entries_of(w.scratch.path), std::vector<std::string>{"work"});
}

TEST(Safety, NamesThatClimbOutAreRefusedAndPrefixesDropped) {
    Workspace w;
    std::vector<MemberPlan> members = {
        stored_member("../up1.txt", "1"),          stored_member("a\\..\\..\\up2.txt", "2"),
        stored_member("..", "3"),                  directory_member("..\\updir\\"),
        stored_member("\\abs.txt", "4"),           stored_member("c:\\drive.txt", "5"),
        stored_member("D:rel.txt", "6"),           stored_member("//double.txt", "7"),
        stored_member("c:/sub\\in.txt", "8"),      stored_member("...\\dots.txt", "9"),
    };
    w.archive("arc.lzh", members);
    RunResult r = w.run({"xq", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 2);
    // Only the four climbing members are named. The six whose prefix was dropped are written
    // without a word.
    EXPECT_EQ(r.err, "pemrix Error: ../up1.txt - Unsafe path, skipped\n"
                     "pemrix Error: a\\..\\..\\up2.txt - Unsafe path, skipped\n"
                     "pemrix Error: .. - Unsafe path, skipped\n"
                     "pemrix Error: ..\\updir\\ - Unsafe path, skipped\n");
    for (const char* outside : {"up1.txt", "up2.txt", "updir"}) EXPECT_FALSE(file_exists(w.scratch / outside)) << outside;
    struct Case { const char* path; const char* content; };
    for (Case c : {Case{"abs.txt", "4"}, Case{"drive.txt", "5"}, Case{"rel.txt", "6"}, Case{"double.txt", "7"},
                   Case{"sub/in.txt", "8"}, Case{".../dots.txt", "9"}}) {
        EXPECT_EQ(to_string(read_file(w.at(c.path))), c.content) << c.path;
    }
}

TEST(Safety, TestAndPrintReadClimbingNamesAndWriteNothing) {
    Workspace w;
    w.archive("arc.lzh", {directory_member("..\\updir\\"), stored_member("..\\file.txt", "F")});
    RunResult t = w.run({"tq", "arc.lzh"});
    EXPECT_EQ(t.exit_code, 0);
    EXPECT_EQ(t.err, "");
    EXPECT_FALSE(file_exists(w.scratch / "updir"));
    RunResult p = w.run({"p", "arc.lzh"});
    // The name is printed as stored, framed by lines ending in CR LF, and the data follows
    // unchanged without a newline. The directory member adds nothing.
    EXPECT_EQ(p.out, "::::::::\r\n..\\file.txt\r\n::::::::\r\nF");
}

TEST(Safety, NothingIsWrittenThroughALinkAtTheMembersName) {
    Workspace w;
    write_file(w.scratch / "victim.txt", "keep");
    ::mkdir((w.scratch / "victim-dir").c_str(), 0777);
    // These links go to a file and to a directory outside the working directory; the third, below,
    // is relative and resolves from the working directory to the same victim-dir.
    ASSERT_EQ(symlink((w.scratch / "victim.txt").c_str(), w.at("link.txt").c_str()), 0);
    ASSERT_EQ(symlink((w.scratch / "victim-dir").c_str(), w.at("dirlink").c_str()), 0);
    MemberPlan read_only_dir = directory_member("dirlink\\", 1000000000);
    // Read-only attribute and a known time: had the link been followed, victim-dir would lose its
    // write permission and take this time, which the checks at the end look for.
    read_only_dir.attribute = 0x11;
    // A link already standing at a folder on the way: nothing is written through it.
    ASSERT_EQ(symlink("../victim-dir", w.at("d").c_str()), 0);
    // The members meet a link in each position: as the file's own name, as a directory member, as
    // the parent of a file, as the parent of a directory, and above a level that does not exist
    // yet.
    w.archive("arc.lzh", {stored_member("link.txt", "overwritten"), read_only_dir, stored_member("d\\f", "outside"),
                          directory_member("d\\sub\\"), stored_member("dirlink\\deeper\\g", "outside"),
                          stored_member("z.txt", "Z")});
    // f removes the overwrite question, so the refusals come from the links alone.
    RunResult r = w.run({"xqf", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix Error: link.txt - Unsafe path, skipped\n"
                     "pemrix Error: dirlink\\ - Unsafe path, skipped\n"
                     "pemrix Error: d\\f - Unsafe path, skipped\n"
                     "pemrix Error: d\\sub\\ - Unsafe path, skipped\n"
                     "pemrix Error: dirlink\\deeper\\g - Unsafe path, skipped\n");
    EXPECT_EQ(entries_of(w.scratch / "victim-dir"), std::vector<std::string>{});
    EXPECT_EQ(to_string(read_file(w.scratch / "victim.txt")), "keep");
    struct stat st = status_of(w.scratch / "victim-dir");
    EXPECT_NE(st.st_mode & 0200, 0u) << "the linked directory keeps its permissions";
    EXPECT_NE(st.st_mtime, 1000000000) << "and its time";
    EXPECT_EQ(to_string(read_file(w.at("z.txt"))), "Z");
}

// xf over a name that is one of two hard links: the name gets the member, the other name
// keeps its content.
TEST(Safety, AHardLinkAtTheNameIsNotWrittenThrough) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "from the archive")});
    write_file(w.scratch / "elsewhere.txt", "keep");
    // Both names now share one inode. Opening a.txt and truncating it would change elsewhere.txt
    // as well, so the program has to put a new file at the name.
    ASSERT_EQ(link((w.scratch / "elsewhere.txt").c_str(), w.at("a.txt").c_str()), 0);
    RunResult r = w.run({"xqf", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(to_string(read_file(w.at("a.txt"))), "from the archive");
    EXPECT_EQ(to_string(read_file(w.scratch / "elsewhere.txt")), "keep");
}

TEST(Safety, TheArchiveBeingReadIsNeverOverwritten) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("ARC.LZH", "not an archive"), stored_member("b.txt", "B")});
    Bytes before = read_file(w.at("arc.lzh"));
    // Opened as hard.lzh, the archive has a different name from the output arc.lzh, yet it is the
    // same file. Comparing names would miss this; the file's identity has to be compared.
    ASSERT_EQ(link(w.at("arc.lzh").c_str(), w.at("hard.lzh").c_str()), 0);
    for (const char* archive : {"arc.lzh", "hard.lzh"}) {
        RunResult r = w.run({"xqf", archive});
        EXPECT_EQ(r.exit_code, 2) << archive;
        // The member is stored as ARC.LZH, and the message shows the lowercase name it would have
        // on disk, which is the one that meets the archive.
        EXPECT_EQ(r.err, "pemrix Error: arc.lzh - Is the archive itself, skipped\n") << archive;
        EXPECT_EQ(read_file(w.at("arc.lzh")), before) << archive;
        EXPECT_EQ(to_string(read_file(w.at("b.txt"))), "B") << archive;
    }
}

// A file system too small for the member: the write failure names the output file.
TEST(Failure, AFullFileSystemEndsTheRunNamingTheFile) {
    struct Case { const char* label; MemberPlan member; };
    // 256 KiB against a file system of 64 KiB: the write must fail partway, after some data has
    // already been accepted.
    Bytes big(256 * 1024, 'x');
    const Case cases[] = {
        {"stored", packed_member("-lh0-", "small\\big.bin", big, big)},
        {"lz5", packed_member("-lz5-", "small\\big.bin", lz5_literals(big), big)},
    };
    for (const Case& c : cases) {
        Workspace w;
        std::string small = w.at("small");
        ::mkdir(small.c_str(), 0777);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs mount here";
        w.archive("arc.lzh", {c.member});
        RunResult r = w.run({"xq", "arc.lzh"});
        // Counted before the unmount; afterwards the path shows the empty mount point and the
        // check would pass regardless.
        size_t left = entries_of(small).size();
        ::umount2(small.c_str(), MNT_DETACH);
        // A full disk ends the run with status 1, where a member that is merely skipped gives 2.
        EXPECT_EQ(r.exit_code, 1) << c.label;
        EXPECT_EQ(r.err, "pemrix small\\big.bin: No space left on device\n") << c.label;
        EXPECT_EQ(left, 0u) << c.label << ": the part of the new file that was written is removed";
    }
}

// Files made on the workers use the disk in archive order: when it fills up, the run ends
// at the same member with the same files left as on one thread, whatever the workers had
// made ahead of it.
TEST(Failure, AFileSystemThatFillsUpEndsAtTheSameMemberOnEveryThreadCount) {
    std::vector<MemberPlan> members;
    // Sixty files of 3000 bytes make 180000 bytes, well over the 65536 available, so the disk
    // fills up partway through. Numbers from 10 to 69 keep two digits, so sorting by name gives
    // archive order.
    for (int i = 10; i < 70; ++i) {
        members.push_back(stored_member("small\\f" + std::to_string(i) + ".txt", std::string(3000, (char)('a' + i % 26))));
    }
    struct Left { int exit_code; std::string err; std::vector<std::string> files; };
    std::vector<Left> left;
    // The run on one thread comes first and is the reference for the others. Each count gets its
    // own workspace and file system, so all start with the same free space.
    for (const char* threads : {"1", "2", "8"}) {
        Workspace w;
        std::string small = w.at("small");
        ::mkdir(small.c_str(), 0777);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs mount here";
        w.archive("arc.lzh", members);
        RunOptions options;
        options.directory = w.work;
        options.env.push_back(std::string("PEMRIX_THREADS=") + threads);
        RunResult r = run_pemrix({"xq", "arc.lzh"}, options);
        left.push_back({r.exit_code, r.err, entries_of(small)});
        ::umount2(small.c_str(), MNT_DETACH);
        EXPECT_EQ(r.exit_code, 1) << threads << " threads: " << r.err;
        // Without this, three runs that left no file at all would compare as equal and prove
        // nothing.
        EXPECT_FALSE(left.back().files.empty()) << threads << " threads";
    }
    // The exit status is left out here, because each run was already held to 1 in the loop above.
    for (size_t i = 1; i < left.size(); ++i) {
        EXPECT_EQ(left[i].err, left[0].err) << i;
        EXPECT_EQ(left[i].files, left[0].files) << i;
    }
}

}  // namespace
