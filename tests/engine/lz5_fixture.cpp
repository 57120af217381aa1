/*
 * Encodes test data as an LZ5 stream and decodes such streams again, with a 4096-byte ring as the
 * dictionary on both sides. The encoder looks up recent ring positions by their next three bytes,
 * measures how far a copy from each would match, and emits a literal or a copy, sometimes
 * deliberately not the longest. Both directions must start from the same initial ring and write
 * position and store each byte in the same order, since copies name absolute ring positions.
 */
#include "lz5_fixture.h"

#include <random>
#include <unordered_map>

namespace lz5_fixture {

namespace {

constexpr int RING = 4096;
constexpr int FIRST_WRITE = 4078;
constexpr int BUCKET = 8;  // most recent positions remembered per three-byte key

struct Ring {
    uint8_t bytes[RING];
    bool initial[RING];  // still the initial content
    int r = FIRST_WRITE;

    Ring() {
        for (int p = 0; p < RING; ++p) {
            bytes[p] = initial_ring_byte(p);
            initial[p] = true;
        }
    }
    void put(uint8_t b) {
        bytes[r] = b;
        initial[r] = false;
        r = (r + 1) % RING;
    }
};

uint32_t key_at(const Ring& ring, int p) {
    return (uint32_t)ring.bytes[p] << 16 | (uint32_t)ring.bytes[(p + 1) % RING] << 8 | ring.bytes[(p + 2) % RING];
}

// How many bytes of input from i a copy from ring position p reproduces, up to 18, with the
// decoder's byte-by-byte overlap: a source position already rewritten by this copy yields
// the byte the copy wrote there.
int copy_length(const Ring& ring, int p, const Bytes& input, size_t i) {
    // Bytes this copy has produced so far; the ring itself is not touched while measuring. With p
    // one behind r, k = 1 gives ahead = 0, so it reads written[0] and a run of one byte can match
    // all 18.
    uint8_t written[18];
    int k = 0;
    for (; k < 18 && i + (size_t)k < input.size(); ++k) {
        int source = (p + k) % RING;
        int ahead = (source - ring.r + RING) % RING;  // how far the source lies past r
        uint8_t b = ahead < k ? written[ahead] : ring.bytes[source];
        if (b != input[i + (size_t)k]) break;
        written[k] = b;
    }
    return k;
}

}  // namespace

uint8_t initial_ring_byte(int position) {
    // 3328 is 256 * 13, so each byte value fills 13 positions in turn.
    if (position < 3328) return (uint8_t)(position / 13);
    if (position < 3584) return (uint8_t)(position - 3328);
    if (position < 3840) return (uint8_t)(255 - (position - 3584));
    if (position < 3968) return 0;
    return ' ';
}

Bytes lz5_encode(const Bytes& input, unsigned seed, Lz5Stats* stats) {
    Lz5Stats local;
    Lz5Stats& s = stats ? *stats : local;
    s = Lz5Stats();
    std::mt19937 rng(seed);
    Ring ring;
    std::unordered_map<uint32_t, std::vector<int>> recent;
    auto remember = [&](int p) {
        auto& list = recent[key_at(ring, p)];
        // A full bucket drops its oldest position. Entries may outlive the bytes they were filed
        // under, which is harmless because copy_length compares the ring's current content.
        if (list.size() == BUCKET) list.erase(list.begin());
        list.push_back(p);
    };
    for (int p = 0; p < RING; ++p) remember(p);

    Bytes out;
    size_t flag_at = 0;
    int items_in_group = 8;
    size_t i = 0;
    while (i < input.size()) {
        if (items_in_group == 8) {
            flag_at = out.size();
            out.push_back(0);
            items_in_group = 0;
        }
        int best = 0, best_position = 0;
        // These three positions are tried directly, because a three-byte key starting there would
        // include bytes not yet written.
        std::vector<int> candidates = {ring.r, (ring.r + RING - 1) % RING, (ring.r + RING - 2) % RING};
        if (i + 3 <= input.size()) {
            auto found = recent.find((uint32_t)input[i] << 16 | (uint32_t)input[i + 1] << 8 | input[i + 2]);
            if (found != recent.end()) candidates.insert(candidates.end(), found->second.begin(), found->second.end());
        }
        for (int p : candidates) {
            int n = copy_length(ring, p, input, i);
            if (n > best) {
                best = n;
                best_position = p;
            }
        }
        // One usable match in eight is sent as a literal, and a quarter of the copies get a random
        // length from 3 to best. The same seed repeats the same choices.
        if (best >= 3 && rng() % 8 != 0) {
            int length = rng() % 4 == 0 ? 3 + (int)(rng() % (unsigned)(best - 2)) : best;
            int distance = (ring.r - best_position + RING) % RING;
            // A copy from r itself reads the oldest bytes, a whole ring back.
            if (distance == 0) distance = RING;
            s.copies++;
            s.copies_at_write_position += best_position == ring.r;
            s.overlapping_copies += distance < length;
            s.wrapping_copies += best_position + length > RING;
            s.copies_from_initial += ring.initial[best_position];
            // Position 0xABC with length 5 becomes 0xBC, 0xA2.
            out.push_back((uint8_t)(best_position & 0xFF));
            out.push_back((uint8_t)((best_position >> 4 & 0xF0) | (length - 3)));
            for (int k = 0; k < length; ++k) {
                ring.put(input[i + (size_t)k]);
                // The newest position with three written bytes after the put.
                remember((ring.r + RING - 3) % RING);
            }
            i += (size_t)length;
        } else {
            s.literals++;
            // A set bit marks a literal, lowest bit first.
            out[flag_at] |= (uint8_t)(1 << items_in_group);
            out.push_back(input[i]);
            ring.put(input[i]);
            remember((ring.r + RING - 3) % RING);
            i += 1;
        }
        items_in_group++;
    }
    return out;
}

Bytes lz5_decode_plain(const Bytes& data, int32_t size) {
    Bytes out;
    if (size == 0) return out;
    uint8_t ring[RING];
    for (int p = 0; p < RING; ++p) ring[p] = initial_ring_byte(p);
    if (size < 0) return out;
    size_t next = 0;
    // Past the end every read gives 0xFF, so count still grows and the loop ends.
    auto read_byte = [&]() -> unsigned { return next < data.size() ? data[next++] : 0xFF; };
    int r = FIRST_WRITE;
    unsigned mask = 0x80, flags = 0;
    int64_t count = 0;
    while (count < size) {
        // The first rotation turns 0x80 into 0x01, which loads a flag byte before the first item
        // and then before every eighth.
        mask = ((mask << 1) | (mask >> 7)) & 0xFF;
        if (mask == 0x01) flags = read_byte();
        unsigned b1 = read_byte();
        if (flags & mask) {
            out.push_back((uint8_t)b1);
            ring[r] = (uint8_t)b1;
            r = (r + 1) % RING;
            count += 1;
        } else {
            unsigned b2 = read_byte();
            int position = (int)(((b2 & 0xF0) << 4) | b1);
            int length = (int)(b2 & 0x0F) + 3;
            // The last copy is written whole, so the output can exceed size by up to 17 bytes.
            count += length;
            for (int k = 0; k < length; ++k) {
                uint8_t b = ring[position];
                ring[r] = b;
                out.push_back(b);
                position = (position + 1) % RING;
                r = (r + 1) % RING;
            }
        }
    }
    return out;
}

}  // namespace lz5_fixture
