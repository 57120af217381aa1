// Members decoded on worker threads for the test and extraction commands: the walk reads
// each member's header and packed data in archive order and hands the data on; the
// workers decode it (into memory for extraction, to nothing for the test); the walk takes
// the results back in the same order and extracts or reports each member as the decoding
// in turn would. Nothing here prints or reads the settings.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pemrix_engine.h"


enum MeltMethod { MELT_LH1, MELT_LZ5, MELT_STATIC_HUFFMAN };

struct MeltJob {
    MeltMethod method;
    const pemrix::StaticHuffmanParams* params;  // for MELT_STATIC_HUFFMAN
    std::vector<uint8_t> packed;        // the member's data (short when the archive ended)
    int64_t packed_size;
    int64_t original_size;
    bool text_mode;
    bool keep_output;                   // the decoded bytes are kept in output (else dropped)
    // The result.
    std::vector<uint8_t> output;
    pemrix::CodecStatus status;
    uint16_t crc;
    int64_t progress;  // the last count the decoder reported to its observer
};

// Starts workers (none for fewer than two threads).
void melt_ahead_start(int threads);
bool melt_ahead_running();
// Whether jobs more jobs of bytes (packed data and kept output) can be handed on now:
// false when what waits would exceed the budget (take results first).
bool melt_ahead_has_room(size_t jobs, int64_t bytes);
// The most bytes of a member handed on (packed data and kept output); larger ones are
// decoded in turn.
int64_t largest_member_ahead();
// What a job counts against the budget.
int64_t melt_job_weight(const MeltJob& job);
// Hands the jobs on, in order (the vector is emptied).
void melt_ahead_submit(std::vector<std::unique_ptr<MeltJob>>* jobs);
// Appends the decoded jobs at the front to done, in order; with wait, first waits until
// the oldest job handed on is decoded.
void melt_ahead_take(std::vector<std::unique_ptr<MeltJob>>* done, bool wait);
void melt_ahead_stop();
