// The "-lh1-" method's adaptive Huffman model, fixed position code and bit input and output.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int WINDOW_SIZE = 4096;
constexpr int LOOKAHEAD = 60;
constexpr int MATCH_THRESHOLD = 2;
constexpr int SYMBOL_COUNT = 314;
constexpr int NODE_COUNT = 627;
constexpr int ROOT_NODE = 626;
constexpr uint16_t FREQ_LIMIT = 0x8000;

// Entry NODE_COUNT is the sentinel 0xFFFF; the entries after it repeat the sentinel so that
// the update can scan frequencies four at a time.
constexpr int NODE_FREQ_ENTRIES = NODE_COUNT + 1 + 4;
extern uint16_t node_freq[NODE_FREQ_ENTRIES];
extern uint16_t node_child[NODE_COUNT];
extern uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];

extern const uint8_t position_code_length[64];
extern const uint8_t position_code[64];
extern const uint8_t position_decode_value[256];
extern const uint8_t position_decode_length[256];

extern int32_t packed_count;  // bytes written by put_bits and flush_bits

void start_model();
void update_model(int symbol);
void rebuild_model();
void encode_symbol(int symbol);
int decode_symbol();
void encode_position(unsigned position);
unsigned decode_position();

// Bit output is collected in a block and written to the stream when the block is full and
// by flush_bits; a short write ends the run through write_failure.
void set_bit_output(FILE* output);
// Bit input reads the stream ahead in blocks (the stream is left past the bits used);
// past the end of the stream every bit is 0.
void set_bit_input(FILE* input);
void put_bits(int n, uint16_t bits);
void flush_bits();
int get_bit();
int get_byte();
int get_bits(int n);
