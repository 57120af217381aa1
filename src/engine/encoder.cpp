// The "-lh1-" coding loop: the window slides over the source, each position's string goes
// into the match finder, and every step sends a literal or a match through the model.
#include "engine/encoder.h"

#include <cstring>
#include <functional>
#include <thread>

#include "engine/model_steps.h"

namespace {

// Steps between two reports to the progress observer, in source bytes.
constexpr int64_t REPORT_INTERVAL = 4096;

// The next source byte, or -1 once the source has ended. A failed output makes the rest of
// the coding useless: the source then ends early.
template <typename Stage>
inline int next_source_byte(Lh1Encoder& e, Stage& stage) {
    if (e.block_next == e.block_end) {
        if (e.block_done) return -1;
        int32_t got = e.output.status == CODEC_OK ? stage.refill(e) : 0;
        e.block_next = 0;
        if (got <= 0) {
            e.block_end = 0;
            e.block_done = true;
            stage.source_ended(e);
            return -1;
        }
        e.block_end = got;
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

// The steps on one thread: the matches come from the whole finder.
struct DirectStage {
    Lh1Encoder& e;
    void literal(int byte) const { send_literal(e, byte); }
    void match(int length, unsigned position) const { send_match(e, length, position); }
    int32_t refill(Lh1Encoder& coder) const {
        coder.block = coder.own_block;
        return read_source_block(coder.reader, coder.own_block, SOURCE_BLOCK);
    }
    void source_ended(Lh1Encoder&) const {}
};

// The caller's side of two threads: the source goes to the helper a block at a time, read
// ahead of the steps, so that the helper can run ahead and its matches wait for the steps.
struct SplitStage {
    int64_t blocks_read;  // blocks placed in the shared bytes
    int64_t blocks_used;  // of them, those the steps have taken
    int64_t read_end;     // source offset after the last byte read
    int64_t used_end;     // source offset after the last block taken
    bool reader_over;     // the source has ended (or failed)
    int32_t sizes[SHARED_BLOCKS];

    // The place of the next block is free once the helper has every byte of the block it
    // held in its window.
    bool place_free(const FinderShare& share) const {
        int64_t held_end = share.base + (blocks_read - SHARED_BLOCKS + 1) * SOURCE_BLOCK;
        return share.done.load() + LOOKAHEAD - 1 >= held_end;
    }

    void read_block(Lh1Encoder& e) {
        FinderShare& share = e.share;
        int32_t place = (int32_t)(blocks_read % SHARED_BLOCKS);
        int32_t got = read_source_block(e.reader, share.bytes + place * SOURCE_BLOCK, SOURCE_BLOCK);
        if (got <= 0) {
            reader_over = true;
            return;
        }
        sizes[place] = got;
        blocks_read++;
        read_end += got;
        share.available.store(read_end);
        ring(share.bytes_bell);
    }

    void read_ahead(Lh1Encoder& e) {
        while (!reader_over && blocks_read < blocks_used + SHARED_BLOCKS - 2 && place_free(e.share)) read_block(e);
    }

    int32_t refill(Lh1Encoder& e) {
        if (blocks_used == blocks_read) {
            if (reader_over) return 0;
            wait_until(e.share.done_bell, [&] { return place_free(e.share); });
            read_block(e);
            if (reader_over) return 0;
        }
        int32_t place = (int32_t)(blocks_used % SHARED_BLOCKS);
        e.block = e.share.bytes + place * SOURCE_BLOCK;
        blocks_used++;
        used_end += sizes[place];
        read_ahead(e);
        return sizes[place];
    }

    // The helper follows the steps to where they end: the end of the source, or where a
    // failed output ended the reading (the helper's work past it is of no use then).
    void source_ended(Lh1Encoder& e) const {
        e.share.available.store(used_end | SOURCE_ENDED);
        ring(e.share.bytes_bell);
    }
};

// The helper's thread: the tree operations of its half for every position after n, in
// order, and the match of each of its insertions into share.results.
void find_in_helper_trees(Lh1Encoder& e, int s, int r, int len, int64_t n) {
    MatchFinder& f = e.helper;
    FinderShare& share = e.share;
    uint8_t* window = f.window;
    int64_t available = 0;
    bool ended = false;
    for (;;) {
        int64_t next = n + LOOKAHEAD;  // the source offset of the byte that enters at s
        if (!ended && next >= available) {
            share.done.store(n + 1);
            ring(share.done_bell);
            wait_until(share.bytes_bell, [&] {
                int64_t seen = share.available.load();
                available = seen & ~SOURCE_ENDED;
                ended = (seen & SOURCE_ENDED) != 0;
                return next < available || ended;
            });
        }
        delete_string(f, s);
        if (next < available) {
            put_window_byte(window, s, share.bytes[(next - share.base) & (SHARED_BYTES - 1)]);
        } else if (--len == 0) {
            break;
        }
        s = (s + 1) & (WINDOW_SIZE - 1);
        r = (r + 1) & (WINDOW_SIZE - 1);
        n++;
        if (helper_tree(root_of_string(window + r))) {
            insert_string(f, r);
            share.results[n & (SHARED_RESULTS - 1)] =
                f.match_length != 0 ? match_token(f.match_length, (unsigned)f.match_position) : 0;
        }
        // Published often, so that the caller seldom waits for a match that is ready; a
        // sleeper is woken now and then, and always before the helper waits itself.
        if ((n & 15) == 0) share.done.store(n + 1, std::memory_order_release);
        if ((n & 255) == 0) {
            share.done.store(n + 1);
            ring(share.done_bell);
        }
    }
    share.done.store(INT64_MAX);
    ring(share.done_bell);
}

// The helper's match at position n, once it has got that far.
inline uint32_t helper_match(FinderShare& share, int64_t n, int64_t& done_seen) {
    if (n >= done_seen) {
        wait_until(share.done_bell, [&] {
            done_seen = share.done.load();
            return n < done_seen;
        });
    }
    return share.results[n & (SHARED_RESULTS - 1)];
}

// The coding steps of two threads to the end of the source, from position n, whose match
// the whole finder has just found: the caller's half of the trees here, the rest from the
// helper.
void code_split_steps(Lh1Encoder& e, Slide& w, const ProgressObserver& progress, SplitStage& stage, int64_t n) {
    MatchFinder& f = e.finder;
    uint8_t* window = f.window;
    int s = w.s;
    int r = w.r;
    int len = w.len;
    int64_t count = w.count;
    int64_t done_seen = n + 1;
    bool own = true;  // the match at r is in f
    int c;
    do {
        int length = f.match_length;
        unsigned position = (unsigned)f.match_position;
        if (!own) {
            uint32_t token = helper_match(e.share, n, done_seen);
            length = (int)(token >> 12);
            position = token & (WINDOW_SIZE - 1);
        }
        if (length > len) length = len;
        if (length <= MATCH_THRESHOLD) {
            length = 1;
            send_literal(e, window[r]);
        } else {
            send_match(e, length, position);
        }
        int i = 0;
        for (; i < length; i++) {
            if ((c = next_source_byte(e, stage)) == -1) break;
            delete_string(f, s);
            put_window_byte(window, s, c);
            s = (s + 1) & (WINDOW_SIZE - 1);
            r = (r + 1) & (WINDOW_SIZE - 1);
            n++;
            own = !helper_tree(root_of_string(window + r));
            if (own) insert_string(f, r);
        }
        count += i;
        if (count >= w.next_report) {
            report_progress(progress, count);
            w.next_report = count + REPORT_INTERVAL;
        }
        while (i++ < length) {
            delete_string(f, s);
            s = (s + 1) & (WINDOW_SIZE - 1);
            r = (r + 1) & (WINDOW_SIZE - 1);
            n++;
            if (--len) {
                own = !helper_tree(root_of_string(window + r));
                if (own) insert_string(f, r);
            }
        }
    } while (len > 0);
    w = Slide{s, r, len, count, w.next_report};
}

// From the slide's position on, on two threads: the helper starts from a copy of the
// finder and the bytes of the block read so far that the finder has not taken.
void code_on_two_threads(Lh1Encoder& e, Slide& w, const ProgressObserver& progress) {
    FinderShare& share = e.share;
    int64_t n = w.count - w.len;  // the source offset of the string at r
    std::memcpy(&e.helper, &e.finder, sizeof e.helper);
    int32_t rest = e.block_end - e.block_next;
    share.base = w.count - (SOURCE_BLOCK - rest);
    std::memcpy(share.bytes + SOURCE_BLOCK - rest, e.block + e.block_next, (size_t)rest);
    e.block = share.bytes;
    e.block_next = SOURCE_BLOCK - rest;
    e.block_end = SOURCE_BLOCK;
    share.available.store(w.count + rest);
    share.done.store(n + 1);
    SplitStage stage{1, 1, w.count + rest, w.count + rest, false, {SOURCE_BLOCK}};
    stage.read_ahead(e);
    std::thread helper(find_in_helper_trees, std::ref(e), w.s, w.r, w.len, n);
    code_split_steps(e, w, progress, stage, n);
    helper.join();
}

// The coding loop over the reader; writes nothing when the source is empty.
void encode_lh1(Lh1Encoder& e, const ProgressObserver& progress, int threads) {
    MatchFinder& f = e.finder;
    uint8_t* window = f.window;
    e.block = e.own_block;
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
    bool done = code_steps(e, w, progress, threads >= 2 ? PIPELINE_FROM : INT64_MAX, direct);
    if (!done) {
        // A long source that goes on: two threads, unless it has just ended or the output
        // failed (then the few steps left stay here).
        if (e.block_done || e.output.status != CODEC_OK || w.len != LOOKAHEAD) {
            code_steps(e, w, progress, INT64_MAX, direct);
        } else {
            code_on_two_threads(e, w, progress);
        }
    }
    flush_bits(e.output);
    if (progress.step != nullptr) report_progress(progress, w.count);
}

}  // namespace

CodecResult lh1_encode(Lh1Encoder& coder, const EncodeRequest& request) {
    start_bit_output(coder.output, request.sink);
    start_source_reader(coder.reader, request.source, request.text_mode);
    encode_lh1(coder, request.progress, request.threads);
    CodecResult result{CODEC_OK, coder.reader.crc, coder.reader.count, coder.output.packed_count};
    if (coder.reader.status != CODEC_OK) result.status = coder.reader.status;
    else if (coder.output.status != CODEC_OK) result.status = coder.output.status;
    return result;
}
