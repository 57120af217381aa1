// Writes the seed inputs of the fuzz targets into DIR/<target>/: crafted archives of
// every header shape, member data made by the program's own encoder, and a few files.
// Usage: fuzz_make_seeds DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "level_headers.h"
#include "static_huffman_writer.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "lz5_fixture.h"
#include "static_huffman_writer.h"
#include "test_data.h"

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

// Set once in main, before the first write_seed.
static std::string seed_root;

// The target's directory must exist, since fopen creates none. Empty bytes are fine: fwrite
// returns 0, which equals the size, and an empty file results. A failure ends the whole program
// with status 1.
static void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::string path = seed_root + "/" + target + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(out);
}

static Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The "-lh1-" data that freeze_member makes of data.
static Bytes frozen(const Bytes& data, bool text_mode, int32_t* original) {
    reset_settings();
    settings_for_parsing().quiet = 1;
    settings_for_parsing().text_mode = text_mode ? 1 : 0;
    FILE* source = fmemopen(const_cast<uint8_t*>(data.data()), data.size(), "rb");
    char* packed_bytes = nullptr;
    size_t packed_length = 0;
    FILE* packed_out = open_memstream(&packed_bytes, &packed_length);
    int32_t packed = 0;
    freeze_member(source, packed_out, (int32_t)data.size(), original, &packed, "seed");
    std::fclose(source);
    std::fclose(packed_out);
    Bytes out(packed_bytes, packed_bytes + packed_length);
    std::free(packed_bytes);
    return out;
}

// Builds the four-byte head that the decoder bodies take apart again: flags, then the size in
// little-endian order. A size of 5000 is 0x1388 and gives 88 13 00.
static Bytes decoder_input(int flags, int32_t size, const Bytes& data) {
    Bytes out = {(uint8_t)flags, (uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The CRC is taken over data as passed. A caller that passes compressed data has to replace crc
// and set original_size afterwards, because both describe the uncompressed content.
static MemberPlan stored(const std::string& method, const std::string& name, const Bytes& data) {
    MemberPlan m;
    m.method = method;
    m.name = name;
    m.data = data;
    m.crc = crc16(data);
    return m;
}

static void archive_seeds() {
    Bytes text = words(600);
    MemberPlan plain = stored("-lh0-", "dir\\plain.txt", text);
    MemberPlan no_crc = stored("-lz4-", "NOCRC.TXT", text);
    no_crc.with_crc = false;
    MemberPlan unix_file = stored("-lh0-", "u/File", text);
    unix_file.system_type = 'U';
    unix_file.extension = unix_extension(645000000, 0x81A4, 1000, 100);
    MemberPlan unix_dir = stored("-lh0-", "u/", {});
    unix_dir.system_type = 'U';
    unix_dir.extension = unix_extension(645000000, 0x41ED);
    MemberPlan dos = stored("-lh0-", "DOS.TXT", text);
    dos.system_type = 'M';
    MemberPlan mac = stored("-lh0-", "a:b/c", text);
    mac.system_type = 'm';
    MemberPlan other = stored("-lh0-", "Other", text);
    other.system_type = '2';
    other.extension = Bytes(5, 0x33);
    MemberPlan bad_sum = stored("-lh0-", "bad.sum", text);
    bad_sum.checksum_delta = 1;
    int32_t original = 0;
    MemberPlan packed = stored("-lh1-", "packed.txt", frozen(text, false, &original));
    packed.original_size = original;
    packed.crc = crc16(text);

    write_seed("archive_walk", "empty", {});
    write_seed("archive_walk", "end_marker_only", {0});
    // The member with the wrong checksum goes last, so the two before it are walked whatever the
    // reader does with the damage.
    write_seed("archive_walk", "stored_shapes", archive_bytes({plain, no_crc, bad_sum}));
    write_seed("archive_walk", "extension_areas", archive_bytes({unix_dir, unix_file, dos, mac, other}));
    // Without the end marker the file stops right after the member data, so the walk has to end on
    // the end of the file.
    write_seed("archive_walk", "packed_no_end_marker", archive_bytes({packed}, false));
    // 300 filler bytes stand before the first header: the pass from the first byte meets the
    // filler, and the pass behind a prefix has to find the header at offset 300.
    Bytes sfx(300, 0x90);
    Bytes body = archive_bytes({packed, plain});
    sfx.insert(sfx.end(), body.begin(), body.end());
    write_seed("archive_walk", "self_extracting", sfx);
}

static Bytes level_archive(const std::vector<LevelMemberPlan>& members, bool end_marker = true) {
    Bytes out;
    for (const LevelMemberPlan& m : members) {
        Bytes b = level_member_bytes(m);
        out.insert(out.end(), b.begin(), b.end());
    }
    // The end marker is a single zero byte where the next header would start.
    if (end_marker) out.push_back(0);
    return out;
}

static LevelMemberPlan level_member(int level, const char* method, const std::string& name, const Bytes& text) {
    LevelMemberPlan m = level_stored_member(level, name, "");
    m.method = method;
    // A "-lhd-" member gets no data, and its callers pass empty text so that size and CRC agree
    // with that. For the other methods size and CRC below are those of the text, not of the packed
    // bytes.
    if (std::string(method) != "-lhd-") m.data = std::string(method) == "-lh0-" ? text : lh_write(method, text);
    m.original_size = (int64_t)text.size();
    m.crc = crc16(text);
    return m;
}

// Archives of level-1 and level-2 headers with every extension the reader knows, members of
// every static-Huffman method, and the damaged chains that end a walk.
static void level_seeds() {
    Bytes text = words(700);
    std::vector<MemberPlan> methods;
    for (const char* method : {"-lh4-", "-lh5-", "-lh6-", "-lh7-"}) {
        // method[3] is the digit, so "-lh5-" gives a member named "m5".
        MemberPlan m = stored(method, std::string("m") + method[3], lh_write(method, text));
        m.original_size = (int32_t)text.size();
        m.crc = crc16(text);
        methods.push_back(m);
    }
    write_seed("archive_walk", "static_huffman_methods", archive_bytes(methods));

    LevelMemberPlan base_name = level_member(1, "-lh0-", "", text);
    base_name.base_name = "Dir\\Base.TXT";
    base_name.header_crc = false;
    LevelMemberPlan one = level_member(1, "-lh5-", "named.txt", text);
    one.base_name = "ignored";
    // The byte 0xFF ends each directory part, so this is the path of two inside one.
    one.directory = "one\xFF" "two\xFF";
    one.extensions = {mode_extension(0x81ED), owner_extension(100, 1000), windows_times_extension(978307200)};
    LevelMemberPlan directory = level_member(1, "-lhd-", "", {});
    directory.base_name = "adir";
    write_seed("archive_walk", "level1_extensions", level_archive({base_name, one, directory}));

    LevelMemberPlan seven = level_member(2, "-lh7-", "seven.bin", text);
    seven.directory = "tree\xFF";
    seven.extensions = {unix_time_extension(978307200), attribute_extension(0x21), {0x3F, {'c'}}, {0x7E, {1, 2}}};
    // With a 5-byte header CRC extension, the 222 + 3 bytes of the name extension bring a level-2
    // header to 26 + 225 + 5 = 256 bytes. The low byte of that length is 0 and comes first in the
    // header, where it would look like the end marker.
    LevelMemberPlan padded = level_member(2, "-lh6-", std::string(222, 'p'), text);
    // The second byte of this Shift-JIS character is 0x5C, the backslash, so code that looks at
    // single bytes would take it for a path separator.
    LevelMemberPlan sjis = level_member(2, "-lh4-", "\x95\x5C.txt", text);
    LevelMemberPlan sized = level_member(2, "-lh0-", "sized", text);
    // 3ull << 30 is 3221225472, more than a signed 32-bit size can hold.
    sized.extensions = {sizes_extension(text.size(), 3ull << 30)};
    LevelMemberPlan tree = level_member(2, "-lhd-", "", {});
    tree.directory = "tree\xFF";
    write_seed("archive_walk", "level2_extensions", level_archive({tree, seven, padded, sjis, sized}));

    LevelMemberPlan wrong_crc = level_member(2, "-lh0-", "crc", text);
    wrong_crc.header_crc_delta = 1;
    Bytes cut = level_archive({wrong_crc, level_member(2, "-lh5-", "cut", text)});
    // The first member's length is the offset of the second. Byte 24 of a level-2 header is the
    // low byte of its first extension length, which becomes 240.
    cut[level_member_bytes(wrong_crc).size() + 24] = 0xF0;  // the second chain runs past its header
    write_seed("archive_walk", "level2_damaged_chain", cut);
    LevelMemberPlan short_skip = level_member(1, "-lh0-", "short", text);
    // A level-1 skip size counts extensions and data together. Taking off the data size and 4 more
    // leaves 4 bytes less than the extensions alone need.
    short_skip.skip_delta = -(int32_t)text.size() - 4;
    write_seed("archive_walk", "level1_skip_below_extensions", level_archive({short_skip}, false));
}

static void decoder_seeds() {
    struct Sample {
        const char* name;
        Bytes data;
    };
    std::vector<Sample> samples = {{"abc", text_bytes("abc")},
                                   {"runs", Bytes(100, 'a')},
                                   {"spaces", text_bytes("   abc")},
                                   {"words", words(9000)},
                                   {"noise", noise(1500, 1)},
                                   // More symbols than the model takes before its first rebuild.
                                   {"noise_rebuild", noise(40000, 2)},
                                   {"words_rebuild", words(120000)}};
    // Each sample feeds three targets: the decoder gets the packed form behind a head, the two
    // encoder targets get the plain bytes.
    for (const auto& s : samples) {
        int32_t original = 0;
        Bytes packed = frozen(s.data, false, &original);
        write_seed("lh1_decoder", s.name, decoder_input(0, original, packed));
        write_seed("round_trip", s.name, s.data);
        write_seed("encoder_reference", s.name, s.data);
    }
    int32_t original = 0;
    Bytes packed = frozen(words(3000), true, &original);
    // Flag 1 turns text mode on for decoding too, and original is the size freeze_member reported,
    // with the added CRs.
    write_seed("lh1_decoder", "words_text_mode", decoder_input(1, original, packed));
    // The head still asks for 5000 bytes while only the first 40 packed bytes follow, which leads
    // to the path where the data runs out.
    write_seed("lh1_decoder", "cut_short", decoder_input(0, 5000, Bytes(packed.begin(), packed.begin() + 40)));

    // The flag byte 0xFF marks eight literals. The string is split because the hex escape would
    // otherwise take in the letters a to f as further digits.
    write_seed("lz5_decoder", "literals", decoder_input(0, 8, text_bytes("\xff" "abcdefgh")));
    // Flag byte 0 announces matches. The low nibble of the last byte plus 3 is the length, here 3,
    // and the high nibble is the top of the ring position, here 0xD00.
    write_seed("lz5_decoder", "ascending_run", decoder_input(0, 3, {0x00, 0x00, 0xD0}));
    write_seed("lz5_decoder", "descending_run", decoder_input(0, 3, {0x00, 0x00, 0xE0}));
    // 0xEE 0xFF is position 0xFEE with length 15 + 3 = 18, the longest LZ5 match, which fills the
    // size in the head exactly.
    write_seed("lz5_decoder", "write_position", decoder_input(0, 18, {0x00, 0xEE, 0xFF}));
    write_seed("lz5_decoder", "mixed_text_mode",
               decoder_input(1, 40, {0x55, 'a', 0xEE, 0xF3, '\r', 0x00, 0xD2, '\n', 0xEF, 0xF0, 0x1A, 0x10, 0x0F}));
    // Longer streams from the test encoder: copies of every kind (overlapping, wrapping the
    // ring, from the initial content, at the write position) over many flag groups.
    Bytes long_words = words(16000, 5);
    write_seed("lz5_decoder", "encoded_words",
               decoder_input(0, (int32_t)long_words.size(), lz5_fixture::lz5_encode(long_words, 1)));
    Bytes long_text = line_end_text(12000, 6);
    write_seed("lz5_decoder", "encoded_line_ends_text_mode",
               decoder_input(1, (int32_t)long_text.size(), lz5_fixture::lz5_encode(long_text, 2)));
    Bytes long_noise = noise(6000, 7, 16);
    write_seed("lz5_decoder", "encoded_small_alphabet",
               decoder_input(0, (int32_t)long_noise.size(), lz5_fixture::lz5_encode(long_noise, 3)));
}

// Streams of each static-Huffman method from the tests' writer: one block and many, literal
// and match codes of one symbol, text mode, matches of every distance class up to the
// window's farthest (into the initial spaces, so the seed stays small), a cut stream.
static void static_huffman_seeds() {
    // The index picks the method here and also goes into the low two bits of the flag byte, so
    // LH_METHODS must keep the order of the method table in the fuzz body.
    for (int index = 0; index < 4; ++index) {
        const LhMethod& method = LH_METHODS[index];
        const std::string prefix = std::string(method.id).substr(1, 3) + "_";
        auto seed = [&](const std::string& name, int flags, size_t original, const Bytes& packed) {
            // flags must leave bits 0 and 1 clear for the index: 4 for text mode with index 2
            // gives 6.
            write_seed("static_huffman_decoder", prefix + name, decoder_input(index | flags, (int32_t)original, packed));
        };
        LhWriterOptions small_blocks;
        small_blocks.block_symbols = 200;
        LhWriterOptions literals;
        literals.find_matches = false;
        Bytes text = words(12000, 8);
        seed("words", 0, text.size(), lh_write(method.id, text));
        Bytes blocks = words(6000, 9);
        seed("small_blocks", 0, blocks.size(), lh_write(method.id, blocks, small_blocks));
        Bytes mixed = noise(1500, 10);
        seed("noise_literals", 0, mixed.size(), lh_write(method.id, mixed, literals));
        seed("one_symbol", 0, 500, lh_write(method.id, Bytes(500, 'q'), literals));
        seed("runs", 0, 3000, lh_write(method.id, Bytes(3000, 'a')));
        Bytes line_ends = line_end_text(5000, 11);
        seed("line_ends_text_mode", 4, line_ends.size(), lh_write(method.id, line_ends));
        std::vector<LhToken> tokens;
        for (int i = 0; i < 30; ++i) tokens.push_back({0, (uint8_t)('a' + i % 26), 0});
        const uint32_t window = 1u << method.window_bits;
        // The offsets run 0, 1, 3, 7 and so on, each one below a power of two, and the last is
        // window - 1. With 13 window bits that makes 14 matches, ending at 8191.
        for (uint32_t offset = 0; offset < window; offset = offset * 2 + 1) tokens.push_back({5, 0, offset});
        tokens.push_back({256, 0, window - 1});
        // The size has to come from the expanded tokens: with 13 window bits 30 literals, 14
        // matches of 5 and one of 256 make 356 bytes.
        seed("distances", 0, lh_expand(method, tokens).size(), lh_code_tokens(method, tokens));
        Bytes cut = lh_write(method.id, text);
        // Only the stream is cut to a third; the head below keeps the full text size.
        cut.resize(cut.size() / 3);
        seed("cut_short", 0, text.size(), cut);
    }
}

// Files for the encoder under each method, effort and flag: text, runs, noise, line ends.
static void static_huffman_encoder_seeds() {
    struct Sample {
        const char* name;
        int flags;
        int effort_byte;
        Bytes data;
    };
    const Sample samples[] = {
        {"words_lh5_fast", 1, 0, words(9000, 12)},
        {"words_lh7_best", 3, 8, words(15000, 13)},
        {"runs_lh6_default", 2, 5, Bytes(5000, 'a')},
        {"noise_lh7_two_threads", 3 | 8, 5, noise(3000, 14)},
        {"line_ends_lh4_text_mode", 0 | 4, 2, line_end_text(6000, 15)},
        {"one_byte_lh5", 1, 8, text_bytes("x")},
    };
    for (const Sample& s : samples) {
        Bytes input = {(uint8_t)s.flags, (uint8_t)s.effort_byte};
        input.insert(input.end(), s.data.begin(), s.data.end());
        write_seed("static_huffman_encoder", s.name, input);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    seed_root = argv[1];
    for (const char* target : {"archive_walk", "lh1_decoder", "lz5_decoder", "static_huffman_decoder", "round_trip",
                               "encoder_reference", "static_huffman_encoder"}) {
        std::filesystem::create_directories(seed_root + "/" + target);
    }
    archive_seeds();
    level_seeds();
    decoder_seeds();
    static_huffman_seeds();
    static_huffman_encoder_seeds();
    return 0;
}
