// The plain "-lh1-" codec: every step written out as the method describes it, with no
// shortcut, so that the fast engine can be checked against it byte for byte.
#include "reference_lh1.h"

#include <cstddef>

namespace reference_lh1 {
namespace {

constexpr int N = 4096;            // window size
constexpr int F = 60;              // look-ahead, longest match
constexpr int THRESHOLD = 2;
// 256 literals and 58 match lengths: lengths 3 to 60 are the symbols 256 to 313.
constexpr int N_CHAR = 314;        // symbols
// 314 leaves need 313 inner nodes, so there are 627 nodes with the root at 626. Nodes are kept in
// ascending order of freq, and siblings are neighbours with the first at an even index.
constexpr int T = 2 * N_CHAR - 1;  // nodes
constexpr int R = T - 1;           // root
constexpr unsigned MAX_FREQ = 0x8000;
// A usable index, not just a mark: the link arrays have a spare slot N, so a write through a NIL
// link lands there harmlessly and needs no test.
constexpr int NIL = N;

// ---- state, one member at a time
uint16_t freq[T + 1];
// Below T: the first of two neighbouring children. From T up: a leaf, holding symbol son - T.
uint16_t son[T];
// Entries below T give a node's parent; entry T + symbol gives the node that is now the symbol's
// leaf.
uint16_t prnt[T + N_CHAR];

// The first F - 1 bytes are repeated after the end, so a 60-byte string can be compared from any
// position without wrapping.
uint8_t text_buf[N + F - 1];
uint16_t lson[N + 1];
// Slots N + 1 to N + N are the 4096 tree roots. A root has just this right link, which is why lson
// is shorter.
uint16_t rson[N + 1 + N];
uint16_t dad[N + 1];
// Number of leading bytes a node's string shares with its parent's.
uint8_t same[N + 1];
int match_length;
int match_position;

uint16_t crc_table[256];
uint16_t crc;

// byte source with the line-end conversion
const Bytes* source;
size_t source_pos;
bool text_mode_on;
bool pending_lf;
int32_t source_count;

// bit output
uint16_t putbuf;
int putlen;
Bytes* out;
int32_t packed_count;

// bit input
uint16_t getbuf;
int getlen;
const Bytes* in;
size_t in_pos;

const uint8_t p_len[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
uint8_t p_code[64];
uint8_t d_code[256];
uint8_t d_len[256];

// Codes are handed out in ascending order, left-aligned in 8 bits. A code of length n fills 2^(8 -
// n) slots of d_code and d_len, so the decoder can look it up from any 8 bits that begin with it.
void make_tables() {
    unsigned code = 0;
    for (int u = 0; u < 64; u++) {
        p_code[u] = (uint8_t)code;
        for (unsigned b = code; b < code + (1u << (8 - p_len[u])); b++) {
            d_code[b] = (uint8_t)u;
            d_len[b] = p_len[u];
        }
        code += 1u << (8 - p_len[u]);
    }
    for (int i = 0; i < 256; i++) {
        uint16_t r = (uint16_t)i;
        for (int k = 0; k < 8; k++) r = (r & 1) ? (uint16_t)((r >> 1) ^ 0xA001) : (uint16_t)(r >> 1);
        crc_table[i] = r;
    }
}

void fold(uint8_t b) { crc = (uint16_t)((crc >> 8) ^ crc_table[(crc ^ b) & 0xFF]); }

int get_source_byte() {
    // Tested before the end of the source, so an LF that is the last byte still yields both CR and
    // LF. Checksum and count take the converted bytes.
    if (pending_lf) {
        pending_lf = false;
        fold(0x0A);
        source_count++;
        return 0x0A;
    }
    if (source_pos >= source->size()) return -1;
    int c = (*source)[source_pos++];
    if (text_mode_on && c == 0x0A) {
        pending_lf = true;
        c = 0x0D;
    }
    fold((uint8_t)c);
    source_count++;
    return c;
}

// ---- bit output and input
void putcode(int l, uint16_t c) {
    // c carries its l bits at the top with zeros below them; l is at most 16, and putlen is 0 to 7
    // between calls.
    putbuf |= (uint16_t)(c >> putlen);
    if ((putlen += l) >= 8) {
        out->push_back((uint8_t)(putbuf >> 8));
        if ((putlen -= 8) >= 8) {
            out->push_back((uint8_t)putbuf);
            packed_count += 2;
            putlen -= 8;
            // Restores the bits that c >> putlen pushed out. With 5 bits waiting and l = 16, two
            // bytes go out and the last 5 bits of c remain, c << 11.
            putbuf = (uint16_t)(c << (l - putlen));
        } else {
            putbuf = (uint16_t)(putbuf << 8);
            packed_count++;
        }
    }
}

void flush_bits() {
    if (putlen > 0) {
        out->push_back((uint8_t)(putbuf >> 8));
        packed_count++;
    }
}

void refill() {
    // One byte is enough: at least 8 bits are then present, and no reader takes more than 8 at a
    // time.
    if (getlen <= 8) {
        unsigned i = in_pos < in->size() ? (*in)[in_pos++] : 0;
        getbuf = (uint16_t)(getbuf | (i << (8 - getlen)));
        getlen += 8;
    }
}

int get_bit() {
    refill();
    int bit = getbuf >> 15;
    getbuf = (uint16_t)(getbuf << 1);
    getlen--;
    return bit;
}

int get_byte() {
    refill();
    int byte = getbuf >> 8;
    getbuf = (uint16_t)(getbuf << 8);
    getlen -= 8;
    return byte;
}

int get_bits(int n) {
    refill();
    int bits = getbuf >> (16 - n);
    getbuf = (uint16_t)(getbuf << n);
    getlen -= n;
    return bits;
}

// ---- the adaptive model
void start_huff() {
    int i, j;
    for (i = 0; i < N_CHAR; i++) {
        freq[i] = 1;
        son[i] = (uint16_t)(i + T);
        prnt[i + T] = (uint16_t)i;
    }
    i = 0;
    j = N_CHAR;
    while (j <= R) {
        freq[j] = (uint16_t)(freq[i] + freq[i + 1]);
        son[j] = (uint16_t)i;
        prnt[i] = prnt[i + 1] = (uint16_t)j;
        i += 2;
        j++;
    }
    // A sentinel no count exceeds, which stops the search in update; the root's parent 0 ends the
    // climb there.
    freq[T] = 0xFFFF;
    prnt[R] = 0;
    putbuf = 0;
    putlen = 0;
    getbuf = 0;
    getlen = 0;
}

// Halves the counts once the root reaches MAX_FREQ and rebuilds the tree: leaves are packed to the
// front in order, inner nodes are inserted by frequency, and the parent links are derived last.
void reconst() {
    int i, j, k;
    unsigned f;
    j = 0;
    for (i = 0; i < T; i++) {
        if (son[i] >= T) {
            // Rounding up keeps a count of 1 from becoming 0.
            freq[j] = (uint16_t)((freq[i] + 1) / 2);
            son[j] = son[i];
            j++;
        }
    }
    for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
        f = (unsigned)freq[i] + freq[i + 1];
        // Stops behind nodes of equal frequency. This tie order shapes the codes, so the encoder
        // and decoder must share it.
        for (k = j - 1; f < freq[k]; k--) {
        }
        k++;
        for (int m = j; m > k; m--) {
            freq[m] = freq[m - 1];
            son[m] = son[m - 1];
        }
        freq[k] = (uint16_t)f;
        son[k] = (uint16_t)i;
    }
    for (i = 0; i < T; i++) {
        k = son[i];
        if (k >= T) {
            prnt[k] = (uint16_t)i;
        } else {
            prnt[k] = prnt[k + 1] = (uint16_t)i;
        }
    }
}

void update(int c) {
    int i, j, l;
    unsigned k;
    if (freq[R] == MAX_FREQ) reconst();
    c = prnt[c + T];
    do {
        k = ++freq[c];
        // A node that outgrows its right neighbour is exchanged with the last node of smaller
        // count. In a fresh tree, symbol 0 rises to 2 at node 0, passes all leaves with count 1
        // and changes places with node 313; the climb goes on from there.
        if (k > freq[l = c + 1]) {
            while (k > freq[++l]) {
            }
            l--;
            freq[c] = freq[l];
            freq[l] = (uint16_t)k;
            i = son[c];
            prnt[i] = (uint16_t)l;
            if (i < T) prnt[i + 1] = (uint16_t)l;
            j = son[l];
            son[l] = (uint16_t)i;
            prnt[j] = (uint16_t)c;
            if (j < T) prnt[j + 1] = (uint16_t)c;
            son[c] = (uint16_t)j;
            c = l;
        }
    } while ((c = prnt[c]) != 0);
}

// Walks from leaf to root, pushing each bit in at the top, so the bit nearest the root ends up
// first, as decode_char reads it. An odd node index means bit 1. The model is updated after the
// code is written, in step with the decoder.
void encode_char(unsigned c) {
    uint32_t i = 0;
    int j = 0;
    int k = prnt[c + T];
    do {
        i >>= 1;
        if (k & 1) i += 0x80000000u;
        j++;
    } while ((k = prnt[k]) != R);
    if (j > 16) {
        putcode(16, (uint16_t)(i >> 16));
        putcode(j - 16, (uint16_t)(i & 0xFFFF));
    } else {
        putcode(j, (uint16_t)(i >> 16));
    }
    update((int)c);
}

// The upper 6 bits get a code from the table, the lower 6 go out as they are. Position 100 is 1 *
// 64 + 36: code 0010, then 100100.
void encode_position(unsigned c) {
    unsigned i = c >> 6;
    putcode(p_len[i], (uint16_t)((unsigned)p_code[i] << 8));
    putcode(6, (uint16_t)((c & 0x3F) << 10));
}

int decode_char() {
    unsigned c = son[R];
    while (c < T) c = son[c + get_bit()];
    c -= T;
    update((int)c);
    return (int)c;
}

// The 8 bits read hold the code and the first of the 6 plain bits; d_len - 2 more complete them.
// For position 100 the byte is 0x29, giving upper part 1 and length 4; two more bits 00 make the
// low part 36.
int decode_position() {
    unsigned i = (unsigned)get_byte();
    unsigned c = (unsigned)d_code[i] << 6;
    unsigned j = d_len[i];
    j -= 2;
    unsigned v = (unsigned)get_bits((int)j);
    return (int)(c | (((i << j) | v) & 0x3F));
}

// ---- the match finder
void init_tree() {
    for (int i = N + 1; i <= N + N; i++) rson[i] = NIL;
    for (int i = 0; i < N; i++) dad[i] = NIL;
}

// Enters the string at r into its tree and leaves the longest match in match_length, with its
// distance less one in match_position. i counts the bytes shared with the node last visited.
void insert_node(int r) {
    int i = 1, p, c;
    bool geq = true;  // the comparison sign is positive or zero
    uint8_t* key = &text_buf[r];
    // The root depends on the first byte and a hash of the next two, so strings equal in three
    // bytes meet in one tree, while its members are sure to share just the first byte.
    unsigned x = key[1] ^ key[2];
    x ^= x >> 4;
    p = N + 1 + key[0] + ((x & 0x0F) << 8);
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
        if (geq) {
            if (rson[p] != NIL) {
                p = rson[p];
            } else {
                rson[p] = (uint16_t)r;
                dad[r] = (uint16_t)p;
                same[r] = (uint8_t)i;
                return;
            }
        } else {
            if (lson[p] != NIL) {
                p = lson[p];
            } else {
                lson[p] = (uint16_t)r;
                dad[r] = (uint16_t)p;
                same[r] = (uint8_t)i;
                return;
            }
        }
        // same[p] saves comparisons. If the key agreed with the parent for longer than p does, it
        // leaves p at byte j; if for less, it differs from p just as from the parent, and the
        // direction stands. Bytes are compared only on a tie.
        int j = same[p];
        if (i > j) {
            i = j;
            geq = key[i] >= text_buf[p + i];
        } else if (i == j) {
            for (; i < F; i++) {
                if (key[i] != text_buf[p + i]) break;
            }
            if (i < F) geq = key[i] >= text_buf[p + i];
        }
        if (i > THRESHOLD) {
            int distance_less_one = ((r - p) & (N - 1)) - 1;
            if (i > match_length) {
                match_position = distance_less_one;
                if ((match_length = i) >= F) break;
            } else if (i == match_length) {
                // Among equally long matches the nearest wins.
                if (distance_less_one < match_position) match_position = distance_less_one;
            }
        }
    }
    // All 60 bytes are equal, so r takes over p's place and links. p is marked as absent, which
    // makes a later delete_node(p) return at once.
    same[r] = same[p];
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = (uint16_t)r;
    dad[rson[p]] = (uint16_t)r;
    c = dad[p];
    if (rson[c] == p) {
        rson[c] = (uint16_t)r;
    } else {
        lson[c] = (uint16_t)r;
    }
    dad[p] = NIL;
}

void link(int start, int parent, int child) {
    if (parent >= N) {
        same[child] = 1;
        return;
    }
    uint8_t* s1 = &text_buf[parent + start];
    uint8_t* s2 = &text_buf[child + start];
    int k = start;
    for (; k < F; k++) {
        if (*s1++ != *s2++) break;
    }
    same[child] = (uint8_t)k;
}

// c moves from b up to a. If b leaves a at byte 3 and c leaves b at byte 8, c shares 3 bytes with
// a. If c leaves b first, its length stands; equal lengths are measured onward.
void linknode(int a, int b, int c) {
    int s1 = same[b];
    int s2 = same[c];
    if (s1 == s2) {
        link(s1, a, c);
    } else if (s1 < s2) {
        same[c] = (uint8_t)s1;
    }
}

void delete_node(int p) {
    int q;
    if (dad[p] == NIL) return;
    if (rson[p] == NIL) {
        q = lson[p];
        if (q != NIL) linknode(dad[p], p, q);
    } else if (lson[p] == NIL) {
        q = rson[p];
        linknode(dad[p], p, q);
    } else {
        // With two children, the largest string of the left subtree takes p's place, which keeps
        // the order.
        q = lson[p];
        if (rson[q] != NIL) {
            do {
                q = rson[q];
            } while (rson[q] != NIL);
            if (lson[q] != NIL) linknode(dad[q], q, lson[q]);
            link(1, q, lson[p]);
            // q's own left child must be hooked to q's parent before lson[q] is overwritten with
            // p's left subtree.
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = (uint16_t)q;
        }
        link(1, dad[p], q);
        link(1, q, rson[p]);
        rson[q] = rson[p];
        dad[rson[p]] = (uint16_t)q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p) {
        rson[dad[p]] = (uint16_t)q;
    } else {
        lson[dad[p]] = (uint16_t)q;
    }
    dad[p] = NIL;
}

void encode(int32_t expected) {
    if (expected == 0) return;
    start_huff();
    init_tree();
    // Every member starts from the same window: spaces, then zeros, mirrored.
    for (int i = 0; i < N - F; i++) text_buf[i] = ' ';
    for (int i = N - F; i < N; i++) text_buf[i] = 0;
    for (int i = N; i < N + F - 1; i++) text_buf[i] = text_buf[i - N];
    int s = 0, r = N - F, len, i, c, last;
    for (len = 0; len < F && (c = get_source_byte()) != -1; len++) text_buf[r + len] = (uint8_t)c;
    if (len == 0) return;  // the source shrank to nothing: no data at all
    // Enters strings that start in the initial spaces, so the first bytes can already match them.
    for (i = 1; i <= F; i++) insert_node(r - i);
    insert_node(r);
    do {
        // A match may run past the last byte read into old window contents, so it is cut to what
        // is left.
        if (match_length > len) match_length = len;
        if (match_length <= THRESHOLD) {
            match_length = 1;
            encode_char(text_buf[r]);
        } else {
            encode_char((unsigned)(255 - THRESHOLD + match_length));
            encode_position((unsigned)match_position);
        }
        last = match_length;
        for (i = 0; i < last && (c = get_source_byte()) != -1; i++) {
            // s is both the oldest string and the slot for the next byte, so the string has to
            // leave its tree before its text is overwritten.
            delete_node(s);
            text_buf[s] = (uint8_t)c;
            if (s < F - 1) text_buf[s + N] = (uint8_t)c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            insert_node(r);
        }
        // After the source ends the window still moves on by the rest of the match, while len
        // shrinks to 0.
        while (i++ < last) {
            delete_node(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) insert_node(r);
        }
    } while (len > 0);
    flush_bits();
}

}  // namespace

Frozen freeze(const Bytes& data, bool text_mode, int32_t size) {
    make_tables();
    Frozen result{};
    source = &data;
    source_pos = 0;
    text_mode_on = text_mode;
    pending_lf = false;
    source_count = 0;
    crc = 0;
    out = &result.packed;
    packed_count = 0;
    // encode only tests this size for 0; the amount compressed depends on the source itself.
    encode(size < 0 ? (int32_t)data.size() : size);
    result.original_size = source_count;
    result.crc = crc;
    return result;
}

Melted melt(const Bytes& packed, int32_t original_size) {
    make_tables();
    Melted result{};
    in = &packed;
    in_pos = 0;
    crc = 0;
    start_huff();
    for (int i = 0; i < N - F; i++) text_buf[i] = ' ';
    for (int i = N - F; i < N; i++) text_buf[i] = 0;
    int r = N - F;
    int32_t count = 0;
    if (original_size <= 0) return result;
    // A match is copied whole, so the output may exceed original_size by up to 59 bytes.
    while (count < original_size) {
        int c = decode_char();
        if (c < 256) {
            fold((uint8_t)c);
            result.output.push_back((uint8_t)c);
            text_buf[r++] = (uint8_t)c;
            r &= N - 1;
            count++;
        } else {
            int i = (r - decode_position() - 1) & (N - 1);
            int j = c - 255 + THRESHOLD;
            count += j;
            for (int k = 0; k < j; k++) {
                // Copying byte by byte lets a match read what it has just written: at distance 1
                // it repeats the last byte.
                uint8_t b = text_buf[(i + k) & (N - 1)];
                fold(b);
                result.output.push_back(b);
                text_buf[r++] = b;
                r &= N - 1;
            }
        }
    }
    result.crc = crc;
    return result;
}

}  // namespace reference_lh1
