// The "-lh1-" coding loop: the window slides over the source, each position's string goes
// into the match finder, and every step sends a literal or a match through the model.
#include "engine/encoder.h"

#include <cstring>

#include "engine/model_steps.h"

namespace pemrix {

namespace {

// Steps between two reports to the progress observer, in source bytes.
constexpr int64_t REPORT_INTERVAL = 4096;

// The next source byte, or -1 once the source has ended. A failed output makes the rest of
// the coding useless: the source then ends early.
template <typename Stage>
inline int next_source_byte(Lh1Encoder& e, const Stage& stage) {
    if (e.block_next == e.block_end) {
        if (e.block_done || stage.output_failed()) return -1;
        e.block_end = read_source_block(e.reader, e.block, SOURCE_BLOCK);
        e.block_next = 0;
        if (e.block_end <= 0) {
            e.block_end = 0;
            e.block_done = true;
            return -1;
        }
    }
    return e.block[e.block_next++];
}

// Every member starts from the same window, so its output never depends on an earlier one:
// 4036 spaces, 60 zeros, and the mirror of the first 59 positions.
void reset_window(uint8_t* window) {
    std::memset(window, ' ', WINDOW_SIZE - LOOKAHEAD);
    std::memset(window + WINDOW_SIZE - LOOKAHEAD, 0, LOOKAHEAD);
    std::memcpy(window + WINDOW_SIZE, window, LOOKAHEAD - 1);
}

inline void send_literal(Lh1Encoder& e, int byte) {
    int code_length;
    uint32_t code = code_of_symbol(e.model, byte, &code_length);
    count_symbol(e.model, byte);
    put_code(e.output, code, code_length);
}

inline void put_window_byte(uint8_t* window, int position, int byte) {
    window[position] = (uint8_t)byte;
    if (position < LOOKAHEAD - 1) window[position + WINDOW_SIZE] = (uint8_t)byte;
}

// Two bytes of a match at once, when the steps allow it: the strings that enter the trees
// (at r + 1 and r + 2) belong to different trees, and the string that leaves second (at
// s + 1) is not in the first one's tree. Then deleting s + 1 early changes nothing for the
// insertion at r + 1 (no string in a tree covers the bytes written), and the two insertions
// can search side by side. False (nothing done) otherwise; needs two bytes in the block.
inline bool slide_two_bytes(Lh1Encoder& e, int s, int r) {
    MatchFinder& f = e.finder;
    uint8_t* window = f.window;
    int s2 = (s + 1) & (WINDOW_SIZE - 1);
    unsigned r1 = (unsigned)(r + 1) & (WINDOW_SIZE - 1);
    unsigned r2 = (unsigned)(r + 2) & (WINDOW_SIZE - 1);
    unsigned tree1 = root_of_string(window + r1);
    if (root_of_string(window + r2) == tree1) return false;
    if (f.tree_parent[s2] != NO_NODE && root_of_string(window + s2) == tree1) return false;
    int c1 = e.block[e.block_next];
    int c2 = e.block[e.block_next + 1];
    e.block_next += 2;
    delete_string(f, s);
    delete_string(f, s2);
    put_window_byte(window, s, c1);
    put_window_byte(window, s2, c2);
    insert_two_strings(f, r1, r2);
    return true;
}

// A match: its length symbol, then its position, in one write.
inline void send_match(Lh1Encoder& e, int length, unsigned position) {
    int symbol = length + 255 - MATCH_THRESHOLD;
    int code_length;
    uint32_t code = code_of_symbol(e.model, symbol, &code_length);
    count_symbol(e.model, symbol);
    unsigned upper = position >> 6;
    unsigned position_length = position_code_length[upper];
    uint64_t position_code_bits =
        ((uint64_t)(position_code[upper] >> (8 - position_length)) << 6) | (position & 0x3F);
    put_code(e.output, ((uint64_t)code << (position_length + 6)) | position_code_bits,
             code_length + (int)position_length + 6);
}

// The coding stage on this thread: every token goes through the model into the bits.
struct DirectStage {
    Lh1Encoder& e;
    void literal(int byte) const { send_literal(e, byte); }
    void match(int length, unsigned position) const { send_match(e, length, position); }
    bool output_failed() const { return e.output.status != CODEC_OK; }
};

// The match finder's side of two threads: tokens go into the ring, a chunk at a time.
struct RingStage {
    TokenRing& ring;
    TokenChunk* chunk;
    int32_t count;
    void put(uint32_t token) {
        chunk->tokens[count++] = token;
        if (count == TOKEN_CHUNK) [[unlikely]] {
            hand_over(false);
            chunk = &chunk_to_fill(ring);
        }
    }
    void literal(int byte) { put((uint32_t)byte); }
    void match(int length, unsigned position) { put(match_token(length, position)); }
    bool output_failed() const { return ring.output_failed.load(std::memory_order_relaxed); }
    void hand_over(bool last) {
        chunk->count = count;
        chunk->last = last;
        count = 0;
        hand_over_chunk(ring);
    }
};

// The other thread of two: the model and the bits, over the tokens of the ring until the
// last chunk. Once the output failed the rest is only taken, so that the finder never waits.
void code_tokens(Lh1Encoder& e) {
    TokenRing& ring = e.ring;
    for (uint32_t taken = 0;; ++taken) {
        const TokenChunk& chunk = chunk_to_empty(ring, taken);
        bool last = chunk.last;
        if (e.output.status == CODEC_OK) {
            for (int32_t i = 0; i < chunk.count; ++i) {
                uint32_t token = chunk.tokens[i];
                if (token < 256) {
                    send_literal(e, (int)token);
                } else {
                    send_match(e, (int)(token >> 12), token & (WINDOW_SIZE - 1));
                }
            }
            if (last) flush_bits(e.output);
            if (e.output.status != CODEC_OK) ring.output_failed.store(true, std::memory_order_relaxed);
        }
        give_back_chunk(ring);
        if (last) return;
    }
}

// Where the slide over the source stands between two coding steps.
struct Slide {
    int s;        // the oldest window position, whose byte the next byte read replaces
    int r;        // where the string being coded begins
    int len;      // bytes in the look-ahead
    int64_t count;  // bytes read
    int64_t next_report;
};

// Coding steps until the look-ahead is empty (true) or until count has reached until
// (false: the slide stands ready for the next step).
template <typename Stage>
bool code_steps(Lh1Encoder& e, Slide& w, const ProgressObserver& progress, int64_t until, Stage& stage) {
    MatchFinder& f = e.finder;
    uint8_t* window = f.window;
    int s = w.s;
    int r = w.r;
    int len = w.len;
    int64_t count = w.count;
    int c;
    do {
        if (f.match_length > len) f.match_length = len;
        if (f.match_length <= MATCH_THRESHOLD) {
            f.match_length = 1;
            stage.literal(window[r]);
        } else {
            stage.match(f.match_length, (unsigned)f.match_position);
        }
        int last = f.match_length;
        int i = 0;
        for (; i < last; i++) {
            if (i + 1 < last && e.block_next + 1 < e.block_end && slide_two_bytes(e, s, r)) {
                s = (s + 2) & (WINDOW_SIZE - 1);
                r = (r + 2) & (WINDOW_SIZE - 1);
                i++;
                continue;
            }
            if ((c = next_source_byte(e, stage)) == -1) break;
            delete_string(f, s);
            put_window_byte(window, s, c);
            s = (s + 1) & (WINDOW_SIZE - 1);
            r = (r + 1) & (WINDOW_SIZE - 1);
            insert_string(f, r);
        }
        count += i;
        if (count >= w.next_report) {
            report_progress(progress, count);
            w.next_report = count + REPORT_INTERVAL;
        }
        // The source has ended: the look-ahead shrinks instead.
        while (i++ < last) {
            delete_string(f, s);
            s = (s + 1) & (WINDOW_SIZE - 1);
            r = (r + 1) & (WINDOW_SIZE - 1);
            if (--len) insert_string(f, r);
        }
    } while (len > 0 && count < until);
    w = Slide{s, r, len, count, w.next_report};
    return len == 0;
}

void code_tokens_job(void* e) {
    code_tokens(*static_cast<Lh1Encoder*>(e));
}

// The coding loop over the reader; writes nothing when the source is empty. A second thread
// comes from launcher, when threads allows one and the launcher can start it.
void encode_lh1(Lh1Encoder& e, const ProgressObserver& progress, int threads, const ThreadLauncher& launcher) {
    MatchFinder& f = e.finder;
    uint8_t* window = f.window;
    e.block_next = e.block_end = 0;
    e.block_done = false;
    start_model(e.model);
    init_tree(f);
    reset_window(window);
    DirectStage direct{e};
    Slide w{0, WINDOW_SIZE - LOOKAHEAD, 0, 0, progress.step != nullptr ? 1 : INT64_MAX};
    int c;
    while (w.len < LOOKAHEAD && (c = next_source_byte(e, direct)) != -1) window[w.r + w.len++] = (uint8_t)c;
    if (w.len == 0) return;  // the source is empty (or shrank to nothing): no data at all
    w.count = w.len;
    // The strings that begin in the initial spaces, then the first string of the source.
    for (int i = 1; i <= LOOKAHEAD; i++) insert_string(f, w.r - i);
    insert_string(f, w.r);
    bool two_threads = threads >= 2 && launcher.start != nullptr;
    bool done = code_steps(e, w, progress, two_threads ? PIPELINE_FROM : INT64_MAX, direct);
    void* coder = nullptr;
    if (!done && !direct.output_failed()) {
        // A long source: the model and the bits from here on on a second thread, if one starts.
        start_token_ring(e.ring);
        coder = launcher.start(launcher.context, code_tokens_job, &e);
    }
    if (coder == nullptr) {
        // Short, the output failed already, or no second thread: the rest (if any) here too.
        if (!done) code_steps(e, w, progress, INT64_MAX, direct);
        flush_bits(e.output);
    } else {
        RingStage ring{e.ring, &chunk_to_fill(e.ring), 0};
        code_steps(e, w, progress, INT64_MAX, ring);
        ring.hand_over(true);
        launcher.join(launcher.context, coder);
    }
    if (progress.step != nullptr) report_progress(progress, w.count);
}

}  // namespace

CodecResult lh1_encode(Lh1Encoder* handle, const EncodeRequest& request) {
    Lh1Encoder& coder = *handle;
    start_bit_output(coder.output, request.sink);
    start_source_reader(coder.reader, request.source, request.text_mode);
    encode_lh1(coder, request.progress, request.threads, request.launcher);
    CodecResult result{CODEC_OK, coder.reader.crc, coder.reader.count, coder.output.packed_count};
    if (coder.reader.status != CODEC_OK) result.status = coder.reader.status;
    else if (coder.output.status != CODEC_OK) result.status = coder.output.status;
    return result;
}

}  // namespace pemrix
