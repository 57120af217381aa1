/*
 * Decodes blocks of Huffman-coded literals and matches, one bit at a time, into a growing output
 * that also serves as the window. Each block starts with a count of items and three codes: the
 * first decodes the lengths of the second, which yields literals and match lengths, and the third
 * yields match positions. The helpers share one Reading, which holds the bit position and the
 * reports. A call of damaged sets failed, which callers must test before they use a result; unsafe
 * only notes a broken writer's rule and lets decoding go on.
 */
#include "plain_static_huffman.h"

#include <map>

namespace testing_support {

namespace {

// 256 literals and the match lengths 3 to 256, which are the symbols 256 to 509.
constexpr int NC = 510;
constexpr int CBIT = 9;
// Three symbols for runs of zeros, then 3 to 18 for the lengths 1 to 16.
constexpr int NT = 19;
constexpr int TBIT = 5;

struct Bits {
    const Bytes& data;
    uint64_t at = 0;  // bits taken
    // Bits are taken from the high end of each byte: index 10 is in byte 1, shifted down by 5.
    // Past the end they read as 0 while at keeps counting, so decoding can go on and the check at
    // the very end still sees the overrun.
    uint64_t bit(uint64_t index) const {
        uint64_t byte = index / 8;
        if (byte >= data.size()) return 0;
        return (data[byte] >> (7 - index % 8)) & 1;
    }
    uint32_t take(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | (uint32_t)bit(at++);
        return value;
    }
    uint32_t peek(int count) const {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | (uint32_t)bit(at + (uint64_t)i);
        return value;
    }
};

// A canonical code from its lengths, or the single symbol that decodes from no bits.
struct Code {
    bool single = false;
    int symbol = 0;
    // The length belongs in the key because codes such as 0 and 00 have the same numeric value.
    std::map<std::pair<int, uint32_t>, int> by_length_and_code;
};

struct Reading {
    Bits bits;
    PlainDecoded* out;
    bool failed = false;

    void damaged(const std::string& why) {
        // Only the first reason is kept, since later ones may merely follow from it.
        if (!failed) out->damage = why;
        failed = true;
    }
    void unsafe(const std::string& why) {
        if (out->unsafe.empty()) out->unsafe = why;
    }
};

// Assigns codes as the note says: by length, then by symbol; the set must fill the code
// space exactly.
Code canonical(const std::vector<int>& lengths, Reading& r, const char* what) {
    Code code;
    uint64_t filled = 0;
    int used = 0;
    for (int length : lengths) {
        if (length > 0) {
            // Each code takes its share of a space of 2^32: a length of 1 takes 2^31, so two of
            // them fill it. Length 0 means the symbol is unused. A sum above the space is refused
            // as well as one below.
            filled += 1ull << (32 - length);
            ++used;
        }
    }
    if (filled != (1ull << 32)) {
        r.damaged(std::string("the ") + what + " lengths do not fill the code space");
        return code;
    }
    if (used == 1) r.unsafe(std::string("a ") + what + " set of one symbol not in the single-symbol form");
    uint32_t next = 0;
    int previous_length = 0;
    bool first = true;
    for (int length = 1; length <= 16; ++length) {
        for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != length) continue;
            if (first) {
                next = 0;
                first = false;
            } else {
                // One more than the last code, widened with zeros to the new length. The lengths
                // 2, 1, 2 give symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code 11.
                next = (next + 1) << (length - previous_length);
            }
            previous_length = length;
            code.by_length_and_code[{length, next}] = (int)symbol;
        }
    }
    return code;
}

int decode_symbol(const Code& code, Reading& r, int alphabet, const char* what) {
    // The single form takes no bits. A symbol outside the alphabet becomes damage only here, when
    // it is really used; single_symbol merely notes it.
    if (code.single) {
        if (code.symbol >= alphabet) r.damaged(std::string("a symbol decoded from the ") + what + " set outside its alphabet");
        return code.symbol;
    }
    uint32_t value = 0;
    for (int length = 1; length <= 16; ++length) {
        // No code is the start of another, so the first match while adding bits is the right one.
        value = (value << 1) | r.bits.take(1);
        auto found = code.by_length_and_code.find({length, value});
        if (found != code.by_length_and_code.end()) return found->second;
    }
    r.damaged(std::string("no ") + what + " code matches");
    return 0;
}

Code single_symbol(int symbol, int alphabet, Reading& r, const char* what) {
    Code code;
    code.single = true;
    code.symbol = symbol;
    if (symbol >= alphabet) r.unsafe(std::string("a single-symbol ") + what + " set whose symbol is outside its alphabet");
    return code;
}

// read_lengths of the note; special < 0: none.
Code read_lengths(Reading& r, int nn, int nbit, int special, const char* what) {
    int n = (int)r.bits.take(nbit);
    // A count of 0 means that the next field, of the same width, names the only symbol.
    if (n == 0) return single_symbol((int)r.bits.take(nbit), nn, r, what);
    if (n > nn) {
        r.damaged(std::string("more ") + what + " lengths than symbols");
        return Code{};
    }
    // Sized for the whole alphabet, so symbols after the n listed ones keep length 0.
    std::vector<int> lengths((size_t)nn, 0);
    for (int i = 0; i < n && !r.failed;) {
        int c = (int)r.bits.peek(3);
        r.bits.take(3);
        // The values 0 to 6 stand for themselves; 7 is raised by one for each 1 bit that follows,
        // up to a 0 bit, which is taken too. 111 110 is therefore 9.
        if (c == 7) {
            while (r.bits.take(1) == 1) {
                ++c;
                if (c > 16) {
                    r.damaged(std::string("a ") + what + " length above 16");
                    return Code{};
                }
            }
        }
        lengths[(size_t)i++] = c;
        // Once this many lengths are read, two bits tell how many zeros, 0 to 3, come next. The
        // run may pass n, which is only noted, but is cut off at nn to stay inside the vector.
        if (special >= 0 && i == special) {
            int z = (int)r.bits.take(2);
            if (i + z > n) r.unsafe(std::string("a zero run past the announced ") + what + " lengths");
            for (int k = 0; k < z && i < nn; ++k) lengths[(size_t)i++] = 0;
        }
    }
    if (r.failed) return Code{};
    return canonical(lengths, r, what);
}

Code read_char_lengths(Reading& r, const Code& lengths_code) {
    int n = (int)r.bits.take(CBIT);
    if (n == 0) return single_symbol((int)r.bits.take(CBIT), NC, r, "character");
    if (n > NC) {
        r.damaged("more character lengths than symbols");
        return Code{};
    }
    std::vector<int> lengths(NC, 0);
    int i = 0;
    while (i < n && !r.failed) {
        int t = decode_symbol(lengths_code, r, NT, "length");
        int zeros = 0;
        // Symbol 0 is one zero, symbol 1 a run of 3 to 18, and symbol 2 a run of 20 to 531. The
        // last can exceed the alphabet by itself, hence the check against NC before i moves on.
        if (t == 0) zeros = 1;
        else if (t == 1) zeros = (int)r.bits.take(4) + 3;
        else if (t == 2) zeros = (int)r.bits.take(CBIT) + 20;
        if (zeros == 0) {
            if (t - 2 > 16) {
                r.damaged("a character length above 16");
                return Code{};
            }
            lengths[(size_t)i++] = t - 2;
            continue;
        }
        if (i + zeros > NC) {
            r.damaged("more character lengths than symbols");
            return Code{};
        }
        if (i + zeros > n) r.unsafe("a zero run past the announced character lengths");
        // Moving on is enough, since the vector starts out filled with zeros.
        i += zeros;
    }
    if (r.failed) return Code{};
    return canonical(lengths, r, "character");
}

struct Method {
    int window_bits;
    // The size of the position alphabet; pbit is the width of its count field.
    int np;
    int pbit;
};

bool method_of(const std::string& id, Method* method) {
    if (id == "-lh4-") *method = {12, 14, 4};
    else if (id == "-lh5-") *method = {13, 14, 4};
    else if (id == "-lh6-") *method = {15, 16, 5};
    else if (id == "-lh7-") *method = {16, 17, 5};
    else return false;
    return true;
}

}  // namespace

PlainDecoded plain_static_huffman_decode(const std::string& method_id, const Bytes& packed, uint64_t original_size) {
    PlainDecoded out;
    Method method;
    if (!method_of(method_id, &method)) {
        out.damage = "not a static-Huffman method";
        return out;
    }
    Reading r{Bits{packed}, &out};
    const size_t window = (size_t)1 << method.window_bits;
    Bytes& produced = out.output;
    while (produced.size() < original_size && !r.failed) {
        // Data that ends too early gives a count of 0 here, as missing bits read as 0, so the loop
        // cannot run on without input.
        uint32_t count = r.bits.take(16);
        if (count == 0) {
            r.damaged("a block count of 0");
            break;
        }
        ++out.blocks;
        Code lengths_code = read_lengths(r, NT, TBIT, 3, "length");
        if (r.failed) break;
        Code char_code = read_char_lengths(r, lengths_code);
        if (r.failed) break;
        Code position_code = read_lengths(r, method.np, method.pbit, -1, "position");
        if (r.failed) break;
        for (uint32_t k = 0; k < count && !r.failed; ++k) {
            // The output was filled in the middle of a block: what was produced is complete, so
            // this is noted and not treated as damage.
            if (produced.size() >= original_size) {
                r.unsafe("a block that goes on past the original size");
                break;
            }
            int c = decode_symbol(char_code, r, NC, "character");
            if (r.failed) break;
            if (c < 256) {
                produced.push_back((uint8_t)c);
                continue;
            }
            size_t length = (size_t)c - 253;
            int p = decode_symbol(position_code, r, method.np, "position");
            if (r.failed) break;
            // The symbol gives the bit length of the offset, whose top bit is implied: 0 is offset
            // 0, 1 is offset 1, and 5 is 16 plus four more bits, so 16 to 31.
            size_t offset = p == 0 ? 0 : ((size_t)1 << (p - 1)) + r.bits.take(p - 1);
            // Only "-lh4-" can get here: its alphabet includes position symbol 13, which starts at
            // 4096, the size of its window.
            if (offset >= window) {
                r.damaged("an offset of the window size or more");
                break;
            }
            if (offset + 1 > out.largest_offset) out.largest_offset = offset + 1;
            if (length > out.longest_match) out.longest_match = length;
            // Copying byte by byte lets a match read what it has just written: offset 0 with
            // length 3 after an "a" adds "aaa".
            for (size_t i = 0; i < length; ++i) {
                if (produced.size() >= original_size) {
                    r.unsafe("a match that runs past the original size");
                    break;
                }
                size_t back = offset + 1;
                // Before the first byte the window holds spaces.
                produced.push_back(produced.size() >= back ? produced[produced.size() - back] : (uint8_t)' ');
            }
        }
    }
    if (!r.failed && r.bits.at > 8 * (uint64_t)packed.size()) r.damaged("the data needs bits past its end");
    // The bits are rounded up to whole bytes: 17 bits need 3. Anything longer has spare bytes, and
    // with an original size of 0 this holds for any data at all.
    if (!r.failed && (r.bits.at + 7) / 8 != packed.size()) r.unsafe("bytes after the last bits the data needs");
    return out;
}

}  // namespace testing_support
