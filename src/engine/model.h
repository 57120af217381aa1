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

extern uint16_t node_freq[NODE_COUNT + 1];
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

void set_bit_output(FILE* output);
void set_bit_input(FILE* input);
void put_bits(int n, uint16_t bits);
void flush_bits();
int get_bit();
int get_byte();
int get_bits(int n);
