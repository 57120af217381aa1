// A plain, step-by-step "-lh1-" codec kept beside the tests as the oracle for the fast
// engine: one byte per call, one bit per step, the match finder with its trees exactly as
// described for the method. It shares no code or state with the engine.
#pragma once
#include <cstdint>
#include <vector>

namespace reference_lh1 {

using Bytes = std::vector<uint8_t>;

struct Frozen {
    Bytes packed;
    int32_t original_size;  // bytes read, after the line-end conversion
    uint16_t crc;           // of the bytes read
};

// Compresses source (text_mode: every LF is read as CR LF). size is the size the caller
// took beforehand (-1: the source's size); 0 writes nothing, and a source that yields no
// byte at all writes nothing either.
Frozen freeze(const Bytes& source, bool text_mode = false, int32_t size = -1);

struct Melted {
    Bytes output;  // every decoded byte (the last match is copied whole)
    uint16_t crc;
};

// Decodes until at least original_size bytes exist; bits past the end of packed read as 0.
Melted melt(const Bytes& packed, int32_t original_size);

}  // namespace reference_lh1
