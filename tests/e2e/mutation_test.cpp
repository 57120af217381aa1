// Damaged archives: valid archives made by the program and crafted byte by byte are
// damaged in a few thousand ways (with a fixed seed), and the list, long list and test
// commands run on every variant, extraction on every third. Each run must end by itself
// with exit code 0, 1 or 2 (0 exactly when nothing was reported) and without a sanitizer
// report; list and test write no file, and extraction writes only below its own directory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "archive_builder.h"
#include "archive_reader.h"
#include "level_headers.h"
#include "lz5_fixture.h"
#include "static_huffman_writer.h"
#include "test_data.h"
#include "test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Layout of a level-0 archive, parsed here independently of the program's reader.

struct Layout {
    size_t start = 0;                   // first header (behind a self-extracting prefix)
    std::vector<ArchiveMember> members;
    size_t end_at = std::string::npos;  // the end marker, when there is one
};

// Reads a little-endian value of up to 4 bytes: 34 12 gives 0x1234. There is no bounds check, so a
// caller must know that at + bytes lies inside the archive.
uint32_t get_le(const Bytes& a, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= (uint32_t)a[at + i] << (8 * i);
    return v;
}

// Stores the low bytes of v, lowest first, and drops the rest: 0x41ED in 2 bytes becomes ED 41.
// Negative sizes are passed in cast to uint32_t and keep their bit pattern. The field must lie
// inside the archive, as nothing is checked here.
void put_le(Bytes& a, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) a[at + i] = (uint8_t)(v >> (8 * i));
}

// The offsets stay absolute, so they count a self-extracting prefix too. For a well-formed archive
// read.end lies just behind the end marker, hence the - 1; otherwise end_at is npos and
// truncations() makes no variant without the marker.
Layout parse_layout(const Bytes& a, size_t start) {
    ArchiveRead read = read_archive(a, start);
    return {start, read.members, read.well_formed ? read.end - 1 : std::string::npos};
}

// Recomputes the checksum from the size byte as it now stands: the sum of the h bytes from offset
// 2 on, modulo 256, so a sum of 0x1234 is stored as 0x34. A caller that changes the size byte must
// therefore do so before this call. A damaged h may point past the end of the archive, which is
// why the loop is also bounded by a.size().
void fix_checksum(Bytes& a, size_t header_at) {
    int h = a[header_at];
    unsigned sum = 0;
    for (size_t i = header_at + 2; i < header_at + 2 + (size_t)h && i < a.size(); ++i) sum += a[i];
    a[header_at + 1] = (uint8_t)sum;
}

// ---------------------------------------------------------------------------------------
// Valid archives to start from.

// A member with a level-1 or level-2 header, where its parts lie.
struct LevelSpan {
    int level;
    size_t header_at;
    size_t first_size_at;  // the size field of the first extension
    // First byte behind the whole header, extensions included; data_at - header_at is thus the
    // header's full length.
    size_t data_at;
};

// The offsets in layout and level_spans refer to bytes, so the three must be built together.
// Whether level_spans is empty decides which damage is applied: level-0 fields, or the fields of
// the later forms.
struct BaseArchive {
    std::string label;
    std::string file_name;  // "arc.lzh", or "arc.exe" for a self-extracting one
    Bytes bytes;
    Layout layout;
    std::vector<LevelSpan> level_spans;  // empty: every header is of level 0
};

// Size and CRC are taken from the unpacked bytes, while data is what goes into the archive. For a
// stored method both arguments are the same bytes.
MemberPlan member_of(const std::string& method, const std::string& name, const Bytes& original, const Bytes& data) {
    MemberPlan m;
    m.method = method;
    m.name = name;
    m.data = data;
    m.original_size = (int32_t)original.size();
    m.crc = crc16(original);
    return m;
}

// Program code in front of a self-extracting archive; no '-' in it, so no header either.
Bytes sfx_prefix(size_t size) {
    Bytes code;
    for (size_t i = 0; i < size; ++i) {
        // The factor 37 is odd, so the low seven bits run through all 128 values. Index 105 gives
        // 105 * 37 = 3885, which is 45 modulo 128, the code of '-'; there, and every 128 bytes
        // later, a 0 is put instead.
        uint8_t b = (uint8_t)((i * 37) & 0x7F);
        code.push_back(b == '-' ? 0 : b);
    }
    return code;
}

// A prefix other than 0 changes three things at once: the file name becomes arc.exe, the members
// move back by that many bytes, and parsing starts behind the prefix. level_spans is left empty,
// which marks the archive as level 0.
BaseArchive crafted(const std::string& label, const std::vector<MemberPlan>& members, size_t prefix = 0) {
    BaseArchive base{label, prefix ? "arc.exe" : "arc.lzh", sfx_prefix(prefix), {}};
    Bytes body = archive_bytes(members);
    base.bytes.insert(base.bytes.end(), body.begin(), body.end());
    base.layout = parse_layout(base.bytes, prefix);
    return base;
}

// An archive of level-1 and level-2 members; its layout lists where they lie.
BaseArchive crafted_levels(const std::string& label, const std::vector<LevelMemberPlan>& members) {
    BaseArchive base{label, "arc.lzh", {}, {}, {}};
    for (const LevelMemberPlan& level_member : members) {
        Bytes b = level_member_bytes(level_member);
        // header_size and name stay empty here. The damage that needs them, size_fields() and
        // header_fields(), is not applied to archives with level spans; truncations() and
        // random_damage() use just the offsets and packed_size set below.
        ArchiveMember m{};
        m.header_at = base.bytes.size();
        m.packed_size = (int32_t)level_member.data.size();
        // The member's bytes are header and then data, so the header's length is what remains
        // after taking off the data.
        m.data_at = m.header_at + b.size() - level_member.data.size();
        m.method = level_member.method;
        // In level 1 the base name sits inside the fixed part: 22 bytes come before it, and a CRC
        // (2) and a system byte (1) after it, so "base" puts the field at 29. Level 2 has no name
        // there and the field is always at 24.
        size_t first_size_at = m.header_at + (level_member.level == 1 ? 25 + level_member.base_name.size() : 24);
        base.level_spans.push_back({level_member.level, m.header_at, first_size_at, m.data_at});
        base.layout.members.push_back(m);
        base.bytes.insert(base.bytes.end(), b.begin(), b.end());
    }
    // The end marker is a single zero byte where the next header would start, so its offset must
    // be taken before it is appended.
    base.layout.end_at = base.bytes.size();
    base.bytes.push_back(0);
    return base;
}

// Archives that the program itself writes with "a" (an empty list when it cannot).
std::vector<BaseArchive> made_archives(const ScratchDir& dir) {
    std::vector<BaseArchive> made;
    // The first element holds the command letters and the rest the files; the archive name goes
    // between them, so {"a", "src"} runs "a mixed.lzh src".
    auto make = [&](const std::string& label, const std::vector<std::string>& letters_and_files) {
        std::string archive = label + ".lzh";
        std::vector<std::string> args = {letters_and_files[0], archive};
        args.insert(args.end(), letters_and_files.begin() + 1, letters_and_files.end());
        RunResult r = run_pemrix(args, {dir.path, "", true, {}, 300});
        Bytes bytes = read_file(dir / archive);
        // A failed run leaves its archive out without stopping here. The test later asserts that
        // the archive it needs exists, so the loss shows up under its label.
        if (r.exit_code != 0 || bytes.empty()) return;
        made.push_back({label, "arc.lzh", bytes, parse_layout(bytes, 0)});
    };
    fs::create_directories(dir / "src/sub");
    // Each archive gets a source directory of its own, so one does not pick up the files of
    // another. This one mixes repetitive text, noise that hardly packs, an empty file, a
    // subdirectory and a run of zeros.
    write_file(dir / "src/text.txt", repeated_lines("the quick brown fox jumps over the lazy dog", 24000));
    write_file(dir / "src/noise.bin", noise(3000, 7));
    write_file(dir / "src/empty.txt", Bytes{});
    write_file(dir / "src/sub/lines.txt", repeated_lines("line\r\nwith carriage returns", 5000));
    write_file(dir / "src/sub/zeros.bin", Bytes(9000, 0));
    make("mixed", {"a", "src"});
    fs::create_directories(dir / "text");
    write_file(dir / "text/unix.txt", repeated_lines("text mode line", 6000));
    make("text-mode", {"at", "text"});
    fs::create_directories(dir / "many");
    for (int i = 0; i < 150; ++i) {
        // Counting from 1000 keeps all names equally long (f1000 to f1149). The length argument
        // runs from 40 to 129, for example 45 for i = 95. With more than 8 members the archive is
        // sampled by chosen_members().
        write_file(dir / ("many/f" + std::to_string(1000 + i) + ".txt"), repeated_lines("small " + std::to_string(i), 40 + i % 90));
    }
    make("many-small", {"a", "many"});
    fs::create_directories(dir / "large");
    Bytes large = repeated_lines("a larger member of varied words and numbers", 400000);
    Bytes extra = noise(60000, 11);
    // The noise goes into the middle of the text, so the packed data passes from repetitive input
    // to noise and back within one member.
    large.insert(large.begin() + 200000, extra.begin(), extra.end());
    write_file(dir / "large/big.dat", large);
    make("large", {"a", "large"});
    return made;
}

// Starts from an empty stored member and replaces method, data, size and CRC together; they must
// agree, or the undamaged variant would already fail. A "-lhd-" member keeps no data, and "-lh0-"
// takes the text as it is.
LevelMemberPlan level_member(int level, const std::string& method, const std::string& name, const Bytes& text) {
    LevelMemberPlan m = level_stored_member(level, name, "");
    m.method = method;
    if (method != "-lhd-") m.data = method == "-lh0-" ? text : lh_write(method, text);
    m.original_size = (int64_t)text.size();
    m.crc = crc16(text);
    return m;
}

// The seven members differ in header form as well as method: with and without a header CRC, with a
// base name or a name extension, with directories, times, owner and sizes. Their order fixes their
// offsets, and with them the later random choices.
std::vector<LevelMemberPlan> level_members(const Bytes& text) {
    LevelMemberPlan one = level_member(1, "-lh0-", "", text);
    one.base_name = "one.txt";
    one.header_crc = false;
    LevelMemberPlan five = level_member(1, "-lh5-", "Packed.Five", text);
    five.base_name = "base";
    // In a directory extension the byte 0xFF takes the place of the path separator.
    five.directory = "lvl1\xFF";
    five.extensions = {mode_extension(0x81ED), windows_times_extension(978307200)};
    LevelMemberPlan tree = level_member(2, "-lhd-", "", {});
    tree.directory = "tree\xFF";
    tree.extensions = {mode_extension(0x41ED)};
    LevelMemberPlan seven = level_member(2, "-lh7-", "seven.bin", text);
    seven.directory = "tree\xFF";
    seven.extensions = {unix_time_extension(978307200), owner_extension(100, 1000), attribute_extension(0x20),
                        {0x3F, {'c', 'o', 'm'}}, {0x7E, {1, 2, 3}}};
    // A level-2 header begins with its total size, low byte first. For 256 that first byte would
    // be 0, which is also what the end marker looks like.
    LevelMemberPlan padded = level_member(2, "-lh6-", std::string(222, 'p'), text);  // total size 256: padded
    // In Shift-JIS 95 5C is one character whose second byte equals a backslash. A reader that
    // looks at single bytes would see a path separator in the name.
    LevelMemberPlan sjis = level_member(2, "-lh4-", "\x95\x5C.txt", text);
    LevelMemberPlan sized = level_member(2, "-lh0-", "sized.txt", text);
    sized.extensions = {sizes_extension(text.size(), text.size())};
    return {one, five, tree, seven, padded, sjis, sized};
}

// Order matters twice: the program's own archives come first because the last step looks for
// "mixed" at the front, and all archives are damaged in this order from one random sequence, so
// moving one changes the variants of those behind it.
std::vector<BaseArchive> base_archives(const ScratchDir& dir) {
    std::vector<BaseArchive> bases = made_archives(dir);
    Bytes text = repeated_lines("stored member text", 700);
    Bytes lz5_text = repeated_lines("an older method member, with repeats, repeats, repeats", 2500);
    Bytes lz5_data = lz5_fixture::lz5_encode(lz5_text, 0);

    MemberPlan plain = member_of("-lh0-", "plain.txt", text, text);
    MemberPlan no_crc = plain;
    no_crc.name = "NOCRC.TXT";
    no_crc.with_crc = false;
    // These two names use a backslash as separator, so the path handling for it is covered as
    // well.
    MemberPlan lz4 = member_of("-lz4-", "old\\stored.txt", text, text);
    MemberPlan lz5 = member_of("-lz5-", "old\\packed.txt", lz5_text, lz5_data);
    bases.push_back(crafted("stored", {plain, no_crc, lz4, lz5}));

    // A directory in level 0 is shown here as an empty stored member with a trailing slash and a
    // Unix mode: 0x41ED is 040755 in octal, a directory. The file below has 0x81A4, that is
    // 0100644, a regular file.
    MemberPlan unix_dir = member_of("-lh0-", "udir/", {}, {});
    unix_dir.system_type = 'U';
    unix_dir.extension = unix_extension(645000000, 0x41ED);
    MemberPlan unix_file = member_of("-lz5-", "udir/File.txt", lz5_text, lz5_data);
    unix_file.system_type = 'U';
    unix_file.extension = unix_extension(645000000, 0x81A4, 1000, 1000);
    MemberPlan dos = member_of("-lh0-", "DOS.TXT", text, text);
    dos.system_type = 'M';
    MemberPlan other = member_of("-lh0-", "Other.Txt", text, text);
    other.system_type = '2';
    other.extension = Bytes(9, 0x55);  // a longer area than any known type uses
    bases.push_back(crafted("extension-areas", {unix_dir, unix_file, dos, other}));

    bases.push_back(crafted("self-extracting", {lz5, plain}, 700));

    // The static-Huffman methods behind level-0 headers, and every later header form.
    Bytes sh_text = words(9000, 5);
    std::vector<MemberPlan> sh_members;
    for (const char* method : {"-lh4-", "-lh5-", "-lh6-", "-lh7-"}) {
        // method[3] is the digit of the method name, so "-lh5-" gives the member name "sh5.txt".
        sh_members.push_back(member_of(method, std::string("sh") + method[3] + ".txt", sh_text, lh_write(method, sh_text)));
    }
    bases.push_back(crafted("static-huffman", sh_members));
    bases.push_back(crafted_levels("levels", level_members(sh_text)));
    // A member of the program's own making behind a program prefix, when there is one.
    if (!bases.empty() && bases.front().label == "mixed") {
        // sfx owns a full copy of the first archive's bytes before it is added. The offsets have
        // to be parsed again from 1500, since those of the bare archive no longer fit behind the
        // prefix.
        BaseArchive sfx{"self-extracting-made", "arc.exe", sfx_prefix(1500), {}};
        sfx.bytes.insert(sfx.bytes.end(), bases.front().bytes.begin(), bases.front().bytes.end());
        sfx.layout = parse_layout(sfx.bytes, 1500);
        bases.push_back(sfx);
    }
    return bases;
}

// ---------------------------------------------------------------------------------------
// Damage.

struct Variant {
    std::string label;         // base and damage, enough to rebuild it from the seed
    std::string file_name;
    Bytes bytes;
    int complete_members = -1; // truncated at a header boundary: members still whole
    bool invalid_header = false; // cut inside a header: "Invalid header"
};

// A member that claims gigabytes is decoded to its full size, which takes a long time
// under the sanitizers. Random damage can make such claims; the headers that the
// program will read get their original sizes cut below this limit (a damaged one is
// also kept damaged: the checksum is recomputed only where it was right).
const int32_t ORIGINAL_SIZE_LIMIT = 6 << 20;

// Walks the headers the way a sequential reader would, from start to the end marker or to the
// first header that cannot be followed. It changes a in place and tolerates a start behind the end
// of a shortened archive.
void limit_original_sizes(Bytes& a, size_t start) {
    size_t at = start;
    while (at < a.size() && a[at] != 0) {
        size_t h = a[at];
        // Guards the reads below: with h at least 20 and the whole header present, the fields up
        // to offset 14 are inside the archive.
        if (h < 20 || at + 2 + h > a.size()) break;
        unsigned sum = 0;
        for (size_t i = at + 2; i < at + 2 + h; ++i) sum += a[i];
        // Must be decided before the size is changed, because afterwards the old checksum no
        // longer fits either way.
        bool sound = (uint8_t)sum == a[at + 1];
        int32_t original = (int32_t)get_le(a, at + 11, 4);
        // The comparison is signed, so sizes with the top bit set count as negative and stay as
        // they are; a variant with original size -1 keeps it.
        if (original > ORIGINAL_SIZE_LIMIT) {
            // The remainder is always below the limit: INT32_MAX becomes 2147483647 % 6291456 =
            // 2097151.
            put_le(a, at + 11, (uint32_t)original % (uint32_t)ORIGINAL_SIZE_LIMIT, 4);
            if (sound) fix_checksum(a, at);
        }
        int32_t packed = (int32_t)get_le(a, at + 7, 4);
        // A negative packed size would move the walk backwards. Otherwise each step advances by at
        // least 22 bytes, so the loop ends.
        if (packed < 0) break;
        at += 2 + h + (size_t)packed;
    }
}

struct Mutator {
    // The whole run depends on this one sequence. Adding, removing or reordering any call that
    // draws from it changes every variant that follows.
    std::mt19937 random{20260624};
    std::vector<Variant> out;

    // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, which lets callers pass "length -
    // 1" for a length of 1.
    uint32_t pick(uint32_t n) { return n == 0 ? 0 : (uint32_t)(random() % n); }

    void add(const BaseArchive& base, const std::string& what, Bytes bytes) {
        // The limit walks level-0 headers only; the later forms' decoders stop at the end of
        // their data.
        if (base.level_spans.empty()) {
            // A self-extracting archive is walked twice: from its first byte, in case the program
            // reads it from there, and from its first header. The undamaged prefix starts with a
            // 0, so the first walk stops at once unless damage has changed that byte.
            limit_original_sizes(bytes, 0);
            if (base.layout.start != 0) limit_original_sizes(bytes, base.layout.start);
        }
        // The two expectations keep their defaults, meaning no prediction. A caller that can
        // predict the outcome sets them on out.back() right after this call.
        out.push_back({base.label + ": " + what, base.file_name, std::move(bytes)});
    }

    // Members chosen for per-member damage: all of a short archive, a sample of a long one.
    std::vector<size_t> chosen_members(const BaseArchive& base) {
        std::vector<size_t> chosen;
        size_t count = base.layout.members.size();
        for (size_t i = 0; i < count; ++i) {
            // In a long archive the first three and the last two are always taken, and each other
            // member with a chance of 4 in count. With 150 members that makes about four more. The
            // conditions are tested in order, so no random number is drawn for members taken
            // anyway.
            if (count <= 8 || i < 3 || i + 2 >= count || pick(count) < 4) chosen.push_back(i);
        }
        return chosen;
    }

    // Goes through every member, not a sample, and cuts in front of it, inside its header and
    // inside its data. Cuts at a header boundary must still list cleanly; cuts inside a level-0
    // header must be called invalid; cuts in data carry no prediction.
    void truncations(const BaseArchive& base) {
        const auto& members = base.layout.members;
        for (size_t i = 0; i < members.size(); ++i) {
            const ArchiveMember& m = members[i];
            // Without its first header a self-extracting archive is read from its first
            // byte, program code and all: no prediction there.
            bool predictable = base.layout.start == 0 || i > 0;
            Bytes cut(base.bytes.begin(), base.bytes.begin() + (long)m.header_at);
            add(base, "cut before member " + std::to_string(i), cut);
            // Exactly the i members before the cut are whole. For i = 0 the file is empty, and
            // listing it must succeed with 0 members.
            if (predictable) out.back().complete_members = (int)i;
            // All three lengths stay inside the header: 1 byte, a random length from 2 up, and one
            // byte short. For a header of 33 bytes these are 1, 2 to 32, and 32.
            for (size_t keep : {(size_t)1, (size_t)2 + pick(m.data_at - m.header_at - 2), m.data_at - m.header_at - 1}) {
                Bytes inside(base.bytes.begin(), base.bytes.begin() + (long)(m.header_at + keep));
                add(base, "cut " + std::to_string(keep) + " bytes into header " + std::to_string(i), inside);
                // Only a level-0 header is read whole before it is looked at.
                out.back().invalid_header = predictable && base.level_spans.empty();
            }
            if (m.packed_size > 0) {
                // Cuts right behind the header, and then at a random place after at least one data
                // byte. A packed size of 1 makes pick(0) return 0, so the second cut then keeps
                // that byte.
                for (size_t keep : {(size_t)0, (size_t)1 + pick((uint32_t)m.packed_size - 1)}) {
                    Bytes data_cut(base.bytes.begin(), base.bytes.begin() + (long)(m.data_at + keep));
                    add(base, "cut " + std::to_string(keep) + " bytes into data " + std::to_string(i), data_cut);
                }
            }
        }
        if (base.layout.end_at != std::string::npos) {
            Bytes no_end(base.bytes.begin(), base.bytes.begin() + (long)base.layout.end_at);
            add(base, "no end marker", no_end);
            // The end of the file has to be accepted in place of the marker: all members are whole
            // and must all be listed.
            out.back().complete_members = (int)members.size();
        }
    }

    void size_fields(const BaseArchive& base) {
        for (size_t i : chosen_members(base)) {
            const ArchiveMember& m = base.layout.members[i];
            // Number of bytes from the start of the data to the end of the file; rest + 1 below is
            // thus the smallest packed size that reaches past it.
            int32_t rest = (int32_t)(base.bytes.size() - m.data_at);
            for (int32_t packed : {0, -1, -(m.header_size + 2), INT32_MIN, INT32_MAX, m.packed_size + 1, m.packed_size - 1, rest + 1,
                                   (int32_t)(m.packed_size + 1 + pick(1 << 20))}) {
                // Each size is tried with a right checksum, so that it gets past that check, and
                // in about one case out of three also with the old one. For -(header_size + 2) the
                // next header would be computed as the same one: with a header size of 31, 2 + 31
                // - 33 = 0, an endless loop for a reader that does not check.
                for (bool fixed : {true, false}) {
                    if (!fixed && pick(3) != 0) continue;
                    Bytes b = base.bytes;
                    put_le(b, m.header_at + 7, (uint32_t)packed, 4);
                    if (fixed) fix_checksum(b, m.header_at);
                    add(base, "packed size " + std::to_string(packed) + " in member " + std::to_string(i) + (fixed ? "" : ", checksum stale"), b);
                }
            }
            // The label names the value asked for. add() may reduce it afterwards when it lies
            // above ORIGINAL_SIZE_LIMIT; negative values pass through unchanged.
            int32_t original = (int32_t)get_le(base.bytes, m.header_at + 11, 4);
            for (int32_t changed : {0, -1, INT32_MIN, original + 1, original - 1, original * 2 + 17,
                                    (int32_t)(original + pick(3 << 20)), (int32_t)(pick(4 << 20))}) {
                Bytes b = base.bytes;
                put_le(b, m.header_at + 11, (uint32_t)changed, 4);
                fix_checksum(b, m.header_at);
                add(base, "original size " + std::to_string(changed) + " in member " + std::to_string(i), b);
            }
        }
    }

    void header_fields(const BaseArchive& base) {
        // The last entry is five zero bytes, an empty string to C. That is why the method is
        // copied by length with memcpy and the label tests method[0].
        static const char* METHODS[] = {"-lh0-", "-lh1-", "-lz4-", "-lz5-", "-lh5-", "-lzs-", "\0\0\0\0\0"};
        for (size_t i : chosen_members(base)) {
            const ArchiveMember& m = base.layout.members[i];
            std::string at = " in member " + std::to_string(i);
            // Name lengths that reach past the header, and the shapes around the accepted ones.
            for (int n : {255, m.header_size, m.header_size - 19, m.header_size - 21, m.header_size - 23, (int)m.name.size() + 1,
                          (int)m.name.size() - 1, 0}) {
                // The length field is one byte, so other values cannot be stored. The name starts
                // at offset 22 and the header ends at header_size + 2, which leaves header_size -
                // 20 - n bytes behind the name: n = header_size - 19 runs one byte over, - 21
                // leaves one byte and - 23 leaves three.
                if (n < 0 || n > 255) continue;
                Bytes b = base.bytes;
                b[m.header_at + 21] = (uint8_t)n;
                fix_checksum(b, m.header_at);
                add(base, "name length " + std::to_string(n) + at, b);
            }
            // Header sizes that disagree with the bytes that follow.
            for (int h : {1, 19, 20, 21, m.header_size - 1, m.header_size + 1, m.header_size + 2, 255}) {
                if (h < 1 || h > 255) continue;
                Bytes b = base.bytes;
                // Set before fix_checksum(), which sums as many bytes as this field says. The
                // header is then consistent in itself, but the data no longer starts where the
                // packed bytes lie.
                b[m.header_at] = (uint8_t)h;
                fix_checksum(b, m.header_at);
                add(base, "header size " + std::to_string(h) + at, b);
            }
            for (const char* method : METHODS) {
                Bytes b = base.bytes;
                // The packed bytes are not touched, so a decoder gets data written for a different
                // method.
                std::memcpy(&b[m.header_at + 2], method, 5);
                fix_checksum(b, m.header_at);
                add(base, std::string("method ") + (method[0] ? method : "zeros") + at, b);
            }
            {
                Bytes b = base.bytes;
                // XOR with a value other than 0 always changes the byte, so the checksum is
                // certain to be wrong, and it is left so.
                b[m.header_at + 1] ^= 0x5A;
                add(base, "checksum wrong" + at, b);
            }
            // The test goes by room, not by the system type: with a name of n bytes the time lies
            // at 26 + n and the mode at 30 + n, and a difference of 34 means the header reaches to
            // 36 + n.
            if (m.header_size - (int)m.name.size() >= 34) {  // a 'U' area: odd modes and times
                // In Unix terms these are a directory without permissions, no file type at all, a
                // symbolic link, a character device, and all bits set.
                for (uint16_t mode : {0x4000, 0x0000, 0xA1FF, 0x2000, 0xFFFF}) {
                    Bytes b = base.bytes;
                    put_le(b, m.header_at + 30 + (size_t)(int)m.name.size(), mode, 2);
                    fix_checksum(b, m.header_at);
                    add(base, "unix mode " + std::to_string(mode) + at, b);
                }
                // 0x7FFFFFFF is the last second of a signed 32-bit time, and 0x80000000 the first
                // value that turns negative in one.
                for (uint32_t time_value : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
                    Bytes b = base.bytes;
                    put_le(b, m.header_at + 26 + (size_t)(int)m.name.size(), time_value, 4);
                    fix_checksum(b, m.header_at);
                    add(base, "unix time " + std::to_string(time_value) + at, b);
                }
            }
            // Read as an MS-DOS stamp with the date in the high half, 0 has month 0 and day 0,
            // 0x0021 is 1 January 1980, and 0xFFBF is month 13 in the last year that fits.
            for (uint32_t stamp : {0u, 0xFFFFFFFFu, 0x00210000u, 0xFFBF0000u}) {
                Bytes b = base.bytes;
                put_le(b, m.header_at + 15, stamp, 4);
                fix_checksum(b, m.header_at);
                add(base, "stamp " + std::to_string(stamp) + at, b);
            }
        }
    }

    // The fields of level-1 and level-2 headers: the level, the sizes, the extension chain
    // (sizes too small, too large, past the header; types changed), the header CRC.
    void level_fields(const BaseArchive& base) {
        for (const LevelSpan& span : base.level_spans) {
            std::string at = " in the level-" + std::to_string(span.level) + " member at " + std::to_string(span.header_at);
            // Applies one change to a fresh copy, so damage never adds up between variants. The
            // checksum is repaired for level 1 alone: in a level-2 header the second byte belongs
            // to the total size, and fix_checksum() would overwrite it.
            auto add_changed = [&](const std::string& what, const std::function<void(Bytes&)>& change) {
                Bytes b = base.bytes;
                change(b);
                if (span.level == 1) fix_checksum(b, span.header_at);
                add(base, what + at, b);
            };
            // Offset 20 holds the level in each of these forms, so the same bytes are read by the
            // rules of another layout, or of none.
            for (uint8_t level : {0, 1, 2, 3, 0xFF}) {
                add_changed("level " + std::to_string(level), [&](Bytes& b) { b[span.header_at + 20] = level; });
            }
            uint32_t header_length = (uint32_t)(span.data_at - span.header_at);
            uint32_t first_size = get_le(base.bytes, span.first_size_at, 2);
            // A size counts the type byte and the 2-byte size that follows, so 1 and 2 are too
            // small to be real. If the first size is 0, first_size - 1 wraps around and put_le()
            // stores 0xFFFF.
            for (uint32_t size : {0u, 1u, 2u, 3u, first_size - 1, first_size + 1, header_length, 0xFFFFu}) {
                add_changed("first extension size " + std::to_string(size),
                            [&](Bytes& b) { put_le(b, span.first_size_at, size, 2); });
            }
            // Every extension of the chain: its type changed, its next size made wrong.
            for (size_t next_at = span.first_size_at, k = 0; k < 8; ++k) {
                // The chain is followed in the undamaged bytes. An extension is a type byte, its
                // content and the size of the next one, all counted in its own size: a size of 5
                // at offset 24 puts the type at 26 and the next size at 26 + 5 - 2 = 29. A size
                // below 3 ends the chain.
                uint32_t size = get_le(base.bytes, next_at, 2);
                size_t ext_at = next_at + 2;
                if (size < 3 || ext_at + size > base.bytes.size()) break;
                // The content and its length stay as they were, so the code for one type meets
                // content of a length meant for another.
                for (uint8_t type : {0x00, 0x01, 0x02, 0x41, 0x42, 0x50, 0x54, 0xFF}) {
                    add_changed("extension " + std::to_string(k) + " of type " + std::to_string(type),
                                [&](Bytes& b) { b[ext_at] = type; });
                }
                size_t following_at = ext_at + size - 2;
                // These are a size too small for any extension, one of 256 bytes, and the largest
                // the field can hold.
                for (uint32_t wrong : {1u, 0x0100u, 0xFFFFu}) {
                    add_changed("size after extension " + std::to_string(k) + " " + std::to_string(wrong),
                                [&](Bytes& b) { put_le(b, following_at, wrong, 2); });
                }
                next_at = following_at;
            }
            for (uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
                add_changed("data size " + std::to_string(value), [&](Bytes& b) { put_le(b, span.header_at + 7, value, 4); });
                // add() does not limit the original size for these archives, so a claim of
                // 0x7FFFFFFF reaches the program unchanged.
                add_changed("original size " + std::to_string(value), [&](Bytes& b) { put_le(b, span.header_at + 11, value, 4); });
            }
            if (span.level == 2) {
                // The fixed part with its first size field ends at 26, so 25 is one byte too short
                // for any level-2 header and 26 leaves no room for extensions. A total of 0 starts
                // with the byte of an end marker.
                for (uint32_t total : {0u, 25u, 26u, header_length - 1, header_length + 1, 0xFFFFu}) {
                    add_changed("total size " + std::to_string(total), [&](Bytes& b) { put_le(b, span.header_at, total, 2); });
                }
                add_changed("time 0xFFFFFFFF", [&](Bytes& b) { put_le(b, span.header_at + 15, 0xFFFFFFFFu, 4); });
            }
        }
    }

    // Random damage: flipped bytes (anywhere, in headers, in data), overwritten and
    // inserted runs of garbage, and whole files of garbage.
    void random_damage(const BaseArchive& base, int count) {
        // The "continue" statements in the cases below go on with the next round of the loop, so
        // fewer than count variants may be added.
        const auto& members = base.layout.members;
        for (int k = 0; k < count; ++k) {
            Bytes b = base.bytes;
            std::string what;
            switch (pick(6)) {
            case 0: {
                int flips = 1 + (int)pick(4);
                // The XOR value is never 0, so each flip changes its byte; the same byte may be
                // picked twice, though.
                for (int f = 0; f < flips; ++f) b[pick((uint32_t)b.size())] ^= (uint8_t)(1 + pick(255));
                what = std::to_string(flips) + " bytes flipped";
                break;
            }
            case 1: {
                if (members.empty()) continue;
                const ArchiveMember& m = members[pick((uint32_t)members.size())];
                size_t at = m.header_at + pick((uint32_t)(m.data_at - m.header_at));
                b[at] ^= (uint8_t)(1 << pick(8));
                // In about half the cases the checksum is made right again, so the damage gets
                // past that check and reaches the code that uses the fields.
                if (pick(2)) fix_checksum(b, m.header_at);
                what = "header bit flipped at " + std::to_string(at);
                break;
            }
            case 2: {
                if (members.empty()) continue;
                const ArchiveMember& m = members[pick((uint32_t)members.size())];
                if (m.packed_size <= 0) continue;
                for (int f = 0; f < 1 + (int)pick(8); ++f) b[m.data_at + pick((uint32_t)m.packed_size)] ^= (uint8_t)(1 + pick(255));
                what = "data bytes flipped in member at " + std::to_string(m.header_at);
                break;
            }
            case 3: {
                size_t at = pick((uint32_t)b.size());
                // Shortened at the end of the file, so this damage never changes the file's
                // length: 100 bytes before the end, at most 100 are overwritten.
                size_t length = std::min<size_t>(1 + pick(600), b.size() - at);
                for (size_t i = 0; i < length; ++i) b[at + i] = (uint8_t)random();
                what = "garbage over " + std::to_string(length) + " bytes at " + std::to_string(at);
                break;
            }
            case 4: {
                // The + 1 allows the position behind the last byte, where the garbage is appended.
                size_t at = pick((uint32_t)b.size() + 1);
                Bytes junk = noise(1 + pick(300), random());
                b.insert(b.begin() + (long)at, junk.begin(), junk.end());
                what = "garbage inserted at " + std::to_string(at);
                break;
            }
            default: {
                // Replaces the whole archive with 0 to 2999 bytes, so an empty file can occur;
                // just the file name is still that of the base.
                b = noise(pick(3000), random());
                // Garbage that starts like a header goes further into the reader.
                if (b.size() > 30 && pick(2)) {
                    // Gives 20 to 255, the sizes with which a level-0 header can be long enough.
                    // The size test above makes sure that the method fits at offset 2.
                    b[0] = (uint8_t)(20 + pick(236));
                    std::memcpy(&b[2], "-lh1-", 5);
                }
                what = "garbage file of " + std::to_string(b.size()) + " bytes";
                break;
            }
            }
            add(base, what, b);
        }
    }
};

// One Mutator serves all archives, so the random sequence runs on from one to the next and the
// order of the calls below is part of the result. Every variant holds a full copy of its archive.
std::vector<Variant> damaged_variants(const std::vector<BaseArchive>& bases) {
    Mutator mutator;
    for (const auto& base : bases) {
        // Added directly and not through add(), so the bytes stay exactly as made, with no size
        // limited. It is the control case: all its members must list, test and extract without a
        // fault.
        mutator.out.push_back({base.label + ": undamaged", base.file_name, base.bytes, (int)base.layout.members.size()});
        mutator.truncations(base);
        if (base.level_spans.empty()) {
            mutator.size_fields(base);
            mutator.header_fields(base);
        } else {
            mutator.level_fields(base);
        }
        mutator.random_damage(base, base.label == "large" ? 40 : 160);
    }
    return mutator.out;
}

// ---------------------------------------------------------------------------------------
// Running the commands on every variant, in parallel worker processes.

std::map<std::string, char> snapshot(const std::string& root) {
    std::map<std::string, char> entries;
    // Errors are not thrown but end the walk early; a missing root gives an empty map.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // The link test must come first, because is_directory() and is_regular_file() follow a
        // link and would report its target.
        char kind = it->is_symlink() ? 'l' : it->is_directory() ? 'd' : it->is_regular_file() ? 'f' : 'o';
        entries[fs::relative(it->path(), root).string()] = kind;
    }
    return entries;
}

// Standard error holds a line other than the notice of a directory being made.
bool problem_reported(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // rfind() with position 0 tests whether the line starts with the notice. Any other line
        // counts as a problem, an empty one included; no output at all is no problem.
        if (line.rfind("pemrix Making Directory ", 0) != 0) return true;
    }
    return false;
}

// The marks are looked for anywhere in the text, since a report can follow ordinary messages.
// "runtime error" is how the undefined-behaviour checks begin their lines.
bool sanitizer_report(const std::string& err) {
    for (const char* mark : {"runtime error", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer"}) {
        if (err.find(mark) != std::string::npos) return true;
    }
    return false;
}

// Takes the word in front of the last " file" in the output, on the same line: "  3 files" gives
// 3. Without such text, or when that word does not start with a digit, the result is -1, which
// never equals an expected count.
int listed_count(const std::string& out) {
    size_t at = out.rfind(" file");
    if (at == std::string::npos) return -1;
    size_t begin = out.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::istringstream line(out.substr(begin, at - begin));
    std::string word, last;
    while (line >> word) last = word;
    return last.empty() || !std::isdigit((unsigned char)last[0]) ? -1 : std::atoi(last.c_str());
}

const int RUN_TIMEOUT = 60;

RunResult run_command(const std::vector<std::string>& args, const std::string& dir) {
    RunOptions options{dir};
    // Leak checks are off, and a found error ends the program with an exit code and not with an
    // abort; check_variant() then recognizes the report by its text. Programs built without
    // sanitizers ignore both variables.
    options.env = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "UBSAN_OPTIONS=print_stacktrace=1"};
    options.timeout_seconds = RUN_TIMEOUT;
    return run_pemrix(args, options);
}

// Runs l, v and t (and x when extract is set) on one variant in work/run; returns the
// faults found (empty when none).
std::string check_variant(const Variant& v, const std::string& work, bool extract) {
    // The commands run one level below work, and snapshots are taken of work. A file that escapes
    // through ".." by one level is therefore seen.
    std::string run_dir = work + "/run";
    std::error_code ignored;
    fs::remove_all(run_dir, ignored);
    fs::create_directories(run_dir);
    write_file(run_dir + "/" + v.file_name, v.bytes);
    // Taken once, with the archive already in place, and used for all commands. What one command
    // leaves behind is still new when the next is judged.
    const auto before = snapshot(work);
    std::ostringstream faults;
    // The order is needed: the listing commands may write nothing, so they must run before t and
    // xf, whose directories stay in place.
    std::vector<const char*> commands = {"l", "v", "t"};
    if (extract) commands.push_back("xf");
    for (const char* command : commands) {
        RunResult r = run_command({command, v.file_name}, run_dir);
        std::string where = std::string("'") + command + "': ";
        // 137 is 128 + 9, the usual code for a process ended by SIGKILL. The chain reports at most
        // one fault about the exit code; its last arm catches a code of 0 with a problem reported,
        // and a code other than 0 with nothing reported.
        if (r.exit_code == 137) faults << where << "did not end within " << RUN_TIMEOUT << " s; ";
        else if (r.exit_code < 0 || r.exit_code > 2) faults << where << "exit code " << r.exit_code << "; ";
        else if ((r.exit_code == 0) == problem_reported(r.err))
            faults << where << "exit code " << r.exit_code << " after: " << r.err.substr(0, 300) << "; ";
        if (sanitizer_report(r.err)) faults << where << "sanitizer report: " << r.err.substr(0, 1500) << "; ";
        if (read_file(run_dir + "/" + v.file_name) != v.bytes) faults << where << "the archive changed; ";
        auto after = snapshot(work);
        for (const auto& [path, kind] : after) {
            if (before.count(path)) continue;
            // Test makes the directories of directory members, extraction files as well, and
            // both only below their own directory.
            bool below = path.rfind("run/", 0) == 0;
            // Symbolic links are refused even for extraction, since a later member could be
            // written through one to a place outside.
            bool allowed = below && ((command[0] == 't' && kind == 'd') || (command[0] == 'x' && kind != 'l'));
            if (!allowed) faults << where << "wrote " << kind << " " << path << "; ";
        }
        for (const auto& [path, kind] : before) {
            if (!after.count(path)) faults << where << "removed " << path << "; ";
        }
        bool listing = command[0] == 'l' || command[0] == 'v';
        // Exit code 0 alone is not enough: the number of members listed must match too, or a
        // reader that stops early without a word would pass.
        if (v.complete_members >= 0 && listing) {
            if (r.exit_code != 0) faults << where << "exit code " << r.exit_code << " for an archive of whole members; ";
            else if (listed_count(r.out) != v.complete_members)
                faults << where << "listed " << listed_count(r.out) << " members, not " << v.complete_members << "; ";
        }
        // Test and extraction of whole members must succeed as well. The message is searched for
        // separately, so a CRC failure counts even if the exit code were 0.
        if (v.complete_members >= 0 && !listing && (r.exit_code != 0 || r.err.find("CRC failed") != std::string::npos))
            faults << where << "whole members failed: " << r.err.substr(0, 300) << "; ";
        if (v.invalid_header && listing &&
            (r.exit_code != 1 || r.err.find("Invalid header (Moxlo file ?)") == std::string::npos))
            faults << where << "a cut header was not reported as invalid (exit " << r.exit_code << "); ";
    }
    return faults.str();
}

// Runs the variants in forked workers; returns one line per faulty variant.
std::vector<std::string> check_all(const std::vector<Variant>& variants, const std::string& root, int workers,
                                   const std::string& keep_dir) {
    // Worker w takes the variants w, w + workers and so on, and sends its report through a pipe of
    // its own. The forked child has the variants in its copy of the memory, so nothing needs to be
    // passed to it.
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (::pipe(fds) != 0) return {"pipe failed"};
        pid_t child = ::fork();
        // The child must leave through _exit() at the end of this block. Otherwise it would go on
        // with the parent's loop and test, and run the parent's exit handlers a second time.
        if (child == 0) {
            ::close(fds[0]);
            std::string work = root + "/worker" + std::to_string(w);
            fs::create_directories(work);
            std::string report;
            for (size_t i = (size_t)w; i < variants.size(); i += (size_t)workers) {
                // Based on the index in the whole list, not on the worker's count. With two
                // workers both get their share of extractions: 0, 6, 12 for one and 3, 9, 15 for
                // the other.
                std::string faults = check_variant(variants[i], work, i % 3 == 0);
                if (faults.empty()) continue;
                // The parent splits the report at line ends, so a fault text with several lines
                // has to become a single one.
                std::replace(faults.begin(), faults.end(), '\n', '|');
                report += "variant " + std::to_string(i) + " (" + variants[i].label + "): " + faults + "\n";
                if (!keep_dir.empty()) write_file(keep_dir + "/variant-" + std::to_string(i) + "-" + variants[i].file_name, variants[i].bytes);
            }
            // A write to a pipe may take just a part of the bytes, so the rest is sent in further
            // rounds.
            size_t done = 0;
            while (done < report.size()) {
                ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
                if (n <= 0) break;
                done += (size_t)n;
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        children.push_back(child);
        pipes.push_back(fds[0]);
    }
    std::vector<std::string> lines;
    // Each pipe is read to its end before its child is waited for. The other way round, a child
    // with a report larger than the pipe holds would block in write() while the parent waits for
    // it forever. The end is seen because the parent has closed its own write end.
    for (size_t w = 0; w < children.size(); ++w) {
        std::string report;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipes[w], buffer, sizeof buffer)) > 0) report.append(buffer, (size_t)n);
        ::close(pipes[w]);
        int status = 0;
        ::waitpid(children[w], &status, 0);
        // Covers a worker that crashed or threw. Whatever it had written before is still added
        // below.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("worker " + std::to_string(w) + " did not finish");
        std::istringstream in(report);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    return lines;
}

// One case per share of a base archive's variants, so that the runs spread over the test
// processes. Every case damages all base archives with the one seeded sequence (cheap) and
// runs its share of the variants (the costly part): the variants do not depend on the split.
struct Share {
    const char* label;
    int part;   // the variants whose index among the base's is part modulo parts
    int parts;
};

class MutationTest : public testing::TestWithParam<Share> {};

// Builds every base archive and all variants, then keeps those of its own label and share. The
// full work is repeated in each case because the random sequence runs through all archives;
// leaving one out would change the variants of the others.
TEST_P(MutationTest, DamagedArchivesEndCleanlyAndWriteOnlyWhereAllowed) {
    const std::string label = GetParam().label;
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<BaseArchive> bases = base_archives(dir);
    std::set<std::string> labels;
    for (const auto& b : bases) labels.insert(b.label);
    ASSERT_TRUE(labels.count(label)) << "no '" << label << "' archive (the program's \"a\" did not make it)";
    // An archive whose layout could not be read would get no damage aimed at its members, and the
    // test would pass while checking little.
    for (const auto& b : bases) ASSERT_FALSE(b.layout.members.empty()) << b.label << " has no members";
    std::vector<Variant> variants;
    int index = 0;
    for (Variant& v : damaged_variants(bases)) {
        // The ": " is part of the comparison, so "self-extracting" does not also take the variants
        // of "self-extracting-made".
        if (v.label.compare(0, label.size() + 2, label + ": ") != 0) continue;
        // The index counts every variant of this label, taken or not. With 3 parts, part 1 gets
        // the variants 1, 4, 7 and so on.
        if (index++ % GetParam().parts == GetParam().part) variants.push_back(std::move(v));
    }
    // When this variable names a directory, the bytes of every faulty variant are written there;
    // unset, nothing is kept.
    const char* keep = std::getenv("PEMRIX_MUTATION_KEEP");
    std::vector<std::string> faults = check_all(variants, dir / "work", 2, keep ? keep : "");
    size_t shown = 0;
    for (const auto& fault : faults) {
        // Limits the output to 40 messages; the expectation below still gives the full number.
        if (++shown > 40) break;
        ADD_FAILURE() << fault;
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << variants.size() << " variants misbehaved";
    std::printf("[ mutation ] %zu variants of the %s archive checked\n", variants.size(), label.c_str());
}

// The shares are small enough that each ends well inside its time limit while the rest of the
// suite runs beside it.
static std::vector<Share> shares() {
    // The labels must match those given in base_archives(). An archive without an entry here is
    // damaged but never run, and an entry without an archive fails its test.
    const std::pair<const char*, int> bases[] = {
        {"mixed", 2},  {"text-mode", 1},       {"many-small", 6},           {"large", 1},           {"stored", 1},
        {"extension-areas", 1}, {"self-extracting", 1}, {"self-extracting-made", 2}, {"static-huffman", 2}, {"levels", 3},
    };
    std::vector<Share> all;
    for (const auto& [label, parts] : bases) {
        for (int part = 0; part < parts; ++part) all.push_back(Share{label, part, parts});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Bases, MutationTest, testing::ValuesIn(shares()),
                         [](const testing::TestParamInfo<Share>& info) {
                             // Test names may contain letters, digits and underscores, so the
                             // hyphens have to go. Shares are numbered from 1: "many-small"
                             // becomes manysmall1 to manysmall6, while a label with one share gets
                             // no number.
                             std::string name = info.param.label;
                             std::erase(name, '-');
                             if (info.param.parts > 1) name += std::to_string(info.param.part + 1);
                             return name;
                         });

// Member names that point outside the extraction directory, or at the archive itself:
// extraction and test write nothing outside their directory and leave the archive whole.
TEST(HostileNames, StayInsideTheExtractionDirectory) {
    ScratchDir dir;
    // The run directory lies one level down, so "../outside" ends up in work, where the snapshot
    // sees it. The absolute name points to the same place.
    std::string work = dir / "work";
    std::string run_dir = work + "/run";
    fs::create_directories(run_dir);
    Bytes text = repeated_lines("hostile", 300);
    std::string absolute = work + "/outside";
    struct Named {
        std::string name;
        bool directory;
    };
    const std::vector<Named> names = {
        {"../outside/f.txt", false},       {"..\\outside\\f.txt", false},   {absolute + "/f.txt", false},
        {"sub/../../outside/f.txt", false}, {"c:..\\outside\\f.txt", false}, {"sub\\..\\..\\outside\\g", false},
        {"../outside/d/", true},           {absolute + "/d/", true},           {"..", false},
        {"/", true},                        {"arc.lzh", false},                 {"./arc.lzh", false},
    };
    // The harmless member comes first. It shows that extraction did work and that the hostile
    // names were not avoided by refusing the whole archive.
    std::vector<MemberPlan> members = {stored_member("ok.txt", to_string(text))};
    for (const auto& n : names) {
        MemberPlan m = stored_member(n.name, to_string(text));
        if (n.directory) {
            m.data.clear();
            m.crc = 0;
            // The system type and the mode 0x41ED, 040755 in octal, make this member a directory
            // by its Unix fields as well.
            m.system_type = 'U';
            m.extension = unix_extension(645000000, 0x41ED);
        }
        members.push_back(m);
    }
    Bytes archive = archive_bytes(members);
    for (const char* command : {"t", "x", "e", "xf"}) {
        // Every command starts with an empty run directory and a fresh archive. The rest of work
        // is not cleared, so a file that got out would be reported for the following commands too.
        fs::remove_all(run_dir);
        fs::create_directories(run_dir);
        write_file(run_dir + "/arc.lzh", archive);
        RunOptions options{run_dir};
        options.env = {"ASAN_OPTIONS=detect_leaks=0"};
        RunResult r = run_pemrix({command, "arc.lzh"}, options);
        EXPECT_TRUE(r.exit_code >= 0 && r.exit_code <= 2) << command << ": exit " << r.exit_code;
        // The two sides must differ: success with no problem reported, or failure with one.
        EXPECT_NE(r.exit_code == 0, problem_reported(r.err)) << command << ": exit " << r.exit_code << ": " << r.err;
        EXPECT_FALSE(sanitizer_report(r.err)) << command << ": " << r.err;
        EXPECT_EQ(read_file(run_dir + "/arc.lzh"), archive) << command << " changed the archive";
        for (const auto& [path, kind] : snapshot(work)) {
            EXPECT_TRUE(path == "run" || path.rfind("run/", 0) == 0) << command << " wrote " << path;
        }
        // The test command writes no files, so the content is compared after the extracting
        // commands.
        if (command[0] != 't') {
            EXPECT_EQ(read_file(run_dir + "/ok.txt"), text) << command << " skipped the harmless member";
        }
    }
}

}  // namespace
