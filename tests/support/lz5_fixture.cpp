/*
 * Produces compressed test streams and decodes them again by the plainest method. The encoder
 * keeps the same 4096-byte ring as the decoder, with the same initial content and first write
 * position, and updates it after each item, so a copy it has checked against its ring yields the
 * same bytes on decoding. Hash buckets propose copy sources and a direct comparison decides. The
 * random choices come from the seed alone, so the same input and seed give the same stream.
 */
#include "lz5_fixture.h"

#include <random>

namespace lz5_fixture {

namespace {

constexpr int RING = 4096;
// 18 short of the ring's size, 18 being the longest copy.
constexpr int FIRST_WRITE = 4078;
constexpr int BUCKET = 8;  // most recent positions remembered per hash of three bytes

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

// Different triples can share a key, for example (0, 1, 0) and (0, 0, 16), both 0x10. That costs a
// wasted comparison, not a wrong copy.
uint32_t key_of(uint8_t a, uint8_t b, uint8_t c) {
    return ((uint32_t)a << 8 ^ (uint32_t)b << 4 ^ c) & 0xFFFF;
}

uint32_t key_at(const Ring& ring, int p) {
    return key_of(ring.bytes[p], ring.bytes[(p + 1) % RING], ring.bytes[(p + 2) % RING]);
}

// How many bytes of input from i a copy from ring position p reproduces, up to 18, with the
// decoder's byte-by-byte overlap: a source position already rewritten by this copy yields
// the byte the copy wrote there.
int copy_length(const Ring& ring, int p, const Bytes& input, size_t i) {
    uint8_t written[18];
    int k = 0;
    for (; k < 18 && i + (size_t)k < input.size(); ++k) {
        int source = (p + k) % RING;
        // With p one behind r, the first byte comes from the ring, and from k = 1 on the source is
        // r + k - 1, ahead is k - 1 and the byte is the one just written: a run of a single value.
        // With p equal to r, ahead equals k, so the old ring content is read throughout.
        int ahead = (source - ring.r + RING) % RING;  // how far the source lies past r
        uint8_t b = ahead < k ? written[ahead] : ring.bytes[source];
        if (b != input[i + (size_t)k]) break;
        written[k] = b;
    }
    return k;
}

}  // namespace

uint8_t initial_ring_byte(int position) {
    // 256 values of 13 positions each fill the ring up to 3328: positions 0 to 12 hold 0, and 3327
    // holds 255.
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
    // Recent ring positions by a hash of their first three bytes, BUCKET per hash, oldest
    // overwritten first; -1 for none. Stale entries are harmless: every copy is verified.
    std::vector<int> recent(65536 * BUCKET, -1);
    std::vector<uint8_t> next_slot(65536, 0);
    auto remember = [&](int p) {
        uint32_t key = key_at(ring, p);
        recent[key * BUCKET + next_slot[key]] = p;
        next_slot[key] = (uint8_t)((next_slot[key] + 1) % BUCKET);
    };
    for (int p = 0; p < RING; ++p) remember(p);

    Bytes out;
    size_t flag_at = 0;
    // A full group, so that the first item opens a flag byte.
    int items_in_group = 8;
    size_t i = 0;
    while (i < input.size()) {
        if (items_in_group == 8) {
            flag_at = out.size();
            out.push_back(0);
            items_in_group = 0;
        }
        int best = 0, best_position = 0;
        // Distances 4096, 1 and 2 are tried each time. The sources just behind r run into bytes
        // this copy has yet to write, so a hash of the present ring content could miss them.
        int candidates[3 + BUCKET] = {ring.r, (ring.r + RING - 1) % RING, (ring.r + RING - 2) % RING};
        int candidate_count = 3;
        if (i + 3 <= input.size()) {
            const int* bucket = &recent[key_of(input[i], input[i + 1], input[i + 2]) * BUCKET];
            for (int k = 0; k < BUCKET; ++k) {
                if (bucket[k] >= 0) candidates[candidate_count++] = bucket[k];
            }
        }
        for (int c = 0; c < candidate_count; ++c) {
            int p = candidates[c];
            int n = copy_length(ring, p, input, i);
            if (n > best) {
                best = n;
                best_position = p;
            }
        }
        if (best >= 3 && rng() % 8 != 0) {
            // Any prefix of a verified copy is valid too. With best 5 the shortened length is 3, 4
            // or 5.
            int length = rng() % 4 == 0 ? 3 + (int)(rng() % (unsigned)(best - 2)) : best;
            int distance = (ring.r - best_position + RING) % RING;
            // The byte at the write position is the oldest in the ring, a full turn back.
            if (distance == 0) distance = RING;
            s.copies++;
            s.copies_at_write_position += best_position == ring.r;
            s.overlapping_copies += distance < length;
            s.wrapping_copies += best_position + length > RING;
            // Has to be looked up before the puts below, which may overwrite that position. It is
            // judged by the first source byte alone.
            s.copies_from_initial += ring.initial[best_position];
            out.push_back((uint8_t)(best_position & 0xFF));
            // The position's upper four bits share a byte with the length: position 0xABC and
            // length 5 become BC A2.
            out.push_back((uint8_t)((best_position >> 4 & 0xF0) | (length - 3)));
            for (int k = 0; k < length; ++k) {
                ring.put(input[i + (size_t)k]);
                // Three behind the new write position is the latest place whose three bytes are
                // all written.
                remember((ring.r + RING - 3) % RING);
            }
            i += (size_t)length;
        } else {
            s.literals++;
            // A set bit marks a literal, lowest bit first, in the order the decoder's mask moves.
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

// A size of 0 or less gives no output. The last copy is not cut at size, so the result can be up
// to 17 bytes longer than asked.
Bytes lz5_decode_plain(const Bytes& data, int32_t size) {
    Bytes out;
    if (size == 0) return out;
    uint8_t ring[RING];
    for (int p = 0; p < RING; ++p) ring[p] = initial_ring_byte(p);
    if (size < 0) return out;
    size_t next = 0;
    auto read_byte = [&]() -> unsigned { return next < data.size() ? data[next++] : 0xFF; };
    int r = FIRST_WRITE;
    unsigned mask = 0x80, flags = 0;
    int64_t count = 0;
    while (count < size) {
        // Rotates from 0x80 to 0x01 on the first pass, so a flag byte is read before the first
        // item and again after every eight.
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
