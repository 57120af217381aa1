// The "-lh4-" to "-lh7-" decoder. The history and the decoded bytes share one flat buffer:
// one window of history, then a block of output that goes to the sink (with its CRC) when
// full, after which its last window of bytes becomes the history of the next block.
#include <cstring>

#include "engine/bit_stream.h"
#include "engine/match_copy.h"
#include "engine/static_huffman.h"

namespace pemrix {

namespace {

constexpr StaticHuffmanParams METHODS[] = {
    {"-lh4-", 12, 14, 4},
    {"-lh5-", 13, 14, 4},
    {"-lh6-", 15, 16, 5},
    {"-lh7-", 16, 17, 5},
};

constexpr int CHAR_BITS = 9;    // CBIT
constexpr int LENGTH_BITS = 5;  // TBIT
constexpr int MATCH_MIN = 3;
// Bytes produced between two reports to the progress observer.
constexpr int64_t REPORT_INTERVAL = 4096;

// The bits of the member's data, most significant first, in a 64-bit word; the bytes come
// from the source through the decoder's input buffer. Past the end of the data the word
// fills with zero bits; taking more of them than the pad holds marks the data overrun.
// Unlike the "-lh1-" input it knows where the data ends to the bit, so that a member that
// consumed any bit past its packed size is damaged even when its output is complete.
struct BitReader {
    BitWord word;
    uint8_t* buffer;
    uint64_t buffer_offset;  // position in the data of buffer[0]
    uint64_t remaining;      // bytes of the data not read from the source yet
    uint64_t data_bytes;     // bytes the source delivered
    ByteSource source;
    bool data_ended;
    bool overrun;
    bool read_failed;
};

// Keeps the untaken bytes and adds more from the source; zeros once the data has ended.
void reload_input(BitReader& in) {
    const size_t kept = keep_untaken_bytes(in.word, in.buffer);
    in.buffer_offset += (uint64_t)(in.word.next - in.buffer);
    uint8_t* fill = in.buffer + kept;
    while (!in.data_ended && fill - in.buffer < 8) {
        size_t room = (size_t)(in.buffer + SH_INPUT_BUFFER - fill);
        if (room > in.remaining) room = (size_t)in.remaining;
        long got = room == 0 ? 0 : in.source.read(in.source.context, fill, room);
        if (got < 0) in.read_failed = true;
        if (got <= 0) {
            in.data_ended = true;
            break;
        }
        fill += got;
        in.remaining -= (uint64_t)got;
        in.data_bytes += (uint64_t)got;
    }
    if (in.data_ended && fill - in.buffer < 8) {
        // The pad is handed out once. The look-ahead takes at most eight of its bytes without
        // consuming them, so needing a second pad means bits past the data were consumed.
        if (in.buffer_offset + (uint64_t)(fill - in.buffer) > in.data_bytes) in.overrun = true;
        std::memset(fill, 0, SH_INPUT_PAD);
        fill += SH_INPUT_PAD;
    }
    in.word.next = in.buffer;
    in.word.end = fill;
}

// Makes at least 56 bits valid.
inline void refill(BitReader& in) {
    if (word_runs_low(in.word)) reload_input(in);
    top_up_word(in.word);
}

inline void consume(BitReader& in, int used) {
    drop_bits(in.word, used);
}

// The next k bits (0 to 16) of a word as a number; needs a top-up before.
inline unsigned word_peek(const BitWord& w, int k) {
    return (unsigned)((w.bits >> 1) >> (63 - k));
}

inline unsigned peek(const BitReader& in, int k) {
    return word_peek(in.word, k);
}

inline unsigned take(BitReader& in, int k) {
    refill(in);
    unsigned value = peek(in, k);
    consume(in, k);
    return value;
}

// Bits consumed so far beyond what the source delivered.
inline bool consumed_past_data(const BitReader& in) {
    uint64_t taken = in.buffer_offset + (uint64_t)(in.word.next - in.buffer);
    return taken * 8 - (uint64_t)in.word.count > in.data_bytes * 8;
}

template <int S, int R>
inline int word_symbol(BitWord& w, const HuffmanTable<S, R>& table) {
    uint32_t entry = huffman_lookup(table, w.bits);
    drop_bits(w, (int)(entry & 0xFF));
    return (int)(entry >> 16);
}

template <int S, int R>
inline int decode_symbol(BitReader& in, const HuffmanTable<S, R>& table) {
    return word_symbol(in.word, table);
}

// The length lists of the length code and the position code: a count of nbit bits, then
// the lengths in three bits each, 7 extended by a run of 1 bits. A count of 0 gives a code
// of one symbol. After `special` lengths (when not negative) two bits give a run of zeros.
template <int S, int R>
bool read_length_list(BitReader& in, int symbols, int nbit, int special, uint8_t* lengths, HuffmanTable<S, R>* table) {
    const int n = (int)take(in, nbit);
    if (n == 0) {
        // The symbol may lie outside the alphabet while nothing decodes it: a length-code
        // symbol above 18 stands for a length above 16, a position symbol of NP or more for
        // an offset of the window size or more, and both are refused where they are used.
        single_symbol_table(table, (int)take(in, nbit));
        return true;
    }
    if (n > symbols) return false;
    int i = 0;
    while (i < n) {
        refill(in);
        int length = (int)peek(in, 3);
        if (length < 7) {
            consume(in, 3);
        } else {
            const int ones = __builtin_clzll(~(in.word.bits << 3));
            if (ones > HUFFMAN_LENGTH_MAX - 7) return false;
            length += ones;
            consume(in, 3 + ones + 1);
        }
        lengths[i++] = (uint8_t)length;
        if (i == special) {
            const int zeros = (int)take(in, 2);
            if (i + zeros > symbols) return false;
            for (int k = 0; k < zeros; ++k) lengths[i++] = 0;
        }
    }
    for (; i < symbols; ++i) lengths[i] = 0;
    return build_huffman_table(table, lengths, symbols);
}

// The lengths of the character-and-length code, coded with the length code.
bool read_char_lengths(BitReader& in, StaticHuffmanDecoder* d) {
    const int n = (int)take(in, CHAR_BITS);
    if (n == 0) {
        // A symbol outside the alphabet is refused when decoded (every block decodes one).
        single_symbol_table(&d->char_table, (int)take(in, CHAR_BITS));
        return true;
    }
    if (n > SH_CHAR_CODES) return false;
    int i = 0;
    while (i < n) {
        refill(in);
        const int t = decode_symbol(in, d->length_table);
        if (t > 2) {
            d->char_lengths[i++] = (uint8_t)(t - 2);
            continue;
        }
        int zeros = 1;
        if (t == 1) zeros = (int)take(in, 4) + 3;
        if (t == 2) zeros = (int)take(in, CHAR_BITS) + 20;
        if (i + zeros > SH_CHAR_CODES) return false;
        std::memset(d->char_lengths + i, 0, (size_t)zeros);
        i += zeros;
    }
    std::memset(d->char_lengths + i, 0, (size_t)(SH_CHAR_CODES - i));
    return build_huffman_table(&d->char_table, d->char_lengths, SH_CHAR_CODES);
}

// The head of a block: its symbol count and its three codes; 0 when damaged.
unsigned read_block_head(BitReader& in, StaticHuffmanDecoder* d, const StaticHuffmanParams* params) {
    const unsigned count = take(in, 16);
    if (count == 0) return 0;
    if (!read_length_list(in, SH_LENGTH_CODES, LENGTH_BITS, 3, d->length_lengths, &d->length_table)) return 0;
    if (!read_char_lengths(in, d)) return 0;
    if (!read_length_list(in, params->position_codes, params->position_bits, -1, d->position_lengths,
                          &d->position_table)) {
        return 0;
    }
    return count;
}

// Decodes symbols into the flat buffer from at until stop is reached (a last match may run
// past it); false when the data is damaged. block_left carries the symbols left in the
// current coded block from call to call. The word of bits, the count of symbols left and
// whether the data overran are kept in locals while the symbols go out: stores through the
// byte pointer could touch any record, so fields of one would be read back after each.
bool decode_until(BitReader& in, StaticHuffmanDecoder* d, const StaticHuffmanParams& params, uint8_t*& at,
                  uint8_t* const stop, unsigned& block_left) {
    const unsigned window = 1u << params.window_bits;
    const auto& char_table = d->char_table;
    const auto& position_table = d->position_table;
    uint8_t* out = at;
    BitWord w = in.word;
    unsigned left = block_left;
    bool overrun = in.overrun;
    bool sound = true;
    while (out < stop) {
        if (left == 0) {
            in.word = w;
            left = read_block_head(in, d, &params);
            w = in.word;
            overrun = in.overrun;
            if (left == 0 || overrun) {
                sound = false;
                break;
            }
        }
        --left;
        if (word_runs_low(w)) [[unlikely]] {
            in.word = w;
            reload_input(in);
            w = in.word;
            overrun = in.overrun;
        }
        top_up_word(w);
        const int symbol = word_symbol(w, char_table);
        if (symbol < 256) {
            *out++ = (uint8_t)symbol;
        } else {
            if (symbol >= SH_CHAR_CODES) [[unlikely]] {
                sound = false;
                break;
            }
            const unsigned length = (unsigned)(symbol - 256 + MATCH_MIN);
            const int p = word_symbol(w, position_table);
            unsigned offset = 0;
            if (p > 0) {
                offset = (1u << (p - 1)) | word_peek(w, p - 1);
                drop_bits(w, p - 1);
            }
            if (offset >= window) {
                sound = false;
                break;
            }
            copy_match(out, offset + 1, length);
            out += length;
        }
        if (overrun) [[unlikely]] {
            sound = false;
            break;
        }
    }
    in.word = w;
    block_left = left;
    at = out;
    return sound;
}

}  // namespace

const StaticHuffmanParams* static_huffman_params(const char* method_id) {
    for (const StaticHuffmanParams& m : METHODS) {
        if (std::memcmp(m.method_id, method_id, 5) == 0) return &m;
    }
    return nullptr;
}

CodecResult static_huffman_decode(StaticHuffmanDecoder* d, const StaticHuffmanParams* method,
                                  const DecodeRequest& request) {
    const StaticHuffmanParams& params = *method;
    start_decoded_output(d->output, request.sink, request.text_mode);
    BitReader in = {};
    in.buffer = d->input;
    in.word.next = in.word.end = d->input;
    in.remaining = request.packed_size > 0 ? (uint64_t)request.packed_size : 0;
    in.source = request.source;

    const unsigned window = 1u << params.window_bits;
    uint8_t* const block = d->buffer + window;
    std::memset(d->buffer, ' ', window);
    const uint64_t original = request.original_size > 0 ? (uint64_t)request.original_size : 0;
    const bool reporting = request.progress.step != nullptr;
    uint8_t* at = block;
    unsigned block_left = 0;
    uint64_t produced = 0;
    bool sound = true;
    while (produced < original && sound && d->output.status == CODEC_OK) {
        const uint64_t wanted = original - produced;
        uint8_t* const block_stop = block + (wanted < SH_OUTPUT_BLOCK ? wanted : SH_OUTPUT_BLOCK);
        while (at < block_stop && sound) {
            uint8_t* stop = block_stop;
            if (reporting && stop - at > REPORT_INTERVAL) stop = at + REPORT_INTERVAL;
            sound = decode_until(in, d, params, at, stop, block_left);
            if (reporting && at < block_stop) {
                report_progress(request.progress, (int64_t)(produced + (uint64_t)(at - block)));
            }
        }
        // A last match may run past the original size; what lies beyond is not output.
        uint64_t ready = (uint64_t)(at - block);
        if (ready > wanted) ready = wanted;
        put_decoded_block(d->output, block, (int64_t)ready);
        produced += ready;
        report_progress(request.progress, (int64_t)produced);
        std::memmove(d->buffer, at - window, window);
        at = block;
    }
    if (sound && consumed_past_data(in)) sound = false;

    CodecResult result{CODEC_OK, d->output.crc, (int64_t)in.data_bytes, (int64_t)produced};
    if (in.read_failed) {
        result.status = CODEC_READ_ERROR;
    } else if (d->output.status != CODEC_OK) {
        result.status = d->output.status;
    } else if (!sound) {
        result.status = CODEC_DAMAGED;
    }
    return result;
}

}  // namespace pemrix
