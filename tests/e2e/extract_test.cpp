// Commands x, e, t and p on crafted archives: every method, CRC checks, printing and the
// pager, member selection and self-extracting archives.
#include <gtest/gtest.h>

#include <unistd.h>

#include "extract_fixtures.h"
#include "lz5_fixture.h"

using namespace extract_fixtures;

namespace {

// The message names the member: off a terminal or under q no progress line does.
std::string crc_failed(const std::string& name) {
    // Tests compare the whole of standard error with this text, bell character included, so one
    // extra line of output makes them fail.
    return "pemrix Error: " + name + " - CRC failed\a\n";
}

// The member as it goes into the archive, and the bytes that must come out of it.
struct MethodCase {
    std::string label;
    MemberPlan member;
    Bytes original;
};

// Six members with a CRC, then the same six without, twelve in a fixed order.
// MembersOfEveryMethodFollowOneAnother picks cases 1 and 5 by index, so a reordering here must be
// matched there.
std::vector<MethodCase> method_cases() {
    Bytes text = to_bytes("The quick brown fox\r\njumps over the lazy dog.\r\n");
    Bytes spaces(18, ' ');
    std::vector<MethodCase> cases;
    for (bool with_crc : {true, false}) {
        std::string crc = with_crc ? " with CRC" : " without CRC";
        cases.push_back({"-lh0-", packed_member("-lh0-", "m.txt", text, text, with_crc), text});
        cases.push_back({"-lz4-", packed_member("-lz4-", "m.txt", text, text, with_crc), text});
        cases.push_back({"-lh1-", packed_member("-lh1-", "m.txt", LH1_ABC, to_bytes("abc"), with_crc), to_bytes("abc")});
        cases.push_back({"-lz5- literals", packed_member("-lz5-", "m.txt", lz5_literals(text), text, with_crc), text});
        // The zero flag byte announces copies. In the pair 0x00 0xD0 the low half of the second
        // byte is 0, which means a length of 0 + 3 = 3, the whole original size. The bytes 0, 1, 2
        // come from the window as it is filled before any data is decoded.
        cases.push_back({"-lz5- matches", packed_member("-lz5-", "m.txt", {0x00, 0x00, 0xD0, 0x00, 0xEE, 0xFF},
                                                        {0, 1, 2}, with_crc), {0, 1, 2}});
        // One copy, again from the prepared window: the low half of 0xFF is 15, and 15 + 3 = 18
        // bytes, the length of spaces.
        cases.push_back({"-lz5- window", packed_member("-lz5-", "m.txt", {0x00, 0xEE, 0xFF}, spaces, with_crc), spaces});
        // Labels the six cases just added. The 6 must follow the number of push_back calls in one
        // round, or labels get two suffixes or none.
        for (size_t i = cases.size() - 6; i < cases.size(); ++i) cases[i].label += crc;
    }
    return cases;
}

TEST(Extract, EveryMethodExtractsTestsAndPrints) {
    for (const MethodCase& c : method_cases()) {
        Workspace w;
        w.archive("m.lzh", {c.member});
        for (const char* letters : {"xq", "eq"}) {
            RunResult x = w.run({letters, "m.lzh"});
            EXPECT_EQ(x.exit_code, 0) << c.label << " " << letters << x.err;
            EXPECT_EQ(x.err, "") << c.label;
            EXPECT_EQ(read_file(w.at("m.txt")), c.original) << c.label << " " << letters;
            // Removed so that e has to write the file itself, and so that the later check that t
            // writes nothing does not find an old one.
            std::remove(w.at("m.txt").c_str());
        }
        RunResult t = w.run({"tq", "m.lzh"});
        EXPECT_EQ(t.exit_code, 0) << c.label;
        EXPECT_EQ(t.err, "") << c.label;
        EXPECT_EQ(t.out, "") << c.label;
        EXPECT_FALSE(file_exists(w.at("m.txt"))) << "t writes no file: " << c.label;
        RunResult p = w.run({"pq", "m.lzh"});
        EXPECT_EQ(p.exit_code, 0) << c.label;
        EXPECT_EQ(to_bytes(p.out), c.original) << c.label;
    }
}

// Decoders may read past a member's data; the next header is still found right after it.
TEST(Extract, MembersOfEveryMethodFollowOneAnother) {
    std::vector<MethodCase> cases = method_cases();
    std::vector<MemberPlan> members;
    for (size_t i = 0; i < cases.size(); ++i) {
        members.push_back(cases[i].member);
        // The cases share the name m.txt and would overwrite one another. Counting from 10 gives
        // m10 to m21, and case i is member 10 + i.
        members.back().name = "m" + std::to_string(10 + i);
    }
    Workspace w;
    w.archive("all.lzh", members);
    RunResult r = w.run({"xq", "all.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(read_file(w.at("m" + std::to_string(10 + i))), cases[i].original) << cases[i].label;
    }
    // The names are given as m15, m11, but the output follows the order in the archive: case 1
    // first, then case 5.
    RunResult p = w.run({"pq", "all.lzh", "m15", "m11"});
    EXPECT_EQ(to_bytes(p.out), [&] {
        Bytes both = cases[1].original;
        both.insert(both.end(), cases[5].original.begin(), cases[5].original.end());
        return both;
    }());
}

// Members without a CRC are covered above: their data has a CRC other than the 0 that
// stands in the record, and they must pass.
TEST(Extract, EveryMethodChecksTheCrcOfWhatItProduced) {
    for (MethodCase c : method_cases()) {
        if (!c.member.with_crc) continue;
        Workspace w;
        c.member.crc ^= 0x0101;
        w.archive("m.lzh", {c.member});
        RunResult t = w.run({"tq", "m.lzh"});
        EXPECT_EQ(t.exit_code, 2) << c.label;
        EXPECT_EQ(t.err, crc_failed(c.member.name)) << c.label;
        RunResult x = w.run({"xq", "m.lzh"});
        EXPECT_EQ(x.exit_code, 2) << c.label;
        EXPECT_EQ(x.err, crc_failed(c.member.name)) << c.label;
        EXPECT_FALSE(file_exists(w.at("m.txt"))) << "a damaged member's data is not kept: " << c.label;
    }
}

// The neighbours show what happens before and after the damage. The bad member must stay at index
// 1, where TestReportsEachDamagedMemberAndGoesOn copies it from.
std::vector<MemberPlan> one_damaged_between_two_good() {
    MemberPlan bad = stored_member("b.txt", "second");
    bad.crc ^= 0x8000;
    return {stored_member("a.txt", "first"), bad, stored_member("c.txt", "third")};
}

// A member whose few bytes claim the largest size: decoding stops a few bytes past its
// data (a stored member's copy at its end) instead of producing gigabytes or taking the
// next member's bytes, and the member is reported as damaged.
TEST(Extract, AShortMemberClaimingTwoGigabytesEndsAtItsData) {
    Bytes run_packed = {0xF6, 0xFB, 0x40, 0x16};  // "a", then matches of 60 at distance 1
    while (run_packed.size() < 34) run_packed.push_back(0x16);
    Bytes lz5_copies = {0x00};  // eight copies of 18 bytes, twice
    for (int i = 0; i < 8; ++i) lz5_copies.insert(lz5_copies.end(), {0x00, 0x0F});
    lz5_copies.push_back(0x00);
    for (int i = 0; i < 8; ++i) lz5_copies.insert(lz5_copies.end(), {0x00, 0x0F});
    struct Case { const char* method; Bytes data; };
    const Case cases[] = {{"-lh1-", run_packed}, {"-lh1-", Bytes(34, 0x00)}, {"-lz5-", lz5_copies},
                          {"-lh0-", Bytes(34, 'a')}, {"-lz4-", Bytes(34, 'b')}};
    const size_t bound = 1 << 16;  // what 34 bytes (and a few past them) can decode to, with room
    for (const Case& c : cases) {
        ASSERT_EQ(c.data.size(), 34u);
        MemberPlan m;
        m.method = c.method;
        m.name = "big.bin";
        m.data = c.data;
        m.original_size = 2147483647;
        m.crc = 0x1234;
        Workspace w;
        w.archive("m.lzh", {m, packed_member("-lh1-", "after.txt", LH1_ABC, to_bytes("abc"))});
        std::string label = std::string(c.method) + " " + std::to_string(c.data[3]);
        RunResult t = w.run({"t", "m.lzh"});
        EXPECT_EQ(t.exit_code, 2) << label;
        EXPECT_EQ(t.err, crc_failed("big.bin")) << label;
        EXPECT_NE(t.out.find("after.txt - Tested"), std::string::npos) << "the walk goes on: " << label;
        RunResult p = w.run({"pq", "m.lzh", "big.bin"});
        EXPECT_EQ(p.exit_code, 2) << label;
        EXPECT_EQ(p.err, crc_failed("big.bin")) << label;
        EXPECT_GT(p.out.size(), 0u) << label;
        EXPECT_LE(p.out.size(), bound) << label;
        bool stored = std::string(c.method) == "-lh0-" || std::string(c.method) == "-lz4-";
        if (stored) {
            EXPECT_EQ(to_bytes(p.out), c.data) << "exactly the packed data: " << label;
        }
        RunResult x = w.run({"xq", "m.lzh"});
        EXPECT_EQ(x.exit_code, 2) << label;
        EXPECT_EQ(x.err, crc_failed("big.bin")) << label;
        EXPECT_FALSE(file_exists(w.at("big.bin"))) << label;
        EXPECT_EQ(to_string(read_file(w.at("after.txt"))), "abc") << "the walk goes on: " << label;
    }
}

// An archive cut inside a member's data: stored members fail like compressed ones, as
// damaged members named by their CRC failure, not as a failed read of the archive.
TEST(Extract, AMemberCutByTheEndOfTheArchiveIsACrcFailure) {
    for (const char* method : {"-lh0-", "-lz4-", "-lh1-"}) {
        MemberPlan m;
        m.method = method;
        m.name = "cut.txt";
        if (std::string(method) == "-lh1-") {
            m.data = LH1_ABC;
            m.original_size = 3;
        } else {
            m.data = to_bytes("abcdefgh");
        }
        m.crc = crc16(to_bytes(std::string(method) == "-lh1-" ? "abc" : "abcdefgh"));
        Bytes archive = archive_bytes({stored_member("a.txt", "a"), m}, false);
        archive.resize(archive.size() - 2);
        Workspace w;
        write_file(w.at("m.lzh"), archive);
        const std::string cut = "pemrix Warning: m.lzh - ends inside the data of its last member\n";
        RunResult t = w.run({"tq", "m.lzh"});
        EXPECT_EQ(t.exit_code, 2) << method;
        EXPECT_EQ(t.err, crc_failed("cut.txt") + cut) << method;
        RunResult x = w.run({"xq", "m.lzh"});
        EXPECT_EQ(x.exit_code, 2) << method;
        EXPECT_EQ(x.err, crc_failed("cut.txt") + cut) << method;
        EXPECT_FALSE(file_exists(w.at("cut.txt"))) << method;
        EXPECT_EQ(to_string(read_file(w.at("a.txt"))), "a") << method;
    }
}

TEST(Extract, TestReportsEachDamagedMemberAndGoesOn) {
    Workspace w;
    std::vector<MemberPlan> members = one_damaged_between_two_good();
    // Appending a vector's own element is allowed even when the vector has to grow. Only the copy
    // is renamed, so b.txt and d.txt carry the same wrong CRC.
    members.push_back(members[1]);
    members.back().name = "d.txt";
    w.archive("arc.lzh", members);
    RunResult r = w.run({"t", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, crc_failed("b.txt") + crc_failed("d.txt"));
}

// t ends with one line that counts what it tested: stored members (which show no line of
// their own off a terminal) and compressed ones, damaged ones and those whose method cannot
// be tested; directories are not counted, q leaves the line out.
TEST(Extract, TestEndsWithASummaryLine) {
    MemberPlan unknown = stored_member("odd.bin", "whatever");
    unknown.method = "-lh9-";
    MemberPlan bad = stored_member("bad.txt", "second");
    bad.crc ^= 0x8000;
    const MemberPlan packed = packed_member("-lh1-", "abc.txt", LH1_ABC, to_bytes("abc"));
    const MemberPlan stored = stored_member("a.txt", "first");
    struct Case { std::vector<MemberPlan> members; std::vector<std::string> args; int exit_code; std::string last; };
    const Case cases[] = {
        {{stored, packed, directory_member("d\\")}, {"t"}, 0, "2 members tested, no errors\n"},
        {{stored}, {"t"}, 0, "1 member tested, no errors\n"},
        {{}, {"t"}, 0, "0 members tested, no errors\n"},
        {{stored, bad, packed, unknown}, {"t"}, 2, "4 members tested, 2 damaged\n"},
        {{stored, bad, packed}, {"t", "abc.txt", "A.TXT"}, 0, "2 members tested, no errors\n"},
        {{stored, bad, packed}, {"t", "bad.txt", "gone"}, 2, "1 member tested, 1 damaged\n"},
        {{stored, bad, packed}, {"tq"}, 2, ""},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.archive("arc.lzh", c.members);
        std::vector<std::string> args = {c.args[0], "arc.lzh"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        RunResult r = w.run(args);
        std::string label = std::to_string(c.members.size()) + " members, " + args.back();
        EXPECT_EQ(r.exit_code, c.exit_code) << label;
        if (c.last.empty()) {
            EXPECT_EQ(r.out, "") << label;
            continue;
        }
        ASSERT_GE(r.out.size(), c.last.size()) << label;
        EXPECT_EQ(r.out.substr(r.out.size() - c.last.size()), c.last) << label;
        EXPECT_EQ(r.out.find("tested,"), r.out.size() - c.last.size() + c.last.find("tested,")) << "one line: " << label;
    }

    // A damaged header ends the walk before the archive does: the members behind it were
    // not tested, so no line may say "no errors".
    Workspace w;
    Bytes bytes = archive_bytes({stored}, false);
    Bytes unknown_form = member_bytes(stored_member("b.txt", "second"));
    unknown_form[0] = 21;  // a header size that fits no header form
    bytes.insert(bytes.end(), unknown_form.begin(), unknown_form.end());
    Bytes after = archive_bytes({packed});
    bytes.insert(bytes.end(), after.begin(), after.end());
    write_file(w.at("arc.lzh"), bytes);
    RunResult r = w.run({"t", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Unknown header"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("tested,"), std::string::npos) << r.out;
}

// Mended fault: x, e and p used to end the run at the first damaged member, leaving every
// later one unextracted. Now the damaged member is reported, keeps none of its data (its
// name keeps what it held before, here an older b.txt, and no temporary file is left beside
// it), the walk goes on, and the run ends with exit 2.
TEST(MendedFault, ExtractionGoesOnPastADamagedMember) {
    for (const char* letters : {"xf", "ef", "pq"}) {
        Workspace w;
        std::vector<MemberPlan> members = one_damaged_between_two_good();
        MemberPlan unknown = stored_member("d.txt", "fourth");
        unknown.method = "-lh9-";
        members.push_back(unknown);
        members.push_back(members[1]);
        members.back().name = "e.txt";
        members.push_back(stored_member("f.txt", "sixth"));
        w.archive("arc.lzh", members);
        write_file(w.at("b.txt"), "older");
        RunResult r = w.run({letters, "arc.lzh"});
        EXPECT_EQ(r.exit_code, 2) << letters;
        EXPECT_EQ(r.err, crc_failed("b.txt") + "pemrix Error: d.txt - Sorry, Cannot Extract this method.\n" +
                             crc_failed("e.txt"))
            << letters;
        if (letters[0] == 'p') {
            EXPECT_EQ(r.out, "firstsecondthirdsecondsixth");
            continue;
        }
        EXPECT_EQ(to_string(read_file(w.at("a.txt"))), "first");
        EXPECT_EQ(to_string(read_file(w.at("b.txt"))), "older");
        EXPECT_EQ(to_string(read_file(w.at("c.txt"))), "third") << letters;
        EXPECT_EQ(to_string(read_file(w.at("f.txt"))), "sixth") << letters;
        EXPECT_EQ(entries_of(w.work), (std::vector<std::string>{"a.txt", "arc.lzh", "b.txt", "c.txt", "f.txt"}))
            << letters;
    }
}

TEST(Extract, UnknownMethodIsReportedAndTheWalkGoesOn) {
    for (const char* letters : {"x", "t", "p"}) {
        Workspace w;
        MemberPlan odd = stored_member("odd.bin", "whatever");
        odd.method = "-lh9-";
        MemberPlan upper = stored_member("upper.bin", "x");
        upper.method = "-LH0-";  // method ids are compared case-sensitively
        MemberPlan climbing = odd;  // the method is looked at before the name
        climbing.name = "..\\odd.bin";
        // The good member comes last, so it is reached only if the walk passes the three refused
        // ones.
        w.archive("arc.lzh", {climbing, odd, upper, stored_member("z.txt", "last")});
        RunResult r = w.run({letters, "arc.lzh"});
        EXPECT_EQ(r.exit_code, 2) << letters;
        // Three refusals in archive order and nothing else. The first one also shows that the name
        // with ".." draws no message of its own.
        EXPECT_EQ(r.err, "pemrix Error: ..\\odd.bin - Sorry, Cannot Extract this method.\n"
                         "pemrix Error: odd.bin - Sorry, Cannot Extract this method.\n"
                         "pemrix Error: upper.bin - Sorry, Cannot Extract this method.\n") << letters;
        EXPECT_FALSE(file_exists(w.at("odd.bin")));
        EXPECT_FALSE(file_exists(w.at("upper.bin")));
        if (letters[0] == 'x') {
            EXPECT_EQ(to_string(read_file(w.at("z.txt"))), "last");
        }
        if (letters[0] == 'p') {
            EXPECT_EQ(r.out, "::::::::\r\nz.txt\r\n::::::::\r\nlast") << "no banner for a skipped member";
        }
    }
}

TEST(Print, BannerUnlessQuietAndThePagerGetsOnlyTheData) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "alpha\n"), stored_member("sub\\b.txt", "beta\n")});
    const std::string banners = "::::::::\r\na.txt\r\n::::::::\r\nalpha\n::::::::\r\nsub\\b.txt\r\n::::::::\r\nbeta\n";
    struct Case { std::vector<std::string> args; std::string out; };
    // After the command letter, a further p takes the rest of the argument as the pager's command
    // line, spaces included: "pqpcat" is p, q and the pager cat. With "cat -n" both members are
    // numbered from 1, since each gets its own pager, and the banners carry no number because they
    // do not pass through it.
    const Case cases[] = {
        {{"p", "arc.lzh"}, banners},
        {{"pq", "arc.lzh"}, "alpha\nbeta\n"},
        {{"ppcat", "arc.lzh"}, banners},  // cat copies to the same standard output
        {{"pqpcat", "arc.lzh"}, "alpha\nbeta\n"},
        {{"pp/bin/cat -n", "arc.lzh"}, "::::::::\r\na.txt\r\n::::::::\r\n     1\talpha\n"
                                       "::::::::\r\nsub\\b.txt\r\n::::::::\r\n     1\tbeta\n"},
        {{"ppsed s/^/paged:/", "arc.lzh", "SUB/B.TXT"}, "::::::::\r\nsub\\b.txt\r\n::::::::\r\npaged:beta\n"},
    };
    for (const Case& c : cases) {
        RunResult r = w.run(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    EXPECT_FALSE(file_exists(w.at("a.txt"))) << "p writes no file";
}

// The user quits the pager part-way: that member's output ends, the next member still
// gets its own pager, and nothing is reported.
TEST(Print, APagerThatStopsReadingEndsOnlyThatMembersOutput) {
    Workspace w;
    // One MiB is more than a Linux pipe holds by default, so the program is still writing when the
    // pager goes away. A short member would fit in the pipe and prove nothing.
    std::string big(1 << 20, 'x');
    std::string words;
    for (int i = 0; words.size() < (1 << 20); ++i) words += "word " + std::to_string(i % 977) + "\n";
    Bytes text = to_bytes(words);
    // A stored and a compressed member, so that both the plain copy and a decoder meet the closed
    // pipe.
    w.archive("arc.lzh", {stored_member("big.txt", big), packed_member("-lz5-", "packed.txt", lz5_fixture::lz5_encode(text, 1), text),
                          stored_member("next.txt", "n")});
    RunResult r = w.run({"pqphead -c 10", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Ten bytes from each of the two large members, then all of the one-byte member.
    EXPECT_EQ(r.out, "xxxxxxxxxx" + words.substr(0, 10) + "n");
    EXPECT_EQ(r.err, "");
}

// The same for a reader of standard output that has gone (pemrix p arc.lzh | head): no
// message, and the broken-pipe signal, which the program ignores, ends nothing.
TEST(Print, AReaderOfStandardOutputThatHasGoneEndsNothing) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("big.txt", std::string(1 << 20, 'x')), stored_member("next.txt", "n")});
    for (const char* letters : {"p", "pq"}) {
        RunOptions options;
        options.directory = w.work;
        Running run = start_pemrix({letters, "arc.lzh"}, options);
        ::close(run.out_fd);
        // A descriptor of -1 marks the stream as ended, so the closed number is not used again
        // while finish collects the rest.
        run.out_fd = -1;
        RunResult r = finish(run);
        EXPECT_EQ(r.exit_code, 0) << letters << ": " << r.err;
        EXPECT_EQ(r.err, "") << letters;
    }
}

// A pager that is not installed is one message before anything is printed, and exit 1;
// one the shell finds but that cannot run is reported for each member, which is not shown.
TEST(Print, APagerThatCannotBeFoundIsReportedOnce) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "alpha\n"), stored_member("b.txt", "beta\n")});
    const std::string not_found = ": pager not found (install it, or name another one after the p: ppmore; p alone "
                                  "prints to standard output)\n";
    struct Case { const char* letters; int exit_code; std::string err; };
    const Case cases[] = {
        {"pqpno-such-pager-anywhere", 1, "pemrix no-such-pager-anywhere" + not_found},
        {"ppno-such-pager-anywhere -R", 1, "pemrix no-such-pager-anywhere" + not_found},
        {"pp/no/such/pager", 1, "pemrix /no/such/pager" + not_found},
    };
    for (const Case& c : cases) {
        RunResult r = w.run({c.letters, "arc.lzh"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.letters;
        EXPECT_EQ(r.err, c.err) << c.letters;
        EXPECT_EQ(r.out, "") << c.letters;
    }
    // Shell syntax is the shell's to judge; here it runs and cannot go on.
    RunResult r = w.run({"pqpsh -c 'exit 127'", "arc.lzh"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "pemrix Error: sh -c 'exit 127' - the pager could not be run\n"
                     "pemrix Error: sh -c 'exit 127' - the pager could not be run\n");
    EXPECT_EQ(r.out, "");
}

TEST(TextMode, LineEndsComeBackAsThisSystemWritesThem) {
    // 0x1A is the end-of-file character of DOS text files. The expected results differ by method:
    // the stored member keeps it and the "-lz5-" member loses it, while CR LF becomes LF in both.
    Bytes crlf = to_bytes("one\r\ntwo\r\n\x1a");
    Bytes lf_then_eof = to_bytes("one\ntwo\n\x1a");
    Bytes lf = to_bytes("one\ntwo\n");
    struct Case { const char* label; MemberPlan member; Bytes expected; };
    const Case cases[] = {
        {"stored keeps 0x1A", packed_member("-lh0-", "t.txt", crlf, crlf), lf_then_eof},
        {"lz5 drops 0x1A", packed_member("-lz5-", "t.txt", lz5_literals(crlf), crlf), lf},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.archive("t.lzh", {c.member});
        RunResult x = w.run({"xqt", "t.lzh"});
        EXPECT_EQ(x.exit_code, 0) << c.label << x.err;
        EXPECT_EQ(read_file(w.at("t.txt")), c.expected) << c.label;
        RunResult p = w.run({"pqt", "t.lzh"});
        EXPECT_EQ(to_bytes(p.out), c.expected) << c.label;
        RunResult t = w.run({"tqt", "t.lzh"});
        EXPECT_EQ(t.err, "") << "the CRC covers the bytes before conversion: " << c.label;
    }
}

TEST(Selection, WholeNamesIgnoringCaseAndEitherSeparator) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "A"), stored_member("ab.txt", "AB"),
                          stored_member("sub\\a.txt", "SUB"), stored_member("z.txt", "Z")});
    struct Case { std::vector<std::string> names; std::string out; std::string err; };
    const Case cases[] = {
        {{}, "AABSUBZ", ""},
        {{"A.TXT"}, "A", ""},
        {{"sub/a.txt"}, "SUB", ""},
        {{"SUB\\A.TXT", "z.txt"}, "SUBZ", ""},
        {{"a.txt", "A.txt"}, "A", ""},
        {{"a"}, "", "pemrix a: not in the archive\n"},
        // A pattern matches whole paths, within one folder level: not sub\a.txt.
        {{"*.txt", "z.txt", "b.txt"}, "AABZ", "pemrix b.txt: not in the archive\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pq", "arc.lzh"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        RunResult r = w.run(args);
        std::string label = c.names.empty() ? "" : c.names[0];
        EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 2) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
    for (const char* letters : {"xq", "tq", "l"}) {
        RunResult x = w.run({letters, "arc.lzh", "SUB/A.TXT", "sub\\b.txt"});
        EXPECT_EQ(x.exit_code, 2) << letters;
        EXPECT_EQ(x.err, "pemrix sub\\b.txt: not in the archive\n") << letters;
    }
    EXPECT_EQ(to_string(read_file(w.at("sub/a.txt"))), "SUB");
    EXPECT_FALSE(file_exists(w.at("a.txt")));
}

TEST(Archive, NameIsCompletedAndAMissingArchiveEndsTheRun) {
    Workspace w;
    w.archive("arc.lzh", {stored_member("a.txt", "A")});
    RunResult completed = w.run({"pq", "arc"});
    EXPECT_EQ(completed.exit_code, 0);
    EXPECT_EQ(completed.out, "A");
    RunResult missing = w.run({"x", "none"});
    EXPECT_EQ(missing.exit_code, 1);
    // The message carries the completed name, none.lzh, and not the argument as typed.
    EXPECT_EQ(missing.err, "pemrix none.lzh: No such file or directory\n");
}

// An archive read from a pipe cannot seek: it is read front to back (it used to be refused
// with "Illegal seek").
TEST(Archive, AnArchiveThatCannotSeekIsReadFrontToBack) {
    Bytes archive = archive_bytes({stored_member("a.txt", "A"), stored_member("b.txt", "B")});
    for (const char* letters : {"xq", "tq"}) {
        Workspace w;
        RunResult r = run_pemrix({letters, "/dev/stdin"}, {w.work, to_string(archive)});
        EXPECT_EQ(r.exit_code, 0) << letters;
        EXPECT_EQ(r.err, "") << letters;
        EXPECT_EQ(file_exists(w.at("b.txt")), letters[0] == 'x') << letters;
    }
}

TEST(SelfExtracting, MembersBehindProgramCodeAreFoundOnlyForLowerCaseNames) {
    // Read as a plain archive, the leading zero byte is already the end mark. That is why SFX.EXE,
    // which is not searched for members, yields nothing and still ends with 0.
    Bytes program = {0x00, 'M', 'Z'};
    // The filler holds only the values 0 to 6, so no dash occurs in it and it cannot look like a
    // method id in a header.
    for (int i = 0; i < 700; ++i) program.push_back((uint8_t)(i % 7));
    Bytes members = archive_bytes({stored_member("a.txt", "inside"), stored_member("b.txt", "too")});
    Bytes whole = program;
    whole.insert(whole.end(), members.begin(), members.end());
    struct Case { const char* name; std::string out; };
    for (Case c : {Case{"sfx.exe", "insidetoo"}, Case{"sfx.com", "insidetoo"}, Case{"SFX.EXE", ""}}) {
        Workspace w;
        write_file(w.at(c.name), whole);
        RunResult r = w.run({"pq", c.name});
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        RunResult x = w.run({"xq", c.name});
        EXPECT_EQ(file_exists(w.at("a.txt")), !c.out.empty()) << c.name;
    }
}

}  // namespace
