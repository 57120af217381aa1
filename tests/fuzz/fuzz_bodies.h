// In-process entry points shared by the libFuzzer targets and by the replay of saved
// inputs in the test suite. Each runs one input through the program's own code and
// returns false when the code broke a property it must keep; a fatal error of the
// program (a damaged header, a failed read) comes back here as a normal end.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// The input is an archive: walks it with read_header (from its first byte, then once
// more behind a self-extracting prefix) and lists every header it finds.
bool fuzz_archive_walk(const uint8_t* data, size_t size);
// First byte: flags (bit 0 text mode, bit 1 negative size); next three bytes: the
// original size (little-endian, kept below 256 KiB); the rest: member data.
bool fuzz_lh1_decoder(const uint8_t* data, size_t size);
bool fuzz_lz5_decoder(const uint8_t* data, size_t size);
// First byte: bits 0-1 the method ("-lh4-" to "-lh7-"), bit 2 text mode; next three bytes:
// the original size (little-endian, kept below 1 MiB); the rest: the member data, which is
// also the packed size.
bool fuzz_static_huffman_decoder(const uint8_t* data, size_t size);
// The input is a file: compresses it with freeze_member and decodes the result with
// melt_lh1, with text mode off and on, and compares.
bool fuzz_round_trip(const uint8_t* data, size_t size);
// The input is a file: compresses it with freeze_member and with the plain reference
// encoder of the tests, text mode off and on, and compares the bytes.
bool fuzz_encoder_reference(const uint8_t* data, size_t size);

// First byte: bits 0-1 the method ("-lh4-" to "-lh7-"), bit 2 text mode, bit 3 two threads;
// second byte: the effort (1 + value % 9) and the size of the source's reads; the rest: a
// file. Encodes it, decodes the result and compares; the packed size stays bounded.
bool fuzz_static_huffman_encoder(const uint8_t* data, size_t size);

// Shared by the bodies.
extern jmp_buf fuzz_fatal_jump;    // fatal_error of the program jumps back here
void fuzz_prepare();               // fresh settings, quiet, the fatal path armed
bool fuzz_fail(const char* what);  // reports a broken property; returns false
FILE* fuzz_memory_input(const uint8_t* data, size_t size);
// An output stream that appends every byte written to it to kept.
FILE* fuzz_keeping_output(std::vector<uint8_t>* kept);
